/*
 * Narrows a selection to one share. The run and skipped indexes are merged and sorted back into
 * table order, and each entry gets a key: its position in that merged list for a count share, or
 * name_hash of its name for a hash share. An entry is in share K of N when its key modulo N equals
 * K - 1. The unmatched alternatives are copied whole into every share.
 */
#include "partition.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

namespace quillmere_test_harness::detail {

std::uint64_t name_hash(std::string_view name) noexcept {
  // Bytes are widened as unsigned char, so a platform's signed char does not change the hash.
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
    // Partition::index counts from 1. With count:2/3, merged positions 1, 4, 7 and on land in the
    // share.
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
