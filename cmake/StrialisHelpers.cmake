# One static library per folder, built from every source file of that folder.
# Listing dependencies here is what keeps the architecture honest: a folder
# that includes a header of a library it does not link fails to link.
function(strialis_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One test executable per tests/<folder>, from its *_test.cpp files, each test
# registered with CTest. Tests whose name contains "Exhaustive" (comparisons
# that take minutes) get the label "exhaustive", which `make test` leaves out,
# a time-out that leaves room for a busy machine (any other test that runs for
# minutes has hung), and a cost that starts them first in a parallel run.
function(strialis_test_dir name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*_support.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  strialis_test_program(${name}_tests)
  gtest_discover_tests(${name}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       TEST_FILTER "-*Exhaustive*"
                       DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  gtest_discover_tests(${name}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       TEST_FILTER "*Exhaustive*"
                       DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 3600 COST 1000 LABELS exhaustive)
endfunction()
