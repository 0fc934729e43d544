#pragma once

// SSE2, four lanes: the baseline of every x86 build (vector_unit.hpp has the contracts).

#include "vector_unit.hpp"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace quillmere_scenery_bake::height::detail {
namespace {

struct Sse2Unit {
  static constexpr std::size_t W = 4;
  static constexpr bool CELL_TABLES = false;  // corners read from the grid itself
  // Record tables from these batch lengths on; shorter batches read the grid lane by lane.
  // Measured per call: the bilinear table costs about 50 ns and saves 2.6 ns a sample (even at
  // 15), the plane table about 640 ns for 6.9 ns a sample (even at 93).
  static constexpr bool RECORD_TABLES = true;
  static constexpr std::size_t BILINEAR_RECORDS_MIN = 24;
  static constexpr std::size_t PLANE_RECORDS_MIN = 112;
  using F = __m128;
  using I = __m128i;
  using M = __m128;
  static F load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, F v) { _mm_storeu_ps(p, v); }
  static I load_int(const std::int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static void store_int(std::int32_t* p, I v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
  static F splat(float f) { return _mm_set1_ps(f); }
  static I splat_int(std::int32_t i) { return _mm_set1_epi32(i); }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F div(F a, F b) { return _mm_div_ps(a, b); }
  static M lt(F a, F b) { return _mm_cmplt_ps(a, b); }
  static M gt(F a, F b) { return _mm_cmpgt_ps(a, b); }
  static M mask_or(M a, M b) { return _mm_or_ps(a, b); }
  static M mask_and(M a, M b) { return _mm_and_ps(a, b); }
  static F or_bits(F a, F b) { return _mm_or_ps(a, b); }
  static bool no_sign(F a) { return _mm_movemask_ps(a) == 0; }
  static bool no_bits(F a) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_setzero_si128())) == 0xFFFF;
  }
  static F select(M m, F a, F b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
  // maxps and minps return their second operand where either is NaN or both are zeros.
  static F clamp(F c, F lo, F hi) { return _mm_min_ps(hi, _mm_max_ps(lo, c)); }
  // Truncation is floor there; NaN converts to 0x80000000, which the mask turns into 0.
  static I floor_index(F t) {
    return _mm_and_si128(_mm_cvttps_epi32(t), _mm_set1_epi32(0x7FFFFFFF));
  }
  // Clamped first in floats (max returns 0 for NaN, its second operand), so the conversion sees
  // [0, top] alone.
  static I floor_clamped(F q, std::int32_t top) {
    const F low = _mm_max_ps(q, _mm_setzero_ps());
    return _mm_cvttps_epi32(_mm_min_ps(low, _mm_set1_ps(static_cast<float>(top))));
  }
  static F to_float(I v) { return _mm_cvtepi32_ps(v); }
  static I add_int(I a, I b) { return _mm_add_epi32(a, b); }
  static I mul4(I v) { return _mm_slli_epi32(v, 2); }
  static I mul8(I v) { return _mm_slli_epi32(v, 3); }
  static I mul9(I v) { return _mm_add_epi32(_mm_slli_epi32(v, 3), v); }
  static I mul16(I v) { return _mm_slli_epi32(v, 4); }
  static I min_int(I a, I b) { return blend_int(_mm_cmplt_epi32(a, b), a, b); }
  static I int_where(M m, std::int32_t value) {
    return _mm_and_si128(_mm_castps_si128(m), _mm_set1_epi32(value));
  }
  static F gather(const float* base, I index) {
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    return _mm_setr_ps(base[at[0]], base[at[1]], base[at[2]], base[at[3]]);
  }
  // The grid stays in memory; its entries are loaded lane by lane.
  using Grid = const float*;
  static Grid hold(const float* grid) { return grid; }
  static F read(Grid grid, I index) { return gather(grid, index); }
  // SSE2 shifts every lane by one count: each lane takes the half of the mask its cell
  // c = j * 8 + i is in and tests bit c % 32 against 2^(c % 32), made as a float from its
  // exponent and converted (2^31, out of range, converts to 0x80000000: that bit again).
  struct Splits {
    I lo;
    I hi;
  };
  static Splits hold_splits(MainDiagonalCells cells) {
    return {
        _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(cells.bits))),
        _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(cells.bits >> 32U)))};
  }
  static M main_diagonal(const Splits& splits, I i, I j) {
    const I cell = add_int(mul8(j), i);
    const I upper = _mm_cmpgt_epi32(j, _mm_set1_epi32(3));  // cells 32..63
    const I word = blend_int(upper, splits.hi, splits.lo);
    const I exponent = _mm_add_epi32(_mm_and_si128(cell, _mm_set1_epi32(31)), _mm_set1_epi32(127));
    const I bit = _mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(exponent, 23)));
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(word, bit), bit));
  }
  static Quad<Sse2Unit> records(const float* table, const std::int32_t* at) {
    return transpose(_mm_load_ps(table + at[0]), _mm_load_ps(table + at[1]),
                     _mm_load_ps(table + at[2]), _mm_load_ps(table + at[3]));
  }
  static void store_records(float* to, std::size_t stride, const Quad<Sse2Unit>& fields) {
    const Quad<Sse2Unit> r = transpose(fields.a, fields.b, fields.c, fields.d);
    _mm_store_ps(to, r.a);
    _mm_store_ps(to + stride, r.b);
    _mm_store_ps(to + 2 * stride, r.c);
    _mm_store_ps(to + 3 * stride, r.d);
  }

 private:
  // a where the integer mask m is set, b elsewhere.
  static I blend_int(I m, I a, I b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
  }
  static Quad<Sse2Unit> transpose(F r0, F r1, F r2, F r3) {
    const F t0 = _mm_unpacklo_ps(r0, r1);  // r0.0 r1.0 r0.1 r1.1
    const F t1 = _mm_unpacklo_ps(r2, r3);
    const F t2 = _mm_unpackhi_ps(r0, r1);  // r0.2 r1.2 r0.3 r1.3
    const F t3 = _mm_unpackhi_ps(r2, r3);
    return {_mm_movelh_ps(t0, t1), _mm_movehl_ps(t1, t0), _mm_movelh_ps(t2, t3),
            _mm_movehl_ps(t3, t2)};
  }
};

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
