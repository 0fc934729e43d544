#pragma once

// A test function and its table entry, written in one place:
//
//   QUILLMERE_TEST(height::tests, slope_linear_ramp_45deg) {
//     ...checks...
//   }
//
// defines `void slope_linear_ramp_45deg()` and the entry `slope_linear_ramp_45deg_test`, named
// "height::tests::slope_linear_ramp_45deg". The compiler supplies the position: the file (as the
// build's -fmacro-prefix-map makes it, relative to the source root), the line, and the columns
// of the function's name (start: its first character; end: one past its last). Write the macro
// as clang-format leaves it, `QUILLMERE_TEST(group, name)`, on the line of the opening brace.
//
// A table lists the entries by the same two words, so that the table is a static constant and
// nothing enrols itself at start-up:
//
//   #define MY_TESTS(TEST) TEST(height::tests, a_test) TEST(height::tests, b_test)
//   QUILLMERE_TEST_TABLE(MY_TABLE, MY_TESTS)
//
// declares the entries, defines `constexpr std::array MY_TABLE` of their addresses, and checks
// at compile time that the names stand in ascending byte order.
//
// (The entries are defined in other files, so their own names are not constants here; the list
// gives the same names.)

#include <quillmere_test_harness/test_description.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#if !defined(__clang__)
#include <source_location>
#endif

namespace quillmere_test_harness::detail {

// Where a QUILLMERE_TEST stands. Clang gives a default argument the column of the macro's
// closing parenthesis, GCC the column of its first character; name_column() turns either into
// the column of the name. The self-test checks both against the source text.
struct Invocation {
  const char* file;
  std::uint64_t line;
  std::uint64_t column;
};

#if defined(__clang__)
constexpr Invocation invocation(const char* file = __builtin_FILE(),
                                unsigned line = __builtin_LINE(),
                                unsigned column = __builtin_COLUMN()) noexcept {
  return {file, line, column};
}
constexpr std::uint64_t name_column(const Invocation& at, std::size_t /*prefix_length*/,
                                    std::size_t name_length) noexcept {
  return at.column - name_length;
}
#else
constexpr Invocation invocation(
    std::source_location at = std::source_location::current()) noexcept {
  return {at.file_name(), at.line(), at.column()};
}
constexpr std::uint64_t name_column(const Invocation& at, std::size_t prefix_length,
                                    std::size_t /*name_length*/) noexcept {
  return at.column + prefix_length;
}
#endif

// `prefix_length` counts the characters before the name: "QUILLMERE_TEST(group, ".
constexpr TestDescription defined_test(std::string_view full_name, std::size_t name_length,
                                       std::size_t prefix_length, TestFunction function,
                                       const Invocation& at) noexcept {
  const std::uint64_t column = name_column(at, prefix_length, name_length);
  return TestDescription{.name = full_name,
                         .ignored = false,
                         .ignore_reason = std::nullopt,
                         .source_file = at.file,
                         .start_line = at.line,
                         .start_column = column,
                         .end_line = at.line,
                         .end_column = column + name_length,
                         .expected_failure = ExpectedFailure::none(),
                         .build_failure_test = false,
                         .build_only = false,
                         .kind = TestKind::Unit,
                         .function = function};
}

}  // namespace quillmere_test_harness::detail

#define QUILLMERE_TEST(group, name)                                                        \
  void name();                                                                             \
  extern const ::quillmere_test_harness::TestDescription name##_test;                      \
  constexpr ::quillmere_test_harness::TestDescription name##_test =                        \
      ::quillmere_test_harness::detail::defined_test(                                      \
          #group "::" #name, sizeof(#name) - 1, sizeof("QUILLMERE_TEST(" #group ", ") - 1, \
          &::quillmere_test_harness::run_body<name>,                                       \
          ::quillmere_test_harness::detail::invocation());                                 \
  void name()

// For a table's own file: declares the entry that QUILLMERE_TEST(group, name) defines.
#define QUILLMERE_DECLARE_TEST(group, name)                           \
  namespace group {                                                   \
  extern const ::quillmere_test_harness::TestDescription name##_test; \
  }

// For a table's initializer: the address of that entry, and a comma.
#define QUILLMERE_TEST_ENTRY(group, name) &group::name##_test,

// The full name that QUILLMERE_TEST(group, name) gives its entry, and a comma.
#define QUILLMERE_TEST_NAME(group, name) #group "::" #name,

#define QUILLMERE_TEST_TABLE(table, list)                                                        \
  list(QUILLMERE_DECLARE_TEST) constexpr std::array table{list(QUILLMERE_TEST_ENTRY)};           \
  static_assert(::quillmere_test_harness::names_strictly_ascending({list(QUILLMERE_TEST_NAME)}), \
                #table " must stand in ascending byte order of names");

namespace quillmere_test_harness {

// True when the names stand in strictly ascending byte order (so they are also unique).
constexpr bool names_strictly_ascending(std::initializer_list<std::string_view> names) noexcept {
  const std::string_view* name = names.begin();
  for (std::size_t k = 1; k < names.size(); ++k) {
    if (!(name[k - 1] < name[k])) {
      return false;
    }
  }
  return true;
}

// The same for a table whose entries are constants where it is checked.
template <typename Table>
constexpr bool names_strictly_ascending(const Table& table) noexcept {
  for (std::size_t k = 1; k < table.size(); ++k) {
    if (!(table[k - 1]->name < table[k]->name)) {
      return false;
    }
  }
  return true;
}

}  // namespace quillmere_test_harness
