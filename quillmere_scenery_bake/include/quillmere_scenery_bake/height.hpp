#pragma once

// Terrain height of one landblock: the vertex height grid and the samplers over it.
//
// A landblock is 8 x 8 cells of 24 units, 192 units a side, with 9 x 9 vertices. A local
// position (x, y) is in units from the landblock's corner; inside the landblock both lie in
// [0, 192]. Vertex (i, j) stands at (24 i, 24 j): i counts along x, j along y.
//
// Exactness: every result is fixed to the last bit. The arithmetic is single precision, each
// operation rounded on its own (no fused multiply-add), in the order documented below, and a
// coordinate becomes a cell by a true division by 24. The library is built to guarantee this
// whatever flags the caller uses, under the default floating-point environment (round to
// nearest, no flush-to-zero; see float_environment.hpp). The grid, the bilinear and
// triangle-plane heights, the split direction and the slope's steepness are the same bits on
// every platform the library builds on; the slope's last step is the C library's atanf, whose
// last bit may differ between C libraries. No float arithmetic happens in this header.
//
// The samplers are pure: they read the grid, keep nothing, allocate nothing, never throw, and
// accept every float (NaN, infinities, -0, huge values) without reading outside the grid.

#include <quillmere_dat/file_type/region.hpp>
#include <quillmere_dat/landblock.hpp>
#include <quillmere_scenery_bake/float_environment.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmere_scenery_bake::height {

inline constexpr float CELL_SIZE = 24.0F;
inline constexpr std::uint32_t CELLS_PER_SIDE = 8;
inline constexpr std::uint32_t VERTICES_PER_SIDE = CELLS_PER_SIDE + 1;

inline constexpr std::size_t VERTEX_COUNT = std::size_t{VERTICES_PER_SIDE} * VERTICES_PER_SIDE;

// Heights in units of the 81 vertices, x-major: vertex (i, j) is entry i * 9 + j.
using HeightGrid = std::array<float, VERTEX_COUNT>;

// The diagonal that splits a cell into two triangles.
enum class SplitDir : std::uint8_t {
  MainDiagonal,  // joins the cell's corners (x0, y0) and (x1, y1)
  AntiDiagonal   // joins the cell's corners (x1, y0) and (x0, y1)
};

// Grid entry n = land_height_table[height_indices[n]], copied exactly, for n = 0..80.
// Reads nothing else of either record and does not allocate.
// Throws std::invalid_argument, naming the member, the size found and the size needed, when
// `land_height_table` holds fewer than 256 entries or `height_indices` other than 81; entries of
// the table past 256 are never read.
HeightGrid height_grid_from_landblock(const quillmere_dat::file_type::region::Region& region,
                                      const quillmere_dat::landblock::CellLandblock& landblock);

// The landblock key: the identifier's high 16 bits (high byte x, low byte y, in landblocks).
constexpr std::uint16_t landblock_key(std::uint32_t landblock_id) noexcept {
  return static_cast<std::uint16_t>(landblock_id >> 16U);
}

// Bilinear interpolation between the four vertices of the cell holding (x, y).
// Per axis: the coordinate is clamped to [0, 192] (-0 stays -0), t = c / 24, index = floor(t)
// in 0..8, fraction f = t - index, second index = min(index + 1, 8). The result is
//   (((h00*(1-f))*(1-g) + (h10*f)*(1-g)) + (h01*(1-f))*g) + (h11*f)*g
// summed left to right, h10 being one vertex on along x. At a vertex, on the far edge (192) and
// anywhere past it the result is a vertex's height exactly; past both far edges it is grid[80].
// A NaN coordinate reads index 0 on its axis and yields NaN.
float bilinear_height_from_grid(const HeightGrid& grid, float x, float y) noexcept;

