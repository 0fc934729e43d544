#include "exact_arithmetic_guard.hpp"
#include "landblock_cells.hpp"
#include "slope_steepness.hpp"

#include <quillmere_scenery_bake/height.hpp>

#include <math.h>  // atanf, sqrtf: called by name, so no std:: overload turns them into builtins

#include <cstddef>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere_scenery_bake::height {
namespace {

using detail::LANDBLOCK_SIZE;
using detail::LAST_CELL;
using detail::LAST_VERTEX;

constexpr std::size_t LAND_HEIGHT_TABLE_SIZE = 256;

constexpr std::size_t vertex_entry(std::uint32_t i, std::uint32_t j) noexcept {
  return std::size_t{i} * VERTICES_PER_SIDE + j;
}

void require_size(const char* member, std::size_t found, std::size_t needed, bool at_least) {
  if (at_least ? found >= needed : found == needed) {
    return;
  }
  throw std::invalid_argument(std::string{"quillmere_scenery_bake: "} + member + " holds " +
                              std::to_string(found) + " entries; " + std::to_string(needed) +
                              (at_least ? " or more are needed" : " are needed"));
}

// One axis of the bilinear sampler.
struct BilinearAxis {
  std::uint32_t index;
  std::uint32_t next;
  float fraction;
};

BilinearAxis reduce_bilinear_axis(float coordinate) noexcept {
  float clamped = coordinate;
  if (clamped < 0.0F) {
    clamped = 0.0F;
  }
  if (clamped > LANDBLOCK_SIZE) {
    clamped = LANDBLOCK_SIZE;
  }
  const float t = clamped / CELL_SIZE;  // a true division: t * (1/24) differs in the last bit
  // t lies in [0, 8] or is NaN. Truncation is floor for t >= 0, and the comparison keeps NaN
  // away from the conversion: NaN reads index 0 and gives a NaN fraction.
  const std::uint32_t index = t >= 1.0F ? static_cast<std::uint32_t>(t) : 0U;
  const std::uint32_t next = index < LAST_VERTEX ? index + 1 : LAST_VERTEX;
  return {index, next, t - static_cast<float>(index)};
}

// floor(c / 24) clamped to 0..7. The quotient is converted only once it is known to lie in
// [1, 7), where truncation and floor agree; NaN, infinities and huge values never reach the cast.
std::uint32_t clamped_cell(float coordinate) noexcept {
  const float quotient = coordinate / CELL_SIZE;
  if (!(quotient >= 1.0F)) {  // below 1, -0 and NaN
    return 0;
  }
  if (quotient >= static_cast<float>(LAST_CELL)) {
    return LAST_CELL;
  }
  return static_cast<std::uint32_t>(quotient);
}

struct Point3 {
  float x;
  float y;
  float z;
};

// Height of the plane through v0, v1, v2 at (x, y); the corner order fixes the normal's sign.
float plane_height(Point3 v0, Point3 v1, Point3 v2, float x, float y) noexcept {
  const Point3 e1{v1.x - v0.x, v1.y - v0.y, v1.z - v0.z};
  const Point3 e2{v2.x - v0.x, v2.y - v0.y, v2.z - v0.z};
  const float nx = e1.y * e2.z - e1.z * e2.y;
  const float ny = e1.z * e2.x - e1.x * e2.z;
  const float nz = e1.x * e2.y - e1.y * e2.x;  // -576 for every triangle of a cell
  const float d = (nx * v0.x + ny * v0.y) + nz * v0.z;
  return ((d - nx * x) - ny * y) / nz;
}

}  // namespace

HeightGrid height_grid_from_landblock(const quillmere_dat::file_type::region::Region& region,
                                      const quillmere_dat::landblock::CellLandblock& landblock) {
  require_size("Region::land_height_table", region.land_height_table.size(), LAND_HEIGHT_TABLE_SIZE,
               true);
  require_size("CellLandblock::height_indices", landblock.height_indices.size(), VERTEX_COUNT,
               false);
  HeightGrid grid{};
  for (std::size_t n = 0; n < VERTEX_COUNT; ++n) {
    grid[n] = region.land_height_table[landblock.height_indices[n]];
  }
  return grid;
}

