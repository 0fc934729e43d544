// A dense, deterministic sweep of the height module, reduced to two digests.
//
// The portable digest covers the project's own arithmetic: grids built from records, bilinear
// and triangle-plane heights, split directions and the slope's steepness (its steps before
// atanf). Every build on every platform must give it. The slope digest covers the slopes, whose
// last step is the C library's atanf: it is labelled with the platform and C library it was
// made on and compared only there; everywhere, each slope must equal that platform's own atanf
// of the same steepness.
//
//   golden_sweep --print portable|slope      print a digest file
//   golden_sweep --check PORTABLE [--slope SLOPE] [--dump OUT] [--reference DUMP]
//                [--every-float K/N]
//       compare with the committed digests; a mismatch names the first differing chunk of 1024
//       samples, and with --reference (another build's --dump) the first differing sample.
//       --every-float K/N also puts every float in [0, 192] on each axis through every batch
//       unit, the K-th of N parts of them (1/1: all, about a minute natively; the suite asks
//       for it where that pays, never under an emulator).
//
// NaN results are compared as NaN, whatever their payload bits. The sweep's own code does no
// float arithmetic that flags could change, so an outside project may build it with its own.

#include "slope_steepness.hpp"
#include "synthetic_terrain.hpp"
#include "test_support.hpp"

#include <quillmere_scenery_bake/height.hpp>

#include <math.h>  // atanf, called through a pointer so nothing folds or vectorises it

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

