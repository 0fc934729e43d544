#pragma once

// The bilinear batch kernel: out[k] for the leading multiple of W samples, each lane by the
// scalar sampler's operations in their order (height.cpp), its choices made by mask selects. By
// batch length and unit, the corners come from the grid (gathered or held in registers), from
// AVX-512's cell tables, or from a record table of each vertex's four corners.

#include "pipelined_blocks.hpp"
#include "record_tables.hpp"
#include "vector_unit.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace quillmere_scenery_bake::height::detail {
namespace {

template <VectorUnitOperations V>
struct BilinearAxis {
  typename V::I index;
  typename V::I next;
  typename V::F fraction;
};

template <VectorUnitOperations V>
inline BilinearAxis<V> bilinear_axis(typename V::F c) {
  c = V::clamp(c, V::splat(0.0F), V::splat(LANDBLOCK_SIZE));
  const typename V::F t = V::div(c, V::splat(CELL_SIZE));
  const typename V::I index = V::floor_index(t);
  const typename V::I next =
      V::min_int(V::add_int(index, V::splat_int(1)), V::splat_int(LAST_VERTEX));
  return {index, next, V::sub(t, V::to_float(index))};
}

// The four heights a bilinear sample weighs: at (index, index) (next, index) (index, next)
// (next, next) of the two axes, x first.
template <VectorUnitOperations V>
struct BilinearCorners {
  typename V::F h00;
  typename V::F h10;
  typename V::F h01;
  typename V::F h11;
};

template <VectorUnitOperations V>
inline BilinearCorners<V> bilinear_corners_from_grid(const typename V::Grid& held,
                                                     const BilinearAxis<V>& ax,
                                                     const BilinearAxis<V>& ay) {
  const typename V::I row = V::mul9(ax.index);
  const typename V::I next_row = V::mul9(ax.next);
  return {V::read(held, V::add_int(row, ay.index)), V::read(held, V::add_int(next_row, ay.index)),
          V::read(held, V::add_int(row, ay.next)), V::read(held, V::add_int(next_row, ay.next))};
}

// The same from the cell tables: the cell of (min(index, 7), min(index, 7)), and where an
// index is 8 (the far edge, where next is 8 too) the cell's far corners stand in for both.
template <CellTableOperations V>
inline BilinearCorners<V> bilinear_corners_from_cells(const typename V::CellGrid& cells,
                                                      const BilinearAxis<V>& ax,
                                                      const BilinearAxis<V>& ay) {
  const typename V::I last_cell = V::splat_int(LAST_CELL);
  const typename V::I i = V::min_int(ax.index, last_cell);
  const typename V::I j = V::min_int(ay.index, last_cell);
  const CellCorners<V> c = V::cell_corners(cells, V::add_int(V::mul8(j), i));
  const typename V::M x_at_edge = V::eq_int(ax.index, V::splat_int(LAST_VERTEX));
  const typename V::M y_at_edge = V::eq_int(ay.index, V::splat_int(LAST_VERTEX));
  const typename V::F h00 = V::select(x_at_edge, c.h10, c.h00);
  const typename V::F h01 = V::select(x_at_edge, c.h11, c.h01);
  return {V::select(y_at_edge, h01, h00), V::select(y_at_edge, c.h11, c.h10),
          V::select(y_at_edge, c.h11, h01), c.h11};
}

// (((h00*(1-f))*(1-g) + (h10*f)*(1-g)) + (h01*(1-f))*g) + (h11*f)*g
template <VectorUnitOperations V>
inline typename V::F bilinear_sum(typename V::F h00, typename V::F h10, typename V::F h01,
                                  typename V::F h11, typename V::F f, typename V::F g) {
  const typename V::F one = V::splat(1.0F);
  const typename V::F one_minus_f = V::sub(one, f);
  const typename V::F one_minus_g = V::sub(one, g);
  typename V::F sum =
      V::add(V::mul(V::mul(h00, one_minus_f), one_minus_g), V::mul(V::mul(h10, f), one_minus_g));
  sum = V::add(sum, V::mul(V::mul(h01, one_minus_f), g));
  return V::add(sum, V::mul(V::mul(h11, f), g));
}

// Heights: the held grid (V::Grid) or the cell tables (V::CellGrid).
template <VectorUnitOperations V, typename Heights>
inline void bilinear_loop(const Heights& heights, const float* xs, const float* ys, float* out,
                          std::size_t count) {
  for (std::size_t k = 0; k + V::W <= count; k += V::W) {
    const BilinearAxis<V> ax = bilinear_axis<V>(V::load(xs + k));
    const BilinearAxis<V> ay = bilinear_axis<V>(V::load(ys + k));
    BilinearCorners<V> h;
    if constexpr (std::is_same_v<Heights, typename V::Grid>) {
      h = bilinear_corners_from_grid<V>(heights, ax, ay);
    } else {
      h = bilinear_corners_from_cells<V>(heights, ax, ay);
    }
    V::store(out + k, bilinear_sum<V>(h.h00, h.h10, h.h01, h.h11, ax.fraction, ay.fraction));
  }
}

// What the passes write and read: the records, and per block its offsets and fractions.
struct BilinearRecordBuffers {
  alignas(64) float table[BILINEAR_RECORDS * RECORD_FLOATS];
  alignas(64) std::int32_t at[2][RECORD_BLOCK];
  alignas(64) float fs[2][RECORD_BLOCK];
  alignas(64) float gs[2][RECORD_BLOCK];
};

// The two passes of pipelined_blocks: the axes, without the next index (the record holds the
// corners), then one record a sample. The buffers are an object apart from the passes: the
// stores into them are vector stores, which may alias anything within their object.
template <RecordTableOperations V>
struct BilinearRecordPasses {
  const float* xs;
  const float* ys;
  float* out;
  BilinearRecordBuffers& buffers;

