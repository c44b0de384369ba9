# wavfeed_add_test(NAME name SOURCES file... [LIBS target...] [LABELS label...] [RUNS_PROGRAM])
# One GoogleTest executable per unit; every test case is registered with CTest on its own.
# RUNS_PROGRAM: the tests start build/wavfeed, so it is built first.
include(GoogleTest)
function(wavfeed_add_test)
  cmake_parse_arguments(ARG "RUNS_PROGRAM" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${ARG_NAME} PRIVATE
    WAVFEED_BINARY="$<TARGET_FILE:wavfeed>"
    WAVFEED_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    WAVFEED_TESTS_DIR="${PROJECT_SOURCE_DIR}/tests")
  if(ARG_RUNS_PROGRAM)
    add_dependencies(${ARG_NAME} wavfeed)
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 30 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
