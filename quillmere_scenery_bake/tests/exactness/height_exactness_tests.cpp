// The height samplers' exact values, bit for bit, and their documented results for bad input.
// Every expected bit pattern comes from tools/float32_reference.py, a model of the documented
// arithmetic written apart from this code (each operation rounded to single precision, the C
// library's atanf), which prints these tables and checks them, row for row, in the suite
// (exactness.reference_model_gives_the_tables); the comment on a row says what it pins. The suite
// is built and run under several compilers, optimisation levels and outside projects' flags: each
// build must reproduce every bit.

#include "synthetic_terrain.hpp"
#include "test_support.hpp"

#include <quillmere_scenery_bake/height.hpp>
#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#if defined(_WIN32)
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace quillmere_scenery_bake::height::exactness {
namespace {

using namespace quillmere_test_harness;
using namespace quillmere_scenery_bake::testing;

constexpr float ULP_BELOW_192 = from_bits(0x433FFFFFU);  // 191.99998
constexpr float ULP_ABOVE_24 = from_bits(0x41C00001U);   // 24.000002
constexpr float ULP_BELOW_48 = from_bits(0x423FFFFFU);   // 47.999996
// Expected bits of a NaN row: any NaN passes, since its payload is the hardware's.
constexpr std::uint32_t ANY_NAN = 0x7FC00000U;

// The tables' grids: Bumpy (no two neighbouring cells on one plane), Ramp (height = x), Step3
// (1 on vertex column 3, 0 elsewhere), NonPlanar (10 at vertex (0, 0), 0 elsewhere).
enum class Terrain { Bumpy, Ramp, Step3, NonPlanar };
using enum Terrain;

HeightGrid grid_of(Terrain terrain) {
  HeightGrid grid{};
  for (std::uint32_t i = 0; i < VERTICES_PER_SIDE; ++i) {
    for (std::uint32_t j = 0; j < VERTICES_PER_SIDE; ++j) {
      float height = 0.0F;
      switch (terrain) {
        case Terrain::Bumpy:
          height = bumpy_height(i, j);
          break;
        case Terrain::Ramp:
          height = static_cast<float>(24 * i);
          break;
        case Terrain::Step3:
          height = i == 3 ? 1.0F : 0.0F;
          break;
        case Terrain::NonPlanar:
          height = i == 0 && j == 0 ? 10.0F : 0.0F;
          break;
      }
      grid[std::size_t{i} * VERTICES_PER_SIDE + j] = height;
    }
  }
  return grid;
}

// A row's result against its expected bits (any NaN for ANY_NAN).
void check_row(float got, std::uint32_t expected_bits,
               SourcePosition caller = SourcePosition::current()) {
  const CallSite site{caller};
  if (expected_bits == ANY_NAN) {
    check(std::isnan(got), "the result is NaN");
  } else {
    check_bits(got, expected_bits);
  }
}

// A sampler's result at (x, y) on a terrain: the bilinear and slope tables.
// Heights with every mantissa bit in use, so that every product and sum rounds and an operation
// done in another order shows in the last bit; the other grids are exact in most operations.
HeightGrid rough_grid() {
  HeightGrid grid{};
  Lcg generator{4242};
  for (float& height : grid) {
    height = static_cast<float>(generator.next() & 0xFFFFFFU) * 0x1p-14F - 512.0F;
  }
  return grid;
}

struct PositionCase {
  Terrain terrain;
  float x;
  float y;
  std::uint32_t expected_bits;
};

constexpr std::array<PositionCase, 17> BILINEAR_CASES{{
    // clang-format off
    {Step3, 50.0F, 0.0F, 0x3DAAAAA0U},  // the fraction of 50 / 24 itself (h00 = 0, h10 = 1); 50 * (1/24) gives 0x3DAAAAC0
    {Bumpy, 0.0F, 0.0F, 0xC0F00000U},  // vertex (0, 0)
    {Bumpy, 24.0F, 48.0F, 0xC0100000U},  // vertex (1, 2)
    {Bumpy, 72.0F, 96.0F, 0x40100000U},  // vertex (3, 4)
    {Bumpy, 12.0F, 12.0F, 0xC01C0000U},  // centre of cell (0, 0)
    {Bumpy, 100.0F, 132.0F, 0x409C0003U},  // centre of cell (4, 5)
    {Bumpy, 50.0F, 100.0F, 0xC0440009U},  // 50 / 24 and 100 / 24 by true division
    {Bumpy, 40.0F, 80.0F, 0x3E800008U},  // rounded weights
    {Bumpy, 180.0F, 30.0F, 0x40C30000U},
    {Bumpy, ULP_BELOW_192, 5.0F, 0x40C8FFF9U},  // one ulp below the far edge
    {Bumpy, 192.0F, 100.0F, 0x40E80000U},  // far edge: column 8 alone
    {Bumpy, 250.0F, 100.0F, 0x40E80000U},  // past the far edge: as at 192
    {Bumpy, 1e+30F, -1e+30F, 0x40D80000U},  // huge: clamped to vertex (8, 0)
    {Bumpy, -0.0F, -0.0F, 0xC0F00000U},  // -0 is not below 0: vertex (0, 0)
    {Bumpy, INF, -INF, 0x40D80000U},  // infinities clamp: vertex (8, 0)
    {Bumpy, ULP_ABOVE_24, ULP_BELOW_48, 0xC00FFFFAU},  // one ulp either side of vertex lines
    {Bumpy, 1e-30F, 5.0F, 0xC0E10000U},  // tiny positive x
    // clang-format on
}};

struct PlaneCase {
  Terrain terrain;
  std::uint16_t key;
  float x;
  float y;
  std::uint32_t expected_bits;
};

constexpr std::array<PlaneCase, 32> PLANE_CASES{{
    // clang-format off
    {Ramp, 0xA9B4, 200.0F, 12.0F, 0x43480000U},  // outside: the plane z = x extended, not clamped to 192
    {Ramp, 0xA9B4, -24.0F, 100.0F, 0xC1C00000U},  // outside, below 0: -24, not 0
    {Ramp, 0xA9B4, 40.0F, 80.0F, 0x42200000U},  // where bilinear gives one step below 40
    {NonPlanar, 0xA9B4, 18.0F, 6.0F, 0x40200000U},  // first triangle
    {NonPlanar, 0xA9B4, 6.0F, 12.0F, 0x40A00000U},  // second triangle
    {NonPlanar, 0xA9B4, 12.0F, 12.0F, 0x40A00000U},  // on the diagonal
    {NonPlanar, 0xA9B4, -12.0F, 12.0F, 0x40A00000U},  // outside: the second plane extended
    {NonPlanar, 0xA9B4, 12.0F, -12.0F, 0x41700000U},  // below y = 0: still the second plane
    {Bumpy, 0xA9B4, 72.0F, 96.0F, 0x40100000U},  // vertex (3, 4)
    {Bumpy, 0xA9B4, 12.0F, 12.0F, 0xBFC00000U},  // centre of a MainDiagonal cell
    {Bumpy, 0xA9B4, 108.0F, 108.0F, 0x3EC00000U},  // centre of cell (4, 4)
    {Bumpy, 0xA9B4, 50.0F, 100.0F, 0xC0380000U},
    {Bumpy, 0xA9B4, 30.0F, 40.0F, 0x3F400000U},  // AntiDiagonal under 0xA9B4
    {Bumpy, 0x0000, 30.0F, 40.0F, 0x3FD80000U},  // MainDiagonal under 0x0000
    {Bumpy, 0xA9B4, 130.0F, 20.0F, 0xC0680000U},  // AntiDiagonal under 0xA9B4
    {Bumpy, 0xFFFF, 130.0F, 20.0F, 0xBE000000U},  // MainDiagonal under 0xFFFF
    {Bumpy, 0xA9B4, 10.0F, 100.0F, 0xC0540000U},
    {Bumpy, 0xA9B4, 150.0F, 170.0F, 0x40780000U},
    {Bumpy, 0xA9B4, ULP_BELOW_48, ULP_ABOVE_24, 0x40F00000U},  // ulps around vertex lines
    {Bumpy, 0xA9B4, 192.0F, 192.0F, 0xC0C00000U},  // far corner: cell 7
    {Bumpy, 0xA9B4, ULP_BELOW_192, 0.0F, 0x40D7FFF2U},  // on the edge y = 0 beside vertex (8, 0), 6.75: the first triangle (t > 1 - s by an ulp took the second, -6.75)
    {Bumpy, 0xA9B4, -0.0F, -0.0F, 0xC0F00000U},
    {Bumpy, 0xA9B4, 1000.0F, -1000.0F, 0xC4102000U},  // far outside: the edge cell extended
    // Who owns a boundary, where the two planes differ in the last bit:
    {Bumpy, 0xA9B4, from_bits(0x404E6E27U), from_bits(0x404E6E27U), 0xC0BC6475U},  // on cell (0, 0)'s diagonal, s = 0: the first triangle (the second gives 0xC0BC6476)
    {Bumpy, 0xA9B4, from_bits(0x42ABEE96U), from_bits(0x42D4116AU), 0x3FB751DCU},  // on AntiDiagonal cell (3, 4)'s diagonal, t = 0: the first (0x3FB751E2)
    {Bumpy, 0xA9B4, from_bits(0x417A5CB5U), 0.0F, 0xC065A34BU},  // on the edge y = y0, t exactly 1 - s: the first (0xBF9252B5)
    {Bumpy, 0xA9B4, from_bits(0x42934BB7U), from_bits(0x3FD2EDC0U), 0x40D0B0B6U},  // on cell (3, 0)'s diagonal, s rounds below 0: the second (0x40D0B0B9)
    // Finite but extreme positions: the edge cell's plane, extended until it overflows.
    {Bumpy, 0xA9B4, 3e9F, -3e9F, 0xCED4576FU},
    {Bumpy, 0xA9B4, 1e38F, 0.0F, 0xFF800000U},  // -inf
    {Bumpy, 0xA9B4, -1e38F, 1e38F, 0xFF800000U},
    {Bumpy, 0xA9B4, 1e38F, 1e38F, ANY_NAN},  // the two overflowing products cancel: inf - inf
    {Bumpy, 0xA9B4, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min(), 0xC0F00000U},  // vertex (0, 0)
    // clang-format on
}};

constexpr std::array<PositionCase, 8> SLOPE_CASES{{
    // clang-format off
    {Ramp, 60.0F, 60.0F, 0x3F490FDBU},  // one rise per unit: atanf(1)
    {Bumpy, 12.0F, 12.0F, 0x3EB5A116U},
    {Bumpy, 60.0F, 60.0F, 0x3EAF3F64U},
    {Bumpy, 100.0F, 132.0F, 0x3EBA022EU},
    {Bumpy, 180.0F, 30.0F, 0x3D4A38A8U},
    {Bumpy, -5.0F, 300.0F, 0x3D4A38A8U},  // outside: cell (0, 7)
    {Bumpy, INF, -INF, 0x3E7522A9U},  // cell (7, 0)
    {Bumpy, 48.0F, 71.99999F, 0x3EAF3F64U},  // the cell rule: still cell (2, 2)
    // clang-format on
}};

// Slope from the four corners of one cell alone, each row fixing one step of the arithmetic.
struct SlopeCorners {
  float h00;
  float h10;
  float h01;
  float h11;
  std::uint32_t expected_bits;
};

constexpr std::array<SlopeCorners, 10> SLOPE_CORNER_CASES{{
    // clang-format off
    {0.0F, 0.0F, 0.0F, 1.0F, 0x3CF14A11U},  // one raised corner: the plain sum of squares (a rescaling hypotenuse gives 0x3CF14A10)
    {0.0F, 0.0F, 0.0F, 5.0F, 0x3E15C5B0U},  // differences summing to 5: halved, then a true division by 24 (times 1/24 moves gx to 0x3DD55556)
    {0.0F, 3.0F, 0.0F, 2.0F, 0x3DD8BECCU},  // gx from 5, gy from -1: both gradients count
    {0.0F, 1.0F, 2.0F, 2.0F, 0x3D86BAA9U},  // gx from 1, gy from 3
    {0.0F, 24.0F, 0.0F, 48.0F, 0x3F80E095U},  // unequal edges averaged: gx = 1.5, gy = 0.5
    {5.0F, 5.0F, 5.0F, 5.0F, 0x00000000U},  // level: exactly 0
    {0.0F, 0.0F, 0.0F, 1e-20F, 0x1BB22B20U},  // squares below the normal range: gradual underflow, not zero
    {0.0F, -24.0F, 0.0F, -24.0F, 0x3F490FDBU},  // falling as steeply: atanf(1) again
    {3e38F, 0.0F, 0.0F, 0.0F, 0x3FC90FDBU},  // the squares overflow: pi/2
    {QUIET_NAN, 0.0F, 0.0F, 0.0F, ANY_NAN},  // a NaN corner
    // clang-format on
}};

// A grid of zeros with the given corners on cell (2, 2), sampled at its centre.
HeightGrid corner_grid(const SlopeCorners& c) {
  HeightGrid grid{};
  grid[2 * 9 + 2] = c.h00;
  grid[3 * 9 + 2] = c.h10;
  grid[2 * 9 + 3] = c.h01;
  grid[3 * 9 + 3] = c.h11;
  return grid;
}

// The cells of the planar-ramp test, beyond the shared rows.
constexpr std::array<SplitCase, 6> MORE_SPLIT_CASES{{
    {169 * 8 + 1, 180 * 8 + 3, SplitDir::MainDiagonal},
    {169 * 8 + 4, 180 * 8 + 4, SplitDir::AntiDiagonal},
    {169 * 8 + 2, 180 * 8 + 4, SplitDir::AntiDiagonal},
    {169 * 8 + 7, 180 * 8 + 1, SplitDir::MainDiagonal},
    // Signed and unsigned wrapping agree: (2^32 - 1, 2^32 - 1) is (-1, -1), and
    // v = -1 * (-214614067 + 1813693831) + 1109124029 - 1369149221 = -1859271056 < 0.
    {0xFFFFFFFFU, 0xFFFFFFFFU, SplitDir::MainDiagonal},
    // v = 0 exactly: gy = 1369149221 / 1813693831 modulo 2^32, and zero is AntiDiagonal.
    {0, 364998899, SplitDir::AntiDiagonal},
}};

// Restores the thread's floating-point environment when it leaves scope, a failed check too.
// The environment, put back on leaving the scope; on x86 the SSE control register too, which
// mingw-w64's fesetenv leaves as it is.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    std::fegetenv(&saved_);
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
    control_ = _mm_getcsr() & ~0x3FU;  // without the status flags
#endif
  }
  ~SavedEnvironment() {
    std::fesetenv(&saved_);
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
    _mm_setcsr(control_);
#endif
  }
  SavedEnvironment(const SavedEnvironment&) = delete;
  SavedEnvironment& operator=(const SavedEnvironment&) = delete;

 private:
  std::fenv_t saved_{};
  [[maybe_unused]] unsigned control_ = 0;  // used where the unit has one
};

