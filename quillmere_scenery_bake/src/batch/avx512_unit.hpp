#pragma once

// AVX-512F, sixteen lanes, on x86-64 CPUs that have it (vector_unit.hpp has the contracts).

#include "vector_unit.hpp"

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillmere_scenery_bake::height::detail {
namespace {

struct Avx512Unit {
  static constexpr std::size_t W = 16;
  static constexpr bool CELL_TABLES = true;  // see CellGrid
  // The triangle plane takes record tables from the length where the cell tables would start:
  // measured in one run, at 256 a call 2.21 ns a sample against 2.24 by the cell tables, at 384
  // 1.88 against 2.26. The bilinear sampler never does: its records measured 0.885 against the
  // cell tables' 0.79 (sixteen loads and twelve inserts a vector, where the cell tables'
  // permutes need none).
  static constexpr bool RECORD_TABLES = true;
  static constexpr std::size_t BILINEAR_RECORDS_MIN = SIZE_MAX;
  static constexpr std::size_t PLANE_RECORDS_MIN = 256;
  using F = __m512;
  using I = __m512i;
  using M = __mmask16;
  static F load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, F v) { _mm512_storeu_ps(p, v); }
  static I load_int(const std::int32_t* p) { return _mm512_loadu_si512(p); }
  static void store_int(std::int32_t* p, I v) { _mm512_storeu_si512(p, v); }
  static F splat(float f) { return _mm512_set1_ps(f); }
  static I splat_int(std::int32_t i) { return _mm512_set1_epi32(i); }
  static F add(F a, F b) { return _mm512_add_ps(a, b); }
  static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
  static F div(F a, F b) { return _mm512_div_ps(a, b); }
  // Ordered, quiet comparisons: false where a NaN takes part.
  static M lt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
  static M gt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
  static M mask_or(M a, M b) { return static_cast<M>(a | b); }
  static M mask_and(M a, M b) { return static_cast<M>(a & b); }
  static F or_bits(F a, F b) {
    return _mm512_castsi512_ps(_mm512_or_si512(_mm512_castps_si512(a), _mm512_castps_si512(b)));
  }
  static bool no_sign(F a) {
    return _mm512_cmplt_epi32_mask(_mm512_castps_si512(a), _mm512_setzero_si512()) == 0;
  }
  static bool no_bits(F a) {
    return _mm512_test_epi32_mask(_mm512_castps_si512(a), _mm512_castps_si512(a)) == 0;
  }
  static F select(M m, F a, F b) { return _mm512_mask_blend_ps(m, b, a); }
  // maxps and minps return their second operand where either is NaN or both are zeros.
  static F clamp(F c, F lo, F hi) { return _mm512_min_ps(hi, _mm512_max_ps(lo, c)); }
  // Truncation is floor there; NaN converts to 0x80000000, which the mask turns into 0.
  static I floor_index(F t) {
    return _mm512_and_si512(_mm512_cvttps_epi32(t), _mm512_set1_epi32(0x7FFFFFFF));
  }
  // Clamped first in floats (max returns 0 for NaN), so the conversion sees [0, top] alone.
  static I floor_clamped(F q, std::int32_t top) {
    const F low = _mm512_max_ps(q, _mm512_setzero_ps());
    return _mm512_cvttps_epi32(_mm512_min_ps(low, _mm512_set1_ps(static_cast<float>(top))));
  }
  static F to_float(I v) { return _mm512_cvtepi32_ps(v); }
  static I add_int(I a, I b) { return _mm512_add_epi32(a, b); }
  static I mul4(I v) { return _mm512_slli_epi32(v, 2); }
  static I mul8(I v) { return _mm512_slli_epi32(v, 3); }
  static I mul9(I v) { return _mm512_add_epi32(_mm512_slli_epi32(v, 3), v); }
  static I mul16(I v) { return _mm512_slli_epi32(v, 4); }
  static I min_int(I a, I b) { return _mm512_min_epi32(a, b); }
  static M eq_int(I a, I b) { return _mm512_cmpeq_epi32_mask(a, b); }
  static I int_where(M m, std::int32_t value) {
    return _mm512_maskz_mov_epi32(m, _mm512_set1_epi32(value));
  }
  static F gather(const float* base, I index) { return _mm512_i32gather_ps(index, base, 4); }
  // The 81 entries in six registers (the last holds entry 80 and zeros): a lane's entry is
  // found by three two-register permutes and two selects, where a gather waits on memory.
  struct Grid {
    __m512 r[6];
  };
  static Grid hold(const float* grid) {
    return {{_mm512_loadu_ps(grid), _mm512_loadu_ps(grid + 16), _mm512_loadu_ps(grid + 32),
             _mm512_loadu_ps(grid + 48), _mm512_loadu_ps(grid + 64),
             _mm512_maskz_loadu_ps(0x0001, grid + 80)}};
  }
  static F read(const Grid& grid, I index) {
    const F low = _mm512_permutex2var_ps(grid.r[0], index, grid.r[1]);
    const F middle = _mm512_permutex2var_ps(grid.r[2], index, grid.r[3]);
    const F high = _mm512_permutex2var_ps(grid.r[4], index, grid.r[5]);
    const F upper =
        _mm512_mask_blend_ps(_mm512_cmpgt_epi32_mask(index, _mm512_set1_epi32(63)), middle, high);
    return _mm512_mask_blend_ps(_mm512_cmpgt_epi32_mask(index, _mm512_set1_epi32(31)), low, upper);
  }
  // Each corner of the 64 cells in a table of its own (cell j * 8 + i, four registers a
  // table): a cell's four corners then take two permutes and a select each, all four selects
  // on one mask. Made from the held grid for a batch long enough to pay for it.
  static constexpr std::size_t CELL_TABLE_MIN = 256;
  struct CellGrid {
    __m512 corner[4][4];  // h00, h01, h10, h11; cells 0..15, 16..31, 32..47, 48..63
  };
  static CellGrid hold_cells(const Grid& grid) {
    CellGrid cells;
    const I lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    constexpr std::array<int, 4> offsets{0, 1, 9, 10};  // h00, h01, h10, h11 from h00's entry
    for (int quarter = 0; quarter < 4; ++quarter) {
      const I cell = _mm512_add_epi32(lane, _mm512_set1_epi32(16 * quarter));
      const I i = _mm512_and_si512(cell, _mm512_set1_epi32(7));
      const I j = _mm512_srli_epi32(cell, 3);
      const I entry = _mm512_add_epi32(mul9(i), j);
      for (std::size_t k = 0; k < offsets.size(); ++k) {
        cells.corner[k][quarter] =
            read(grid, _mm512_add_epi32(entry, _mm512_set1_epi32(offsets[k])));
      }
    }
    return cells;
  }
  static CellCorners<Avx512Unit> cell_corners(const CellGrid& cells, I cell) {
    const __mmask16 upper = _mm512_cmpgt_epi32_mask(cell, _mm512_set1_epi32(31));
    const auto corner = [&](std::size_t k) {
      const __m512(&t)[4] = cells.corner[k];
      return _mm512_mask_blend_ps(upper, _mm512_permutex2var_ps(t[0], cell, t[1]),
                                  _mm512_permutex2var_ps(t[2], cell, t[3]));
    };
    return {corner(0), corner(1), corner(2), corner(3)};
  }
  // Cells 0..31 read the low half, 32..63 the high half, each shifted by cell % 32.
  struct Splits {
    std::uint32_t lo;
    std::uint32_t hi;
  };
  static Splits hold_splits(MainDiagonalCells cells) {
    return {static_cast<std::uint32_t>(cells.bits), static_cast<std::uint32_t>(cells.bits >> 32U)};
  }
  static M main_diagonal(const Splits& splits, I i, I j) {
    const I cells = add_int(mul8(j), i);
    const I count = _mm512_and_si512(cells, _mm512_set1_epi32(31));
    const I low = _mm512_srlv_epi32(_mm512_set1_epi32(static_cast<std::int32_t>(splits.lo)), count);
    const I high =
        _mm512_srlv_epi32(_mm512_set1_epi32(static_cast<std::int32_t>(splits.hi)), count);
    const __mmask16 in_high = _mm512_cmpgt_epi32_mask(cells, _mm512_set1_epi32(31));
    const I word = _mm512_mask_blend_epi32(in_high, low, high);
    const I bit = _mm512_and_si512(word, _mm512_set1_epi32(1));
    return _mm512_cmpeq_epi32_mask(bit, _mm512_set1_epi32(1));
  }
  // Records k, k + 4, k + 8 and k + 12 share a register, one in each quarter.
  static Quad<Avx512Unit> records(const float* table, const std::int32_t* at) {
    const auto quarters = [&](int k) {
      // A broadcast from memory is a load alone, where an insert takes a shuffle too.
      const F low = _mm512_broadcast_f32x4(_mm_load_ps(table + at[k]));
      const F two = _mm512_insertf32x4(low, _mm_load_ps(table + at[k + 4]), 1);
      const F three = _mm512_insertf32x4(two, _mm_load_ps(table + at[k + 8]), 2);
      return _mm512_insertf32x4(three, _mm_load_ps(table + at[k + 12]), 3);
    };
    return transpose(quarters(0), quarters(1), quarters(2), quarters(3));
  }
  static void store_records(float* to, std::size_t stride, const Quad<Avx512Unit>& fields) {
    const Quad<Avx512Unit> r = transpose(fields.a, fields.b, fields.c, fields.d);
    const auto quarters = [&](std::size_t k, F row) {
      _mm_store_ps(to + k * stride, _mm512_castps512_ps128(row));
      _mm_store_ps(to + (k + 4) * stride, _mm512_extractf32x4_ps(row, 1));
      _mm_store_ps(to + (k + 8) * stride, _mm512_extractf32x4_ps(row, 2));
      _mm_store_ps(to + (k + 12) * stride, _mm512_extractf32x4_ps(row, 3));
    };
    quarters(0, r.a);
    quarters(1, r.b);
    quarters(2, r.c);
    quarters(3, r.d);
  }

 private:
  // A 4 x 4 transpose within each 128-bit quarter.
  static Quad<Avx512Unit> transpose(F r0, F r1, F r2, F r3) {
    const F t0 = _mm512_unpacklo_ps(r0, r1);
    const F t1 = _mm512_unpacklo_ps(r2, r3);
    const F t2 = _mm512_unpackhi_ps(r0, r1);
    const F t3 = _mm512_unpackhi_ps(r2, r3);
    return {_mm512_shuffle_ps(t0, t1, 0x44), _mm512_shuffle_ps(t0, t1, 0xEE),
            _mm512_shuffle_ps(t2, t3, 0x44), _mm512_shuffle_ps(t2, t3, 0xEE)};
  }
};

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
