#pragma once

// What several test programs share: special floats, the split-direction rows, the unit box and
// the identity placement, the bumpy grid, and the fixed input generator. Header only and free of
// float arithmetic that flags could change, so the benchmarks and the golden sweep, built inside
// outside projects too, see the same inputs as the tests.

#include <quillmere_scenery_bake/aabb.hpp>
#include <quillmere_scenery_bake/height.hpp>

#include <array>
#include <bit>
#include <cstdint>
#include <iostream>
#include <limits>

namespace quillmere_scenery_bake::testing {

inline constexpr float INF = std::numeric_limits<float>::infinity();
inline constexpr float QUIET_NAN = std::numeric_limits<float>::quiet_NaN();

// The synthetic landblock: identifier 0xA9B4FFFF, key 0xA9B4 (landblock x 169, y 180).
inline constexpr std::uint32_t SYNTHETIC_LANDBLOCK_ID = 0xA9B4FFFFU;
inline constexpr std::uint16_t SYNTHETIC_KEY = 0xA9B4;

constexpr std::uint32_t bits(float value) noexcept {
  return std::bit_cast<std::uint32_t>(value);
}
constexpr float from_bits(std::uint32_t pattern) noexcept {
  return std::bit_cast<float>(pattern);
}

// Global cell coordinates and the split direction that the sign of their split value gives,
// worked out by hand from the documented hash.
struct SplitCase {
  std::uint32_t gx;
  std::uint32_t gy;
  height::SplitDir expected;
};

inline constexpr std::array<SplitCase, 6> SPLIT_CASES{{
    {0, 0, height::SplitDir::MainDiagonal},  // v = -1369149221
    {1, 0, height::SplitDir::AntiDiagonal},
    {0, 1, height::SplitDir::AntiDiagonal},
    {1, 1, height::SplitDir::MainDiagonal},
    {169 * 8, 180 * 8, height::SplitDir::MainDiagonal},          // cell (0, 0) of 0xA9B4
    {169 * 8 + 3, 180 * 8 + 4, height::SplitDir::AntiDiagonal},  // cell (3, 4) of 0xA9B4
}};

inline constexpr aabb::Aabb UNIT_BOX{{0.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}};
inline constexpr aabb::Transform IDENTITY{
    .rotation = 0.0F, .scale = 1.0F, .translation = {0.0F, 0.0F, 0.0F}};

// A grid on which no two neighbouring cells lie on one plane. Whole quarter units from -7.5 to
// 9, so every height is exact and the integer formula fixes it on every platform.
constexpr float bumpy_height(std::uint32_t i, std::uint32_t j) noexcept {
  const auto step = static_cast<int>((i * i * 7 + j * j * 3 + i * j * 5 + i) % 23);
  return static_cast<float>(step * 3 - 30) * 0.25F;
}

constexpr height::HeightGrid bumpy_grid() noexcept {
  height::HeightGrid grid{};
  for (std::uint32_t i = 0; i < height::VERTICES_PER_SIDE; ++i) {
    for (std::uint32_t j = 0; j < height::VERTICES_PER_SIDE; ++j) {
      grid[std::size_t{i} * height::VERTICES_PER_SIDE + j] = bumpy_height(i, j);
    }
  }
  return grid;
}

// A fixed input generator (the Numerical Recipes LCG). Its sequence is part of the golden
// sweep's digest, so it must not change.
struct Lcg {
  std::uint32_t state;

  constexpr std::uint32_t next() noexcept {
    state = state * 1664525U + 1013904223U;
    return state;
  }
  // A multiple of 1/64 in [low, high): integer arithmetic and an exact scaling, so the value
  // does not depend on how the caller is compiled.
  constexpr float in(int low, int high) noexcept {
    const auto span = static_cast<std::uint32_t>(high - low) * 64U;
    return static_cast<float>(static_cast<int>(next() % span) + low * 64) * 0x1p-6F;
  }
};

// Said at the start of a test program: exact results assume the default environment.
inline void warn_unless_default_float_environment() {
  if (!float_environment_is_default()) {
    std::cerr << "warning: the floating-point environment is not the default (flush-to-zero, "
                 "denormals-are-zero or a rounding mode other than to-nearest): results with "
                 "subnormal values will differ from the documented ones\n";
  }
}

}  // namespace quillmere_scenery_bake::testing