// Flush-to-zero and denormals-are-zero on, as crtfastmath.o turns them on; false where the
// architecture has no such mode this code knows.
bool flush_subnormals_to_zero() {
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
  _mm_setcsr(_mm_getcsr() | 0x8040U);
  return true;
#elif defined(__aarch64__)
  std::uint64_t fpcr = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  fpcr |= std::uint64_t{1} << 24U;
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
  return true;
#else
  return false;
#endif
}

}  // namespace

QUILLMERE_TEST(height::exactness, float_environment_is_default_tells_the_environment) {
  check(float_environment_is_default(), "the tests run in the default environment");
  const HeightGrid subnormal_squares = corner_grid({0.0F, 0.0F, 0.0F, 1e-20F, 0});
  {
    const SavedEnvironment saved;
    check(std::fesetround(FE_UPWARD) == 0, "rounding upwards can be set");
    check(!float_environment_is_default(), "rounding upwards is not the default");
  }
  check(float_environment_is_default(), "the default is back");
  {
    const SavedEnvironment saved;
    if (flush_subnormals_to_zero()) {
      check(!float_environment_is_default(), "flushing subnormals is not the default");
      // Why it matters: the squares of this cell's gradients are subnormal, flushed to 0.
      check_bits(slope_from_grid(subnormal_squares, 60.0F, 60.0F), 0x00000000U);
    }
  }
  check(float_environment_is_default(), "the default is back");
  check_bits(slope_from_grid(subnormal_squares, 60.0F, 60.0F), 0x1BB22B20U);
}

