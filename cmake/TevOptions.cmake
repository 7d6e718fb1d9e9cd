# Compiler settings shared by every target of the tree.
add_compile_options(-Wall -Wextra -ffp-contract=off)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The stored-record code packs fixed-width fields on purpose.
  add_compile_options(-Wno-missing-field-initializers)
endif()

if(TEV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TEV_SANITIZE_THREAD)
  if(TEV_SANITIZE)
    message(FATAL_ERROR "TEV_SANITIZE_THREAD and TEV_SANITIZE cannot be combined")
  endif()
  # ThreadSanitizer (tools/tsan.sh): every race stops the program with a report.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(TEV_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TEV_BUILD_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  # Undefined behaviour stops the run as the sanitizer build does, so libFuzzer
  # saves the input as a reproducer and the run fails.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Marks a shared library of the game folder: built into game/dll, finds its
# siblings through $ORIGIN.
function(tev_game_library target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${TEV_DLL_DIR}
    BUILD_WITH_INSTALL_RPATH TRUE
    INSTALL_RPATH "$ORIGIN")
endfunction()
