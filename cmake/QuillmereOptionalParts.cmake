# Parts of the build that need a tool or library beyond a compiler, CMake and Ninja: the
# benchmarks, the picture example, the fuzzers, the JUnit schema check, the tests run by python3,
# the pkg-config consumer and the comparison of the GoogleTest dialect with GoogleTest. Each is built or registered where what it needs is found; where
# it is not, the configure says so in one line that names the Debian package and goes on without
# it, unless QUILLMERE_REQUIRE_ALL is ON.
#
# Each tool is a cache variable (QUILLMERE_STB_INCLUDE_DIR, QUILLMERE_XMLLINT,
# QUILLMERE_PYTHON3, QUILLMERE_PKG_CONFIG, QUILLMERE_MAKE). A -NOTFOUND value is looked for
# again at each configure, so a tool installed later is picked up; any other false value (OFF,
# or empty) is taken as given, which builds without the tool even where it is installed. Google
# Benchmark goes the way of any package: -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON.

# For the suite: a check it cannot make fails the configure instead of leaving the suite one
# check short. Parts that do not apply to a build (an option turned off, a cross build that
# cannot run them) are not missing.
option(QUILLMERE_REQUIRE_ALL "Fail the configure when an optional part cannot be built" OFF)

# quillmere_part_missing(<part> <what is missing> <Debian package>...)
function(quillmere_part_missing part missing)
  list(JOIN ARGN ", " packages)
  if(QUILLMERE_REQUIRE_ALL)
    set_property(GLOBAL APPEND PROPERTY QUILLMERE_MISSING_PARTS
      "${part}: ${missing} (Debian: ${packages})")
    set_property(GLOBAL APPEND PROPERTY QUILLMERE_MISSING_PACKAGES ${ARGN})
  else()
    message(STATUS "quillmere: ${part} skipped: ${missing} (Debian: ${packages})")
  endif()
endfunction()

# quillmere_need_tools(<part> <result> [<cache variable> <tool> <Debian package>]...): sets
# <result> to whether every cache variable names its tool; when one does not, reports the part
# missing, in one line for all the tools it lacks.
function(quillmere_need_tools part result)
  set(missing "")
  set(packages "")
  while(ARGN)
    list(POP_FRONT ARGN variable tool package)
    if(NOT ${variable})
      if("${${variable}}" MATCHES "-NOTFOUND$")
        list(APPEND missing "${tool} not found")
      else()
        list(APPEND missing "${tool} set aside (${variable}=${${variable}})")
      endif()
      list(APPEND packages "${package}")
    endif()
  endwhile()
  if(missing)
    list(JOIN missing ", " missing)
    quillmere_part_missing("${part}" "${missing}" ${packages})
    set(${result} FALSE PARENT_SCOPE)
  else()
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Called once, at the end of the project's CMakeLists.txt: every missing part in one error, so
# that one configure names all the packages to install.
function(quillmere_require_all_parts)
  get_property(parts GLOBAL PROPERTY QUILLMERE_MISSING_PARTS)
  if(NOT parts)
    return()
  endif()
  get_property(packages GLOBAL PROPERTY QUILLMERE_MISSING_PACKAGES)
  list(REMOVE_DUPLICATES packages)
  list(JOIN parts "\n  " parts)
  list(JOIN packages " " packages)
  message(FATAL_ERROR "quillmere: QUILLMERE_REQUIRE_ALL is ON and these parts cannot be built:\n"
    "  ${parts}\n"
    "Install what they need (scripts/install_dependencies.sh does):\n"
    "  apt-get install ${packages}\n"
    "or configure with -DQUILLMERE_REQUIRE_ALL=OFF to build without them.")
endfunction()
