#pragma once

// The bilinear lattice: per chunk of columns each vertex row's x-weighted heights, so that a
// sample is four loads, four multiplications and three additions, in the scalar order.

#include "bilinear_kernel.hpp"
#include "lattice_rows.hpp"
#include "vector_unit.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillmere_scenery_bake::height::detail {
namespace {

template <VectorUnitOperations V>
inline void bilinear_lattice_kernel(const float* grid, const float* xs, std::size_t columns,
                                    const float* ys, std::size_t rows, float* out) {
  using F = typename V::F;
  using I = typename V::I;
  constexpr std::size_t CHUNK = BILINEAR_CHUNK;
  const F one = V::splat(1.0F);
  alignas(64) float chunk[CHUNK];
  alignas(64) float fraction[CHUNK];
  alignas(64) float one_minus_fraction[CHUNK];
  alignas(64) std::int32_t entry[CHUNK];       // 9 * index: the column's vertex row
  alignas(64) std::int32_t next_entry[CHUNK];  // 9 * next index
  // near[j][c] = h(index, j) * (1 - f) and far[j][c] = h(next, j) * f: the two x-weighted
  // heights of vertex row j, filled for a j when a row first needs it.
  alignas(64) float near[VERTICES_PER_SIDE][CHUNK];
  alignas(64) float far[VERTICES_PER_SIDE][CHUNK];
  alignas(64) float spare[MAX_LANES];
  alignas(64) float block[ROW_BLOCK];
  alignas(64) std::int32_t row_index[ROW_BLOCK];
  alignas(64) std::int32_t row_next[ROW_BLOCK];
  alignas(64) float row_g[ROW_BLOCK];
  alignas(64) float row_one_minus_g[ROW_BLOCK];
  const std::size_t step = chunk_width(columns, CHUNK);
  for (std::size_t c0 = 0; c0 < columns; c0 += step) {
    const std::size_t width = at_most(columns - c0, step);
    const std::size_t padded = load_padded(xs + c0, width, V::W, chunk);
    for (std::size_t c = 0; c < padded; c += V::W) {
      const BilinearAxis<V> ax = bilinear_axis<V>(V::load(chunk + c));
      V::store(fraction + c, ax.fraction);
      V::store(one_minus_fraction + c, V::sub(one, ax.fraction));
      V::store_int(entry + c, V::mul9(ax.index));
      V::store_int(next_entry + c, V::mul9(ax.next));
    }
    std::uint32_t filled = 0;  // bit j: near[j] and far[j] hold this chunk's products
    const auto fill = [&](std::int32_t j) {
      if (((filled >> j) & 1U) != 0) {
        return;
      }
      filled |= 1U << j;
      const I row = V::splat_int(j);
      for (std::size_t c = 0; c < padded; c += V::W) {
        const F h_near = V::gather(grid, V::add_int(V::load_int(entry + c), row));
        const F h_far = V::gather(grid, V::add_int(V::load_int(next_entry + c), row));
        V::store(near[j] + c, V::mul(h_near, V::load(one_minus_fraction + c)));
        V::store(far[j] + c, V::mul(h_far, V::load(fraction + c)));
      }
    };
    for (std::size_t r0 = 0; r0 < rows; r0 += ROW_BLOCK) {
      const std::size_t height = at_most(rows - r0, ROW_BLOCK);
      const std::size_t padded_rows = load_padded(ys + r0, height, V::W, block);
      for (std::size_t k = 0; k < padded_rows; k += V::W) {
        const BilinearAxis<V> ay = bilinear_axis<V>(V::load(block + k));
        V::store_int(row_index + k, ay.index);
        V::store_int(row_next + k, ay.next);
        V::store(row_g + k, ay.fraction);
        V::store(row_one_minus_g + k, V::sub(one, ay.fraction));
      }
      for (std::size_t k = 0; k < height; ++k) {
        fill(row_index[k]);
        fill(row_next[k]);
        const F g = V::splat(row_g[k]);
        const F one_minus_g = V::splat(row_one_minus_g[k]);
        const float* near0 = near[row_index[k]];
        const float* far0 = far[row_index[k]];
        const float* near1 = near[row_next[k]];
        const float* far1 = far[row_next[k]];
        const auto sample = [&](std::size_t c, float* to) {
          // (((h00*(1-f))*(1-g) + (h10*f)*(1-g)) + (h01*(1-f))*g) + (h11*f)*g
          F sum = V::add(V::mul(V::load(near0 + c), one_minus_g),
                         V::mul(V::load(far0 + c), one_minus_g));
          sum = V::add(sum, V::mul(V::load(near1 + c), g));
          sum = V::add(sum, V::mul(V::load(far1 + c), g));
          V::store(to, sum);
        };
        for_row_vectors<V>(width, out + (r0 + k) * columns + c0, spare, sample);
      }
    }
  }
}

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
