// The landblock record's shape: its members, their kinds and their order.

#include <quillmere_dat/landblock.hpp>
#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace quillmere_dat::landblock::tests {

using namespace quillmere_test_harness;

QUILLMERE_TEST(landblock::tests, cell_landblock_members_stand_in_documented_order) {
  static_assert(std::is_same_v<decltype(CellLandblock::terrain), std::vector<std::uint16_t>>);
  static_assert(std::is_same_v<decltype(CellLandblock::height_indices), std::vector<std::uint8_t>>);
  static_assert(std::is_same_v<decltype(CellLandblock::id), std::uint32_t>);
  // Only the width of attributes is pinned here: any 32-bit type, signed or not, passes.
  static_assert(sizeof(CellLandblock::attributes) == sizeof(std::uint32_t));
  // Being an aggregate lets the record be built with designated initializers, as
  // landblock_from_height_indices does.
  static_assert(std::is_aggregate_v<CellLandblock>);
  const CellLandblock landblock{};
  // std::less orders any two pointers totally, and members of one object with the same access lie
  // at rising addresses in declaration order, so the chain below tests that order.
  const std::less<const void*> before;
  check(before(&landblock.terrain, &landblock.height_indices) &&
            before(&landblock.height_indices, &landblock.id) &&
            before(&landblock.id, &landblock.attributes),
        "terrain, height_indices, id, attributes, in this order");
}

}  // namespace quillmere_dat::landblock::tests
