// Exact values of the height samplers, bit for bit, and their behaviour on bad input.
// Expected bit patterns were worked out independently of this code, one single-precision
// operation at a time in the documented order; the comments say what each row pins down.
// The suite is built and run under several compilers and optimisation levels: every build must
// reproduce every bit.

#include "synthetic_terrain.hpp"
#include "test_support.hpp"

#include <quillmere_scenery_bake/height.hpp>
#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmere_scenery_bake::height::exactness {
namespace {

using namespace quillmere_test_harness;
using namespace quillmere_scenery_bake::testing;

constexpr float NAN_ = QUIET_NAN;
constexpr float ULP_BELOW_192 = 191.99998F;  // 0x433FFFFF
constexpr float ULP_ABOVE_24 = 24.000002F;   // 0x41C00001
constexpr float ULP_BELOW_48 = 47.999996F;   // 0x423FFFFF

enum class Terrain { Bumpy, Ramp, Step3, NonPlanar };
constexpr Terrain BUMPY = Terrain::Bumpy;          // no two neighbouring cells on one plane
constexpr Terrain RAMP = Terrain::Ramp;            // height = x
constexpr Terrain STEP3 = Terrain::Step3;          // 1 on vertex column 3, 0 elsewhere
constexpr Terrain NONPLANAR = Terrain::NonPlanar;  // 10 at vertex (0, 0), 0 elsewhere

HeightGrid grid_of(Terrain terrain) {
  HeightGrid grid{};
  for (std::uint32_t i = 0; i < VERTICES_PER_SIDE; ++i) {
    for (std::uint32_t j = 0; j < VERTICES_PER_SIDE; ++j) {
      float height = 0.0F;
      switch (terrain) {
        case Terrain::Bumpy:
          height = bumpy_height(i, j);
          break;
        case Terrain::Ramp:
          height = static_cast<float>(24 * i);
          break;
        case Terrain::Step3:
          height = i == 3 ? 1.0F : 0.0F;
          break;
        case Terrain::NonPlanar:
          height = i == 0 && j == 0 ? 10.0F : 0.0F;
          break;
      }
      grid[std::size_t{i} * VERTICES_PER_SIDE + j] = height;
    }
  }
  return grid;
}

struct BilinearCase {
  Terrain terrain;
  float x;
  float y;
  std::uint32_t expected_bits;
};

constexpr std::array<BilinearCase, 17> BILINEAR_CASES{{
    // clang-format off
    {STEP3, 50.0F, 0.0F, 0x3DAAAAA0U},  // the fraction of 50 / 24 itself (h00 = 0, h10 = 1); 50 * (1/24) gives 0x3DAAAAC0
    {BUMPY, 0.0F, 0.0F, 0xC0F00000U},  // vertex (0, 0)
    {BUMPY, 24.0F, 48.0F, 0xC0100000U},  // vertex (1, 2)
    {BUMPY, 72.0F, 96.0F, 0x40100000U},  // vertex (3, 4)
    {BUMPY, 12.0F, 12.0F, 0xC01C0000U},  // centre of cell (0, 0)
    {BUMPY, 100.0F, 132.0F, 0x409C0003U},  // centre of cell (4, 5)
    {BUMPY, 50.0F, 100.0F, 0xC0440009U},  // 50 / 24 and 100 / 24 by true division
    {BUMPY, 40.0F, 80.0F, 0x3E800008U},  // rounded weights
    {BUMPY, 180.0F, 30.0F, 0x40C30000U},
    {BUMPY, ULP_BELOW_192, 5.0F, 0x40C8FFF9U},  // one ulp below the far edge
    {BUMPY, 192.0F, 100.0F, 0x40E80000U},  // far edge: column 8 alone
    {BUMPY, 250.0F, 100.0F, 0x40E80000U},  // past the far edge: as at 192
    {BUMPY, 1e+30F, -1e+30F, 0x40D80000U},  // huge: clamped to vertex (8, 0)
    {BUMPY, -0.0F, -0.0F, 0xC0F00000U},  // -0 is not below 0: vertex (0, 0)
    {BUMPY, INF, -INF, 0x40D80000U},  // infinities clamp: vertex (8, 0)
    {BUMPY, ULP_ABOVE_24, ULP_BELOW_48, 0xC00FFFFAU},  // one ulp either side of vertex lines
    {BUMPY, 1e-30F, 5.0F, 0xC0E10000U},  // tiny positive x
    // clang-format on
}};

struct PlaneCase {
  Terrain terrain;
  std::uint16_t key;
  float x;
  float y;
  std::uint32_t expected_bits;
};

constexpr std::array<PlaneCase, 23> PLANE_CASES{{
    // clang-format off
    {RAMP, 0xA9B4, 200.0F, 12.0F, 0x43480000U},  // outside: the plane z = x extended, not clamped to 192
    {RAMP, 0xA9B4, -24.0F, 100.0F, 0xC1C00000U},  // outside, below 0: -24, not 0
    {RAMP, 0xA9B4, 40.0F, 80.0F, 0x42200000U},  // where bilinear gives one step below 40
    {NONPLANAR, 0xA9B4, 18.0F, 6.0F, 0x40200000U},  // first triangle
    {NONPLANAR, 0xA9B4, 6.0F, 12.0F, 0x40A00000U},  // second triangle
    {NONPLANAR, 0xA9B4, 12.0F, 12.0F, 0x40A00000U},  // on the diagonal
    {NONPLANAR, 0xA9B4, -12.0F, 12.0F, 0x40A00000U},  // outside: the second plane extended
    {NONPLANAR, 0xA9B4, 12.0F, -12.0F, 0x41700000U},  // below y = 0: still the second plane
    {BUMPY, 0xA9B4, 72.0F, 96.0F, 0x40100000U},  // vertex (3, 4)
    {BUMPY, 0xA9B4, 12.0F, 12.0F, 0xBFC00000U},  // centre of a MainDiagonal cell
    {BUMPY, 0xA9B4, 108.0F, 108.0F, 0x3EC00000U},  // centre of cell (4, 4)
    {BUMPY, 0xA9B4, 50.0F, 100.0F, 0xC0380000U},
    {BUMPY, 0xA9B4, 30.0F, 40.0F, 0x3F400000U},  // AntiDiagonal under 0xA9B4
    {BUMPY, 0x0000, 30.0F, 40.0F, 0x3FD80000U},  // MainDiagonal under 0x0000
    {BUMPY, 0xA9B4, 130.0F, 20.0F, 0xC0680000U},  // AntiDiagonal under 0xA9B4
    {BUMPY, 0xFFFF, 130.0F, 20.0F, 0xBE000000U},  // MainDiagonal under 0xFFFF
    {BUMPY, 0xA9B4, 10.0F, 100.0F, 0xC0540000U},
    {BUMPY, 0xA9B4, 150.0F, 170.0F, 0x40780000U},
    {BUMPY, 0xA9B4, ULP_BELOW_48, ULP_ABOVE_24, 0x40F00000U},  // ulps around vertex lines
    {BUMPY, 0xA9B4, 192.0F, 192.0F, 0xC0C00000U},  // far corner: cell 7
    {BUMPY, 0xA9B4, ULP_BELOW_192, 0.0F, 0xC0D7FFFCU},
    {BUMPY, 0xA9B4, -0.0F, -0.0F, 0xC0F00000U},
    {BUMPY, 0xA9B4, 1000.0F, -1000.0F, 0xC4102000U},  // far outside: the edge cell extended
    // clang-format on
}};

struct SlopeCase {
  Terrain terrain;
  float x;
  float y;
  std::uint32_t expected_bits;
};

constexpr std::array<SlopeCase, 8> SLOPE_CASES{{
    // clang-format off
    {RAMP, 60.0F, 60.0F, 0x3F490FDBU},  // one rise per unit: atanf(1)
    {BUMPY, 12.0F, 12.0F, 0x3EB5A116U},
    {BUMPY, 60.0F, 60.0F, 0x3EAF3F64U},
    {BUMPY, 100.0F, 132.0F, 0x3EBA022EU},
    {BUMPY, 180.0F, 30.0F, 0x3D4A38A8U},
    {BUMPY, -5.0F, 300.0F, 0x3D4A38A8U},  // outside: cell (0, 7)
    {BUMPY, INF, -INF, 0x3E7522A9U},  // cell (7, 0)
    {BUMPY, 48.0F, 71.99999F, 0x3EAF3F64U},  // the cell rule: still cell (2, 2)
    // clang-format on
}};

// The cells of the planar-ramp test, beyond the shared rows.
constexpr std::array<SplitCase, 4> RAMP_SPLIT_CASES{{
    {169 * 8 + 1, 180 * 8 + 3, SplitDir::MainDiagonal},
    {169 * 8 + 4, 180 * 8 + 4, SplitDir::AntiDiagonal},
    {169 * 8 + 2, 180 * 8 + 4, SplitDir::AntiDiagonal},
    {169 * 8 + 7, 180 * 8 + 1, SplitDir::MainDiagonal},
}};

void check_bits(float got, std::uint32_t expected, const char* sampler, float x, float y) {
  if (bits(got) != expected) {
    fail(std::string{sampler} + format_message(" at ({}, {}): got {}", {x, y, got}) + " bits " +
         std::to_string(bits(got)) + ", expected bits " + std::to_string(expected));
  }
}

}  // namespace

