// Speed of the samplers, the grid builder and the aabb and noise operations.
//
// The samplers are measured as a bake meets them: 65,536 random positions from a fixed seed,
// inside the landblock ([0, 192) on each axis) and around it ([-40, 232)), on the bumpy grid,
// under four landblock keys; as a dependent chain (latency) and on 64 positions a branch
// predictor learns, for contrast; in batches on every vector unit the CPU has, a quarter per key
// and in calls of 16, 256 and 65,536, back to back and each right after 2 ms of scalar work (as
// a bake mixes them: a unit left idle powers its upper lanes down); and on lattices of 193 x 193
// and 1025 x 1025 points over the landblock, by the scalar call, by one batch of all the points and
// by the lattice samplers. Beside them run the floors that bound them from below: writing the
// output alone (memset), reading the inputs and writing the output, reading four cell corners by
// gathers or by register permutes, the thread clock that times a call after scalar work, and each
// pass of the SSE2, AVX2 and AVX-512 record kernels alone (the axis work; the record loads). After
// the runs a table gives each figure with its ratios (medians with --benchmark_repetitions).
//
// A counting operator new checks that nothing measured allocates: a benchmark that allocates
// stops with an error.

#include "record_passes.hpp"
#include "synthetic_terrain.hpp"
#include "test_support.hpp"

#include <benchmark/benchmark.h>
#include <quillmere_scenery_bake/aabb.hpp>
#include <quillmere_scenery_bake/height.hpp>
#include <quillmere_scenery_bake/noise.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <time.h>
#include <unistd.h>

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc{};
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

namespace height = quillmere_scenery_bake::height;
namespace aabb = quillmere_scenery_bake::aabb;
namespace noise = quillmere_scenery_bake::noise;

// Runs `body` over the benchmark loop and fails the benchmark if the loop allocated.
template <typename Body>
void without_allocation(benchmark::State& state, Body body) {
  const std::uint64_t before = allocations.load();
  for (auto _ : state) {
    body();
  }
  if (allocations.load() != before) {
    state.SkipWithError("allocated inside the measured loop");
  }
}

namespace testing = quillmere_scenery_bake::testing;

constexpr std::size_t RANDOM_POSITIONS = 65536;
constexpr std::array<std::uint16_t, 4> KEYS{0xA9B4, 0x0000, 0xFFFF, 0x1234};
constexpr std::size_t QUARTER = RANDOM_POSITIONS / KEYS.size();

struct Positions {
  std::vector<float> xs;
  std::vector<float> ys;
};

// The two ranges random positions come from: the landblock itself, and the landblock with a
// margin of 40 on each side, where the scalar samplers' clamps take their other branches.
enum class Range { Inside, Around };
const char* range_name(Range range) {
  return range == Range::Inside ? "[0,192)" : "[-40,232)";
}

// Positions uniform on the range on each axis, from a fixed seed.
const Positions& random_positions(Range range) {
  static const std::array<Positions, 2> positions = [] {
    std::array<Positions, 2> made;
    for (const Range r : {Range::Inside, Range::Around}) {
      Positions& p = made[static_cast<std::size_t>(r)];
      testing::Lcg generator{20241216};
      const int low = r == Range::Inside ? 0 : -40;
      const int high = r == Range::Inside ? 192 : 232;
      for (std::size_t k = 0; k < RANDOM_POSITIONS; ++k) {
        p.xs.push_back(generator.in(low, high));
        p.ys.push_back(generator.in(low, high));
      }
    }
    return made;
  }();
  return positions[static_cast<std::size_t>(range)];
}

// The landblock key of position k: each quarter of the positions has its own.
std::uint16_t key_of(std::size_t k) {
  return KEYS[k / QUARTER];
}

void count_samples(benchmark::State& state, std::size_t per_iteration) {
  state.counters["samples"] = static_cast<double>(per_iteration);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(per_iteration));
}

float bilinear_at(const height::HeightGrid& grid, std::uint16_t, float x, float y) {
  return height::bilinear_height_from_grid(grid, x, y);
}
float triangle_plane_at(const height::HeightGrid& grid, std::uint16_t key, float x, float y) {
  return height::triangle_plane_height_from_grid(grid, key, x, y);
}
float slope_at(const height::HeightGrid& grid, std::uint16_t, float x, float y) {
  return height::slope_from_grid(grid, x, y);
}
using ScalarSampler = float (*)(const height::HeightGrid&, std::uint16_t, float, float);

