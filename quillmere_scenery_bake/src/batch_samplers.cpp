// The batch and lattice samplers' dispatch: checks the spans, picks the variant's kernels
// (batch_variants.hpp) and finishes a batch's tail with the scalar samplers.

#include "batch_variants.hpp"
#include "exact_arithmetic_guard.hpp"

#include <quillmere_scenery_bake/height.hpp>

#include <array>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere_scenery_bake::height {
namespace {

std::string error_prefix(const char* sampler) {
  return std::string{"quillmere_scenery_bake: "} + sampler + ": ";
}

void require_equal_sizes(const char* sampler, std::size_t xs, std::size_t ys, std::size_t out) {
  if (xs == ys && ys == out) {
    return;
  }
  throw std::invalid_argument(error_prefix(sampler) + "xs holds " + std::to_string(xs) +
                              " values, ys " + std::to_string(ys) + " and out " +
                              std::to_string(out) + "; all three must match");
}

void require_lattice_size(const char* sampler, std::size_t xs, std::size_t ys, std::size_t out) {
  std::size_t needed = 0;
  const bool overflows = __builtin_mul_overflow(xs, ys, &needed);
  if (!overflows && needed == out) {
    return;
  }
  throw std::invalid_argument(error_prefix(sampler) + "xs holds " + std::to_string(xs) +
                              " values and ys " + std::to_string(ys) + ", so out must hold " +
                              (overflows ? std::string{"more values than a size_t counts"}
                                         : std::to_string(needed) + " (ys rows of xs)") +
                              "; it holds " + std::to_string(out));
}

// Each variant's kernels where this build has them, by the variant's value.
constexpr std::array<const detail::BatchKernels*, BATCH_VARIANTS.size()> KERNELS {
  &detail::BASELINE_KERNELS,
#if defined(QUILLMERE_BATCH_X86_64_UNITS)
      &detail::AVX2_KERNELS, &detail::AVX512_KERNELS,
#else
      nullptr, nullptr,
#endif
#if defined(QUILLMERE_BATCH_AARCH64_UNITS)
      &detail::NEON_KERNELS
#else
      nullptr
#endif
};

const detail::BatchKernels& kernels_of(BatchVariant variant) {
  if (!batch_variant_supported(variant)) {
    throw std::invalid_argument(
        "quillmere_scenery_bake: batch variant " + std::to_string(static_cast<unsigned>(variant)) +
        " (Baseline 0, Avx2 1, Avx512 2, Neon 3) is not supported by this build or this CPU; see "
        "batch_variant_supported");
  }
  return *KERNELS[static_cast<std::size_t>(variant)];
}

// Bit j * 8 + i is set where cell (i, j) of the landblock is MainDiagonal. get_split_dir's
// v = gy * (gx * A + B) - gx * C - D, wrapping, grows by a = gx * A + B at each step of gy and
// by gy * A - C at each step of gx: eight columns of cells take additions only.
std::uint64_t main_diagonal_cells(std::uint16_t landblock_key) noexcept {
  constexpr std::uint32_t A = 214614067U;
  constexpr std::uint32_t B = 1813693831U;
  constexpr std::uint32_t C = 1109124029U;
  constexpr std::uint32_t D = 1369149221U;
  const std::uint32_t gx0 = (landblock_key >> 8U) * CELLS_PER_SIDE;
  const std::uint32_t gy0 = (landblock_key & 0xFFU) * CELLS_PER_SIDE;
  const std::uint32_t step0 = gx0 * A + B;             // a in column 0
  const std::uint32_t v0 = gy0 * step0 - gx0 * C - D;  // v of cell (0, 0)
  const std::uint32_t across = gy0 * A - C;            // v's growth from one column to the next
  std::uint64_t cells = 0;
#if defined(__SSE2__)
  // Columns 0..3 and 4..7 in two vectors, built in registers (a vector loaded from scalars just
  // stored would wait on store forwarding).
  const auto lanes = [](std::uint32_t first, std::uint32_t delta) {
    return _mm_setr_epi32(
        static_cast<std::int32_t>(first), static_cast<std::int32_t>(first + delta),
        static_cast<std::int32_t>(first + 2 * delta), static_cast<std::int32_t>(first + 3 * delta));
  };
  const __m128i step_low = lanes(step0, A);
  const __m128i step_high =
      _mm_add_epi32(step_low, _mm_set1_epi32(static_cast<std::int32_t>(4 * A)));
  __m128i v_low = lanes(v0, across);
  __m128i v_high = _mm_add_epi32(v_low, _mm_set1_epi32(static_cast<std::int32_t>(4 * across)));
  for (std::uint32_t j = 0; j < CELLS_PER_SIDE; ++j) {
    // The sign bits of columns 0..3 and 4..7: MainDiagonal where v is negative.
    const auto row = static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(v_low))) |
                     static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(v_high))) << 4U;
    cells |= std::uint64_t{row} << (j * CELLS_PER_SIDE);
    v_low = _mm_add_epi32(v_low, step_low);
    v_high = _mm_add_epi32(v_high, step_high);
  }
