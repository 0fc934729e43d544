#pragma once

// aarch64's Advanced SIMD, four lanes (vector_unit.hpp has the contracts). Unlike 32-bit Arm's
// NEON it honours the FPCR as scalar code does (subnormals kept unless FZ is set for both),
// divides exactly (fdiv) and converts NaN to 0 and out-of-range values to the nearest end
// (fcvtzs). Its fmax and fmin order -0 below +0, unlike the scalar compares: the clamps compare
// and select instead.

#include "vector_unit.hpp"

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#if defined(__ARM_BIG_ENDIAN)
#error "the NEON unit's split lookup takes a lane's low byte as its first: little-endian only"
#endif

namespace quillmere_scenery_bake::height::detail {
namespace {

struct NeonUnit {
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
  // Ordered comparisons: false where a NaN takes part.
  static M lt(F a, F b) { return vcltq_f32(a, b); }
  static M gt(F a, F b) { return vcgtq_f32(a, b); }
  static M mask_or(M a, M b) { return vorrq_u32(a, b); }
  static M mask_and(M a, M b) { return vandq_u32(a, b); }
  static F or_bits(F a, F b) {
    return vreinterpretq_f32_u32(vorrq_u32(vreinterpretq_u32_f32(a), vreinterpretq_u32_f32(b)));
  }
  static bool no_bits(F a) { return vmaxvq_u32(vreinterpretq_u32_f32(a)) == 0; }
  static bool no_sign(F a) { return vmaxvq_u32(vshrq_n_u32(vreinterpretq_u32_f32(a), 31)) == 0; }
  static F select(M m, F a, F b) { return vbslq_f32(m, a, b); }
  // The scalar code's two compares (fmax would make -0 into +0).
  static F clamp(F c, F lo, F hi) {
    const F low = vbslq_f32(vcltq_f32(c, lo), lo, c);
    return vbslq_f32(vcgtq_f32(low, hi), hi, low);
  }
  // Truncation is floor there; fcvtzs turns NaN into 0.
  static I floor_index(F t) { return vcvtq_s32_f32(t); }
  // Truncation agrees with floor from 1 on and gives at most 0 below it (NaN 0, -inf the least
  // integer), and saturates high; the integer clamp does the rest.
  static I floor_clamped(F q, std::int32_t top) {
    return vminq_s32(vmaxq_s32(vcvtq_s32_f32(q), vdupq_n_s32(0)), vdupq_n_s32(top));
  }
  static F to_float(I v) { return vcvtq_f32_s32(v); }
  static I add_int(I a, I b) { return vaddq_s32(a, b); }
  static I mul4(I v) { return vshlq_n_s32(v, 2); }
  static I mul8(I v) { return vshlq_n_s32(v, 3); }
  static I mul9(I v) { return vaddq_s32(vshlq_n_s32(v, 3), v); }
  static I mul16(I v) { return vshlq_n_s32(v, 4); }
  static I min_int(I a, I b) { return vminq_s32(a, b); }
  static I int_where(M m, std::int32_t value) {
    return vandq_s32(vreinterpretq_s32_u32(m), vdupq_n_s32(value));
  }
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
  using Splits = uint8x16_t;
  static Splits hold_splits(MainDiagonalCells cells) {
    return vcombine_u8(vcreate_u8(cells.bits), vdup_n_u8(0));
  }
  static M main_diagonal(const Splits& rows, I i, I j) {
    const uint8x16_t at = vreinterpretq_u8_s32(vorrq_s32(j, vdupq_n_s32(-256)));
    const uint32x4_t word = vreinterpretq_u32_u8(vqtbl1q_u8(rows, at));
    const uint32x4_t at_sign = vshlq_u32(word, vsubq_s32(vdupq_n_s32(31), i));
    return vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_u32(at_sign), 31));
  }
  static Quad<NeonUnit> records(const float* table, const std::int32_t* at) {
    return transpose(vld1q_f32(table + at[0]), vld1q_f32(table + at[1]), vld1q_f32(table + at[2]),
                     vld1q_f32(table + at[3]));
  }
  static void store_records(float* to, std::size_t stride, const Quad<NeonUnit>& fields) {
    const Quad<NeonUnit> r = transpose(fields.a, fields.b, fields.c, fields.d);
    vst1q_f32(to, r.a);
    vst1q_f32(to + stride, r.b);
    vst1q_f32(to + 2 * stride, r.c);
    vst1q_f32(to + 3 * stride, r.d);
  }

 private:
  static Quad<NeonUnit> transpose(F r0, F r1, F r2, F r3) {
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
};

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