// Every random position once per iteration: throughput.
void scalar_random(benchmark::State& state, ScalarSampler sample, Range range) {
  const height::HeightGrid grid = testing::bumpy_grid();
  const Positions& p = random_positions(range);
  without_allocation(state, [&] {
    for (std::size_t k = 0; k < RANDOM_POSITIONS; ++k) {
      benchmark::DoNotOptimize(sample(grid, key_of(k), p.xs[k], p.ys[k]));
    }
  });
  count_samples(state, RANDOM_POSITIONS);
}

// Each position waits for the previous result (x + result * 0): latency.
void scalar_latency(benchmark::State& state, ScalarSampler sample) {
  const height::HeightGrid grid = testing::bumpy_grid();
  const Positions& p = random_positions(Range::Around);
  without_allocation(state, [&] {
    float result = 0.0F;
    for (std::size_t k = 0; k < RANDOM_POSITIONS; ++k) {
      result = sample(grid, key_of(k), p.xs[k] + result * 0.0F, p.ys[k]);
    }
    benchmark::DoNotOptimize(result);
  });
  count_samples(state, RANDOM_POSITIONS);
}

// 64 positions in turn, which the branch predictor learns: a flattering figure, for contrast.
void scalar_learnable(benchmark::State& state, ScalarSampler sample) {
  const height::HeightGrid grid = testing::bumpy_grid();
  const Positions& p = random_positions(Range::Around);
  std::size_t k = 0;
  without_allocation(state, [&] {
    const std::size_t at = k++ & 63U;
    benchmark::DoNotOptimize(sample(grid, KEYS[0], p.xs[at], p.ys[at]));
  });
  count_samples(state, 1);
}

enum class Sampler { Bilinear, TrianglePlane };

// On `unit`, or without one: on the unit the samplers choose.
void batch_call(Sampler sampler, const height::HeightGrid& grid, std::uint16_t key,
                std::span<const float> xs, std::span<const float> ys, std::span<float> out,
                std::optional<height::VectorUnit> unit) {
  if (sampler == Sampler::TrianglePlane) {
    if (unit) {
      height::triangle_plane_heights_from_grid(grid, key, xs, ys, out, *unit);
    } else {
      height::triangle_plane_heights_from_grid(grid, key, xs, ys, out);
    }
  } else if (unit) {
    height::bilinear_heights_from_grid(grid, xs, ys, out, *unit);
  } else {
    height::bilinear_heights_from_grid(grid, xs, ys, out);
  }
}

