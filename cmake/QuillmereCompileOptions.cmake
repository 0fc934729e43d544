# Options shared by the project's targets; applied per target, never globally.

# The warning set of every target.
function(quillmere_set_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
    if(QUILLMERE_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# A program or library of the test side: the warning set, its own options, and source positions
# (test entries, failed checks) relative to the root of the source tree, whatever the build
# directory.
# QUILLMERE_TEST_SIDE_OPTIONS come after the build type's: a build that proves the library on
# another platform or flag set can compile the harness and the tests at a cheaper level.
set(QUILLMERE_TEST_SIDE_OPTIONS "" CACHE STRING
  "Compile options of the test side only (the harness, the tests, the tools), e.g. -O1")
function(quillmere_test_target target)
  quillmere_set_warnings(${target})
  target_compile_options(${target} PRIVATE ${QUILLMERE_TEST_SIDE_OPTIONS})
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
  endif()
  if(WIN32)
    # <windows.h> without the parts nothing here calls (sockets, shell, cryptography, RPC), which
    # are more than half of its parsing.
    target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
  endif()
endfunction()

# Gives a test-side target the shared test support (test_support.hpp, the synthetic terrain).
# The include directory stays private to each user: nothing of the tests reaches a consumer of
# the libraries.
function(quillmere_use_test_support target)
  target_link_libraries(${target} PRIVATE quillmere_scenery_bake_test_support)
  target_include_directories(${target} PRIVATE
    "${PROJECT_SOURCE_DIR}/quillmere_scenery_bake/tests/support")
endfunction()
