cmake_minimum_required(VERSION 3.25)
# scripts/install_dependencies.sh with every package missing (a dpkg-query that knows none), on
# a PATH of its own: with neither root nor sudo it names the packages and the root command and
# exits 2; with sudo it installs through it; as root (when this runs as root) without it. A fake
# apt-get records what it was asked and installs nothing. Run as root, the cases that need
# another user run as nobody (setpriv). Needs SCRIPT.
include("${CMAKE_CURRENT_LIST_DIR}/ScriptChecks.cmake")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
# A folder that any user may enter: nobody cannot reach a build tree under a home of mode 700.
execute_process(COMMAND mktemp -d /tmp/quillmere-install-dependencies.XXXXXX
  OUTPUT_VARIABLE work OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${work}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
file(COPY "${SCRIPT}" DESTINATION "${work}")
get_filename_component(script "${SCRIPT}" NAME)
set(script "${work}/${script}")

# make_bin(<folder> <with sudo>): the tools the script runs, and nothing else.
function(make_bin bin with_sudo)
  file(MAKE_DIRECTORY "${bin}")
  foreach(tool bash env grep)
    find_program(path_${tool} ${tool} REQUIRED NO_CACHE)
    file(CREATE_LINK "${path_${tool}}" "${bin}/${tool}" SYMBOLIC)
  endforeach()
  file(WRITE "${bin}/dpkg-query" "#!/bin/sh\nexit 1\n")
  file(WRITE "${bin}/apt-get" "#!/bin/sh\necho \"apt-get $*\" >>'${work}/apt-get.log'\n")
  if(with_sudo)
    file(WRITE "${bin}/sudo" "#!/bin/sh\necho sudo >>'${work}/apt-get.log'\nexec \"$@\"\n")
  endif()
  file(GLOB tools "${bin}/*")
  file(CHMOD ${tools} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endfunction()

set(problems "")
# run_as(<as root: yes or no> <bin> <argument> <expected status> <regexes of the output>...)
function(run_as root bin argument expected)
  file(REMOVE "${work}/apt-get.log")
  set(command env -i "PATH=${bin}" HOME=/ "${bin}/bash" "${script}" ${argument})
  if(NOT root AND uid STREQUAL "0")
    find_program(setpriv setpriv REQUIRED NO_CACHE)
    list(PREPEND command "${setpriv}" --reuid=65534 --regid=65534 --clear-groups)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(EXISTS "${work}/apt-get.log")
    file(READ "${work}/apt-get.log" log)
    string(APPEND out "[what apt-get was asked]\n${log}")
  endif()
  set(wanted ${ARGN})
  set(before "${problems}")
  expect_status_and_stdout("${status}" "${expected}" "${out}" wanted)
  if(out MATCHES "command not found")
    string(APPEND problems "a command was not found\n")
  endif()
  if(NOT problems STREQUAL before)
    string(APPEND problems "  (${argument}, root: ${root}, PATH: ${bin}; printed:)\n${out}\n")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

make_bin("${work}/no-sudo" OFF)
make_bin("${work}/sudo" ON)
set(build_packages "cmake ninja-build g\\+\\+ libbenchmark-dev libstb-dev libxml2-utils python3 pkgconf make libgtest-dev")
run_as(no "${work}/no-sudo" build 2
  "these Debian packages are missing: ${build_packages}\n"
  "not root, and no sudo"
  "  apt-get update && apt-get install ${build_packages}\n")
if(problems STREQUAL "" AND EXISTS "${work}/apt-get.log")
  string(APPEND problems "without root and sudo, apt-get was run\n")
endif()
run_as(no "${work}/no-sudo" suite 2 "apt-get install ${build_packages} clang libclang-rt-14-dev llvm-14 ")
run_as(no "${work}/sudo" build 0 "installing: ${build_packages}\n"
  "sudo\napt-get update\nsudo\napt-get install -y --no-install-recommends ${build_packages}\n")
if(uid STREQUAL "0")
  run_as(yes "${work}/no-sudo" build 0
    "\\]\napt-get update\napt-get install -y --no-install-recommends ${build_packages}\n")
endif()

file(REMOVE_RECURSE "${work}")
if(problems)
  message(FATAL_ERROR "scripts/install_dependencies.sh:\n${problems}")
endif()
message(STATUS "without root or sudo: the packages named, status 2; with sudo, or as root: installed")
