// The batch kernels for AVX2 (8 lanes, gathers); built with -mavx2, and called only where the
// CPU has AVX2.

#include "exact_arithmetic_guard.hpp"

#define QUILLMERE_BATCH_UNIT_AVX2
#include "batch_kernels.hpp"
#include "batch_units.hpp"
#include "batch_variants.hpp"

namespace quillmere_scenery_bake::height::detail {

std::size_t bilinear_avx2(const float* grid, const float* xs, const float* ys, float* out,
                          std::size_t count) noexcept {
  bilinear_kernel<Unit>(grid, xs, ys, out, count);
  return count - count % Unit::W;
}

std::size_t triangle_plane_avx2(const float* grid, std::uint64_t main_cells, const float* xs,
                                const float* ys, float* out, std::size_t count) noexcept {
  triangle_plane_kernel<Unit>(grid, main_cells, xs, ys, out, count);
  return count - count % Unit::W;
}

}  // namespace quillmere_scenery_bake::height::detail
