/*
 * Declares the bodies of the edge tests in three namespaces, aabb, height and noise; each takes
 * nothing and returns nothing. edge_tests_main.cpp wraps each one with run_body in its EDGE_TESTS
 * table, so a function added here also needs an entry there, placed so that the names stay in
 * ascending order.
 */
#pragma once

// Exact-value tables and edge cases beyond the registry, run by quillmere_scenery_bake_edge_tests.

namespace quillmere_scenery_bake::height::edge_tests {
void bilinear_exact_table();
void triangle_plane_exact_table();
void slope_exact_table();
void split_dir_table();
void samplers_accept_every_float();
void slope_of_extreme_heights();
void grid_builder_copies_table_entries();
void grid_builder_rejects_broken_records();
void on_road_rejects_broken_records_and_nan();
void synthetic_terrain_has_documented_records();
void records_own_their_nested_records();
}  // namespace quillmere_scenery_bake::height::edge_tests

namespace quillmere_scenery_bake::aabb::edge_tests {
void invalid_boxes_intersect_nothing();
void merge_grows_and_spreads_nan();
void transforms_of_bad_input();
void transform_point_matches_the_box_corners();
}  // namespace quillmere_scenery_bake::aabb::edge_tests

namespace quillmere_scenery_bake::noise::edge_tests {
void unit_values_lie_in_unit_interval();
void streams_are_independent();
void bad_parameters_give_documented_results();
}  // namespace quillmere_scenery_bake::noise::edge_tests
