// Fuzzes the batch and lattice samplers against the scalar ones: on arbitrary grid bits, keys
// and positions, every unit this CPU supports must give each position the scalar result's
// bits (a NaN's payload aside), for every batch length, so that every vector width leaves
// tails; and the lattice of every x against the first few y, for every width.
// Input: 81 little-endian floats (the grid), a 16-bit key, then x, y pairs as float bits.

#include <quillmere_scenery_bake/height.hpp>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

namespace height = quillmere_scenery_bake::height;

bool same(float a, float b) {
  const auto x = std::bit_cast<std::uint32_t>(a);
  const auto y = std::bit_cast<std::uint32_t>(b);
  const auto is_nan = [](std::uint32_t v) { return (v & 0x7FFFFFFFU) > 0x7F800000U; };
  return x == y || (is_nan(x) && is_nan(y));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t GRID_BYTES = 81 * sizeof(float);
  if (size < GRID_BYTES + 2) {
    return 0;
  }
  height::HeightGrid grid{};
  std::memcpy(grid.data(), data, GRID_BYTES);
  std::uint16_t key = 0;
  std::memcpy(&key, data + GRID_BYTES, sizeof key);
  const std::size_t count = (size - GRID_BYTES - 2) / (2 * sizeof(float));
  std::vector<float> xs(count);
  std::vector<float> ys(count);
  for (std::size_t k = 0; k < count; ++k) {
    std::memcpy(&xs[k], data + GRID_BYTES + 2 + 8 * k, sizeof(float));
    std::memcpy(&ys[k], data + GRID_BYTES + 2 + 8 * k + 4, sizeof(float));
  }
  std::vector<float> out(count);
  // One to five rows (none without positions), with the length of the input.
  const std::size_t row_count = std::min(count, 1 + count % 5);
  const std::vector<float> rows(ys.begin(), ys.begin() + static_cast<std::ptrdiff_t>(row_count));
  std::vector<float> lattice(count * rows.size());
  for (const height::VectorUnit unit : height::VECTOR_UNITS) {
    if (!height::vector_unit_supported(unit)) {
      continue;
    }
    height::bilinear_heights_from_grid(grid, xs, ys, out, unit);
    for (std::size_t k = 0; k < count; ++k) {
      if (!same(out[k], height::bilinear_height_from_grid(grid, xs[k], ys[k]))) {
        std::abort();
      }
    }
    height::triangle_plane_heights_from_grid(grid, key, xs, ys, out, unit);
    for (std::size_t k = 0; k < count; ++k) {
      if (!same(out[k], height::triangle_plane_height_from_grid(grid, key, xs[k], ys[k]))) {
        std::abort();
      }
    }
    height::bilinear_heights_on_lattice(grid, xs, rows, lattice, unit);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < count; ++c) {
        if (!same(lattice[r * count + c],
                  height::bilinear_height_from_grid(grid, xs[c], rows[r]))) {
          std::abort();
        }
      }
    }
    height::triangle_plane_heights_on_lattice(grid, key, xs, rows, lattice, unit);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < count; ++c) {
        if (!same(lattice[r * count + c],
                  height::triangle_plane_height_from_grid(grid, key, xs[c], rows[r]))) {
          std::abort();
        }
      }
    }
  }
  return 0;
}
