// Checks that every TEST_REGISTRY entry points at its own test function: the named source file
// holds, at the entry's line and columns, the definition `void <function name>(`.
// Usage: registry_positions <source root>. Prints each drift with the position it should have.

#include "test_registry.hpp"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Position {
  std::uint64_t line;
  std::uint64_t column;
};

std::optional<std::vector<std::string>> read_lines(const std::string& path) {
  std::ifstream in{path};
  if (!in) {
    return std::nullopt;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Where `void <name>(` starts a line, as 1-based line and the name's column.
std::vector<Position> definitions_of(const std::vector<std::string>& lines, std::string_view name) {
  const std::string definition = "void " + std::string{name} + "(";
  std::vector<Position> found;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind(definition, 0) == 0) {
      found.push_back({k + 1, 6});
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: registry_positions <source root>\n";
    return 2;
  }
  const std::string root = argv[1];
  int drifts = 0;
  for (const auto* test : quillmere_scenery_bake::TEST_REGISTRY) {
    const std::string_view function_name = test->name.substr(test->name.rfind("::") + 2);
    const std::string path = root + "/" + std::string{test->source_file};
    const auto lines = read_lines(path);
    if (!lines) {
      std::cerr << test->name << ": cannot read " << path << '\n';
      ++drifts;
      continue;
    }
    const std::vector<Position> found = definitions_of(*lines, function_name);
    if (found.size() != 1) {
      std::cerr << test->name << ": " << found.size() << " definitions of `void " << function_name
                << "(` in " << test->source_file << ", expected exactly 1\n";
      ++drifts;
      continue;
    }
    const Position at = found.front();
    const std::uint64_t end_column = at.column + function_name.size();
    if (test->start_line != at.line || test->start_column != at.column ||
        test->end_line != at.line || test->end_column != end_column) {
      std::cerr << test->name << ": registry says " << test->start_line << ':' << test->start_column
                << '-' << test->end_line << ':' << test->end_column << ", the name stands at "
                << at.line << ':' << at.column << '-' << at.line << ':' << end_column << " of "
                << test->source_file << '\n';
      ++drifts;
    }
  }
  if (drifts != 0) {
    std::cerr << drifts << " registry entries drifted from their functions\n";
    return 1;
  }
  std::cout << "every registry entry matches its function's position\n";
  return 0;
}
