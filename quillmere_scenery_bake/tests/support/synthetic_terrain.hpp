#pragma once

// The in-memory terrain the height tests build: a region named "Synthetic" and one landblock,
// every member fixed but the land height table and the height indices.

#include "test_support.hpp"

#include <quillmere_dat/file_type/region.hpp>
#include <quillmere_dat/landblock.hpp>

#include <cstdint>
#include <vector>

namespace quillmere_scenery_bake::testing {

struct SyntheticTerrain {
  quillmere_dat::file_type::region::Region region;
  quillmere_dat::landblock::CellLandblock landblock;
};

// The landblock (81 zero terrain words, the indices, SYNTHETIC_LANDBLOCK_ID, 0) and the region
// "Synthetic" with the table and every other member fixed. Takes both sequences by value and
// moves them into the records.
SyntheticTerrain synthetic_terrain(std::vector<float> land_height_table,
                                   std::vector<std::uint8_t> height_indices);

// Table rules: 256 heights, entry k for height index k.
std::vector<float> identity_table();   // entry k = k
std::vector<float> doubled_table();    // entry k = 2k
std::vector<float> flat_five_table();  // every entry 5

// Index patterns: 81 indices, x-major (vertex (i, j) at entry i * 9 + j).
std::vector<std::uint8_t> ramp_indices();         // vertex (i, j) = 24 i
std::vector<std::uint8_t> far_corner_indices();   // 0, except 100 at vertex (8, 8)
std::vector<std::uint8_t> all_zero_indices();     // all 0
std::vector<std::uint8_t> four_corner_indices();  // 10 (0,0), 30 (0,1), 20 (1,0), 40 (1,1)
std::vector<std::uint8_t> sequential_indices();   // entry n = n

}  // namespace quillmere_scenery_bake::testing
