#pragma once

// The triangle plane's record passes (pipelined_blocks.hpp): the first finds each position's
// record in the plane table (record_tables.hpp), the second evaluates that plane. The first
// weighs a position for both splits at once and reads no split bit: the table, made knowing
// each cell's split, answers.
//
// Its short course holds for a usual position: 24x rounded within its cell's columns and y
// finite and not below the cell's edge y0 (every position inside the landblock but the few a
// rounding puts across a cell line). There two of the four weights cannot fall below zero and
// the third compare is false; the other two weights' sums follow exactly from one difference,
// 24x - 576i, and a weight is below zero exactly where its sum is above WEIGHT_SUM_ZERO. A block
// with any other position is weighed again by the scalar course, the scalar code's weights in
// each cell's own split.

#include "cell_planes.hpp"
#include "pipelined_blocks.hpp"
#include "record_tables.hpp"
#include "vector_unit.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace quillmere_scenery_bake::height::detail {
namespace {

// The greatest float whose product with WEIGHT_SCALE rounds to zero (287 * 2^-149): a weight
// w = sum * WEIGHT_SCALE is below zero exactly where its sum is above this, the scale being
// negative and only a product of at most 2^-150 rounding to -0.
constexpr float WEIGHT_SUM_ZERO = 0x1.1Fp-141F;
static_assert(WEIGHT_SUM_ZERO * WEIGHT_SCALE == 0.0F &&
              std::bit_cast<float>(std::bit_cast<std::uint32_t>(WEIGHT_SUM_ZERO) + 1U) *
                      WEIGHT_SCALE <
                  0.0F);

// After a block of the short course that held a position not usual (and was weighed again),
// the next SCALAR_RUN blocks take the scalar course alone: positions around the landblock,
// seldom usual, are then weighed twice in one block of sixteen, not in every one.
constexpr int SCALAR_RUN = 15;

// What the passes write and read: the planes, and per block its offsets.
struct PlaneRecordBuffers {
  alignas(64) float table[PLANE_RECORDS * RECORD_FLOATS];
  alignas(64) std::int32_t at[2][RECORD_BLOCK];
};

// The two passes of pipelined_blocks, on the short or the scalar course. The buffers are an
// object apart from the passes' state (the block's accumulators): the stores into them are
// vector stores, which may alias anything within their object.
template <RecordTableOperations V>
struct TrianglePlaneRecordPasses {
  using F = typename V::F;
  using I = typename V::I;
  using M = typename V::M;

  const float* xs;
  const float* ys;
  float* out;
  PlaneRecordBuffers& buffers;
  typename V::Splits splits;
  // Set bits, and set sign bits, where a position of the block so far is not usual.
  F not_usual = V::splat(0.0F);
  F not_usual_sign = V::splat(0.0F);
  int scalar_blocks_left = 0;

  // A position's record, as an offset in floats: record 4 * cell, one further where outside the
  // MainDiagonal first triangle and two where outside the AntiDiagonal one.
  static I cell_offset(I i, I j) { return V::mul16(V::add_int(V::mul8(j), i)); }

  // The same from the scalar code's weights in the cell's own split: records 4 * cell and,
  // outside its first triangle, 4 * cell + 3 (outside either split's: the second triangle).
  I scalar_offset(F x, F y, I i, I j) const {
    const F cell_size = V::splat(CELL_SIZE);
    const F x0 = V::mul(V::to_float(i), cell_size);
    const F y0 = V::mul(V::to_float(j), cell_size);
    const F x1 = V::add(x0, cell_size);
    const F y1 = V::add(y0, cell_size);
    const M outside =
        outside_first_triangle<V>(x, y, x0, y0, x1, y1, V::main_diagonal(splits, i, j));
    return V::add_int(cell_offset(i, j), V::int_where(outside, 12));
  }

  void first(ScalarCourse, int slot, std::size_t start, std::size_t k) {
    const F x = V::load(xs + start + k);
    const F y = V::load(ys + start + k);
    V::store_int(buffers.at[slot] + k, scalar_offset(x, y, clamped_cell<V>(x), clamped_cell<V>(y)));
  }

  // The weights' sums of outside_first_triangle_of where the position is usual: there s < 0 for
  // AntiDiagonal and t < 0 for MainDiagonal cannot hold, nor the third test; the other two sums
  // are found exactly, negated.
  void first(ShortCourse, int slot, std::size_t start, std::size_t k) {
    const F cell_size = V::splat(CELL_SIZE);
    const F cell_area = V::splat(CELL_SIZE * CELL_SIZE);
    const F zero = V::splat(0.0F);
    const F minus_zero_sum = V::splat(-WEIGHT_SUM_ZERO);
    const F x = V::load(xs + start + k);
    const F y = V::load(ys + start + k);
    const I i = clamped_cell<V>(x);
    const I j = clamped_cell<V>(y);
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
    V::store_int(buffers.at[slot] + k,
                 V::add_int(cell_offset(i, j), V::add_int(V::int_where(main_outside, 4),
                                                          V::int_where(anti_outside, 8))));
  }

  bool first_done(bool short_course, int slot, std::size_t start, std::size_t length) {
    if (!short_course) {
      --scalar_blocks_left;
      return scalar_blocks_left == 0;
    }
    if (V::no_bits(not_usual) && V::no_sign(not_usual_sign)) {
      return true;
    }
    not_usual = V::splat(0.0F);
    not_usual_sign = V::splat(0.0F);
    for (std::size_t k = 0; k < length; k += V::W) {
      first(ScalarCourse{}, slot, start, k);
    }
    scalar_blocks_left = SCALAR_RUN;
    return false;
  }

  // d, nx, ny; nz is -576 in every record, made from the corners' coordinates alone, so it is
  // divided by as a constant and its shuffle is left out.
  void second(int slot, std::size_t start, std::size_t k) {
    const F x = V::load(xs + start + k);
    const F y = V::load(ys + start + k);
    const Quad<V> plane = V::records(buffers.table, buffers.at[slot] + k);
    V::store(out + start + k,
             V::div(V::sub(V::sub(plane.a, V::mul(plane.b, x)), V::mul(plane.c, y)),
                    V::splat(PLANE_NZ)));
  }
};

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
