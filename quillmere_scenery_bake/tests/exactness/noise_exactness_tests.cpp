// Placement noise: exact values, the ends of each range, the independence of its purposes, and
// the documented results for bad parameters. Expected bits come from tools/float32_reference.py,
// a model of the documented hash and arithmetic written apart from this code; the cells of the
// range-end rows were found there by inverting the finaliser.

#include "test_support.hpp"

#include <quillmere_scenery_bake/noise.hpp>
#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <cmath>
#include <cstdint>

namespace quillmere_scenery_bake::noise::exactness {
namespace {

using namespace quillmere_test_harness;
using testing::bits;
using testing::INF;
using testing::QUIET_NAN;

constexpr aabb::Vec3 BASE{12.0F, 100.0F, 5.0F};
constexpr float MAX_DISPLACEMENT = 6.0F;
constexpr float MAX_ROTATION = 6.2831855F;  // 2 pi, rounded up
constexpr float MIN_SCALE = 0.5F;
constexpr float MAX_SCALE = 2.0F;

struct Placement {
  float x;
  float y;
  float rotation;
  float scale;
};

Placement place(GlobalCell cell, std::uint32_t object) {
  const aabb::Vec3 moved = displace_object(BASE, cell, object, MAX_DISPLACEMENT);
  return {moved.x, moved.y, rotate_object(cell, object, MAX_ROTATION),
          scale_object(cell, object, MIN_SCALE, MAX_SCALE)};
}

struct PlacementCase {
  GlobalCell cell;
  std::uint32_t object;
  std::uint32_t x_bits;
  std::uint32_t y_bits;
  std::uint32_t rotation_bits;
  std::uint32_t scale_bits;
};

// BASE displaced by up to 6, rotated by up to 2 pi, scaled within [0.5, 2].
constexpr std::array<PlacementCase, 20> PLACEMENT_CASES{{
    // clang-format off
    {{1352, 1444}, 0, 0x410E561CU, 0x42BF13ABU, 0x3FD37F15U, 0x3FB64DF2U},
    {{1352, 1444}, 1, 0x41537FD7U, 0x42BF78D6U, 0x400A1A60U, 0x3F06D44CU},
    {{1352, 1444}, 2, 0x41842B5EU, 0x42BF476DU, 0x40ADA91CU, 0x3F08BFACU},
    {{1352, 1444}, 7, 0x40E1FED3U, 0x42CD7E7CU, 0x402FE41CU, 0x3F0B4A5FU},
    {{1353, 1444}, 0, 0x41491B76U, 0x42BCD0DFU, 0x4081A07BU, 0x3FA3C0EDU},  // the next cell along x
    {{1353, 1444}, 1, 0x41854DCDU, 0x42BE6E84U, 0x4038FA34U, 0x3F854C1AU},
    {{1353, 1444}, 2, 0x4131EA5BU, 0x42D03C76U, 0x3F9D4312U, 0x3FF3D5D9U},
    {{1353, 1444}, 7, 0x41783C97U, 0x42CC6A43U, 0x3F9DB5FCU, 0x3F99AD00U},
    {{1000, 1000}, 0, 0x41743E9AU, 0x42C20051U, 0x408A9DB0U, 0x3FFDB809U},
    {{1000, 1000}, 1, 0x4164CB2AU, 0x42C63936U, 0x3FE2C326U, 0x3FBE13F7U},
    {{1000, 1000}, 2, 0x41537880U, 0x42C2AA6DU, 0x3F40B7C5U, 0x3F929C55U},
    {{1000, 1000}, 7, 0x40F58EC3U, 0x42C67131U, 0x40A31713U, 0x3FAA83DCU},
    {{0, 0}, 0, 0x41547D29U, 0x42D22D67U, 0x40C56304U, 0x3F928BE2U},
    {{0, 0}, 1, 0x4136AA7EU, 0x42BDBEEDU, 0x40ACE0C7U, 0x3F0A6041U},
    {{0, 0}, 2, 0x40F051F8U, 0x42D2BA8DU, 0x3F766EFDU, 0x3FF155D8U},
    {{0, 0}, 7, 0x4182D969U, 0x42BE083CU, 0x4052B6ECU, 0x3F4D77FAU},
    {{0xFFFFFFFFU, 7}, 0, 0x40C25D22U, 0x42C762DFU, 0x4054B560U, 0x3F66C573U},  // wrapping cell arithmetic
    {{0xFFFFFFFFU, 7}, 1, 0x410B7171U, 0x42C8168FU, 0x40C61FBAU, 0x3FF247A4U},
    {{0xFFFFFFFFU, 7}, 2, 0x4110D942U, 0x42C38FBAU, 0x40619EF0U, 0x3FFBA48CU},
    {{0xFFFFFFFFU, 7}, 7, 0x4153A19AU, 0x42C51A45U, 0x3E53FAFDU, 0x3F0E42D8U},
    // clang-format on
}};

// Cells where one purpose of object 0 draws u = 0 or u = 1 - 2^-24, its extremes: the value
// there is that range's end. Only the purpose named is at an end; the others are ordinary.
enum class Purpose { DisplaceX, DisplaceY, Rotation, Scale };

struct EndCase {
  GlobalCell cell;
  Purpose purpose;
  std::uint32_t expected_bits;
};

constexpr std::array<EndCase, 8> END_CASES{{
    // clang-format off
    {{0xCACE5DB7U, 1444}, Purpose::DisplaceX, 0x40C00000U},  // u = 0: x - 6 = 6, the lower end, included
    {{0xB8C7342AU, 1444}, Purpose::DisplaceX, 0x41900000U},  // top u: the offset 5.9999995 < 6, but 12 + it rounds to 18
    {{0x7129096AU, 1444}, Purpose::DisplaceY, 0x42BC0000U},  // u = 0: 100 - 6 = 94
    {{0x5F21DFDDU, 1444}, Purpose::DisplaceY, 0x42D40000U},  // top u: 100 + 5.9999995 rounds to 106
    {{0x1783B51DU, 1444}, Purpose::Rotation, 0x00000000U},  // u = 0: exactly +0
    {{0x057C8B90U, 1444}, Purpose::Rotation, 0x40C90FDAU},  // top u: 6.283185, below 6.2831855
    {{0xBDDE60D0U, 1444}, Purpose::Scale, 0x3F000000U},  // u = 0: min_scale exactly
    {{0xABD73743U, 1444}, Purpose::Scale, 0x3FFFFFFFU},  // top u: 1.9999999, below max_scale
    // clang-format on
}};

float value_of(const Placement& placement, Purpose purpose) {
  switch (purpose) {
    case Purpose::DisplaceX:
      return placement.x;
    case Purpose::DisplaceY:
      return placement.y;
    case Purpose::Rotation:
      return placement.rotation;
    case Purpose::Scale:
      return placement.scale;
  }
  return QUIET_NAN;
}

constexpr std::array<NoiseStream, 4> PURPOSE_STREAMS{NoiseStream::DisplaceX, NoiseStream::DisplaceY,
                                                     NoiseStream::Rotation, NoiseStream::Scale};

// Pearson correlation of two equally long series.
double correlation(const std::array<double, 4096>& a, const std::array<double, 4096>& b) {
  double mean_a = 0.0;
  double mean_b = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    mean_a += a[k];
    mean_b += b[k];
  }
  mean_a /= static_cast<double>(a.size());
  mean_b /= static_cast<double>(b.size());
  double ab = 0.0;
  double aa = 0.0;
  double bb = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    ab += (a[k] - mean_a) * (b[k] - mean_b);
    aa += (a[k] - mean_a) * (a[k] - mean_a);
    bb += (b[k] - mean_b) * (b[k] - mean_b);
  }
  return ab / std::sqrt(aa * bb);
}

}  // namespace

