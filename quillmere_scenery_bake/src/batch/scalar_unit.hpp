#pragma once

// One lane of plain arithmetic: the scalar samplers' own operations (vector_unit.hpp). The
// lattice kernels reduce a row's coordinate with it, and targets without a vector unit this code
// knows use it for everything.

#include "vector_unit.hpp"

#include <cstddef>
#include <cstdint>

namespace quillmere_scenery_bake::height::detail {
namespace {

struct ScalarUnit {
  static constexpr std::size_t W = 1;
  static constexpr bool CELL_TABLES = false;  // corners read from the grid itself
  static constexpr bool RECORD_TABLES = false;
  using F = float;
  using I = std::int32_t;
  using M = bool;
  static F load(const float* p) { return *p; }
  static void store(float* p, F v) { *p = v; }
  static I load_int(const std::int32_t* p) { return *p; }
  static void store_int(std::int32_t* p, I v) { *p = v; }
  static F splat(float f) { return f; }
  static I splat_int(std::int32_t i) { return i; }
  static F add(F a, F b) { return a + b; }
  static F sub(F a, F b) { return a - b; }
  static F mul(F a, F b) { return a * b; }
  static F div(F a, F b) { return a / b; }
  static M lt(F a, F b) { return a < b; }
  static M gt(F a, F b) { return a > b; }
  static M mask_or(M a, M b) { return a || b; }
  static M mask_and(M a, M b) { return a && b; }
  static F select(M m, F a, F b) { return m ? a : b; }
  static F clamp(F c, F lo, F hi) {
    const F low = c < lo ? lo : c;
    return low > hi ? hi : low;
  }
  // The compare keeps NaN away from the conversion.
  static I floor_index(F t) { return t >= 1.0F ? static_cast<I>(t) : 0; }
  static I floor_clamped(F q, std::int32_t top) {
    if (!(q >= 1.0F)) {
      return 0;
    }
    return q >= static_cast<F>(top) ? top : static_cast<I>(q);
  }
  static F to_float(I v) { return static_cast<F>(v); }
  static I add_int(I a, I b) { return a + b; }
  static I mul8(I v) { return v * 8; }
  static I mul9(I v) { return v * 9; }
  static I min_int(I a, I b) { return a < b ? a : b; }
  static F gather(const float* base, I index) { return base[index]; }
  // The grid stays in memory.
  using Grid = const float*;
  static Grid hold(const float* grid) { return grid; }
  static F read(Grid grid, I index) { return gather(grid, index); }
  using Splits = std::uint64_t;
  static Splits hold_splits(MainDiagonalCells cells) { return cells.bits; }
  static M main_diagonal(Splits bits, I i, I j) {
    return ((bits >> static_cast<unsigned>(mul8(j) + i)) & 1U) != 0;
  }
};
static_assert(unit_is_complete<ScalarUnit>());

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
