// Fuzzes the test programs' command-line parser on arbitrary arguments.
// Input: the arguments laid out as a program's argv strings are in memory (and in
// /proc/PID/cmdline): each ends with a NUL; bytes after the last NUL are one more argument.
// So "-j\0" "2\0" is two arguments, "\0" one empty argument and an empty input none.
// Properties, beyond running clean under the sanitizers:
//  - a refused command line has a reason, a non-empty text;
//  - an accepted one has jobs from 1 to MAX_JOBS (1 without workers), a timeout and a slow
//    notice finite and from 0 to 1e6 seconds, enumerations among their values, a seed only
//    with the shuffled order, and patterns that are arguments, in their order;
//  - the same arguments give the same result again.

#include "command_line.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

namespace detail = quillmere_test_harness::detail;

void require(bool property) {
  if (!property) {
    std::abort();  // libFuzzer reports the input that broke a property
  }
}

std::vector<std::string> arguments_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  std::string current;
  for (std::size_t k = 0; k < size; ++k) {
    if (data[k] == 0) {
      arguments.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[k]));
    }
  }
  if (!current.empty()) {
    arguments.push_back(std::move(current));
  }
  return arguments;
}

bool seconds_in_bounds(double seconds) {
  return std::isfinite(seconds) && seconds >= 0.0 && seconds <= 1e6;
}

// Each pattern is an argument, and they come in the arguments' order.
bool patterns_are_arguments(const std::vector<std::string>& patterns,
                            const std::vector<std::string>& arguments) {
  std::size_t next = 0;
  for (const std::string& pattern : patterns) {
    while (next < arguments.size() && arguments[next] != pattern) {
      ++next;
    }
    if (next == arguments.size()) {
      return false;
    }
    ++next;
  }
  return true;
}

void check_accepted(const detail::Options& options, const std::vector<std::string>& arguments) {
  require(options.jobs >= 1 && options.jobs <= detail::MAX_JOBS);
  require(!options.in_process || options.jobs == 1);
  require(seconds_in_bounds(options.timeout_seconds));
  require(seconds_in_bounds(options.slow_seconds));
  require(options.verbosity <= detail::Verbosity::High);
  require(options.report_format <= detail::ReportFormat::Json);
  require(options.color <= detail::ColorChoice::Never);
  require(options.retries <= detail::MAX_RETRIES);
  require(!options.partition ||
          (options.partition->kind <= detail::Partition::Kind::Hash &&
           options.partition->index >= 1 && options.partition->index <= options.partition->total));
  require(options.order <= detail::RunOrder::Random);
  require(options.ignored <= detail::IgnoredEntries::Include);
  require(!options.seed || options.order == detail::RunOrder::Random);
  require(patterns_are_arguments(options.patterns, arguments));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments = arguments_of(data, size);
  std::vector<char*> argv;
  argv.reserve(arguments.size());
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  const std::span<char* const> span{argv};
  const auto parsed = detail::parse_command_line(span);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    require(!error->empty());
  } else {
    check_accepted(std::get<detail::Options>(parsed), arguments);
  }
  require(detail::parse_command_line(span) == parsed);
  return 0;
}
