# cmake -DFIRST=a.txt -DSECOND=b.txt -P same_past_the_command.cmake: two approved runs agree in
# everything after their first line, the command line.
foreach(file FIRST SECOND)
  file(READ "${${file}}" text)
  string(FIND "${text}" "\n" end)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${text}" ${end} -1 ${file}_rest)
endforeach()
if(NOT FIRST_rest STREQUAL SECOND_rest)
  message(FATAL_ERROR "${SECOND} differs from ${FIRST} past the command line")
endif()
