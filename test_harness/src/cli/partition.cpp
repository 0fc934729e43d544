#include "partition.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace quillmere_test_harness::detail {
namespace {

std::optional<unsigned> whole_number(std::string_view text) {
  unsigned value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return value;
}

// The share named by the two variables, nothing when neither is set, or why not.
std::variant<std::optional<Partition>, std::string> share_from(const char* index_name,
                                                               const char* total_name) {
  const char* const index_text = std::getenv(index_name);
  const char* const total_text = std::getenv(total_name);
  if (index_text == nullptr && total_text == nullptr) {
    return std::optional<Partition>{};
  }
  const auto index = whole_number(index_text != nullptr ? index_text : "");
  const auto total = whole_number(total_text != nullptr ? total_text : "");
  if (!index || !total || *total == 0 || *index >= *total) {
    return std::string{index_name} + "='" + (index_text != nullptr ? index_text : "") + "' and " +
           total_name + "='" + (total_text != nullptr ? total_text : "") +
           "' do not name a shard: a whole number from 0 below a total above 0";
  }
  return std::optional<Partition>{Partition{Partition::Kind::Count, *index + 1, *total}};
}

}  // namespace

std::variant<std::optional<Partition>, std::string> partition_from_environment() {
  auto bazel = share_from("TEST_SHARD_INDEX", "TEST_TOTAL_SHARDS");
  if (std::holds_alternative<std::string>(bazel) || std::get<0>(bazel)) {
    if (const char* const status = std::getenv("TEST_SHARD_STATUS_FILE")) {
      if (std::FILE* const file = std::fopen(status, "a")) {  // touched: sharding is understood
        static_cast<void>(std::fclose(file));
      }
    }
    return bazel;
  }
  return share_from("GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS");
}

std::uint64_t name_hash(std::string_view name) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

Selection partitioned(std::span<const TestDescription* const> tests, const Selection& selection,
                      const Partition& partition) {
  // Run and skipped entries together, in table order: a count share counts them as one list.
  std::vector<std::size_t> all = selection.run;
  all.insert(all.end(), selection.skipped.begin(), selection.skipped.end());
  std::sort(all.begin(), all.end());
  std::vector<bool> in_share(tests.size(), false);
  for (std::size_t k = 0; k < all.size(); ++k) {
    const std::uint64_t key =
        partition.kind == Partition::Kind::Count ? k : name_hash(tests[all[k]]->name);
    in_share[all[k]] = key % partition.total == partition.index - 1;
  }
  Selection share;
  share.unmatched = selection.unmatched;
  std::copy_if(selection.run.begin(), selection.run.end(), std::back_inserter(share.run),
               [&](std::size_t index) { return in_share[index]; });
  std::copy_if(selection.skipped.begin(), selection.skipped.end(),
               std::back_inserter(share.skipped),
               [&](std::size_t index) { return in_share[index]; });
  return share;
}

}  // namespace quillmere_test_harness::detail