QUILLMERE_TEST(height::exactness, bilinear_table) {
  for_each_case(BILINEAR_CASES, [](const PositionCase& c) {
    QUILLMERE_CAPTURE(c.x, c.y);
    check_row(bilinear_height_from_grid(grid_of(c.terrain), c.x, c.y), c.expected_bits);
  });
}

QUILLMERE_TEST(height::exactness, triangle_plane_table) {
  for_each_case(PLANE_CASES, [](const PlaneCase& c) {
    QUILLMERE_CAPTURE(c.key, c.x, c.y);
    check_row(triangle_plane_height_from_grid(grid_of(c.terrain), c.key, c.x, c.y),
              c.expected_bits);
  });
}

// A position on a cell's edge y = y0 lies on the first triangle's edge, where the rounded
// t > 1 - s can hold by an ulp; the second triangle's plane, extended there, is far from the
// surface. On every vertex line the height must be the edge's own interpolation.
QUILLMERE_TEST(height::exactness, triangle_plane_stays_on_the_surface_at_cell_edges) {
  HeightGrid hill{};
  hill[2 * 9 + 2] = 52.0F;  // vertex (2, 2): cell (1, 1), AntiDiagonal under 0xA9B4, rises to it
  // -0: ((0 - 0) - 0) / -576 on the flat first triangle; the far plane gave -37.916668.
  check_bits(triangle_plane_height_from_grid(hill, 0xA9B4, 30.5F, 24.0F), 0x80000000U);
  const HeightGrid grid = rough_grid();
  for (const std::uint16_t key : {std::uint16_t{0xA9B4}, std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
    for (std::uint32_t line = 0; line <= 8; ++line) {
      const std::uint32_t j = line < 8 ? line : 7;  // y = 192 belongs to row 7, as its top edge
      for (std::uint32_t quarter = 0; quarter <= 192 * 4; ++quarter) {
        const float x = static_cast<float>(quarter) * 0.25F;
        const float y = static_cast<float>(24 * line);
        const std::uint32_t i = quarter < 192 * 4 ? quarter / 96 : 7;
        const double u = (static_cast<double>(x) - 24.0 * i) / 24.0;
        const double left = grid[i * 9 + line];
        const double right = grid[(i + 1) * 9 + line];
        const auto expected = static_cast<float>(left + (right - left) * u);
        QUILLMERE_CAPTURE(key, x, y, j);
        // The heights lie within 512: a few ulps of rounding, where the far plane was off by
        // whole units.
        const float found = triangle_plane_height_from_grid(grid, key, x, y);
        check_near(found, expected, 1e-3F, "{} on the edge, where it interpolates to {}",
                   {found, expected});
      }
    }
  }
}

QUILLMERE_TEST(height::exactness, slope_table) {
  for_each_case(SLOPE_CASES, [](const PositionCase& c) {
    QUILLMERE_CAPTURE(c.x, c.y);
    check_row(slope_from_grid(grid_of(c.terrain), c.x, c.y), c.expected_bits);
  });
}

QUILLMERE_TEST(height::exactness, slope_operation_order) {
  for_each_case(SLOPE_CORNER_CASES, [](const SlopeCorners& c) {
    QUILLMERE_CAPTURE(c.h00, c.h10, c.h01, c.h11);
    check_row(slope_from_grid(corner_grid(c), 60.0F, 60.0F), c.expected_bits);
  });
}

QUILLMERE_TEST(height::exactness, split_dir_table) {
  const auto check_split = [](const SplitCase& c) {
    QUILLMERE_CAPTURE(c.gx, c.gy, c.expected);
    check(get_split_dir(c.gx, c.gy) == c.expected, "get_split_dir(gx, gy) == expected");
  };
  for_each_case(SPLIT_CASES, check_split);
  for_each_case(MORE_SPLIT_CASES, check_split);
}

// Rows that pin each constant of v = gy * (gx * A + B) - gx * C - D: within a constant's block,
// every change of one decimal digit of that constant flips at least one row (checked when the
// rows were chosen, by trying each such change). A's rows were found by search among cells of
// the first 256 x 256 landblocks; B, C and D change v by a small multiple of their change, so
// their rows are the cells where v is exactly 0 (AntiDiagonal) and -1 (MainDiagonal), with
// B's coefficient gy = 2, C's gx = 2 and D's always 1.
struct ConstantCase {
  const char* constant;
  std::uint32_t gx;
  std::uint32_t gy;
  SplitDir expected;
};

constexpr std::array<ConstantCase, 9> SPLIT_CONSTANT_CASES{{
    {"A = 214614067", 365, 1971, SplitDir::MainDiagonal},
    {"A = 214614067", 507, 2021, SplitDir::MainDiagonal},
    {"A = 214614067", 1866, 1061, SplitDir::AntiDiagonal},
    {"B = 1813693831", 119296703, 2, SplitDir::AntiDiagonal},    // v = 0
    {"B = 1813693831", 3617688358U, 2, SplitDir::MainDiagonal},  // v = -1
    {"C = 1109124029", 2, 4068015419U, SplitDir::AntiDiagonal},  // v = 0
    {"C = 1109124029", 2, 829431126, SplitDir::MainDiagonal},    // v = -1
    {"D = 1369149221", 0, 364998899, SplitDir::AntiDiagonal},    // v = 0
    {"D = 1369149221", 0, 4145643708U, SplitDir::MainDiagonal},  // v = -1
}};

QUILLMERE_TEST(height::exactness, split_dir_rows_pin_each_constant) {
  for_each_case(SPLIT_CONSTANT_CASES, [](const ConstantCase& c) {
    QUILLMERE_CAPTURE(std::string_view{c.constant}, c.gx, c.gy, c.expected);
    check(get_split_dir(c.gx, c.gy) == c.expected, "get_split_dir(gx, gy) == expected");
  });
}

QUILLMERE_TEST(height::exactness, samplers_accept_every_float) {
  // NaN, infinities, -0 and huge values in every combination: no undefined behaviour (the
  // sanitizer build checks), no read outside the grid, and the documented kind of result.
  const HeightGrid grid = bumpy_grid();
  constexpr std::array<float, 9> specials{
      QUIET_NAN, -QUIET_NAN, INF,
      -INF,      -0.0F,      0.0F,
      1e38F,     -1e38F,     std::numeric_limits<float>::denorm_min()};
  for (const float x : specials) {
    for (const float y : specials) {
      QUILLMERE_CAPTURE(x, y);
      const bool nan_in = std::isnan(x) || std::isnan(y);
      const bool infinite_in = std::isinf(x) || std::isinf(y);
      const float b = bilinear_height_from_grid(grid, x, y);
      check(nan_in ? std::isnan(b) : std::isfinite(b), "bilinear: NaN in gives NaN, else finite");
      const float t = triangle_plane_height_from_grid(grid, SYNTHETIC_KEY, x, y);
      if (nan_in) {
        check(std::isnan(t), "triangle plane: NaN in gives NaN");
      } else if (infinite_in) {
        check(std::isinf(t) || std::isnan(t), "triangle plane: an infinity gives inf or NaN");
      }
      const float s = slope_from_grid(grid, x, y);
      check(s >= 0.0F && s <= from_bits(0x3FC90FDBU), "slope within [0, pi/2] on a finite grid");
    }
  }
  // A NaN coordinate selects cell 0 on its axis: cell (0, 0)'s slope on the bumpy grid.
  check_bits(slope_from_grid(grid, QUIET_NAN, QUIET_NAN), 0x3EB5A116U);
  check_bits(slope_from_grid(grid, QUIET_NAN, 60.0F), 0x3E3F1461U);  // cell (0, 2)
  // ... and bilinear reads index 0 on it, so NaN meets a real corner and stays NaN.
  check(std::isnan(bilinear_height_from_grid(grid, 60.0F, QUIET_NAN)), "bilinear (60, NaN)");
}

QUILLMERE_TEST(height::exactness, slope_uses_its_own_cell_alone) {
  // Changing every vertex outside cell (2, 2) leaves its slope as it was (0x3EAF3F64).
  HeightGrid grid = bumpy_grid();
  for (std::size_t n = 0; n < grid.size(); ++n) {
    const std::size_t i = n / 9;
    const std::size_t j = n % 9;
    if ((i != 2 && i != 3) || (j != 2 && j != 3)) {
      grid[n] = 1e30F;
    }
  }
  check_bits(slope_from_grid(grid, 60.0F, 60.0F), 0x3EAF3F64U);
  check_bits(slope_from_grid(grid, 48.0F, 71.99999F), 0x3EAF3F64U);
}

QUILLMERE_TEST(height::exactness, grid_builder_copies_table_entries) {
  // Index 255 reads the last entry; 200 is index 200, never a negative number.
  std::vector<float> table(256);
  for (std::size_t k = 0; k < table.size(); ++k) {
    table[k] = static_cast<float>(k) + 0.5F;
  }
  table[200] = -7.25F;
  table[7] = -0.0F;
  std::vector<std::uint8_t> indices(81, 0);
  indices[80] = 255;
  indices[3] = 200;
  indices[40] = 1;
  indices[9] = 7;
  const auto terrain = synthetic_terrain(std::move(table), std::move(indices));
  const HeightGrid grid = height_grid_from_landblock(terrain.region, terrain.landblock);
  check_bits(grid[80], 0x437F8000U);  // 255.5
  check_bits(grid[3], 0xC0E80000U);   // -7.25
  check_bits(grid[40], 0x3FC00000U);  // 1.5
  check_bits(grid[9], 0x80000000U);   // -0, copied as it is
  check_bits(grid[0], 0x3F000000U);   // 0.5
  // A longer table is accepted; entries past 256 are never read.
  std::vector<float> long_table(300, 1.0F);
  long_table[256] = QUIET_NAN;
  const auto long_terrain =
      synthetic_terrain(std::move(long_table), std::vector<std::uint8_t>(81, 255));
  check_bits(height_grid_from_landblock(long_terrain.region, long_terrain.landblock)[80],
             0x3F800000U);
}

QUILLMERE_TEST(height::exactness, grid_builder_rejects_broken_records) {
  struct Broken {
    std::size_t table_size;
    std::size_t index_count;
    const char* expected_message;
  };
  constexpr std::array<Broken, 5> cases{{
      {255, 81, "Region::land_height_table holds 255 entries; 256 or more are needed"},
      {0, 81, "Region::land_height_table holds 0 entries; 256 or more are needed"},
      {256, 80, "CellLandblock::height_indices holds 80 entries; 81 are needed"},
      {256, 82, "CellLandblock::height_indices holds 82 entries; 81 are needed"},
      {256, 0, "CellLandblock::height_indices holds 0 entries; 81 are needed"},
  }};
  for_each_case(cases, [](const Broken& c) {
    QUILLMERE_CAPTURE(c.table_size, c.index_count);
    const auto terrain = synthetic_terrain(std::vector<float>(c.table_size, 1.0F),
                                           std::vector<std::uint8_t>(c.index_count, 255));
    check_throws<std::invalid_argument>(
        [&] { static_cast<void>(height_grid_from_landblock(terrain.region, terrain.landblock)); },
        c.expected_message);
  });
}

QUILLMERE_TEST(height::exactness, on_road_rejects_broken_records_and_nan) {
  const auto landblock_with = [](std::vector<std::uint16_t> words) {
    return quillmere_dat::landblock::CellLandblock{.terrain = std::move(words),
                                                   .height_indices = all_zero_indices(),
                                                   .id = SYNTHETIC_LANDBLOCK_ID,
                                                   .attributes = 0};
  };
  std::vector<std::uint16_t> corner_road(81, 0);
  corner_road[8 * 9 + 0] = 0x0002;  // road code 2 at vertex (8, 0)
  const auto landblock = landblock_with(std::move(corner_road));
  check(is_on_road(landblock, 1e30F, -INF), "(1e30, -inf) clamps to vertex (8, 0)");
  check(is_on_road(landblock, 192.0F, 11.99F), "(192, 11.99) is nearest to vertex (8, 0)");
  check(!is_on_road(landblock, 192.0F, 12.0F), "(192, 12) rounds up to vertex (8, 1)");
  check(!is_on_road(landblock, QUIET_NAN, 0.0F) && !is_on_road(landblock, 192.0F, QUIET_NAN),
        "NaN is on no road");
  for (const std::size_t words : {std::size_t{80}, std::size_t{82}, std::size_t{0}}) {
    QUILLMERE_CAPTURE(words);
    check_throws<std::invalid_argument>(
        [&] {
          static_cast<void>(
              is_on_road(landblock_with(std::vector<std::uint16_t>(words, 2)), 10.0F, 10.0F));
        },
        "CellLandblock::terrain holds " + std::to_string(words) + " entries; 81 are needed");
  }
}

namespace {

// Coordinates a bake meets and the ones it should not: vertex lines and an ulp either side,
// cell centres, NaN, infinities, -0 and huge values.
std::vector<float> special_coordinates() {
  std::vector<float> lattice{QUIET_NAN, INF, -INF, 1e30F, -1e30F, -0.0F, 3e9F, -24.0F, 200.0F};
  for (std::uint32_t k = 0; k <= 8; ++k) {
    const float line = static_cast<float>(24 * k);
    lattice.insert(lattice.end(), {line, from_bits(bits(line) + 1U), line + 12.0F});
    if (k != 0) {
      lattice.push_back(from_bits(bits(line) - 1U));
    }
  }
  return lattice;
}

// The special coordinates against each other, then random positions in and around the
// landblock. An odd count, so every vector width leaves a tail.
void batch_positions(std::vector<float>& xs, std::vector<float>& ys) {
  const std::vector<float> lattice = special_coordinates();
  for (const float x : lattice) {
    for (const float y : lattice) {
      xs.push_back(x);
      ys.push_back(y);
    }
  }
  Lcg generator{99};
  while (xs.size() < 4099) {
    xs.push_back(generator.in(-40, 232));
    ys.push_back(generator.in(-40, 232));
  }
}

// The first k where the batch result's bits differ from the scalar one's (both NaN is equal).
template <typename Scalar>
void check_batch(const std::vector<float>& batch, const std::vector<float>& xs,
                 const std::vector<float>& ys, Scalar scalar,
                 SourcePosition caller = SourcePosition::current()) {
  const CallSite site{caller};
  for (std::size_t k = 0; k < batch.size(); ++k) {
    const float expected = scalar(xs[k], ys[k]);
    if (bits(batch[k]) != bits(expected) && !(std::isnan(batch[k]) && std::isnan(expected))) {
      QUILLMERE_CAPTURE(k, xs[k], ys[k]);
      check_bits(batch[k], bits(expected));
    }
  }
  check(true, "every batch result has the scalar result's bits");
}

// The first lattice point whose bits differ from the scalar result's, by row and column.
template <typename Scalar>
void check_lattice(const std::vector<float>& out, const std::vector<float>& xs,
                   const std::vector<float>& ys, Scalar scalar,
                   SourcePosition caller = SourcePosition::current()) {
  const CallSite site{caller};
  for (std::size_t r = 0; r < ys.size(); ++r) {
    for (std::size_t c = 0; c < xs.size(); ++c) {
      const float expected = scalar(xs[c], ys[r]);
      const float found = out[r * xs.size() + c];
      if (bits(found) != bits(expected) && !(std::isnan(found) && std::isnan(expected))) {
        QUILLMERE_CAPTURE(xs.size(), ys.size(), r, c, xs[c], ys[r]);
        check_bits(found, bits(expected));
        return;
      }
    }
  }
  check(true, "every lattice result has the scalar result's bits");
}

// Both samplers' batches of (xs, ys) on `grid` through `unit`, each against the scalar call.
void check_both_batches(const HeightGrid& grid, std::uint16_t key, const std::vector<float>& xs,
                        const std::vector<float>& ys, VectorUnit unit,
                        SourcePosition caller = SourcePosition::current()) {
  std::vector<float> out(xs.size());
  bilinear_heights_from_grid(grid, xs, ys, out, unit);
  check_batch(
      out, xs, ys, [&](float x, float y) { return bilinear_height_from_grid(grid, x, y); }, caller);
  triangle_plane_heights_from_grid(grid, key, xs, ys, out, unit);
  check_batch(
      out, xs, ys,
      [&](float x, float y) { return triangle_plane_height_from_grid(grid, key, x, y); }, caller);
}

// Both samplers' lattices of columns xs and rows ys, each against the scalar call.
void check_both_lattices(const HeightGrid& grid, std::uint16_t key, const std::vector<float>& xs,
                         const std::vector<float>& ys, VectorUnit unit,
                         SourcePosition caller = SourcePosition::current()) {
  std::vector<float> out(xs.size() * ys.size());
  bilinear_heights_on_lattice(grid, xs, ys, out, unit);
  check_lattice(
      out, xs, ys, [&](float x, float y) { return bilinear_height_from_grid(grid, x, y); }, caller);
  triangle_plane_heights_on_lattice(grid, key, xs, ys, out, unit);
  check_lattice(
      out, xs, ys,
      [&](float x, float y) { return triangle_plane_height_from_grid(grid, key, x, y); }, caller);
}

// Lattice lines of `count` coordinates: the special ones in a shuffled order, then random ones
// in and around the landblock, unsorted, repeats allowed.
std::vector<float> lattice_line(std::size_t count, std::uint32_t seed) {
  std::vector<float> special = special_coordinates();
  Lcg generator{seed};
  for (std::size_t k = special.size(); k > 1; --k) {
    std::swap(special[k - 1], special[generator.next() % k]);
  }
  std::vector<float> line;
  for (std::size_t k = 0; k < count; ++k) {
    line.push_back(k < special.size() ? special[k] : generator.in(-40, 232));
  }
  return line;
}

}  // namespace

// A grid with NaN on both sides: a sampler that reads one entry past either end, even with a
// weight of 0, gives NaN where the same sampler on the grid alone gives a number.
struct GuardedGrid {
  std::array<float, 16> before;
  HeightGrid grid;
  std::array<float, 16> after;
};
static_assert(sizeof(GuardedGrid) == sizeof(float) * (16 + VERTEX_COUNT + 16),
              "the guards must touch the grid");

QUILLMERE_TEST(height::exactness, samplers_read_only_the_grid) {
  std::vector<float> xs;
  std::vector<float> ys;
  batch_positions(xs, ys);
  GuardedGrid guarded{};
  guarded.before.fill(QUIET_NAN);
  guarded.after.fill(QUIET_NAN);
  guarded.grid = bumpy_grid();
  const HeightGrid alone = guarded.grid;
  const std::uint16_t key = 0xA9B4;
  std::vector<float> out(xs.size());
  for (std::size_t k = 0; k < xs.size(); ++k) {
    out[k] = bilinear_height_from_grid(guarded.grid, xs[k], ys[k]);
  }
  check_batch(out, xs, ys,
              [&](float x, float y) { return bilinear_height_from_grid(alone, x, y); });
  for (std::size_t k = 0; k < xs.size(); ++k) {
    out[k] = triangle_plane_height_from_grid(guarded.grid, key, xs[k], ys[k]);
  }
  check_batch(out, xs, ys,
              [&](float x, float y) { return triangle_plane_height_from_grid(alone, key, x, y); });
  for (std::size_t k = 0; k < xs.size(); ++k) {
    out[k] = slope_from_grid(guarded.grid, xs[k], ys[k]);
  }
  check_batch(out, xs, ys, [&](float x, float y) { return slope_from_grid(alone, x, y); });
  for (const VectorUnit unit : VECTOR_UNITS) {
    if (!vector_unit_supported(unit)) {
      continue;
    }
    QUILLMERE_CAPTURE(unit);
    bilinear_heights_from_grid(guarded.grid, xs, ys, out, unit);
    check_batch(out, xs, ys,
                [&](float x, float y) { return bilinear_height_from_grid(alone, x, y); });
    triangle_plane_heights_from_grid(guarded.grid, key, xs, ys, out, unit);
    check_batch(out, xs, ys, [&](float x, float y) {
      return triangle_plane_height_from_grid(alone, key, x, y);
    });
    const std::vector<float> line = special_coordinates();
    std::vector<float> lattice(line.size() * line.size());
    bilinear_heights_on_lattice(guarded.grid, line, line, lattice, unit);
    check_lattice(lattice, line, line,
                  [&](float x, float y) { return bilinear_height_from_grid(alone, x, y); });
    triangle_plane_heights_on_lattice(guarded.grid, key, line, line, lattice, unit);
    check_lattice(lattice, line, line, [&](float x, float y) {
      return triangle_plane_height_from_grid(alone, key, x, y);
    });
  }
}

QUILLMERE_TEST(height::exactness, batch_samplers_match_the_scalar_ones) {
  std::vector<float> xs;
  std::vector<float> ys;
  batch_positions(xs, ys);
  std::vector<float> out(xs.size());
  const std::array<HeightGrid, 4> grids{bumpy_grid(), grid_of(Ramp), grid_of(NonPlanar),
                                        rough_grid()};
  for (const VectorUnit unit : VECTOR_UNITS) {
    QUILLMERE_CAPTURE(unit);
    if (!vector_unit_supported(unit)) {
      check_throws<std::invalid_argument>(
          [&] { bilinear_heights_from_grid(grids[0], xs, ys, out, unit); }, "not supported");
      continue;
    }
    for (std::size_t g = 0; g < grids.size(); ++g) {
      for (const std::uint16_t key :
           {std::uint16_t{0xA9B4}, std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
        QUILLMERE_CAPTURE(g, key);
        check_both_batches(grids[g], key, xs, ys, unit);
      }
    }
    // Batches shorter than a few hundred positions read the corners another way on some units;
    // these hold special positions and random ones.
    for (const std::size_t length : {std::size_t{31}, std::size_t{255}}) {
      QUILLMERE_CAPTURE(length);
      const auto from = static_cast<std::ptrdiff_t>(xs.size() - 2 * length);
      const std::vector<float> short_xs(xs.begin() + from,
                                        xs.begin() + from + static_cast<std::ptrdiff_t>(length));
      const std::vector<float> short_ys(ys.begin() + from,
                                        ys.begin() + from + static_cast<std::ptrdiff_t>(length));
      for (const HeightGrid& grid : grids) {
        check_both_batches(grid, 0xA9B4, short_xs, short_ys, unit);
      }
      const std::vector<float> special_xs(xs.begin() + 1000,
                                          xs.begin() + 1000 + static_cast<std::ptrdiff_t>(length));
      const std::vector<float> special_ys(ys.begin() + 1000,
                                          ys.begin() + 1000 + static_cast<std::ptrdiff_t>(length));
      check_both_batches(grids[3], 0xA9B4, special_xs, special_ys, unit);
    }
    // In place: out may be xs itself.
    std::vector<float> in_place = xs;
    bilinear_heights_from_grid(grids[0], in_place, ys, in_place, unit);
    check_batch(in_place, xs, ys,
                [&](float x, float y) { return bilinear_height_from_grid(grids[0], x, y); });
  }
  check(widest_vector_unit() == VectorUnit::Baseline || vector_unit_supported(widest_vector_unit()),
        "the widest unit is a supported one");
  bilinear_heights_from_grid(grids[0], xs, ys, out);  // the widest unit
  check_batch(out, xs, ys,
              [&](float x, float y) { return bilinear_height_from_grid(grids[0], x, y); });
}

namespace {

// Coordinates where a vector form of the samplers could part from the scalar one: every vertex
// line (where the floor and the cell change, 24 and 168 being the cell clamp's thresholds) and
// two ulps either side, the far edge 192 and past it, both zeros, subnormals and the least
// normal, infinities, NaNs of every kind (quiet, signalling, either sign, payloads), values
// whose truncation overflows, and huge ones.
std::vector<float> hard_coordinates() {
  std::vector<float> values;
  for (std::uint32_t k = 0; k <= 8; ++k) {
    const std::uint32_t line = bits(static_cast<float>(24 * k));
    for (std::uint32_t step = 1; step <= 2; ++step) {
      values.push_back(from_bits(line + step));
      if (k != 0) {
        values.push_back(from_bits(line - step));
      }
    }
    values.push_back(from_bits(line));
    values.push_back(static_cast<float>(24 * k) + 12.0F);
  }
  for (const std::uint32_t b : {
           0x00000000U, 0x80000000U,                                         // +0, -0
           0x00000001U, 0x80000001U, 0x007FFFFFU, 0x807FFFFFU,               // subnormals
           0x00800000U, 0x80800000U,                                         // least normal
           0x7F800000U, 0xFF800000U,                                         // infinities
           0x7FC00000U, 0xFFC00000U, 0x7FC00001U, 0x7FFFFFFFU, 0xFFFFFFFFU,  // quiet NaNs
           0x7F800001U, 0xFF800001U, 0x7FA00000U, 0x7FBFFFFFU,               // signalling NaNs
           0x7F7FFFFFU, 0xFF7FFFFFU,                                         // the largest finite
           0x4F000000U, 0xCF000000U, 0x4F800000U,                            // 2^31, -2^31, 2^32
       }) {
    values.push_back(from_bits(b));
  }
  for (const float v : {1e30F, -1e30F, 3e9F, -3e9F, 1e-30F, -1.0F, -24.0F, 200.0F, 1000.0F}) {
    values.push_back(v);
  }
  return values;
}

// Grids whose heights take the plane and corner tables' arithmetic to its edges: infinities,
// NaN, huge and subnormal heights beside ordinary ones.
HeightGrid extreme_grid() {
  HeightGrid grid{};
  constexpr std::array<std::uint32_t, 9> heights{0x7F7FFFFFU, 0x00000001U, 0xFF800000U,
                                                 0x40490FDBU, 0x7FC00000U, 0x80000000U,
                                                 0xC2F6E979U, 0x7F800000U, 0x1E3CE508U};
  for (std::size_t n = 0; n < grid.size(); ++n) {
    grid[n] = from_bits(heights[(n * 7) % heights.size()]);
  }
  return grid;
}

// A grid on which the bilinear sum is a zero whose sign the weights' zeros decide: at x = -0
// with y = 48, and at y = -0 with x = 72, the scalar sampler gives -0, since its clamp lets -0
// through and the fraction stays -0; a clamp that makes it +0 (as fmax does) gives +0 there.
// Every other height is 1.
HeightGrid signed_zero_grid() {
  HeightGrid grid{};
  grid.fill(1.0F);
  grid[0 * 9 + 2] = -0.0F;  // x = -0, y = 48: h00 -0, h10 1, h01 -1, h11 1
  grid[0 * 9 + 3] = -1.0F;
  grid[3 * 9 + 0] = -0.0F;  // x = 72, y = -0: h00 -0, h10 -1, h01 1, h11 1
  grid[4 * 9 + 0] = -1.0F;
  return grid;
}

}  // namespace

// Every pair of the hard coordinates, then the same pairs cut into calls of the lengths where a
// kernel changes its course (vector tails, the record tables' thresholds, blocks of 256),
// starting at several offsets so that hard pairs fall on block boundaries, on every unit;
// and the hard coordinates as a lattice's columns and rows.
QUILLMERE_TEST(height::exactness, batch_samplers_match_on_hard_inputs_at_every_length) {
  const std::vector<float> line = hard_coordinates();
  std::vector<float> xs;
  std::vector<float> ys;
  for (const float x : line) {
    for (const float y : line) {
      xs.push_back(x);
      ys.push_back(y);
    }
  }
  const std::array<HeightGrid, 4> grids{rough_grid(), bumpy_grid(), extreme_grid(),
                                        signed_zero_grid()};
  check_bits(bilinear_height_from_grid(grids[3], -0.0F, 48.0F), 0x80000000U);
  check_bits(bilinear_height_from_grid(grids[3], 72.0F, -0.0F), 0x80000000U);
  check_bits(bilinear_height_from_grid(grids[3], 0.0F, 48.0F), 0x00000000U);
  constexpr std::array<std::size_t, 23> lengths{
      0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 111, 112, 113, 255, 256, 257, 511, 512, 513};
  std::size_t compared = 0;
  for (const VectorUnit unit : VECTOR_UNITS) {
    if (!vector_unit_supported(unit)) {
      continue;
    }
    QUILLMERE_CAPTURE(unit);
    for (std::size_t g = 0; g < grids.size(); ++g) {
      const HeightGrid& grid = grids[g];
      for (const std::uint16_t key : {std::uint16_t{0xA9B4}, std::uint16_t{0x0000}}) {
        QUILLMERE_CAPTURE(g, key);
        check_both_batches(grid, key, xs, ys, unit);
        compared += 2 * xs.size();
        check_both_lattices(grid, key, line, line, unit);
        for (const std::size_t length : lengths) {
          for (const std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{255},
                                         std::size_t{1000}, xs.size() - length}) {
            QUILLMERE_CAPTURE(length, from);
            const auto begin = static_cast<std::ptrdiff_t>(from);
            const auto end = static_cast<std::ptrdiff_t>(from + length);
            const std::vector<float> call_xs(xs.begin() + begin, xs.begin() + end);
            const std::vector<float> call_ys(ys.begin() + begin, ys.begin() + end);
            check_both_batches(grid, key, call_xs, call_ys, unit);
            // In place, over ys: out is the very span.
            std::vector<float> in_place = call_ys;
            triangle_plane_heights_from_grid(grid, key, call_xs, in_place, in_place, unit);
            check_batch(in_place, call_xs, call_ys, [&](float x, float y) {
              return triangle_plane_height_from_grid(grid, key, x, y);
            });
            compared += 3 * length;
          }
        }
      }
    }
  }
  check(compared > 0, "hard inputs were compared");
}

namespace {

// A key whose landblock's cell (i, j) has the given split.
std::uint16_t key_with_cell(SplitDir split, std::uint32_t i, std::uint32_t j) {
  for (std::uint32_t key = 0; key <= 0xFFFF; ++key) {
    if (get_split_dir((key >> 8U) * 8U + i, (key & 0xFFU) * 8U + j) == split) {
      return static_cast<std::uint16_t>(key);
    }
  }
  return 0;
}

}  // namespace

// The record kernels weigh a position by a shorter course where 24 x rounded lies in its cell's
// columns and y is finite and not below its cell's row, and take the scalar weights for a whole
// block of 256 positions when one is not so; and a weight is found below zero there by its sum
// against the least sum whose weight rounds below zero. These rows sit on both sides of each
// bound: weight sums of 264 and 288 times 2^-149 (24 times a subnormal), which round to -0 and to
// below zero, on a grid where the two triangles of cell (0, 0) part even there, and of cell
// (7, 0) at x = 192, the one corner (x1, y0) a position takes in its own cell; x and y on each
// cell line and the floats beside it; y whose 24 y overflows; and infinities and NaNs. Each row
// runs once among usual positions, so that its block alone takes the other course, and all
// together.
QUILLMERE_TEST(height::exactness, triangle_plane_batches_match_at_the_weights_bounds) {
  HeightGrid corner_grid = rough_grid();
  corner_grid[0] = 0.0F;   // both triangles of cell (0, 0) through a zero corner: tiny heights
  corner_grid[72] = 0.0F;  // and of cell (7, 0), at vertex (8, 0)
  std::vector<float> xs;
  std::vector<float> ys;
  const auto add = [&](float x, float y) {
    xs.push_back(x);
    ys.push_back(y);
  };
  for (std::uint32_t k = 9; k <= 13; ++k) {  // 24 k: 216 .. 312, the bound 287 between 11 and 12
    add(0.0F, from_bits(k));
    add(from_bits(1), from_bits(k + 1));
    add(from_bits(k), 0.0F);
    add(from_bits(k), from_bits(2 * k));
    add(192.0F, from_bits(k));  // the far column's corner (x1, y0)
  }
  for (std::uint32_t line = 0; line <= 8; ++line) {
    const std::uint32_t on = bits(static_cast<float>(24 * line));
    for (const std::uint32_t b : {on - 1, on, on + 1}) {
      if (line == 0 && b != on) {
        continue;
      }
      add(from_bits(b), 100.0F);
      add(100.0F, from_bits(b));
      add(from_bits(b), from_bits(b));
    }
  }
  for (const float y : {1.5e37F, 3.4e38F, std::numeric_limits<float>::infinity()}) {
    add(50.0F, y);
    add(-std::numeric_limits<float>::infinity(), y);
    add(std::numeric_limits<float>::infinity(), y);
    add(std::numeric_limits<float>::quiet_NaN(), y);
  }
  add(-std::numeric_limits<float>::quiet_NaN(), 50.0F);
  add(from_bits(0xFFC00000U), 50.0F);
  add(50.0F, std::numeric_limits<float>::quiet_NaN());
  for (const float x : {-1.0F, -24.0F, -from_bits(1)}) {  // left of column 0's cells
    add(x, 12.0F);
    add(x, 100.0F);
  }
  add(-0.0F, 50.0F);
  add(50.0F, -0.0F);
  const std::size_t rows = xs.size();
  std::vector<float> usual_xs;
  std::vector<float> usual_ys;
  Lcg generator{271};
  for (std::size_t n = 0; n < 3 * 256; ++n) {
    usual_xs.push_back(generator.in(1, 191));
    usual_ys.push_back(generator.in(1, 191));
  }
  const std::array<HeightGrid, 2> grids{corner_grid, extreme_grid()};
  for (const VectorUnit unit : VECTOR_UNITS) {
    if (!vector_unit_supported(unit)) {
      continue;
    }
    for (std::size_t g = 0; g < grids.size(); ++g) {
      for (const auto& [split, cell_i] :
           {std::pair{SplitDir::MainDiagonal, 0U}, std::pair{SplitDir::AntiDiagonal, 0U},
            std::pair{SplitDir::MainDiagonal, 7U}, std::pair{SplitDir::AntiDiagonal, 7U}}) {
        const std::uint16_t key = key_with_cell(split, cell_i, 0);
        QUILLMERE_CAPTURE(unit, g, key, cell_i);
        check(get_split_dir((key >> 8U) * 8U + cell_i, (key & 0xFFU) * 8U) == split,
              "the key's cell (i, 0) has the split asked for");
        check_both_batches(grids[g], key, xs, ys, unit);
        for (std::size_t row = 0; row < rows; ++row) {
          QUILLMERE_CAPTURE(row, xs[row], ys[row]);
          std::vector<float> call_xs = usual_xs;
          std::vector<float> call_ys = usual_ys;
          call_xs[256 + row % 256] = xs[row];  // in the middle block, the others usual
          call_ys[256 + row % 256] = ys[row];
          check_both_batches(grids[g], key, call_xs, call_ys, unit);
        }
      }
    }
  }
}

QUILLMERE_TEST(height::exactness, batch_samplers_reject_unequal_spans) {
  const HeightGrid grid = bumpy_grid();
  std::array<float, 4> four{};
  std::array<float, 3> three{};
  check_throws<std::invalid_argument>(
      [&] { bilinear_heights_from_grid(grid, three, four, three); },
      "bilinear_heights_from_grid: xs holds 3 values, ys 4 and out 3; all three must match");
  four.fill(7.0F);
  check_throws<std::invalid_argument>(
      [&] { triangle_plane_heights_from_grid(grid, SYNTHETIC_KEY, three, three, four); },
      "triangle_plane_heights_from_grid: xs holds 3 values, ys 3 and out 4; all three must match");
  check_bits(four[0], bits(7.0F));  // nothing was written
  // A unit that does not exist is not supported either.
  const auto no_such_unit = static_cast<VectorUnit>(7);
  check(!vector_unit_supported(no_such_unit), "unit 7 is not supported");
  check_throws<std::invalid_argument>(
      [&] { bilinear_heights_from_grid(grid, three, three, three, no_such_unit); },
      "vector unit 7 (Baseline 0, Avx2 1, Avx512 2, Neon 3) is not supported");
  bilinear_heights_from_grid(grid, {}, {}, {});  // empty spans are fine
  triangle_plane_heights_from_grid(grid, SYNTHETIC_KEY, {}, {}, {});
  check(true, "empty spans are accepted");
}

// Widths below one vector, at a vector, past it, and past one and two chunks of columns; row
// counts below and past a block of rows.
QUILLMERE_TEST(height::exactness, lattice_samplers_match_the_scalar_ones) {
  const std::array<HeightGrid, 4> grids{bumpy_grid(), grid_of(Ramp), grid_of(NonPlanar),
                                        rough_grid()};
  const std::array<std::array<std::size_t, 2>, 6> shapes{
      {{1, 1}, {7, 3}, {16, 70}, {17, 65}, {600, 5}, {1100, 2}}};
  for (const VectorUnit unit : VECTOR_UNITS) {
    QUILLMERE_CAPTURE(unit);
    if (!vector_unit_supported(unit)) {
      std::vector<float> out(1);
      check_throws<std::invalid_argument>(
          [&] {
            bilinear_heights_on_lattice(grids[0], {out.data(), 1}, {out.data(), 1}, out, unit);
          },
          "not supported");
      continue;
    }
    std::uint32_t seed = 1;
    for (const auto& [columns, rows] : shapes) {
      const std::vector<float> xs = lattice_line(columns, seed++);
      const std::vector<float> ys = lattice_line(rows, seed++);
      std::vector<float> out(columns * rows);
      for (std::size_t g = 0; g < grids.size(); ++g) {
        const HeightGrid& grid = grids[g];
        QUILLMERE_CAPTURE(g);
        bilinear_heights_on_lattice(grid, xs, ys, out, unit);
        check_lattice(out, xs, ys,
                      [&](float x, float y) { return bilinear_height_from_grid(grid, x, y); });
        for (const std::uint16_t key : {std::uint16_t{0xA9B4}, std::uint16_t{0xFFFF}}) {
          QUILLMERE_CAPTURE(key);
          triangle_plane_heights_on_lattice(grid, key, xs, ys, out, unit);
          check_lattice(out, xs, ys, [&](float x, float y) {
            return triangle_plane_height_from_grid(grid, key, x, y);
          });
        }
      }
    }
  }
  // The widest unit, unnamed.
  const std::vector<float> line = lattice_line(40, 77);
  std::vector<float> out(line.size() * line.size());
  triangle_plane_heights_on_lattice(grids[0], SYNTHETIC_KEY, line, line, out);
  check_lattice(out, line, line, [&](float x, float y) {
    return triangle_plane_height_from_grid(grids[0], SYNTHETIC_KEY, x, y);
  });
  bilinear_heights_on_lattice(grids[0], line, line, out);
  check_lattice(out, line, line,
                [&](float x, float y) { return bilinear_height_from_grid(grids[0], x, y); });
}

QUILLMERE_TEST(height::exactness, lattice_samplers_reject_a_wrong_output_size) {
  const HeightGrid grid = bumpy_grid();
  const std::array<float, 3> three{1.0F, 2.0F, 3.0F};
  const std::array<float, 2> two{1.0F, 2.0F};
  std::array<float, 7> seven{};
  seven.fill(7.0F);
  check_throws<std::invalid_argument>(
      [&] { bilinear_heights_on_lattice(grid, three, two, seven); },
      "bilinear_heights_on_lattice: xs holds 3 values and ys 2, so out must hold 6 (ys rows of "
      "xs); it holds 7");
  check_throws<std::invalid_argument>(
      [&] {
        triangle_plane_heights_on_lattice(grid, SYNTHETIC_KEY, two, three, {seven.data(), 5});
      },
      "triangle_plane_heights_on_lattice: xs holds 2 values and ys 3, so out must hold 6 (ys rows "
      "of xs); it holds 5");
  check_bits(seven[0], bits(7.0F));  // nothing was written
  check_bits(seven[6], bits(7.0F));
  // No rows or no columns: nothing to write.
  bilinear_heights_on_lattice(grid, three, {}, {});
  triangle_plane_heights_on_lattice(grid, SYNTHETIC_KEY, {}, three, {});
  check_throws<std::invalid_argument>([&] { bilinear_heights_on_lattice(grid, {}, three, seven); },
                                      "so out must hold 0 (ys rows of xs); it holds 7");
}

// Sizes whose product a size_t cannot hold are refused before anything is read: on a 64-bit
// target the spans lie on address space that may not be read at all (a read would crash).
namespace {

// Address space that may not be read, `bytes` long, for as long as it lives; data() is null
// when it cannot be had.
class UnreadableSpace {
 public:
  explicit UnreadableSpace(std::size_t bytes) : bytes_(bytes) {
#if defined(_WIN32)
    memory_ = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
#else
    memory_ = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory_ == MAP_FAILED) {
      memory_ = nullptr;
    }
#endif
  }
  UnreadableSpace(const UnreadableSpace&) = delete;
  UnreadableSpace& operator=(const UnreadableSpace&) = delete;
  ~UnreadableSpace() {
    if (memory_ != nullptr) {
#if defined(_WIN32)
      ::VirtualFree(memory_, 0, MEM_RELEASE);
#else
      ::munmap(memory_, bytes_);
#endif
    }
  }
  [[nodiscard]] const float* data() const {
    return static_cast<const float*>(memory_);
  }

 private:
  std::size_t bytes_;
  void* memory_ = nullptr;
};

}  // namespace

