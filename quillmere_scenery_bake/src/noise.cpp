/*
 * Turns a global cell, a seed and an object index into repeatable pseudo-random values. The cell
 * coordinates and the seed are combined by wrapping multiplication and addition, mixed by fmix32,
 * and the top 24 bits are scaled into [0, 1). Each object function draws its value through
 * object_seed with its own NoiseStream, so displacement on x and y, rotation and scale each read a
 * separate stream.
 */
#include "exact_arithmetic_guard.hpp"

#include <quillmere_scenery_bake/noise.hpp>

namespace quillmere_scenery_bake::noise {
namespace {

constexpr std::uint32_t fmix32(std::uint32_t h) noexcept {
  h ^= h >> 16U;
  h *= FINALISER_MULTIPLIER_1;
  h ^= h >> 13U;
  h *= FINALISER_MULTIPLIER_2;
  h ^= h >> 16U;
  return h;
}

constexpr float TWO_TO_MINUS_24 = 0x1p-24F;

float unit_for(GlobalCell cell, NoiseStream stream, std::uint32_t object_index) noexcept {
  return noise_unit(cell, object_seed(stream, object_index));
}

}  // namespace

std::uint32_t noise_bits(GlobalCell cell, std::uint32_t seed) noexcept {
  return fmix32(cell.x * CELL_X_MULTIPLIER + cell.y * CELL_Y_MULTIPLIER + seed * SEED_MULTIPLIER);
}

float noise_unit(GlobalCell cell, std::uint32_t seed) noexcept {
  // 24 bits fit a float's significand, so the conversion and the scaling are exact.
  return static_cast<float>(noise_bits(cell, seed) >> 8U) * TWO_TO_MINUS_24;
}

aabb::Vec3 displace_object(aabb::Vec3 base_origin, GlobalCell cell, std::uint32_t object_index,
                           float max_displacement) noexcept {
  const float u = unit_for(cell, NoiseStream::DisplaceX, object_index);
  const float v = unit_for(cell, NoiseStream::DisplaceY, object_index);
  // 2u - 1 maps [0, 1) onto [-1, 1), so each axis moves by less than max_displacement in either
  // direction; z is kept as given.
  return {base_origin.x + (2.0F * u - 1.0F) * max_displacement,
          base_origin.y + (2.0F * v - 1.0F) * max_displacement, base_origin.z};
}

float rotate_object(GlobalCell cell, std::uint32_t object_index, float max_rotation) noexcept {
  return unit_for(cell, NoiseStream::Rotation, object_index) * max_rotation;
}

float scale_object(GlobalCell cell, std::uint32_t object_index, float min_scale,
                   float max_scale) noexcept {
  return min_scale + unit_for(cell, NoiseStream::Scale, object_index) * (max_scale - min_scale);
}

}  // namespace quillmere_scenery_bake::noise