QUILLMERE_TEST(height::exactness, bilinear_table) {
  for (const BilinearCase& c : BILINEAR_CASES) {
    check_bits(bilinear_height_from_grid(grid_of(c.terrain), c.x, c.y), c.expected_bits, "bilinear",
               c.x, c.y);
  }
}

QUILLMERE_TEST(height::exactness, triangle_plane_table) {
  for (const PlaneCase& c : PLANE_CASES) {
    check_bits(triangle_plane_height_from_grid(grid_of(c.terrain), c.key, c.x, c.y),
               c.expected_bits, "triangle plane", c.x, c.y);
  }
}

QUILLMERE_TEST(height::exactness, slope_table) {
  for (const SlopeCase& c : SLOPE_CASES) {
    check_bits(slope_from_grid(grid_of(c.terrain), c.x, c.y), c.expected_bits, "slope", c.x, c.y);
  }
}

QUILLMERE_TEST(height::exactness, split_dir_table) {
  for (const SplitCase& c : SPLIT_CASES) {
    check(get_split_dir(c.gx, c.gy) == c.expected, "get_split_dir(gx, gy) == expected");
  }
  for (const SplitCase& c : RAMP_SPLIT_CASES) {
    check(get_split_dir(c.gx, c.gy) == c.expected, "get_split_dir(gx, gy) == expected");
  }
  // Signed and unsigned wrapping agree: (2^32 - 1, 2^32 - 1) is (-1, -1).
  // v = -1 * (-214614067 + 1813693831) + 1109124029 - 1369149221 = -1859271056 < 0
  check(get_split_dir(0xFFFFFFFFU, 0xFFFFFFFFU) == SplitDir::MainDiagonal,
        "get_split_dir(-1, -1) == MainDiagonal");
}

