// The height module's registry tests.

#include "synthetic_terrain.hpp"

#include <quillmere_scenery_bake/height.hpp>
#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace quillmere_scenery_bake::height::tests {
namespace {

using namespace quillmere_test_harness;
using namespace quillmere_scenery_bake::testing;

// Every test builds its height grid from the synthetic terrain's region and landblock this way, so
// the grid reflects whatever table and index pattern that test chose.
HeightGrid grid_of(const SyntheticTerrain& terrain) {
  return height_grid_from_landblock(terrain.region, terrain.landblock);
}

// Maps MainDiagonal to 0 and the other direction to 1, so a direction can index the two-slot
// counters below and be compared with check_equal.
std::size_t as_number(SplitDir split) {
  return split == SplitDir::MainDiagonal ? 0 : 1;
}

}  // namespace

QUILLMERE_TEST(height::tests, bilinear_at_vertex_equals_raw_height) {
  const SyntheticTerrain terrain = synthetic_terrain(doubled_table(), sequential_indices());
  const HeightGrid grid = grid_of(terrain);
  // Vertices sit 24 units apart, so (72, 96) is exactly vertex (3, 4): 3 * 24 = 72 and 4 * 24 =
  // 96.
  const float z = bilinear_height_from_grid(grid, 72.0F, 96.0F);
  check_near(z, 62.0F, 1e-5F, "expected Z=62 at vertex (3,4); got {}", {z});
  // The grid holds 9 vertices per side with x as the major index, so vertex (3, 4) is element 3 *
  // 9 + 4 = 31.
  check(std::fabs(grid[3 * 9 + 4] - 62.0F) < 1e-5F, "std::fabs(grid[3 * 9 + 4] - 62.0F) < 1e-5F");
}

QUILLMERE_TEST(height::tests, bilinear_midpoint_is_corner_average) {
  const SyntheticTerrain terrain = synthetic_terrain(identity_table(), four_corner_indices());
  // (12, 12) is half of 24 along each axis, the centre of cell (0, 0), where bilinear weights are
  // all one quarter.
  const float z = bilinear_height_from_grid(grid_of(terrain), 12.0F, 12.0F);
  check_near(z, 25.0F, 1e-5F, "expected 25, got {}", {z});
}

QUILLMERE_TEST(height::tests, bilinear_clamps_oob_inputs) {
  const SyntheticTerrain terrain = synthetic_terrain(identity_table(), far_corner_indices());
  const HeightGrid grid = grid_of(terrain);
  // Just past the far corner, far past it, and infinitely far.
  for (const float past : {192.001F, 1000.0F, 1e30F, INF}) {
    QUILLMERE_CAPTURE(past);
    const float z = bilinear_height_from_grid(grid, past, past);
    check_near(z, 100.0F, 1e-5F, "OOB should clamp to vertex (8,8)=100; got {}", {z});
  }
}

QUILLMERE_TEST(height::tests, slope_flat_terrain_is_zero) {
  const SyntheticTerrain terrain = synthetic_terrain(flat_five_table(), all_zero_indices());
  const float slope = slope_from_grid(grid_of(terrain), 60.0F, 60.0F);  // cell (2, 2)
  check_near(slope, 0.0F, 1e-5F, "flat slope should be ~0, got {}", {slope});
}

QUILLMERE_TEST(height::tests, slope_linear_ramp_45deg) {
  const SyntheticTerrain terrain = synthetic_terrain(identity_table(), ramp_indices());
  const float slope = slope_from_grid(grid_of(terrain), 60.0F, 60.0F);  // cell (2, 2)
  // The expected slope is in radians: 0.7853982 is pi / 4, the angle of a rise equal to the run.
  check_near(slope, 0.7853982F, 1e-4F, "expected π/4, got {}", {slope});
}

QUILLMERE_TEST(height::tests, triangle_plane_z_at_vertex_equals_raw_height) {
  const SyntheticTerrain terrain = synthetic_terrain(doubled_table(), sequential_indices());
  // The landblock key is passed so the cell's split direction can be found; at a vertex both
  // triangles meet, so the split cannot change the result.
  const float z = triangle_plane_height_from_grid(grid_of(terrain), SYNTHETIC_KEY, 72.0F, 96.0F);
  check_near(z, 62.0F, 1e-4F, "expected 62, got {}", {z});
}

QUILLMERE_TEST(height::tests, triangle_plane_z_matches_bilinear_on_planar_ramp) {
  const SyntheticTerrain terrain = synthetic_terrain(identity_table(), ramp_indices());
  const HeightGrid grid = grid_of(terrain);
  // On a plane, every triangle of the cell lies in that same plane, so both interpolations agree
  // within 0.001 whichever diagonal splits the cell. The positions fall in several cells and on
  // both sides of a diagonal.
  constexpr std::array<std::array<float, 2>, 5> positions{
      {{12.0F, 12.0F}, {40.0F, 80.0F}, {96.0F, 96.0F}, {50.0F, 100.0F}, {180.0F, 30.0F}}};
  for (const auto& [x, y] : positions) {
    const float b = bilinear_height_from_grid(grid, x, y);
    const float t = triangle_plane_height_from_grid(grid, SYNTHETIC_KEY, x, y);
    check_near(b, t, 0.001F, "planar ramp at ({}, {}): bilinear={} triangle={}", {x, y, b, t});
  }
}

