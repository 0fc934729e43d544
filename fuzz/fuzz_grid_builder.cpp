// Fuzzes the grid builder on records of arbitrary lengths: it must either reject them with
// std::invalid_argument or return the grid of table lookups, nothing else.
// Input: table length (2 bytes, mod 320), index count (1 byte, mod 100), then index bytes; the
// table holds entry k = k + 0.5.

#include "synthetic_terrain.hpp"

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
  const auto terrain =
      quillmere_scenery_bake::testing::synthetic_terrain(std::move(table), indices);
  const auto& region = terrain.region;
  const auto& landblock = terrain.landblock;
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
