# AddressSanitizer + UndefinedBehaviorSanitizer for the test build. Every target, the module and the
# host included, is instrumented, so a fault anywhere in a test stops it.
if(GNZELTO_SANITIZE)
  set(_gn_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_gn_san})
  add_link_options(-fsanitize=address,undefined)
endif()