QUILLMERE_TEST(height::tests, get_split_dir_mixed_output) {
  // The four neighbouring cells at the origin hold both directions.
  std::array<std::size_t, 2> seen{};
  // Only the first four SPLIT_CASES are the cells at the origin; the rest are read by the
  // determinism test.
  for (std::size_t k = 0; k < 4; ++k) {
    const SplitCase& c = SPLIT_CASES[k];
    QUILLMERE_CAPTURE(c.gx, c.gy);
    const SplitDir split = get_split_dir(c.gx, c.gy);
    check_equal(as_number(split), as_number(c.expected), "get_split_dir(gx, gy) == expected");
    ++seen[as_number(split)];
  }
  check(seen[0] == 2 && seen[1] == 2, "both directions among the four cells at the origin");
  // So do the 64 cells of the synthetic landblock, as any landblock's should.
  std::array<std::size_t, 2> in_landblock{};
  for (std::uint32_t i = 0; i < CELLS_PER_SIDE; ++i) {
    for (std::uint32_t j = 0; j < CELLS_PER_SIDE; ++j) {
      // 169 and 180 are the landblock's 0xA9 and 0xB4; times 8 cells per side gives the global
      // cell of its first corner.
      ++in_landblock[as_number(get_split_dir(169 * 8 + i, 180 * 8 + j))];
    }
  }
  check(in_landblock[0] > 0 && in_landblock[1] > 0, "both directions in landblock 0xA9B4");
}

QUILLMERE_TEST(height::tests, get_split_dir_deterministic_across_calls) {
  // Forwards, backwards and interleaved with other cells, each cell keeps its direction.
  for (const SplitCase& c : SPLIT_CASES) {
    QUILLMERE_CAPTURE(c.gx, c.gy);
    check_equal(as_number(get_split_dir(c.gx, c.gy)), as_number(c.expected),
                "get_split_dir(gx, gy) == expected (forwards)");
  }
  for (auto c = SPLIT_CASES.rbegin(); c != SPLIT_CASES.rend(); ++c) {
    QUILLMERE_CAPTURE(c->gx, c->gy);
    check_equal(as_number(get_split_dir(c->gx, c->gy)), as_number(c->expected),
                "get_split_dir(gx, gy) == expected (backwards)");
    // The swapped coordinates query a different cell between two queries of the same one, and the
    // result is discarded.
    static_cast<void>(get_split_dir(c->gy, c->gx));
    check_equal(as_number(get_split_dir(c->gx, c->gy)), as_number(c->expected),
                "get_split_dir(gx, gy) == expected (after another cell)");
  }
}

QUILLMERE_TEST(height::tests, triangle_plane_z_midpoint_is_consistent_and_bounded) {
  const SyntheticTerrain terrain = synthetic_terrain(identity_table(), four_corner_indices());
  const HeightGrid grid = grid_of(terrain);
  const float z = triangle_plane_height_from_grid(grid, SYNTHETIC_KEY, 12.0F, 12.0F);
  // Any plane through three of the cell's corners stays between the lowest and highest corner, 10
  // and 40, widened slightly for rounding.
  check_in_range(z, 9.999F, 40.001F, "z={} out of [10, 40]", {z});
  const float z2 = triangle_plane_height_from_grid(grid, SYNTHETIC_KEY, 12.0F, 12.0F);
  // Repeating the query must give identical bits, not merely a close value.
  check_bits_equal(z, z2);
}

QUILLMERE_TEST(height::tests, on_road_basic) {
  // A road through vertex (3, 4); vertex (5, 5) has every bit set but the road code's.
  std::vector<std::uint16_t> terrain(81, 0);
  terrain[3 * 9 + 4] = 0x0001;
  terrain[5 * 9 + 5] = static_cast<std::uint16_t>(~ROAD_MASK);
  const quillmere_dat::landblock::CellLandblock landblock{.terrain = std::move(terrain),
                                                          .height_indices = all_zero_indices(),
                                                          .id = SYNTHETIC_LANDBLOCK_ID,
                                                          .attributes = 0};
  check(is_on_road(landblock, 72.0F, 96.0F), "on the road vertex");
  // 83.9 / 24 is about 3.50 and 85 / 24 about 3.54; the nearest vertex is still (3, 4).
  check(is_on_road(landblock, 83.9F, 85.0F), "nearest to the road vertex");
  // 84 / 24 is exactly 3.5, and this tie must not resolve to the road vertex at x = 3.
  check(!is_on_road(landblock, 84.0F, 96.0F), "half-way to the next vertex is clear");
  // 120 / 24 = 5 lands on vertex (5, 5), whose flags exclude only the road bits.
  check(!is_on_road(landblock, 120.0F, 120.0F), "flags other than the road code");
  // (12, 12) lies half-way between vertices whose terrain words are all zero.
  check(!is_on_road(landblock, 12.0F, 12.0F), "clear of every road");
}

}  // namespace quillmere_scenery_bake::height::tests
