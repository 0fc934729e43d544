#pragma once

// Where a landblock's cells stand in the world's cell lattice, for their split direction.

#include <quillmere_scenery_bake/height.hpp>

#include <cstdint>

namespace quillmere_scenery_bake::height::detail {

// Cell (i, j) of the landblock whose key is `landblock_key` (high byte its x, low byte its y,
// in landblocks) is global cell (x * 8 + i, y * 8 + j).
inline SplitDir split_dir_in_landblock(std::uint16_t landblock_key, std::uint32_t i,
                                       std::uint32_t j) noexcept {
  const std::uint32_t landblock_x = landblock_key >> 8U;
  const std::uint32_t landblock_y = landblock_key & 0xFFU;
  return get_split_dir(landblock_x * CELLS_PER_SIDE + i, landblock_y * CELLS_PER_SIDE + j);
}

}  // namespace quillmere_scenery_bake::height::detail
