// Fuzzes the height samplers on arbitrary grid bits, key and position bits.
// Input: 81 little-endian floats (the grid), a 16-bit key, then x and y as float bits.
// Properties, beyond running clean under the sanitizers:
//  - the slope lies in [0, pi/2] or is NaN;
//  - inside the landblock, on a finite grid of moderate heights, the bilinear height lies within
//    its cell's corner heights (to 8 float epsilons of their magnitude: the weights are rounded);
//  - on a grid of quarter-unit heights, where every step is exact, the triangle-plane height at
//    a vertex is that vertex's height, bit for bit.

#include <quillmere_scenery_bake/height.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

namespace height = quillmere_scenery_bake::height;

constexpr std::size_t GRID_BYTES = 81 * sizeof(float);
constexpr std::size_t INPUT_BYTES = GRID_BYTES + 2 + 2 * sizeof(float);

void require(bool property) {
  if (!property) {
    std::abort();  // libFuzzer reports the input that broke a property
  }
}

std::uint32_t bilinear_index(float c) {
  const float clamped = std::clamp(c, 0.0F, 192.0F);
  return static_cast<std::uint32_t>(std::floor(clamped / 24.0F));
}

void check_bilinear_bounds(const height::HeightGrid& grid, float x, float y) {
  if (!(x >= 0.0F && x <= 192.0F && y >= 0.0F && y <= 192.0F)) {
    return;
  }
  const std::uint32_t i = bilinear_index(x);
  const std::uint32_t j = bilinear_index(y);
  const std::uint32_t i1 = std::min(i + 1, 8U);
  const std::uint32_t j1 = std::min(j + 1, 8U);
  const float corners[4] = {grid[i * 9 + j], grid[i1 * 9 + j], grid[i * 9 + j1], grid[i1 * 9 + j1]};
  float low = corners[0];
  float high = corners[0];
  for (const float h : corners) {
    if (!std::isfinite(h) || std::fabs(h) > 1e37F) {
      return;  // bounds are stated for finite, non-overflowing heights
    }
    low = std::min(low, h);
    high = std::max(high, h);
  }
  // Eight roundings, each within half an ulp of its result: relative for normal values, and
  // absolute (half the least subnormal) where the products are subnormal.
  const float slack =
      8.0F * std::numeric_limits<float>::epsilon() * std::max(std::fabs(low), std::fabs(high)) +
      8.0F * std::numeric_limits<float>::denorm_min();
  const float z = height::bilinear_height_from_grid(grid, x, y);
  require(z >= low - slack && z <= high + slack);
}

void check_vertex_heights(const std::uint8_t* data, std::uint16_t key) {
  height::HeightGrid grid{};
  for (std::size_t n = 0; n < grid.size(); ++n) {
    grid[n] = static_cast<float>(static_cast<std::int8_t>(data[n])) * 0.25F;
  }
  const std::uint32_t i = data[81] % 9U;
  const std::uint32_t j = data[82] % 9U;
  const float z = height::triangle_plane_height_from_grid(grid, key, static_cast<float>(24 * i),
                                                          static_cast<float>(24 * j));
  require(std::memcmp(&z, &grid[i * 9 + j], sizeof z) == 0 ||
          (z == 0.0F && grid[i * 9 + j] == 0.0F));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < INPUT_BYTES) {
    return 0;
  }
  height::HeightGrid grid{};
  std::memcpy(grid.data(), data, GRID_BYTES);
  std::uint16_t key = 0;
  std::memcpy(&key, data + GRID_BYTES, sizeof key);
  float x = 0.0F;
  float y = 0.0F;
  std::memcpy(&x, data + GRID_BYTES + 2, sizeof x);
  std::memcpy(&y, data + GRID_BYTES + 2 + sizeof x, sizeof y);

  static_cast<void>(height::bilinear_height_from_grid(grid, x, y));
  static_cast<void>(height::triangle_plane_height_from_grid(grid, key, x, y));
  const float slope = height::slope_from_grid(grid, x, y);
  require(std::isnan(slope) || (slope >= 0.0F && slope <= 1.5707964F));
  static_cast<void>(
      height::get_split_dir(std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y)));

  check_bilinear_bounds(grid, x, y);
  check_vertex_heights(data, key);
  return 0;
}
