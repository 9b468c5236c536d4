# Runs at build time for the target check_threaded (CMakeLists.txt): every suite the target names
# must find a test among the build's ctests, and then those suites run. A suite renamed or moved
# would otherwise leave its name matching nothing while the others still ran, and the target
# would pass without it.
#
# Expects: CTEST (the ctest command), SUITES (a |-list of suite names), CORES.

string(REPLACE "|" ";" suites "${SUITES}")
execute_process(COMMAND "${CTEST}" -N OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "check_threaded: ctest -N could not list the build's tests")
endif()
# "  Test  #12: Suite.Name" lines. A default build runs short suites several to a process, under a
# name that is their filters joined ("A.*:B.*:C.*", cmake/GTestSuitesAddTests.cmake): each filter
# taken apart at its first dot is a suite.
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" entries "${listing}")
set(found "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${entry}")
  string(REPLACE ":" ";" filters "${name}")
  foreach(filter IN LISTS filters)
    string(REGEX REPLACE "^([^.]*)\\..*$" "\\1" suite "${filter}")
    list(APPEND found "${suite}")
  endforeach()
endforeach()
set(missing "")
foreach(suite IN LISTS suites)
  list(FIND found "${suite}" at)
  if(at EQUAL -1)
    list(APPEND missing "${suite}")
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "check_threaded: no test runs as a suite named ${missing}: renamed, moved or gone? "
                      "VANTREL_THREADED_TEST_SUITES in CMakeLists.txt names the threaded suites")
endif()
list(LENGTH suites count)
message(STATUS "check_threaded: ${count} suites, each found")
# A suite that shares its process with others runs with them.
execute_process(COMMAND "${CTEST}" --output-on-failure --no-tests=error -j ${CORES} --timeout 300 -R "(^|:)(${SUITES})\\."
                RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "check_threaded: a threaded suite failed (status ${ran})")
endif()
