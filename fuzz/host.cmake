# Game program: the script and its table files from arbitrary bytes, core
# instructions run from arbitrary code, and the two interpreter loops compared
# on arbitrary code.
tev_add_fuzzer(script_load_fuzz ${CMAKE_CURRENT_LIST_DIR}/script_load_fuzz.cpp LIBS lumaro_core tev_static)
tev_add_fuzzer(core_exec_fuzz ${CMAKE_CURRENT_LIST_DIR}/core_exec_fuzz.cpp LIBS lumaro_core tev_static)
# The interpreter loop on the translated script against the checked loop.
tev_add_fuzzer(script_loop_fuzz ${CMAKE_CURRENT_LIST_DIR}/script_loop_fuzz.cpp LIBS lumaro_core tev_static)
# Game program: the save folder's system files, and the INI and version-block
# readers, from arbitrary bytes.
tev_add_fuzzer(system_files_fuzz ${CMAKE_CURRENT_LIST_DIR}/system_files_fuzz.cpp LIBS lumaro_core tev_static)
tev_add_fuzzer(ini_fuzz ${CMAKE_CURRENT_LIST_DIR}/ini_fuzz.cpp LIBS lumaro_core tev_static)
