#pragma once

// Record tables: units without registers enough to hold the grid (SSE2, AVX2, NEON), and
// AVX-512 for the triangle plane, read a sample's heights or plane as one record of 16 bytes
// from a table made once per call: four loads of a vector's records and a 4 x 4 transpose give
// four vectors, where a gather of each would wait on memory.

#include "cell_planes.hpp"
#include "vector_unit.hpp"

#include <cstddef>
#include <cstdint>

namespace quillmere_scenery_bake::height::detail {
namespace {

constexpr std::size_t RECORD_FLOATS = 4;
constexpr std::size_t BILINEAR_RECORDS = VERTEX_COUNT;  // one per vertex (index, index)
constexpr std::size_t PLANE_RECORDS_PER_CELL = 4;       // see make_plane_records
constexpr std::size_t PLANE_RECORDS = CELL_COUNT * PLANE_RECORDS_PER_CELL;

// Record i * 9 + j holds the heights at (i, j), (next i, j), (i, next j), (next i, next j), x
// first, next being one on but at most 8: the bilinear sample's four corners h00 h10 h01 h11.
inline void make_bilinear_records(const float* grid, float* table) {
  for (std::uint32_t i = 0; i <= LAST_VERTEX; ++i) {
    const std::uint32_t next_i = i < LAST_VERTEX ? i + 1 : LAST_VERTEX;
    for (std::uint32_t j = 0; j <= LAST_VERTEX; ++j) {
      const std::uint32_t next_j = j < LAST_VERTEX ? j + 1 : LAST_VERTEX;
      float* record = table + std::size_t{i * VERTICES_PER_SIDE + j} * RECORD_FLOATS;
      record[0] = grid[i * VERTICES_PER_SIDE + j];
      record[1] = grid[next_i * VERTICES_PER_SIDE + j];
      record[2] = grid[i * VERTICES_PER_SIDE + next_j];
      record[3] = grid[next_i * VERTICES_PER_SIDE + next_j];
    }
  }
}

// The columns i and rows j of cells j * 8 + i, for loads a vector at a time.
struct CellNumbers {
  std::int32_t column[CELL_COUNT];
  std::int32_t row[CELL_COUNT];
};
constexpr CellNumbers CELL_NUMBERS = [] {
  CellNumbers numbers{};
  for (std::uint32_t c = 0; c < CELL_COUNT; ++c) {
    numbers.column[c] = static_cast<std::int32_t>(c % CELLS_PER_SIDE);
    numbers.row[c] = static_cast<std::int32_t>(c / CELLS_PER_SIDE);
  }
  return numbers;
}();

// Cell c's four records, 4c to 4c + 3, are its planes {d, nx, ny, nz} by whether a position is
// outside the first triangle its cell would have if MainDiagonal (+1) and if AntiDiagonal (+2):
// the first pass tests a position against both splits, and the table, made knowing the cell's
// split, answers with the right plane. The planes are made by the scalar code's operations, W
// cells at a time.
template <RecordTableOperations V>
inline void make_plane_records(const float* grid, MainDiagonalCells main_cells, float* table) {
  using F = typename V::F;
  using I = typename V::I;
  const F cell_size = V::splat(CELL_SIZE);
  const typename V::Splits splits = V::hold_splits(main_cells);
  const typename V::Grid held = V::hold(grid);
  for (std::size_t c = 0; c < CELL_COUNT; c += V::W) {
    const I i = V::load_int(CELL_NUMBERS.column + c);
    const I j = V::load_int(CELL_NUMBERS.row + c);
    const F x0 = V::mul(V::to_float(i), cell_size);
    const F y0 = V::mul(V::to_float(j), cell_size);
    const F x1 = V::add(x0, cell_size);
    const F y1 = V::add(y0, cell_size);
    const I corner = V::add_int(V::mul9(i), j);
    const F h00 = V::read(held, corner);
    const F h01 = V::read(held, V::add_int(corner, V::splat_int(1)));
    const F h10 = V::read(held, V::add_int(corner, V::splat_int(VERTICES_PER_SIDE)));
    const F h11 = V::read(held, V::add_int(corner, V::splat_int(VERTICES_PER_SIDE + 1)));
    const typename V::M main = V::main_diagonal(splits, i, j);
    // AntiDiagonal: first (p00, p01, p10), second (p10, p01, p11);
    // MainDiagonal: first (p00, p11, p10), second (p01, p11, p00).
    const Plane<V> first = plane_through<V>(x0, y0, h00, V::select(main, x1, x0), y1,
                                            V::select(main, h11, h01), x1, y0, h10);
    const Plane<V> second = plane_through<V>(V::select(main, x0, x1), V::select(main, y1, y0),
                                             V::select(main, h01, h10), V::select(main, x1, x0), y1,
                                             V::select(main, h11, h01), V::select(main, x0, x1),
                                             V::select(main, y0, y1), V::select(main, h00, h11));
    // Where `main`, a's plane, else b's.
    const auto pick = [&](const Plane<V>& a, const Plane<V>& b) -> Quad<V> {
      return {V::select(main, a.d, b.d), V::select(main, a.nx, b.nx), V::select(main, a.ny, b.ny),
              V::select(main, a.nz, b.nz)};
    };
    constexpr std::size_t STRIDE = PLANE_RECORDS_PER_CELL * RECORD_FLOATS;
    float* record = table + c * STRIDE;
    V::store_records(record, STRIDE, {first.d, first.nx, first.ny, first.nz});
    V::store_records(record + RECORD_FLOATS, STRIDE, pick(second, first));
    V::store_records(record + 2 * RECORD_FLOATS, STRIDE, pick(first, second));
    V::store_records(record + 3 * RECORD_FLOATS, STRIDE,
                     {second.d, second.nx, second.ny, second.nz});
  }
}

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