QUILLMERE_TEST(height::exactness, samplers_accept_every_float) {
  // NaN, infinities, -0 and huge values in every combination: no undefined behaviour (the
  // sanitizer build checks), no read outside the grid, and the documented kind of result.
  const HeightGrid grid = grid_of(BUMPY);
  constexpr std::array<float, 9> specials{
      NAN_, -NAN_, INF, -INF, -0.0F, 0.0F, 1e38F, -1e38F, std::numeric_limits<float>::denorm_min()};
  for (const float x : specials) {
    for (const float y : specials) {
      const bool nan_in = std::isnan(x) || std::isnan(y);
      const float b = bilinear_height_from_grid(grid, x, y);
      check(nan_in ? std::isnan(b) : std::isfinite(b), "bilinear: NaN in gives NaN, else finite");
      const float t = triangle_plane_height_from_grid(grid, 0xA9B4, x, y);
      check(!nan_in || std::isnan(t), "triangle plane: NaN in gives NaN");
      const float s = slope_from_grid(grid, x, y);
      check(s >= 0.0F && s <= 1.5707964F, "slope within [0, pi/2] on a finite grid");
    }
  }
  // A NaN coordinate selects cell 0 on its axis.
  check_bits_equal(slope_from_grid(grid, NAN_, NAN_), slope_from_grid(grid, 0.0F, 0.0F));
}

QUILLMERE_TEST(height::exactness, slope_of_extreme_heights) {
  HeightGrid grid = grid_of(BUMPY);
  grid[0] = 3e38F;  // the squares overflow: pi/2
  check_bits_equal(slope_from_grid(grid, 1.0F, 1.0F), 1.5707964F);
  grid[0] = NAN_;
  check(std::isnan(slope_from_grid(grid, 1.0F, 1.0F)), "a NaN corner gives a NaN slope");
  // Only the cell's own four corners count.
  check_bits_equal(slope_from_grid(grid, 60.0F, 60.0F),
                   slope_from_grid(grid_of(BUMPY), 60.0F, 60.0F));
}

