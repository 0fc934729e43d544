# Runs the picture example into OUTPUT and fails unless the file is EXPECTED's bytes.
# -DCOMMAND=... -DEMULATOR=a|b (| for ;) -DOUTPUT=... -DEXPECTED=...
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} "${COMMAND}" "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the picture example failed: ${status}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${EXPECTED}"
  RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${OUTPUT} differs from ${EXPECTED}: the heights, the shading or the PNG "
    "writer changed; if on purpose, copy the new picture over the README's")
endif()