QUILLMERE_TEST(noise::exactness, placement_table) {
  for_each_case(PLACEMENT_CASES, [](const PlacementCase& c) {
    QUILLMERE_CAPTURE(c.cell.x, c.cell.y, c.object);
    const Placement placement = place(c.cell, c.object);
    check_bits(placement.x, c.x_bits);
    check_bits(placement.y, c.y_bits);
    check_bits(placement.rotation, c.rotation_bits);
    check_bits(placement.scale, c.scale_bits);
    check_bits(displace_object(BASE, c.cell, c.object, MAX_DISPLACEMENT).z, bits(BASE.z));
  });
}

QUILLMERE_TEST(noise::exactness, ranges_end_where_documented) {
  for_each_case(END_CASES, [](const EndCase& c) {
    QUILLMERE_CAPTURE(c.cell.x, c.cell.y, c.purpose);
    check_bits(value_of(place(c.cell, 0), c.purpose), c.expected_bits);
  });
}

QUILLMERE_TEST(noise::exactness, unit_values_lie_in_unit_interval) {
  // Over a block of cells the values stay in [0, 1) and spread over it: each tenth of the
  // interval gets between 5 % and 15 % of 4096 samples (a fair generator gives 10 % +- 1.5 %).
  std::array<int, 10> buckets{};
  for (std::uint32_t x = 0; x < 64; ++x) {
    for (std::uint32_t y = 0; y < 64; ++y) {
      QUILLMERE_CAPTURE(x, y);
      const float u = noise_unit({1000 + x, 2000 + y}, 0);
      check(u >= 0.0F && u < 1.0F, "noise_unit in [0, 1)");
      ++buckets[static_cast<std::size_t>(u * 10.0F)];
    }
  }
  for (std::size_t tenth = 0; tenth < buckets.size(); ++tenth) {
    QUILLMERE_CAPTURE(tenth, buckets[tenth]);
    check(buckets[tenth] > 204 && buckets[tenth] < 614,
          "each tenth of [0, 1) holds 5 % to 15 % of the samples");
  }
}

