#pragma once

// The batch samplers' arithmetic, written once over a vector unit V and compiled once per unit
// (batch_baseline.cpp, batch_avx2.cpp, batch_avx512.cpp), each file with its own target flags.
// Every lane performs the scalar samplers' operations in their order, with the choices made by
// bit-mask selects, so each lane's result has the scalar result's bits.
//
// Everything here has internal linkage: a function compiled for AVX-512 must never be the copy
// the linker keeps for a file built for the baseline. The kernels take raw pointers and use
// only V's operations and plain arithmetic, no inline function of a shared header.

#include <cstddef>
#include <cstdint>

namespace quillmere_scenery_bake::height::detail {
namespace {

// V provides, for W lanes: F (floats), I (32-bit integers), M (lane masks) and
//   load(p), store(p, F), splat(f), splat_int(i), add, sub, mul, div (true division),
//   lt, gt, ge (masks, false where a NaN takes part), select(M, a, b) (a where set),
//   select_int, truncate(F) -> I (in-range lanes only), to_float(I), add_int, mul8(I), mul9(I),
//   min_int(I, I), gather(const float*, I), split_bits(I cells, lo, hi) -> M, mask_or.

template <typename V>
struct BilinearAxis {
  typename V::I index;
  typename V::I next;
  typename V::F fraction;
};

template <typename V>
inline BilinearAxis<V> bilinear_axis(typename V::F c) {
  const typename V::F zero = V::splat(0.0F);
  const typename V::F far_edge = V::splat(192.0F);
  // As the scalar code: below 0 becomes 0, above 192 becomes 192; -0 and NaN stay.
  c = V::select(V::lt(c, zero), zero, c);
  c = V::select(V::gt(c, far_edge), far_edge, c);
  const typename V::F t = V::div(c, V::splat(24.0F));
  const typename V::I index =
      V::select_int(V::ge(t, V::splat(1.0F)), V::truncate(t), V::splat_int(0));
  const typename V::I next = V::min_int(V::add_int(index, V::splat_int(1)), V::splat_int(8));
  return {index, next, V::sub(t, V::to_float(index))};
}

template <typename V>
inline void bilinear_kernel(const float* grid, const float* xs, const float* ys, float* out,
                            std::size_t count) {
  const typename V::F one = V::splat(1.0F);
  for (std::size_t k = 0; k + V::W <= count; k += V::W) {
    const BilinearAxis<V> ax = bilinear_axis<V>(V::load(xs + k));
    const BilinearAxis<V> ay = bilinear_axis<V>(V::load(ys + k));
    const typename V::I row = V::mul9(ax.index);
    const typename V::I next_row = V::mul9(ax.next);
    const typename V::F h00 = V::gather(grid, V::add_int(row, ay.index));
    const typename V::F h10 = V::gather(grid, V::add_int(next_row, ay.index));
    const typename V::F h01 = V::gather(grid, V::add_int(row, ay.next));
    const typename V::F h11 = V::gather(grid, V::add_int(next_row, ay.next));
    const typename V::F f = ax.fraction;
    const typename V::F g = ay.fraction;
    const typename V::F one_minus_f = V::sub(one, f);
    const typename V::F one_minus_g = V::sub(one, g);
    typename V::F sum =
        V::add(V::mul(V::mul(h00, one_minus_f), one_minus_g), V::mul(V::mul(h10, f), one_minus_g));
    sum = V::add(sum, V::mul(V::mul(h01, one_minus_f), g));
    sum = V::add(sum, V::mul(V::mul(h11, f), g));
    V::store(out + k, sum);
  }
}

// floor(c / 24) clamped to 0..7, as the scalar code: NaN and anything below 1 give 0.
template <typename V>
inline typename V::I clamped_cell(typename V::F c) {
  const typename V::F q = V::div(c, V::splat(24.0F));
  const typename V::I inner =
      V::select_int(V::ge(q, V::splat(1.0F)), V::truncate(q), V::splat_int(0));
  return V::select_int(V::ge(q, V::splat(7.0F)), V::splat_int(7), inner);
}

struct Point {
  float x;
  float y;
  float z;
};

// `main_cells` has bit i * 8 + j set where cell (i, j) of the landblock is MainDiagonal.
template <typename V>
inline void triangle_plane_kernel(const float* grid, std::uint64_t main_cells, const float* xs,
                                  const float* ys, float* out, std::size_t count) {
  using F = typename V::F;
  const F cell_size = V::splat(24.0F);
  const F r = V::splat(1.0F / -576.0F);  // 1 / D, D = -576 in every cell
  const auto lo = static_cast<std::uint32_t>(main_cells);
  const auto hi = static_cast<std::uint32_t>(main_cells >> 32U);
  for (std::size_t k = 0; k + V::W <= count; k += V::W) {
    const F x = V::load(xs + k);
    const F y = V::load(ys + k);
    const typename V::I i = clamped_cell<V>(x);
    const typename V::I j = clamped_cell<V>(y);
    const F x0 = V::mul(V::to_float(i), cell_size);
    const F y0 = V::mul(V::to_float(j), cell_size);
    const F x1 = V::add(x0, cell_size);
    const F y1 = V::add(y0, cell_size);
    const typename V::I corner = V::add_int(V::mul9(i), j);
    const F h00 = V::gather(grid, corner);
    const F h01 = V::gather(grid, V::add_int(corner, V::splat_int(1)));
    const F h10 = V::gather(grid, V::add_int(corner, V::splat_int(9)));
    const F h11 = V::gather(grid, V::add_int(corner, V::splat_int(10)));
    const typename V::M main = V::split_bits(V::add_int(V::mul8(i), j), lo, hi);

    // Barycentric weights in the first triangle A = (x0, y0), B = (x1, y0), C.
    const F cx = V::select(main, x1, x0);
    const F cy = y1;
    const F s =
        V::mul(V::add(V::add(V::sub(V::mul(cy, x0), V::mul(cx, y0)), V::mul(V::sub(y0, cy), x)),
                      V::mul(V::sub(cx, x0), y)),
               r);
    const F t =
        V::mul(V::add(V::add(V::sub(V::mul(cx, y0), V::mul(cy, x1)), V::mul(V::sub(cy, y0), x)),
                      V::mul(V::sub(x1, cx), y)),
               r);
    const typename V::M outside =
        V::mask_or(V::mask_or(V::lt(s, V::splat(0.0F)), V::lt(t, V::splat(0.0F))),
                   V::gt(t, V::sub(V::splat(1.0F), s)));

    // AntiDiagonal: first (p00, p01, p10), second (p10, p01, p11);
    // MainDiagonal: first (p00, p11, p10), second (p01, p11, p00).
    const F v0x = V::select(outside, V::select(main, x0, x1), x0);
    const F v0y = V::select(outside, V::select(main, y1, y0), y0);
    const F v0z = V::select(outside, V::select(main, h01, h10), h00);
    const F v1x = V::select(main, x1, x0);
    const F v1y = y1;
    const F v1z = V::select(main, h11, h01);
    const F v2x = V::select(outside, V::select(main, x0, x1), x1);
    const F v2y = V::select(outside, V::select(main, y0, y1), y0);
    const F v2z = V::select(outside, V::select(main, h00, h11), h10);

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
    V::store(out + k, V::div(V::sub(V::sub(d, V::mul(nx, x)), V::mul(ny, y)), nz));
  }
}

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
