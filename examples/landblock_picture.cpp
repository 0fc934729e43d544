// Bakes one landblock of the synthetic terrain into a picture: the triangle-plane heights on a
// 385 x 385 lattice (two points a unit), shaded by height and lit from the north-west, with each
// cell's split diagonal drawn over them. North (y = 192) is at the top, x grows to the right.
//
//   landblock_picture [OUT.png]      writes landblock.png when no path is given
//
// The shading is integer arithmetic on the heights rounded to 1/256 unit, so the picture is the
// same bytes wherever the library gives the same heights.

#include "synthetic_terrain.hpp"

#include <quillmere_scenery_bake/height.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

namespace height = quillmere_scenery_bake::height;
namespace testing = quillmere_scenery_bake::testing;

constexpr int POINTS_PER_UNIT = 2;
constexpr int SIDE = 192 * POINTS_PER_UNIT + 1;  // lattice points, and pixels, a side
constexpr int CELL_PIXELS = 24 * POINTS_PER_UNIT;

struct Rgb {
  int r;
  int g;
  int b;
};

// Low ground green, then earth, then rock, by height in 1/256 units over [low, high].
Rgb colour_of(std::int64_t q, std::int64_t low, std::int64_t high) {
  constexpr std::array<Rgb, 4> stops{
      {{46, 110, 52}, {120, 150, 70}, {150, 118, 80}, {225, 220, 210}}};
  const std::int64_t span = std::max<std::int64_t>(high - low, 1);
  const std::int64_t at = (q - low) * 3 * 256 / span;  // 0 .. 768
  const auto stop = static_cast<std::size_t>(std::clamp<std::int64_t>(at / 256, 0, 2));
  const std::int64_t t =
      std::clamp<std::int64_t>(at - static_cast<std::int64_t>(stop) * 256, 0, 256);
  const auto mix = [t](int a, int b) { return static_cast<int>((a * (256 - t) + b * t) / 256); };
  return {mix(stops[stop].r, stops[stop + 1].r), mix(stops[stop].g, stops[stop + 1].g),
          mix(stops[stop].b, stops[stop + 1].b)};
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "landblock.png";

  // A hill north-east of the centre on ground that rises to the east: height index per vertex,
  // and the identity table (index k is k units high).
  std::vector<std::uint8_t> indices(height::VERTEX_COUNT);
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 9; ++j) {
      const int dx = i - 5;
      const int dy = j - 5;
      indices[static_cast<std::size_t>(i * 9 + j)] = static_cast<std::uint8_t>(
          std::clamp(40 + 12 * i + 150 - 9 * (dx * dx + dy * dy), 0, 255));
    }
  }
  const auto terrain = testing::synthetic_terrain(testing::identity_table(), std::move(indices));
  const height::HeightGrid grid =
      height::height_grid_from_landblock(terrain.region, terrain.landblock);
  const std::uint16_t key = height::landblock_key(terrain.landblock.id);

  // The lattice: x for columns, y for rows, row 0 at y = 0.
  std::vector<float> line(SIDE);
  for (int k = 0; k < SIDE; ++k) {
    line[static_cast<std::size_t>(k)] = static_cast<float>(k) / static_cast<float>(POINTS_PER_UNIT);
  }
  std::vector<float> heights(line.size() * line.size());
  height::triangle_plane_heights_on_lattice(grid, key, line, line, heights);

  std::vector<std::int64_t> q(heights.size());
  std::transform(heights.begin(), heights.end(), q.begin(),
                 [](float h) { return static_cast<std::int64_t>(std::lround(h * 256.0F)); });
  const auto [low, high] = std::minmax_element(q.begin(), q.end());

  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(SIDE) * SIDE * 3);
  // Lattice point (column, row), row 0 at y = 0; and its pixel, row 0 at the top.
  const auto at = [](int column, int row) { return static_cast<std::size_t>(row * SIDE + column); };
  const auto pixel_of = [](int column, int row) {
    return static_cast<std::size_t>(((SIDE - 1 - row) * SIDE + column) * 3);
  };
  for (int row = 0; row < SIDE; ++row) {
    for (int column = 0; column < SIDE; ++column) {
      // Light from the north-west: brighter where the ground falls to the south-east.
      const int left = std::max(column - 1, 0);
      const int right = std::min(column + 1, SIDE - 1);
      const int south = std::max(row - 1, 0);
      const int north = std::min(row + 1, SIDE - 1);
      const std::int64_t east_rise = q[at(right, row)] - q[at(left, row)];
      const std::int64_t north_rise = q[at(column, north)] - q[at(column, south)];
      const std::int64_t light =
          std::clamp<std::int64_t>(200 + (north_rise - east_rise) / 24, 60, 256);
      const Rgb base = colour_of(q[at(column, row)], *low, *high);
      const std::size_t pixel = pixel_of(column, row);
      pixels[pixel] = static_cast<std::uint8_t>(std::min<std::int64_t>(base.r * light / 256, 255));
      pixels[pixel + 1] =
          static_cast<std::uint8_t>(std::min<std::int64_t>(base.g * light / 256, 255));
      pixels[pixel + 2] =
          static_cast<std::uint8_t>(std::min<std::int64_t>(base.b * light / 256, 255));
    }
  }

  // Each cell's split diagonal, dark.
  const std::uint32_t cell_x0 = (key >> 8U) * height::CELLS_PER_SIDE;
  const std::uint32_t cell_y0 = (key & 0xFFU) * height::CELLS_PER_SIDE;
  for (std::uint32_t i = 0; i < height::CELLS_PER_SIDE; ++i) {
    for (std::uint32_t j = 0; j < height::CELLS_PER_SIDE; ++j) {
      const bool main =
          height::get_split_dir(cell_x0 + i, cell_y0 + j) == height::SplitDir::MainDiagonal;
      for (int k = 0; k <= CELL_PIXELS; ++k) {
        const int column = static_cast<int>(i) * CELL_PIXELS + k;
        // MainDiagonal joins (x0, y0) and (x1, y1); AntiDiagonal (x1, y0) and (x0, y1).
        const int row = static_cast<int>(j) * CELL_PIXELS + (main ? k : CELL_PIXELS - k);
        const std::size_t pixel = pixel_of(column, row);
        pixels[pixel] = 25;
        pixels[pixel + 1] = 25;
        pixels[pixel + 2] = 30;
      }
    }
  }

  if (stbi_write_png(path, SIDE, SIDE, 3, pixels.data(), SIDE * 3) == 0) {
    std::fprintf(stderr, "landblock_picture: could not write %s\n", path);
    return 1;
  }
  std::printf("landblock_picture: %d x %d heights from %.2f to %.2f units, written to %s\n", SIDE,
              SIDE, static_cast<double>(*low) / 256.0, static_cast<double>(*high) / 256.0, path);
  return 0;
}