// The random positions in calls of `per_call` positions (a quarter per key when 0).
void batch_random(benchmark::State& state, Sampler sampler, std::optional<height::VectorUnit> unit,
                  Range range, std::size_t per_call) {
  const height::HeightGrid grid = testing::bumpy_grid();
  const Positions& p = random_positions(range);
  std::vector<float> out(RANDOM_POSITIONS);
  const std::size_t step = per_call == 0 ? QUARTER : per_call;
  without_allocation(state, [&] {
    for (std::size_t k = 0; k < RANDOM_POSITIONS; k += step) {
      batch_call(sampler, grid, key_of(k), {p.xs.data() + k, step}, {p.ys.data() + k, step},
                 {out.data() + k, step}, unit);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  });
  count_samples(state, RANDOM_POSITIONS);
}

// This thread's CPU time in nanoseconds.
double thread_cpu_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Scalar work before each call, as a bake mixes them: the scalar triangle plane at every random
// position, about 2 ms, long enough for a vector unit left idle to power down its upper lanes.
void scalar_work(const height::HeightGrid& grid, const Positions& p) {
  for (std::size_t k = 0; k < RANDOM_POSITIONS; ++k) {
    benchmark::DoNotOptimize(
        height::triangle_plane_height_from_grid(grid, key_of(k), p.xs[k], p.ys[k]));
  }
}

// Calls of `per_call` random positions, each right after scalar work: only the call is timed
// (manual time, this thread's CPU clock). With unit Baseline and per_call 0 the timed interval
// is empty: the floor the clock itself adds.
void batch_after_scalar_work(benchmark::State& state, Sampler sampler, height::VectorUnit unit,
                             std::size_t per_call) {
  const height::HeightGrid grid = testing::bumpy_grid();
  const Positions& p = random_positions(Range::Inside);
  std::vector<float> out(RANDOM_POSITIONS);
  std::size_t at = 0;
  without_allocation(state, [&] {
    scalar_work(grid, p);
    const double start = thread_cpu_ns();
    if (per_call > 0) {
      batch_call(sampler, grid, key_of(at), {p.xs.data() + at, per_call},
                 {p.ys.data() + at, per_call}, {out.data() + at, per_call}, unit);
    }
    const double stop = thread_cpu_ns();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    state.SetIterationTime((stop - start) * 1e-9);
    at = (at + per_call) % RANDOM_POSITIONS;
  });
  count_samples(state, per_call == 0 ? 1 : per_call);
}

// A lattice of n x n points evenly spread over the landblock, edges included.
std::vector<float> lattice_line(std::size_t n) {
  std::vector<float> line(n);
  for (std::size_t k = 0; k < n; ++k) {
    line[k] = static_cast<float>(static_cast<double>(k) * 192.0 / static_cast<double>(n - 1));
  }
  return line;
}

// Batch lengths measured back to back and right after scalar work, and the calls a run makes of
// each: the manual time counts the calls alone, so a run of the usual length would last minutes,
// and each call costs 2 ms of scalar work, which the suite's short allocation check pays too.
constexpr std::array<std::size_t, 3> AFTER_SCALAR_CALLS{16, 256, 65536};
constexpr benchmark::IterationCount AFTER_SCALAR_ITERATIONS = 50;

enum class LatticeWay { ScalarLoop, BatchOfAllPoints, Lattice };
constexpr std::array<std::size_t, 2> LATTICE_SIDES{193, 1025};  // every unit; every 3/16 unit

void lattice(benchmark::State& state, Sampler sampler, LatticeWay way, height::VectorUnit unit,
             std::size_t n) {
  const height::HeightGrid grid = testing::bumpy_grid();
  const std::vector<float> line = lattice_line(n);
  std::vector<float> flat_xs;
  std::vector<float> flat_ys;
  if (way == LatticeWay::BatchOfAllPoints) {
    for (const float y : line) {
      for (const float x : line) {
        flat_xs.push_back(x);
        flat_ys.push_back(y);
      }
    }
  }
  std::vector<float> out(n * n);
  const std::uint16_t key = KEYS[0];
  const ScalarSampler sample = sampler == Sampler::Bilinear ? bilinear_at : triangle_plane_at;
  without_allocation(state, [&] {
    switch (way) {
      case LatticeWay::ScalarLoop:
        for (std::size_t r = 0; r < n; ++r) {
          for (std::size_t c = 0; c < n; ++c) {
            out[r * n + c] = sample(grid, key, line[c], line[r]);
          }
        }
        break;
      case LatticeWay::BatchOfAllPoints:
        batch_call(sampler, grid, key, flat_xs, flat_ys, out, unit);
        break;
      case LatticeWay::Lattice:
        if (sampler == Sampler::TrianglePlane) {
          height::triangle_plane_heights_on_lattice(grid, key, line, line, out, unit);
        } else {
          height::bilinear_heights_on_lattice(grid, line, line, out, unit);
        }
        break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  });
  count_samples(state, n * n);
}

// ---- Floors: what bounds a sampler from below, on the same inputs and outputs ----------

// Writing the output and nothing else.
void floor_memset(benchmark::State& state, std::size_t count) {
  std::vector<float> out(count);
  without_allocation(state, [&] {
    std::memset(out.data(), 0, count * sizeof(float));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  });
  count_samples(state, count);
}

// Reading both coordinates of each random position and writing one float.
void floor_read_write(benchmark::State& state) {
  const Positions& p = random_positions(Range::Inside);
  std::vector<float> out(RANDOM_POSITIONS);
  without_allocation(state, [&] {
    for (std::size_t k = 0; k < RANDOM_POSITIONS; ++k) {
      out[k] = p.xs[k] + p.ys[k];
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  });
  count_samples(state, RANDOM_POSITIONS);
}

#if defined(__x86_64__)
// The grid entry of each random position's cell corner (x-major, as the grid).
const std::vector<std::int32_t>& corner_indices() {
  static const std::vector<std::int32_t> indices = [] {
    std::vector<std::int32_t> base;
    const Positions& p = random_positions(Range::Inside);
    for (std::size_t k = 0; k < RANDOM_POSITIONS; ++k) {
      const auto cell = [](float v) { return static_cast<std::int32_t>(v / 24.0F); };
      base.push_back(cell(p.xs[k]) * 9 + cell(p.ys[k]));
    }
    return base;
  }();
  return indices;
}

__attribute__((target("avx2"))) void gathers_avx2(const float* grid, const std::int32_t* base,
                                                  float* out) {
  for (std::size_t k = 0; k < RANDOM_POSITIONS; k += 8) {
    const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + k));
    __m256 sum = _mm256_i32gather_ps(grid, i, 4);
    sum =
        _mm256_add_ps(sum, _mm256_i32gather_ps(grid, _mm256_add_epi32(i, _mm256_set1_epi32(1)), 4));
    sum =
        _mm256_add_ps(sum, _mm256_i32gather_ps(grid, _mm256_add_epi32(i, _mm256_set1_epi32(9)), 4));
    sum = _mm256_add_ps(sum,
                        _mm256_i32gather_ps(grid, _mm256_add_epi32(i, _mm256_set1_epi32(10)), 4));
    _mm256_storeu_ps(out + k, sum);
  }
}

// AVX2 with the grid in registers: eleven of eight entries, a permute of each and a select by
// the index's range, per corner.
__attribute__((target("avx2"))) inline __m256 from_registers_avx2(const __m256 (&g)[11],
                                                                  __m256i i) {
  __m256 value = _mm256_permutevar8x32_ps(g[0], i);
  for (int r = 1; r < 11; ++r) {
    const __m256i in_range = _mm256_cmpgt_epi32(i, _mm256_set1_epi32(8 * r - 1));
    value =
        _mm256_blendv_ps(value, _mm256_permutevar8x32_ps(g[r], i), _mm256_castsi256_ps(in_range));
  }
  return value;
}

__attribute__((target("avx2"))) void permutes_avx2(const float* grid, const std::int32_t* base,
                                                   float* out) {
  alignas(32) float padded[88] = {};
  std::memcpy(padded, grid, 81 * sizeof(float));
  __m256 g[11];
  for (std::size_t r = 0; r < 11; ++r) {
    g[r] = _mm256_load_ps(padded + 8 * r);
  }
  for (std::size_t k = 0; k < RANDOM_POSITIONS; k += 8) {
    const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + k));
    __m256 sum = from_registers_avx2(g, i);
    sum = _mm256_add_ps(sum, from_registers_avx2(g, _mm256_add_epi32(i, _mm256_set1_epi32(1))));
    sum = _mm256_add_ps(sum, from_registers_avx2(g, _mm256_add_epi32(i, _mm256_set1_epi32(9))));
    sum = _mm256_add_ps(sum, from_registers_avx2(g, _mm256_add_epi32(i, _mm256_set1_epi32(10))));
    _mm256_storeu_ps(out + k, sum);
  }
}

