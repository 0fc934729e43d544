// Bounding boxes: the documented results for empty, invalid and extreme input, every coordinate
// of every box compared, and the corner form's relation to the transformed corners.

#include "box_checks.hpp"
#include "test_support.hpp"

#include <quillmere_scenery_bake/aabb.hpp>
#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <cmath>

namespace quillmere_scenery_bake::aabb::exactness {
namespace {

using namespace quillmere_test_harness;
using testing::bits;
using testing::check_box;
using testing::coordinates;
using testing::IDENTITY;
using testing::INF;
using testing::QUIET_NAN;
using testing::UNIT_BOX;

constexpr Aabb EMPTY{{INF, INF, INF}, {-INF, -INF, -INF}};
constexpr float N = QUIET_NAN;

}  // namespace

QUILLMERE_TEST(aabb::exactness, invalid_boxes_intersect_nothing) {
  const std::array<Aabb, 5> invalid{{
      {{N, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}},
      {{0.0F, 0.0F, 0.0F}, {1.0F, 1.0F, N}},
      {{0.5F, 0.0F, 0.0F}, {0.4F, 1.0F, 1.0F}},  // empty along x
      {{0.0F, 0.5F, 0.0F}, {1.0F, 0.4F, 1.0F}},  // empty along y
      {{0.0F, 0.0F, 0.5F}, {1.0F, 1.0F, 0.4F}},  // empty along z
  }};
  const Aabb everything{{-INF, -INF, -INF}, {INF, INF, INF}};
  for_each_case(invalid, [&](const Aabb& box) {
    check(!intersects(box, everything) && !intersects(everything, box) && !intersects(box, box),
          "an invalid or empty box intersects nothing, not even the whole space or itself");
  });
  check(intersects(UNIT_BOX, everything), "the whole space holds the unit box");
  check_box(empty_aabb(), EMPTY);
}

QUILLMERE_TEST(aabb::exactness, merge_grows_and_spreads_nan) {
  const Aabb other{{-1.0F, 0.5F, 2.0F}, {0.5F, 3.0F, 4.0F}};
  check_box(merge(UNIT_BOX, other), {{-1.0F, 0.0F, 0.0F}, {1.0F, 3.0F, 4.0F}});
  check_box(merge(other, UNIT_BOX), {{-1.0F, 0.0F, 0.0F}, {1.0F, 3.0F, 4.0F}});
  check_box(merge(empty_aabb(), other), other);  // the empty box is the identity
  check_box(merge(other, empty_aabb()), other);
  const Aabb bad{{N, 0.0F, 0.0F}, {1.0F, 1.0F, N}};
  check_box(merge(UNIT_BOX, bad), {{N, 0.0F, 0.0F}, {1.0F, 1.0F, N}});
  check_box(merge(bad, UNIT_BOX), {{N, 0.0F, 0.0F}, {1.0F, 1.0F, N}});
}

QUILLMERE_TEST(aabb::exactness, transforms_of_bad_input) {
  for (const Aabb& reversed :
       {Aabb{{1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 1.0F}}, Aabb{{0.0F, 1.0F, 0.0F}, {1.0F, 0.0F, 1.0F}},
        Aabb{{0.0F, 0.0F, 1.0F}, {1.0F, 1.0F, 0.0F}}}) {
    check_box(transform_local_aabb(reversed, IDENTITY), EMPTY);  // an empty box stays empty
  }
  // cos and sin of NaN are NaN: x and y are lost, z (scaled, not turned) is not.
  const Transform nan_turn{.rotation = N, .scale = 1.0F, .translation = {0.0F, 0.0F, 0.0F}};
  check_box(transform_local_aabb(UNIT_BOX, nan_turn), {{N, N, 0.0F}, {N, N, 1.0F}});
  check(!intersects(transform_local_aabb(UNIT_BOX, nan_turn), UNIT_BOX),
        "a box with NaN intersects nothing");
  // A NaN vertex: its x is NaN, and so its y (0 * NaN); its z is fine.
  const std::array<Vec3, 2> mesh{{{0.0F, 0.0F, 0.0F}, {N, 1.0F, 1.0F}}};
  check_box(transform_mesh_to_aabb(mesh, IDENTITY), {{N, N, 0.0F}, {N, N, 1.0F}});
  // An infinite scale: every coordinate 0 becomes 0 * inf = NaN, which spreads to each axis.
  const Transform infinite_scale{.rotation = 0.0F, .scale = INF, .translation = {0.0F, 0.0F, 0.0F}};
  check_box(transform_local_aabb(UNIT_BOX, infinite_scale), {{N, N, N}, {N, N, N}});
  // Away from the origin, an infinite scale gives infinite coordinates.
  const Aabb away{{1.0F, 1.0F, 1.0F}, {2.0F, 2.0F, 2.0F}};
  check_box(transform_local_aabb(away, infinite_scale), {{INF, INF, INF}, {INF, INF, INF}});
}

QUILLMERE_TEST(aabb::exactness, corner_form_is_the_box_of_the_transformed_corners) {
  // Every corner of the local box, moved by transform_point, lies in the corner form's box,
  // and each of the box's six coordinates is some moved corner's.
  const Transform placed{.rotation = 0.6F, .scale = 1.5F, .translation = {10.0F, -4.0F, 2.0F}};
  const Aabb local{{-1.0F, -2.0F, 0.0F}, {3.0F, 1.0F, 4.0F}};
  const std::array<float, 6> box = coordinates(transform_local_aabb(local, placed));
  std::array<bool, 6> attained{};
  for (const float x : {local.min.x, local.max.x}) {
    for (const float y : {local.min.y, local.max.y}) {
      for (const float z : {local.min.z, local.max.z}) {
        QUILLMERE_CAPTURE(x, y, z);
        const Vec3 p = transform_point({x, y, z}, placed);
        const std::array<float, 3> moved{p.x, p.y, p.z};
        for (std::size_t axis = 0; axis < 3; ++axis) {
          check(box[axis] <= moved[axis] && moved[axis] <= box[axis + 3],
                "the moved corner lies in the box");
          attained[axis] = attained[axis] || box[axis] == moved[axis];
          attained[axis + 3] = attained[axis + 3] || box[axis + 3] == moved[axis];
        }
      }
    }
  }
  for (std::size_t k = 0; k < attained.size(); ++k) {
    QUILLMERE_CAPTURE(k);
    check(attained[k], "the box coordinate is a moved corner's");
  }
}

QUILLMERE_TEST(aabb::exactness, transform_point_applies_turn_scale_translation) {
  // No turn: exact. (1, 2, 3) scaled by 2, moved by (10, 20, 30).
  const Transform moved{.rotation = 0.0F, .scale = 2.0F, .translation = {10.0F, 20.0F, 30.0F}};
  const Vec3 p = transform_point({1.0F, 2.0F, 3.0F}, moved);
  check_bits(p.x, bits(12.0F));
  check_bits(p.y, bits(24.0F));
  check_bits(p.z, bits(36.0F));
  // A quarter turn counter-clockwise takes (2, 1, 5) to (-1, 2, 5), within the float error of
  // cos(pi/2), then scale 3 and translation (1, 1, 1).
  const Transform turned{.rotation = 1.5707964F, .scale = 3.0F, .translation = {1.0F, 1.0F, 1.0F}};
  const Vec3 q = transform_point({2.0F, 1.0F, 5.0F}, turned);
  check_near(q.x, -2.0F, 1e-5F, "x after a quarter turn: {}", {q.x});
  check_near(q.y, 7.0F, 1e-5F, "y after a quarter turn: {}", {q.y});
  check_bits(q.z, bits(16.0F));  // z is scaled and moved, never turned
}

}  // namespace quillmere_scenery_bake::aabb::exactness
