// The batch kernels for the baseline vector unit: SSE2 on x86 (always there on x86-64, and
// what the library needs on i686), one plain lane elsewhere.

#include "exact_arithmetic_guard.hpp"

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define QUILLMERE_BATCH_UNIT_SSE2
#endif
#include "batch_kernels.hpp"
#include "batch_units.hpp"
#include "batch_variants.hpp"

namespace quillmere_scenery_bake::height::detail {

std::size_t bilinear_baseline(const float* grid, const float* xs, const float* ys, float* out,
                              std::size_t count) noexcept {
  bilinear_kernel<Unit>(grid, xs, ys, out, count);
  return count - count % Unit::W;
}

std::size_t triangle_plane_baseline(const float* grid, std::uint64_t main_cells, const float* xs,
                                    const float* ys, float* out, std::size_t count) noexcept {
  triangle_plane_kernel<Unit>(grid, main_cells, xs, ys, out, count);
  return count - count % Unit::W;
}

}  // namespace quillmere_scenery_bake::height::detail
