#include "batch_variants.hpp"
#include "exact_arithmetic_guard.hpp"
#include "landblock_cells.hpp"

#include <quillmere_scenery_bake/height.hpp>

#include <stdexcept>
#include <string>

namespace quillmere_scenery_bake::height {
namespace {

void require_equal_sizes(const char* sampler, std::size_t xs, std::size_t ys, std::size_t out) {
  if (xs == ys && ys == out) {
    return;
  }
  throw std::invalid_argument(std::string{"quillmere_scenery_bake: "} + sampler + ": xs holds " +
                              std::to_string(xs) + " values, ys " + std::to_string(ys) +
                              " and out " + std::to_string(out) + "; all three must match");
}

void require_supported(BatchVariant variant) {
  if (!batch_variant_supported(variant)) {
    throw std::invalid_argument(
        "quillmere_scenery_bake: batch variant " + std::to_string(static_cast<unsigned>(variant)) +
        " (Baseline 0, Avx2 1, Avx512 2) is not supported by this build or this CPU; see "
        "batch_variant_supported");
  }
}

// Bit i * 8 + j is set where cell (i, j) of the landblock is MainDiagonal.
std::uint64_t main_diagonal_cells(std::uint16_t landblock_key) noexcept {
  std::uint64_t cells = 0;
  for (std::uint32_t i = 0; i < CELLS_PER_SIDE; ++i) {
    for (std::uint32_t j = 0; j < CELLS_PER_SIDE; ++j) {
      if (detail::split_dir_in_landblock(landblock_key, i, j) == SplitDir::MainDiagonal) {
        cells |= std::uint64_t{1} << (i * CELLS_PER_SIDE + j);
      }
    }
  }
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
  }
  return false;
#else
  return variant == BatchVariant::Baseline;
#endif
}

BatchVariant widest_batch_variant() noexcept {
  if (batch_variant_supported(BatchVariant::Avx512)) {
    return BatchVariant::Avx512;
  }
  // Reached on CPUs without AVX-512 only, so coverage on one machine cannot see both ways.
  // GCOVR_EXCL_START
  if (batch_variant_supported(BatchVariant::Avx2)) {
    return BatchVariant::Avx2;
  }
  return BatchVariant::Baseline;
  // GCOVR_EXCL_STOP
}

void bilinear_heights_from_grid(const HeightGrid& grid, std::span<const float> xs,
                                std::span<const float> ys, std::span<float> out,
                                BatchVariant variant) {
  require_equal_sizes("bilinear_heights_from_grid", xs.size(), ys.size(), out.size());
  require_supported(variant);
  const std::size_t count = out.size();
  std::size_t done = 0;
#if defined(__x86_64__) && defined(QUILLMERE_BATCH_X86_64_UNITS)
  // Reached only where the CPU has the unit. GCOVR_EXCL_START
  if (variant == BatchVariant::Avx512) {
    done = detail::bilinear_avx512(grid.data(), xs.data(), ys.data(), out.data(), count);
  } else if (variant == BatchVariant::Avx2) {
    done = detail::bilinear_avx2(grid.data(), xs.data(), ys.data(), out.data(), count);
  }
  // GCOVR_EXCL_STOP
#endif
  if (variant == BatchVariant::Baseline) {
    done = detail::bilinear_baseline(grid.data(), xs.data(), ys.data(), out.data(), count);
  }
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
  require_supported(variant);
  const std::size_t count = out.size();
  const std::uint64_t main_cells = main_diagonal_cells(landblock_key);
  std::size_t done = 0;
#if defined(__x86_64__) && defined(QUILLMERE_BATCH_X86_64_UNITS)
  // Reached only where the CPU has the unit. GCOVR_EXCL_START
  if (variant == BatchVariant::Avx512) {
    done = detail::triangle_plane_avx512(grid.data(), main_cells, xs.data(), ys.data(), out.data(),
                                         count);
  } else if (variant == BatchVariant::Avx2) {
    done = detail::triangle_plane_avx2(grid.data(), main_cells, xs.data(), ys.data(), out.data(),
                                       count);
  }
  // GCOVR_EXCL_STOP
#endif
  if (variant == BatchVariant::Baseline) {
    done = detail::triangle_plane_baseline(grid.data(), main_cells, xs.data(), ys.data(),
                                           out.data(), count);
  }
  for (std::size_t k = done; k < count; ++k) {
    out[k] = triangle_plane_height_from_grid(grid, landblock_key, xs[k], ys[k]);
  }
}

void triangle_plane_heights_from_grid(const HeightGrid& grid, std::uint16_t landblock_key,
                                      std::span<const float> xs, std::span<const float> ys,
                                      std::span<float> out) {
  triangle_plane_heights_from_grid(grid, landblock_key, xs, ys, out, widest_batch_variant());
}

}  // namespace quillmere_scenery_bake::height
