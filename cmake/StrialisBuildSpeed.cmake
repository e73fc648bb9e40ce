# Ways to build faster that leave the libraries and programs unchanged.

# ccache in front of the compilers, when it is installed, in depend mode: it
# takes the included files from the compiler's dependency file instead of
# running the preprocessor first, so that a miss (every file of a fresh
# machine's first build) costs next to nothing over a plain compile. Paths
# under the source folder are hashed relative to it, so a second clone (a
# worktree, a CI checkout) finds what the first one compiled.
option(STRIALIS_CCACHE "Compile through ccache when it is installed" ON)
if(STRIALIS_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(STRIALIS_CCACHE_PROGRAM ccache)
  if(STRIALIS_CCACHE_PROGRAM)
    set(launcher ${CMAKE_BINARY_DIR}/ccache-launcher)
    file(WRITE ${launcher}
         "#!/bin/sh\n"
         "export CCACHE_DEPEND=1\n"
         "export CCACHE_BASEDIR=\"\${CCACHE_BASEDIR:-${PROJECT_SOURCE_DIR}}\"\n"
         "exec '${STRIALIS_CCACHE_PROGRAM}' \"$@\"\n")
    file(CHMOD ${launcher} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endif()

# The test programs. Their own code does little of the work (that is the
# libraries', built as for the users), so -O1 serves it: the optimiser's time
# is most of a test file's compile time, and no level changes a result here
# (no contraction, no fast-math). Precompiled headers did not pay: loading
# GoogleTest's, 100 MB, and ccache hashing it for every test file cost about
# what parsing the headers does, and a warm rebuild ten times more.
function(strialis_test_program target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
endfunction()