#else
  for (std::uint32_t i = 0; i < CELLS_PER_SIDE; ++i) {
    const std::uint32_t step = step0 + i * A;
    std::uint32_t v = v0 + i * across;
    for (std::uint32_t j = 0; j < CELLS_PER_SIDE; ++j) {
      cells |= std::uint64_t{v >> 31U} << (j * CELLS_PER_SIDE + i);
      v += step;
    }
  }
#endif
  return cells;
}

}  // namespace

bool batch_variant_supported(BatchVariant variant) noexcept {
#if defined(__x86_64__) && defined(QUILLMERE_BATCH_X86_64_UNITS)
  switch (variant) {
    case BatchVariant::Baseline:
      return true;
    case BatchVariant::Avx2:
      return static_cast<bool>(__builtin_cpu_supports("avx2"));
    case BatchVariant::Avx512:
      return static_cast<bool>(__builtin_cpu_supports("avx512f"));
    case BatchVariant::Neon:
      return false;
  }
  return false;
#elif defined(QUILLMERE_BATCH_AARCH64_UNITS)
  // Advanced SIMD is part of every aarch64 CPU the Linux and Apple ABIs run on; the compiler
  // already emits it for plain code there.
  return variant == BatchVariant::Baseline || variant == BatchVariant::Neon;
#else
  return variant == BatchVariant::Baseline;
#endif
}

BatchVariant widest_batch_variant() noexcept {
  if (batch_variant_supported(BatchVariant::Avx512)) {
    return BatchVariant::Avx512;
  }
  // Reached on CPUs without AVX-512 only, so coverage on one machine cannot see every way.
  // GCOVR_EXCL_START
  if (batch_variant_supported(BatchVariant::Avx2)) {
    return BatchVariant::Avx2;
  }
  if (batch_variant_supported(BatchVariant::Neon)) {
    return BatchVariant::Neon;
  }
  return BatchVariant::Baseline;
  // GCOVR_EXCL_STOP
}

void bilinear_heights_from_grid(const HeightGrid& grid, std::span<const float> xs,
                                std::span<const float> ys, std::span<float> out,
                                BatchVariant variant) {
  require_equal_sizes("bilinear_heights_from_grid", xs.size(), ys.size(), out.size());
  const detail::BatchKernels& kernels = kernels_of(variant);
  const std::size_t count = out.size();
  const std::size_t done = kernels.bilinear(grid.data(), xs.data(), ys.data(), out.data(), count);
  for (std::size_t k = done; k < count; ++k) {
    out[k] = bilinear_height_from_grid(grid, xs[k], ys[k]);
  }
}

void bilinear_heights_from_grid(const HeightGrid& grid, std::span<const float> xs,
                                std::span<const float> ys, std::span<float> out) {
  bilinear_heights_from_grid(grid, xs, ys, out, widest_batch_variant());
}

void triangle_plane_heights_from_grid(const HeightGrid& grid, std::uint16_t landblock_key,
                                      std::span<const float> xs, std::span<const float> ys,
                                      std::span<float> out, BatchVariant variant) {
  require_equal_sizes("triangle_plane_heights_from_grid", xs.size(), ys.size(), out.size());
  const detail::BatchKernels& kernels = kernels_of(variant);
  const std::size_t count = out.size();
  const std::size_t done = kernels.triangle_plane(grid.data(), main_diagonal_cells(landblock_key),
                                                  xs.data(), ys.data(), out.data(), count);
  for (std::size_t k = done; k < count; ++k) {
    out[k] = triangle_plane_height_from_grid(grid, landblock_key, xs[k], ys[k]);
  }
}

void triangle_plane_heights_from_grid(const HeightGrid& grid, std::uint16_t landblock_key,
                                      std::span<const float> xs, std::span<const float> ys,
                                      std::span<float> out) {
  triangle_plane_heights_from_grid(grid, landblock_key, xs, ys, out, widest_batch_variant());
}

void bilinear_heights_on_lattice(const HeightGrid& grid, std::span<const float> xs,
                                 std::span<const float> ys, std::span<float> out,
                                 BatchVariant variant) {
  require_lattice_size("bilinear_heights_on_lattice", xs.size(), ys.size(), out.size());
  kernels_of(variant).bilinear_lattice(grid.data(), xs.data(), xs.size(), ys.data(), ys.size(),
                                       out.data());
}

void bilinear_heights_on_lattice(const HeightGrid& grid, std::span<const float> xs,
                                 std::span<const float> ys, std::span<float> out) {
  bilinear_heights_on_lattice(grid, xs, ys, out, widest_batch_variant());
}

void triangle_plane_heights_on_lattice(const HeightGrid& grid, std::uint16_t landblock_key,
                                       std::span<const float> xs, std::span<const float> ys,
                                       std::span<float> out, BatchVariant variant) {
  require_lattice_size("triangle_plane_heights_on_lattice", xs.size(), ys.size(), out.size());
  kernels_of(variant).triangle_plane_lattice(grid.data(), main_diagonal_cells(landblock_key),
                                             xs.data(), xs.size(), ys.data(), ys.size(),
                                             out.data());
}

void triangle_plane_heights_on_lattice(const HeightGrid& grid, std::uint16_t landblock_key,
                                       std::span<const float> xs, std::span<const float> ys,
                                       std::span<float> out) {
  triangle_plane_heights_on_lattice(grid, landblock_key, xs, ys, out, widest_batch_variant());
}

}  // namespace quillmere_scenery_bake::height