// ---- Batch and lattice samplers ---------------------------------------------------------
//
// Batches: out[k] = bilinear_height_from_grid(grid, xs[k], ys[k]) (likewise the triangle
// plane), with the same bits, for every k; only a NaN result's payload is unspecified. Spans
// whose sizes differ throw std::invalid_argument, naming the three sizes, before anything is
// written; empty spans are fine. `out` may be the very span `xs` or `ys` (the same first
// element and size); any other overlap between `out` and an input gives unspecified results.
//
// Lattices: `out` holds ys.size() rows of xs.size() values, row-major: out[r * xs.size() + c]
// has the bits of the scalar sampler at (xs[c], ys[r]), NaN payloads aside. The coordinates
// may be anything (unsorted, repeated, outside the landblock, NaN, infinities, -0). An `out`
// of another size, or a product of the sizes that overflows, throws std::invalid_argument
// naming the sizes, before anything is written; `out` must not overlap `xs` or `ys`. A
// lattice costs a few operations a sample: what depends on a column alone is worked out once
// per column, what depends on a row once per row.
//
// Nothing is allocated. The work is done on the widest vector unit this CPU has, or on the one
// named.

// The vector units the samplers can use. Baseline is SSE2 on x86 and plain code elsewhere;
// Avx2 (8 lanes) and Avx512 (AVX-512F, 16 lanes) exist in x86-64 builds, Neon (Advanced SIMD,
// 4 lanes) in aarch64 builds. The values stand as numbered here whatever the build.
enum class VectorUnit : std::uint8_t { Baseline, Avx2, Avx512, Neon };

// Every unit, narrowest first, whether or not this build and CPU support it.
inline constexpr std::array<VectorUnit, 4> VECTOR_UNITS{VectorUnit::Baseline, VectorUnit::Neon,
                                                        VectorUnit::Avx2, VectorUnit::Avx512};

// "baseline", "neon", "avx2", "avx512"; "unknown" for a value outside the enumeration.
constexpr std::string_view vector_unit_name(VectorUnit unit) noexcept {
  switch (unit) {
    case VectorUnit::Baseline:
      return "baseline";
    case VectorUnit::Avx2:
      return "avx2";
    case VectorUnit::Avx512:
      return "avx512";
    case VectorUnit::Neon:
      return "neon";
  }
  return "unknown";
}

// Whether this build and this CPU can run the unit; Baseline always.
bool vector_unit_supported(VectorUnit unit) noexcept;

// The widest supported unit, found once per process: the one the samplers use unless told.
VectorUnit widest_vector_unit() noexcept;

void bilinear_heights_from_grid(const HeightGrid& grid, std::span<const float> xs,
                                std::span<const float> ys, std::span<float> out);
void triangle_plane_heights_from_grid(const HeightGrid& grid, std::uint16_t landblock_key,
                                      std::span<const float> xs, std::span<const float> ys,
                                      std::span<float> out);
void bilinear_heights_on_lattice(const HeightGrid& grid, std::span<const float> xs,
                                 std::span<const float> ys, std::span<float> out);
void triangle_plane_heights_on_lattice(const HeightGrid& grid, std::uint16_t landblock_key,
                                       std::span<const float> xs, std::span<const float> ys,
                                       std::span<float> out);

// The same on the unit named, for tests and benchmarks; a unit that is not supported throws
// std::invalid_argument.
void bilinear_heights_from_grid(const HeightGrid& grid, std::span<const float> xs,
                                std::span<const float> ys, std::span<float> out, VectorUnit unit);
void triangle_plane_heights_from_grid(const HeightGrid& grid, std::uint16_t landblock_key,
                                      std::span<const float> xs, std::span<const float> ys,
                                      std::span<float> out, VectorUnit unit);
void bilinear_heights_on_lattice(const HeightGrid& grid, std::span<const float> xs,
                                 std::span<const float> ys, std::span<float> out, VectorUnit unit);
void triangle_plane_heights_on_lattice(const HeightGrid& grid, std::uint16_t landblock_key,
                                       std::span<const float> xs, std::span<const float> ys,
                                       std::span<float> out, VectorUnit unit);

// The split direction of the cell at global cell coordinates (gx, gy) = (landblock x * 8 +
// column, landblock y * 8 + row). With wrapping 32-bit arithmetic,
//   v = gy * (gx * 214614067 + 1813693831) - gx * 1109124029 - 1369149221;
// MainDiagonal when v is negative as a signed integer, AntiDiagonal otherwise (zero included).
SplitDir get_split_dir(std::uint32_t gx, std::uint32_t gy) noexcept;