namespace {

namespace height = quillmere_scenery_bake::height;
namespace testing = quillmere_scenery_bake::testing;

enum class Sampler : std::uint32_t { Bilinear, TrianglePlane, Steepness, Split, Grid, Slope };
constexpr std::array<const char*, 6> SAMPLER_NAMES{"bilinear",  "triangle_plane", "steepness",
                                                   "split_dir", "grid",           "slope"};

// One digest record: what was sampled and the result's bits. The four input words are, by
// sampler: grid, landblock key (0 but for the triangle plane), x bits, y bits for the position
// samplers; 0, gx, gy, 0 for the split direction; record set, entry, 0, 0 for the grid builder.
// This layout is the digests' (and --dump's) format, which the reference model reproduces.
struct Sample {
  Sampler sampler;
  std::array<std::uint32_t, 4> inputs;
  std::uint32_t result_bits;
};

// Everything the sweep computed at one position of one grid.
struct PositionResults {
  float x;
  float y;
  std::uint16_t key;  // the landblock key of the triangle plane
  std::uint32_t bilinear;
  std::uint32_t triangle_plane;
  std::uint32_t steepness;
  std::uint32_t slope;
};

constexpr std::size_t CHUNK = 1024;
constexpr std::size_t POSITIONS_PER_GRID = 12800;  // 4 grids: 51,200 positions
constexpr std::uint32_t CANONICAL_NAN = 0x7FC00000U;

// By the bits, so that a consumer's -ffinite-math-only cannot make it false.
bool is_nan(std::uint32_t bits) {
  return (bits & 0x7F800000U) == 0x7F800000U && (bits & 0x007FFFFFU) != 0;
}
std::uint32_t bits_of(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return is_nan(bits) ? CANONICAL_NAN : bits;
}

float (*volatile c_library_atanf)(float) = atanf;

std::vector<height::HeightGrid> grids() {
  std::vector<height::HeightGrid> all;
  height::HeightGrid bumpy = testing::bumpy_grid();
  height::HeightGrid ramp{};
  height::HeightGrid noisy{};
  height::HeightGrid extreme{};
  testing::Lcg gen{12345};
  for (std::uint32_t i = 0; i < 9; ++i) {
    for (std::uint32_t j = 0; j < 9; ++j) {
      const std::size_t n = std::size_t{i} * 9 + j;
      ramp[n] = static_cast<float>(24 * i);
      noisy[n] = gen.in(-500, 1500);
      // Huge and tiny magnitudes side by side: overflow in the gradients and planes.
      extreme[n] = (n % 3 == 0) ? 3e38F : ((n % 3 == 1) ? -1e-38F : 1e20F);
    }
  }
  all.push_back(bumpy);
  all.push_back(ramp);
  all.push_back(noisy);
  all.push_back(extreme);
  return all;
}

std::vector<float> coordinates() {
  std::vector<float> values;
  // Every vertex line, one ulp either side, and cell centres.
  for (std::uint32_t k = 0; k <= 8; ++k) {
    const float line = static_cast<float>(24 * k);
    values.push_back(line);
    // One ulp below (below 0: the least negative subnormal) and above.
    values.push_back(testing::from_bits(k == 0 ? 0x80000001U : testing::bits(line) - 1U));
    values.push_back(testing::from_bits(testing::bits(line) + 1U));
    values.push_back(static_cast<float>(24 * k + 12));
  }
  constexpr float inf = std::numeric_limits<float>::infinity();
  for (const float special : {-0.0F, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30F,
                              -1e30F, 3e9F, -3e9F, 1e-30F, -24.0F, 200.0F, 1000.0F}) {
    values.push_back(special);
  }
  return values;
}

// Grids built from records: each land height table with each index pattern.
void sweep_grid_builder(std::vector<Sample>& samples) {
  testing::Lcg gen{77};
  std::vector<std::vector<float>> tables{testing::identity_table(), testing::doubled_table(),
                                         testing::flat_five_table()};
  std::vector<float> mixed(256);
  for (float& height : mixed) {
    height = gen.in(-1000, 1000);
  }
  tables.push_back(mixed);
  std::vector<std::vector<std::uint8_t>> patterns{
      testing::ramp_indices(), testing::sequential_indices(), testing::four_corner_indices()};
  std::vector<std::uint8_t> scattered(81);
  for (std::uint8_t& index : scattered) {
    index = static_cast<std::uint8_t>(gen.next() >> 24U);
  }
  patterns.push_back(scattered);
  std::uint32_t set = 0;
  for (const std::vector<float>& table : tables) {
    for (const std::vector<std::uint8_t>& pattern : patterns) {
      const auto terrain = testing::synthetic_terrain(table, pattern);
      const height::HeightGrid grid =
          height::height_grid_from_landblock(terrain.region, terrain.landblock);
      for (std::uint32_t n = 0; n < grid.size(); ++n) {
        samples.push_back({Sampler::Grid, {set, n, 0, 0}, bits_of(grid[n])});
      }
      ++set;
    }
  }
}

struct Sweep {
  std::vector<height::HeightGrid> grids;
  std::vector<std::vector<PositionResults>> positions;  // per grid
  std::vector<Sample> splits;                           // split directions
  std::vector<Sample> entries;                          // grids built from records
  std::vector<Sample> portable;  // derived: every position's three, then splits, then entries
  std::vector<Sample> slope;     // derived: every position's slope
};

constexpr std::array<std::uint16_t, 4> KEYS{0xA9B4, 0x0000, 0xFFFF, 0x1234};

// The digest records, derived from the results: the portable ones and the slopes.
void derive_samples(Sweep& out) {
  for (std::uint32_t g = 0; g < out.positions.size(); ++g) {
    for (const PositionResults& p : out.positions[g]) {
      const std::uint32_t xb = bits_of(p.x);
      const std::uint32_t yb = bits_of(p.y);
      out.portable.push_back({Sampler::Bilinear, {g, 0, xb, yb}, p.bilinear});
      out.portable.push_back({Sampler::TrianglePlane, {g, p.key, xb, yb}, p.triangle_plane});
      out.portable.push_back({Sampler::Steepness, {g, 0, xb, yb}, p.steepness});
      out.slope.push_back({Sampler::Slope, {g, 0, xb, yb}, p.slope});
    }
  }
  out.portable.insert(out.portable.end(), out.splits.begin(), out.splits.end());
  out.portable.insert(out.portable.end(), out.entries.begin(), out.entries.end());
}

Sweep sweep() {
  const std::vector<float> lattice = coordinates();
  Sweep out;
  out.grids = grids();
  testing::Lcg gen{2024};
  for (const height::HeightGrid& grid : out.grids) {
    std::vector<std::array<float, 2>> inputs;
    for (const float x : lattice) {
      for (const float y : lattice) {
        inputs.push_back({x, y});
      }
    }
    while (inputs.size() < POSITIONS_PER_GRID) {
      inputs.push_back({gen.in(-40, 232), gen.in(-40, 232)});
    }
    std::vector<PositionResults> results;
    for (std::size_t p = 0; p < inputs.size(); ++p) {
      const auto [x, y] = inputs[p];
      const std::uint16_t key = KEYS[p % KEYS.size()];
      results.push_back({x, y, key, bits_of(height::bilinear_height_from_grid(grid, x, y)),
                         bits_of(height::triangle_plane_height_from_grid(grid, key, x, y)),
                         bits_of(height::detail::slope_steepness(grid, x, y)),
                         bits_of(height::slope_from_grid(grid, x, y))});
    }
    out.positions.push_back(std::move(results));
  }
  for (std::uint32_t gx = 0; gx < 96; ++gx) {
    for (std::uint32_t gy = 0; gy < 96; ++gy) {
      const std::uint32_t cell_x = gx * 21 + 1350;
      const std::uint32_t cell_y = gy * 23 + 1440;
      out.splits.push_back(
          {Sampler::Split,
           {0, cell_x, cell_y, 0},
           height::get_split_dir(cell_x, cell_y) == height::SplitDir::MainDiagonal ? 1U : 0U});
    }
  }
  sweep_grid_builder(out.entries);
  derive_samples(out);
  return out;
}

std::uint64_t fnv1a(std::uint64_t hash, std::uint32_t word) {
  for (int byte = 0; byte < 4; ++byte) {
    hash ^= (word >> (8 * byte)) & 0xFFU;
    hash *= 0x100000001B3ULL;  // FNV-1a 64-bit prime
  }
  return hash;
}

std::uint64_t digest(const Sample* first, const Sample* last) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;  // FNV-1a 64-bit offset basis
  for (const Sample* s = first; s != last; ++s) {
    for (const std::uint32_t word : {static_cast<std::uint32_t>(s->sampler), s->inputs[0],
                                     s->inputs[1], s->inputs[2], s->inputs[3], s->result_bits}) {
      hash = fnv1a(hash, word);
    }
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  std::array<char, 17> text{};
  std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(value));
  return text.data();
}

