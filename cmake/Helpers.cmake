# Every test executable labelled "threads" (run on several threads, so also under ThreadSanitizer);
# scripts/tsan builds this target and runs ctest -L threads.
add_custom_target(threaded_tests)

# tellumorph_test(NAME [SERIAL] SOURCES... [LIBS libs...] [LABELS labels...]): one GoogleTest
# executable, its tests discovered at ctest time (under Wine in the win32 tree, where every test joins
# the shared Wine session).
function(tellumorph_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(WIN32)
    # Under Wine: a main that lets GoogleTest's own thread start before the tests (tests/wine_test_main.cpp).
    target_link_libraries(${name} PRIVATE ${T_LIBS} tellumorph_test_support GTest::gtest tellumorph_wine_test_main)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} tellumorph_test_support GTest::gtest GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    TELLUMORPH_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TELLUMORPH_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(props TIMEOUT 600)
  if(WIN32 AND NOT TELLUMORPH_EXTENSION_TREE)
    # The 64-bit tool's tests take seconds; a Wine process that does not end after its test has
    # passed is then found (and run again, by the test preset) within minutes.
    set(props TIMEOUT 180)
  endif()
  if(WIN32)
    list(APPEND props FIXTURES_REQUIRED wine)
  endif()
  if(T_SERIAL)
    # GUI tests find windows by title: one at a time.
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if("threads" IN_LIST T_LABELS)
    add_dependencies(threaded_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       TEST_PREFIX "${name}." PROPERTIES ${props})
endfunction()

# tellumorph_suite_script(NAME SCRIPT TIMEOUT): a bash script of the CLI tests that runs the tellumorph
# tool over the BMP suite; in the win32 tree through Wine, with Windows paths, in the Wine session.
# Without the suite the test is still listed, and reported as skipped.
function(tellumorph_suite_script name script timeout)
  if(NOT TELLUMORPH_HAVE_BMPSUITE)
    add_test(NAME ${name} COMMAND bash -c "echo 'no BMP suite in this build: skipped'; exit 77")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
    return()
  endif()
  set(runner)
  if(WIN32)
    set(runner --emulator ${CMAKE_CROSSCOMPILING_EMULATOR} --windows-paths)
  endif()
  add_test(NAME ${name}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/${script}
                   --exe $<TARGET_FILE:tellumorph> --suite ${TELLUMORPH_BMPSUITE_DIR} ${runner})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  if(WIN32)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()
