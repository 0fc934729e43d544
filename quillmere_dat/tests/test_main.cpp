// The records' tests as a static table, and the entry point that runs it.

#include <quillmere_test_harness/harness.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>

// clang-format off
#define QUILLMERE_DAT_TESTS(TEST)                                                     \
  TEST(file_type::region::tests, plain_data_has_documented_widths)                    \
  TEST(file_type::region::tests, region_members_stand_in_documented_order)            \
  TEST(landblock::tests, cell_landblock_members_stand_in_documented_order)            \
  TEST(records_from_heights::tests, landblock_holds_its_id_and_indices_and_no_road)   \
  TEST(records_from_heights::tests, region_holds_its_table_and_the_terrain_geometry)  \
  TEST(records_from_heights::tests, region_keeps_a_table_of_any_size)
// clang-format on

namespace quillmere_dat {

QUILLMERE_TEST_TABLE(RECORD_TESTS, QUILLMERE_DAT_TESTS)

}  // namespace quillmere_dat

int main(int argc, char** argv) {
  return quillmere_test_harness::run_tests(quillmere_dat::RECORD_TESTS, argc, argv);
}