QUILLMERE_TEST(height::exactness, grid_builder_copies_table_entries) {
  // Index 255 reads the last entry; 200 is index 200, never a negative number.
  std::vector<float> table(256);
  for (std::size_t k = 0; k < table.size(); ++k) {
    table[k] = static_cast<float>(k) + 0.5F;
  }
  table[200] = -7.25F;
  std::vector<std::uint8_t> indices(81, 0);
  indices[80] = 255;
  indices[3] = 200;
  indices[40] = 1;
  const auto terrain = synthetic_terrain(std::move(table), std::move(indices));
  const HeightGrid grid = height_grid_from_landblock(terrain.region, terrain.landblock);
  check_bits_equal(grid[80], 255.5F);
  check_bits_equal(grid[3], -7.25F);
  check_bits_equal(grid[40], 1.5F);
  check_bits_equal(grid[0], 0.5F);
  // A longer table is accepted; entries past 256 are never read.
  std::vector<float> long_table(300, 1.0F);
  const auto long_terrain =
      synthetic_terrain(std::move(long_table), std::vector<std::uint8_t>(81, 255));
  check_bits_equal(height_grid_from_landblock(long_terrain.region, long_terrain.landblock)[80],
                   1.0F);
}

QUILLMERE_TEST(height::exactness, grid_builder_rejects_broken_records) {
  struct Broken {
    std::size_t table_size;
    std::size_t index_count;
    const char* expected_message;
  };
  constexpr std::array<Broken, 5> cases{{
      {255, 81, "Region::land_height_table holds 255 entries; 256 or more are needed"},
      {0, 81, "Region::land_height_table holds 0 entries; 256 or more are needed"},
      {256, 80, "CellLandblock::height_indices holds 80 entries; 81 are needed"},
      {256, 82, "CellLandblock::height_indices holds 82 entries; 81 are needed"},
      {256, 0, "CellLandblock::height_indices holds 0 entries; 81 are needed"},
  }};
  for (const Broken& c : cases) {
    const auto terrain = synthetic_terrain(std::vector<float>(c.table_size, 1.0F),
                                           std::vector<std::uint8_t>(c.index_count, 255));
    try {
      static_cast<void>(height_grid_from_landblock(terrain.region, terrain.landblock));
      fail(std::string{"no exception; expected: "} + c.expected_message);
    } catch (const std::invalid_argument& error) {
      const std::string message = error.what();
      check(message.find(c.expected_message) != std::string::npos,
            "the message names the member, the size found and the size needed");
    }
  }
}

QUILLMERE_TEST(height::exactness, on_road_rejects_broken_records_and_nan) {
  const auto landblock_with = [](std::vector<std::uint16_t> words) {
    return quillmere_dat::landblock::CellLandblock{.terrain = std::move(words),
                                                   .height_indices = all_zero_indices(),
                                                   .id = SYNTHETIC_LANDBLOCK_ID,
                                                   .attributes = 0};
  };
  const auto all_road = landblock_with(std::vector<std::uint16_t>(81, 0x0002));  // road code 2
  check(is_on_road(all_road, 1e30F, -INF), "positions outside clamp to an edge vertex");
  check(!is_on_road(all_road, NAN_, 10.0F) && !is_on_road(all_road, 10.0F, NAN_),
        "NaN is on no road");
  try {
    static_cast<void>(
        is_on_road(landblock_with(std::vector<std::uint16_t>(80, 0x0002)), 10.0F, 10.0F));
    fail("no exception for 80 terrain words");
  } catch (const std::invalid_argument& error) {
    check(std::string{error.what()}.find(
              "CellLandblock::terrain holds 80 entries; 81 are needed") != std::string::npos,
          "the message names the terrain words");
  }
}

QUILLMERE_TEST(height::exactness, synthetic_terrain_has_documented_records) {
  const auto terrain = synthetic_terrain(doubled_table(), sequential_indices());
  const auto& region = terrain.region;
  check(region.name == "Synthetic", "region.name == \"Synthetic\"");
  check(region.land_height_table.size() == 256 && region.land_height_table[255] == 510.0F,
        "the table is passed on unchanged");
  check(
      region.cell_size == CELL_SIZE && region.cells_per_side == 8 && region.vertices_per_side == 9,
      "the geometry members match the module's constants");
  check(!region.scene_types && !region.terrain_scenes && !region.sky && !region.extent,
        "every optional member is absent");
  check(region.file_id == 0x13000000 && region.revision == 1, "the identity members");
  check(terrain.landblock.terrain == std::vector<std::uint16_t>(81, 0), "81 zero terrain words");
  check(terrain.landblock.id == 0xA9B4FFFFU && landblock_key(terrain.landblock.id) == 0xA9B4,
        "identifier 0xA9B4FFFF, key 0xA9B4");
  const HeightGrid grid = height_grid_from_landblock(region, terrain.landblock);
  check_bits_equal(grid[3 * 9 + 4], 62.0F);
  check_bits_equal(grid[4 * 9 + 3], 78.0F);  // tells x from y
}

}  // namespace quillmere_scenery_bake::height::exactness
