// A dense, deterministic sweep of every height sampler and the split direction, reduced to a
// digest. Every build of the library, whatever compiler and flags, must give the same digest.
//
//   golden_sweep --print                   print the digest file (total and per chunk)
//   golden_sweep --check FILE [--dump OUT] [--reference DUMP]
//       compare with a digest file; --dump writes every sample's bits, and --reference names the
//       first sample that differs from another build's dump.
//
// NaN results are compared as NaN, whatever their payload bits.

#include "test_support.hpp"

#include <quillmere_scenery_bake/height.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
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

namespace {

namespace height = quillmere_scenery_bake::height;

enum class Sampler : std::uint32_t { Bilinear, TrianglePlane, Slope, Split };
constexpr std::array<const char*, 4> SAMPLER_NAMES{"bilinear", "triangle_plane", "slope",
                                                   "split_dir"};

struct Sample {
  Sampler sampler;
  std::uint32_t grid;  // index into grids(), unused by Split
  std::uint32_t key;   // landblock key, or gx for Split
  float x;             // position, or gy (as bits) for Split
  float y;
  std::uint32_t result_bits;
};

constexpr std::size_t CHUNK = 1024;
constexpr std::size_t POSITIONS_PER_GRID = 12800;  // 4 grids: 51,200 positions
constexpr std::uint32_t CANONICAL_NAN = 0x7FC00000U;

std::uint32_t bits_of(float value) {
  return std::isnan(value) ? CANONICAL_NAN : std::bit_cast<std::uint32_t>(value);
}

// The inputs' generator; its output is part of the digest.
using InputGenerator = quillmere_scenery_bake::testing::Lcg;

std::vector<height::HeightGrid> grids() {
  std::vector<height::HeightGrid> all;
  height::HeightGrid bumpy{};
  height::HeightGrid ramp{};
  height::HeightGrid noisy{};
  height::HeightGrid extreme{};
  InputGenerator gen{12345};
  for (std::uint32_t i = 0; i < 9; ++i) {
    for (std::uint32_t j = 0; j < 9; ++j) {
      const std::size_t n = std::size_t{i} * 9 + j;
      bumpy[n] = quillmere_scenery_bake::testing::bumpy_height(i, j);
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
  for (int k = 0; k <= 8; ++k) {
    const float line = static_cast<float>(24 * k);
    values.push_back(line);
    values.push_back(std::nextafter(line, -1e9F));
    values.push_back(std::nextafter(line, 1e9F));
    values.push_back(line + 12.0F);
  }
  constexpr float inf = std::numeric_limits<float>::infinity();
  for (const float special : {-0.0F, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30F,
                              -1e30F, 3e9F, -3e9F, 1e-30F, -24.0F, 200.0F, 1000.0F}) {
    values.push_back(special);
  }
  return values;
}

std::vector<Sample> sweep() {
  const std::vector<height::HeightGrid> all_grids = grids();
  const std::vector<float> lattice = coordinates();
  constexpr std::array<std::uint16_t, 4> keys{0xA9B4, 0x0000, 0xFFFF, 0x1234};
  std::vector<Sample> samples;
  InputGenerator gen{2024};
  for (std::uint32_t g = 0; g < all_grids.size(); ++g) {
    const height::HeightGrid& grid = all_grids[g];
    std::vector<std::array<float, 2>> positions;
    for (const float x : lattice) {
      for (const float y : lattice) {
        positions.push_back({x, y});
      }
    }
    while (positions.size() < POSITIONS_PER_GRID) {
      positions.push_back({gen.in(-40, 232), gen.in(-40, 232)});
    }
    for (std::size_t p = 0; p < positions.size(); ++p) {
      const auto [x, y] = positions[p];
      const std::uint16_t key = keys[p % keys.size()];
      samples.push_back(
          {Sampler::Bilinear, g, 0, x, y, bits_of(height::bilinear_height_from_grid(grid, x, y))});
      samples.push_back({Sampler::TrianglePlane, g, key, x, y,
                         bits_of(height::triangle_plane_height_from_grid(grid, key, x, y))});
      samples.push_back({Sampler::Slope, g, 0, x, y, bits_of(height::slope_from_grid(grid, x, y))});
    }
  }
  for (std::uint32_t gx = 0; gx < 96; ++gx) {
    for (std::uint32_t gy = 0; gy < 96; ++gy) {
      const std::uint32_t cell_x = gx * 21 + 1350;
      const std::uint32_t cell_y = gy * 23 + 1440;
      samples.push_back(
          {Sampler::Split, 0, cell_x, std::bit_cast<float>(cell_y), 0.0F,
           height::get_split_dir(cell_x, cell_y) == height::SplitDir::MainDiagonal ? 1U : 0U});
    }
  }
  return samples;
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
    hash = fnv1a(hash, static_cast<std::uint32_t>(s->sampler));
    hash = fnv1a(hash, s->grid);
    hash = fnv1a(hash, s->key);
    hash = fnv1a(hash, bits_of(s->x));
    hash = fnv1a(hash, bits_of(s->y));
    hash = fnv1a(hash, s->result_bits);
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  std::array<char, 17> text{};
  std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(value));
  return text.data();
}

std::string digest_file(const std::vector<Sample>& samples) {
  std::ostringstream out;
  out << "samples " << samples.size() << '\n';
  out << "total " << hex(digest(samples.data(), samples.data() + samples.size())) << '\n';
  for (std::size_t start = 0; start < samples.size(); start += CHUNK) {
    const std::size_t end = std::min(samples.size(), start + CHUNK);
    out << "chunk " << start << ' ' << hex(digest(samples.data() + start, samples.data() + end))
        << '\n';
  }
  return out.str();
}

std::string describe(const Sample& s) {
  std::ostringstream out;
  out.precision(9);  // enough to read every float back
  out << SAMPLER_NAMES[static_cast<std::size_t>(s.sampler)];
  if (s.sampler == Sampler::Split) {
    out << " gx=" << s.key << " gy=" << std::bit_cast<std::uint32_t>(s.x);
  } else {
    out << " grid=" << s.grid << " key=0x" << std::hex << s.key << std::dec << " x=" << s.x
        << " (0x" << std::hex << std::bit_cast<std::uint32_t>(s.x) << ") y=" << std::dec << s.y
        << " (0x" << std::hex << std::bit_cast<std::uint32_t>(s.y) << ')' << std::dec;
  }
  return out.str();
}

bool write_dump(const std::string& path, const std::vector<Sample>& samples) {
  std::ofstream out{path, std::ios::binary};
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(Sample)));
  return static_cast<bool>(out);
}

