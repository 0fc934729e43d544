#pragma once

// What a vector unit gives the batch kernels: the operations below, each with its contract,
// stated here once. A unit is a struct of static functions over W lanes; every lane must give
// the bits the scalar code's operation gives (each result rounded on its own, round to nearest),
// so a kernel written over a unit has the scalar samplers' bits on every unit.
//
// A unit that lacks an operation or spells its signature otherwise fails at these concepts, with
// the operation named (selected_unit.hpp asserts them for the unit being built).

#include "../landblock_cells.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace quillmere_scenery_bake::height::detail {

// A landblock measure (landblock_cells.hpp) as a lane's 32-bit integer, at compile time.
consteval std::int32_t lane_int(std::uint32_t measure) {
  return static_cast<std::int32_t>(measure);
}

// Four vectors: four fields of W records, or W records of four fields, as transposed.
template <typename V>
struct Quad {
  typename V::F a;
  typename V::F b;
  typename V::F c;
  typename V::F d;
};

// F: W floats; I: W 32-bit integers; M: W lane masks.
template <typename V>
concept VectorUnitOperations = requires(typename V::F f, typename V::I i, typename V::M m,
                                        const float* from, float* to, const std::int32_t* from_int,
                                        std::int32_t* to_int, float value, std::int32_t n,
                                        const typename V::Grid& grid, MainDiagonalCells cells,
                                        const typename V::Splits& splits) {
  requires std::same_as<decltype(V::W), const std::size_t>;
  requires std::same_as<decltype(V::RECORD_TABLES), const bool>;
  requires std::same_as<decltype(V::CELL_TABLES), const bool>;
  // W values from or to unaligned memory.
  { V::load(from) } -> std::same_as<typename V::F>;
  { V::store(to, f) } -> std::same_as<void>;
  { V::load_int(from_int) } -> std::same_as<typename V::I>;
  { V::store_int(to_int, i) } -> std::same_as<void>;
  { V::splat(value) } -> std::same_as<typename V::F>;
  { V::splat_int(n) } -> std::same_as<typename V::I>;
  // IEEE 754 single precision, each rounded on its own: never fused, div a true division.
  { V::add(f, f) } -> std::same_as<typename V::F>;
  { V::sub(f, f) } -> std::same_as<typename V::F>;
  { V::mul(f, f) } -> std::same_as<typename V::F>;
  { V::div(f, f) } -> std::same_as<typename V::F>;
  // a < b, a > b: false where a NaN takes part, as the scalar compares.
  { V::lt(f, f) } -> std::same_as<typename V::M>;
  { V::gt(f, f) } -> std::same_as<typename V::M>;
  { V::mask_or(m, m) } -> std::same_as<typename V::M>;
  { V::mask_and(m, m) } -> std::same_as<typename V::M>;
  // select(m, a, b): a where m is set, b elsewhere, bit for bit.
  { V::select(m, f, f) } -> std::same_as<typename V::F>;
  // clamp(c, lo, hi): c < lo gives lo, then c > hi gives hi, else c itself: -0 and NaN pass,
  // as through the scalar code's two compares.
  { V::clamp(f, f, f) } -> std::same_as<typename V::F>;
  // floor_index(t) = floor(t) for t in [0, 8] or -0 (0 then); NaN gives 0.
  { V::floor_index(f) } -> std::same_as<typename V::I>;
  // floor_clamped(q, top) = floor(q) clamped to 0..top: below 1, -0 and NaN give 0, top and
  // above (+inf too) give top. Defined for every float.
  { V::floor_clamped(f, n) } -> std::same_as<typename V::I>;
  // Exact for the small integers the kernels convert.
  { V::to_float(i) } -> std::same_as<typename V::F>;
  { V::add_int(i, i) } -> std::same_as<typename V::I>;
  { V::mul8(i) } -> std::same_as<typename V::I>;
  { V::mul9(i) } -> std::same_as<typename V::I>;
  { V::min_int(i, i) } -> std::same_as<typename V::I>;
  // from[i] in each lane; every index in range.
  { V::gather(from, i) } -> std::same_as<typename V::F>;
  // The 81 grid entries as the unit reads them best: read(hold(g), i) = g[i], i in 0..80.
  { V::hold(from) } -> std::same_as<typename V::Grid>;
  { V::read(grid, i) } -> std::same_as<typename V::F>;
  // The landblock's split directions held for main_diagonal(splits, i, j): set where cell
  // (i, j), i and j in 0..7, is MainDiagonal.
  { V::hold_splits(cells) } -> std::same_as<typename V::Splits>;
  { V::main_diagonal(splits, i, i) } -> std::same_as<typename V::M>;
};

// Units with record tables (record_tables.hpp) add these, and the batch lengths from which the
// two kernels use them.
template <typename V>
concept RecordTableOperations = VectorUnitOperations<V> && V::RECORD_TABLES &&
    requires(typename V::F f, typename V::I i, typename V::M m, const float* table,
             const std::int32_t* at, float* to, std::size_t stride, std::int32_t n,
             const Quad<V>& fields) {
  requires std::same_as<decltype(V::BILINEAR_RECORDS_MIN), const std::size_t>;
  requires std::same_as<decltype(V::PLANE_RECORDS_MIN), const std::size_t>;
  { V::mul4(i) } -> std::same_as<typename V::I>;
  { V::mul16(i) } -> std::same_as<typename V::I>;
  // n where m is set, 0 elsewhere.
  { V::int_where(m, n) } -> std::same_as<typename V::I>;
  // Bitwise or; whether every lane is all zero bits; whether every sign bit is clear.
  { V::or_bits(f, f) } -> std::same_as<typename V::F>;
  { V::no_bits(f) } -> std::same_as<bool>;
  { V::no_sign(f) } -> std::same_as<bool>;
  // Lane k of field x from the record of 16 bytes at table + at[k] (table 16-byte aligned,
  // every at[k] a multiple of 4); and lane k's four fields stored as the record at
  // to + k * stride (16-byte aligned).
  { V::records(table, at) } -> std::same_as<Quad<V>>;
  { V::store_records(to, stride, fields) } -> std::same_as<void>;
};

// The four corner heights of cells j * 8 + i, h00 at (i, j), h01 at (i, j + 1), h10 at
// (i + 1, j), h11 at (i + 1, j + 1).
template <typename V>
struct CellCorners {
  typename V::F h00;
  typename V::F h01;
  typename V::F h10;
  typename V::F h11;
};

// Units that hold each cell's corners in registers add these, and the batch length from which
// the kernels make them.
template <typename V>
concept CellTableOperations = VectorUnitOperations<V> && V::CELL_TABLES &&
    requires(typename V::I i, const typename V::Grid& grid, const typename V::CellGrid& cells) {
  requires std::same_as<decltype(V::CELL_TABLE_MIN), const std::size_t>;
  { V::hold_cells(grid) } -> std::same_as<typename V::CellGrid>;
  // The corners of cell i in 0..63 (i = j * 8 + column).
  { V::cell_corners(cells, i) } -> std::same_as<CellCorners<V>>;
  // a == b, lane by lane.
  { V::eq_int(i, i) } -> std::same_as<typename V::M>;
};

// Asserts each concept a unit claims, so that a slip is reported at the concept with the
// operation named.
template <typename V>
consteval bool unit_is_complete() {
  static_assert(VectorUnitOperations<V>);
  if constexpr (V::RECORD_TABLES) {
    static_assert(RecordTableOperations<V>);
  }
  if constexpr (V::CELL_TABLES) {
    static_assert(CellTableOperations<V>);
  }
  return true;
}

}  // namespace quillmere_scenery_bake::height::detail
