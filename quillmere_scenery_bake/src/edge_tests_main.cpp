// Exact-value tables and edge cases: a suite of its own beside TEST_REGISTRY, built under
// several compilers and optimisation levels to show that every build gives the same bits.

#include "edge_tests.hpp"

#include <quillmere_test_harness/harness.hpp>
#include <quillmere_test_harness/table_entry.hpp>

#include <array>

namespace {

using quillmere_test_harness::run_body;
using quillmere_test_harness::TestDescription;
using quillmere_test_harness::unit_test;
namespace aabb = quillmere_scenery_bake::aabb::edge_tests;
namespace height = quillmere_scenery_bake::height::edge_tests;
namespace noise = quillmere_scenery_bake::noise::edge_tests;

// clang-format off
constexpr std::array EDGE_TESTS{
    unit_test("aabb::edge_tests::invalid_boxes_intersect_nothing", &run_body<aabb::invalid_boxes_intersect_nothing>),
    unit_test("aabb::edge_tests::merge_grows_and_spreads_nan", &run_body<aabb::merge_grows_and_spreads_nan>),
    unit_test("aabb::edge_tests::transform_point_matches_the_box_corners", &run_body<aabb::transform_point_matches_the_box_corners>),
    unit_test("aabb::edge_tests::transforms_of_bad_input", &run_body<aabb::transforms_of_bad_input>),
    unit_test("height::edge_tests::bilinear_exact_table", &run_body<height::bilinear_exact_table>),
    unit_test("height::edge_tests::grid_builder_copies_table_entries", &run_body<height::grid_builder_copies_table_entries>),
    unit_test("height::edge_tests::grid_builder_rejects_broken_records", &run_body<height::grid_builder_rejects_broken_records>),
    unit_test("height::edge_tests::on_road_rejects_broken_records_and_nan", &run_body<height::on_road_rejects_broken_records_and_nan>),
    unit_test("height::edge_tests::records_own_their_nested_records", &run_body<height::records_own_their_nested_records>),
    unit_test("height::edge_tests::samplers_accept_every_float", &run_body<height::samplers_accept_every_float>),
    unit_test("height::edge_tests::slope_exact_table", &run_body<height::slope_exact_table>),
    unit_test("height::edge_tests::slope_of_extreme_heights", &run_body<height::slope_of_extreme_heights>),
    unit_test("height::edge_tests::split_dir_table", &run_body<height::split_dir_table>),
    unit_test("height::edge_tests::synthetic_terrain_has_documented_records", &run_body<height::synthetic_terrain_has_documented_records>),
    unit_test("height::edge_tests::triangle_plane_exact_table", &run_body<height::triangle_plane_exact_table>),
    unit_test("noise::edge_tests::bad_parameters_give_documented_results", &run_body<noise::bad_parameters_give_documented_results>),
    unit_test("noise::edge_tests::streams_are_independent", &run_body<noise::streams_are_independent>),
    unit_test("noise::edge_tests::unit_values_lie_in_unit_interval", &run_body<noise::unit_values_lie_in_unit_interval>),
};
// clang-format on

constexpr std::array<const TestDescription*, EDGE_TESTS.size()> table() {
  // Copies the address of every EDGE_TESTS entry into an array of pointers at compile time, the
  // form both run_tests and names_strictly_ascending receive. Taking these addresses is allowed in
  // a constant expression because EDGE_TESTS has static storage.
  std::array<const TestDescription*, EDGE_TESTS.size()> pointers{};
  for (std::size_t k = 0; k < EDGE_TESTS.size(); ++k) {
    // Pointers follow the order EDGE_TESTS lists them in, and nothing here sorts them, so the
    // array itself must already stand in ascending name order.
    pointers[k] = &EDGE_TESTS[k];
  }
  return pointers;
}

// Built at compile time, so no work is done at start-up to assemble the table.
constexpr auto EDGE_TEST_TABLE = table();
// Fails the build if two names are out of ascending byte order or if a name repeats. For example,
// an entry for a new test appended at the end of EDGE_TESTS, rather than placed by its name, stops
// compilation.
static_assert(quillmere_test_harness::names_strictly_ascending(EDGE_TEST_TABLE));

}  // namespace

int main(int argc, char** argv) {
  // The harness receives the command-line arguments, and its return value becomes the process's
  // exit status.
  return quillmere_test_harness::run_tests(EDGE_TEST_TABLE, argc, argv);
}
