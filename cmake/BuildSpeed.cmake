# Build-time measures that change no behaviour: lld links the many sanitizer-instrumented test
# programs several times faster than the default linker, and the test programs share one
# precompiled header of the Qt and standard headers they nearly all include.
option(GNZELTO_FAST_LINK "Link with lld when it is installed" ON)
if(GNZELTO_FAST_LINK AND NOT GNZELTO_FUZZ)
  find_program(GNZELTO_LLD ld.lld)
  if(GNZELTO_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

option(GNZELTO_TEST_PCH "Compile the tests with one shared precompiled header" ON)

# A unity build compiles each library's sources in batches, so the Qt, standard and sanitizer
# headers are parsed once a batch instead of once a file. Off by default (an edit recompiles its
# whole batch); ./test.sh turns it on for its clean builds. The tests and benchmarks are left out
# (see the top CMakeLists.txt): their programs have one source each.
option(GNZELTO_UNITY_BUILD "Compile the libraries in batches of sources (unity build)" OFF)
set(GNZELTO_UNITY_BATCH 8 CACHE STRING "Sources per batch of the unity build")
if(GNZELTO_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${GNZELTO_UNITY_BATCH})
endif()
