# System layer: text conversion of outside bytes (file names, script text).
tev_add_fuzzer(text_codec_fuzz ${CMAKE_CURRENT_LIST_DIR}/text_codec_fuzz.cpp LIBS tevsys)
