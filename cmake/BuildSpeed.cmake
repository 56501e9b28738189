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
