/*
 * Builds the in-memory region and landblock that the height tests read, plus the fixed height
 * tables and index patterns fed into them. table_by and indices_by each fill a fresh vector from a
 * rule: 256 table entries by their index, or one index per vertex in x-major order (entry i *
 * VERTICES_PER_SIDE + j). The named pattern functions are one-line rules over these two.
 * synthetic_terrain moves both sequences into records made by the quillmere_dat helpers, then
 * fixes the region's remaining members.
 */
#include "synthetic_terrain.hpp"

#include <quillmere_dat/records_from_heights.hpp>

#include <utility>

namespace quillmere_scenery_bake::testing {
namespace {

using height::VERTEX_COUNT;
using height::VERTICES_PER_SIDE;

// One entry for each value a std::uint8_t height index can hold, so every index in a landblock
// lands inside the table.
constexpr std::size_t TABLE_SIZE = 256;

template <typename Rule>
std::vector<float> table_by(Rule rule) {
  std::vector<float> table(TABLE_SIZE);
  for (std::size_t k = 0; k < TABLE_SIZE; ++k) {
    table[k] = rule(static_cast<float>(k));
  }
  return table;
}

template <typename Rule>
std::vector<std::uint8_t> indices_by(Rule rule) {
  std::vector<std::uint8_t> indices(VERTEX_COUNT);
  for (std::uint32_t i = 0; i < VERTICES_PER_SIDE; ++i) {
    for (std::uint32_t j = 0; j < VERTICES_PER_SIDE; ++j) {
      // The cast keeps only the low 8 bits of a rule's result. The rules here stay below 256: ramp
      // peaks at 24 * 8 = 192 and sequential at 9 * 8 + 8 = 80.
      indices[std::size_t{i} * VERTICES_PER_SIDE + j] = static_cast<std::uint8_t>(rule(i, j));
    }
  }
  return indices;
}

}  // namespace

SyntheticTerrain synthetic_terrain(std::vector<float> land_height_table,
                                   std::vector<std::uint8_t> height_indices) {
  // The records made from heights alone, with the region's other members set as a file's are.
  quillmere_dat::file_type::region::Region region =
      quillmere_dat::region_from_height_table(std::move(land_height_table));
  region.name = "Synthetic";
  region.region_number = 1;
  region.version = 1;
  region.max_object_height = 200.0F;
  region.sky_height = 1000.0F;
  region.road_width = 5.0F;
  region.day_length_scale = 1.0F;
  region.days_per_year = 1;
  region.file_id = 0x13000000;
  region.revision = 1;
  quillmere_dat::landblock::CellLandblock landblock = quillmere_dat::landblock_from_height_indices(
      SYNTHETIC_LANDBLOCK_ID, std::move(height_indices));
  return SyntheticTerrain{.region = std::move(region), .landblock = std::move(landblock)};
}

std::vector<float> identity_table() {
  return table_by([](float k) { return k; });
}
std::vector<float> doubled_table() {
  return table_by([](float k) { return 2.0F * k; });
}
std::vector<float> flat_five_table() {
  return table_by([](float) { return 5.0F; });
}

std::vector<std::uint8_t> ramp_indices() {
  // Each row i is constant along j and rises by 24 per row, so row 8 is 192.
  return indices_by([](std::uint32_t i, std::uint32_t) { return 24 * i; });
}
std::vector<std::uint8_t> far_corner_indices() {
  return indices_by([](std::uint32_t i, std::uint32_t j) { return i == 8 && j == 8 ? 100U : 0U; });
}
std::vector<std::uint8_t> all_zero_indices() {
  return indices_by([](std::uint32_t, std::uint32_t) { return 0U; });
}
std::vector<std::uint8_t> four_corner_indices() {
  return indices_by([](std::uint32_t i, std::uint32_t j) {
    // Read as corners[i][j], so vertex (1, 0) gets 20 and vertex (0, 1) gets 30.
    constexpr std::uint32_t corners[2][2] = {{10, 30}, {20, 40}};
    return i < 2 && j < 2 ? corners[i][j] : 0U;
  });
}
std::vector<std::uint8_t> sequential_indices() {
  return indices_by([](std::uint32_t i, std::uint32_t j) { return 9 * i + j; });
}

}  // namespace quillmere_scenery_bake::testing