  void first(ShortCourse /*the only course*/, int slot, std::size_t start, std::size_t k) {
    using F = typename V::F;
    const F zero = V::splat(0.0F);
    const F far_edge = V::splat(LANDBLOCK_SIZE);
    const F cell_size = V::splat(CELL_SIZE);
    const F tx = V::div(V::clamp(V::load(xs + start + k), zero, far_edge), cell_size);
    const F ty = V::div(V::clamp(V::load(ys + start + k), zero, far_edge), cell_size);
    const typename V::I ix = V::floor_index(tx);
    const typename V::I iy = V::floor_index(ty);
    V::store_int(buffers.at[slot] + k, V::mul4(V::add_int(V::mul9(ix), iy)));
    V::store(buffers.fs[slot] + k, V::sub(tx, V::to_float(ix)));
    V::store(buffers.gs[slot] + k, V::sub(ty, V::to_float(iy)));
  }
  void first(ScalarCourse /*never taken*/, int, std::size_t, std::size_t) {}
  static bool first_done(bool, int, std::size_t, std::size_t) { return true; }
  void second(int slot, std::size_t start, std::size_t k) {
    const Quad<V> h = V::records(buffers.table, buffers.at[slot] + k);  // h00 h10 h01 h11
    V::store(out + start + k, bilinear_sum<V>(h.a, h.b, h.c, h.d, V::load(buffers.fs[slot] + k),
                                              V::load(buffers.gs[slot] + k)));
  }
};

template <VectorUnitOperations V>
inline void bilinear_kernel(const float* grid, const float* xs, const float* ys, float* out,
                            std::size_t count) {
  if constexpr (V::RECORD_TABLES) {
    if (count >= V::BILINEAR_RECORDS_MIN) {
      BilinearRecordBuffers buffers;
      make_bilinear_records(grid, buffers.table);
      BilinearRecordPasses<V> passes{xs, ys, out, buffers};
      pipelined_blocks(count - count % V::W, V::W, passes);
      return;
    }
  }
  const typename V::Grid held = V::hold(grid);
  if constexpr (V::CELL_TABLES) {
    if (count >= V::CELL_TABLE_MIN) {
      bilinear_loop<V>(V::hold_cells(held), xs, ys, out, count);
      return;
    }
  }
  bilinear_loop<V>(held, xs, ys, out, count);
}

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