// GCC 12's AVX-512 gathers start from _mm512_undefined_ps, which its own warnings then report.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) void gathers_avx512(const float* grid, const std::int32_t* base,
                                                       float* out) {
  for (std::size_t k = 0; k < RANDOM_POSITIONS; k += 16) {
    const __m512i i = _mm512_loadu_si512(base + k);
    __m512 sum = _mm512_i32gather_ps(i, grid, 4);
    sum =
        _mm512_add_ps(sum, _mm512_i32gather_ps(_mm512_add_epi32(i, _mm512_set1_epi32(1)), grid, 4));
    sum =
        _mm512_add_ps(sum, _mm512_i32gather_ps(_mm512_add_epi32(i, _mm512_set1_epi32(9)), grid, 4));
    sum = _mm512_add_ps(sum,
                        _mm512_i32gather_ps(_mm512_add_epi32(i, _mm512_set1_epi32(10)), grid, 4));
    _mm512_storeu_ps(out + k, sum);
  }
}

// One value per lane from the grid held in six registers: three two-register permutes, then
// two selects by the index's range.
__attribute__((target("avx512f"))) inline __m512 from_registers(const __m512 (&g)[6], __m512i i) {
  const __m512 low = _mm512_permutex2var_ps(g[0], i, g[1]);
  const __m512 middle = _mm512_permutex2var_ps(g[2], i, g[3]);
  const __m512 high = _mm512_permutex2var_ps(g[4], i, g[5]);
  const __m512 upper =
      _mm512_mask_blend_ps(_mm512_cmpgt_epi32_mask(i, _mm512_set1_epi32(63)), middle, high);
  return _mm512_mask_blend_ps(_mm512_cmpgt_epi32_mask(i, _mm512_set1_epi32(31)), low, upper);
}

