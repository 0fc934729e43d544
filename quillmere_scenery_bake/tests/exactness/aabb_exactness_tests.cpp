// Edge cases of the aabb module beyond the registry.

#include "test_support.hpp"

#include <quillmere_scenery_bake/aabb.hpp>
#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <cmath>
#include <limits>

namespace quillmere_scenery_bake::aabb::exactness {
namespace {

using namespace quillmere_test_harness;

using testing::IDENTITY;
using testing::INF;
using testing::UNIT_BOX;
constexpr float NAN_ = testing::QUIET_NAN;

bool has_nan(const Aabb& box) {
  return std::isnan(box.min.x) || std::isnan(box.min.y) || std::isnan(box.min.z) ||
         std::isnan(box.max.x) || std::isnan(box.max.y) || std::isnan(box.max.z);
}

}  // namespace

QUILLMERE_TEST(aabb::exactness, invalid_boxes_intersect_nothing) {
  const std::array<Aabb, 5> invalid{{
      {{NAN_, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}},
      {{0.0F, 0.0F, 0.0F}, {1.0F, 1.0F, NAN_}},
      {{0.5F, 0.0F, 0.0F}, {0.4F, 1.0F, 1.0F}},  // empty along x
      {{0.0F, 0.5F, 0.0F}, {1.0F, 0.4F, 1.0F}},  // empty along y
      {{0.0F, 0.0F, 0.5F}, {1.0F, 1.0F, 0.4F}},  // empty along z
  }};
  const Aabb everything{{-INF, -INF, -INF}, {INF, INF, INF}};
  for (const Aabb& box : invalid) {
    check(!intersects(box, everything) && !intersects(everything, box),
          "an invalid or empty box intersects nothing, not even the whole space");
  }
  check(intersects(UNIT_BOX, everything), "the whole space holds the unit box");
}

QUILLMERE_TEST(aabb::exactness, merge_grows_and_spreads_nan) {
  const Aabb other{{-1.0F, 0.5F, 2.0F}, {0.5F, 3.0F, 4.0F}};
  const Aabb merged = merge(UNIT_BOX, other);
  check(merged.min.x == -1.0F && merged.min.y == 0.0F && merged.min.z == 0.0F &&
            merged.max.x == 1.0F && merged.max.y == 3.0F && merged.max.z == 4.0F,
        "merge is the smallest box holding both");
  const Aabb bad{{NAN_, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}};
  check(std::isnan(merge(UNIT_BOX, bad).min.x) && std::isnan(merge(bad, UNIT_BOX).min.x),
        "a NaN coordinate survives a merge from either side");
}

QUILLMERE_TEST(aabb::exactness, transforms_of_bad_input) {
  for (const Aabb& reversed :
       {Aabb{{1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 1.0F}}, Aabb{{0.0F, 1.0F, 0.0F}, {1.0F, 0.0F, 1.0F}},
        Aabb{{0.0F, 0.0F, 1.0F}, {1.0F, 1.0F, 0.0F}}}) {
    const Aabb from_empty = transform_local_aabb(reversed, IDENTITY);
    check(from_empty.min.x == INF && from_empty.max.x == -INF, "an empty local box stays empty");
  }
  const Transform nan_turn{.rotation = NAN_, .scale = 1.0F, .translation = {0.0F, 0.0F, 0.0F}};
  check(has_nan(transform_local_aabb(UNIT_BOX, nan_turn)), "a NaN rotation gives a NaN box");
  check(!intersects(transform_local_aabb(UNIT_BOX, nan_turn), UNIT_BOX),
        "which intersects nothing");
  const std::array<Vec3, 2> mesh{{{0.0F, 0.0F, 0.0F}, {NAN_, 1.0F, 1.0F}}};
  check(has_nan(transform_mesh_to_aabb(mesh, IDENTITY)), "a NaN vertex gives a NaN box");
  const Transform infinite_scale{.rotation = 0.0F, .scale = INF, .translation = {0.0F, 0.0F, 0.0F}};
  const Aabb blown = transform_local_aabb(UNIT_BOX, infinite_scale);
  check(has_nan(blown) || std::isinf(blown.max.x), "an infinite scale gives NaN or infinity");
}

QUILLMERE_TEST(aabb::exactness, transform_point_matches_the_box_corners) {
  // The corner form is the box of the transformed corners: each corner lands on the box.
  const Transform placed{.rotation = 0.6F, .scale = 1.5F, .translation = {10.0F, -4.0F, 2.0F}};
  const Aabb box = transform_local_aabb(UNIT_BOX, placed);
  const Vec3 origin = transform_point({0.0F, 0.0F, 0.0F}, placed);
  check(origin.x == 10.0F && origin.y == -4.0F && origin.z == 2.0F,
        "the origin moves by the translation");
  const Vec3 far = transform_point({1.0F, 1.0F, 1.0F}, placed);
  check(far.z == box.max.z && far.y == box.max.y, "the far corner sets the top and the y maximum");
  // A quarter turn takes +x to +y, within the float error of cos(pi/2).
  const Vec3 turned =
      transform_point({2.0F, 0.0F, 0.0F},
                      {.rotation = 1.5707964F, .scale = 1.0F, .translation = {0.0F, 0.0F, 0.0F}});
  check_near(turned.x, 0.0F, 1e-6F, "x after a quarter turn: {}", {turned.x});
  check_near(turned.y, 2.0F, 1e-6F, "y after a quarter turn: {}", {turned.y});
}

}  // namespace quillmere_scenery_bake::aabb::exactness
