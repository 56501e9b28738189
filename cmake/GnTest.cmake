# gn_add_test(NAME name SOURCES ... LIBS ... [ENV ...] [LABELS ...])
# One Qt Test program per class or behaviour, each its own ctest entry, run on the offscreen platform.
# The tests share one secret key file in the build folder, never the user's own.
# Every test program links Qt Widgets and Test, so that all of them can share the precompiled
# header of tests/support/TestPch.h (the header's validity depends on the same Qt macros). Qt Test's
# per-folder test-data macros, which would differ between them, are dropped: no test looks for its
# data through them.
set(_gn_test_pch_flags -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
if(GNZELTO_TEST_PCH)
  add_executable(gn_test_pch ${PROJECT_SOURCE_DIR}/tests/support/TestPch.cpp)
  target_link_libraries(gn_test_pch PRIVATE Qt6::Test Qt6::Widgets)
  target_precompile_headers(gn_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/TestPch.h)
  target_compile_options(gn_test_pch PRIVATE ${_gn_test_pch_flags})
  set_target_properties(gn_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()

# The longest tests, by their seconds on two cores: ctest starts the costliest first, but a fresh
# build has no timings of its own yet, and the longest test started last would run alone at the end.
set(_gn_test_costs tst_server_http=98 tst_exportpeers=81 tst_jsonrpctransport=44
    tst_catalogexchange=39 tst_server_clienttext=38 tst_gnzeltoexplorer=33 tst_catalogeditors=31
    tst_dtmgnzelto=26 tst_server_providers=26 tst_frmnotas=22 tst_formaprocesos_modulo=21
    tst_server_companyconfinement=19 tst_server_sessions=18 tst_variantjson=16
    tst_catalogimport=16 tst_jsonrequestbuilder=15)

function(gn_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test Qt6::Widgets ${T_LIBS})
  if(GNZELTO_TEST_PCH)
    target_precompile_headers(${T_NAME} REUSE_FROM gn_test_pch)
    target_compile_options(${T_NAME} PRIVATE ${_gn_test_pch_flags})
    # The generated moc file is empty when the test includes its own moc output; loading the
    # header would cost more than compiling it.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_autogen/mocs_compilation.cpp
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(cost 0)
  foreach(entry IN LISTS _gn_test_costs)
    if(entry MATCHES "^${T_NAME}=([0-9]+)$")
      set(cost ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set_tests_properties(${T_NAME} PROPERTIES
    COST ${cost}
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GNZELTO_BUILD_DIR=${CMAKE_BINARY_DIR};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;ASAN_OPTIONS=detect_odr_violation=0;GNZELTO_SECRET_KEY_FILE=${CMAKE_BINARY_DIR}/tests/secret.key;${T_ENV}")
endfunction()
