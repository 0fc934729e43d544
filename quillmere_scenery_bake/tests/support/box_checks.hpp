#pragma once

// The one way the tests check a box: each of its six coordinates, named in the failure, by its
// bits (any NaN where the expected coordinate is NaN) or, given a tolerance, within it.

#include "test_support.hpp"

#include <quillmere_scenery_bake/aabb.hpp>
#include <quillmere_test_harness/checks.hpp>

#include <array>
#include <cmath>
#include <cstddef>

namespace quillmere_scenery_bake::testing {

inline std::array<float, 6> coordinates(const aabb::Aabb& box) {
  return {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
}

// With tolerance 0 the bits must agree; otherwise |got - expected| < tolerance.
inline void check_box(const aabb::Aabb& got, const aabb::Aabb& expected, float tolerance = 0.0F,
                      quillmere_test_harness::SourcePosition caller =
                          quillmere_test_harness::SourcePosition::current()) {
  namespace harness = quillmere_test_harness;
  const harness::CallSite site{caller};
  const std::array<float, 6> have = coordinates(got);
  const std::array<float, 6> want = coordinates(expected);
  constexpr std::array<const char*, 6> names{"min.x", "min.y", "min.z", "max.x", "max.y", "max.z"};
  for (std::size_t k = 0; k < have.size(); ++k) {
    const harness::CaseScope coordinate{names[k]};
    if (tolerance > 0.0F) {
      harness::check_near(have[k], want[k], tolerance, "box coordinate {}, expected {}",
                          {have[k], want[k]});
    } else if (std::isnan(want[k])) {
      harness::check(std::isnan(have[k]), "the coordinate is NaN");
    } else {
      harness::check_bits(have[k], bits(want[k]));
    }
  }
}

}  // namespace quillmere_scenery_bake::testing