QUILLMERE_TEST(height::exactness, lattice_samplers_reject_an_overflowing_size) {
  const HeightGrid grid = bumpy_grid();
  constexpr std::size_t HALF_BITS = sizeof(std::size_t) * 4;
  const std::size_t rows = std::size_t{1} << HALF_BITS;  // rows * (rows + 1) overflows
  std::vector<float> small;
  const float* coordinates = nullptr;
  std::optional<UnreadableSpace> reserved;
  if constexpr (sizeof(std::size_t) == 8) {
    reserved.emplace((rows + 1) * sizeof(float));
    coordinates = reserved->data();
    check(coordinates != nullptr, "16 GiB of address space can be reserved");
    if (coordinates == nullptr) {
      return;
    }
  } else {
    small.resize(rows + 1);  // 256 KiB
    coordinates = small.data();
  }
  std::array<float, 1> out{7.0F};
  const std::span<const float> xs{coordinates, rows + 1};
  const std::span<const float> ys{coordinates, rows};
  check_throws<std::invalid_argument>(
      [&] { bilinear_heights_on_lattice(grid, xs, ys, out); },
      "so out must hold more values than a size_t counts; it holds 1");
  check_throws<std::invalid_argument>(
      [&] { triangle_plane_heights_on_lattice(grid, SYNTHETIC_KEY, ys, xs, out); },
      "so out must hold more values than a size_t counts; it holds 1");
  check_bits(out[0], bits(7.0F));
}