// The platform and C library whose atanf the slopes come from.
std::string platform() {
#if defined(__x86_64__)
  std::string name = "x86_64";
#elif defined(__aarch64__)
  std::string name = "aarch64";
#elif defined(__i386__)
  std::string name = "i686";
#else
  std::string name = "other";
#endif
#if defined(__GLIBC__)
  name += std::string{" glibc "} + gnu_get_libc_version();
#else
  name += " unknown C library";
#endif
  return name;
}

std::string digest_file(std::string_view title, const std::vector<Sample>& samples,
                        const std::string& label) {
  std::ostringstream out;
  out << "# golden sweep: " << title << '\n';
  if (!label.empty()) {
    out << "platform " << label << '\n';
  }
  out << "samples " << samples.size() << '\n';
  out << "total " << hex(digest(samples.data(), samples.data() + samples.size())) << '\n';
  for (std::size_t start = 0; start < samples.size(); start += CHUNK) {
    const std::size_t end = std::min(samples.size(), start + CHUNK);
    out << "chunk " << start << ' ' << hex(digest(samples.data() + start, samples.data() + end))
        << '\n';
  }
  return out.str();
}

constexpr std::string_view PORTABLE_TITLE =
    "grid, bilinear, triangle plane, split direction and slope steepness, on every platform";
constexpr std::string_view SLOPE_TITLE = "slope, atanf of the steepness, on the platform below";