float bilinear_height_from_grid(const HeightGrid& grid, float x, float y) noexcept {
  const BilinearAxis ax = reduce_bilinear_axis(x);
  const BilinearAxis ay = reduce_bilinear_axis(y);
  const float h00 = grid[vertex_entry(ax.index, ay.index)];
  const float h10 = grid[vertex_entry(ax.next, ay.index)];
  const float h01 = grid[vertex_entry(ax.index, ay.next)];
  const float h11 = grid[vertex_entry(ax.next, ay.next)];
  const float f = ax.fraction;
  const float g = ay.fraction;
  const float one_minus_f = 1.0F - f;
  const float one_minus_g = 1.0F - g;
  // Each term is (height * x-weight) * y-weight; the sum runs left to right.
  const float sum =
      h00 * one_minus_f * one_minus_g + h10 * f * one_minus_g + h01 * one_minus_f * g + h11 * f * g;
  return sum;
}

SplitDir get_split_dir(std::uint32_t gx, std::uint32_t gy) noexcept {
  // Unsigned arithmetic wraps modulo 2^32 by definition; signed overflow would be undefined.
  using H = detail::SplitHash;
  const std::uint32_t v = gy * (gx * H::GX_GY + H::GY) - gx * H::GX - H::CONSTANT;
  return (v & 0x80000000U) != 0 ? SplitDir::MainDiagonal : SplitDir::AntiDiagonal;
}

// get_split_dir's v grows by gx * GX_GY + GY at each step of gy and by gy * GX_GY - GX at each
// step of gx: eight columns of cells take additions only.
detail::MainDiagonalCells detail::main_diagonal_cells(std::uint16_t landblock_key) noexcept {
  using H = SplitHash;
  const std::uint32_t gx0 = (landblock_key >> 8U) * CELLS_PER_SIDE;
  const std::uint32_t gy0 = (landblock_key & 0xFFU) * CELLS_PER_SIDE;
  const std::uint32_t step0 = gx0 * H::GX_GY + H::GY;                // v's growth along y, column 0
  const std::uint32_t v0 = gy0 * step0 - gx0 * H::GX - H::CONSTANT;  // v of cell (0, 0)
  const std::uint32_t across = gy0 * H::GX_GY - H::GX;  // v's growth from column to column
  std::uint64_t cells = 0;
#if defined(__SSE2__)
  // Columns 0..3 and 4..7 in two vectors, built in registers (a vector loaded from scalars just
  // stored would wait on store forwarding).
  const auto lanes = [](std::uint32_t first, std::uint32_t delta) {
    return _mm_setr_epi32(
        static_cast<std::int32_t>(first), static_cast<std::int32_t>(first + delta),
        static_cast<std::int32_t>(first + 2 * delta), static_cast<std::int32_t>(first + 3 * delta));
  };
  const __m128i step_low = lanes(step0, H::GX_GY);
  const __m128i step_high =
      _mm_add_epi32(step_low, _mm_set1_epi32(static_cast<std::int32_t>(4 * H::GX_GY)));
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
    const std::uint32_t step = step0 + i * H::GX_GY;
    std::uint32_t v = v0 + i * across;
    for (std::uint32_t j = 0; j < CELLS_PER_SIDE; ++j) {
      cells |= std::uint64_t{v >> 31U} << (j * CELLS_PER_SIDE + i);
      v += step;
    }
  }
#endif
  return {cells};
}

