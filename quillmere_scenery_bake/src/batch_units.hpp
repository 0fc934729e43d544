#pragma once

// The vector units the batch kernels are written over (see batch_kernels.hpp). A file includes
// this after choosing its unit with QUILLMERE_BATCH_UNIT_* and compiling with its flags.

#include <array>
#include <cstdint>
#include <cstring>

#if defined(QUILLMERE_BATCH_UNIT_SSE2) || defined(QUILLMERE_BATCH_UNIT_AVX2) || \
    defined(QUILLMERE_BATCH_UNIT_AVX512)
#include <immintrin.h>
#endif

namespace quillmere_scenery_bake::height::detail {
namespace {

// The split direction of cell number c (0..63) from the landblock's 64-bit mask, halved.
inline bool split_bit(std::uint32_t cell, std::uint32_t lo, std::uint32_t hi) {
  return ((cell < 32 ? lo >> cell : hi >> (cell - 32)) & 1U) != 0;
}

// One lane, plain arithmetic: the scalar samplers' own operations. The lattice kernels reduce
// a row's coordinate with it, and targets without a vector unit this code knows use it for all.
struct ScalarUnit {
  static constexpr std::size_t W = 1;
  static constexpr bool CELL_TABLES = false;  // corners read from the grid itself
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
  static M split_bits(I cell, std::uint32_t lo, std::uint32_t hi) {
    return split_bit(static_cast<std::uint32_t>(cell), lo, hi);
  }
};

#if defined(QUILLMERE_BATCH_UNIT_SSE2)
struct Unit {
  static constexpr std::size_t W = 4;
  static constexpr bool CELL_TABLES = false;  // corners read from the grid itself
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
  static F select(M m, F a, F b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
  static I select_int(M m, I a, I b) {
    const I mi = _mm_castps_si128(m);
    return _mm_or_si128(_mm_and_si128(mi, a), _mm_andnot_si128(mi, b));
  }
  static I truncate(F v) { return _mm_cvttps_epi32(v); }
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
  static M split_bits(I cells, std::uint32_t lo, std::uint32_t hi) {
    alignas(16) std::uint32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), cells);
    alignas(16) std::int32_t bits[4];
    for (int k = 0; k < 4; ++k) {
      bits[k] = split_bit(at[k], lo, hi) ? -1 : 0;
    }
    return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(bits)));
  }
};
#elif defined(QUILLMERE_BATCH_UNIT_AVX2)
struct Unit {
  static constexpr std::size_t W = 8;
  static constexpr bool CELL_TABLES = false;  // corners read from the grid itself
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
  static F select(M m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
  static I select_int(M m, I a, I b) {
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(b), _mm256_castsi256_ps(a), m));
  }
  static I truncate(F v) { return _mm256_cvttps_epi32(v); }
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
  static M split_bits(I cells, std::uint32_t lo, std::uint32_t hi) {
    // Cells 0..31 read the low half, 32..63 the high half, each shifted by cell % 32.
    const I count = _mm256_and_si256(cells, _mm256_set1_epi32(31));
    const I low = _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(lo)), count);
    const I high = _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(hi)), count);
    const I in_high = _mm256_cmpgt_epi32(cells, _mm256_set1_epi32(31));
    const I word = _mm256_blendv_epi8(low, high, in_high);
    const I bit = _mm256_and_si256(word, _mm256_set1_epi32(1));
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(bit, _mm256_set1_epi32(1)));
  }
};
#elif defined(QUILLMERE_BATCH_UNIT_AVX512)
struct Unit {
  static constexpr std::size_t W = 16;
  static constexpr bool CELL_TABLES = true;  // see CellGrid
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
  static F select(M m, F a, F b) { return _mm512_mask_blend_ps(m, b, a); }
  static I select_int(M m, I a, I b) { return _mm512_mask_blend_epi32(m, b, a); }
  static I truncate(F v) { return _mm512_cvttps_epi32(v); }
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
  static M split_bits(I cells, std::uint32_t lo, std::uint32_t hi) {
    // Cells 0..31 read the low half, 32..63 the high half, each shifted by cell % 32.
    const I count = _mm512_and_si512(cells, _mm512_set1_epi32(31));
    const I low = _mm512_srlv_epi32(_mm512_set1_epi32(static_cast<std::int32_t>(lo)), count);
    const I high = _mm512_srlv_epi32(_mm512_set1_epi32(static_cast<std::int32_t>(hi)), count);
    const __mmask16 in_high = _mm512_cmpgt_epi32_mask(cells, _mm512_set1_epi32(31));
    const I word = _mm512_mask_blend_epi32(in_high, low, high);
    const I bit = _mm512_and_si512(word, _mm512_set1_epi32(1));
    return _mm512_cmpeq_epi32_mask(bit, _mm512_set1_epi32(1));
  }
};
#else
using Unit = ScalarUnit;
#endif

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
