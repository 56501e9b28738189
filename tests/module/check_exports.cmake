# The module exports the twelve functions and nothing else. `-g` lists the global entries of the
# dynamic symbol table only: the GNU linker leaves a few entries that the version script made
# local (libstdc++ shared-pointer type information) in the table, where nothing can bind to them.
execute_process(COMMAND nm -D -g --defined-only ${MODULE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(found "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
set(expected CambiarAltura CambiarTamano CambiarTamanoW WlxLoadDll WlxLoadDllW WlxUnLoadDll
    getServerGuidNet getServerGuidNetW getServerNameNet getServerNameNetW getServerPublicT
    getServerPublicTW)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exports differ:\n  found:    ${found}\n  expected: ${expected}")
endif()
message(STATUS "12 exports, nothing else")
