# Engine media: every image decoder on arbitrary bytes. BMP and TGA share the
# reader but keep their own corpora.
set(TEV_IMAGE_FUZZERS ge_image=1 pgd_delta=2 bmp_image=3 tga_image=3 png_image=4 jpeg_image=5)
foreach(entry ${TEV_IMAGE_FUZZERS})
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 name)
  list(GET pair 1 decoder)
  tev_add_fuzzer(${name}_fuzz ${CMAKE_CURRENT_LIST_DIR}/image_fuzz.cpp LIBS tev_static)
  target_compile_definitions(${name}_fuzz PRIVATE TEV_FUZZ_DECODER=${decoder})
endforeach()
# Engine media: font-set files, external-glyph strips and text markup.
tev_add_fuzzer(font_fuzz ${CMAKE_CURRENT_LIST_DIR}/font_fuzz.cpp LIBS tev_static)
