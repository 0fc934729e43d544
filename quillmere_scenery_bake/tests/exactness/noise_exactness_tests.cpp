// Edge cases of the noise module beyond the registry.

#include "test_support.hpp"

#include <quillmere_scenery_bake/noise.hpp>
#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quillmere_scenery_bake::noise::exactness {
namespace {

using namespace quillmere_test_harness;

using testing::INF;
constexpr float NAN_ = testing::QUIET_NAN;

}  // namespace

QUILLMERE_TEST(noise::exactness, unit_values_lie_in_unit_interval) {
  // Over a block of cells the values stay in [0, 1) and spread over it: each tenth of the
  // interval gets between 5 % and 15 % of 4096 samples (a fair generator gives 10 % +- 1.5 %).
  std::array<int, 10> buckets{};
  for (std::uint32_t x = 0; x < 64; ++x) {
    for (std::uint32_t y = 0; y < 64; ++y) {
      const float u = noise_unit({1000 + x, 2000 + y}, 0);
      check(u >= 0.0F && u < 1.0F, "noise_unit in [0, 1)");
      ++buckets[static_cast<std::size_t>(u * 10.0F)];
    }
  }
  for (const int count : buckets) {
    check(count > 204 && count < 614, "each tenth of [0, 1) holds 5 % to 15 % of the samples");
  }
}

QUILLMERE_TEST(noise::exactness, streams_are_independent) {
  const GlobalCell cell{1352, 1444};
  constexpr std::array<NoiseStream, 5> streams{NoiseStream::Scene, NoiseStream::DisplaceX,
                                               NoiseStream::DisplaceY, NoiseStream::Rotation,
                                               NoiseStream::Scale};
  for (std::size_t a = 0; a < streams.size(); ++a) {
    for (std::size_t b = a + 1; b < streams.size(); ++b) {
      check(noise_bits(cell, object_seed(streams[a], 0)) !=
                noise_bits(cell, object_seed(streams[b], 0)),
            "different streams of one object give different bits");
    }
  }
  check(object_seed(NoiseStream::Scene, 1) == STREAM_COUNT, "object 1 starts after object 0");
}

QUILLMERE_TEST(noise::exactness, bad_parameters_give_documented_results) {
  const GlobalCell cell{7, 9};
  check(std::isnan(rotate_object(cell, 0, NAN_)), "a NaN maximum rotation gives NaN");
  check(std::isnan(scale_object(cell, 0, NAN_, 2.0F)), "a NaN bound gives NaN");
  const float infinite = scale_object(cell, 0, 1.0F, INF);
  check(std::isinf(infinite) || std::isnan(infinite), "an infinite bound gives inf or NaN");
  const aabb::Vec3 moved = displace_object({1.0F, 2.0F, 3.0F}, cell, 0, NAN_);
  check(std::isnan(moved.x) && std::isnan(moved.y) && moved.z == 3.0F,
        "a NaN displacement spreads to x and y only");
  for (std::uint32_t object = 0; object < 16; ++object) {
    const float scale = scale_object(cell, object, 0.5F, 2.0F);
    check(scale >= 0.5F && scale <= 2.0F, "the scale lies within its bounds");
    const aabb::Vec3 shifted = displace_object({0.0F, 0.0F, 0.0F}, cell, object, 4.0F);
    check(std::fabs(shifted.x) <= 4.0F && std::fabs(shifted.y) <= 4.0F,
          "the displacement lies within its maximum");
  }
}

}  // namespace quillmere_scenery_bake::noise::exactness
