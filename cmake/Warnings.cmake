# Project-wide warning flags. Third-party headers come in as system includes and stay quiet.
add_compile_options(-Wall -Wextra -Wpedantic)
if(GNZELTO_WERROR)
  add_compile_options(-Werror)
endif()
