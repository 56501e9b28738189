# AddressSanitizer + UndefinedBehaviorSanitizer for the test build. Every target, the module and the
# host included, is instrumented, so a fault anywhere in a test stops it.
if(GNZELTO_SANITIZE)
  set(_gn_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_gn_san})
  add_link_options(-fsanitize=address,undefined)
  # clang links its sanitizer runtime statically into programs only, which leaves the shared
  # libraries linked with --no-undefined (suite/, module/) without it. Its shared runtime, as g++
  # uses by default, serves the programs and the libraries they load alike.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                    OUTPUT_VARIABLE _gn_san_runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_link_options(-shared-libsan -Wl,-rpath,${_gn_san_runtime_dir})
  endif()
endif()
