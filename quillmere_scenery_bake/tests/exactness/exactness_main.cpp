// The bit-exactness proof: exact-value tables and the documented results for bad input, a suite
// of its own beside TEST_REGISTRY. It is built under several compilers, optimisation levels and
// outside projects' flags, and every build must reproduce every bit.

#include <quillmere_test_harness/harness.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>

// clang-format off
#define QUILLMERE_EXACTNESS_TESTS(TEST)                          \
  TEST(aabb::exactness, invalid_boxes_intersect_nothing)         \
  TEST(aabb::exactness, merge_grows_and_spreads_nan)             \
  TEST(aabb::exactness, transform_point_matches_the_box_corners) \
  TEST(aabb::exactness, transforms_of_bad_input)                 \
  TEST(height::exactness, bilinear_table)                        \
  TEST(height::exactness, grid_builder_copies_table_entries)     \
  TEST(height::exactness, grid_builder_rejects_broken_records)   \
  TEST(height::exactness, on_road_rejects_broken_records_and_nan) \
  TEST(height::exactness, samplers_accept_every_float)           \
  TEST(height::exactness, slope_of_extreme_heights)              \
  TEST(height::exactness, slope_table)                           \
  TEST(height::exactness, split_dir_table)                       \
  TEST(height::exactness, synthetic_terrain_has_documented_records) \
  TEST(height::exactness, triangle_plane_table)                  \
  TEST(noise::exactness, bad_parameters_give_documented_results) \
  TEST(noise::exactness, streams_are_independent)                \
  TEST(noise::exactness, unit_values_lie_in_unit_interval)
// clang-format on

namespace quillmere_scenery_bake {

QUILLMERE_EXACTNESS_TESTS(QUILLMERE_DECLARE_TEST)

constexpr std::array EXACTNESS_TESTS{QUILLMERE_EXACTNESS_TESTS(QUILLMERE_TEST_ENTRY)};

static_assert(quillmere_test_harness::names_strictly_ascending(
    {QUILLMERE_EXACTNESS_TESTS(QUILLMERE_TEST_NAME)}));

}  // namespace quillmere_scenery_bake

int main(int argc, char** argv) {
  return quillmere_test_harness::run_tests(quillmere_scenery_bake::EXACTNESS_TESTS, argc, argv);
}
