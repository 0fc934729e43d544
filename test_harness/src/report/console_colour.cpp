/*
 * Decides whether the console report is coloured from the --color choice and a snapshot of the
 * output descriptor and two environment variables; colour_setting_of takes the snapshot, and
 * uses_colour applies the rules to it.
 */
#include "console_colour.hpp"

#include "platform.hpp"

#include <cstdlib>
#include <string_view>

namespace quillmere_test_harness::detail {
namespace {

bool says_something(const char* value) noexcept {
  return value != nullptr && *value != '\0';
}

}  // namespace

bool uses_colour(ColorChoice choice, const ColourSetting& setting) noexcept {
  if (choice != ColorChoice::Auto) {
    return choice == ColorChoice::Always;
  }
  if (setting.regular_file) {
    return false;
  }
  // Any non-empty value other than exactly "0" forces colour, so "00" still forces it, and forcing
  // wins over NO_COLOR.
  if (says_something(setting.clicolor_force) && std::string_view{setting.clicolor_force} != "0") {
    return true;
  }
  return !says_something(setting.no_color) && setting.terminal;
}

ColourSetting colour_setting_of(int fd) {
  return ColourSetting{is_regular_file(fd), is_terminal(fd), std::getenv("CLICOLOR_FORCE"),
                       std::getenv("NO_COLOR")};
}

}  // namespace quillmere_test_harness::detail
