#pragma once

// AVX2, eight lanes, on x86-64 CPUs that have it (vector_unit.hpp has the contracts).

#include "vector_unit.hpp"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace quillmere_scenery_bake::height::detail {
namespace {

struct Avx2Unit {
  static constexpr std::size_t W = 8;
  static constexpr bool CELL_TABLES = false;  // corners read from the grid itself
  // Record tables from these batch lengths on; shorter batches gather from the grid. Measured
  // per call: the bilinear table costs about 60 ns and saves 3.6 ns a sample (even at 16), the
  // plane table about 540 ns for 5.6 ns a sample (even at 97).
  static constexpr bool RECORD_TABLES = true;
  static constexpr std::size_t BILINEAR_RECORDS_MIN = 24;
  static constexpr std::size_t PLANE_RECORDS_MIN = 112;
  using F = __m256;
  using I = __m256i;
  using M = __m256;
  static F load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
  static I load_int(const std::int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void store_int(std::int32_t* p, I v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  static F splat(float f) { return _mm256_set1_ps(f); }
  static I splat_int(std::int32_t i) { return _mm256_set1_epi32(i); }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F div(F a, F b) { return _mm256_div_ps(a, b); }
  // Ordered, quiet comparisons: false where a NaN takes part.
  static M lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static M gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static M mask_or(M a, M b) { return _mm256_or_ps(a, b); }
  static M mask_and(M a, M b) { return _mm256_and_ps(a, b); }
  static F or_bits(F a, F b) { return _mm256_or_ps(a, b); }
  static bool no_sign(F a) { return _mm256_movemask_ps(a) == 0; }
  static bool no_bits(F a) {
    return _mm256_testz_si256(_mm256_castps_si256(a), _mm256_castps_si256(a)) != 0;
  }
  static F select(M m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
  // maxps and minps return their second operand where either is NaN or both are zeros.
  static F clamp(F c, F lo, F hi) { return _mm256_min_ps(hi, _mm256_max_ps(lo, c)); }
  // Truncation is floor there; NaN converts to 0x80000000, which the mask turns into 0.
  static I floor_index(F t) {
    return _mm256_and_si256(_mm256_cvttps_epi32(t), _mm256_set1_epi32(0x7FFFFFFF));
  }
  // Clamped first in floats (max returns 0 for NaN), so the conversion sees [0, top] alone.
  static I floor_clamped(F q, std::int32_t top) {
    const F low = _mm256_max_ps(q, _mm256_setzero_ps());
    return _mm256_cvttps_epi32(_mm256_min_ps(low, _mm256_set1_ps(static_cast<float>(top))));
  }
  static F to_float(I v) { return _mm256_cvtepi32_ps(v); }
  static I add_int(I a, I b) { return _mm256_add_epi32(a, b); }
  static I mul4(I v) { return _mm256_slli_epi32(v, 2); }
  static I mul8(I v) { return _mm256_slli_epi32(v, 3); }
  static I mul9(I v) { return _mm256_add_epi32(_mm256_slli_epi32(v, 3), v); }
  static I mul16(I v) { return _mm256_slli_epi32(v, 4); }
  static I min_int(I a, I b) { return _mm256_min_epi32(a, b); }
  static I int_where(M m, std::int32_t value) {
    return _mm256_and_si256(_mm256_castps_si256(m), _mm256_set1_epi32(value));
  }
  static F gather(const float* base, I index) { return _mm256_i32gather_ps(base, index, 4); }
  // The grid stays in memory; its entries are gathered.
  using Grid = const float*;
  static Grid hold(const float* grid) { return grid; }
  static F read(Grid grid, I index) { return gather(grid, index); }
  // Row j's eight cells in lane j, bit i for cell (i, j): a lane's row is one permute away,
  // and shifting bit i up to the sign and back down makes the mask.
  using Splits = I;
  static Splits hold_splits(MainDiagonalCells cells) {
    const auto row = [&](unsigned j) {
      return static_cast<std::int32_t>((cells.bits >> (8U * j)) & 0xFFU);
    };
    return _mm256_setr_epi32(row(0), row(1), row(2), row(3), row(4), row(5), row(6), row(7));
  }
  static M main_diagonal(const Splits& rows, I i, I j) {
    const I word = _mm256_permutevar8x32_epi32(rows, j);
    const I at_sign = _mm256_sllv_epi32(word, _mm256_sub_epi32(_mm256_set1_epi32(31), i));
    return _mm256_castsi256_ps(_mm256_srai_epi32(at_sign, 31));
  }
  // Records k and k + 4 share a register, one in each half.
  static Quad<Avx2Unit> records(const float* table, const std::int32_t* at) {
    const auto pair = [&](int k) {
      return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(table + at[k])),
                                  _mm_load_ps(table + at[k + 4]), 1);
    };
    return transpose(pair(0), pair(1), pair(2), pair(3));
  }
  static void store_records(float* to, std::size_t stride, const Quad<Avx2Unit>& fields) {
    const Quad<Avx2Unit> r = transpose(fields.a, fields.b, fields.c, fields.d);
    const auto halves = [&](std::size_t k, F row) {
      _mm_store_ps(to + k * stride, _mm256_castps256_ps128(row));
      _mm_store_ps(to + (k + 4) * stride, _mm256_extractf128_ps(row, 1));
    };
    halves(0, r.a);
    halves(1, r.b);
    halves(2, r.c);
    halves(3, r.d);
  }

 private:
  // A 4 x 4 transpose within each 128-bit half.
  static Quad<Avx2Unit> transpose(F r0, F r1, F r2, F r3) {
    const F t0 = _mm256_unpacklo_ps(r0, r1);
    const F t1 = _mm256_unpacklo_ps(r2, r3);
    const F t2 = _mm256_unpackhi_ps(r0, r1);
    const F t3 = _mm256_unpackhi_ps(r2, r3);
    return {_mm256_shuffle_ps(t0, t1, 0x44), _mm256_shuffle_ps(t0, t1, 0xEE),
            _mm256_shuffle_ps(t2, t3, 0x44), _mm256_shuffle_ps(t2, t3, 0xEE)};
  }
};

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
