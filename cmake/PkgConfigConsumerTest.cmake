cmake_minimum_required(VERSION 3.25)
# Installs the build tree into a fresh prefix, then builds and runs the make project of
# consumers/pkg-config, which finds the libraries through pkg-config alone. Needs BUILD_DIR,
# SOURCE_DIR (the make project), WORK_DIR, LIBDIR (the install's library directory, relative to
# the prefix), MAKE, PKG_CONFIG, CXX_COMPILER; CXX_FLAGS and LINKER_FLAGS carry the build's own
# (sanitizers, coverage) to the consumer.
include("${CMAKE_CURRENT_LIST_DIR}/RunOrFail.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run_or_fail(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# PKG_CONFIG_LIBDIR replaces the default search path: the staged install answers, and no copy
# installed elsewhere on the machine can.
set(environment --unset=PKG_CONFIG_PATH "PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig")
run_or_fail(${CMAKE_COMMAND} -E env ${environment}
  "${PKG_CONFIG}" --cflags --libs quillmere_scenery_bake)
string(FIND "${RUN_OUTPUT}" "${prefix}/" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the flags do not name the staged install ${prefix}: ${RUN_OUTPUT}")
endif()

file(MAKE_DIRECTORY "${WORK_DIR}/build")
run_or_fail(${CMAKE_COMMAND} -E env ${environment}
  "${MAKE}" -C "${WORK_DIR}/build" -f "${SOURCE_DIR}/Makefile" "PKG_CONFIG=${PKG_CONFIG}"
    "CXX=${CXX_COMPILER}" "CXXFLAGS=${CXX_FLAGS}" "LDFLAGS=${LINKER_FLAGS}")
run_or_fail("${WORK_DIR}/build/sample_terrain")