QUILLMERE_TEST(noise::exactness, purposes_draw_independent_values) {
  // Over 4096 cells, the four purposes of one object are uncorrelated: |r| < 0.06, about four
  // standard errors (1 / sqrt(4096)) of independent series; one purpose reading another's
  // stream gives r = 1.
  std::array<std::array<double, 4096>, 4> units{};
  for (std::uint32_t k = 0; k < 4096; ++k) {
    const GlobalCell cell{1352 + k % 64, 1444 + k / 64};
    for (std::size_t p = 0; p < PURPOSE_STREAMS.size(); ++p) {
      units[p][k] = noise_unit(cell, object_seed(PURPOSE_STREAMS[p], 5));
    }
  }
  for (std::size_t a = 0; a < units.size(); ++a) {
    for (std::size_t b = a + 1; b < units.size(); ++b) {
      const double r = correlation(units[a], units[b]);
      QUILLMERE_CAPTURE(a, b, r);
      check(std::fabs(r) < 0.06, "two purposes of one object are uncorrelated");
    }
  }
}

QUILLMERE_TEST(noise::exactness, neighbouring_objects_and_cells_differ) {
  // Objects k and k + 1 of a cell, and object k of neighbouring cells, never share a value: a
  // shared seed would make them equal everywhere. (Two fair draws of 24 bits agree with
  // probability 2^-24: none of these 4 x 3 x 1024 pairs should.)
  for (std::uint32_t object = 0; object < 1024; ++object) {
    QUILLMERE_CAPTURE(object);
    const Placement here = place({1352, 1444}, object);
    for (const Placement& other : {place({1352, 1444}, object + 1), place({1353, 1444}, object),
                                   place({1352, 1445}, object)}) {
      check(bits(here.x) != bits(other.x) && bits(here.y) != bits(other.y) &&
                bits(here.rotation) != bits(other.rotation) &&
                bits(here.scale) != bits(other.scale),
            "every purpose differs between neighbours");
    }
  }
}

QUILLMERE_TEST(noise::exactness, object_seeds_are_distinct_below_two_to_the_29) {
  // index * 8 + stream: the last object of the domain uses the last seeds, and the first object
  // past it wraps onto object 0.
  constexpr std::uint32_t LAST_OBJECT = (1U << 29U) - 1U;
  check_equal(object_seed(NoiseStream::Scale, LAST_OBJECT), 0xFFFFFFFCU,
              "object_seed(Scale, 2^29 - 1) == 0xFFFFFFFC");
  check_equal(object_seed(NoiseStream::Scene, LAST_OBJECT + 1), 0,
              "object_seed(Scene, 2^29) == 0, object 0's");
  for (const std::uint32_t object : {0U, 1U, LAST_OBJECT - 1, LAST_OBJECT}) {
    for (const NoiseStream stream : PURPOSE_STREAMS) {
      QUILLMERE_CAPTURE(object, stream);
      check(object_seed(stream, object) != object_seed(NoiseStream::Scene, object) &&
                object_seed(stream, object) / STREAM_COUNT == object,
            "each purpose of each object has a seed of its own");
    }
  }
}

QUILLMERE_TEST(noise::exactness, bad_parameters_give_documented_results) {
  // Cell (7, 9) draws ordinary units for object 0 (rotation 0.49546903, scale 0.7597297,
  // displacement 0.34693825 and 0.62640876); the cells where u = 0 come from the range-end rows.
  constexpr GlobalCell ORDINARY{7, 9};
  constexpr GlobalCell ROTATION_AT_ZERO{0x1783B51DU, 1444};
  constexpr GlobalCell SCALE_AT_ZERO{0xBDDE60D0U, 1444};
  check(std::isnan(rotate_object(ORDINARY, 0, QUIET_NAN)), "a NaN maximum rotation gives NaN");
  check_bits(rotate_object(ORDINARY, 0, INF), bits(INF));
  check(std::isnan(rotate_object(ROTATION_AT_ZERO, 0, INF)), "u = 0 times infinity is NaN");
  check(std::isnan(scale_object(ORDINARY, 0, QUIET_NAN, 2.0F)), "a NaN bound gives NaN");
  check(std::isnan(scale_object(ORDINARY, 0, 1.0F, QUIET_NAN)), "a NaN bound gives NaN");
  check_bits(scale_object(ORDINARY, 0, 1.0F, INF), bits(INF));
  check(std::isnan(scale_object(SCALE_AT_ZERO, 0, 1.0F, INF)), "1 + 0 * infinity is NaN");
  check(std::isnan(scale_object(ORDINARY, 0, -INF, INF)), "-inf + u * inf is NaN");
  const aabb::Vec3 moved = displace_object({1.0F, 2.0F, 3.0F}, ORDINARY, 0, QUIET_NAN);
  check(std::isnan(moved.x) && std::isnan(moved.y), "a NaN displacement spreads to x and y");
  check_bits(moved.z, bits(3.0F));
  const aabb::Vec3 at_infinity = displace_object({1.0F, 2.0F, 3.0F}, ORDINARY, 0, INF);
  check(std::isinf(at_infinity.x) && std::isinf(at_infinity.y) && at_infinity.z == 3.0F,
        "an infinite displacement sends x and y to infinity");
}

}  // namespace quillmere_scenery_bake::noise::exactness
