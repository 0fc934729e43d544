#pragma once

// Records made from heights alone, for examples, tests and tools that have a land height table and
// a landblock's height indices but no data files: every member the terrain code does not read is
// empty or zero.

#include <quillmere_dat/file_type/region.hpp>
#include <quillmere_dat/landblock.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace quillmere_dat {

// A region whose land height table is the one given (entry k: the height, in units, of height
// index k; the terrain code needs 256 entries). Its geometry is the terrain's: cells of 24 units,
// 8 cells and 9 vertices a side; its other members are empty, zero or absent.
inline file_type::region::Region region_from_height_table(std::vector<float> land_height_table) {
  return {
      .name = {},
      .land_height_table = std::move(land_height_table),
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
      .day_length_scale = 0.0F,
      .days_per_year = 0,
      .scene_types = std::nullopt,
      .terrain_scenes = std::nullopt,
      .sky = std::nullopt,
      .terrain = {.terrain_textures = {},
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
      .reserved_b = 0,
  };
}

// The landblock `id` (its high 16 bits are the landblock key) with the height indices given
// (x-major: vertex (i, j) at entry i * 9 + j; the terrain code needs 81) and 81 terrain words of
// 0: no vertex is on a road.
inline landblock::CellLandblock landblock_from_height_indices(
    std::uint32_t id, std::vector<std::uint8_t> height_indices) {
  return {.terrain = std::vector<std::uint16_t>(81, 0),
          .height_indices = std::move(height_indices),
          .id = id,
          .attributes = 0};
}

}  // namespace quillmere_dat
