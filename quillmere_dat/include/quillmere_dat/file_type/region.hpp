#pragma once

// The region record and the records nested in it. Plain aggregates: each owns its strings,
// sequences and nested records, is built in one step with every member given (designated
// initializers) and is not changed afterwards.
//
// Of all of this the terrain code reads `Region::land_height_table` alone.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere_dat::file_type::region {

using Bytes = std::vector<std::uint8_t>;

// A reference to another data file: its identifier and a word of flags (2 words).
struct FileRef {
  std::uint32_t file_id;
  std::uint32_t flags;
};

// A named file reference: a sound table, a sky texture.
struct NamedFileRef {
  Bytes name;
  FileRef file;
};

// One weighted choice of a scene (5 words).
struct SceneChoice {
  std::uint32_t scene_id;
  float frequency;
  float min_height;
  float max_height;
  std::uint32_t flags;
};

struct SceneType {
  std::vector<SceneChoice> choices;
  FileRef sound_table;
};

struct TerrainScenes {
  std::vector<std::uint32_t> scene_type_indices;
  FileRef palette;
};

// One sky object as seen at a time of day (9 words).
struct SkyObject {
  float begin_time;
  float end_time;
  float begin_angle;
  float end_angle;
  float texture_velocity_x;
  float texture_velocity_y;
  std::uint32_t model_id;
  std::uint32_t texture_id;
  std::uint32_t properties;
};

// One replacement of a sky object's look (6 words).
struct SkyObjectReplace {
  std::uint32_t object_index;
  std::uint32_t model_id;
  std::uint32_t texture_id;
  float rotate;
  float transparent;
  float luminosity;
};

// Light and fog at one time of day (12 words).
struct SkyLighting {
  float begin_time;
  std::uint32_t dir_color;
  float dir_bright;
  float dir_heading;
  float dir_pitch;
  std::uint32_t amb_color;
  float amb_bright;
  float min_fog;
  float max_fog;
  std::uint32_t fog_color;
  std::uint32_t fog_mode;
  std::uint32_t flags;
};

struct SkyTime {
  std::vector<SkyObjectReplace> replacements;
  SkyLighting lighting;
};

struct DayGroup {
  Bytes name;
  std::vector<SkyObject> sky_objects;
  std::vector<SkyTime> sky_times;
  // Chance of this group being picked for a day, and its weather flags (2 words).
  float chance_of_occurring;
  std::uint32_t weather_flags;
};

// Sky and day cycle: the day groups and their timing (4 words of plain data).
struct Sky {
  std::vector<DayGroup> day_groups;
  float tick_size;
  float light_tick_size;
  std::uint32_t flags;
  std::uint32_t reserved;
};

struct TerrainTexture {
  Bytes name;
  std::vector<std::uint32_t> texture_ids;
  FileRef palette;
};

// A pair of words giving a terrain type and what stands for it (2 words).
struct TerrainPair {
  std::uint32_t terrain_type;
  std::uint32_t value;
};

// Texture blending of one land surface (11 words).
struct SurfaceBlend {
  std::uint32_t terrain_type;
  std::uint32_t base_texture_id;
  std::uint32_t detail_texture_id;
  std::uint32_t blend_texture_id;
  float tiling;
  float detail_tiling;
  float max_vertex_brightness;
  float min_vertex_brightness;
  float max_vertex_saturation;
  float min_vertex_saturation;
  std::uint32_t flags;
};

struct TerrainDesc {
  std::vector<TerrainTexture> terrain_textures;
  std::vector<TerrainPair> terrain_colors;
  std::vector<TerrainPair> road_types;
  std::vector<TerrainPair> corner_terrain_maps;
  std::vector<SurfaceBlend> surface_blends;
  std::optional<std::uint32_t> default_terrain_type;
  std::optional<std::uint32_t> default_road_type;
};

// Where the region lies in the world, in landblocks and units (6 words).
struct RegionExtent {
  std::int32_t min_landblock_x;
  std::int32_t min_landblock_y;
  std::int32_t max_landblock_x;
  std::int32_t max_landblock_y;
  float min_height;
  float max_height;
};

struct Region {
  std::string name;
  // Entry k is the height, in units, of height index k; 256 entries cover every 8-bit index.
  std::vector<float> land_height_table;

  std::int32_t region_number;
  std::int32_t version;
  float cell_size;  // units per cell side; the terrain code uses its own constant
  std::int32_t cells_per_side;
  std::int32_t vertices_per_side;
  float max_object_height;
  float sky_height;
  float road_width;

  Bytes scene_flags;
  std::vector<NamedFileRef> sound_tables;
  std::vector<Bytes> scene_names;
  std::vector<NamedFileRef> sky_textures;

  double time_origin;  // game time at which the calendar starts
  std::uint32_t calendar_flags;
  float day_length_scale;
  std::int32_t days_per_year;

  std::optional<std::vector<SceneType>> scene_types;
  std::optional<std::vector<TerrainScenes>> terrain_scenes;
  std::optional<Sky> sky;
  TerrainDesc terrain;
  std::optional<RegionExtent> extent;

  std::int32_t file_id;
  std::int32_t revision;
  std::uint32_t reserved_a;
  std::uint32_t reserved_b;
};

}  // namespace quillmere_dat::file_type::region
