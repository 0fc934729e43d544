# Helpers for the test scripts run with cmake -P. Each check appends what it finds wrong to the
# caller's `problems`.

# expect_status_and_stdout(<status> <expected status> <stdout> <name of a list of regexes>)
function(expect_status_and_stdout status expected out patterns)
  if(NOT "${status}" STREQUAL "${expected}")
    string(APPEND problems "exit status ${status}, expected ${expected}\n")
  endif()
  foreach(pattern IN LISTS ${patterns})
    if(NOT out MATCHES "${pattern}")
      string(APPEND problems "stdout does not match: ${pattern}\n")
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

# position_of(<text> <needle> <line variable> <column variable>): the 1-based line and column of
# the needle's first occurrence in the text, or 0 and 0 when it is not there.
function(position_of text needle line_variable column_variable)
  string(FIND "${text}" "${needle}" offset)
  if(offset EQUAL -1)
    set(${line_variable} 0 PARENT_SCOPE)
    set(${column_variable} 0 PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${text}" 0 ${offset} before)
  string(REGEX MATCHALL "\n" newlines "${before}")
  list(LENGTH newlines line)
  math(EXPR line "${line} + 1")
  string(FIND "${before}" "\n" last_newline REVERSE)
  math(EXPR column "${offset} - ${last_newline}")
  set(${line_variable} ${line} PARENT_SCOPE)
  set(${column_variable} ${column} PARENT_SCOPE)
endfunction()
