#pragma once

// The triangle-plane batch kernel: out[k] for the leading multiple of W samples, each lane by
// the scalar sampler's operations in their order (height.cpp), its choices made by mask
// selects. By batch length and unit, the corners come from the grid (gathered or held in
// registers) or from AVX-512's cell tables, or the planes from a record table
// (triangle_plane_records.hpp).

#include "cell_planes.hpp"
#include "pipelined_blocks.hpp"
#include "record_tables.hpp"
#include "triangle_plane_records.hpp"
#include "vector_unit.hpp"

#include <cstddef>
#include <type_traits>

namespace quillmere_scenery_bake::height::detail {
namespace {

// Heights: the held grid (V::Grid) or the cell tables (V::CellGrid).
template <VectorUnitOperations V, typename Heights>
inline void triangle_plane_loop(const Heights& heights, MainDiagonalCells main_cells,
                                const float* xs, const float* ys, float* out, std::size_t count) {
  using F = typename V::F;
  const typename V::Splits splits = V::hold_splits(main_cells);
  for (std::size_t k = 0; k + V::W <= count; k += V::W) {
    const F x = V::load(xs + k);
    const F y = V::load(ys + k);
    const CellFrame<V> frame = cell_frame<V>(x, y);
    const auto& [i, j, x0, y0, x1, y1, cell] = frame;
    F h00;
    F h01;
    F h10;
    F h11;
    if constexpr (std::is_same_v<Heights, typename V::Grid>) {
      const typename V::I corner = V::add_int(V::mul9(i), j);
      h00 = V::read(heights, corner);
      h01 = V::read(heights, V::add_int(corner, V::splat_int(1)));
      h10 = V::read(heights, V::add_int(corner, V::splat_int(VERTICES_PER_SIDE)));
      h11 = V::read(heights, V::add_int(corner, V::splat_int(VERTICES_PER_SIDE + 1)));
    } else {
      const CellCorners<V> c = V::cell_corners(heights, cell);
      h00 = c.h00;
      h01 = c.h01;
      h10 = c.h10;
      h11 = c.h11;
    }
    const typename V::M main = V::main_diagonal(splits, i, j);
    const typename V::M outside = outside_first_triangle<V>(x, y, x0, y0, x1, y1, main);

    // AntiDiagonal: first (p00, p01, p10), second (p10, p01, p11);
    // MainDiagonal: first (p00, p11, p10), second (p01, p11, p00).
    const Plane<V> plane = plane_through<V>(V::select(outside, V::select(main, x0, x1), x0),
                                            V::select(outside, V::select(main, y1, y0), y0),
                                            V::select(outside, V::select(main, h01, h10), h00),
                                            V::select(main, x1, x0), y1, V::select(main, h11, h01),
                                            V::select(outside, V::select(main, x0, x1), x1),
                                            V::select(outside, V::select(main, y0, y1), y0),
                                            V::select(outside, V::select(main, h00, h11), h10));
    V::store(out + k,
             V::div(V::sub(V::sub(plane.d, V::mul(plane.nx, x)), V::mul(plane.ny, y)), plane.nz));
  }
}

template <VectorUnitOperations V>
inline void triangle_plane_kernel(const float* grid, MainDiagonalCells main_cells, const float* xs,
                                  const float* ys, float* out, std::size_t count) {
  if constexpr (V::RECORD_TABLES) {
    if (count >= V::PLANE_RECORDS_MIN) {
      PlaneRecordBuffers buffers;
      make_plane_records<V>(grid, main_cells, buffers.table);
      TrianglePlaneRecordPasses<V> passes{xs, ys, out, buffers, V::hold_splits(main_cells)};
      pipelined_blocks(count - count % V::W, V::W, passes);
      return;
    }
  }
  const typename V::Grid held = V::hold(grid);
  if constexpr (V::CELL_TABLES) {
    if (count >= V::CELL_TABLE_MIN) {
      triangle_plane_loop<V>(V::hold_cells(held), main_cells, xs, ys, out, count);
      return;
    }
  }
  triangle_plane_loop<V>(held, main_cells, xs, ys, out, count);
}

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
