#pragma once

// The triangle-plane lattice: per chunk of columns and row of cells, each column's weights' and
// planes' parts that do not depend on y, so that a sample adds the two weights, three compares,
// two selects and its true division.

#include "cell_planes.hpp"
#include "lattice_rows.hpp"
#include "scalar_unit.hpp"
#include "vector_unit.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillmere_scenery_bake::height::detail {
namespace {

// What a sample of the triangle plane needs of its cell and column, for one row of cells j:
// the weights are s = (s_base + s_slope * y) * r and t = (t_base + t_slope * y) * r, and the
// height on triangle k is (plane_base[k] - ny[k] * y) / PLANE_NZ, every nz being -576.
struct TriangleColumns {
  float s_base[TRIANGLE_CHUNK];      // (cy*x0 - cx*y0) + (y0 - cy)*x
  float s_slope[TRIANGLE_CHUNK];     // cx - x0
  float t_base[TRIANGLE_CHUNK];      // (cx*y0 - cy*x1) + (cy - y0)*x
  float t_slope[TRIANGLE_CHUNK];     // x1 - cx
  float first_base[TRIANGLE_CHUNK];  // d - nx*x of the first triangle
  float first_ny[TRIANGLE_CHUNK];
  float second_base[TRIANGLE_CHUNK];  // d - nx*x of the second
  float second_ny[TRIANGLE_CHUNK];
};

// The same per cell of row j, before it is spread over the columns.
struct TriangleCells {
  float s_corner[CELLS_PER_SIDE];  // cy*x0 - cx*y0
  float s_slope[CELLS_PER_SIDE];
  float t_corner[CELLS_PER_SIDE];  // cx*y0 - cy*x1
  float t_slope[CELLS_PER_SIDE];
  float first_nx[CELLS_PER_SIDE];
  float first_ny[CELLS_PER_SIDE];
  float first_d[CELLS_PER_SIDE];
  float second_nx[CELLS_PER_SIDE];
  float second_ny[CELLS_PER_SIDE];
  float second_d[CELLS_PER_SIDE];
};

inline TriangleCells triangle_cells(const float* grid, MainDiagonalCells main_cells,
                                    std::int32_t j) {
  using S = ScalarUnit;
  TriangleCells cells{};
  const float y0 = static_cast<float>(j) * CELL_SIZE;
  const float y1 = y0 + CELL_SIZE;
  for (std::int32_t i = 0; i <= lane_int(LAST_CELL); ++i) {
    const float x0 = static_cast<float>(i) * CELL_SIZE;
    const float x1 = x0 + CELL_SIZE;
    const std::int32_t corner = i * lane_int(VERTICES_PER_SIDE) + j;
    const float h00 = grid[corner];
    const float h01 = grid[corner + 1];
    const float h10 = grid[corner + lane_int(VERTICES_PER_SIDE)];
    const float h11 = grid[corner + lane_int(VERTICES_PER_SIDE) + 1];
    const bool main = S::main_diagonal(S::hold_splits(main_cells), i, j);
    const float cx = main ? x1 : x0;
    const float cy = y1;
    cells.s_corner[i] = cy * x0 - cx * y0;
    cells.s_slope[i] = cx - x0;
    cells.t_corner[i] = cx * y0 - cy * x1;
    cells.t_slope[i] = x1 - cx;
    const Plane<S> first = main ? plane_through<S>(x0, y0, h00, x1, y1, h11, x1, y0, h10)
                                : plane_through<S>(x0, y0, h00, x0, y1, h01, x1, y0, h10);
    const Plane<S> second = main ? plane_through<S>(x0, y1, h01, x1, y1, h11, x0, y0, h00)
                                 : plane_through<S>(x1, y0, h10, x0, y1, h01, x1, y1, h11);
    cells.first_nx[i] = first.nx;
    cells.first_ny[i] = first.ny;
    cells.first_d[i] = first.d;
    cells.second_nx[i] = second.nx;
    cells.second_ny[i] = second.ny;
    cells.second_d[i] = second.d;
  }
  return cells;
}

template <VectorUnitOperations V>
inline void triangle_plane_lattice_kernel(const float* grid, MainDiagonalCells main_cells,
                                          const float* xs, std::size_t columns, const float* ys,
                                          std::size_t rows, float* out) {
  using F = typename V::F;
  using I = typename V::I;
  constexpr std::size_t CHUNK = TRIANGLE_CHUNK;
  alignas(64) float chunk[CHUNK];
  alignas(64) std::int32_t cell[CHUNK];
  alignas(64) TriangleColumns per_row[CELLS_PER_SIDE];
  alignas(64) float spare[MAX_LANES];
  alignas(64) float block[ROW_BLOCK];
  alignas(64) std::int32_t row_cell[ROW_BLOCK];
  const F r = V::splat(WEIGHT_SCALE);
  const F zero = V::splat(0.0F);
  const F one = V::splat(1.0F);
  const F nz = V::splat(PLANE_NZ);
  const std::size_t step = chunk_width(columns, CHUNK);
  for (std::size_t c0 = 0; c0 < columns; c0 += step) {
    const std::size_t width = at_most(columns - c0, step);
    const std::size_t padded = load_padded(xs + c0, width, V::W, chunk);
    for (std::size_t c = 0; c < padded; c += V::W) {
      V::store_int(cell + c, clamped_cell<V>(V::load(chunk + c)));
    }
    std::uint32_t filled = 0;  // bit j: per_row[j] holds this chunk's columns
    const auto fill = [&](std::int32_t j) {
      if (((filled >> j) & 1U) != 0) {
        return;
      }
      filled |= 1U << j;
      const TriangleCells cells = triangle_cells(grid, main_cells, j);
      const float y0 = static_cast<float>(j) * CELL_SIZE;
      const F down = V::splat(y0 - (y0 + CELL_SIZE));  // y0 - cy
      const F up = V::splat((y0 + CELL_SIZE) - y0);    // cy - y0
      TriangleColumns& to = per_row[j];
      for (std::size_t c = 0; c < padded; c += V::W) {
        const I i = V::load_int(cell + c);
        const F x = V::load(chunk + c);
        V::store(to.s_base + c, V::add(V::gather(cells.s_corner, i), V::mul(down, x)));
        V::store(to.s_slope + c, V::gather(cells.s_slope, i));
        V::store(to.t_base + c, V::add(V::gather(cells.t_corner, i), V::mul(up, x)));
        V::store(to.t_slope + c, V::gather(cells.t_slope, i));
        V::store(to.first_base + c,
                 V::sub(V::gather(cells.first_d, i), V::mul(V::gather(cells.first_nx, i), x)));
        V::store(to.first_ny + c, V::gather(cells.first_ny, i));
        V::store(to.second_base + c,
                 V::sub(V::gather(cells.second_d, i), V::mul(V::gather(cells.second_nx, i), x)));
        V::store(to.second_ny + c, V::gather(cells.second_ny, i));
      }
    };
    for (std::size_t r0 = 0; r0 < rows; r0 += ROW_BLOCK) {
      const std::size_t height = at_most(rows - r0, ROW_BLOCK);
      const std::size_t padded_rows = load_padded(ys + r0, height, V::W, block);
      for (std::size_t k = 0; k < padded_rows; k += V::W) {
        V::store_int(row_cell + k, clamped_cell<V>(V::load(block + k)));
      }
      for (std::size_t k = 0; k < height; ++k) {
        const std::int32_t j = row_cell[k];
        fill(j);
        const float y_value = block[k];
        const std::size_t row = r0 + k;
        const TriangleColumns& from = per_row[j];
        const F y = V::splat(y_value);
        const typename V::M below =
            V::lt(y, V::splat(static_cast<float>(j) * CELL_SIZE));  // y < y0
        for_row_vectors<V>(width, out + row * columns + c0, spare, [&](std::size_t c, float* to) {
          const F s =
              V::mul(V::add(V::load(from.s_base + c), V::mul(V::load(from.s_slope + c), y)), r);
          const F t =
              V::mul(V::add(V::load(from.t_base + c), V::mul(V::load(from.t_slope + c), y)), r);
          const typename V::M outside = V::mask_or(V::mask_or(V::lt(s, zero), V::lt(t, zero)),
                                                   V::mask_and(V::gt(t, V::sub(one, s)), below));
          const F base =
              V::select(outside, V::load(from.second_base + c), V::load(from.first_base + c));
          const F ny = V::select(outside, V::load(from.second_ny + c), V::load(from.first_ny + c));
          V::store(to, V::div(V::sub(base, V::mul(ny, y)), nz));
        });
      }
    }
  }
}

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
