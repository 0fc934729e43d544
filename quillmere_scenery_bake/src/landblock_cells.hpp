#pragma once

// The landblock's measures beyond the public ones (height.hpp), and where its cells stand in the
// world's cell lattice, for their split direction: the one place each is defined.

#include <quillmere_scenery_bake/height.hpp>

#include <cstdint>

namespace quillmere_scenery_bake::height::detail {

inline constexpr float LANDBLOCK_SIZE = static_cast<float>(CELLS_PER_SIDE) * CELL_SIZE;  // 192
inline constexpr std::uint32_t LAST_CELL = CELLS_PER_SIDE - 1;
inline constexpr std::uint32_t LAST_VERTEX = VERTICES_PER_SIDE - 1;
inline constexpr std::uint32_t CELL_COUNT = CELLS_PER_SIDE * CELLS_PER_SIDE;

// The nz of every triangle of a cell, which is also D, twice the signed area of its first
// triangle C, B, A: -24 * 24 whatever the split, exact.
inline constexpr float PLANE_NZ = -(CELL_SIZE * CELL_SIZE);
// 1 / D, the scale of the barycentric weights, rounded once.
inline constexpr float WEIGHT_SCALE = 1.0F / PLANE_NZ;

// get_split_dir's v = gy * (gx * GX_GY + GY) - gx * GX - CONSTANT, wrapping modulo 2^32.
struct SplitHash {
  static constexpr std::uint32_t GX_GY = 214614067U;
  static constexpr std::uint32_t GY = 1813693831U;
  static constexpr std::uint32_t GX = 1109124029U;
  static constexpr std::uint32_t CONSTANT = 1369149221U;
};

// Cell (i, j) of the landblock whose key is `landblock_key` (high byte its x, low byte its y,
// in landblocks) is global cell (x * 8 + i, y * 8 + j).
inline SplitDir split_dir_in_landblock(std::uint16_t landblock_key, std::uint32_t i,
                                       std::uint32_t j) noexcept {
  const std::uint32_t landblock_x = landblock_key >> 8U;
  const std::uint32_t landblock_y = landblock_key & 0xFFU;
  return get_split_dir(landblock_x * CELLS_PER_SIDE + i, landblock_y * CELLS_PER_SIDE + j);
}

// A landblock's split directions at once: bit j * 8 + i is set where cell (i, j) is
// MainDiagonal.
struct MainDiagonalCells {
  std::uint64_t bits;
};

// split_dir_in_landblock of all 64 cells, by additions alone.
MainDiagonalCells main_diagonal_cells(std::uint16_t landblock_key) noexcept;

}  // namespace quillmere_scenery_bake::height::detail
