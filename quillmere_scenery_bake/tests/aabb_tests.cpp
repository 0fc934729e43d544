// The aabb module's registry tests.

#include "box_checks.hpp"
#include "test_support.hpp"

#include <quillmere_scenery_bake/aabb.hpp>
#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace quillmere_scenery_bake::aabb::tests {
namespace {

using namespace quillmere_test_harness;
using testing::check_box;
using testing::IDENTITY;
using testing::UNIT_BOX;

// A regular octagon of radius 1 in the z = 0 plane, its vertices at 22.5 + 45 k degrees.
std::array<Vec3, 8> octagon() {
  // Every vertex has z = 0, so the box of the octagon is flat along z.
  std::array<Vec3, 8> vertices{};
  for (std::size_t k = 0; k < vertices.size(); ++k) {
    // The angle is worked out in double and only rounded to float after cos and sin. At k = 0 it
    // is pi/8 (22.5 degrees), so vertex 0 is (0.9238795, 0.3826834), and 0.9238795 is the
    // half-width the turn test expects.
    const double angle = std::numbers::pi / 8.0 + std::numbers::pi / 4.0 * static_cast<double>(k);
    vertices[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0F};
  }
  return vertices;
}

}  // namespace

QUILLMERE_TEST(aabb::tests, aabb_intersects_overlap) {
  const Aabb other{{0.5F, 0.5F, 0.5F}, {2.0F, 2.0F, 2.0F}};
  check(intersects(UNIT_BOX, other), "overlapping boxes intersect");
  check(intersects(other, UNIT_BOX), "intersection is symmetric");
  const Aabb inside{{0.25F, 0.25F, 0.25F}, {0.75F, 0.75F, 0.75F}};
  check(intersects(UNIT_BOX, inside), "a box inside another intersects it");
}

// Each of the three boxes comes just short of the unit box on one axis: x starts at 1.5, y stops
// at -0.001 below 0, and z starts at 1.0001 above 1.
QUILLMERE_TEST(aabb::tests, aabb_intersects_disjoint) {
  // Apart on one axis only, each in turn: overlap on the other two must not be enough.
  const std::array<Aabb, 3> apart{{{{1.5F, 0.0F, 0.0F}, {2.0F, 1.0F, 1.0F}},
                                   {{0.0F, -2.0F, 0.0F}, {1.0F, -0.001F, 1.0F}},
                                   {{0.0F, 0.0F, 1.0001F}, {1.0F, 1.0F, 3.0F}}}};
  for (const Aabb& other : apart) {
    check(!intersects(UNIT_BOX, other), "boxes apart on one axis do not intersect");
    check(!intersects(other, UNIT_BOX), "boxes apart on one axis do not intersect (swapped)");
  }
}

// Boxes are treated as closed, so a shared face, edge or corner counts as touching.
QUILLMERE_TEST(aabb::tests, aabb_intersects_touching_edges_count_as_intersect) {
  const Aabb face{{1.0F, 0.0F, 0.0F}, {2.0F, 1.0F, 1.0F}};    // shares the face x = 1
  const Aabb edge{{1.0F, 1.0F, 0.0F}, {2.0F, 2.0F, 1.0F}};    // shares the edge x = 1, y = 1
  const Aabb corner{{1.0F, 1.0F, 1.0F}, {2.0F, 2.0F, 2.0F}};  // shares the corner (1, 1, 1)
  check(intersects(UNIT_BOX, face), "touching faces intersect");
  check(intersects(UNIT_BOX, edge), "touching edges intersect");
  check(intersects(corner, UNIT_BOX), "touching corners intersect");
  // A box whose min equals its max is a single point, and it still intersects a box whose corner
  // it sits on.
  const Aabb point{{1.0F, 1.0F, 1.0F}, {1.0F, 1.0F, 1.0F}};
  check(intersects(point, corner), "a point box on the corner intersects");
}

QUILLMERE_TEST(aabb::tests, transform_local_aabb_no_rotation) {
  const Aabb local{{-1.0F, -2.0F, 0.0F}, {1.0F, 2.0F, 3.0F}};
  const Transform moved{.rotation = 0.0F, .scale = 1.0F, .translation = {10.0F, 20.0F, 5.0F}};
  // With no turn and a scale of 1, each bound just moves: min (-1, -2, 0) + (10, 20, 5) = (9, 18,
  // 5), and max (1, 2, 3) + (10, 20, 5) = (11, 22, 8).
  check_box(transform_local_aabb(local, moved), {{9.0F, 18.0F, 5.0F}, {11.0F, 22.0F, 8.0F}});
  check_box(transform_local_aabb(local, IDENTITY), local);
}

