/*
 * Runs every test in TEST_REGISTRY, passing the command-line arguments to the harness.
 */
#include "test_registry.hpp"

#include <quillmere_test_harness/harness.hpp>

int main(int argc, char** argv) {
  return quillmere_test_harness::run_tests(quillmere_scenery_bake::TEST_REGISTRY, argc, argv);
}