QUILLMERE_TEST(height::exactness, synthetic_terrain_has_documented_records) {
  const auto terrain = synthetic_terrain(doubled_table(), sequential_indices());
  const auto& region = terrain.region;
  check(region.name == "Synthetic", "region.name == \"Synthetic\"");
  check(region.land_height_table == doubled_table(), "the table is passed on unchanged");
  check(region.region_number == 1 && region.version == 1 && region.cell_size == 24.0F &&
            region.cells_per_side == 8 && region.vertices_per_side == 9 &&
            region.max_object_height == 200.0F && region.sky_height == 1000.0F &&
            region.road_width == 5.0F,
        "member 3 is 1, 1, 24, 8, 9, 200, 1000, 5");
  check(region.scene_flags.empty() && region.sound_tables.empty() && region.scene_names.empty() &&
            region.sky_textures.empty(),
        "members 4 to 7 are empty");
  check(region.time_origin == 0.0 && region.calendar_flags == 0 &&
            region.day_length_scale == 1.0F && region.days_per_year == 1,
        "member 8 is 0, 0, 1, 1");
  check(!region.scene_types && !region.terrain_scenes && !region.sky && !region.extent,
        "every optional member is absent");
  check(region.terrain.terrain_textures.empty() && region.terrain.terrain_colors.empty() &&
            region.terrain.road_types.empty() && region.terrain.corner_terrain_maps.empty() &&
            region.terrain.surface_blends.empty() && !region.terrain.default_terrain_type &&
            !region.terrain.default_road_type,
        "the terrain description is empty");
  check(region.file_id == 0x13000000 && region.revision == 1 && region.reserved_a == 0 &&
            region.reserved_b == 0,
        "member 14 is 0x13000000, 1, 0, 0");
  check(terrain.landblock.terrain == std::vector<std::uint16_t>(81, 0), "81 zero terrain words");
  check(terrain.landblock.height_indices == sequential_indices(), "the indices unchanged");
  check(terrain.landblock.id == 0xA9B4FFFFU && terrain.landblock.attributes == 0,
        "identifier 0xA9B4FFFF, attributes 0");
  check_equal(landblock_key(terrain.landblock.id), 0xA9B4, "landblock_key(id) == 0xA9B4");
  const HeightGrid grid = height_grid_from_landblock(region, terrain.landblock);
  check_bits(grid[3 * 9 + 4], 0x42780000U);  // 62
  check_bits(grid[4 * 9 + 3], 0x429C0000U);  // 78: tells x from y
}

}  // namespace quillmere_scenery_bake::height::exactness
