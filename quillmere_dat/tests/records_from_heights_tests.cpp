// Records made from heights alone: they hold what they were given, the terrain's geometry, and
// nothing else.

#include <quillmere_dat/records_from_heights.hpp>
#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <cstdint>
#include <vector>

namespace quillmere_dat::records_from_heights::tests {

using namespace quillmere_test_harness;

QUILLMERE_TEST(records_from_heights::tests, region_holds_its_table_and_the_terrain_geometry) {
  std::vector<float> table(256);
  for (std::size_t k = 0; k < table.size(); ++k) {
    // Entry k is 0.5k - 3: entry 0 is -3.0, entry 6 is 0.0 and entry 255 is 124.5. Every entry
    // differs, so a reordered or shifted table fails the comparison.
    table[k] = 0.5F * static_cast<float>(k) - 3.0F;
  }
  // region_from_height_table takes its vector by value, so passing `table` copies it and only the
  // copy is moved into the record, leaving `table` whole for the comparison below.
  const file_type::region::Region region = region_from_height_table(table);
  check(region.land_height_table == table, "the table, entry for entry");
  check_equal(region.land_height_table.size(), 256, "land_height_table.size()");
  check_bits(region.cell_size, 0x41C00000U);  // 24.0F
  check_equal(static_cast<std::uint64_t>(region.cells_per_side), 8, "cells_per_side");
  check_equal(static_cast<std::uint64_t>(region.vertices_per_side), 9, "vertices_per_side");
  check(region.name.empty() && region.sound_tables.empty() && region.scene_names.empty() &&
            region.sky_textures.empty() && region.scene_flags.empty(),
        "the named and listed members are empty");
  check(!region.scene_types && !region.terrain_scenes && !region.sky && !region.extent &&
            !region.terrain.default_terrain_type && !region.terrain.default_road_type,
        "the optional members are absent");
  check(region.terrain.terrain_textures.empty() && region.terrain.road_types.empty(),
        "the terrain description is empty");
  check(region.file_id == 0 && region.revision == 0 && region.region_number == 0,
        "the identifiers are zero");
}

QUILLMERE_TEST(records_from_heights::tests, region_keeps_a_table_of_any_size) {
  // Sizes are the terrain code's to check: the record holds what it is given.
  check(region_from_height_table({}).land_height_table.empty(), "an empty table stays empty");
  // 300 is more than the 256 entries an 8-bit index can reach, and the record still keeps all of
  // them.
  check_equal(region_from_height_table(std::vector<float>(300, 1.0F)).land_height_table.size(), 300,
              "a table of 300 keeps its 300 entries");
}

QUILLMERE_TEST(records_from_heights::tests, landblock_holds_its_id_and_indices_and_no_road) {
  std::vector<std::uint8_t> indices(81);
  for (std::size_t n = 0; n < indices.size(); ++n) {
    // Entry n holds 80 - n, so entry 0 is 80 and entry 80 is 0; a copy out of order would fail the
    // comparison.
    indices[n] = static_cast<std::uint8_t>(80 - n);
  }
  // The key in the high 16 bits is 0xA9B4 (x 0xA9, y 0xB4). With the low 16 bits all set, the
  // check shows the whole id is stored, not just its key.
  const landblock::CellLandblock landblock = landblock_from_height_indices(0xA9B4FFFFU, indices);
  check(landblock.height_indices == indices, "the indices, entry for entry");
  check_equal(landblock.id, 0xA9B4FFFFU, "id");
  check_equal(landblock.attributes, 0, "attributes");
  // A terrain word of 0 has 0 in bits 0-1, where its road code sits.
  check(landblock.terrain == std::vector<std::uint16_t>(81, 0),
        "81 terrain words of 0: no road code anywhere");
}

}  // namespace quillmere_dat::records_from_heights::tests
