#pragma once

#include <quillmere_test_harness/test_description.hpp>

#include <array>

namespace quillmere_scenery_bake {

// Every test of the library, in ascending byte order of names; fixed at build time.
extern const std::array<const quillmere_test_harness::TestDescription*, 26> TEST_REGISTRY;

}  // namespace quillmere_scenery_bake
