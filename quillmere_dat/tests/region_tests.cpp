// The region records' shapes: the documented widths of their plain data, the kinds of the
// region's members in their declared order, and records built whole in one step.

#include <quillmere_dat/file_type/region.hpp>
#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere_dat::file_type::region::tests {
namespace {

using namespace quillmere_test_harness;

constexpr std::size_t WORD = sizeof(std::uint32_t);

struct Width {
  std::string_view record;
  std::size_t size;
  std::size_t words;
  bool plain;  // trivially copyable: no owned storage
};

template <typename Record>
constexpr Width width_of(std::string_view record, std::size_t words) {
  return {record, sizeof(Record), words, std::is_trivially_copyable_v<Record>};
}

// The width, in 32-bit words, that each record of plain data is documented to have.
constexpr std::array<Width, 9> PLAIN_WIDTHS{{
    width_of<FileRef>("FileRef", 2),
    width_of<SceneChoice>("SceneChoice", 5),
    width_of<SkyObject>("SkyObject", 9),
    width_of<SkyObjectReplace>("SkyObjectReplace", 6),
    width_of<SkyLighting>("SkyLighting", 12),
    width_of<TerrainPair>("TerrainPair", 2),
    width_of<SurfaceBlend>("SurfaceBlend", 11),
    width_of<RegionExtent>("RegionExtent", 6),
    width_of<std::array<std::uint32_t, 4>>("Region's four closing members", 4),
}};

template <typename Member, typename Kind>
constexpr bool is = std::is_same_v<Member, Kind>;

}  // namespace

QUILLMERE_TEST(file_type::region::tests, plain_data_has_documented_widths) {
  for (const Width& w : PLAIN_WIDTHS) {
    check(w.plain, "the record holds plain data only");
    check_equal(w.size, w.words * WORD, "sizeof(record) == documented words * 4");
  }
}

QUILLMERE_TEST(file_type::region::tests, region_members_stand_in_documented_order) {
  // The eight 32-bit members after the land height table: integer, integer, float, integer,
  // integer, float, float, float.
  static_assert(is<decltype(Region::land_height_table), std::vector<float>>);
  static_assert(is<decltype(Region::region_number), std::int32_t> &&
                is<decltype(Region::version), std::int32_t> &&
                is<decltype(Region::cell_size), float> &&
                is<decltype(Region::cells_per_side), std::int32_t> &&
                is<decltype(Region::vertices_per_side), std::int32_t> &&
                is<decltype(Region::max_object_height), float> &&
                is<decltype(Region::sky_height), float> && is<decltype(Region::road_width), float>);
  static_assert(is<decltype(Region::terrain), TerrainDesc> &&
                is<decltype(Region::sky), std::optional<Sky>> &&
                is<decltype(Region::extent), std::optional<RegionExtent>>);
  static_assert(std::is_aggregate_v<Region> && std::is_aggregate_v<TerrainDesc> &&
                std::is_aggregate_v<DayGroup> && std::is_aggregate_v<Sky>);
  const Region r{};
  // Members of one object compare by address in the order they are declared.
  const std::array<std::pair<std::string_view, const void*>, 14> documented{{
      {"name", &r.name},
      {"land_height_table", &r.land_height_table},
      {"region_number (first of the eight 32-bit members)", &r.region_number},
      {"scene_flags (the byte sequence)", &r.scene_flags},
      {"sound_tables", &r.sound_tables},
      {"scene_names", &r.scene_names},
      {"sky_textures", &r.sky_textures},
      {"time_origin (first of the calendar members)", &r.time_origin},
      {"scene_types", &r.scene_types},
      {"terrain_scenes", &r.terrain_scenes},
      {"sky (the day groups)", &r.sky},
      {"terrain", &r.terrain},
      {"extent", &r.extent},
      {"file_id (first of the four closing members)", &r.file_id},
  }};
  for (std::size_t k = 1; k < documented.size(); ++k) {
    check(std::less<const void*>{}(documented[k - 1].second, documented[k].second),
          "Region's members stand in their documented order");
  }
}

}  // namespace quillmere_dat::file_type::region::tests
