#pragma once

// The batch samplers' arithmetic, written once over a vector unit V and compiled once per unit:
// batch_unit.cpp includes it and is built once for the baseline (SSE2 on x86, one plain lane
// elsewhere), as part of the library, then on x86-64 once more for AVX2 and once for AVX-512, and
// on aarch64 once for NEON (CMakeLists.txt), each build with its own flags.
// Every lane performs the scalar samplers' operations in their order, with the choices made by
// bit-mask selects, so each lane's result has the scalar result's bits.
//
// Everything here has internal linkage: a function compiled for AVX-512 must never be the copy
// the linker keeps for the baseline's build. The kernels take raw pointers and use
// only V's operations and plain arithmetic, no inline function of a shared header.

#include "batch_units.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace quillmere_scenery_bake::height::detail {
namespace {

// The landblock's measures (height.hpp), as the kernels use them.
constexpr float CELL = 24.0F;
constexpr float SIDE = 192.0F;             // 8 cells of 24
constexpr std::int32_t LAST_CELL = 7;      // cells 0..7 on each axis
constexpr std::int32_t LAST_VERTEX = 8;    // vertices 0..8 on each axis
constexpr std::int32_t VERTEX_ROW = 9;     // grid entries per step of i
constexpr std::int32_t CELLS_PER_ROW = 8;  // split-mask bits per step of j
constexpr std::size_t MAX_LANES = 16;

// V provides, for W lanes: F (floats), I (32-bit integers), M (lane masks) and
//   load(p), store(p, F), load_int(p), store_int(p, I), splat(f), splat_int(i), add, sub, mul,
//   div (true division), lt, gt, ge (masks, false where a NaN takes part), mask_or, mask_and,
//   select(M, a, b) (a where set), select_int, truncate(F) -> I (in-range lanes only),
//   clamp(F, lo, hi), floor_index(F) and floor_clamped(F, top) (the scalar clamps and floors,
//   NaN and -0 as there), to_float(I), add_int, mul8(I), mul9(I), min_int(I, I),
//   gather(const float*, I), SplitMask, split_mask(main_cells) and split_bits(SplitMask, I i,
//   I j) -> M; Grid, hold(const float* grid) -> Grid and read(Grid, I), the grid's entries as
//   the unit reads them best; and RECORD_TABLES. Units with record tables add mul4(I),
//   mul16(I), int_where(M, i), or_bits(F, F) (bitwise), no_bits(F) and no_sign(F) (whether
//   every lane is all zero bits, has its sign bit clear), Quad, records(table, offsets) and
//   store_records(to, stride, Quad), and the batch lengths BILINEAR_RECORDS_MIN and
//   PLANE_RECORDS_MIN from which they use them.

template <typename V>
struct BilinearAxis {
  typename V::I index;
  typename V::I next;
  typename V::F fraction;
};

template <typename V>
inline BilinearAxis<V> bilinear_axis(typename V::F c) {
  // As the scalar code: below 0 becomes 0, above 192 becomes 192; -0 and NaN stay.
  c = V::clamp(c, V::splat(0.0F), V::splat(SIDE));
  const typename V::F t = V::div(c, V::splat(CELL));
  const typename V::I index = V::floor_index(t);  // NaN reads index 0
  const typename V::I next =
      V::min_int(V::add_int(index, V::splat_int(1)), V::splat_int(LAST_VERTEX));
  return {index, next, V::sub(t, V::to_float(index))};
}

// The four heights a bilinear sample weighs: at (index, index) (next, index) (index, next)
// (next, next) of the two axes, x first.
template <typename V>
struct BilinearCorners {
  typename V::F h00;
  typename V::F h10;
  typename V::F h01;
  typename V::F h11;
};

template <typename V>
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
template <typename V, typename CellGrid>
inline BilinearCorners<V> bilinear_corners_from_cells(const CellGrid& cells,
                                                      const BilinearAxis<V>& ax,
                                                      const BilinearAxis<V>& ay) {
  const typename V::I last_cell = V::splat_int(LAST_CELL);
  const typename V::I i = V::min_int(ax.index, last_cell);
  const typename V::I j = V::min_int(ay.index, last_cell);
  const auto c = V::cell_corners(cells, V::add_int(V::mul8(j), i));
  const typename V::M x_at_edge = V::eq_int(ax.index, V::splat_int(LAST_VERTEX));
  const typename V::M y_at_edge = V::eq_int(ay.index, V::splat_int(LAST_VERTEX));
  const typename V::F h00 = V::select(x_at_edge, c.h10, c.h00);
  const typename V::F h01 = V::select(x_at_edge, c.h11, c.h01);
  return {V::select(y_at_edge, h01, h00), V::select(y_at_edge, c.h11, c.h10),
          V::select(y_at_edge, c.h11, h01), c.h11};
}

template <typename V, typename Heights>
inline void bilinear_loop(const Heights& heights, const float* xs, const float* ys, float* out,
                          std::size_t count) {
  const typename V::F one = V::splat(1.0F);
  for (std::size_t k = 0; k + V::W <= count; k += V::W) {
    const BilinearAxis<V> ax = bilinear_axis<V>(V::load(xs + k));
    const BilinearAxis<V> ay = bilinear_axis<V>(V::load(ys + k));
    BilinearCorners<V> h;
    if constexpr (std::is_same_v<Heights, typename V::Grid>) {
      h = bilinear_corners_from_grid<V>(heights, ax, ay);
    } else {
      h = bilinear_corners_from_cells<V>(heights, ax, ay);
    }
    const typename V::F f = ax.fraction;
    const typename V::F g = ay.fraction;
    const typename V::F one_minus_f = V::sub(one, f);
    const typename V::F one_minus_g = V::sub(one, g);
    typename V::F sum = V::add(V::mul(V::mul(h.h00, one_minus_f), one_minus_g),
                               V::mul(V::mul(h.h10, f), one_minus_g));
    sum = V::add(sum, V::mul(V::mul(h.h01, one_minus_f), g));
    sum = V::add(sum, V::mul(V::mul(h.h11, f), g));
    V::store(out + k, sum);
  }
}

// ---- Record tables ---------------------------------------------------------------------
//
// Units without registers enough to hold the grid (SSE2, AVX2, NEON), and AVX-512 for the
// triangle plane, read a sample's heights as one record of 16 bytes from a table made once per
// call: four loads of a vector's records and a
// 4 x 4 transpose give four vectors of heights, where a gather of each would wait on memory.
// The samples go in blocks held in L1, in two passes: the first does the clamps, the true
// divisions, the floors and the weights and writes each sample's record offset; the second
// loads the records and finishes in the scalar code's order. In one loop the chain from the
// division to the offset to the load would stall each vector on the one before it.

inline std::size_t at_most(std::size_t value, std::size_t limit) {
  return value < limit ? value : limit;
}

constexpr std::size_t RECORD_BLOCK = 256;  // samples per block; a multiple of every W
static_assert(RECORD_BLOCK % MAX_LANES == 0);
constexpr std::size_t RECORD_FLOATS = 4;
constexpr std::size_t BILINEAR_RECORDS = 81;       // one per vertex (index, index): h00 h10 h01 h11
constexpr std::size_t PLANE_RECORDS_PER_CELL = 4;  // see make_plane_records
constexpr std::size_t PLANE_RECORDS = 64 * PLANE_RECORDS_PER_CELL;

// Record index * 9 + index of the two axes holds the heights at (index, index), (next, index),
// (index, next), (next, next), x first: the bilinear sample's four corners.
inline void make_bilinear_records(const float* grid, float* table) {
  for (std::int32_t i = 0; i <= LAST_VERTEX; ++i) {
    const std::int32_t next_i = i < LAST_VERTEX ? i + 1 : LAST_VERTEX;
    for (std::int32_t j = 0; j <= LAST_VERTEX; ++j) {
      const std::int32_t next_j = j < LAST_VERTEX ? j + 1 : LAST_VERTEX;
      float* record = table + static_cast<std::size_t>(i * VERTEX_ROW + j) * RECORD_FLOATS;
      record[0] = grid[i * VERTEX_ROW + j];
      record[1] = grid[next_i * VERTEX_ROW + j];
      record[2] = grid[i * VERTEX_ROW + next_j];
      record[3] = grid[next_i * VERTEX_ROW + next_j];
    }
  }
}

// A block's first pass takes one of two courses, chosen once a block by the kernel, so that
// the loop over the block's vectors holds no branch for it.
using ShortCourse = std::true_type;
using ScalarCourse = std::false_type;

// Runs first(course, slot, start, k) and then second(slot, start, k) over every vector k of
// every block of RECORD_BLOCK samples from `start`, `slot` (0 or 1) naming the block's buffers,
// with first_done(short_course, slot, start, length) between a block's two passes, told the
// block's course; it returns whether the next block's first pass takes ShortCourse (the first
// block's does), else ScalarCourse.
// The first pass of each block goes in one loop with the second pass of the block before it, so
// the arithmetic of one (the divisions, the compares) and the loads and shuffles of the other
// share the CPU's ports, where one pass at a time leaves each waiting on its own. No operation
// of an iteration depends on another of it: the offsets the second pass loads by were written a
// block earlier.
template <typename V, typename First, typename FirstDone, typename Second>
inline void pipelined_blocks(std::size_t whole, First first, FirstDone first_done, Second second) {
  if (whole == 0) {
    return;
  }
  std::size_t previous = 0;
  std::size_t previous_length = at_most(whole, RECORD_BLOCK);
  for (std::size_t k = 0; k < previous_length; k += V::W) {
    first(ShortCourse{}, 0, std::size_t{0}, k);
  }
  bool short_course = first_done(true, 0, std::size_t{0}, previous_length);
  int slot = 1;
  for (std::size_t start = RECORD_BLOCK; start < whole; start += RECORD_BLOCK) {
    // Every block but the last is whole, so the previous one is at least as long as this.
    const std::size_t length = at_most(whole - start, RECORD_BLOCK);
    const auto both = [&](auto course) {
      std::size_t k = 0;
      for (; k < length; k += V::W) {
        first(course, slot, start, k);
        // The previous block, spelled so that the compiler shares the two passes' pointers.
        second(1 - slot, start - RECORD_BLOCK, k);
      }
      for (; k < previous_length; k += V::W) {
        second(1 - slot, previous, k);
      }
    };
    if (short_course) {
      both(ShortCourse{});
    } else {
      both(ScalarCourse{});
    }
    short_course = first_done(short_course, slot, start, length);
    previous = start;
    previous_length = length;
    slot = 1 - slot;
  }
  for (std::size_t k = 0; k < previous_length; k += V::W) {
    second(1 - slot, previous, k);
  }
}

template <typename V>
inline void bilinear_records_loop(const float* grid, const float* xs, const float* ys, float* out,
                                  std::size_t count) {
  using F = typename V::F;
  alignas(64) float table[BILINEAR_RECORDS * RECORD_FLOATS];
  make_bilinear_records(grid, table);
  alignas(64) std::int32_t at[2][RECORD_BLOCK];
  alignas(64) float fs[2][RECORD_BLOCK];
  alignas(64) float gs[2][RECORD_BLOCK];
  const F one = V::splat(1.0F);
  const F zero = V::splat(0.0F);
  const F far_edge = V::splat(SIDE);
  const F cell_size = V::splat(CELL);
  const std::size_t whole = count - count % V::W;  // the caller finishes the rest
  pipelined_blocks<V>(
      whole,
      [&](auto /*course: one only*/, int slot, std::size_t start, std::size_t k) {
        // The axes as bilinear_axis, without the next index: the record holds its corners.
        const F tx = V::div(V::clamp(V::load(xs + start + k), zero, far_edge), cell_size);
        const F ty = V::div(V::clamp(V::load(ys + start + k), zero, far_edge), cell_size);
        const typename V::I ix = V::floor_index(tx);
        const typename V::I iy = V::floor_index(ty);
        V::store_int(at[slot] + k, V::mul4(V::add_int(V::mul9(ix), iy)));
        V::store(fs[slot] + k, V::sub(tx, V::to_float(ix)));
        V::store(gs[slot] + k, V::sub(ty, V::to_float(iy)));
      },
      [](bool, int, std::size_t, std::size_t) { return true; },
      [&](int slot, std::size_t start, std::size_t k) {
        const auto h = V::records(table, at[slot] + k);  // h00, h10, h01, h11
        const F f = V::load(fs[slot] + k);
        const F g = V::load(gs[slot] + k);
        const F one_minus_f = V::sub(one, f);
        const F one_minus_g = V::sub(one, g);
        F sum = V::add(V::mul(V::mul(h.a, one_minus_f), one_minus_g),
                       V::mul(V::mul(h.b, f), one_minus_g));
        sum = V::add(sum, V::mul(V::mul(h.c, one_minus_f), g));
        sum = V::add(sum, V::mul(V::mul(h.d, f), g));
        V::store(out + start + k, sum);
      });
}

template <typename V>
inline void bilinear_kernel(const float* grid, const float* xs, const float* ys, float* out,
                            std::size_t count) {
  if constexpr (V::RECORD_TABLES) {
    if (count >= V::BILINEAR_RECORDS_MIN) {
      bilinear_records_loop<V>(grid, xs, ys, out, count);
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

// floor(c / 24) clamped to 0..7, as the scalar code: NaN and anything below 1 give 0.
template <typename V>
inline typename V::I clamped_cell(typename V::F c) {
  return V::floor_clamped(V::div(c, V::splat(CELL)), LAST_CELL);
}

// The cell (i, j) that (x, y) falls in, its corners' coordinates and its index j * 8 + i, in
// the scalar sampler's operations.
template <typename V>
struct CellFrame {
  typename V::I i;
  typename V::I j;
  typename V::F x0;
  typename V::F y0;
  typename V::F x1;
  typename V::F y1;
  typename V::I cell;
};
template <typename V>
inline CellFrame<V> cell_frame(typename V::F x, typename V::F y, typename V::F cell_size) {
  const typename V::I i = clamped_cell<V>(x);
  const typename V::I j = clamped_cell<V>(y);
  const typename V::F x0 = V::mul(V::to_float(i), cell_size);
  const typename V::F y0 = V::mul(V::to_float(j), cell_size);
  return {i, j, x0, y0, V::add(x0, cell_size), V::add(y0, cell_size), V::add_int(V::mul8(j), i)};
}

// The plane through V0, V1, V2 as the scalar sampler builds it; its height at (x, y) is
// ((d - nx * x) - ny * y) / nz.
template <typename V>
struct Plane {
  typename V::F nx;
  typename V::F ny;
  typename V::F nz;
  typename V::F d;
};

template <typename V>
inline Plane<V> plane_through(typename V::F v0x, typename V::F v0y, typename V::F v0z,
                              typename V::F v1x, typename V::F v1y, typename V::F v1z,
                              typename V::F v2x, typename V::F v2y, typename V::F v2z) {
  using F = typename V::F;
  const F e1x = V::sub(v1x, v0x);
  const F e1y = V::sub(v1y, v0y);
  const F e1z = V::sub(v1z, v0z);
  const F e2x = V::sub(v2x, v0x);
  const F e2y = V::sub(v2y, v0y);
  const F e2z = V::sub(v2z, v0z);
  const F nx = V::sub(V::mul(e1y, e2z), V::mul(e1z, e2y));
  const F ny = V::sub(V::mul(e1z, e2x), V::mul(e1x, e2z));
  const F nz = V::sub(V::mul(e1x, e2y), V::mul(e1y, e2x));
  const F d = V::add(V::add(V::mul(nx, v0x), V::mul(ny, v0y)), V::mul(nz, v0z));
  return {nx, ny, nz, d};
}

// 1 / D for the barycentric weights: D = -576 in every cell (height.cpp), rounded once.
constexpr float WEIGHT_SCALE = 1.0F / -576.0F;

// Whether (x, y) lies outside the first triangle A = (x0, y0), B = (x1, y0), C = (cx, y1) of its
// cell (cx is x1 where the cell is MainDiagonal, else x0), by the scalar code's barycentric
// weights.
template <typename V>
inline typename V::M outside_first_triangle_of(typename V::F x, typename V::F y, typename V::F x0,
                                               typename V::F y0, typename V::F x1, typename V::F y1,
                                               typename V::F cx) {
  using F = typename V::F;
  const F r = V::splat(WEIGHT_SCALE);
  const F cy = y1;
  // y0 - cy is -24 and cy - y0 is 24 exactly in every cell (whole numbers below 2^24); and
  // (-24) * x is -(24 * x) exactly, so adding it is subtracting 24 * x.
  const F across = V::mul(V::splat(CELL), x);
  const F s = V::mul(
      V::add(V::sub(V::sub(V::mul(cy, x0), V::mul(cx, y0)), across), V::mul(V::sub(cx, x0), y)), r);
  const F t = V::mul(
      V::add(V::add(V::sub(V::mul(cx, y0), V::mul(cy, x1)), across), V::mul(V::sub(x1, cx), y)), r);
  // Beyond the edge y = y0 only where y < y0, as the scalar code.
  return V::mask_or(V::mask_or(V::lt(s, V::splat(0.0F)), V::lt(t, V::splat(0.0F))),
                    V::mask_and(V::gt(t, V::sub(V::splat(1.0F), s)), V::lt(y, y0)));
}

template <typename V>
inline typename V::M outside_first_triangle(typename V::F x, typename V::F y, typename V::F x0,
                                            typename V::F y0, typename V::F x1, typename V::F y1,
                                            typename V::M main) {
  return outside_first_triangle_of<V>(x, y, x0, y0, x1, y1, V::select(main, x1, x0));
}

// The columns i and rows j of cells j * 8 + i, for loads a vector at a time.
struct CellNumbers {
  std::int32_t column[64];
  std::int32_t row[64];
};
constexpr CellNumbers CELL_NUMBERS = [] {
  CellNumbers numbers{};
  for (std::int32_t c = 0; c < 64; ++c) {
    numbers.column[c] = c % CELLS_PER_ROW;
    numbers.row[c] = c / CELLS_PER_ROW;
  }
  return numbers;
}();

// Cell c's four records, 4c to 4c + 3, are its planes {d, nx, ny, nz} by whether a position is
// outside the first triangle its cell would have if MainDiagonal (+1) and if AntiDiagonal (+2):
// the first pass tests a position against both splits, and the table, made knowing the cell's
// split, answers with the right plane. The planes are made by the scalar code's operations, W
// cells at a time.
template <typename V>
inline void make_plane_records(const float* grid, std::uint64_t main_cells, float* table) {
  using F = typename V::F;
  using I = typename V::I;
  const F cell_size = V::splat(CELL);
  const typename V::SplitMask split = V::split_mask(main_cells);
  const typename V::Grid held = V::hold(grid);
  for (std::size_t c = 0; c < 64; c += V::W) {
    const I i = V::load_int(CELL_NUMBERS.column + c);
    const I j = V::load_int(CELL_NUMBERS.row + c);
    const F x0 = V::mul(V::to_float(i), cell_size);
    const F y0 = V::mul(V::to_float(j), cell_size);
    const F x1 = V::add(x0, cell_size);
    const F y1 = V::add(y0, cell_size);
    const I corner = V::add_int(V::mul9(i), j);
    const F h00 = V::read(held, corner);
    const F h01 = V::read(held, V::add_int(corner, V::splat_int(1)));
    const F h10 = V::read(held, V::add_int(corner, V::splat_int(VERTEX_ROW)));
    const F h11 = V::read(held, V::add_int(corner, V::splat_int(VERTEX_ROW + 1)));
    const typename V::M main = V::split_bits(split, i, j);
    // AntiDiagonal: first (p00, p01, p10), second (p10, p01, p11);
    // MainDiagonal: first (p00, p11, p10), second (p01, p11, p00).
    const Plane<V> first = plane_through<V>(x0, y0, h00, V::select(main, x1, x0), y1,
                                            V::select(main, h11, h01), x1, y0, h10);
    const Plane<V> second = plane_through<V>(V::select(main, x0, x1), V::select(main, y1, y0),
                                             V::select(main, h01, h10), V::select(main, x1, x0), y1,
                                             V::select(main, h11, h01), V::select(main, x0, x1),
                                             V::select(main, y0, y1), V::select(main, h00, h11));
    // Where `main`, a's plane, else b's.
    const auto pick = [&](const Plane<V>& a, const Plane<V>& b) -> typename V::Quad {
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

// The greatest float whose product with WEIGHT_SCALE rounds to zero (287 * 2^-149): a weight
// w = sum * WEIGHT_SCALE is below zero exactly where its sum is above this, the scale being
// negative and only a product of at most 2^-150 rounding to -0.
constexpr float WEIGHT_SUM_ZERO = 0x1.1Fp-141F;
static_assert(WEIGHT_SUM_ZERO * WEIGHT_SCALE == 0.0F &&
              std::bit_cast<float>(std::bit_cast<std::uint32_t>(WEIGHT_SUM_ZERO) + 1U) *
                      WEIGHT_SCALE <
                  0.0F);

template <typename V>
inline void triangle_plane_records_loop(const float* grid, std::uint64_t main_cells,
                                        const float* xs, const float* ys, float* out,
                                        std::size_t count) {
  using F = typename V::F;
  using I = typename V::I;
  using M = typename V::M;
  alignas(64) float table[PLANE_RECORDS * RECORD_FLOATS];
  make_plane_records<V>(grid, main_cells, table);
  alignas(64) std::int32_t at[2][RECORD_BLOCK];
  const F cell_size = V::splat(CELL);
  const F cell_area = V::splat(CELL * CELL);
  const F zero = V::splat(0.0F);
  const F minus_zero_sum = V::splat(-WEIGHT_SUM_ZERO);
  const F nz = V::splat(-576.0F);
  const std::size_t whole = count - count % V::W;  // the caller finishes the rest
  const typename V::SplitMask split = V::split_mask(main_cells);
  // A position's record, as an offset in floats: record 4 * cell, one further where outside the
  // MainDiagonal first triangle and two where outside the AntiDiagonal one.
  const auto cell_offset = [](I i, I j) { return V::mul16(V::add_int(V::mul8(j), i)); };
  // The same from the scalar code's weights in the cell's own split: records 4 * cell and,
  // outside its first triangle, 4 * cell + 3 (outside either split's: the second triangle).
  const auto scalar_offset = [&](F x, F y, I i, I j) {
    const F x0 = V::mul(V::to_float(i), cell_size);
    const F y0 = V::mul(V::to_float(j), cell_size);
    const F x1 = V::add(x0, cell_size);
    const F y1 = V::add(y0, cell_size);
    const M outside = outside_first_triangle<V>(x, y, x0, y0, x1, y1, V::split_bits(split, i, j));
    return V::add_int(cell_offset(i, j), V::int_where(outside, 12));
  };
  // Set bits, and set sign bits, where a position of the block so far is not usual (below).
  F not_usual = zero;
  F not_usual_sign = zero;
  // After a block of the short course that held a position not usual (and was weighed again),
  // the next SCALAR_RUN blocks take the scalar weights alone: positions around the landblock,
  // seldom usual, are then weighed twice in one block of sixteen, not in every one.
  constexpr int SCALAR_RUN = 15;
  int scalar_blocks_left = 0;
  pipelined_blocks<V>(
      whole,
      [&](auto course, int slot, std::size_t start, std::size_t k) {
        const F x = V::load(xs + start + k);
        const F y = V::load(ys + start + k);
        const I i = clamped_cell<V>(x);
        const I j = clamped_cell<V>(y);
        if constexpr (!decltype(course)::value) {
          V::store_int(at[slot] + k, scalar_offset(x, y, i, j));
          return;
        }
        // The weights' sums of outside_first_triangle_of, where the position is usual: x within
        // its cell's columns and y finite and not below y0, the cell's edge. There s < 0 for
        // AntiDiagonal and t < 0 for MainDiagonal cannot hold, nor the third test; the other two
        // sums are found exactly, negated, and a weight is below zero exactly where its sum is
        // above WEIGHT_SUM_ZERO.
        const F across = V::mul(cell_size, x);                    // 24 x, as there
        const F up = V::mul(cell_size, y);                        // 24 y, as (cx - x0) * y
        const F column_area = V::mul(cell_area, V::to_float(i));  // 576 i = 24 x0
        const F row_area = V::mul(cell_area, V::to_float(j));     // 576 j = 24 y0
        // 24 y rounded is 24 y0 or more exactly where y >= y0 (24 times the float below any y0
        // rounds below 24 y0); the difference times zero is +0 exactly where it is also finite.
        not_usual = V::or_bits(not_usual, V::mul(V::sub(up, row_area), zero));
        // 24 x - 576 i, and 576 less it, are at least +0 exactly where 24 x rounded lies in
        // [24 x0, 24 x1] (or x is a NaN of positive sign: every sum is NaN, every test false, as
        // there). Then the difference is exact (Sterbenz: 24 x0 <= 24 x <= 24 x1 <= 2 * 24 x0,
        // or x0 = 0), and so are the sums' constant terms, whole multiples of 576.
        const F from_column = V::sub(across, column_area);
        not_usual_sign =
            V::or_bits(not_usual_sign, V::or_bits(from_column, V::sub(cell_area, from_column)));
        // -s of MainDiagonal: -((576 (i - j) - 24 x) + 24 y), the same roundings negated.
        const F minus_s_main = V::sub(V::add(from_column, row_area), up);
        // -t of AntiDiagonal: -((-576 (i + j + 1) + 24 x) + 24 y).
        const F minus_t_anti = V::sub(V::sub(V::add(row_area, cell_area), from_column), up);
        const M main_outside = V::lt(minus_s_main, minus_zero_sum);
        const M anti_outside = V::lt(minus_t_anti, minus_zero_sum);
        V::store_int(at[slot] + k,
                     V::add_int(cell_offset(i, j), V::add_int(V::int_where(main_outside, 4),
                                                              V::int_where(anti_outside, 8))));
      },
      [&](bool short_course, int slot, std::size_t start, std::size_t length) {
        if (!short_course) {
          --scalar_blocks_left;
          return scalar_blocks_left == 0;
        }
        if (V::no_bits(not_usual) && V::no_sign(not_usual_sign)) {
          return true;
        }
        not_usual = zero;
        not_usual_sign = zero;
        for (std::size_t k = 0; k < length; k += V::W) {
          const F x = V::load(xs + start + k);
          const F y = V::load(ys + start + k);
          V::store_int(at[slot] + k, scalar_offset(x, y, clamped_cell<V>(x), clamped_cell<V>(y)));
        }
        scalar_blocks_left = SCALAR_RUN;
        return false;
      },
      [&](int slot, std::size_t start, std::size_t k) {
        const F x = V::load(xs + start + k);
        const F y = V::load(ys + start + k);
        // d, nx, ny; nz is -576 in every record, made from the corners' coordinates alone, so
        // it is divided by as a constant and its shuffle is left out.
        const auto plane = V::records(table, at[slot] + k);
        V::store(out + start + k,
                 V::div(V::sub(V::sub(plane.a, V::mul(plane.b, x)), V::mul(plane.c, y)), nz));
      });
}

// `main_cells` has bit j * 8 + i set where cell (i, j) of the landblock is MainDiagonal.
template <typename V, typename Heights>
inline void triangle_plane_loop(const Heights& heights, std::uint64_t main_cells, const float* xs,
                                const float* ys, float* out, std::size_t count) {
  using F = typename V::F;
  const F cell_size = V::splat(CELL);
  const typename V::SplitMask split = V::split_mask(main_cells);
  for (std::size_t k = 0; k + V::W <= count; k += V::W) {
    const F x = V::load(xs + k);
    const F y = V::load(ys + k);
    const CellFrame<V> frame = cell_frame<V>(x, y, cell_size);
    const auto& [i, j, x0, y0, x1, y1, cell] = frame;
    F h00;
    F h01;
    F h10;
    F h11;
    if constexpr (std::is_same_v<Heights, typename V::Grid>) {
      const typename V::I corner = V::add_int(V::mul9(i), j);
      h00 = V::read(heights, corner);
      h01 = V::read(heights, V::add_int(corner, V::splat_int(1)));
      h10 = V::read(heights, V::add_int(corner, V::splat_int(VERTEX_ROW)));
      h11 = V::read(heights, V::add_int(corner, V::splat_int(VERTEX_ROW + 1)));
    } else {
      const auto c = V::cell_corners(heights, cell);
      h00 = c.h00;
      h01 = c.h01;
      h10 = c.h10;
      h11 = c.h11;
    }
    const typename V::M main = V::split_bits(split, i, j);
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

template <typename V>
inline void triangle_plane_kernel(const float* grid, std::uint64_t main_cells, const float* xs,
                                  const float* ys, float* out, std::size_t count) {
  if constexpr (V::RECORD_TABLES) {
    if (count >= V::PLANE_RECORDS_MIN) {
      triangle_plane_records_loop<V>(grid, main_cells, xs, ys, out, count);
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

// ---- Lattices ------------------------------------------------------------------------------
//
// out[r * columns + c] is the sample at (xs[c], ys[r]). The columns are taken a chunk at a time;
// per chunk, what depends on the column alone (and, for the triangle plane, on the column and
// the row's cell) is worked out once, and each row then costs a few operations a sample. Every
// value is computed by the scalar sampler's operations in its order, only earlier: the bits are
// the scalar sampler's.

// Columns per pass, sized so that what a row reads of a chunk's tables stays in L1.
constexpr std::size_t BILINEAR_CHUNK = 512;
constexpr std::size_t TRIANGLE_CHUNK = 128;
// Rows whose coordinates are reduced together, a vector at a time.
constexpr std::size_t ROW_BLOCK = 64;
static_assert(BILINEAR_CHUNK % MAX_LANES == 0 && TRIANGLE_CHUNK % MAX_LANES == 0 &&
              ROW_BLOCK % MAX_LANES == 0);

// `count` coordinates (at most N), padded with zeros to whole vectors of `lanes`, N being a
// multiple of `lanes`. Returns the padded count.
template <std::size_t N>
inline std::size_t load_padded(const float* from, std::size_t count, std::size_t lanes,
                               float (&to)[N]) {
  const std::size_t padded = (count + lanes - 1) / lanes * lanes;
  std::memcpy(to, from, count * sizeof(float));
  std::memset(to + count, 0, (padded - count) * sizeof(float));
  return padded;
}

// The columns go in chunks as even as a width of at most `limit` allows: no chunk of a few
// columns pays a whole row's overhead.
inline std::size_t chunk_width(std::size_t columns, std::size_t limit) {
  if (columns == 0) {
    return limit;
  }
  const std::size_t chunks = (columns + limit - 1) / limit;
  return (columns + chunks - 1) / chunks;
}

// Calls row_vector(c, to) for the vectors of a chunk's row of `width` values at `row_out`: whole
// vectors, then one that ends at the last column, over columns of the one before it, whose
// values it writes again with the same bits. A chunk narrower than a vector goes through
// `spare` (one vector's room).
template <typename V, typename RowVector>
inline void for_row_vectors(std::size_t width, float* row_out, float* spare, RowVector row_vector) {
  if (width < V::W) {
    row_vector(std::size_t{0}, spare);
    std::memcpy(row_out, spare, width * sizeof(float));
    return;
  }
  std::size_t c = 0;
  for (; c + V::W <= width; c += V::W) {
    row_vector(c, row_out + c);
  }
  if (c < width) {
    row_vector(width - V::W, row_out + (width - V::W));
  }
}

template <typename V>
inline void bilinear_lattice_kernel(const float* grid, const float* xs, std::size_t columns,
                                    const float* ys, std::size_t rows, float* out) {
  using F = typename V::F;
  using I = typename V::I;
  constexpr std::size_t CHUNK = BILINEAR_CHUNK;
  const F one = V::splat(1.0F);
  alignas(64) float chunk[CHUNK];
  alignas(64) float fraction[CHUNK];
  alignas(64) float one_minus_fraction[CHUNK];
  alignas(64) std::int32_t entry[CHUNK];       // 9 * index: the column's vertex row
  alignas(64) std::int32_t next_entry[CHUNK];  // 9 * next index
  // near[j][c] = h(index, j) * (1 - f) and far[j][c] = h(next, j) * f: the two x-weighted
  // heights of vertex row j, filled for a j when a row first needs it.
  alignas(64) float near[LAST_VERTEX + 1][CHUNK];
  alignas(64) float far[LAST_VERTEX + 1][CHUNK];
  alignas(64) float spare[MAX_LANES];
  alignas(64) float block[ROW_BLOCK];
  alignas(64) std::int32_t row_index[ROW_BLOCK];
  alignas(64) std::int32_t row_next[ROW_BLOCK];
  alignas(64) float row_g[ROW_BLOCK];
  alignas(64) float row_one_minus_g[ROW_BLOCK];
  const std::size_t step = chunk_width(columns, CHUNK);
  for (std::size_t c0 = 0; c0 < columns; c0 += step) {
    const std::size_t width = at_most(columns - c0, step);
    const std::size_t padded = load_padded(xs + c0, width, V::W, chunk);
    for (std::size_t c = 0; c < padded; c += V::W) {
      const BilinearAxis<V> ax = bilinear_axis<V>(V::load(chunk + c));
      V::store(fraction + c, ax.fraction);
      V::store(one_minus_fraction + c, V::sub(one, ax.fraction));
      V::store_int(entry + c, V::mul9(ax.index));
      V::store_int(next_entry + c, V::mul9(ax.next));
    }
    std::uint32_t filled = 0;  // bit j: near[j] and far[j] hold this chunk's products
    const auto fill = [&](std::int32_t j) {
      if (((filled >> j) & 1U) != 0) {
        return;
      }
      filled |= 1U << j;
      const I row = V::splat_int(j);
      for (std::size_t c = 0; c < padded; c += V::W) {
        const F h_near = V::gather(grid, V::add_int(V::load_int(entry + c), row));
        const F h_far = V::gather(grid, V::add_int(V::load_int(next_entry + c), row));
        V::store(near[j] + c, V::mul(h_near, V::load(one_minus_fraction + c)));
        V::store(far[j] + c, V::mul(h_far, V::load(fraction + c)));
      }
    };
    for (std::size_t r0 = 0; r0 < rows; r0 += ROW_BLOCK) {
      const std::size_t height = at_most(rows - r0, ROW_BLOCK);
      const std::size_t padded_rows = load_padded(ys + r0, height, V::W, block);
      for (std::size_t k = 0; k < padded_rows; k += V::W) {
        const BilinearAxis<V> ay = bilinear_axis<V>(V::load(block + k));
        V::store_int(row_index + k, ay.index);
        V::store_int(row_next + k, ay.next);
        V::store(row_g + k, ay.fraction);
        V::store(row_one_minus_g + k, V::sub(one, ay.fraction));
      }
      for (std::size_t k = 0; k < height; ++k) {
        fill(row_index[k]);
        fill(row_next[k]);
        const F g = V::splat(row_g[k]);
        const F one_minus_g = V::splat(row_one_minus_g[k]);
        const float* near0 = near[row_index[k]];
        const float* far0 = far[row_index[k]];
        const float* near1 = near[row_next[k]];
        const float* far1 = far[row_next[k]];
        const auto sample = [&](std::size_t c, float* to) {
          // (((h00*(1-f))*(1-g) + (h10*f)*(1-g)) + (h01*(1-f))*g) + (h11*f)*g
          F sum = V::add(V::mul(V::load(near0 + c), one_minus_g),
                         V::mul(V::load(far0 + c), one_minus_g));
          sum = V::add(sum, V::mul(V::load(near1 + c), g));
          sum = V::add(sum, V::mul(V::load(far1 + c), g));
          V::store(to, sum);
        };
        for_row_vectors<V>(width, out + (r0 + k) * columns + c0, spare, sample);
      }
    }
  }
}

// What a sample of the triangle plane needs of its cell and column, for one row of cells j:
// the weights are s = (s_base + s_slope * y) * r and t = (t_base + t_slope * y) * r, and the
// height on triangle k is (plane_base[k] - ny[k] * y) / -576, every nz being -576.
struct TriangleColumns {
  float s_base[TRIANGLE_CHUNK];      // (cy*x0 - cx*y0) + (y0 - cy)*x
  float s_slope[TRIANGLE_CHUNK];     // cx - x0
  float t_base[TRIANGLE_CHUNK];      // (cx*y0 - cy*x1) + (cy - y0)*x
  float t_slope[TRIANGLE_CHUNK];     // x1 - cx
  float first_base[TRIANGLE_CHUNK];  // d - nx*x of the first triangle
  float first_ny[TRIANGLE_CHUNK];
  float second_base[TRIANGLE_CHUNK];  // d - nx*x of the second
  float second_ny[TRIANGLE_CHUNK];
};

// The same per cell of row j, before it is spread over the columns.
struct TriangleCells {
  float s_corner[LAST_CELL + 1];  // cy*x0 - cx*y0
  float s_slope[LAST_CELL + 1];
  float t_corner[LAST_CELL + 1];  // cx*y0 - cy*x1
  float t_slope[LAST_CELL + 1];
  float first_nx[LAST_CELL + 1];
  float first_ny[LAST_CELL + 1];
  float first_d[LAST_CELL + 1];
  float second_nx[LAST_CELL + 1];
  float second_ny[LAST_CELL + 1];
  float second_d[LAST_CELL + 1];
};

inline TriangleCells triangle_cells(const float* grid, std::uint64_t main_cells, std::int32_t j) {
  using S = ScalarUnit;
  TriangleCells cells{};
  const float y0 = static_cast<float>(j) * CELL;
  const float y1 = y0 + CELL;
  for (std::int32_t i = 0; i <= LAST_CELL; ++i) {
    const float x0 = static_cast<float>(i) * CELL;
    const float x1 = x0 + CELL;
    const std::int32_t corner = i * VERTEX_ROW + j;
    const float h00 = grid[corner];
    const float h01 = grid[corner + 1];
    const float h10 = grid[corner + VERTEX_ROW];
    const float h11 = grid[corner + VERTEX_ROW + 1];
    const bool main = (main_cells >> (j * CELLS_PER_ROW + i) & 1U) != 0;
    const float cx = main ? x1 : x0;
    const float cy = y1;
    cells.s_corner[i] = cy * x0 - cx * y0;
    cells.s_slope[i] = cx - x0;
    cells.t_corner[i] = cx * y0 - cy * x1;
    cells.t_slope[i] = x1 - cx;
    const Plane<S> first = main ? plane_through<S>(x0, y0, h00, x1, y1, h11, x1, y0, h10)
                                : plane_through<S>(x0, y0, h00, x0, y1, h01, x1, y0, h10);
    const Plane<S> second = main ? plane_through<S>(x0, y1, h01, x1, y1, h11, x0, y0, h00)
                                 : plane_through<S>(x1, y0, h10, x0, y1, h01, x1, y1, h11);
    cells.first_nx[i] = first.nx;
    cells.first_ny[i] = first.ny;
    cells.first_d[i] = first.d;
    cells.second_nx[i] = second.nx;
    cells.second_ny[i] = second.ny;
    cells.second_d[i] = second.d;
  }
  return cells;
}

template <typename V>
inline void triangle_plane_lattice_kernel(const float* grid, std::uint64_t main_cells,
                                          const float* xs, std::size_t columns, const float* ys,
                                          std::size_t rows, float* out) {
  using F = typename V::F;
  using I = typename V::I;
  constexpr std::size_t CHUNK = TRIANGLE_CHUNK;
  alignas(64) float chunk[CHUNK];
  alignas(64) std::int32_t cell[CHUNK];
  alignas(64) TriangleColumns per_row[LAST_CELL + 1];
  alignas(64) float spare[MAX_LANES];
  alignas(64) float block[ROW_BLOCK];
  alignas(64) std::int32_t row_cell[ROW_BLOCK];
  const F r = V::splat(WEIGHT_SCALE);
  const F zero = V::splat(0.0F);
  const F one = V::splat(1.0F);
  const F nz = V::splat(-576.0F);
  const std::size_t step = chunk_width(columns, CHUNK);
  for (std::size_t c0 = 0; c0 < columns; c0 += step) {
    const std::size_t width = at_most(columns - c0, step);
    const std::size_t padded = load_padded(xs + c0, width, V::W, chunk);
    for (std::size_t c = 0; c < padded; c += V::W) {
      V::store_int(cell + c, clamped_cell<V>(V::load(chunk + c)));
    }
    std::uint32_t filled = 0;  // bit j: per_row[j] holds this chunk's columns
    const auto fill = [&](std::int32_t j) {
      if (((filled >> j) & 1U) != 0) {
        return;
      }
      filled |= 1U << j;
      const TriangleCells cells = triangle_cells(grid, main_cells, j);
      const float y0 = static_cast<float>(j) * CELL;
      const F down = V::splat(y0 - (y0 + CELL));  // y0 - cy
      const F up = V::splat((y0 + CELL) - y0);    // cy - y0
      TriangleColumns& to = per_row[j];
      for (std::size_t c = 0; c < padded; c += V::W) {
        const I i = V::load_int(cell + c);
        const F x = V::load(chunk + c);
        V::store(to.s_base + c, V::add(V::gather(cells.s_corner, i), V::mul(down, x)));
        V::store(to.s_slope + c, V::gather(cells.s_slope, i));
        V::store(to.t_base + c, V::add(V::gather(cells.t_corner, i), V::mul(up, x)));
        V::store(to.t_slope + c, V::gather(cells.t_slope, i));
        V::store(to.first_base + c,
                 V::sub(V::gather(cells.first_d, i), V::mul(V::gather(cells.first_nx, i), x)));
        V::store(to.first_ny + c, V::gather(cells.first_ny, i));
        V::store(to.second_base + c,
                 V::sub(V::gather(cells.second_d, i), V::mul(V::gather(cells.second_nx, i), x)));
        V::store(to.second_ny + c, V::gather(cells.second_ny, i));
      }
    };
    for (std::size_t r0 = 0; r0 < rows; r0 += ROW_BLOCK) {
      const std::size_t height = at_most(rows - r0, ROW_BLOCK);
      const std::size_t padded_rows = load_padded(ys + r0, height, V::W, block);
      for (std::size_t k = 0; k < padded_rows; k += V::W) {
        V::store_int(row_cell + k, clamped_cell<V>(V::load(block + k)));
      }
      for (std::size_t k = 0; k < height; ++k) {
        const std::int32_t j = row_cell[k];
        fill(j);
        const float y_value = block[k];
        const std::size_t row = r0 + k;
        const TriangleColumns& from = per_row[j];
        const F y = V::splat(y_value);
        const typename V::M below = V::lt(y, V::splat(static_cast<float>(j) * CELL));  // y < y0
        for_row_vectors<V>(width, out + row * columns + c0, spare, [&](std::size_t c, float* to) {
          const F s =
              V::mul(V::add(V::load(from.s_base + c), V::mul(V::load(from.s_slope + c), y)), r);
          const F t =
              V::mul(V::add(V::load(from.t_base + c), V::mul(V::load(from.t_slope + c), y)), r);
          const typename V::M outside = V::mask_or(V::mask_or(V::lt(s, zero), V::lt(t, zero)),
                                                   V::mask_and(V::gt(t, V::sub(one, s)), below));
          const F base =
              V::select(outside, V::load(from.second_base + c), V::load(from.first_base + c));
          const F ny = V::select(outside, V::load(from.second_ny + c), V::load(from.first_ny + c));
          V::store(to, V::div(V::sub(base, V::mul(ny, y)), nz));
        });
      }
    }
  }
}

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
