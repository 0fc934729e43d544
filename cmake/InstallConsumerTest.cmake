cmake_minimum_required(VERSION 3.25)
# Installs the build tree into a fresh prefix, then configures, builds and runs an outside
# project that finds the package there. Needs BUILD_DIR, SOURCE_DIR (the outside project),
# WORK_DIR, CXX_COMPILER; CXX_FLAGS and LINKER_FLAGS carry the build's own (sanitizers,
# coverage) to the consumer.
include("${CMAKE_CURRENT_LIST_DIR}/RunOrFail.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run_or_fail(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
run_or_fail(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G Ninja
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run_or_fail(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run_or_fail("${WORK_DIR}/build/sample_terrain")
