/*
 * Places local boxes and meshes in the world by rotating each point about z, then scaling it
 * uniformly and translating it. A box is bounded through its eight corners, a mesh through every
 * vertex: each result is grown from the empty box (min +inf, max -inf), so the first point sets
 * both bounds. The min and max used here spread NaN, and intersects rejects empty or NaN boxes.
 */
#include "exact_arithmetic_guard.hpp"

#include <quillmere_scenery_bake/aabb.hpp>

#include <array>
#include <cmath>
#include <limits>

namespace quillmere_scenery_bake::aabb {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// min and max that spread NaN, so that a bad coordinate cannot vanish into a plausible box.
float lower(float a, float b) noexcept {
  // A NaN a is kept; otherwise b wins when smaller or NaN, so lower(1, NaN) and lower(NaN, 0) both
  // give NaN.
  return (b < a || std::isnan(b)) && !std::isnan(a) ? b : a;
}
float upper(float a, float b) noexcept {
  return (b > a || std::isnan(b)) && !std::isnan(a) ? b : a;
}

Vec3 lower(Vec3 a, Vec3 b) noexcept {
  return {lower(a.x, b.x), lower(a.y, b.y), lower(a.z, b.z)};
}
Vec3 upper(Vec3 a, Vec3 b) noexcept {
  return {upper(a.x, b.x), upper(a.y, b.y), upper(a.z, b.z)};
}

void grow(Aabb& box, Vec3 point) noexcept {
  box.min = lower(box.min, point);
  box.max = upper(box.max, point);
}

// Comparisons with NaN are false, so a box with a NaN coordinate is not empty here and is
// transformed, carrying its NaN into the result.
bool is_empty(const Aabb& box) noexcept {
  return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
}

// sin and cos taken once per call, not once per vertex.
struct Rotation {
  float cos;
  float sin;
};

Vec3 apply(Vec3 p, Rotation r, const Transform& t) noexcept {
  // Rotation and scale touch only x and y together; z is scaled and translated alone.
  return {(r.cos * p.x - r.sin * p.y) * t.scale + t.translation.x,
          (r.sin * p.x + r.cos * p.y) * t.scale + t.translation.y, p.z * t.scale + t.translation.z};
}

Rotation rotation_of(const Transform& t) noexcept {
  return {std::cos(t.rotation), std::sin(t.rotation)};
}

}  // namespace

Aabb empty_aabb() noexcept {
  return {{INF, INF, INF}, {-INF, -INF, -INF}};
}

bool intersects(const Aabb& a, const Aabb& b) noexcept {
  // Every comparison with NaN is false, and an empty box fails its own min <= max.
  return a.min.x <= a.max.x && a.min.y <= a.max.y && a.min.z <= a.max.z &&  //
         b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z &&  //
         a.min.x <= b.max.x && b.min.x <= a.max.x &&                        //
         a.min.y <= b.max.y && b.min.y <= a.max.y &&                        //
         a.min.z <= b.max.z && b.min.z <= a.max.z;
}

Aabb merge(const Aabb& a, const Aabb& b) noexcept {
  return {lower(a.min, b.min), upper(a.max, b.max)};
}

Vec3 transform_point(Vec3 point, const Transform& transform) noexcept {
  return apply(point, rotation_of(transform), transform);
}

Aabb transform_local_aabb(const Aabb& local, const Transform& transform) noexcept {
  // Transforming the infinite corners of an empty box would give cos * inf - sin * inf, which is
  // NaN, so it is returned as the empty box directly.
  if (is_empty(local)) {
    return empty_aabb();
  }
  const Rotation r = rotation_of(transform);
  Aabb box = empty_aabb();
  for (const float x : {local.min.x, local.max.x}) {
    for (const float y : {local.min.y, local.max.y}) {
      for (const float z : {local.min.z, local.max.z}) {
        grow(box, apply({x, y, z}, r, transform));
      }
    }
  }
  return box;
}

Aabb transform_mesh_to_aabb(std::span<const Vec3> vertices, const Transform& transform) noexcept {
  const Rotation r = rotation_of(transform);
  // An empty vertex span returns this empty box unchanged.
  Aabb box = empty_aabb();
  for (const Vec3& vertex : vertices) {
    grow(box, apply(vertex, r, transform));
  }
  return box;
}

}  // namespace quillmere_scenery_bake::aabb
