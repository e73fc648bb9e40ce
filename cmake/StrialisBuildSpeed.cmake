# Ways to build faster that leave the libraries and programs unchanged.

# ccache in front of the compilers, when it is installed. It caches files
# compiled with a precompiled header only with this sloppiness (its manual,
# "Precompiled headers").
option(STRIALIS_CCACHE "Compile through ccache when it is installed" ON)
if(STRIALIS_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(STRIALIS_CCACHE_PROGRAM ccache)
  if(STRIALIS_CCACHE_PROGRAM)
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
                 ${STRIALIS_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endif()

# The test programs. Their own code runs little of the work (that is the
# libraries', built as for the users), so -O1 serves it: the optimiser's time
# is most of a test file's compile time, and no level changes a result here
# (no contraction, no fast-math). GoogleTest and the standard headers are
# precompiled once for all of them, instead of parsed in every test file. The
# libraries keep their headers as written: their time goes to optimisation,
# and their folders are too small to pay for a precompiled header of their own.
option(STRIALIS_PCH "Precompile GoogleTest and standard headers for the tests" ON)

set(STRIALIS_TEST_OPTIONS $<$<NOT:$<CONFIG:Debug>>:-O1>)

# GCC (12 at least) loses the warning pragmas of a precompiled header, among
# them those by which <string> silences its own false array-bounds and
# string-operation warnings: these three stay off in the test files.
if(STRIALIS_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND STRIALIS_TEST_OPTIONS -Wno-array-bounds -Wno-stringop-overflow
       -Wno-stringop-overread)
endif()

# The one precompiled header, built by a target of its own with the options of
# the test programs; call before the first strialis_test_program().
function(strialis_test_precompiled_header)
  if(NOT STRIALIS_PCH)
    return()
  endif()
  add_library(strialis_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(strialis_test_pch PRIVATE GTest::gtest)
  target_compile_options(strialis_test_pch PRIVATE ${STRIALIS_TEST_OPTIONS})
  # The test programs are executables, built as the compiler's default
  # (position-independent executables), also where the libraries are built
  # for a shared module: a header precompiled with -fPIC would not fit them.
  set_target_properties(strialis_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_precompile_headers(strialis_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <cmath> <cstdint> <cstring> <filesystem> <fstream>
    <limits> <random> <string> <vector>)
endfunction()

# What every test program gets: the options and the precompiled header above.
function(strialis_test_program target)
  target_compile_options(${target} PRIVATE ${STRIALIS_TEST_OPTIONS})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  if(STRIALIS_PCH)
    target_precompile_headers(${target} REUSE_FROM strialis_test_pch)
  endif()
endfunction()
