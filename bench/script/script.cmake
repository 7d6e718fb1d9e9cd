# Game program: core-instruction throughput against the same loop in Lua 5.4.
pkg_check_modules(LUA54 IMPORTED_TARGET lua5.4)
if(LUA54_FOUND)
  tev_add_benchmark(core_instruction_bench ${CMAKE_CURRENT_LIST_DIR}/core_instruction_bench.cpp
    LIBS lumaro_core tev_static script_assembler PkgConfig::LUA54)
else()
  message(WARNING "lua5.4 not found: core_instruction_bench is not built (tools/install-deps.sh installs it)")
endif()
