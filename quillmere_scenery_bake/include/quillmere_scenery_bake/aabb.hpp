#pragma once

// Axis-aligned bounding boxes of placed objects, in world units; z is up.

#include <span>

namespace quillmere_scenery_bake::aabb {

struct Vec3 {
  float x;
  float y;
  float z;
};

// A closed box: every point p with min <= p <= max on each axis. A box with min > max on some
// axis is empty; a box with a NaN coordinate is invalid. Both intersect nothing.
struct Aabb {
  Vec3 min;
  Vec3 max;
};

// The box of nothing: min = +inf, max = -inf. It intersects nothing, and merging it with a box
// gives that box, so it is the starting value for growing a box.
Aabb empty_aabb() noexcept;

// Placement of an object: rotate about the vertical (z) axis by `rotation` radians
// (counter-clockwise seen from above), then scale uniformly by `scale`, then translate.
struct Transform {
  float rotation;
  float scale;
  Vec3 translation;
};

// Whether two closed boxes share at least one point: touching faces, edges or corners count.
// False when either box is empty or has a NaN coordinate.
bool intersects(const Aabb& a, const Aabb& b) noexcept;

// The smallest box holding both. The empty box is the identity; a NaN coordinate in either
// spreads to the result, so an invalid box stays invalid.
Aabb merge(const Aabb& a, const Aabb& b) noexcept;

// p rotated, scaled and translated: x' = (cos r * x - sin r * y) * s + t.x,
// y' = (sin r * x + cos r * y) * s + t.y, z' = z * s + t.z.
Vec3 transform_point(Vec3 point, const Transform& transform) noexcept;

// The world box of an object's local box by its eight corners (the corner form): each corner
// transformed, then boxed. Looser than the mesh's box under rotation, never tighter.
// An empty local box gives the empty box; NaN or infinite parameters give a box with NaN or
// infinite coordinates (NaN boxes intersect nothing).
Aabb transform_local_aabb(const Aabb& local, const Transform& transform) noexcept;

// The tight world box of a mesh: every vertex transformed, then boxed. No vertices give the
// empty box (min +inf, max -inf). A NaN coordinate makes the box invalid (NaN spreads).
Aabb transform_mesh_to_aabb(std::span<const Vec3> vertices, const Transform& transform) noexcept;

}  // namespace quillmere_scenery_bake::aabb
