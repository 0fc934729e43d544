#pragma once

// Deterministic placement noise: pseudo-random values keyed by a cell's global coordinates and
// a seed, built on wrapping 32-bit integer arithmetic alone, so every platform, compiler and
// standard library gives the same bits. Nothing here keeps state.

#include <quillmere_scenery_bake/aabb.hpp>

#include <cstdint>

namespace quillmere_scenery_bake::noise {

// A cell's place in the world's cell lattice: landblock x * 8 + column, landblock y * 8 + row.
struct GlobalCell {
  std::uint32_t x;
  std::uint32_t y;
};

// What a value is for; each purpose draws from a stream of its own, so changing how one is used
// never moves another.
enum class NoiseStream : std::uint32_t {
  Scene = 0,
  DisplaceX = 1,
  DisplaceY = 2,
  Rotation = 3,
  Scale = 4
};
inline constexpr std::uint32_t STREAM_COUNT = 8;  // streams reserved per object

// Odd multipliers, so each is a bijection modulo 2^32; large and irregular, so neighbouring
// cells land far apart before the finaliser mixes them.
inline constexpr std::uint32_t CELL_X_MULTIPLIER = 0x9E3779B1U;  // 2^32 / golden ratio, a prime
inline constexpr std::uint32_t CELL_Y_MULTIPLIER = 0x85EBCA77U;  // a prime
inline constexpr std::uint32_t SEED_MULTIPLIER = 0xC2B2AE3DU;    // a prime
// The finaliser is MurmurHash3's fmix32: xor-shift 16, multiply, xor-shift 13, multiply,
// xor-shift 16; these multipliers come with it.
inline constexpr std::uint32_t FINALISER_MULTIPLIER_1 = 0x85EBCA6BU;
inline constexpr std::uint32_t FINALISER_MULTIPLIER_2 = 0xC2B2AE35U;

// fmix32(cell.x * CELL_X_MULTIPLIER + cell.y * CELL_Y_MULTIPLIER + seed * SEED_MULTIPLIER),
// all modulo 2^32.
std::uint32_t noise_bits(GlobalCell cell, std::uint32_t seed) noexcept;

// The top 24 bits of noise_bits as a float in [0, 1): bits / 2^8 * 2^-24, exact.
float noise_unit(GlobalCell cell, std::uint32_t seed) noexcept;

// The seed of an object's stream: object_index * STREAM_COUNT + stream, modulo 2^32, distinct
// for every object index below 2^29.
constexpr std::uint32_t object_seed(NoiseStream stream, std::uint32_t object_index) noexcept {
  return object_index * STREAM_COUNT + static_cast<std::uint32_t>(stream);
}

// The base origin moved within the cell plane: x + (2u - 1) * max_displacement and likewise y,
// with u, v from the DisplaceX and DisplaceY streams, so each offset lies in
// [-max_displacement, max_displacement); the sum is rounded, so a coordinate may land on
// x + max_displacement itself. z is unchanged. A zero maximum returns the base origin (a -0
// coordinate may come back +0). NaN or infinite inputs give NaN or infinite coordinates.
aabb::Vec3 displace_object(aabb::Vec3 base_origin, GlobalCell cell, std::uint32_t object_index,
                           float max_displacement) noexcept;

// A rotation in radians: u * max_rotation, u in [0, 1) from the Rotation stream. A zero
// maximum gives exactly +0. NaN gives NaN; an infinite maximum gives infinity or NaN (u = 0).
float rotate_object(GlobalCell cell, std::uint32_t object_index, float max_rotation) noexcept;

// A uniform scale: min_scale + u * (max_scale - min_scale), u in [0, 1) from the Scale stream,
// so within [min_scale, max_scale] up to rounding. Equal bounds give exactly that bound.
// NaN bounds give NaN; infinite bounds give infinity or NaN.
float scale_object(GlobalCell cell, std::uint32_t object_index, float min_scale,
                   float max_scale) noexcept;

}  // namespace quillmere_scenery_bake::noise
