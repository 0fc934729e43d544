#pragma once

// The triangle plane's steps in lanes, by the scalar sampler's operations in its order
// (height.cpp): the clamped cell, the test against the cell's first triangle and the plane
// through a triangle's corners.

#include "vector_unit.hpp"

#include <cstddef>
#include <cstdint>

namespace quillmere_scenery_bake::height::detail {
namespace {

// floor(c / 24) clamped to 0..7: NaN and anything below 1 give 0.
template <VectorUnitOperations V>
inline typename V::I clamped_cell(typename V::F c) {
  return V::floor_clamped(V::div(c, V::splat(CELL_SIZE)), lane_int(LAST_CELL));
}

// The cell (i, j) that (x, y) falls in, its corners' coordinates and its index j * 8 + i.
template <VectorUnitOperations V>
struct CellFrame {
  typename V::I i;
  typename V::I j;
  typename V::F x0;
  typename V::F y0;
  typename V::F x1;
  typename V::F y1;
  typename V::I cell;
};

template <VectorUnitOperations V>
inline CellFrame<V> cell_frame(typename V::F x, typename V::F y) {
  const typename V::F cell_size = V::splat(CELL_SIZE);
  const typename V::I i = clamped_cell<V>(x);
  const typename V::I j = clamped_cell<V>(y);
  const typename V::F x0 = V::mul(V::to_float(i), cell_size);
  const typename V::F y0 = V::mul(V::to_float(j), cell_size);
  return {i, j, x0, y0, V::add(x0, cell_size), V::add(y0, cell_size), V::add_int(V::mul8(j), i)};
}

// The plane through V0, V1, V2; its height at (x, y) is ((d - nx * x) - ny * y) / nz.
template <VectorUnitOperations V>
struct Plane {
  typename V::F nx;
  typename V::F ny;
  typename V::F nz;
  typename V::F d;
};

template <VectorUnitOperations V>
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

// Whether (x, y) lies outside the first triangle A = (x0, y0), B = (x1, y0), C = (cx, y1) of its
// cell (cx is x1 where the cell is MainDiagonal, else x0), by the scalar code's barycentric
// weights.
template <VectorUnitOperations V>
inline typename V::M outside_first_triangle_of(typename V::F x, typename V::F y, typename V::F x0,
                                               typename V::F y0, typename V::F x1, typename V::F y1,
                                               typename V::F cx) {
  using F = typename V::F;
  const F r = V::splat(WEIGHT_SCALE);
  const F cy = y1;
  // y0 - cy is -24 and cy - y0 is 24 exactly in every cell (whole numbers below 2^24); and
  // (-24) * x is -(24 * x) exactly, so adding it is subtracting 24 * x.
  const F across = V::mul(V::splat(CELL_SIZE), x);
  const F s = V::mul(
      V::add(V::sub(V::sub(V::mul(cy, x0), V::mul(cx, y0)), across), V::mul(V::sub(cx, x0), y)), r);
  const F t = V::mul(
      V::add(V::add(V::sub(V::mul(cx, y0), V::mul(cy, x1)), across), V::mul(V::sub(x1, cx), y)), r);
  // Beyond the edge y = y0 only where y < y0, as the scalar code.
  return V::mask_or(V::mask_or(V::lt(s, V::splat(0.0F)), V::lt(t, V::splat(0.0F))),
                    V::mask_and(V::gt(t, V::sub(V::splat(1.0F), s)), V::lt(y, y0)));
}

template <VectorUnitOperations V>
inline typename V::M outside_first_triangle(typename V::F x, typename V::F y, typename V::F x0,
                                            typename V::F y0, typename V::F x1, typename V::F y1,
                                            typename V::M main) {
  return outside_first_triangle_of<V>(x, y, x0, y0, x1, y1, V::select(main, x1, x0));
}

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