std::vector<Sample> read_dump(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  std::vector<char> bytes{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
  std::vector<Sample> samples(bytes.size() / sizeof(Sample));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::vector<Sample> samples = sweep();
  if (args.size() == 1 && args[0] == "--print") {
    std::cout << digest_file(samples);
    return 0;
  }
  if (args.size() < 2 || args[0] != "--check") {
    std::cerr << "usage: golden_sweep --print | --check FILE [--dump OUT] [--reference DUMP]\n";
    return 2;
  }
  std::string dump_path;
  std::string reference_path;
  for (std::size_t k = 2; k + 1 < args.size(); k += 2) {
    (args[k] == "--dump" ? dump_path : reference_path) = std::string{args[k + 1]};
  }
  if (!dump_path.empty() && !write_dump(dump_path, samples)) {
    std::cerr << "cannot write " << dump_path << '\n';
    return 2;
  }
  std::ifstream committed_file{std::string{args[1]}};
  const std::string committed{std::istreambuf_iterator<char>{committed_file},
                              std::istreambuf_iterator<char>{}};
  const std::string obtained = digest_file(samples);
  if (committed == obtained) {
    std::cout << "golden sweep: " << samples.size() << " samples match the committed digest\n";
    return 0;
  }
  std::cerr << "golden sweep: the digest differs from " << args[1] << '\n';
  std::istringstream want{committed};
  std::istringstream got{obtained};
  for (std::string a, b; std::getline(want, a) && std::getline(got, b);) {
    if (a != b && a.rfind("chunk ", 0) == 0) {
      std::cerr << "first differing chunk: committed '" << a << "', obtained '" << b << "'\n";
      break;
    }
  }
  if (!reference_path.empty()) {
    const std::vector<Sample> reference = read_dump(reference_path);
    for (std::size_t k = 0; k < std::min(reference.size(), samples.size()); ++k) {
      if (reference[k].result_bits != samples[k].result_bits) {
        std::cerr << "first differing sample #" << k << ": " << describe(samples[k])
                  << " expected bits 0x" << std::hex << reference[k].result_bits << ", obtained 0x"
                  << samples[k].result_bits << std::dec << '\n';
        break;
      }
    }
  }
  return 1;
}
