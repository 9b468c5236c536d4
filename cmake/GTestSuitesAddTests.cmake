# Runs at ctest time (a TEST_INCLUDE_FILES script written by vantrel_tests): lists
# the test binary's tests and registers one ctest per suite, whose process runs
# the suite's tests in their declared order, or one per test for the suites
# named in ONE_PER_TEST. Under the sanitizers a process start costs far more
# than most tests, so fewer processes make that pass several times faster.
# Short suites (those COSTS does not name) go further: several of them share one
# process, named by its filter ("A.*:B.*:C.*", so that ctest -R finds a suite in
# it); a binary's suites pass run all in one process, as when it is run by hand.
#
# Expects: EXECUTABLE, WORKING_DIR, ENVIRONMENT, PER_TEST_TIMEOUT,
# ONE_PER_TEST and SPREAD (;-lists of suites run a process per test; a test of SPREAD
# runs long, and gets ten minutes), COSTS (a ;-list of name=seconds) and BATCH (short
# suites share a process).

if(NOT EXISTS "${EXECUTABLE}")
  get_filename_component(missing "${EXECUTABLE}" NAME)
  add_test("${missing}_NOT_BUILT" "${missing}_NOT_BUILT")
  return()
endif()

execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 60)
if(NOT listed EQUAL 0)
  get_filename_component(failed "${EXECUTABLE}" NAME)
  add_test("${failed}_CANNOT_LIST_TESTS" "${EXECUTABLE}" --gtest_list_tests)
  return()
endif()

# The listing is "Suite." lines, each followed by "  Test" lines; typed and
# value-parameterised entries carry a "  # ..." comment after the name.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^  (.+)$")
    list(APPEND tests_of_${suite} "${CMAKE_MATCH_1}")
  else()
    string(REGEX REPLACE "\\.$" "" suite "${line}")
    list(APPEND suites "${suite}")
    set(tests_of_${suite} "")
  endif()
endforeach()

function(vantrel_register name filter timeout)
  add_test("${name}" "${EXECUTABLE}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${WORKING_DIR}" TIMEOUT ${timeout}
                       ENVIRONMENT "${ENVIRONMENT}" SKIP_RETURN_CODE 77)
  foreach(entry IN LISTS COSTS)
    if(entry MATCHES "^(.*)=([0-9.]+)$" AND CMAKE_MATCH_1 STREQUAL name)
      set_tests_properties("${name}" PROPERTIES COST ${CMAKE_MATCH_2})
    endif()
  endforeach()
endfunction()

# A batch of short suites closes at this many suites or tests, whichever comes first: enough to
# save most process starts, few enough that a binary's batches still spread over the cores.
# BATCH off (the ThreadSanitizer build, whose target check_threaded picks suites by name) keeps
# one process per suite.
set(batch_suites_most 8)
set(batch_tests_most 60)
if(NOT BATCH)
  set(batch_suites_most 1)
endif()
set(batch_filter "")
set(batch_suites 0)
set(batch_tests 0)
# A process running several tests may take each test's timeout, up to 20 minutes in all.
macro(vantrel_process_timeout tests)
  math(EXPR timeout "${PER_TEST_TIMEOUT} * ${tests}")
  if(timeout GREATER 1200)
    set(timeout 1200)
  endif()
endmacro()
macro(vantrel_close_batch)
  if(batch_suites GREATER 0)
    vantrel_process_timeout(${batch_tests})
    vantrel_register("${batch_filter}" "${batch_filter}" ${timeout})
  endif()
  set(batch_filter "")
  set(batch_suites 0)
  set(batch_tests 0)
endmacro()

foreach(suite IN LISTS suites)
  # list(FIND), not if(IN_LIST): ctest reads this script without the project's policies.
  list(FIND ONE_PER_TEST "${suite}" listed_alone)
  list(FIND SPREAD "${suite}" listed_long)
  list(LENGTH tests_of_${suite} count)
  if(listed_long GREATER -1)
    foreach(test IN LISTS tests_of_${suite})
      vantrel_register("${suite}.${test}" "${suite}.${test}" 600)
    endforeach()
  elseif(listed_alone GREATER -1)
    foreach(test IN LISTS tests_of_${suite})
      vantrel_register("${suite}.${test}" "${suite}.${test}" ${PER_TEST_TIMEOUT})
    endforeach()
  elseif(COSTS MATCHES "(^|;)${suite}\\.\\*=")
    vantrel_process_timeout(${count})
    vantrel_register("${suite}.*" "${suite}.*" ${timeout})
  else()
    if(batch_filter STREQUAL "")
      set(batch_filter "${suite}.*")
    else()
      string(APPEND batch_filter ":${suite}.*")
    endif()
    math(EXPR batch_suites "${batch_suites} + 1")
    math(EXPR batch_tests "${batch_tests} + ${count}")
    if(batch_suites GREATER_EQUAL batch_suites_most OR batch_tests GREATER_EQUAL batch_tests_most)
      vantrel_close_batch()
    endif()
  endif()
endforeach()
vantrel_close_batch()
