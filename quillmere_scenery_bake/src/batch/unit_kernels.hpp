#pragma once

// Each vector unit's kernels: vector_unit_kernels.cpp is built once per unit this build has,
// with that unit's flags, and defines its table. The batch kernels fill out[k] for the leading
// multiple of their width and return how many they filled, the caller finishing the rest with
// the scalar samplers; the lattice kernels fill all of `out`.

#include "../landblock_cells.hpp"

#include <quillmere_scenery_bake/height.hpp>

#include <cstddef>

namespace quillmere_scenery_bake::height::detail {

struct UnitKernels {
  std::size_t (*bilinear)(const float* grid, const float* xs, const float* ys, float* out,
                          std::size_t count) noexcept;
  std::size_t (*triangle_plane)(const float* grid, MainDiagonalCells main_cells, const float* xs,
                                const float* ys, float* out, std::size_t count) noexcept;
  // out holds rows * columns values, row-major.
  void (*bilinear_lattice)(const float* grid, const float* xs, std::size_t columns, const float* ys,
                           std::size_t rows, float* out) noexcept;
  void (*triangle_plane_lattice)(const float* grid, MainDiagonalCells main_cells, const float* xs,
                                 std::size_t columns, const float* ys, std::size_t rows,
                                 float* out) noexcept;
};

// Defined only for the units this build has: the baseline everywhere, AVX2 and AVX-512 on
// x86-64, NEON on aarch64.
template <VectorUnit unit>
const UnitKernels& unit_kernels() noexcept;
template <>
const UnitKernels& unit_kernels<VectorUnit::Baseline>() noexcept;
template <>
const UnitKernels& unit_kernels<VectorUnit::Avx2>() noexcept;
template <>
const UnitKernels& unit_kernels<VectorUnit::Avx512>() noexcept;
template <>
const UnitKernels& unit_kernels<VectorUnit::Neon>() noexcept;

}  // namespace quillmere_scenery_bake::height::detail
