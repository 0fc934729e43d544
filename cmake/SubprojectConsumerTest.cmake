cmake_minimum_required(VERSION 3.25)
# Configures the outside project that adds the source tree with add_subdirectory after
# include(CTest), with Google Benchmark out of reach, builds it, and checks that its test list holds its own
# test alone, which then passes. Needs SOURCE_DIR, QUILLMERE_SOURCE_DIR, WORK_DIR, CXX_COMPILER;
# CXX_FLAGS and LINKER_FLAGS as in the build.
include("${CMAKE_CURRENT_LIST_DIR}/RunOrFail.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
run_or_fail(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G Ninja
  "-DQUILLMERE_SOURCE_DIR=${QUILLMERE_SOURCE_DIR}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
run_or_fail(${CMAKE_COMMAND} --build "${WORK_DIR}")
run_or_fail(${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}" -N)
if(NOT RUN_OUTPUT MATCHES "Test +#1: consumer\\.golden_sweep\n" OR
   NOT RUN_OUTPUT MATCHES "Total Tests: 1\n")
  message(FATAL_ERROR "the outside project's tests are not its own alone:\n${RUN_OUTPUT}")
endif()
run_or_fail(${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}" --output-on-failure)
