// The bit-exactness proof: exact-value tables and the documented results for bad input, a suite
// of its own beside TEST_REGISTRY. It is built under several compilers, optimisation levels and
// outside projects' flags, and every build must reproduce every bit.

#include "test_support.hpp"

#include <quillmere_test_harness/harness.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>

// clang-format off
#define QUILLMERE_EXACTNESS_TESTS(TEST)                          \
  TEST(aabb::exactness, corner_form_is_the_box_of_the_transformed_corners) \
  TEST(aabb::exactness, invalid_boxes_intersect_nothing)         \
  TEST(aabb::exactness, merge_grows_and_spreads_nan)             \
  TEST(aabb::exactness, transform_point_applies_turn_scale_translation) \
  TEST(aabb::exactness, transforms_of_bad_input)                 \
  TEST(height::exactness, batch_samplers_match_on_hard_inputs_at_every_length) \
  TEST(height::exactness, batch_samplers_match_the_scalar_ones)  \
  TEST(height::exactness, batch_samplers_reject_unequal_spans)   \
  TEST(height::exactness, bilinear_table)                        \
  TEST(height::exactness, float_environment_is_default_tells_the_environment) \
  TEST(height::exactness, grid_builder_copies_table_entries)     \
  TEST(height::exactness, grid_builder_rejects_broken_records)   \
  TEST(height::exactness, lattice_samplers_match_the_scalar_ones) \
  TEST(height::exactness, lattice_samplers_reject_a_wrong_output_size) \
  TEST(height::exactness, lattice_samplers_reject_an_overflowing_size) \
  TEST(height::exactness, on_road_rejects_broken_records_and_nan) \
  TEST(height::exactness, samplers_accept_every_float)           \
  TEST(height::exactness, samplers_read_only_the_grid)           \
  TEST(height::exactness, slope_operation_order)                 \
  TEST(height::exactness, slope_table)                           \
  TEST(height::exactness, slope_uses_its_own_cell_alone)         \
  TEST(height::exactness, split_dir_rows_pin_each_constant)      \
  TEST(height::exactness, split_dir_table)                       \
  TEST(height::exactness, synthetic_terrain_has_documented_records) \
  TEST(height::exactness, triangle_plane_batches_match_at_the_weights_bounds) \
  TEST(height::exactness, triangle_plane_stays_on_the_surface_at_cell_edges) \
  TEST(height::exactness, triangle_plane_table)                  \
  TEST(noise::exactness, bad_parameters_give_documented_results) \
  TEST(noise::exactness, neighbouring_objects_and_cells_differ)  \
  TEST(noise::exactness, object_seeds_are_distinct_below_two_to_the_29) \
  TEST(noise::exactness, placement_table)                        \
  TEST(noise::exactness, purposes_draw_independent_values)       \
  TEST(noise::exactness, ranges_end_where_documented)            \
  TEST(noise::exactness, unit_values_lie_in_unit_interval)
// clang-format on

namespace quillmere_scenery_bake {

// The table holds the 34 tests named in the list above, grouped by namespace, with each group
// running in ascending byte order of name; for example, "transform_point_..." comes before
// "transforms_of_..." because '_' sorts below 's'.
QUILLMERE_TEST_TABLE(EXACTNESS_TESTS, QUILLMERE_EXACTNESS_TESTS)

}  // namespace quillmere_scenery_bake

// Command-line arguments go to the harness untouched, and run_tests' result becomes the process
// exit status.
int main(int argc, char** argv) {
  // The expected bit patterns assume round-to-nearest and kept subnormals: with flushing on, the
  // slope of a cell with subnormal squared gradients reads 0 in place of 0x1BB22B20. This step
  // warns before any test runs, and the float_environment_is_default_tells_the_environment test
  // fails on the same condition.
  quillmere_scenery_bake::testing::warn_unless_default_float_environment();
  // Only EXACTNESS_TESTS is run here, not TEST_REGISTRY.
  return quillmere_test_harness::run_tests(quillmere_scenery_bake::EXACTNESS_TESTS, argc, argv);
}