// The four corners read from registers instead of memory.
__attribute__((target("avx512f"))) void permutes_avx512(const float* grid, const std::int32_t* base,
                                                        float* out) {
  alignas(64) float padded[96] = {};
  std::memcpy(padded, grid, 81 * sizeof(float));
  __m512 g[6];
  for (std::size_t r = 0; r < 6; ++r) {
    g[r] = _mm512_load_ps(padded + 16 * r);
  }
  for (std::size_t k = 0; k < RANDOM_POSITIONS; k += 16) {
    const __m512i i = _mm512_loadu_si512(base + k);
    __m512 sum = from_registers(g, i);
    sum = _mm512_add_ps(sum, from_registers(g, _mm512_add_epi32(i, _mm512_set1_epi32(1))));
    sum = _mm512_add_ps(sum, from_registers(g, _mm512_add_epi32(i, _mm512_set1_epi32(9))));
    sum = _mm512_add_ps(sum, from_registers(g, _mm512_add_epi32(i, _mm512_set1_epi32(10))));
    _mm512_storeu_ps(out + k, sum);
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#if defined(QUILLMERE_BENCH_RECORD_PASSES)
// Each pass of the record kernels alone, on one unit (record_passes.hpp): the axis work on the
// random positions, or the record loads from an 81-record table at their corners' offsets.
enum class RecordPass { Axes, Records };

void floor_record_pass(benchmark::State& state, const quillmere_bench::RecordPasses* unit,
                       RecordPass pass) {
  const Positions& p = random_positions(Range::Inside);
  alignas(16) std::array<float, std::size_t{81} * 4> table{};
  const height::HeightGrid grid = testing::bumpy_grid();
  for (std::size_t n = 0; n < table.size(); ++n) {
    table[n] = grid[n / 4];
  }
  std::vector<std::int32_t> at;
  for (const std::int32_t entry : corner_indices()) {
    at.push_back(entry * 4);
  }
  std::vector<float> out(RANDOM_POSITIONS);
  without_allocation(state, [&] {
    if (pass == RecordPass::Axes) {
      unit->axes(p.xs.data(), p.ys.data(), RANDOM_POSITIONS);
    } else {
      unit->records(table.data(), at.data(), RANDOM_POSITIONS, out.data());
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  });
  count_samples(state, RANDOM_POSITIONS);
}
#endif

enum class CornerReads { Avx2Gathers, Avx2Permutes, Avx512Gathers, Avx512Permutes };

void floor_corners(benchmark::State& state, CornerReads reads) {
  const height::HeightGrid grid = testing::bumpy_grid();
  const std::vector<std::int32_t>& indices = corner_indices();
  std::vector<float> out(RANDOM_POSITIONS);
  without_allocation(state, [&] {
    switch (reads) {
      case CornerReads::Avx2Gathers:
        gathers_avx2(grid.data(), indices.data(), out.data());
        break;
      case CornerReads::Avx2Permutes:
        permutes_avx2(grid.data(), indices.data(), out.data());
        break;
      case CornerReads::Avx512Gathers:
        gathers_avx512(grid.data(), indices.data(), out.data());
        break;
      case CornerReads::Avx512Permutes:
        permutes_avx512(grid.data(), indices.data(), out.data());
        break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  });
  count_samples(state, RANDOM_POSITIONS);
}
#endif

void split_dir(benchmark::State& state) {
  std::uint32_t gx = 1352;
  without_allocation(state, [&] {
    benchmark::DoNotOptimize(height::get_split_dir(gx, gx + 88));
    ++gx;
  });
}
BENCHMARK(split_dir);

void grid_build(benchmark::State& state) {
  std::vector<float> table(256);
  for (std::size_t k = 0; k < table.size(); ++k) {
    table[k] = static_cast<float>(k) * 0.5F;
  }
  std::vector<std::uint8_t> indices(81);
  for (std::size_t n = 0; n < indices.size(); ++n) {
    indices[n] = static_cast<std::uint8_t>(n * 3);
  }
  const auto terrain =
      quillmere_scenery_bake::testing::synthetic_terrain(std::move(table), std::move(indices));
  const auto& region = terrain.region;
  const auto& landblock = terrain.landblock;
  without_allocation(state, [&] {
    benchmark::DoNotOptimize(height::height_grid_from_landblock(region, landblock));
  });
}
BENCHMARK(grid_build);

void aabb_intersects(benchmark::State& state) {
  const aabb::Aabb a{{0.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}};
  aabb::Aabb b{{0.5F, 0.5F, 0.5F}, {2.0F, 2.0F, 2.0F}};
  without_allocation(state, [&] {
    benchmark::DoNotOptimize(aabb::intersects(a, b));
    benchmark::ClobberMemory();
  });
}
BENCHMARK(aabb_intersects);

// A placement whose rotation changes every call, so no result can be reused.
template <typename Boxer>
void under_turning_transform(benchmark::State& state, Boxer boxer) {
  aabb::Transform transform{.rotation = 0.7F, .scale = 1.5F, .translation = {10.0F, 20.0F, 5.0F}};
  without_allocation(state, [&] {
    benchmark::DoNotOptimize(boxer(transform));
    transform.rotation += 0.001F;
  });
}

void aabb_transform_local(benchmark::State& state) {
  const aabb::Aabb local{{-1.0F, -2.0F, 0.0F}, {1.0F, 2.0F, 3.0F}};
  under_turning_transform(state, [&](const aabb::Transform& transform) {
    return aabb::transform_local_aabb(local, transform);
  });
}
BENCHMARK(aabb_transform_local);

void aabb_transform_mesh_64(benchmark::State& state) {
  std::vector<aabb::Vec3> mesh(64);
  for (std::size_t k = 0; k < mesh.size(); ++k) {
    const auto t = static_cast<float>(k);
    mesh[k] = {t * 0.5F, 10.0F - t, t * 0.25F};
  }
  under_turning_transform(state, [&](const aabb::Transform& transform) {
    return aabb::transform_mesh_to_aabb(mesh, transform);
  });
}
BENCHMARK(aabb_transform_mesh_64);

void noise_object_placement(benchmark::State& state) {
  std::uint32_t object = 0;
  without_allocation(state, [&] {
    const noise::GlobalCell cell{1352, 1444};
    benchmark::DoNotOptimize(noise::displace_object({12.0F, 12.0F, 0.0F}, cell, object, 6.0F));
    benchmark::DoNotOptimize(noise::rotate_object(cell, object, 6.2831855F));
    benchmark::DoNotOptimize(noise::scale_object(cell, object, 0.8F, 1.2F));
    ++object;
  });
}
BENCHMARK(noise_object_placement);

// The console report, then the samplers' figures in ns per sample of thread CPU time (medians
// when the runs are repeated), with their ratios to the scalar call and to their floors.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto samples = run.counters.find("samples");
      if (samples == run.counters.end() || run.error_occurred ||
          (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) {
        continue;
      }
      // A run on manual time measured its calls alone, by this thread's CPU clock.
      const double time = run.run_name.time_type == "manual_time" ? run.GetAdjustedRealTime()
                                                                  : run.GetAdjustedCPUTime();
      ns_per_sample_[run.run_name.function_name] = time / samples->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nns per sample (thread CPU time); (Nx): the scalar figure over this one\n");
    for (const char* sampler : {"bilinear", "triangle_plane"}) {
      const std::string s{sampler};
      for (const Range range : {Range::Inside, Range::Around}) {
        const std::string at = std::string{"/random/"} + range_name(range);
        const double scalar = figure(s + "/scalar" + at);
        std::printf("%-15s random %-10s scalar %6.2f", sampler, range_name(range), scalar);
        for (const height::VectorUnit vector_unit : height::VECTOR_UNITS) {
          const std::string unit{height::vector_unit_name(vector_unit)};
          print_ratio(unit, figure(s + "/batch/" + unit + at), scalar);
          // The record kernels' floor: the slower of their two passes, each measured alone.
          const double axes = figure("floor/axes/" + unit);
          const double records = figure("floor/records/" + unit);
          if (range == Range::Inside && axes > 0.0 && figure(s + "/batch/" + unit + at) > 0.0) {
            std::printf(" [floor %.3f: passes %.3f + %.3f]", axes > records ? axes : records, axes,
                        records);
          }
        }
        std::printf("\n");
      }
      // Right after scalar work, the thread clock's own cost per call taken off.
      const double clock = figure("floor/thread_clock/after_scalar_work");
      for (const std::size_t per_call : AFTER_SCALAR_CALLS) {
        std::printf("%-15s calls of %zu right after scalar work (back to back beside)", sampler,
                    per_call);
        for (const height::VectorUnit vector_unit : height::VECTOR_UNITS) {
          const std::string unit{height::vector_unit_name(vector_unit)};
          const double after = figure(s + "/batch/" + unit + "/after_scalar_work/calls_of_" +
                                      std::to_string(per_call));
          const double back_to_back =
              figure(s + "/batch/" + unit + "/calls_of_" + std::to_string(per_call));
          if (after > 0.0) {
            std::printf("  %s %.2f (%.2f)", unit.c_str(),
                        after - clock / static_cast<double>(per_call), back_to_back);
          }
        }
        std::printf("\n");
      }
      for (const std::size_t n : LATTICE_SIDES) {
        const std::string lattice = s + "/lattice" + std::to_string(n);
        const double scalar = figure(lattice + "/scalar_loop");
        const double memset = figure("floor/memset/lattice" + std::to_string(n));
        std::printf("%-15s lattice %4zu^2  scalar loop %6.2f, memset %6.3f\n", sampler, n, scalar,
                    memset);
        for (const height::VectorUnit vector_unit : height::VECTOR_UNITS) {
          const std::string unit{height::vector_unit_name(vector_unit)};
          const double batch = figure(lattice + "/batch/" + unit);
          const double on_lattice = figure(lattice + "/lattice/" + unit);
          if (batch <= 0.0) {
            continue;
          }
          std::printf("%-15s   %-8s batch %6.3f (%5.1fx), lattice %6.3f (%5.1fx; %4.2fx memset)\n",
                      "", unit.c_str(), batch, scalar / batch, on_lattice, scalar / on_lattice,
                      on_lattice / memset);
        }
      }
    }
    std::printf(
        "floors of random positions: memset %.3f, read and write %.3f; four corners by "
        "gathers avx2 %.3f, avx512 %.3f; by permutes avx2 %.3f, avx512 %.3f; the thread clock "
        "around a call %.0f ns\n",
        figure("floor/memset/random"), figure("floor/read_write/random"),
        figure("floor/four_gathers/avx2"), figure("floor/four_gathers/avx512"),
        figure("floor/four_permutes/avx2"), figure("floor/four_permutes/avx512"),
        figure("floor/thread_clock/after_scalar_work"));
    std::printf(
        "floors of the record kernels' passes, [0,192): the axis work alone (clamps, two true "
        "divisions, floors, offsets) baseline %.3f, avx2 %.3f, avx512 %.3f; the record loads "
        "and 4x4 transpose alone baseline %.3f, avx2 %.3f, avx512 %.3f\n",
        figure("floor/axes/baseline"), figure("floor/axes/avx2"), figure("floor/axes/avx512"),
        figure("floor/records/baseline"), figure("floor/records/avx2"),
        figure("floor/records/avx512"));
  }

 private:
  static void print_ratio(const std::string& unit, double value, double scalar) {
    if (value > 0.0) {
      std::printf("  %s %.3f (%.1fx)", unit.c_str(), value, scalar / value);
    }
  }
  double figure(const std::string& name) const {
    const auto found = ns_per_sample_.find(name);
    return found == ns_per_sample_.end() ? 0.0 : found->second;
  }
  std::map<std::string, double> ns_per_sample_;
};

template <typename... Args>
void add(const std::string& name, Args&&... args) {
  benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...);
}

}  // namespace

// The samplers' benchmarks and their floors, on the vector units this CPU has.
void register_sampler_benchmarks() {
  const std::array<std::pair<Sampler, const char*>, 2> samplers{
      {{Sampler::Bilinear, "bilinear"}, {Sampler::TrianglePlane, "triangle_plane"}}};
  for (const auto& [sampler, name] : samplers) {
    const std::string s{name};
    const ScalarSampler sample = sampler == Sampler::Bilinear ? bilinear_at : triangle_plane_at;
    for (const Range range : {Range::Inside, Range::Around}) {
      add(s + "/scalar/random/" + range_name(range), scalar_random, sample, range);
    }
    add(s + "/scalar/latency", scalar_latency, sample);
    add(s + "/scalar/learnable", scalar_learnable, sample);
    for (const height::VectorUnit vector_unit : height::VECTOR_UNITS) {
      if (!height::vector_unit_supported(vector_unit)) {
        continue;
      }
      const std::string unit{height::vector_unit_name(vector_unit)};
      for (const Range range : {Range::Inside, Range::Around}) {
        add(s + "/batch/" + unit + "/random/" + range_name(range), batch_random, sampler,
            vector_unit, range, std::size_t{0});
      }
      for (const std::size_t per_call : AFTER_SCALAR_CALLS) {
        add(s + "/batch/" + unit + "/calls_of_" + std::to_string(per_call), batch_random, sampler,
            vector_unit, Range::Inside, per_call);
        benchmark::RegisterBenchmark(
            (s + "/batch/" + unit + "/after_scalar_work/calls_of_" + std::to_string(per_call))
                .c_str(),
            batch_after_scalar_work, sampler, vector_unit, per_call)
            ->UseManualTime()
            ->Iterations(AFTER_SCALAR_ITERATIONS);
      }
    }
    // Short calls on the unit the samplers choose, which they find once per process.
    for (const std::size_t per_call : {std::size_t{16}, std::size_t{256}}) {
      add(s + "/batch/default/calls_of_" + std::to_string(per_call), batch_random, sampler,
          std::optional<height::VectorUnit>{}, Range::Inside, per_call);
    }
    for (const std::size_t n : LATTICE_SIDES) {
      const std::string lattice_name = s + "/lattice" + std::to_string(n);
      add(lattice_name + "/scalar_loop", lattice, sampler, LatticeWay::ScalarLoop,
          height::VectorUnit::Baseline, n);
      for (const height::VectorUnit vector_unit : height::VECTOR_UNITS) {
        if (height::vector_unit_supported(vector_unit)) {
          const std::string unit{height::vector_unit_name(vector_unit)};
          add(lattice_name + "/batch/" + unit, lattice, sampler, LatticeWay::BatchOfAllPoints,
              vector_unit, n);
          add(lattice_name + "/lattice/" + unit, lattice, sampler, LatticeWay::Lattice, vector_unit,
              n);
        }
      }
    }
  }
  add("slope/scalar/random/[0,192)", scalar_random, slope_at, Range::Inside);
  add("floor/memset/random", floor_memset, RANDOM_POSITIONS);
  for (const std::size_t n : LATTICE_SIDES) {
    add("floor/memset/lattice" + std::to_string(n), floor_memset, n * n);
  }
  add("floor/read_write/random", floor_read_write);
  benchmark::RegisterBenchmark("floor/thread_clock/after_scalar_work", batch_after_scalar_work,
                               Sampler::Bilinear, height::VectorUnit::Baseline, std::size_t{0})
      ->UseManualTime()
      ->Iterations(AFTER_SCALAR_ITERATIONS);
#if defined(__x86_64__)
  if (height::vector_unit_supported(height::VectorUnit::Avx2)) {
    add("floor/four_gathers/avx2", floor_corners, CornerReads::Avx2Gathers);
    add("floor/four_permutes/avx2", floor_corners, CornerReads::Avx2Permutes);
  }
#if defined(QUILLMERE_BENCH_RECORD_PASSES)
  using quillmere_bench::record_passes;
  const auto* baseline = &record_passes<height::VectorUnit::Baseline>();
  add("floor/axes/baseline", floor_record_pass, baseline, RecordPass::Axes);
  add("floor/records/baseline", floor_record_pass, baseline, RecordPass::Records);
  if (height::vector_unit_supported(height::VectorUnit::Avx2)) {
    const auto* avx2 = &record_passes<height::VectorUnit::Avx2>();
    add("floor/axes/avx2", floor_record_pass, avx2, RecordPass::Axes);
    add("floor/records/avx2", floor_record_pass, avx2, RecordPass::Records);
  }
#endif
  if (height::vector_unit_supported(height::VectorUnit::Avx512)) {
    add("floor/four_gathers/avx512", floor_corners, CornerReads::Avx512Gathers);
    add("floor/four_permutes/avx512", floor_corners, CornerReads::Avx512Permutes);
  }
#if defined(QUILLMERE_BENCH_RECORD_PASSES)
  if (height::vector_unit_supported(height::VectorUnit::Avx512)) {
    const auto* avx512 = &quillmere_bench::record_passes<height::VectorUnit::Avx512>();
    add("floor/axes/avx512", floor_record_pass, avx512, RecordPass::Axes);
    add("floor/records/avx512", floor_record_pass, avx512, RecordPass::Records);
  }
#endif
#endif
}

// The console's options as --benchmark_color asks ("auto", the default, colours a terminal
// only): the library applies the flag to a reporter of its own making, not to one it is given.
benchmark::ConsoleReporter::OutputOptions console_options(int argc, char** argv) {
  constexpr std::string_view FLAG = "--benchmark_color=";
  std::string_view colour = "auto";
  for (int k = 1; k < argc; ++k) {
    const std::string_view argument = argv[k] != nullptr ? argv[k] : "";
    if (argument.substr(0, FLAG.size()) == FLAG) {
      colour = argument.substr(FLAG.size());
    }
  }
  bool coloured = true;
  if (colour == "auto") {
    coloured = ::isatty(STDOUT_FILENO) != 0;
  } else {
    for (const std::string_view no : {"0", "f", "false", "n", "no", "off"}) {
      coloured = coloured && colour != no;
    }
  }
  return coloured ? benchmark::ConsoleReporter::OO_ColorTabular
                  : benchmark::ConsoleReporter::OO_Tabular;
}

int main(int argc, char** argv) {
  register_sampler_benchmarks();
  const benchmark::ConsoleReporter::OutputOptions options = console_options(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter{options};
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
