# One library target per source folder (src/<name>). Sources are globbed so that
# adding a file needs no edit here; CONFIGURE_DEPENDS re-runs the glob at build time.
function(vantrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/src/${name}/*.cpp" "${PROJECT_SOURCE_DIR}/src/${name}/*.c")
  set(target vantrel_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# The ThreadSanitizer pass runs only the threaded suites (VANTREL_THREADED_TEST_SUITES), so
# it compiles only the test files that define one of them, and every file that defines no
# test at all (fixtures and helpers the kept files may use): the rest of a test binary is
# most of its build time and would never run there.
function(vantrel_threaded_test_sources out)
  set(kept)
  foreach(source IN LISTS ARGN)
    file(STRINGS "${source}" heads REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
    if(NOT heads)
      list(APPEND kept "${source}")
      continue()
    endif()
    foreach(head IN LISTS heads)
      string(REGEX REPLACE "^[A-Z_]+\\(([A-Za-z0-9_]+).*" "\\1" suite "${head}")
      if(suite IN_LIST VANTREL_THREADED_TEST_SUITES)
        list(APPEND kept "${source}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# One GoogleTest binary per folder under tests/. Each discovered test runs as
# its own process, so module singletons start fresh in every test (but see
# vantrel_tests_by_suite below).
function(vantrel_tests name)
  cmake_parse_arguments(ARG "" "LIBRARY" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp")
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_LIBRARY)
    set(ARG_LIBRARY vantrel_${name})
  endif()
  if(VANTREL_TSAN AND NOT name STREQUAL "platform" AND NOT name IN_LIST VANTREL_THREADED_WHOLE_TESTS
     AND "test_${name}" IN_LIST VANTREL_THREADED_TEST_TARGETS)
    vantrel_threaded_test_sources(sources ${sources})
  endif()
  set(target test_${name})
  # A fuzz build compiles the tests only to check that each source builds on its own (CI's clang
  # pass, without unity batches) and never runs them: there the game and the tool cannot even
  # link (their coverage hooks want libFuzzer). So there the test sources are checked without
  # generating code (-fsyntax-only: the same parse, lookup and template instantiation, in a third
  # less time) and make no binary. The precompiled header is still built for them to read.
  if(VANTREL_FUZZ)
    add_library(${target} OBJECT ${sources})
    set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS -fsyntax-only)
  else()
    add_executable(${target} ${sources})
  endif()
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
  # The C++ runtime comes first: unoptimised test code calls the string members the runtime
  # exports, and were our archives searched first, the weak copies in any of their members
  # (the test-movie writer's, say) would pull that member in, and FFmpeg's libraries with it.
  # One entry point for every test binary (tests/support/test_main.cpp): GoogleTest's, with
  # death tests in a fresh process as below, also when a binary is run by hand.
  if(NOT TARGET vantrel_test_main)
    add_library(vantrel_test_main STATIC "${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp")
    target_link_libraries(vantrel_test_main PUBLIC GTest::gtest)
  endif()
  target_link_libraries(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:stdc++> ${ARG_LIBRARY} vantrel_toolslib
                        vantrel_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    VANTREL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/${name}/data"
    VANTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # GoogleTest's headers dominate the compile time of small test files. A unity
  # batch reads them once anyway, and there loading the large header image costs
  # as much as parsing it saves: the header's own build is then pure cost.
  if(NOT CMAKE_UNITY_BUILD)
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
  endif()
  # Test code is mostly GoogleTest's macros, which GCC optimises slowly and to
  # no benefit, so it is not optimised (a third less time to build than -Og);
  # the code under test keeps the build's own level. Under the sanitizers
  # AddressSanitizer checks its accesses through calls rather than inline code
  # (set for the whole sanitizer build in CMakeLists.txt).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
  endif()
  # Unoptimised, every local of a test gets AddressSanitizer's scope poisoning at each block's
  # entry and exit: a fifth of the sanitized test code's build time, to catch a test reading its
  # own local after the local's block ended. Test code goes without that one check; its heap,
  # global and stack-bounds checks stay, and the code under test keeps them all.
  # The undefined-behaviour checks cost test code more still: GoogleTest's macros expand into
  # code GCC checks at every step, two thirds again of an unsanitized test file's build time
  # (a large test batch: 24 s unsanitized, 41 s with them, 47 s with AddressSanitizer too).
  # They would find undefined behaviour in the tests' own code; the code under test keeps them.
  if(VANTREL_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize-address-use-after-scope -fno-sanitize=undefined)
  endif()
  if(VANTREL_FUZZ)
    return()
  endif()
  # Death tests run in a fresh process of the test binary rather than a fork:
  # a fork copies only the calling thread, so a lock another thread (a timer,
  # the sound mixer, the sanitizer's allocator) held at that moment is never
  # released in the child, and the child's exit can hang.
  if(VANTREL_TESTS_BY_SUITE)
    vantrel_tests_by_suite(${target})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                         WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
                         PROPERTIES TIMEOUT 120 ENVIRONMENT "GTEST_DEATH_TEST_STYLE=threadsafe"
                                    SKIP_RETURN_CODE 77)
  endif()
endfunction()

# One ctest per suite, or per batch of short suites, instead of per test
# (VANTREL_TESTS_BY_SUITE; see GTestSuitesAddTests.cmake): the tests are
# listed when ctest runs, like gtest_discover_tests' PRE_TEST mode. The suites in
# VANTREL_SUITES_ONE_PROCESS_PER_TEST and VANTREL_SUITES_SPREAD_OVER_CORES still get a
# process per test; VANTREL_TEST_COSTS gives the longer ones their COST. Under ThreadSanitizer a
# whole-game run takes some five times as long as in the default build: each test gets 900 seconds.
function(vantrel_tests_by_suite target)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${script}" CONTENT
"set(EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ENVIRONMENT [==[GTEST_DEATH_TEST_STYLE=threadsafe]==])
set(PER_TEST_TIMEOUT $<IF:$<BOOL:${VANTREL_TSAN}>,900,120>)
set(ONE_PER_TEST [==[${VANTREL_SUITES_ONE_PROCESS_PER_TEST}]==])
set(SPREAD [==[${VANTREL_SUITES_SPREAD_OVER_CORES}]==])
set(COSTS [==[${VANTREL_TEST_COSTS}]==])
set(BATCH $<NOT:$<BOOL:${VANTREL_TSAN}>>)
include([==[${PROJECT_SOURCE_DIR}/cmake/GTestSuitesAddTests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# A fuzz target: a function LLVMFuzzerTestOneInput in tests/fuzz/<name>.cpp.
# With clang and VANTREL_FUZZ it links against libFuzzer; otherwise a small
# driver runs every file of its seed corpus, and that run is a ctest. The
# driver is compiled once and linked into every target.
function(vantrel_fuzz_corpus_driver)
  if(NOT (VANTREL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    add_library(vantrel_fuzz_corpus_driver STATIC "${PROJECT_SOURCE_DIR}/tests/fuzz/corpus_driver.cpp")
  endif()
  # Every fuzz target and nothing else (CI builds them with clang and libFuzzer).
  add_custom_target(fuzz_targets)
endfunction()

function(vantrel_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
  set(target fuzz_${name})
  set(corpus "${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name}")
  if(VANTREL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${target} "${PROJECT_SOURCE_DIR}/tests/fuzz/${name}.cpp")
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${target} "${PROJECT_SOURCE_DIR}/tests/fuzz/${name}.cpp")
    target_link_libraries(${target} PRIVATE vantrel_fuzz_corpus_driver)
  endif()
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
  add_dependencies(fuzz_targets ${target})
  if(VANTREL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Given a folder, libFuzzer fuzzes until stopped and adds what it finds to the folder: as a
    # test it runs each seed once (-runs=0) and leaves the corpus as it is.
    add_test(NAME fuzz_${name}_corpus COMMAND ${target} -runs=0 "${corpus}")
  else()
    add_test(NAME fuzz_${name}_corpus COMMAND ${target} "${corpus}")
  endif()
endfunction()
