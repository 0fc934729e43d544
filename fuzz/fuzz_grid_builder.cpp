// Fuzzes the grid builder on records of arbitrary lengths: it must either reject them with
// std::invalid_argument or return the grid of table lookups, nothing else.
// Input: table length (2 bytes, mod 320), index count (1 byte, mod 100), then index bytes; the
// table holds entry k = k + 0.5.

#include <quillmere_scenery_bake/height.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) {
    return 0;
  }
  const std::size_t table_size = (std::size_t{data[0]} | std::size_t{data[1]} << 8U) % 320;
  const std::size_t index_count = data[2] % 100;
  std::vector<float> table(table_size);
  for (std::size_t k = 0; k < table_size; ++k) {
    table[k] = static_cast<float>(k) + 0.5F;
  }
  std::vector<std::uint8_t> indices(index_count);
  for (std::size_t n = 0; n < index_count; ++n) {
    indices[n] = 3 + n < size ? data[3 + n] : 0;
  }
  using quillmere_dat::file_type::region::Region;
  using quillmere_dat::file_type::region::TerrainDesc;
  const Region region{.name = "fuzz",
                      .land_height_table = std::move(table),
                      .region_number = 0,
                      .version = 0,
                      .cell_size = 24.0F,
                      .cells_per_side = 8,
                      .vertices_per_side = 9,
                      .max_object_height = 0.0F,
                      .sky_height = 0.0F,
                      .road_width = 0.0F,
                      .scene_flags = {},
                      .sound_tables = {},
                      .scene_names = {},
                      .sky_textures = {},
                      .time_origin = 0.0,
                      .calendar_flags = 0,
                      .day_length_scale = 1.0F,
                      .days_per_year = 1,
                      .scene_types = std::nullopt,
                      .terrain_scenes = std::nullopt,
                      .sky = std::nullopt,
                      .terrain = TerrainDesc{.terrain_textures = {},
                                             .terrain_colors = {},
                                             .road_types = {},
                                             .corner_terrain_maps = {},
                                             .surface_blends = {},
                                             .default_terrain_type = std::nullopt,
                                             .default_road_type = std::nullopt},
                      .extent = std::nullopt,
                      .file_id = 0,
                      .revision = 0,
                      .reserved_a = 0,
                      .reserved_b = 0};
  const quillmere_dat::landblock::CellLandblock landblock{
      .terrain = {}, .height_indices = indices, .id = 0, .attributes = 0};
  const bool valid = table_size >= 256 && index_count == 81;
  try {
    const auto grid = quillmere_scenery_bake::height::height_grid_from_landblock(region, landblock);
    if (!valid) {
      std::abort();  // accepted a broken record
    }
    for (std::size_t n = 0; n < grid.size(); ++n) {
      if (grid[n] != static_cast<float>(indices[n]) + 0.5F) {
        std::abort();
      }
    }
  } catch (const std::invalid_argument&) {
    if (valid) {
      std::abort();  // rejected a sound record
    }
  }
  return 0;
}
