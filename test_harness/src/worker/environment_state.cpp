/*
 * Snapshots the environment as one string of entries, each ended by '\0', in the order
 * environment_entries() gives them. unchanged_now walks the live entries against that string
 * without copying. describe_changes and restore parse both snapshots into variables sorted by
 * name, then merge the two lists to find each name that was added, removed or given another value.
 * restore compares with a fresh snapshot and sets each differing variable back, or removes it when
 * it had been unset.
 */
#include "environment_state.hpp"

#include "platform.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmere_test_harness::detail {
namespace {

struct Variable {
  std::string_view name;
  std::string_view value;
};

// The variables of `entries`, sorted by name; of a name given twice the first, as getenv reads.
std::vector<Variable> variables(std::string_view entries) {
  std::vector<Variable> all;
  while (!entries.empty()) {
    // Each entry in entries_ ends with '\0', because current() appends one, so the remove_prefix
    // of size + 1 never runs past what is left.
    const std::string_view entry = entries.substr(0, entries.find('\0'));
    entries.remove_prefix(entry.size() + 1);
    // From the second character: Windows keeps names such as "=C:".
    const std::size_t equals = entry.find('=', 1);
    // An entry with no '=' after its first character becomes a name with an empty value.
    all.push_back(equals == std::string_view::npos
                      ? Variable{entry, {}}
                      : Variable{entry.substr(0, equals), entry.substr(equals + 1)});
  }
  const auto by_name = [](const Variable& a, const Variable& b) { return a.name < b.name; };
  const auto same_name = [](const Variable& a, const Variable& b) { return a.name == b.name; };
  // stable_sort keeps entries that share a name in their original order, so unique, which keeps
  // the first of each run, keeps the first one given: "A=1\0A=2\0" yields A with value "1".
  std::stable_sort(all.begin(), all.end(), by_name);
  all.erase(std::unique(all.begin(), all.end(), same_name), all.end());
  return all;
}

struct VariableChange {
  std::string_view name;
  std::optional<std::string_view> was;  // nothing: unset
  std::optional<std::string_view> is;
};

// The variables that differ from `before` to `after`, by name; views into both.
std::vector<VariableChange> differences(std::string_view before, std::string_view after) {
  const std::vector<Variable> was = variables(before);
  const std::vector<Variable> is = variables(after);
  std::vector<VariableChange> changes;
  std::size_t k = 0;
  std::size_t j = 0;
  // This is a merge of two lists sorted by name. For was {A=1, B=2} and is {B=3, C=4}: A is
  // removed (was '1'), B changes from '2' to '3', and C is added as '4'.
  while (k < was.size() || j < is.size()) {
    if (j == is.size() || (k < was.size() && was[k].name < is[j].name)) {
      changes.push_back({was[k].name, was[k].value, std::nullopt});
      ++k;
    } else if (k == was.size() || is[j].name < was[k].name) {
      changes.push_back({is[j].name, std::nullopt, is[j].value});
      ++j;
    } else {
      // When the name and the value are both the same, nothing is reported.
      if (was[k].value != is[j].value) {
        changes.push_back({was[k].name, was[k].value, is[j].value});
      }
      ++k;
      ++j;
    }
  }
  return changes;
}

std::string quoted_or_unset(std::optional<std::string_view> value) {
  if (!value) {
    return "unset";
  }
  // The value is wrapped in single quotes with no escaping, so x becomes 'x'.
  std::string quoted{'\''};
  quoted.append(*value).push_back('\'');
  return quoted;
}

}  // namespace

EnvironmentState EnvironmentState::current() {
  EnvironmentState state;
  char** const entries = environment_entries();
  std::size_t size = 0;
  // A null array gives an empty snapshot. The first pass sums each length plus its terminator so
  // that the second pass appends without reallocating.
  for (char** entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
    size += std::strlen(*entry) + 1;
  }
  state.entries_.reserve(size);
  for (char** entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
    state.entries_.append(*entry).push_back('\0');
  }
  return state;
}

bool EnvironmentState::unchanged_now() const {
  std::string_view left = entries_;
  char** const entries = environment_entries();
  for (char** entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
    const std::size_t size = std::strlen(*entry);
    // The first test needs room for the stored '\0'. The last test catches a live entry that is
    // only a prefix of the stored one: with stored "A=12\0" and live "A=1", the first three
    // characters match but left[3] is '2'.
    if (left.size() <= size || left.compare(0, size, *entry) != 0 || left[size] != '\0') {
      return false;
    }
    left.remove_prefix(size + 1);
  }
  // Stored entries that remain mean the live environment lost some at its end.
  return left.empty();
}

void EnvironmentState::describe_changes(const EnvironmentState& now, StateChanges& changes) const {
  // Byte-equal snapshots skip the parsing entirely.
  if (now.entries_ == entries_) {
    return;
  }
  for (const VariableChange& change : differences(entries_, now.entries_)) {
    changes.add("environment variable " + std::string{change.name} +
                (change.is ? " set to " + quoted_or_unset(change.is) : std::string{" unset"}) +
                " (was " + quoted_or_unset(change.was) + ")");
  }
}

void EnvironmentState::restore() const {
  // The views that differences returns point into entries_ and into `now`, and both outlive the
  // loop. Each name and value is copied into a std::string before it is set.
  const EnvironmentState now = current();
  for (const VariableChange& change : differences(entries_, now.entries_)) {
    set_environment_variable(std::string{change.name},
                             change.was ? std::optional<std::string>{*change.was} : std::nullopt);
  }
}

}  // namespace quillmere_test_harness::detail
