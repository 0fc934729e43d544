// TEST_REGISTRY: the library's tests as a static table, in ascending byte order of names.
// Each entry's position is that of its test function's name in its source file; the
// registry_positions check fails the build's test suite when an entry drifts from its function.

#include "test_registry.hpp"

#include "test_bodies.hpp"

#include <quillmere_test_harness/table_entry.hpp>

namespace quillmere_scenery_bake {
namespace {

using quillmere_test_harness::run_body;
using quillmere_test_harness::TestDescription;
using quillmere_test_harness::TestFunction;

// Each entry records one of these paths as the file that defines its test body; the line number
// given to each entry counts within the file named here.
constexpr std::string_view AABB_TESTS = "quillmere_scenery_bake/src/aabb_tests.cpp";
constexpr std::string_view HEIGHT_TESTS = "quillmere_scenery_bake/src/height_tests.cpp";
constexpr std::string_view NOISE_TESTS = "quillmere_scenery_bake/src/noise_tests.cpp";

// Test functions are defined as `void name() {` at the start of a line: the name begins in
// column 6 and ends one column past its last character.
constexpr std::uint64_t NAME_COLUMN = 6;

// Builds a registry entry for a plain unit test whose recorded location spans just the function's
// name on one line, from NAME_COLUMN to NAME_COLUMN plus the name's length. For example,
// "height::tests::on_road_basic" yields "on_road_basic", which has 13 characters, so the span runs
// from column 6 to 19.
constexpr TestDescription entry(std::string_view name, std::string_view source_file,
                                std::uint64_t line, TestFunction function) {
  // Every name given here carries a namespace prefix, so rfind finds its last "::" and the
  // function name is everything after it.
  const std::string_view function_name = name.substr(name.rfind("::") + 2);
  // All fields except name, file, line and function are the same for every entry: not ignored, no
  // expected failure, run as an ordinary unit test.
  return TestDescription{.name = name,
                         .ignored = false,
                         .ignore_reason = std::nullopt,
                         .source_file = source_file,
                         .start_line = line,
                         .start_column = NAME_COLUMN,
                         .end_line = line,
                         .end_column = NAME_COLUMN + function_name.size(),
                         .expected_failure = quillmere_test_harness::ExpectedFailure::none(),
                         .build_failure_test = false,
                         .build_only = false,
                         .kind = quillmere_test_harness::TestKind::Unit,
                         .function = function};
}

// The line numbers do not follow name order; each must be the line where that function's name
// stands in its source file. Moving a test body means changing its number here, or the
// registry_positions check fails.
constexpr TestDescription AABB_AABB_INTERSECTS_DISJOINT =
    entry("aabb::tests::aabb_intersects_disjoint", AABB_TESTS, 63,
          &run_body<aabb::tests::aabb_intersects_disjoint>);
constexpr TestDescription AABB_AABB_INTERSECTS_OVERLAP =
    entry("aabb::tests::aabb_intersects_overlap", AABB_TESTS, 55,
          &run_body<aabb::tests::aabb_intersects_overlap>);
constexpr TestDescription AABB_AABB_INTERSECTS_TOUCHING_EDGES_COUNT_AS_INTERSECT =
    entry("aabb::tests::aabb_intersects_touching_edges_count_as_intersect", AABB_TESTS, 74,
          &run_body<aabb::tests::aabb_intersects_touching_edges_count_as_intersect>);
constexpr TestDescription AABB_TRANSFORM_LOCAL_AABB_NO_ROTATION =
    entry("aabb::tests::transform_local_aabb_no_rotation", AABB_TESTS, 85,
          &run_body<aabb::tests::transform_local_aabb_no_rotation>);
constexpr TestDescription AABB_TRANSFORM_LOCAL_AABB_QUARTER_TURN =
    entry("aabb::tests::transform_local_aabb_quarter_turn", AABB_TESTS, 92,
          &run_body<aabb::tests::transform_local_aabb_quarter_turn>);
constexpr TestDescription AABB_TRANSFORM_LOCAL_AABB_SCALE_DOUBLES_EXTENT =
    entry("aabb::tests::transform_local_aabb_scale_doubles_extent", AABB_TESTS, 108,
          &run_body<aabb::tests::transform_local_aabb_scale_doubles_extent>);
constexpr TestDescription AABB_TRANSFORM_MESH_TO_AABB_EMPTY_RETURNS_INF_SENTINELS =
    entry("aabb::tests::transform_mesh_to_aabb_empty_returns_inf_sentinels", AABB_TESTS, 144,
          &run_body<aabb::tests::transform_mesh_to_aabb_empty_returns_inf_sentinels>);
constexpr TestDescription AABB_TRANSFORM_MESH_TO_AABB_IS_TIGHTER_THAN_CORNER_FORM_ON_OCTAGON =
    entry("aabb::tests::transform_mesh_to_aabb_is_tighter_than_corner_form_on_octagon", AABB_TESTS,
          125,
          &run_body<aabb::tests::transform_mesh_to_aabb_is_tighter_than_corner_form_on_octagon>);
constexpr TestDescription AABB_TRANSFORM_MESH_TO_AABB_NO_ROTATION =
    entry("aabb::tests::transform_mesh_to_aabb_no_rotation", AABB_TESTS, 117,
          &run_body<aabb::tests::transform_mesh_to_aabb_no_rotation>);
// The height tests sit in height_tests.cpp in a different order from their names. For example,
// on_road_basic is defined after triangle_plane_z_midpoint_is_consistent_and_bounded, although its
// name sorts before it.
constexpr TestDescription HEIGHT_BILINEAR_AT_VERTEX_EQUALS_RAW_HEIGHT =
    entry("height::tests::bilinear_at_vertex_equals_raw_height", HEIGHT_TESTS, 46,
          &run_body<height::tests::bilinear_at_vertex_equals_raw_height>);
constexpr TestDescription HEIGHT_BILINEAR_CLAMPS_OOB_INPUTS =
    entry("height::tests::bilinear_clamps_oob_inputs", HEIGHT_TESTS, 60,
          &run_body<height::tests::bilinear_clamps_oob_inputs>);
constexpr TestDescription HEIGHT_BILINEAR_MIDPOINT_IS_CORNER_AVERAGE =
    entry("height::tests::bilinear_midpoint_is_corner_average", HEIGHT_TESTS, 54,
          &run_body<height::tests::bilinear_midpoint_is_corner_average>);
constexpr TestDescription HEIGHT_GET_SPLIT_DIR_DETERMINISTIC_ACROSS_CALLS =
    entry("height::tests::get_split_dir_deterministic_across_calls", HEIGHT_TESTS, 120,
          &run_body<height::tests::get_split_dir_deterministic_across_calls>);
constexpr TestDescription HEIGHT_GET_SPLIT_DIR_MIXED_OUTPUT =
    entry("height::tests::get_split_dir_mixed_output", HEIGHT_TESTS, 100,
          &run_body<height::tests::get_split_dir_mixed_output>);
constexpr TestDescription HEIGHT_ON_ROAD_BASIC = entry(
    "height::tests::on_road_basic", HEIGHT_TESTS, 144, &run_body<height::tests::on_road_basic>);
constexpr TestDescription HEIGHT_SLOPE_FLAT_TERRAIN_IS_ZERO =
    entry("height::tests::slope_flat_terrain_is_zero", HEIGHT_TESTS, 70,
          &run_body<height::tests::slope_flat_terrain_is_zero>);
constexpr TestDescription HEIGHT_SLOPE_LINEAR_RAMP_45DEG =
    entry("height::tests::slope_linear_ramp_45deg", HEIGHT_TESTS, 76,
          &run_body<height::tests::slope_linear_ramp_45deg>);
constexpr TestDescription HEIGHT_TRIANGLE_PLANE_Z_AT_VERTEX_EQUALS_RAW_HEIGHT =
    entry("height::tests::triangle_plane_z_at_vertex_equals_raw_height", HEIGHT_TESTS, 82,
          &run_body<height::tests::triangle_plane_z_at_vertex_equals_raw_height>);
constexpr TestDescription HEIGHT_TRIANGLE_PLANE_Z_MATCHES_BILINEAR_ON_PLANAR_RAMP =
    entry("height::tests::triangle_plane_z_matches_bilinear_on_planar_ramp", HEIGHT_TESTS, 88,
          &run_body<height::tests::triangle_plane_z_matches_bilinear_on_planar_ramp>);
constexpr TestDescription HEIGHT_TRIANGLE_PLANE_Z_MIDPOINT_IS_CONSISTENT_AND_BOUNDED =
    entry("height::tests::triangle_plane_z_midpoint_is_consistent_and_bounded", HEIGHT_TESTS, 135,
          &run_body<height::tests::triangle_plane_z_midpoint_is_consistent_and_bounded>);
// The noise entries also follow name order here, while their bodies stand in noise_tests.cpp in
// another order.
constexpr TestDescription NOISE_DISPLACE_ZERO_RETURNS_BASE_ORIGIN =
    entry("noise::tests::displace_zero_returns_base_origin", NOISE_TESTS, 99,
          &run_body<noise::tests::displace_zero_returns_base_origin>);
constexpr TestDescription NOISE_OBJECT_NOISE_IS_DETERMINISTIC =
    entry("noise::tests::object_noise_is_deterministic", NOISE_TESTS, 81,
          &run_body<noise::tests::object_noise_is_deterministic>);
constexpr TestDescription NOISE_PRNG_CELL_MAT_SCENE_THOUSAND_THOUSAND =
    entry("noise::tests::prng_cell_mat_scene_thousand_thousand", NOISE_TESTS, 63,
          &run_body<noise::tests::prng_cell_mat_scene_thousand_thousand>);
constexpr TestDescription NOISE_PRNG_CONSTANTS_MATCH_ACE =
    entry("noise::tests::prng_constants_match_ace", NOISE_TESTS, 39,
          &run_body<noise::tests::prng_constants_match_ace>);
constexpr TestDescription NOISE_ROTATE_OBJ_ZERO_MAX_RETURNS_ZERO =
    entry("noise::tests::rotate_obj_zero_max_returns_zero", NOISE_TESTS, 112,
          &run_body<noise::tests::rotate_obj_zero_max_returns_zero>);
constexpr TestDescription NOISE_SCALE_OBJ_MIN_EQUALS_MAX =
    entry("noise::tests::scale_obj_min_equals_max", NOISE_TESTS, 118,
          &run_body<noise::tests::scale_obj_min_equals_max>);

}  // namespace

// One pointer per entry above, 26 in all. A longer list fails to compile, while a shorter one
// leaves null pointers at the end, so the count must change whenever a test is added or removed.
// The list is ordered by bytes: every "aabb::" name comes before "height::", which comes before
// "noise::". Within a namespace, bilinear_at_vertex... comes before bilinear_clamps... because 'a'
// sorts before 'c'.
constexpr std::array<const TestDescription*, 26> TEST_REGISTRY{
    &AABB_AABB_INTERSECTS_DISJOINT,
    &AABB_AABB_INTERSECTS_OVERLAP,
    &AABB_AABB_INTERSECTS_TOUCHING_EDGES_COUNT_AS_INTERSECT,
    &AABB_TRANSFORM_LOCAL_AABB_NO_ROTATION,
    &AABB_TRANSFORM_LOCAL_AABB_QUARTER_TURN,
    &AABB_TRANSFORM_LOCAL_AABB_SCALE_DOUBLES_EXTENT,
    &AABB_TRANSFORM_MESH_TO_AABB_EMPTY_RETURNS_INF_SENTINELS,
    &AABB_TRANSFORM_MESH_TO_AABB_IS_TIGHTER_THAN_CORNER_FORM_ON_OCTAGON,
    &AABB_TRANSFORM_MESH_TO_AABB_NO_ROTATION,
    &HEIGHT_BILINEAR_AT_VERTEX_EQUALS_RAW_HEIGHT,
    &HEIGHT_BILINEAR_CLAMPS_OOB_INPUTS,
    &HEIGHT_BILINEAR_MIDPOINT_IS_CORNER_AVERAGE,
    &HEIGHT_GET_SPLIT_DIR_DETERMINISTIC_ACROSS_CALLS,
    &HEIGHT_GET_SPLIT_DIR_MIXED_OUTPUT,
    &HEIGHT_ON_ROAD_BASIC,
    &HEIGHT_SLOPE_FLAT_TERRAIN_IS_ZERO,
    &HEIGHT_SLOPE_LINEAR_RAMP_45DEG,
    &HEIGHT_TRIANGLE_PLANE_Z_AT_VERTEX_EQUALS_RAW_HEIGHT,
    &HEIGHT_TRIANGLE_PLANE_Z_MATCHES_BILINEAR_ON_PLANAR_RAMP,
    &HEIGHT_TRIANGLE_PLANE_Z_MIDPOINT_IS_CONSISTENT_AND_BOUNDED,
    &NOISE_DISPLACE_ZERO_RETURNS_BASE_ORIGIN,
    &NOISE_OBJECT_NOISE_IS_DETERMINISTIC,
    &NOISE_PRNG_CELL_MAT_SCENE_THOUSAND_THOUSAND,
    &NOISE_PRNG_CONSTANTS_MATCH_ACE,
    &NOISE_ROTATE_OBJ_ZERO_MAX_RETURNS_ZERO,
    &NOISE_SCALE_OBJ_MIN_EQUALS_MAX,
};

// Checked at compile time, so an entry out of place or a repeated name stops the build instead of
// surfacing in a test run.
static_assert(quillmere_test_harness::names_strictly_ascending(TEST_REGISTRY),
              "TEST_REGISTRY must stand in ascending byte order of names");

}  // namespace quillmere_scenery_bake
