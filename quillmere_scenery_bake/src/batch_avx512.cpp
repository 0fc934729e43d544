// The batch kernels for AVX-512 (16 lanes, gathers, mask registers); built with -mavx512f, and
// called only where the CPU has AVX-512F.

#include "exact_arithmetic_guard.hpp"

#define QUILLMERE_BATCH_UNIT_AVX512
// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*, which its own -Wmaybe-uninitialized
// then reports where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "batch_kernels.hpp"
#include "batch_units.hpp"
#include "batch_variants.hpp"

namespace quillmere_scenery_bake::height::detail {

std::size_t bilinear_avx512(const float* grid, const float* xs, const float* ys, float* out,
                            std::size_t count) noexcept {
  bilinear_kernel<Unit>(grid, xs, ys, out, count);
  return count - count % Unit::W;
}

std::size_t triangle_plane_avx512(const float* grid, std::uint64_t main_cells, const float* xs,
                                  const float* ys, float* out, std::size_t count) noexcept {
  triangle_plane_kernel<Unit>(grid, main_cells, xs, ys, out, count);
  return count - count % Unit::W;
}

}  // namespace quillmere_scenery_bake::height::detail
