#pragma once

// The batch kernels of each vector unit, in files of their own built with that unit's flags.
// Each fills out[k] for the leading multiple of its width and returns how many it filled; the
// caller finishes the rest with the scalar samplers. Only the baseline exists on every target;
// the others exist on x86-64, for CPUs that have them.

#include <cstddef>
#include <cstdint>

namespace quillmere_scenery_bake::height::detail {

std::size_t bilinear_baseline(const float* grid, const float* xs, const float* ys, float* out,
                              std::size_t count) noexcept;
std::size_t triangle_plane_baseline(const float* grid, std::uint64_t main_cells, const float* xs,
                                    const float* ys, float* out, std::size_t count) noexcept;
std::size_t bilinear_avx2(const float* grid, const float* xs, const float* ys, float* out,
                          std::size_t count) noexcept;
std::size_t triangle_plane_avx2(const float* grid, std::uint64_t main_cells, const float* xs,
                                const float* ys, float* out, std::size_t count) noexcept;
std::size_t bilinear_avx512(const float* grid, const float* xs, const float* ys, float* out,
                            std::size_t count) noexcept;
std::size_t triangle_plane_avx512(const float* grid, std::uint64_t main_cells, const float* xs,
                                  const float* ys, float* out, std::size_t count) noexcept;

}  // namespace quillmere_scenery_bake::height::detail
