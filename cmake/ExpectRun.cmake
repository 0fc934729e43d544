cmake_minimum_required(VERSION 3.25)
# Runs COMMAND with ARGS (a ;-list) and checks its exit status and output.
#   STATUS       expected exit status (a number, or the signal text CMake reports)
#   STDOUT       regexes that standard output must match
#   NOT_STDOUT   regexes that standard output must not match
#   STDERR       regexes that standard error must match
#   NOT_STDERR   regexes that standard error must not match
#   STDOUT_FILE  where standard output goes instead of being read (/dev/full, say)
#   STDOUT_EQUALS_FILE  a file standard output must equal
#   MARKERS      texts in MARKER_FILE; stdout must name "<file name>:<line of the text>"
#   EMULATOR     runs COMMAND when set (a cross build's): a list, | for ;
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
include("${CMAKE_CURRENT_LIST_DIR}/ScriptChecks.cmake")
if(STDOUT_FILE)
  execute_process(COMMAND ${EMULATOR} "${COMMAND}" ${ARGS}
    RESULT_VARIABLE status OUTPUT_FILE "${STDOUT_FILE}" ERROR_VARIABLE err)
  set(out "")
else()
  execute_process(COMMAND ${EMULATOR} "${COMMAND}" ${ARGS}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()

set(problems "")
expect_status_and_stdout("${status}" "${STATUS}" "${out}" STDOUT)
if(STDOUT_EQUALS_FILE)
  file(READ "${STDOUT_EQUALS_FILE}" wanted)
  if(NOT out STREQUAL wanted)
    string(APPEND problems "stdout differs from ${STDOUT_EQUALS_FILE}\n")
  endif()
endif()
foreach(pattern IN LISTS NOT_STDOUT)
  if(out MATCHES "${pattern}")
    string(APPEND problems "stdout matches, but must not: ${pattern}\n")
  endif()
endforeach()
foreach(pattern IN LISTS STDERR)
  if(NOT err MATCHES "${pattern}")
    string(APPEND problems "stderr does not match: ${pattern}\n")
  endif()
endforeach()
foreach(pattern IN LISTS NOT_STDERR)
  if(err MATCHES "${pattern}")
    string(APPEND problems "stderr matches, but must not: ${pattern}\n")
  endif()
endforeach()
if(MARKERS)
  file(READ "${MARKER_FILE}" marker_text)
  get_filename_component(marker_file_name "${MARKER_FILE}" NAME)
  foreach(marker IN LISTS MARKERS)
    position_of("${marker_text}" "${marker}" line column)
    if(line EQUAL 0)
      string(APPEND problems "${marker_file_name} holds no \"${marker}\"\n")
      continue()
    endif()
    string(FIND "${out}" "${marker_file_name}:${line}" named)
    if(named EQUAL -1)
      string(APPEND problems "stdout does not name ${marker_file_name}:${line} (\"${marker}\")\n")
    endif()
  endforeach()
endif()

if(problems)
  message(FATAL_ERROR "${problems}--- stdout ---\n${out}--- stderr ---\n${err}")
endif()