std::string position_text(std::uint32_t grid, std::uint32_t key, float x, float y) {
  std::ostringstream out;
  out.precision(9);  // enough to read every float back
  out << " grid=" << grid << " key=0x" << std::hex << key << std::dec << " x=" << x << " (0x"
      << std::hex << bits_of(x) << ") y=" << std::dec << y << " (0x" << std::hex << bits_of(y)
      << ')' << std::dec;
  return out.str();
}

std::string describe(const Sample& s) {
  std::string out = SAMPLER_NAMES[static_cast<std::size_t>(s.sampler)];
  if (s.sampler == Sampler::Split) {
    out += " gx=" + std::to_string(s.inputs[1]) + " gy=" + std::to_string(s.inputs[2]);
  } else if (s.sampler == Sampler::Grid) {
    out += " records=" + std::to_string(s.inputs[0]) + " entry=" + std::to_string(s.inputs[1]);
  } else {
    out += position_text(s.inputs[0], s.inputs[1], testing::from_bits(s.inputs[2]),
                         testing::from_bits(s.inputs[3]));
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in{path};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

bool write_dump(const std::string& path, const std::vector<Sample>& samples) {
  std::ofstream out{path, std::ios::binary};
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(Sample)));
  return static_cast<bool>(out);
}

std::vector<Sample> read_dump(const std::string& path) {
  const std::string bytes = read_file(path);
  std::vector<Sample> samples(bytes.size() / sizeof(Sample));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
  return samples;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in{text};
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Compares a digest file with the sweep's; says where they first differ.
bool matches(const std::string& path, const std::string& obtained,
             const std::vector<Sample>& samples, const std::vector<Sample>& reference,
             std::string_view what) {
  const std::string committed = read_file(path);
  if (committed.empty()) {
    std::cerr << "golden sweep: cannot read " << path << '\n';
    return false;
  }
  if (committed == obtained) {
    std::cout << "golden sweep: " << samples.size() << ' ' << what << " samples match " << path
              << '\n';
    return true;
  }
  std::cerr << "golden sweep: the " << what << " digest differs from " << path << '\n';
  // The total, ahead of the chunks, differs whenever any of them does; a chunk says where the
  // samples part, so the first differing chunk is named, and another line only where every
  // chunk agrees (a title, a platform, the count or the total alone).
  const std::vector<std::string> want = lines_of(committed);
  const std::vector<std::string> got = lines_of(obtained);
  const auto line = [](const std::vector<std::string>& file, std::size_t k) {
    return k < file.size() ? "'" + file[k] + "'" : std::string{"no such line"};
  };
  const std::size_t lines = std::max(want.size(), got.size());
  std::size_t named = lines;
  for (std::size_t k = 0; k < lines; ++k) {
    if (line(want, k) == line(got, k)) {
      continue;
    }
    named = std::min(named, k);
    if (line(want, k).starts_with("'chunk ") || line(got, k).starts_with("'chunk ")) {
      named = k;
      break;
    }
  }
  if (named < lines) {
    std::cerr << "first difference: committed " << line(want, named) << ", obtained "
              << line(got, named) << '\n';
  } else {
    std::cerr << "first difference: the committed file's last line has no line end\n";
  }
  for (std::size_t k = 0; k < std::min(reference.size(), samples.size()); ++k) {
    if (reference[k].result_bits != samples[k].result_bits) {
      std::cerr << "first differing sample #" << k << ": " << describe(samples[k])
                << " expected bits 0x" << std::hex << reference[k].result_bits << ", obtained 0x"
                << samples[k].result_bits << std::dec << '\n';
      break;
    }
  }
  return false;
}

// Each slope must be this platform's own atanf of the steepness the portable digest covers.
bool slopes_are_atanf_of_steepness(const Sweep& result) {
  std::size_t checked = 0;
  for (std::uint32_t g = 0; g < result.positions.size(); ++g) {
    for (const PositionResults& p : result.positions[g]) {
      const std::uint32_t expected = bits_of(c_library_atanf(testing::from_bits(p.steepness)));
      if (p.slope != expected) {
        std::cerr << "golden sweep: slope" << position_text(g, 0, p.x, p.y) << " is 0x" << std::hex
                  << p.slope << ", this platform's atanf of its steepness 0x" << expected
                  << std::dec << '\n';
        return false;
      }
      ++checked;
    }
  }
  std::cout << "golden sweep: " << checked << " slopes are atanf of their steepness\n";
  return true;
}

// The vector units this machine can run, in VECTOR_UNITS order.
std::vector<height::VectorUnit> supported_vector_units() {
  std::vector<height::VectorUnit> supported;
  for (const height::VectorUnit unit : height::VECTOR_UNITS) {
    if (height::vector_unit_supported(unit)) {
      supported.push_back(unit);
    }
  }
  return supported;
}

// Every vector unit this machine supports must give the scalar samples' bits.
bool batch_units_match(const Sweep& result) {
  bool ok = true;
  for (const height::VectorUnit unit : supported_vector_units()) {
    const std::string_view name = height::vector_unit_name(unit);
    std::size_t compared = 0;
    for (std::uint32_t g = 0; g < result.grids.size(); ++g) {
      const std::vector<PositionResults>& positions = result.positions[g];
      for (std::size_t key = 0; key < KEYS.size(); ++key) {
        std::vector<float> xs;
        std::vector<float> ys;
        std::vector<const PositionResults*> scalar;
        for (std::size_t p = key; p < positions.size(); p += KEYS.size()) {
          xs.push_back(positions[p].x);
          ys.push_back(positions[p].y);
          scalar.push_back(&positions[p]);
        }
        std::vector<float> bilinear(xs.size());
        std::vector<float> plane(xs.size());
        height::bilinear_heights_from_grid(result.grids[g], xs, ys, bilinear, unit);
        height::triangle_plane_heights_from_grid(result.grids[g], KEYS[key], xs, ys, plane, unit);
        for (std::size_t k = 0; k < xs.size(); ++k) {
          const PositionResults& p = *scalar[k];
          const bool bilinear_differs = bits_of(bilinear[k]) != p.bilinear;
          if (bilinear_differs || bits_of(plane[k]) != p.triangle_plane) {
            std::cerr << "golden sweep: batch on vector unit " << name << " differs at "
                      << (bilinear_differs ? "bilinear" : "triangle_plane")
                      << position_text(g, bilinear_differs ? 0 : p.key, p.x, p.y) << '\n';
            ok = false;
            break;
          }
          compared += 2;
        }
      }
    }
    std::cout << "golden sweep: batch on vector unit " << name << ": " << compared
              << " samples give the scalar bits\n";
  }
  return ok;
}

// The lattice samplers on the sweep's coordinates, columns and rows alike, on every unit:
// lattice point (column c, row r) is position c * n + r of the sweep, whose triangle plane was
// sampled under key KEYS[(c * n + r) % 4]; each key's lattice is compared at its positions.
bool lattice_units_match(const Sweep& result) {
  const std::vector<float> line = coordinates();
  const std::size_t n = line.size();
  std::vector<float> bilinear(n * n);
  std::vector<float> plane(n * n);
  bool ok = true;
  for (const height::VectorUnit unit : supported_vector_units()) {
    const std::string_view name = height::vector_unit_name(unit);
    std::size_t compared = 0;
    for (std::uint32_t g = 0; g < result.grids.size() && ok; ++g) {
      height::bilinear_heights_on_lattice(result.grids[g], line, line, bilinear, unit);
      for (std::size_t key = 0; key < KEYS.size() && ok; ++key) {
        height::triangle_plane_heights_on_lattice(result.grids[g], KEYS[key], line, line, plane,
                                                  unit);
        for (std::size_t r = 0; r < n && ok; ++r) {
          for (std::size_t c = 0; c < n && ok; ++c) {
            const std::size_t at = c * n + r;
            const PositionResults& p = result.positions[g][at];
            const bool bilinear_differs = key == 0 && bits_of(bilinear[r * n + c]) != p.bilinear;
            const bool plane_differs =
                p.key == KEYS[key] && bits_of(plane[r * n + c]) != p.triangle_plane;
            if (bilinear_differs || plane_differs) {
              std::cerr << "golden sweep: lattice on vector unit " << name << " differs at "
                        << (bilinear_differs ? "bilinear" : "triangle_plane")
                        << position_text(g, bilinear_differs ? 0 : p.key, p.x, p.y) << '\n';
              ok = false;
            }
            compared += (key == 0 ? 1 : 0) + (p.key == KEYS[key] ? 1 : 0);
          }
        }
      }
    }
    std::cout << "golden sweep: lattice on vector unit " << name << ": " << compared
              << " samples give the scalar bits\n";
  }
  return ok;
}

// Every float in [0, 192] (+0 to 192, 1,128,267,777 values) on each axis, through every
// supported vector unit against the scalar samplers: x rises through them all while y falls
// through them all, so where a batch kernel takes a coordinate apart (the clamp, the true
// division by 24, the floor, the fraction, the cell and the weights) no value of either axis
// goes unseen. Calls of 4096; the rough grid, every mantissa bit in use. Part `part` of
// `parts` (from 1) takes every parts-th call from the part-th, so the parts can run side by side.
bool every_float_on_each_axis(const Sweep& result, std::uint64_t part, std::uint64_t parts) {
  constexpr std::uint32_t LAST = 0x43400000U;  // 192
  constexpr std::size_t CALL = 4096;
  const height::HeightGrid& grid = result.grids[2];
  const std::uint16_t key = KEYS[0];
  const std::vector<height::VectorUnit> units = supported_vector_units();
  std::vector<float> xs(CALL);
  std::vector<float> ys(CALL);
  std::vector<float> out(CALL);
  std::vector<std::uint32_t> bilinear(CALL);
  std::vector<std::uint32_t> plane(CALL);
  bool ok = true;
  std::uint64_t compared = 0;
  for (std::uint64_t first = (part - 1) * CALL; first <= LAST && ok; first += parts * CALL) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(CALL, LAST + 1 - first));
    xs.resize(count);
    ys.resize(count);
    out.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      xs[k] = testing::from_bits(static_cast<std::uint32_t>(first + k));
      ys[k] = testing::from_bits(static_cast<std::uint32_t>(LAST - (first + k)));
      bilinear[k] = bits_of(height::bilinear_height_from_grid(grid, xs[k], ys[k]));
      plane[k] = bits_of(height::triangle_plane_height_from_grid(grid, key, xs[k], ys[k]));
    }
    for (const height::VectorUnit unit : units) {
      for (const bool is_plane : {false, true}) {
        if (is_plane) {
          height::triangle_plane_heights_from_grid(grid, key, xs, ys, out, unit);
        } else {
          height::bilinear_heights_from_grid(grid, xs, ys, out, unit);
        }
        const std::vector<std::uint32_t>& expected = is_plane ? plane : bilinear;
        for (std::size_t k = 0; k < count; ++k) {
          if (bits_of(out[k]) != expected[k]) {
            std::cerr << "golden sweep: every float: vector unit " << height::vector_unit_name(unit)
                      << " differs at " << (is_plane ? "triangle_plane" : "bilinear")
                      << position_text(2, is_plane ? key : 0, xs[k], ys[k]) << '\n';
            ok = false;
            break;
          }
        }
        compared += count;
      }
    }
  }
  if (ok) {
    std::cout << "golden sweep: every float in [0, 192] on each axis: " << compared
              << " batch samples on " << units.size() << " units give the scalar bits\n";
  }
  return ok;
}

