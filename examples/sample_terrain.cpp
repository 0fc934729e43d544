// Builds one landblock's height grid from its records and samples it.

#include <quillmere_scenery_bake/height.hpp>

#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
  namespace region = quillmere_dat::file_type::region;
  namespace height = quillmere_scenery_bake::height;

  // A land height table: index k stands for a height of 2k units.
  std::vector<float> table(256);
  // The table must hold at least 256 entries, one per possible byte index; the grid builder throws
  // std::invalid_argument on a shorter one.
  for (std::size_t k = 0; k < table.size(); ++k) {
    table[k] = 2.0F * static_cast<float>(k);
  }
  // A landblock whose vertex (i, j) has height index 9i + j (x-major: entry i * 9 + j).
  std::vector<std::uint8_t> indices(81);
  for (std::size_t n = 0; n < indices.size(); ++n) {
    // Index n is vertex (n / 9, n % 9), and 80 is the largest, so every value fits a byte and
    // stays inside the table.
    indices[n] = static_cast<std::uint8_t>(n);
  }

  // Nine vertices per side are the eight cells' edges; the builder reads only the height table and
  // the landblock's 81 indices here.
  const region::Region the_region{
      .name = "Example",
      .land_height_table = std::move(table),
      .region_number = 1,
      .version = 1,
      .cell_size = height::CELL_SIZE,
      .cells_per_side = 8,
      .vertices_per_side = 9,
      .max_object_height = 200.0F,
      .sky_height = 1000.0F,
      .road_width = 5.0F,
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
      .terrain = {.terrain_textures = {},
                  .terrain_colors = {},
                  .road_types = {},
                  .corner_terrain_maps = {},
                  .surface_blends = {},
                  .default_terrain_type = std::nullopt,
                  .default_road_type = std::nullopt},
      .extent = std::nullopt,
      .file_id = 0x13000000,
      .revision = 1,
      .reserved_a = 0,
      .reserved_b = 0,
  };
  // The builder throws std::invalid_argument unless there are exactly 81 height indices.
  const quillmere_dat::landblock::CellLandblock landblock{
      .terrain = std::vector<std::uint16_t>(81, 0),
      .height_indices = std::move(indices),
      .id = 0xA9B4FFFF,
      .attributes = 0};

  const height::HeightGrid grid = height::height_grid_from_landblock(the_region, landblock);
  const std::uint16_t key = height::landblock_key(landblock.id);  // 0xA9B4

  // 72 and 96 land on vertex (3, 4), entry 3 * 9 + 4 = 31, and table index 31 is height 62.
  const float bilinear = height::bilinear_height_from_grid(grid, 72.0F, 96.0F);  // vertex (3, 4)
  const float plane = height::triangle_plane_height_from_grid(grid, key, 50.0F, 100.0F);
  // The slope is in radians: within [0, pi/2], or NaN.
  const float slope = height::slope_from_grid(grid, 60.0F, 60.0F);
  std::printf("bilinear(72, 96) = %g\ntriangle_plane(50, 100) = %g\nslope(60, 60) = %g rad\n",
              static_cast<double>(bilinear), static_cast<double>(plane),
              static_cast<double>(slope));
  // The exit status doubles as a check: 0 only when the vertex sample gives exactly 62.
  return bilinear == 62.0F ? 0 : 1;
}