// Height of the cell's triangle plane at (x, y).
// Cell: column i = floor(x / 24) clamped to 0..7 (below 0, -0 and NaN give 0; above 7 and +inf
// give 7), row j likewise from y. Only the cell is clamped: the plane is evaluated at (x, y)
// unchanged, so outside the landblock the edge cell's plane is extended (its second triangle:
// (200, 12) on the plane z = x gives 200, not 192).
// Triangles, with corners V0, V1, V2 in this order (the order fixes the normal):
//   AntiDiagonal: first (x0,y0) (x0,y1) (x1,y0); second (x1,y0) (x0,y1) (x1,y1)
//   MainDiagonal: first (x0,y0) (x1,y1) (x1,y0); second (x0,y1) (x1,y1) (x0,y0)
// The first triangle holds the edge y = y0. With s and t the barycentric weights of (x1, y0)
// and (x0, y0), rounded, the position is outside it when s < 0, t < 0, or t > 1 - s and
// y < y0: a weight of exactly 0, or t exactly 1 - s, counts as inside, a NaN weight never moves
// a position out, and a position on or above the edge y = y0 is never beyond it (there the
// rounded t > 1 - s can hold by an ulp, and the second triangle's plane, extended to the edge,
// would be far from the surface). On the diagonal both triangles give the height up to
// rounding, and the rounding of s and t may hand a point on it to either. NaN in gives NaN
// out; infinities give an infinite or NaN height.
// `landblock_key` places the cell in the world for get_split_dir.
float triangle_plane_height_from_grid(const HeightGrid& grid, std::uint16_t landblock_key, float x,
                                      float y) noexcept;

// Slope of the cell holding (x, y), in radians from the horizontal, in [0, pi/2].
// The cell is chosen as by triangle_plane_height_from_grid (floor(c / 24) clamped to 0..7), so
// every place, outside the landblock too, has a cell. From that cell's corners alone:
//   gx = ((h10 - h00) + (h11 - h01)) * 0.5 / 24,  gy = ((h11 - h10) + (h01 - h00)) * 0.5 / 24,
//   slope = atanf(sqrtf(gx*gx + gy*gy)).
// A NaN corner height gives NaN; heights so large that the squares overflow give pi/2.
float slope_from_grid(const HeightGrid& grid, float x, float y) noexcept;

// The names of an earlier release, kept for its callers.
using BatchVariant [[deprecated("use VectorUnit")]] = VectorUnit;
[[deprecated("use VECTOR_UNITS")]] inline constexpr std::array<VectorUnit, 4> BATCH_VARIANTS =
    VECTOR_UNITS;
[[deprecated("use vector_unit_name")]] constexpr std::string_view batch_variant_name(
    VectorUnit unit) noexcept {
  return vector_unit_name(unit);
}
[[deprecated("use vector_unit_supported")]] inline bool batch_variant_supported(
    VectorUnit unit) noexcept {
  return vector_unit_supported(unit);
}
[[deprecated("use widest_vector_unit")]] inline VectorUnit widest_batch_variant() noexcept {
  return widest_vector_unit();
}

// Kept here for callers of height::float_environment_is_default (float_environment.hpp).
using ::quillmere_scenery_bake::float_environment_is_default;

// Road code of a vertex's terrain word: nonzero means a road passes through the vertex.
inline constexpr std::uint16_t ROAD_MASK = 0x0003;

// Whether the local position (x, y) is on a road: the vertex nearest to it, each coordinate
// clamped to [0, 192] and rounded to the nearest vertex line (half-way rounds up), carries a
// nonzero road code in `landblock.terrain`. A NaN coordinate is on no road.
// Throws std::invalid_argument when `landblock.terrain` holds other than 81 words.
bool is_on_road(const quillmere_dat::landblock::CellLandblock& landblock, float x, float y);

}  // namespace quillmere_scenery_bake::height
