// One vector unit's kernels, built once per unit with its flags (batch/selected_unit.hpp).

#include "exact_arithmetic_guard.hpp"

#include "batch/selected_unit.hpp"

#include "batch/bilinear_kernel.hpp"
#include "batch/bilinear_lattice.hpp"
#include "batch/triangle_plane_kernel.hpp"
#include "batch/triangle_plane_lattice.hpp"
#include "batch/unit_kernels.hpp"

namespace quillmere_scenery_bake::height::detail {
namespace {

// The return value is count rounded down to a multiple of Unit::W, worked out from count alone and
// not from anything the kernel reports; for example, with a W of 8 and a count of 13 it is 8.
std::size_t bilinear(const float* grid, const float* xs, const float* ys, float* out,
                     std::size_t count) noexcept {
  bilinear_kernel<Unit>(grid, xs, ys, out, count);
  return count - count % Unit::W;
}

// This has the same return rule as bilinear: count minus count % Unit::W, the largest multiple of
// the vector width that is not above count, whatever split main_cells carries.
std::size_t triangle_plane(const float* grid, MainDiagonalCells main_cells, const float* xs,
                           const float* ys, float* out, std::size_t count) noexcept {
  triangle_plane_kernel<Unit>(grid, main_cells, xs, ys, out, count);
  return count - count % Unit::W;
}

// The lattice forms return nothing; the whole count of columns by rows is handed to the kernel in
// one call.
void bilinear_lattice(const float* grid, const float* xs, std::size_t columns, const float* ys,
                      std::size_t rows, float* out) noexcept {
  bilinear_lattice_kernel<Unit>(grid, xs, columns, ys, rows, out);
}

void triangle_plane_lattice(const float* grid, MainDiagonalCells main_cells, const float* xs,
                            std::size_t columns, const float* ys, std::size_t rows,
                            float* out) noexcept {
  triangle_plane_lattice_kernel<Unit>(grid, main_cells, xs, columns, ys, rows, out);
}

// The table is filled by position, so the four functions must stay in the order of UnitKernels'
// members.
constexpr UnitKernels KERNELS{bilinear, triangle_plane, bilinear_lattice, triangle_plane_lattice};

}  // namespace

// Each build of this file under one unit's flags defines this specialization for that unit alone,
// and it hands out a reference to the static constexpr table, which lives for the whole program.
template <>
const UnitKernels& unit_kernels<BUILT_UNIT>() noexcept {
  return KERNELS;
}

}  // namespace quillmere_scenery_bake::height::detail