float triangle_plane_height_from_grid(const HeightGrid& grid, std::uint16_t landblock_key, float x,
                                      float y) noexcept {
  const std::uint32_t i = clamped_cell(x);
  const std::uint32_t j = clamped_cell(y);
  const float x0 = static_cast<float>(i) * CELL_SIZE;
  const float y0 = static_cast<float>(j) * CELL_SIZE;
  const float x1 = x0 + CELL_SIZE;
  const float y1 = y0 + CELL_SIZE;
  const float h00 = grid[vertex_entry(i, j)];
  const float h01 = grid[vertex_entry(i, j + 1)];
  const float h10 = grid[vertex_entry(i + 1, j)];
  const float h11 = grid[vertex_entry(i + 1, j + 1)];

  const SplitDir split = detail::split_dir_in_landblock(landblock_key, i, j);

  // Barycentric weights of (x, y) in the first triangle A, B, C.
  const float ax = x0;
  const float ay = y0;
  const float bx = x1;
  const float by = y0;
  const float cx = split == SplitDir::AntiDiagonal ? x0 : x1;
  const float cy = y1;
  // r = 1 / D, where D = -B.y*A.x + C.y*(A.x - B.x) + C.x*(B.y - A.y) + B.x*A.y is twice the
  // signed area of C, B, A. The corners are whole numbers, every product and sum is exact, and
  // D = -576 in every cell whatever the split: r is that constant, rounded once.
  constexpr float r = detail::WEIGHT_SCALE;
  const float s = ((cy * ax - cx * ay) + (ay - cy) * x + (cx - ax) * y) * r;
  const float t = ((cx * by - cy * bx) + (cy - by) * x + (bx - cx) * y) * r;
  // Written so that NaN weights compare false and keep the position in the first triangle.
  // The first triangle's edge from A to B is the cell's edge y = y0, where C's weight 1 - s - t
  // is 0: rounded, t > 1 - s can hold there and hand a point on or just inside the edge to the
  // second triangle, whose plane extended to that edge is far off (38 units on a hill). The
  // sign of C's weight is the sign of y - y0, exactly: only a position below the edge is
  // beyond it.
  const bool outside_first = s < 0.0F || t < 0.0F || (t > 1.0F - s && y < y0);

  const Point3 p00{x0, y0, h00};
  const Point3 p01{x0, y1, h01};
  const Point3 p10{x1, y0, h10};
  const Point3 p11{x1, y1, h11};
  if (split == SplitDir::AntiDiagonal) {
    return outside_first ? plane_height(p10, p01, p11, x, y) : plane_height(p00, p01, p10, x, y);
  }
  return outside_first ? plane_height(p01, p11, p00, x, y) : plane_height(p00, p11, p10, x, y);
}

float detail::slope_steepness(const HeightGrid& grid, float x, float y) noexcept {
  const std::uint32_t cx = clamped_cell(x);
  const std::uint32_t cy = clamped_cell(y);
  const float h00 = grid[vertex_entry(cx, cy)];
  const float h01 = grid[vertex_entry(cx, cy + 1)];
  const float h10 = grid[vertex_entry(cx + 1, cy)];
  const float h11 = grid[vertex_entry(cx + 1, cy + 1)];
  // Both edges of the cell count equally along each axis; then a true division by 24.
  const float gx = ((h10 - h00) + (h11 - h01)) * 0.5F / CELL_SIZE;
  const float gy = ((h11 - h10) + (h01 - h00)) * 0.5F / CELL_SIZE;
  // The plain sum of squares, not hypotf: hypotf rescales and rounds differently.
  return sqrtf(gx * gx + gy * gy);
}

float slope_from_grid(const HeightGrid& grid, float x, float y) noexcept {
  return atanf(detail::slope_steepness(grid, x, y));
}

bool is_on_road(const quillmere_dat::landblock::CellLandblock& landblock, float x, float y) {
  require_size("CellLandblock::terrain", landblock.terrain.size(), VERTEX_COUNT, false);
  if (x != x || y != y) {  // NaN: no vertex is nearest
    return false;
  }
  const auto nearest_vertex = [](float coordinate) noexcept {
    float clamped = coordinate < 0.0F ? 0.0F : coordinate;
    clamped = clamped > LANDBLOCK_SIZE ? LANDBLOCK_SIZE : clamped;
    // In [0, 8.5]; the cast is in range and the result at most 8.
    const auto rounded = static_cast<std::uint32_t>(floorf(clamped / CELL_SIZE + 0.5F));
    return rounded < LAST_VERTEX ? rounded : LAST_VERTEX;
  };
  const std::uint16_t word = landblock.terrain[vertex_entry(nearest_vertex(x), nearest_vertex(y))];
  return (word & ROAD_MASK) != 0;
}

}  // namespace quillmere_scenery_bake::height
