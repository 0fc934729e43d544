#pragma once

// The kernels of each vector unit: batch_unit.cpp is compiled once per unit, with that unit's
// flags, and defines the unit's table. The batch kernels fill out[k] for the leading multiple
// of their width and return how many they filled, the caller finishing the rest with the
// scalar samplers; the lattice kernels fill all of `out`. Only the baseline exists on every
// target; AVX2 and AVX-512 exist on x86-64, for CPUs that have them, NEON on aarch64.

#include <cstddef>
#include <cstdint>

namespace quillmere_scenery_bake::height::detail {

struct BatchKernels {
  std::size_t (*bilinear)(const float* grid, const float* xs, const float* ys, float* out,
                          std::size_t count) noexcept;
  // `main_cells`: bit j * 8 + i set where cell (i, j) of the landblock is MainDiagonal.
  std::size_t (*triangle_plane)(const float* grid, std::uint64_t main_cells, const float* xs,
                                const float* ys, float* out, std::size_t count) noexcept;
  // out holds rows * columns values, row-major.
  void (*bilinear_lattice)(const float* grid, const float* xs, std::size_t columns, const float* ys,
                           std::size_t rows, float* out) noexcept;
  void (*triangle_plane_lattice)(const float* grid, std::uint64_t main_cells, const float* xs,
                                 std::size_t columns, const float* ys, std::size_t rows,
                                 float* out) noexcept;
};

extern const BatchKernels BASELINE_KERNELS;
#if defined(QUILLMERE_BATCH_X86_64_UNITS)
extern const BatchKernels AVX2_KERNELS;
extern const BatchKernels AVX512_KERNELS;
#endif
#if defined(QUILLMERE_BATCH_AARCH64_UNITS)
extern const BatchKernels NEON_KERNELS;
#endif

}  // namespace quillmere_scenery_bake::height::detail
