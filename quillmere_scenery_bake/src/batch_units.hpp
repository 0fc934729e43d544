#pragma once

// The vector units the batch kernels are written over (see batch_kernels.hpp). A file includes
// this after choosing its unit with QUILLMERE_BATCH_UNIT_* and compiling with its flags.

#include <array>
#include <cstdint>
#include <cstring>

#if defined(QUILLMERE_BATCH_UNIT_SSE2) || defined(QUILLMERE_BATCH_UNIT_AVX2) || \
    defined(QUILLMERE_BATCH_UNIT_AVX512)
#include <immintrin.h>
#elif defined(QUILLMERE_BATCH_UNIT_NEON)
#include <arm_neon.h>
#if defined(__ARM_BIG_ENDIAN)
#error "the NEON unit's split-mask lookup takes a lane's low byte as its first: little-endian only"
#endif
#endif

namespace quillmere_scenery_bake::height::detail {
namespace {

// One lane, plain arithmetic: the scalar samplers' own operations. The lattice kernels reduce
// a row's coordinate with it, and targets without a vector unit this code knows use it for all.
struct ScalarUnit {
  static constexpr std::size_t W = 1;
  static constexpr bool CELL_TABLES = false;  // corners read from the grid itself
  static constexpr bool RECORD_TABLES = false;
  using F = float;
  using I = std::int32_t;
  using M = bool;
  static F load(const float* p) { return *p; }
  static void store(float* p, F v) { *p = v; }
  static I load_int(const std::int32_t* p) { return *p; }
  static void store_int(std::int32_t* p, I v) { *p = v; }
  static F splat(float f) { return f; }
  static I splat_int(std::int32_t i) { return i; }
  static F add(F a, F b) { return a + b; }
  static F sub(F a, F b) { return a - b; }
  static F mul(F a, F b) { return a * b; }
  static F div(F a, F b) { return a / b; }
  static M lt(F a, F b) { return a < b; }
  static M gt(F a, F b) { return a > b; }
  static M ge(F a, F b) { return a >= b; }
  static M mask_or(M a, M b) { return a || b; }
  static M mask_and(M a, M b) { return a && b; }
  static F select(M m, F a, F b) { return m ? a : b; }
  static I select_int(M m, I a, I b) { return m ? a : b; }
  // Reached only where the lane is then thrown away, or in range.
  static I truncate(F v) { return v >= 0.0F && v < 16.0F ? static_cast<I>(v) : 0; }
  // c below lo becomes lo, above hi becomes hi; -0 and NaN pass.
  static F clamp(F c, F lo, F hi) {
    const F low = c < lo ? lo : c;
    return low > hi ? hi : low;
  }
  // floor(t) for t in [0, 8] (or -0); NaN gives 0.
  static I floor_index(F t) { return t >= 1.0F ? static_cast<I>(t) : 0; }
  // floor(q) clamped to 0..top: below 1, -0 and NaN give 0; top and above (+inf) give top.
  static I floor_clamped(F q, std::int32_t top) {
    if (!(q >= 1.0F)) {
      return 0;
    }
    return q >= static_cast<F>(top) ? top : static_cast<I>(q);
  }
  static F to_float(I v) { return static_cast<F>(v); }
  static I add_int(I a, I b) { return a + b; }
  static I mul8(I v) { return v * 8; }
  static I mul9(I v) { return v * 9; }
  static I min_int(I a, I b) { return a < b ? a : b; }
  static F gather(const float* base, I index) { return base[index]; }
  // The grid stays in memory; its entries are gathered.
  using Grid = const float*;
  static Grid hold(const float* grid) { return grid; }
  static F read(Grid grid, I index) { return gather(grid, index); }
  // The landblock's split directions, bit j * 8 + i set where cell (i, j) is MainDiagonal.
  using SplitMask = std::uint64_t;
  static SplitMask split_mask(std::uint64_t main_cells) { return main_cells; }
  static M split_bits(SplitMask mask, I i, I j) {
    return ((mask >> static_cast<unsigned>(j * 8 + i)) & 1U) != 0;
  }
};

#if defined(QUILLMERE_BATCH_UNIT_SSE2)
struct Unit {
  static constexpr std::size_t W = 4;
  static constexpr bool CELL_TABLES = false;  // corners read from the grid itself
  // Record tables (batch_kernels.hpp) from these batch lengths on; shorter batches read the
  // grid lane by lane. Measured per call: the bilinear table costs about 50 ns and saves 2.6 ns
  // a sample (even at 15), the plane table about 640 ns for 6.9 ns a sample (even at 93).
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
  static M ge(F a, F b) { return _mm_cmpge_ps(a, b); }
  static M mask_or(M a, M b) { return _mm_or_ps(a, b); }
  static M mask_and(M a, M b) { return _mm_and_ps(a, b); }
  static F or_bits(F a, F b) { return _mm_or_ps(a, b); }
  static bool no_sign(F a) { return _mm_movemask_ps(a) == 0; }
  static bool no_bits(F a) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_setzero_si128())) == 0xFFFF;
  }
  static F select(M m, F a, F b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
  static I select_int(M m, I a, I b) {
    const I mi = _mm_castps_si128(m);
    return _mm_or_si128(_mm_and_si128(mi, a), _mm_andnot_si128(mi, b));
  }
  static I truncate(F v) { return _mm_cvttps_epi32(v); }
  // c below lo becomes lo, above hi becomes hi. maxps and minps return their second operand
  // where either is NaN or both are zeros: -0 and NaN pass, as through the scalar compares.
  static F clamp(F c, F lo, F hi) { return _mm_min_ps(hi, _mm_max_ps(lo, c)); }
  // floor(t) for t in [0, 8] (or -0), where truncation is floor; NaN converts to 0x80000000,
  // which the mask turns into 0.
  static I floor_index(F t) {
    return _mm_and_si128(_mm_cvttps_epi32(t), _mm_set1_epi32(0x7FFFFFFF));
  }
  // floor(q) clamped to 0..top: clamped first in floats (max returns 0 for NaN, its second
  // operand), so the conversion sees [0, top] alone.
  static I floor_clamped(F q, std::int32_t top) {
    const F low = _mm_max_ps(q, _mm_setzero_ps());
    return _mm_cvttps_epi32(_mm_min_ps(low, _mm_set1_ps(static_cast<float>(top))));
  }
  static F to_float(I v) { return _mm_cvtepi32_ps(v); }
  static I add_int(I a, I b) { return _mm_add_epi32(a, b); }
  static I mul8(I v) { return _mm_slli_epi32(v, 3); }
  static I mul9(I v) { return _mm_add_epi32(_mm_slli_epi32(v, 3), v); }
  static I min_int(I a, I b) { return select_int(_mm_castsi128_ps(_mm_cmplt_epi32(a, b)), a, b); }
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
  struct SplitMask {
    I lo;
    I hi;
  };
  static SplitMask split_mask(std::uint64_t main_cells) {
    return {
        _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(main_cells))),
        _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(main_cells >> 32U)))};
  }
  static M split_bits(const SplitMask& mask, I i, I j) {
    const I cell = add_int(mul8(j), i);
    const M upper = _mm_castsi128_ps(_mm_cmpgt_epi32(j, _mm_set1_epi32(3)));  // cells 32..63
    const I word = select_int(upper, mask.hi, mask.lo);
    const I exponent = _mm_add_epi32(_mm_and_si128(cell, _mm_set1_epi32(31)), _mm_set1_epi32(127));
    const I bit = _mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(exponent, 23)));
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(word, bit), bit));
  }
  static I mul4(I v) { return _mm_slli_epi32(v, 2); }
  static I mul16(I v) { return _mm_slli_epi32(v, 4); }
  // `value` where the mask is set, 0 elsewhere.
  static I int_where(M m, std::int32_t value) {
    return _mm_and_si128(_mm_castps_si128(m), _mm_set1_epi32(value));
  }
  // Four vectors whose lane k holds field 0, 1, 2, 3 of record k, or the other way round.
  struct Quad {
    F a;
    F b;
    F c;
    F d;
  };
  static Quad transpose(F r0, F r1, F r2, F r3) {
    const F t0 = _mm_unpacklo_ps(r0, r1);  // r0.0 r1.0 r0.1 r1.1
    const F t1 = _mm_unpacklo_ps(r2, r3);
    const F t2 = _mm_unpackhi_ps(r0, r1);  // r0.2 r1.2 r0.3 r1.3
    const F t3 = _mm_unpackhi_ps(r2, r3);
    return {_mm_movelh_ps(t0, t1), _mm_movehl_ps(t1, t0), _mm_movelh_ps(t2, t3),
            _mm_movehl_ps(t3, t2)};
  }
  // The records of 16 bytes at table + at[k], lane k from record k; `table` is 16-byte aligned
  // and every at[k] a multiple of 4.
  static Quad records(const float* table, const std::int32_t* at) {
    return transpose(_mm_load_ps(table + at[0]), _mm_load_ps(table + at[1]),
                     _mm_load_ps(table + at[2]), _mm_load_ps(table + at[3]));
  }
  // Lane k's four fields as the record at to + k * stride (16-byte aligned).
  static void store_records(float* to, std::size_t stride, const Quad& fields) {
    const Quad r = transpose(fields.a, fields.b, fields.c, fields.d);
    _mm_store_ps(to, r.a);
    _mm_store_ps(to + stride, r.b);
    _mm_store_ps(to + 2 * stride, r.c);
    _mm_store_ps(to + 3 * stride, r.d);
  }
};
#elif defined(QUILLMERE_BATCH_UNIT_AVX2)
struct Unit {
  static constexpr std::size_t W = 8;
  static constexpr bool CELL_TABLES = false;  // corners read from the grid itself
  // Record tables (batch_kernels.hpp) from these batch lengths on; shorter batches gather from
  // the grid. Measured per call: the bilinear table costs about 60 ns and saves 3.6 ns a sample
  // (even at 16), the plane table about 540 ns for 5.6 ns a sample (even at 97).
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
  // Ordered, quiet comparisons: false where a NaN takes part, as in the scalar code.
  static M lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static M gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static M ge(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  static M mask_or(M a, M b) { return _mm256_or_ps(a, b); }
  static M mask_and(M a, M b) { return _mm256_and_ps(a, b); }
  static F or_bits(F a, F b) { return _mm256_or_ps(a, b); }
  static bool no_sign(F a) { return _mm256_movemask_ps(a) == 0; }
  static bool no_bits(F a) {
    return _mm256_testz_si256(_mm256_castps_si256(a), _mm256_castps_si256(a)) != 0;
  }
  static F select(M m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
  static I select_int(M m, I a, I b) {
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(b), _mm256_castsi256_ps(a), m));
  }
  static I truncate(F v) { return _mm256_cvttps_epi32(v); }
  // As the SSE2 unit's: maxps and minps return their second operand for NaN and for zeros.
  static F clamp(F c, F lo, F hi) { return _mm256_min_ps(hi, _mm256_max_ps(lo, c)); }
  static I floor_index(F t) {
    return _mm256_and_si256(_mm256_cvttps_epi32(t), _mm256_set1_epi32(0x7FFFFFFF));
  }
  static I floor_clamped(F q, std::int32_t top) {
    const F low = _mm256_max_ps(q, _mm256_setzero_ps());
    return _mm256_cvttps_epi32(_mm256_min_ps(low, _mm256_set1_ps(static_cast<float>(top))));
  }
  static F to_float(I v) { return _mm256_cvtepi32_ps(v); }
  static I add_int(I a, I b) { return _mm256_add_epi32(a, b); }
  static I mul8(I v) { return _mm256_slli_epi32(v, 3); }
  static I mul9(I v) { return _mm256_add_epi32(_mm256_slli_epi32(v, 3), v); }
  static I min_int(I a, I b) { return _mm256_min_epi32(a, b); }
  static F gather(const float* base, I index) { return _mm256_i32gather_ps(base, index, 4); }
  // The grid stays in memory; its entries are gathered.
  using Grid = const float*;
  static Grid hold(const float* grid) { return grid; }
  static F read(Grid grid, I index) { return gather(grid, index); }
  // Row j's eight cells in lane j, bit i for cell (i, j): a lane's row is one permute away,
  // and shifting bit i up to the sign and back down makes the mask.
  using SplitMask = I;
  static SplitMask split_mask(std::uint64_t main_cells) {
    const auto row = [&](unsigned j) {
      return static_cast<std::int32_t>((main_cells >> (8U * j)) & 0xFFU);
    };
    return _mm256_setr_epi32(row(0), row(1), row(2), row(3), row(4), row(5), row(6), row(7));
  }
  static M split_bits(const SplitMask& rows, I i, I j) {
    const I word = _mm256_permutevar8x32_epi32(rows, j);
    const I at_sign = _mm256_sllv_epi32(word, _mm256_sub_epi32(_mm256_set1_epi32(31), i));
    return _mm256_castsi256_ps(_mm256_srai_epi32(at_sign, 31));
  }
  static I mul4(I v) { return _mm256_slli_epi32(v, 2); }
  static I mul16(I v) { return _mm256_slli_epi32(v, 4); }
  // `value` where the mask is set, 0 elsewhere.
  static I int_where(M m, std::int32_t value) {
    return _mm256_and_si256(_mm256_castps_si256(m), _mm256_set1_epi32(value));
  }
  // Four vectors whose lane k holds field 0, 1, 2, 3 of record k, or the other way round:
  // within each 128-bit half, as a 4 x 4 transpose.
  struct Quad {
    F a;
    F b;
    F c;
    F d;
  };
  static Quad transpose(F r0, F r1, F r2, F r3) {
    const F t0 = _mm256_unpacklo_ps(r0, r1);
    const F t1 = _mm256_unpacklo_ps(r2, r3);
    const F t2 = _mm256_unpackhi_ps(r0, r1);
    const F t3 = _mm256_unpackhi_ps(r2, r3);
    return {_mm256_shuffle_ps(t0, t1, 0x44), _mm256_shuffle_ps(t0, t1, 0xEE),
            _mm256_shuffle_ps(t2, t3, 0x44), _mm256_shuffle_ps(t2, t3, 0xEE)};
  }
  // The records of 16 bytes at table + at[k], lane k from record k: records k and k + 4 share
  // a register, one in each half; `table` is 16-byte aligned and every at[k] a multiple of 4.
  static Quad records(const float* table, const std::int32_t* at) {
    const auto pair = [&](int k) {
      return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(table + at[k])),
                                  _mm_load_ps(table + at[k + 4]), 1);
    };
    return transpose(pair(0), pair(1), pair(2), pair(3));
  }  // Lane k's four fields as the record at to + k * stride (16-byte aligned).
  static void store_records(float* to, std::size_t stride, const Quad& fields) {
    const Quad r = transpose(fields.a, fields.b, fields.c, fields.d);
    const auto halves = [&](std::size_t k, F row) {
      _mm_store_ps(to + k * stride, _mm256_castps256_ps128(row));
      _mm_store_ps(to + (k + 4) * stride, _mm256_extractf128_ps(row, 1));
    };
    halves(0, r.a);
    halves(1, r.b);
    halves(2, r.c);
    halves(3, r.d);
  }
};
#elif defined(QUILLMERE_BATCH_UNIT_AVX512)
struct Unit {
  static constexpr std::size_t W = 16;
  static constexpr bool CELL_TABLES = true;  // see CellGrid
  // The triangle plane takes record tables from the length where the cell tables would start:
  // measured in one run, at 256 a call 2.21 ns a sample against 2.24 by the cell tables, at 384
  // 1.88 against 2.26. The
  // bilinear sampler never does: its records measured 0.885 against the cell tables' 0.79
  // (sixteen loads and twelve inserts a vector, where the cell tables' permutes need none).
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
  static M lt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
  static M gt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
  static M ge(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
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
  static I select_int(M m, I a, I b) { return _mm512_mask_blend_epi32(m, b, a); }
  static I truncate(F v) { return _mm512_cvttps_epi32(v); }
  // As the SSE2 unit's: maxps and minps return their second operand for NaN and for zeros.
  static F clamp(F c, F lo, F hi) { return _mm512_min_ps(hi, _mm512_max_ps(lo, c)); }
  static I floor_index(F t) {
    return _mm512_and_si512(_mm512_cvttps_epi32(t), _mm512_set1_epi32(0x7FFFFFFF));
  }
  static I floor_clamped(F q, std::int32_t top) {
    const F low = _mm512_max_ps(q, _mm512_setzero_ps());
    return _mm512_cvttps_epi32(_mm512_min_ps(low, _mm512_set1_ps(static_cast<float>(top))));
  }
  static F to_float(I v) { return _mm512_cvtepi32_ps(v); }
  static I add_int(I a, I b) { return _mm512_add_epi32(a, b); }
  static I mul8(I v) { return _mm512_slli_epi32(v, 3); }
  static I mul9(I v) { return _mm512_add_epi32(_mm512_slli_epi32(v, 3), v); }
  static I min_int(I a, I b) { return _mm512_min_epi32(a, b); }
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
  struct Corners {
    F h00;
    F h01;
    F h10;
    F h11;
  };
  static Corners cell_corners(const CellGrid& cells, I cell) {
    const __mmask16 upper = _mm512_cmpgt_epi32_mask(cell, _mm512_set1_epi32(31));
    const auto corner = [&](std::size_t k) {
      const __m512(&t)[4] = cells.corner[k];
      return _mm512_mask_blend_ps(upper, _mm512_permutex2var_ps(t[0], cell, t[1]),
                                  _mm512_permutex2var_ps(t[2], cell, t[3]));
    };
    return {corner(0), corner(1), corner(2), corner(3)};
  }
  static M eq_int(I a, I b) { return _mm512_cmpeq_epi32_mask(a, b); }
  struct SplitMask {
    std::uint32_t lo;
    std::uint32_t hi;
  };
  static SplitMask split_mask(std::uint64_t main_cells) {
    return {static_cast<std::uint32_t>(main_cells), static_cast<std::uint32_t>(main_cells >> 32U)};
  }
  static M split_bits(const SplitMask& mask, I i, I j) {
    const I cells = add_int(mul8(j), i);
    const std::uint32_t lo = mask.lo;
    const std::uint32_t hi = mask.hi;
    // Cells 0..31 read the low half, 32..63 the high half, each shifted by cell % 32.
    const I count = _mm512_and_si512(cells, _mm512_set1_epi32(31));
    const I low = _mm512_srlv_epi32(_mm512_set1_epi32(static_cast<std::int32_t>(lo)), count);
    const I high = _mm512_srlv_epi32(_mm512_set1_epi32(static_cast<std::int32_t>(hi)), count);
    const __mmask16 in_high = _mm512_cmpgt_epi32_mask(cells, _mm512_set1_epi32(31));
    const I word = _mm512_mask_blend_epi32(in_high, low, high);
    const I bit = _mm512_and_si512(word, _mm512_set1_epi32(1));
    return _mm512_cmpeq_epi32_mask(bit, _mm512_set1_epi32(1));
  }
  static I mul4(I v) { return _mm512_slli_epi32(v, 2); }
  static I mul16(I v) { return _mm512_slli_epi32(v, 4); }
  // `value` where the mask is set, 0 elsewhere.
  static I int_where(M m, std::int32_t value) {
    return _mm512_maskz_mov_epi32(m, _mm512_set1_epi32(value));
  }
  // Four vectors whose lane k holds field 0, 1, 2, 3 of record k, or the other way round:
  // within each 128-bit quarter, as a 4 x 4 transpose.
  struct Quad {
    F a;
    F b;
    F c;
    F d;
  };
  static Quad transpose(F r0, F r1, F r2, F r3) {
    const F t0 = _mm512_unpacklo_ps(r0, r1);
    const F t1 = _mm512_unpacklo_ps(r2, r3);
    const F t2 = _mm512_unpackhi_ps(r0, r1);
    const F t3 = _mm512_unpackhi_ps(r2, r3);
    return {_mm512_shuffle_ps(t0, t1, 0x44), _mm512_shuffle_ps(t0, t1, 0xEE),
            _mm512_shuffle_ps(t2, t3, 0x44), _mm512_shuffle_ps(t2, t3, 0xEE)};
  }
  // The records of 16 bytes at table + at[k], lane k from record k: records k, k + 4, k + 8
  // and k + 12 share a register, one in each quarter; `table` is 16-byte aligned and every
  // at[k] a multiple of 4.
  static Quad records(const float* table, const std::int32_t* at) {
    const auto quarters = [&](int k) {
      // A broadcast from memory is a load alone, where an insert takes a shuffle too.
      const F low = _mm512_broadcast_f32x4(_mm_load_ps(table + at[k]));
      const F two = _mm512_insertf32x4(low, _mm_load_ps(table + at[k + 4]), 1);
      const F three = _mm512_insertf32x4(two, _mm_load_ps(table + at[k + 8]), 2);
      return _mm512_insertf32x4(three, _mm_load_ps(table + at[k + 12]), 3);
    };
    return transpose(quarters(0), quarters(1), quarters(2), quarters(3));
  }
  // Lane k's four fields as the record at to + k * stride (16-byte aligned).
  static void store_records(float* to, std::size_t stride, const Quad& fields) {
    const Quad r = transpose(fields.a, fields.b, fields.c, fields.d);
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
};
#elif defined(QUILLMERE_BATCH_UNIT_NEON)
// aarch64's Advanced SIMD. Unlike 32-bit Arm's NEON it honours the FPCR as scalar code does
// (subnormals kept unless FZ is set for both), divides exactly (fdiv) and converts NaN to 0 and
// out-of-range values to the nearest end (fcvtzs), so every operation here is the scalar one.
// Its fmax and fmin order -0 below +0, unlike the scalar compares: the clamps compare and
// select instead.
struct Unit {
  static constexpr std::size_t W = 4;
  static constexpr bool CELL_TABLES = false;  // corners read from the grid itself
  // Record tables from these batch lengths on, as for SSE2's four lanes: the break-even
  // lengths were measured there, not here (an emulator times nothing).
  static constexpr bool RECORD_TABLES = true;
  static constexpr std::size_t BILINEAR_RECORDS_MIN = 24;
  static constexpr std::size_t PLANE_RECORDS_MIN = 112;
  using F = float32x4_t;
  using I = int32x4_t;
  using M = uint32x4_t;
  static F load(const float* p) { return vld1q_f32(p); }
  static void store(float* p, F v) { vst1q_f32(p, v); }
  static I load_int(const std::int32_t* p) { return vld1q_s32(p); }
  static void store_int(std::int32_t* p, I v) { vst1q_s32(p, v); }
  static F splat(float f) { return vdupq_n_f32(f); }
  static I splat_int(std::int32_t i) { return vdupq_n_s32(i); }
  static F add(F a, F b) { return vaddq_f32(a, b); }
  static F sub(F a, F b) { return vsubq_f32(a, b); }
  static F mul(F a, F b) { return vmulq_f32(a, b); }
  static F div(F a, F b) { return vdivq_f32(a, b); }
  // Ordered comparisons: false where a NaN takes part, as in the scalar code.
  static M lt(F a, F b) { return vcltq_f32(a, b); }
  static M gt(F a, F b) { return vcgtq_f32(a, b); }
  static M ge(F a, F b) { return vcgeq_f32(a, b); }
  static M mask_or(M a, M b) { return vorrq_u32(a, b); }
  static M mask_and(M a, M b) { return vandq_u32(a, b); }
  static F or_bits(F a, F b) {
    return vreinterpretq_f32_u32(vorrq_u32(vreinterpretq_u32_f32(a), vreinterpretq_u32_f32(b)));
  }
  static bool no_bits(F a) { return vmaxvq_u32(vreinterpretq_u32_f32(a)) == 0; }
  static bool no_sign(F a) { return vmaxvq_u32(vshrq_n_u32(vreinterpretq_u32_f32(a), 31)) == 0; }
  static F select(M m, F a, F b) { return vbslq_f32(m, a, b); }
  static I select_int(M m, I a, I b) { return vbslq_s32(m, a, b); }
  static I truncate(F v) { return vcvtq_s32_f32(v); }
  // The scalar code's two compares: -0 and NaN pass (fmax would make -0 into +0).
  static F clamp(F c, F lo, F hi) {
    const F low = vbslq_f32(vcltq_f32(c, lo), lo, c);
    return vbslq_f32(vcgtq_f32(low, hi), hi, low);
  }
  // floor(t) for t in [0, 8] (or -0), where truncation is floor; fcvtzs turns NaN into 0.
  static I floor_index(F t) { return vcvtq_s32_f32(t); }
  // floor(q) clamped to 0..top: truncation agrees with floor from 1 on and gives at most 0
  // below it (NaN 0, -inf the least integer), and saturates high; the integer clamp does the
  // rest.
  static I floor_clamped(F q, std::int32_t top) {
    return vminq_s32(vmaxq_s32(vcvtq_s32_f32(q), vdupq_n_s32(0)), vdupq_n_s32(top));
  }
  static F to_float(I v) { return vcvtq_f32_s32(v); }
  static I add_int(I a, I b) { return vaddq_s32(a, b); }
  static I mul8(I v) { return vshlq_n_s32(v, 3); }
  static I mul9(I v) { return vaddq_s32(vshlq_n_s32(v, 3), v); }
  static I min_int(I a, I b) { return vminq_s32(a, b); }
  static F gather(const float* base, I index) {
    F v = vld1q_dup_f32(base + vgetq_lane_s32(index, 0));
    v = vld1q_lane_f32(base + vgetq_lane_s32(index, 1), v, 1);
    v = vld1q_lane_f32(base + vgetq_lane_s32(index, 2), v, 2);
    return vld1q_lane_f32(base + vgetq_lane_s32(index, 3), v, 3);
  }
  // The grid stays in memory; its entries are loaded lane by lane.
  using Grid = const float*;
  static Grid hold(const float* grid) { return grid; }
  static F read(Grid grid, I index) { return gather(grid, index); }
  // Row j's eight cells in byte j, bit i for cell (i, j): a table lookup puts a lane's row in
  // its low byte (the other bytes' indices are past the table, which reads 0), and shifting bit
  // i up to the sign and back down makes the mask.
  using SplitMask = uint8x16_t;
  static SplitMask split_mask(std::uint64_t main_cells) {
    return vcombine_u8(vcreate_u8(main_cells), vdup_n_u8(0));
  }
  static M split_bits(const SplitMask& rows, I i, I j) {
    const uint8x16_t at = vreinterpretq_u8_s32(vorrq_s32(j, vdupq_n_s32(-256)));
    const uint32x4_t word = vreinterpretq_u32_u8(vqtbl1q_u8(rows, at));
    const uint32x4_t at_sign = vshlq_u32(word, vsubq_s32(vdupq_n_s32(31), i));
    return vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_u32(at_sign), 31));
  }
  static I mul4(I v) { return vshlq_n_s32(v, 2); }
  static I mul16(I v) { return vshlq_n_s32(v, 4); }
  // `value` where the mask is set, 0 elsewhere.
  static I int_where(M m, std::int32_t value) {
    return vandq_s32(vreinterpretq_s32_u32(m), vdupq_n_s32(value));
  }
  // Four vectors whose lane k holds field 0, 1, 2, 3 of record k, or the other way round.
  struct Quad {
    F a;
    F b;
    F c;
    F d;
  };
  static Quad transpose(F r0, F r1, F r2, F r3) {
    const F t0 = vtrn1q_f32(r0, r1);  // r0.0 r1.0 r0.2 r1.2
    const F t1 = vtrn2q_f32(r0, r1);  // r0.1 r1.1 r0.3 r1.3
    const F t2 = vtrn1q_f32(r2, r3);
    const F t3 = vtrn2q_f32(r2, r3);
    const auto low = [](F p, F q) {
      return vreinterpretq_f32_f64(vtrn1q_f64(vreinterpretq_f64_f32(p), vreinterpretq_f64_f32(q)));
    };
    const auto high = [](F p, F q) {
      return vreinterpretq_f32_f64(vtrn2q_f64(vreinterpretq_f64_f32(p), vreinterpretq_f64_f32(q)));
    };
    return {low(t0, t2), low(t1, t3), high(t0, t2), high(t1, t3)};
  }
  // The records of 16 bytes at table + at[k], lane k from record k.
  static Quad records(const float* table, const std::int32_t* at) {
    return transpose(vld1q_f32(table + at[0]), vld1q_f32(table + at[1]), vld1q_f32(table + at[2]),
                     vld1q_f32(table + at[3]));
  }
  // Lane k's four fields as the record at to + k * stride.
  static void store_records(float* to, std::size_t stride, const Quad& fields) {
    const Quad r = transpose(fields.a, fields.b, fields.c, fields.d);
    vst1q_f32(to, r.a);
    vst1q_f32(to + stride, r.b);
    vst1q_f32(to + 2 * stride, r.c);
    vst1q_f32(to + 3 * stride, r.d);
  }
};
#else
using Unit = ScalarUnit;
#endif

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