QUILLMERE_TEST(aabb::tests, transform_local_aabb_quarter_turn) {
  // A quarter turn counter-clockwise maps (x, y) to (-y, x). cos(pi/2) is -4.4e-8 in floats,
  // not 0, so coordinates are compared within 1e-6.
  const Aabb local{{0.0F, 0.0F, 0.0F}, {2.0F, 1.0F, 3.0F}};
  // The local x range [0, 2] becomes y' = x in [0, 2], and the y range [0, 1] becomes x' = -y in
  // [-1, 0]; z is not turned.
  const Transform quarter{.rotation = std::numbers::pi_v<float> / 2.0F,
                          .scale = 1.0F,
                          .translation = {0.0F, 0.0F, 0.0F}};
  check_box(transform_local_aabb(local, quarter), {{-1.0F, 0.0F, 0.0F}, {0.0F, 2.0F, 3.0F}}, 1e-6F);
  // A three-quarter turn maps (x, y) to (y, -x): x' lies in [0, 1] and, moved by 5, in [5, 6]; y'
  // lies in [-2, 0].
  const Transform three_quarters{.rotation = 3.0F * std::numbers::pi_v<float> / 2.0F,
                                 .scale = 1.0F,
                                 .translation = {5.0F, 0.0F, 0.0F}};
  check_box(transform_local_aabb(local, three_quarters), {{5.0F, -2.0F, 0.0F}, {6.0F, 0.0F, 3.0F}},
            1e-6F);
}

QUILLMERE_TEST(aabb::tests, transform_local_aabb_scale_doubles_extent) {
  const Aabb local{{-1.0F, -0.5F, 0.0F}, {1.0F, 0.5F, 2.0F}};
  // Scale 2, then move by 3: x runs from -2 + 3 = 1 to 2 + 3 = 5, y from -1 + 3 = 2 to 1 + 3 = 4,
  // and z from 0 + 3 = 3 to 4 + 3 = 7.
  const Transform doubled{.rotation = 0.0F, .scale = 2.0F, .translation = {3.0F, 3.0F, 3.0F}};
  const Aabb box = transform_local_aabb(local, doubled);
  check_box(box, {{1.0F, 2.0F, 3.0F}, {5.0F, 4.0F, 7.0F}});
  // Doubling a float is exact, so the extents are compared bit for bit and not within a tolerance.
  check_bits_equal(box.max.x - box.min.x, 2.0F * (local.max.x - local.min.x));
  check_bits_equal(box.max.z - box.min.z, 2.0F * (local.max.z - local.min.z));
}

QUILLMERE_TEST(aabb::tests, transform_mesh_to_aabb_no_rotation) {
  const std::array<Vec3, 4> mesh{
      {{0.0F, 0.0F, 0.0F}, {3.0F, -1.0F, 2.0F}, {1.0F, 4.0F, -2.0F}, {-2.0F, 1.0F, 1.0F}}};
  const Transform moved{.rotation = 0.0F, .scale = 1.0F, .translation = {100.0F, 0.0F, -1.0F}};
  // The vertices span x from -2 to 3, y from -1 to 4 and z from -2 to 2; moved by (100, 0, -1)
  // this gives the box from (98, -1, -3) to (103, 4, 1).
  check_box(transform_mesh_to_aabb(mesh, moved), {{98.0F, -1.0F, -3.0F}, {103.0F, 4.0F, 1.0F}});
}

QUILLMERE_TEST(aabb::tests, transform_mesh_to_aabb_is_tighter_than_corner_form_on_octagon) {
  // Under a 45 degree turn the octagon's own box keeps its half-width cos(22.5) = 0.924, while
  // the corner form turns the local box's corners out to 0.924 * sqrt(2) = 1.307.
  const std::array<Vec3, 8> mesh = octagon();
  // Under the identity the octagon's box is about ±0.924 on both x and y, and the corner form
  // turns this box.
  const Aabb local = transform_mesh_to_aabb(mesh, IDENTITY);
  const Transform turn{.rotation = std::numbers::pi_v<float> / 4.0F,
                       .scale = 1.0F,
                       .translation = {0.0F, 0.0F, 0.0F}};
  const Aabb tight = transform_mesh_to_aabb(mesh, turn);
  const Aabb corner_form = transform_local_aabb(local, turn);
  check(tight.min.x > corner_form.min.x && tight.max.x < corner_form.max.x,
        "mesh box strictly inside the corner form along x");
  check(tight.min.y > corner_form.min.y && tight.max.y < corner_form.max.y,
        "mesh box strictly inside the corner form along y");
  check_near(tight.max.x, 0.9238795F, 1e-6F, "octagon half-width {} under the turn", {tight.max.x});
  check_near(corner_form.max.x, 1.3065630F, 1e-5F, "corner form half-width {}",
             {corner_form.max.x});
}

// An empty mesh gives the reversed infinite box: min +inf and max -inf on every axis.
QUILLMERE_TEST(aabb::tests, transform_mesh_to_aabb_empty_returns_inf_sentinels) {
  const Aabb box = transform_mesh_to_aabb({}, IDENTITY);
  constexpr float inf = std::numeric_limits<float>::infinity();
  check_box(box, {{inf, inf, inf}, {-inf, -inf, -inf}});
  // Because its min lies above its max, the empty box fails the overlap test even against itself.
  check(!intersects(box, UNIT_BOX) && !intersects(box, box), "the empty box intersects nothing");
  // Merging takes the min of the mins and the max of the maxes, so the infinite sentinels drop out
  // whichever side the empty box is on.
  check_box(merge(box, UNIT_BOX), UNIT_BOX);
  check_box(merge(UNIT_BOX, box), UNIT_BOX);
}

}  // namespace quillmere_scenery_bake::aabb::tests
