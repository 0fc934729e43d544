#pragma once

// The terrain record of one landblock: 9 x 9 vertices, x-major (vertex (i, j) at entry i * 9 + j,
// i along x). A plain aggregate that owns its sequences, built whole and not changed afterwards.

#include <cstdint>
#include <vector>

namespace quillmere_dat::landblock {

struct CellLandblock {
  // Per-vertex terrain words, 81 entries; bits 0-1 hold the vertex's road code
  // (see quillmere_scenery_bake::height::is_on_road).
  std::vector<std::uint16_t> terrain;
  // Per-vertex 8-bit indices into a region's land height table, 81 entries.
  std::vector<std::uint8_t> height_indices;
  // High 16 bits: the landblock key (high byte x, low byte y, in landblocks).
  std::uint32_t id;
  std::uint32_t attributes;
};

}  // namespace quillmere_dat::landblock