// Exact results assume the default environment; a program linked with -ffast-math starts
// without it. Like any such program, the sweep restores it, after saying so.
bool ensure_default_environment() {
  if (quillmere_scenery_bake::float_environment_is_default()) {
    return true;
  }
  std::cerr << "golden sweep: the floating-point environment is not the default (flush-to-zero, "
               "denormals-are-zero or another rounding mode, as linking with -ffast-math sets "
               "up); restoring it with std::fesetenv(FE_DFL_ENV)\n";
  std::fesetenv(FE_DFL_ENV);
  return quillmere_scenery_bake::float_environment_is_default();
}

}  // namespace

// "K/N" with 1 <= K <= N.
bool every_float_share(std::string_view text, std::uint64_t& part, std::uint64_t& parts) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    return false;
  }
  const auto number = [](std::string_view digits, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc{} && end == digits.data() + digits.size() && !digits.empty();
  };
  return number(text.substr(0, slash), part) && number(text.substr(slash + 1), parts) &&
         part >= 1 && part <= parts;
}

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!ensure_default_environment()) {
    std::cerr << "golden sweep: the default floating-point environment could not be restored\n";
    return 2;
  }
  const Sweep result = sweep();
  const std::string label = platform();
  if (args.size() == 2 && args[0] == "--print") {
    if (args[1] == "portable") {
      std::cout << digest_file(PORTABLE_TITLE, result.portable, "");
      return 0;
    }
    if (args[1] == "slope") {
      std::cout << digest_file(SLOPE_TITLE, result.slope, label);
      return 0;
    }
  }
  if (args.size() < 2 || args[0] != "--check" || args.size() % 2 != 0) {
    std::cerr << "usage: golden_sweep --print portable|slope\n"
                 "       golden_sweep --check PORTABLE [--slope SLOPE] [--dump OUT] "
                 "[--reference DUMP] [--every-float K/N]\n";
    return 2;
  }
  std::string slope_path;
  std::string dump_path;
  std::string reference_path;
  std::uint64_t every_float_part = 0;  // 0: not asked for
  std::uint64_t every_float_parts = 1;
  for (std::size_t k = 2; k + 1 < args.size(); k += 2) {
    if (args[k] == "--slope") {
      slope_path = std::string{args[k + 1]};
    } else if (args[k] == "--dump") {
      dump_path = std::string{args[k + 1]};
    } else if (args[k] == "--reference") {
      reference_path = std::string{args[k + 1]};
    } else if (args[k] == "--every-float") {
      if (!every_float_share(args[k + 1], every_float_part, every_float_parts)) {
        std::cerr << "golden sweep: --every-float takes K/N, 1 <= K <= N, not " << args[k + 1]
                  << '\n';
        return 2;
      }
    } else {
      std::cerr << "golden sweep: unknown option " << args[k] << '\n';
      return 2;
    }
  }
  if (!dump_path.empty() && !write_dump(dump_path, result.portable)) {
    std::cerr << "golden sweep: cannot write " << dump_path << '\n';
    return 2;
  }
  const std::vector<Sample> reference =
      reference_path.empty() ? std::vector<Sample>{} : read_dump(reference_path);
  bool ok = matches(std::string{args[1]}, digest_file(PORTABLE_TITLE, result.portable, ""),
                    result.portable, reference, "portable");
  ok = slopes_are_atanf_of_steepness(result) && ok;
  ok = batch_units_match(result) && ok;
  ok = lattice_units_match(result) && ok;
  ok = (every_float_part == 0 ||
        every_float_on_each_axis(result, every_float_part, every_float_parts)) &&
       ok;
  if (!slope_path.empty()) {
    const std::string committed = read_file(slope_path);
    if (committed.find("\nplatform " + label + '\n') == std::string::npos) {
      std::cout << "golden sweep: the slope digest was made on another platform or C library; "
                   "here ("
                << label << ") slopes are checked against this platform's atanf alone\n";
    } else {
      ok = matches(slope_path, digest_file(SLOPE_TITLE, result.slope, label), result.slope, {},
                   "slope") &&
           ok;
    }
  }
  return ok ? 0 : 1;
}
