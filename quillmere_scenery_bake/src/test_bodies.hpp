/*
 * Declares the bodies of the registry's tests in three namespaces, aabb, height and noise; each
 * takes nothing and returns nothing. test_registry.cpp wraps each one with run_body into a
 * TestDescription that records the file and line where the body is defined. A body added here
 * needs an entry there, both listed in TEST_REGISTRY in ascending name order and given its line.
 */
#pragma once

// The bodies of the registry's tests, defined beside the module each one tests.

namespace quillmere_scenery_bake::aabb::tests {
void aabb_intersects_disjoint();
void aabb_intersects_overlap();
void aabb_intersects_touching_edges_count_as_intersect();
void transform_local_aabb_no_rotation();
void transform_local_aabb_quarter_turn();
void transform_local_aabb_scale_doubles_extent();
void transform_mesh_to_aabb_empty_returns_inf_sentinels();
void transform_mesh_to_aabb_is_tighter_than_corner_form_on_octagon();
void transform_mesh_to_aabb_no_rotation();
}  // namespace quillmere_scenery_bake::aabb::tests

namespace quillmere_scenery_bake::height::tests {
void bilinear_at_vertex_equals_raw_height();
void bilinear_clamps_oob_inputs();
void bilinear_midpoint_is_corner_average();
void get_split_dir_deterministic_across_calls();
void get_split_dir_mixed_output();
void on_road_basic();
void slope_flat_terrain_is_zero();
void slope_linear_ramp_45deg();
void triangle_plane_z_at_vertex_equals_raw_height();
void triangle_plane_z_matches_bilinear_on_planar_ramp();
void triangle_plane_z_midpoint_is_consistent_and_bounded();
}  // namespace quillmere_scenery_bake::height::tests

namespace quillmere_scenery_bake::noise::tests {
void displace_zero_returns_base_origin();
void object_noise_is_deterministic();
void prng_cell_mat_scene_thousand_thousand();
void prng_constants_match_ace();
void rotate_obj_zero_max_returns_zero();
void scale_obj_min_equals_max();
}  // namespace quillmere_scenery_bake::noise::tests
