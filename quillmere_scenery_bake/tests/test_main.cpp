// TEST_REGISTRY, the library's tests as a static table, and the entry point that runs it.
// Each test is defined with its entry in its module's file (QUILLMERE_TEST); this list names it
// once, by group and function, in ascending byte order of the full names.

#include "test_support.hpp"

#include <quillmere_test_harness/harness.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>

// clang-format off
#define QUILLMERE_SCENERY_BAKE_TESTS(TEST)                                   \
  TEST(aabb::tests, aabb_intersects_disjoint)                                \
  TEST(aabb::tests, aabb_intersects_overlap)                                 \
  TEST(aabb::tests, aabb_intersects_touching_edges_count_as_intersect)       \
  TEST(aabb::tests, transform_local_aabb_no_rotation)                        \
  TEST(aabb::tests, transform_local_aabb_quarter_turn)                       \
  TEST(aabb::tests, transform_local_aabb_scale_doubles_extent)               \
  TEST(aabb::tests, transform_mesh_to_aabb_empty_returns_inf_sentinels)      \
  TEST(aabb::tests, transform_mesh_to_aabb_is_tighter_than_corner_form_on_octagon) \
  TEST(aabb::tests, transform_mesh_to_aabb_no_rotation)                      \
  TEST(height::tests, bilinear_at_vertex_equals_raw_height)                  \
  TEST(height::tests, bilinear_clamps_oob_inputs)                            \
  TEST(height::tests, bilinear_midpoint_is_corner_average)                   \
  TEST(height::tests, get_split_dir_deterministic_across_calls)              \
  TEST(height::tests, get_split_dir_mixed_output)                            \
  TEST(height::tests, on_road_basic)                                         \
  TEST(height::tests, slope_flat_terrain_is_zero)                            \
  TEST(height::tests, slope_linear_ramp_45deg)                               \
  TEST(height::tests, triangle_plane_z_at_vertex_equals_raw_height)          \
  TEST(height::tests, triangle_plane_z_matches_bilinear_on_planar_ramp)      \
  TEST(height::tests, triangle_plane_z_midpoint_is_consistent_and_bounded)   \
  TEST(noise::tests, displace_zero_returns_base_origin)                      \
  TEST(noise::tests, object_noise_is_deterministic)                          \
  TEST(noise::tests, prng_cell_mat_scene_thousand_thousand)                  \
  TEST(noise::tests, prng_constants_match_documented_multipliers)            \
  TEST(noise::tests, rotate_obj_zero_max_returns_zero)                       \
  TEST(noise::tests, scale_obj_min_equals_max)
// clang-format on

namespace quillmere_scenery_bake {

// TEST_REGISTRY is built from the list macro above. A test defined with QUILLMERE_TEST in its
// module file but left out of that list is not in the table that main runs.
QUILLMERE_TEST_TABLE(TEST_REGISTRY, QUILLMERE_SCENERY_BAKE_TESTS)

}  // namespace quillmere_scenery_bake

// argc and argv go unchanged to run_tests, which decides from them which tests to run.
int main(int argc, char** argv) {
  // This runs once, before any test, so the warning heads the output. It only writes to std::cerr:
  // a non-default float environment does not stop the run or change the exit status.
  quillmere_scenery_bake::testing::warn_unless_default_float_environment();
  // run_tests' result becomes the process status. Per exit_status.hpp, that is 0 when every
  // selected test passed and 101 otherwise.
  return quillmere_test_harness::run_tests(quillmere_scenery_bake::TEST_REGISTRY, argc, argv);
}
