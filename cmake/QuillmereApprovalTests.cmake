# quillmere_approval_test(<name> COMMAND c [ARGS ...] [REPORT] [PORTABLE] [SECTIONS ...]
#                         [ENVIRONMENT VAR=value ...])
# Registers <prefix>.approved.<name>: the run of c with ARGS, compared whole with the baseline
# approved/<name>.txt beside the calling CMakeLists.txt (cmake/ApproveRun.cmake). REPORT gives
# the run a file to write, @REPORT@ in ARGS; ENVIRONMENT sets variables for the run alone. Labels: the directory's QUILLMERE_APPROVAL_LABELS
# and "approval". To accept a change: QUILLMERE_APPROVE=1 ctest --preset default -L approval
# PORTABLE: Windows gives the same run, with its own words for how a process ended
# (approved/windows_causes.txt); a Windows build registers only these, under its emulator when
# it is cross-compiled. Baselines are approved on POSIX systems.
function(quillmere_approval_test name)
  cmake_parse_arguments(arg "REPORT;PORTABLE" "COMMAND;PREFIX" "ARGS;SECTIONS;ENVIRONMENT" ${ARGN})
  set(causes "")
  if(WIN32)
    if(NOT arg_PORTABLE)
      return()
    endif()
    set(causes "${CMAKE_CURRENT_SOURCE_DIR}/approved/windows_causes.txt")
  endif()
  set(report "")
  if(arg_REPORT)
    set(report "${CMAKE_CURRENT_BINARY_DIR}/approval_${name}.report")
  endif()
  set(test_name "${arg_PREFIX}.approved.${name}")
  add_test(NAME "${test_name}"
    COMMAND ${CMAKE_COMMAND}
      "-DCOMMAND=${arg_COMMAND}" "-DARGS=${arg_ARGS}" "-DREPORT=${report}"
      "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" "-DCAUSES=${causes}"
      "-DSECTIONS=${arg_SECTIONS}" "-DENVIRONMENT=${arg_ENVIRONMENT}" "-DBASELINE=${CMAKE_CURRENT_SOURCE_DIR}/approved/${name}.txt"
      "-DBUILD_DIR=${CMAKE_BINARY_DIR}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
      -P "${PROJECT_SOURCE_DIR}/cmake/ApproveRun.cmake"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  # A run that hangs (a crash that waits for a debugger) fails here, not the whole suite.
  set_tests_properties("${test_name}" PROPERTIES LABELS "${QUILLMERE_APPROVAL_LABELS};approval"
    TIMEOUT 120)
endfunction()
