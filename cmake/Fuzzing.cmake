# The libFuzzer build (fuzz/): a second, small build with clang, separate from the g++ test build.
# Every library is compiled with libFuzzer's coverage feedback and ASan + UBSan (no recovery);
# only the fuzz targets link libFuzzer's main.
if(GNZELTO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "GNZELTO_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ "
                        "-DCMAKE_C_COMPILER=clang")
  endif()
  if(GNZELTO_SANITIZE)
    message(FATAL_ERROR "GNZELTO_FUZZ brings its own sanitizers; leave GNZELTO_SANITIZE off")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
