#pragma once

// Shares of a selection, so that several machines can run one table between them: the shares
// 1 to N of one selection hold each of its entries exactly once. count:K/N takes every N-th
// entry of the selection in table order from the K-th; hash:K/N the entries whose name hashes
// to K, which stay in their share as entries are added. Skipped entries are shared out with the
// rest, so each is reported by one share.
//
// Besides --partition, the environment can ask for a share (test_environment.hpp).

#include "command_line.hpp"
#include "selection.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <cstdint>
#include <span>
#include <string_view>

namespace quillmere_test_harness::detail {

// The entries of `selection` in the share.
Selection partitioned(std::span<const TestDescription* const> tests, const Selection& selection,
                      const Partition& partition);

// The name's hash that hash shares go by: FNV-1a, 64 bits, the same on every platform.
std::uint64_t name_hash(std::string_view name) noexcept;

}  // namespace quillmere_test_harness::detail
