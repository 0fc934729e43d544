// The kernels of one vector unit, compiled once per unit with its flags (CMakeLists.txt):
// QUILLMERE_BATCH_UNIT_AVX2 (-mavx2) and QUILLMERE_BATCH_UNIT_AVX512 (-mavx512f) on x86-64,
// called only where the CPU has the unit, and QUILLMERE_BATCH_UNIT_NEON on aarch64; without
// any, the baseline: SSE2 on x86 (always there on x86-64, and what the library needs on i686),
// one plain lane elsewhere (aarch64 included, so that its plain path stays there to force).

#include "exact_arithmetic_guard.hpp"

#if defined(QUILLMERE_BATCH_UNIT_AVX2)
#define QUILLMERE_BATCH_KERNELS AVX2_KERNELS
#elif defined(QUILLMERE_BATCH_UNIT_AVX512)
#define QUILLMERE_BATCH_KERNELS AVX512_KERNELS
// GCC 12's AVX-512 intrinsics start from _mm512_undefined_* (a variable initialised from
// itself), which its own -Wmaybe-uninitialized and, once the record tables inline them into
// one function, -Wuninitialized then report where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#elif defined(QUILLMERE_BATCH_UNIT_NEON)
#define QUILLMERE_BATCH_KERNELS NEON_KERNELS
#else
#define QUILLMERE_BATCH_KERNELS BASELINE_KERNELS
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define QUILLMERE_BATCH_UNIT_SSE2
#endif
#endif

#include "batch_kernels.hpp"
#include "batch_variants.hpp"

namespace quillmere_scenery_bake::height::detail {
namespace {

std::size_t bilinear(const float* grid, const float* xs, const float* ys, float* out,
                     std::size_t count) noexcept {
  bilinear_kernel<Unit>(grid, xs, ys, out, count);
  return count - count % Unit::W;
}

std::size_t triangle_plane(const float* grid, std::uint64_t main_cells, const float* xs,
                           const float* ys, float* out, std::size_t count) noexcept {
  triangle_plane_kernel<Unit>(grid, main_cells, xs, ys, out, count);
  return count - count % Unit::W;
}

void bilinear_lattice(const float* grid, const float* xs, std::size_t columns, const float* ys,
                      std::size_t rows, float* out) noexcept {
  bilinear_lattice_kernel<Unit>(grid, xs, columns, ys, rows, out);
}

void triangle_plane_lattice(const float* grid, std::uint64_t main_cells, const float* xs,
                            std::size_t columns, const float* ys, std::size_t rows,
                            float* out) noexcept {
  triangle_plane_lattice_kernel<Unit>(grid, main_cells, xs, columns, ys, rows, out);
}

}  // namespace

extern const BatchKernels QUILLMERE_BATCH_KERNELS;
const BatchKernels QUILLMERE_BATCH_KERNELS{bilinear, triangle_plane, bilinear_lattice,
                                           triangle_plane_lattice};

}  // namespace quillmere_scenery_bake::height::detail
