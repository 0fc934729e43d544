cmake_minimum_required(VERSION 3.25)
# The README check against READMEs with slips in them: each failing block is named, by its line
# and section, with the line of the command that failed; a marked block is not run; a block
# neither run nor marked fails; a C++ block is compiled, run and held to its output. Needs
# SCRIPT (scripts/check_readme.sh) and WORK_DIR.
include("${CMAKE_CURRENT_LIST_DIR}/ScriptChecks.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(fence "```")
set(problems "")

# check_readme(<name> <expected status> <text> <regexes>...)
function(check_readme name expected text)
  file(WRITE "${WORK_DIR}/${name}/README.md" "${text}")
  execute_process(COMMAND bash "${SCRIPT}" "${WORK_DIR}/${name}/README.md" "${WORK_DIR}/${name}/work"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(wanted ${ARGN})
  set(before "${problems}")
  expect_status_and_stdout("${status}" "${expected}" "${out}" wanted)
  if(NOT problems STREQUAL before)
    string(APPEND problems "  (the README \"${name}\"; its check printed:)\n${out}${err}\n")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

# Lines:  1 title, 3 section One, 5 marked block, 8 a passing block, 11 section Two, 12 a block
# that fails at its line 14, 17 an unmarked cmake block, 20 a C++ block whose text block (25)
# differs, 28 a C++ block with no file name.
check_readme(slips 1 "# A README
first paragraph
## One

<!-- not run by the suite: it would fail -->
${fence}sh
exit 7
${fence}
${fence}sh
echo fine
${fence}
## Two
${fence}sh
true
false
echo never
${fence}
${fence}cmake
project(x)
${fence}
${fence}cpp
// two.cpp: prints 2
#include <cstdio>
int main() { std::puts(\"2\"); }
${fence}
${fence}text
3
${fence}
${fence}cpp
int main() {}
${fence}
"
  "not run: the sh block at README.md:6 \\(\"One\"\\)"
  "ok: the sh block at README.md:9 \\(\"One\"\\)"
  "FAILED: the sh block at README.md:13 \\(\"Two\"\\): exit status 1"
  "\\+ README.md:15: false\n"
  "FAILED: the cmake block at README.md:18 \\(\"Two\"\\): neither run nor marked"
  "FAILED: the cpp block at README.md:21 \\(\"Two\"\\): two.cpp prints other than the text block at README.md:26"
  "< 3\n[^\n]*\n[ ]*> 2"
  "FAILED: the cpp block at README.md:29 \\(\"Two\"\\): no file name"
  "README.md: 4 of its blocks failed")
file(READ "${WORK_DIR}/slips/work/logs/block-13.log" log)
if(log MATCHES "never")
  string(APPEND problems "a block went on after its failing line:\n${log}\n")
endif()

# Every block run or marked, a C++ block printing its text block, a shell block building and
# running the program the C++ block saved: it passes.
check_readme(clean 0 "## Build
${fence}sh
c++ -std=c++20 two.cpp -o two && test \"$(./two)\" = 2
${fence}
<!-- not run by the suite: it takes minutes -->
${fence}cmake
project(x)
${fence}
${fence}cpp
// two.cpp: prints 2
#include <cstdio>
int main() { std::puts(\"2\"); }
${fence}
${fence}text
2
${fence}
"
  "ok: the sh block at README.md:2 \\(\"Build\"\\)"
  "not run: the cmake block at README.md:6"
  "ok: the cpp block at README.md:9 \\(\"Build\"\\), and it prints the text block at README.md:14"
  "README.md: 2 blocks run, every one as pasted")

if(problems)
  message(FATAL_ERROR "the README check:\n${problems}")
endif()
message(STATUS "the README check names each slip, and passes a README without one")
