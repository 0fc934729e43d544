// The noise module's registry tests.

#include <quillmere_scenery_bake/noise.hpp>
#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <bit>
#include <cstdint>

namespace quillmere_scenery_bake::noise::tests {
namespace {

using namespace quillmere_test_harness;

struct ObjectNoise {
  aabb::Vec3 origin;
  float rotation;
  float scale;
};

ObjectNoise object_noise(GlobalCell cell, std::uint32_t object_index) {
  return {displace_object({10.0F, 20.0F, 30.0F}, cell, object_index, 12.0F),
          rotate_object(cell, object_index, 6.2831855F),
          scale_object(cell, object_index, 0.5F, 2.0F)};
}

void check_same_bits(const ObjectNoise& a, const ObjectNoise& b,
                     SourcePosition caller = SourcePosition::current()) {
  const CallSite site{caller};
  check_bits_equal(a.origin.x, b.origin.x);
  check_bits_equal(a.origin.y, b.origin.y);
  check_bits_equal(a.origin.z, b.origin.z);
  check_bits_equal(a.rotation, b.rotation);
  check_bits_equal(a.scale, b.scale);
}

}  // namespace

QUILLMERE_TEST(noise::tests, prng_constants_match_documented_multipliers) {
  // Each case isolates one stage, so a changed constant shows in its own row. The expected
  // values were worked out by hand from the documented formula, one step at a time.
  struct Case {
    GlobalCell cell;
    std::uint32_t seed;
    std::uint32_t expected;
  };
  constexpr std::array<Case, 4> cases{{
      {{0, 0}, 0, 0x00000000U},  // the finaliser maps 0 to 0: nothing is added
      // h = x multiplier = 0x9e3779b1 -> 0x9e37e786 -> 0x640f8102 -> 0x640ca17e -> 0x11fd1316
      {{1, 0}, 0, 0x11FD02EBU},
      // h = y multiplier = 0x85ebca77 -> 0x85eb4f9c -> 0xc65f5e34 -> 0xc6596cce -> 0x9bb38aa6
      {{0, 1}, 0, 0x9BB31115U},
      // h = seed multiplier = 0xc2b2ae3d -> 0xc2b26c8f -> 0x1c8135c5 -> 0x1c81d1cc -> 0x9b51173c
      {{0, 0}, 1, 0x9B518C6DU},
  }};
  for_each_case(cases, [](const Case& c) {
    QUILLMERE_CAPTURE(c.cell.x, c.cell.y, c.seed);
    check_equal(noise_bits(c.cell, c.seed), c.expected, "noise_bits(cell, seed) == expected");
  });
  // The unit value keeps the top 24 bits: 0x11fd02eb >> 8 = 0x11fd02 = 1178882, / 2^24.
  check_bits_equal(noise_unit({1, 0}, 0), 1178882.0F / 16777216.0F);
}

QUILLMERE_TEST(noise::tests, prng_cell_mat_scene_thousand_thousand) {
  // Global cell (1000, 1000), scene stream of object 0 (seed 0), modulo 2^32:
  //   1000 * 0x9e3779b1 = 2654435761000 = 0x08b35b68 (mod 2^32)
  //   1000 * 0x85ebca77 = 2246822519000 = 0x210ee0d8 (mod 2^32)
  //   h = 0x08b35b68 + 0x210ee0d8 = 0x29c23c40
  //   h ^= h >> 16        -> 0x29c21582
  //   h *= 0x85ebca6b     -> 0xe16d9156
  //   h ^= h >> 13        -> 0xe16a9a3a
  //   h *= 0xc2b2ae35     -> 0x50395a02
  //   h ^= h >> 16        -> 0x50390a3b
  //   unit = (0x50390a3b >> 8) / 2^24 = 5257482 / 16777216 = 0.31337035
  const GlobalCell cell{1000, 1000};
  const std::uint32_t seed = object_seed(NoiseStream::Scene, 0);
  check_equal(seed, 0, "object_seed(Scene, 0) == 0");
  check_equal(noise_bits(cell, seed), 0x50390A3BU, "noise_bits({1000, 1000}, 0) == 0x50390a3b");
  check_bits_equal(noise_unit(cell, seed), 5257482.0F / 16777216.0F);
}

QUILLMERE_TEST(noise::tests, object_noise_is_deterministic) {
  constexpr std::array<GlobalCell, 3> cells{{{1352, 1444}, {1353, 1444}, {0xFFFFFFFFU, 7}}};
  std::array<ObjectNoise, 3> first{};
  for (std::size_t k = 0; k < cells.size(); ++k) {
    first[k] = object_noise(cells[k], 3);
  }
  // Again in the opposite order: the same bits, whatever was asked before.
  for (std::size_t k = cells.size(); k-- > 0;) {
    QUILLMERE_CAPTURE(cells[k].x, cells[k].y);
    check_same_bits(object_noise(cells[k], 3), first[k]);
  }
  // Neighbouring cells, and neighbouring objects in one cell, differ.
  check(std::bit_cast<std::uint32_t>(first[0].origin.x) !=
            std::bit_cast<std::uint32_t>(first[1].origin.x),
        "neighbouring cells give different displacements");
  check(first[0].rotation != first[1].rotation, "neighbouring cells give different rotations");
  check(object_noise(cells[0], 4).scale != first[0].scale, "objects 3 and 4 differ in scale");
}

QUILLMERE_TEST(noise::tests, displace_zero_returns_base_origin) {
  constexpr std::array<aabb::Vec3, 3> origins{
      {{12.5F, 100.25F, 7.0F}, {0.0F, 0.0F, 0.0F}, {-3.0F, 191.99F, -1e6F}}};
  for (const aabb::Vec3& origin : origins) {
    for (std::uint32_t object = 0; object < 4; ++object) {
      QUILLMERE_CAPTURE(origin.x, origin.y, origin.z, object);
      const aabb::Vec3 moved = displace_object(origin, {1000, 1000}, object, 0.0F);
      check_bits_equal(moved.x, origin.x);
      check_bits_equal(moved.y, origin.y);
      check_bits_equal(moved.z, origin.z);
    }
  }
}

QUILLMERE_TEST(noise::tests, rotate_obj_zero_max_returns_zero) {
  for (std::uint32_t object = 0; object < 8; ++object) {
    QUILLMERE_CAPTURE(object);
    check_bits_equal(rotate_object({1352, 1444}, object, 0.0F), 0.0F);
  }
}

QUILLMERE_TEST(noise::tests, scale_obj_min_equals_max) {
  for (const float bound : {1.0F, 0.75F, 3.5F}) {
    for (std::uint32_t object = 0; object < 8; ++object) {
      QUILLMERE_CAPTURE(bound, object);
      check_bits_equal(scale_object({1352, 1444}, object, bound, bound), bound);
    }
  }
}

}  // namespace quillmere_scenery_bake::noise::tests
