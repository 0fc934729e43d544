#pragma once

// Whether the console report is coloured: --color always or never, wherever it goes (a CI log
// kept in a file is shown later); auto never in a regular file, otherwise CLICOLOR_FORCE forces
// it, NO_COLOR turns it off, and a terminal gets it. A variable that is unset or empty says
// nothing; CLICOLOR_FORCE=0 does not force.

#include "report_request.hpp"

namespace quillmere_test_harness::detail {

// Where the console report goes, and the two variables as the environment gives them (null:
// unset).
struct ColourSetting {
  bool regular_file;
  bool terminal;
  const char* clicolor_force;
  const char* no_color;
};

bool uses_colour(ColorChoice choice, const ColourSetting& setting) noexcept;

// The setting of descriptor `fd` and of this process's environment.
ColourSetting colour_setting_of(int fd);

}  // namespace quillmere_test_harness::detail
