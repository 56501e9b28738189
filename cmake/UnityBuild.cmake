# Sources of the unity build (GNZELTO_UNITY_BUILD, cmake/BuildSpeed.cmake) compiled on their own:
# each holds, in an anonymous namespace, a helper named like one of another source of its library,
# or a type that a class declared in a header keeps as a member; in a shared batch the first would
# be defined twice and the second would break the one-definition rule for the class. Included at
# the end of the top CMakeLists.txt, once every target exists.
function(gn_unity_alone target)
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

if(GNZELTO_UNITY_BUILD)
  gn_unity_alone(gn_catalog catalog/CatalogExchange.cpp catalog/TFrmCatalogoAPIs.cpp catalog/TFrmEndpoint.cpp catalog/TFrmRequestStruct.cpp)
  gn_unity_alone(gn_catalog_export catalog/export/CatalogExporter.cpp catalog/export/ExportRequest.cpp)
  gn_unity_alone(gn_notes notes/SoapService.cpp)
  gn_unity_alone(gn_platform_db platform/db/StoredRecords.cpp)
  gn_unity_alone(gn_platform_rpc platform/rpc/JsonRpcTransport.cpp)
  gn_unity_alone(gn_selection selection/TKPField.cpp)
  gn_unity_alone(gn_server_core server/core/RequestHandler.cpp server/core/SqliteGuard.cpp)
  gn_unity_alone(gnzelto-server server/HttpListener.cpp)
endif()
