// Speed of the samplers, the grid builder and the aabb and noise operations.
//
// The samplers are measured as a bake meets them: 65,536 random positions from a fixed seed, in
// and around the landblock, on the bumpy grid, under several landblock keys; as a dependent
// chain (latency: each position waits for the previous result); on 64 positions a branch
// predictor learns, for comparison; and in batches on every vector unit the CPU has, beside
// four gathered loads per sample, the floor a batch cannot go below. After the runs, a table
// gives each batch figure with its ratio to the scalar call and to the floor (with
// --benchmark_repetitions, from the medians).
//
// A counting operator new checks that nothing measured allocates: a benchmark that allocates
// stops with an error.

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
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

struct Positions {
  std::vector<float> xs;
  std::vector<float> ys;
};

// Positions in and around the landblock ([-40, 232) on each axis), from a fixed seed.
const Positions& random_positions() {
  static const Positions positions = [] {
    Positions p;
    testing::Lcg generator{20241216};
    for (std::size_t k = 0; k < RANDOM_POSITIONS; ++k) {
      p.xs.push_back(generator.in(-40, 232));
      p.ys.push_back(generator.in(-40, 232));
    }
    return p;
  }();
  return positions;
}

// The landblock key of position k: each quarter of the positions has its own.
std::uint16_t key_of(std::size_t k) {
  return KEYS[k * KEYS.size() / RANDOM_POSITIONS];
}

void count_samples(benchmark::State& state, std::size_t per_iteration) {
  state.counters["samples"] = static_cast<double>(per_iteration);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(per_iteration));
}

float bilinear_at(const height::HeightGrid& grid, std::size_t, float x, float y) {
  return height::bilinear_height_from_grid(grid, x, y);
}
float triangle_plane_at(const height::HeightGrid& grid, std::size_t k, float x, float y) {
  return height::triangle_plane_height_from_grid(grid, key_of(k), x, y);
}
float slope_at(const height::HeightGrid& grid, std::size_t, float x, float y) {
  return height::slope_from_grid(grid, x, y);
}

// Every random position once per iteration: throughput.
template <float (*Sample)(const height::HeightGrid&, std::size_t, float, float)>
void scalar_random(benchmark::State& state) {
  const height::HeightGrid grid = testing::bumpy_grid();
  const Positions& p = random_positions();
  without_allocation(state, [&] {
    for (std::size_t k = 0; k < RANDOM_POSITIONS; ++k) {
      benchmark::DoNotOptimize(Sample(grid, k, p.xs[k], p.ys[k]));
    }
  });
  count_samples(state, RANDOM_POSITIONS);
}

// Each position waits for the previous result (x + result * 0): latency.
template <float (*Sample)(const height::HeightGrid&, std::size_t, float, float)>
void scalar_latency(benchmark::State& state) {
  const height::HeightGrid grid = testing::bumpy_grid();
  const Positions& p = random_positions();
  without_allocation(state, [&] {
    float result = 0.0F;
    for (std::size_t k = 0; k < RANDOM_POSITIONS; ++k) {
      result = Sample(grid, k, p.xs[k] + result * 0.0F, p.ys[k]);
    }
    benchmark::DoNotOptimize(result);
  });
  count_samples(state, RANDOM_POSITIONS);
}

// 64 positions in turn, which the branch predictor learns: the old, flattering figure.
template <float (*Sample)(const height::HeightGrid&, std::size_t, float, float)>
void scalar_learnable(benchmark::State& state) {
  const height::HeightGrid grid = testing::bumpy_grid();
  const Positions& p = random_positions();
  std::size_t k = 0;
  without_allocation(state, [&] {
    const std::size_t at = k++ & 63U;
    benchmark::DoNotOptimize(Sample(grid, 0, p.xs[at], p.ys[at]));
  });
  count_samples(state, 1);
}

template <bool TrianglePlane>
void batch(benchmark::State& state, height::BatchVariant variant) {
  const height::HeightGrid grid = testing::bumpy_grid();
  const Positions& p = random_positions();
  std::vector<float> out(RANDOM_POSITIONS);
  constexpr std::size_t QUARTER = RANDOM_POSITIONS / KEYS.size();
  without_allocation(state, [&] {
    for (std::size_t q = 0; q < KEYS.size(); ++q) {
      const std::span<const float> xs{p.xs.data() + q * QUARTER, QUARTER};
      const std::span<const float> ys{p.ys.data() + q * QUARTER, QUARTER};
      const std::span<float> to{out.data() + q * QUARTER, QUARTER};
      if constexpr (TrianglePlane) {
        height::triangle_plane_heights_from_grid(grid, KEYS[q], xs, ys, to, variant);
      } else {
        height::bilinear_heights_from_grid(grid, xs, ys, to, variant);
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  });
  count_samples(state, RANDOM_POSITIONS);
}

void bilinear_batch(benchmark::State& state, height::BatchVariant variant) {
  batch<false>(state, variant);
}
void triangle_plane_batch(benchmark::State& state, height::BatchVariant variant) {
  batch<true>(state, variant);
}

BENCHMARK(scalar_random<bilinear_at>)->Name("bilinear/scalar/random");
BENCHMARK(scalar_latency<bilinear_at>)->Name("bilinear/scalar/latency");
BENCHMARK(scalar_learnable<bilinear_at>)->Name("bilinear/scalar/learnable");
BENCHMARK(scalar_random<triangle_plane_at>)->Name("triangle_plane/scalar/random");
BENCHMARK(scalar_latency<triangle_plane_at>)->Name("triangle_plane/scalar/latency");
BENCHMARK(scalar_learnable<triangle_plane_at>)->Name("triangle_plane/scalar/learnable");
BENCHMARK(scalar_random<slope_at>)->Name("slope/scalar/random");

#if defined(__x86_64__)
// The floor: the four gathered loads of each sample, at the cells random positions select, and
// nothing else.
struct CornerIndices {
  std::vector<std::int32_t> base;
};
const CornerIndices& corner_indices() {
  static const CornerIndices indices = [] {
    CornerIndices c;
    const Positions& p = random_positions();
    for (std::size_t k = 0; k < RANDOM_POSITIONS; ++k) {
      const auto cell = [](float v) {
        const float clamped = v < 0.0F ? 0.0F : (v > 191.0F ? 191.0F : v);
        return static_cast<std::int32_t>(clamped / 24.0F);
      };
      c.base.push_back(cell(p.xs[k]) * 9 + cell(p.ys[k]));
    }
    return c;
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
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void gather_floor(benchmark::State& state, height::BatchVariant variant) {
  const height::HeightGrid grid = testing::bumpy_grid();
  const CornerIndices& indices = corner_indices();
  std::vector<float> out(RANDOM_POSITIONS);
  without_allocation(state, [&] {
    if (variant == height::BatchVariant::Avx512) {
      gathers_avx512(grid.data(), indices.base.data(), out.data());
    } else {
      gathers_avx2(grid.data(), indices.base.data(), out.data());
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

// The console report, then each batch figure with its ratios, in ns per sample (medians when
// the runs are repeated).
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto samples = run.counters.find("samples");
      if (samples == run.counters.end() || run.error_occurred ||
          (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) {
        continue;
      }
      std::string name = run.run_name.function_name;
      ns_per_sample_[name] = run.GetAdjustedRealTime() / samples->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nns per sample; ratios: scalar random / batch, and batch / its floor\n");
    for (const char* sampler : {"bilinear", "triangle_plane"}) {
      const std::string prefix = std::string{sampler} + "/";
      const double scalar = figure(prefix + "scalar/random");
      std::printf("%-15s scalar random %6.2f, latency %6.2f, learnable %6.2f\n", sampler, scalar,
                  figure(prefix + "scalar/latency"), figure(prefix + "scalar/learnable"));
      for (const char* unit : {"baseline", "avx2", "avx512"}) {
        const double batch = figure(prefix + "batch/" + unit);
        if (batch <= 0.0) {
          continue;
        }
        const double floor = figure(std::string{"floor/four_gathers/"} + unit);
        std::printf("%-15s batch %-8s %6.2f  %5.1fx the scalar call", sampler, unit, batch,
                    scalar / batch);
        if (floor > 0.0) {
          std::printf(", %4.2fx its floor (%.2f)", batch / floor, floor);
        }
        std::printf("\n");
      }
    }
  }

 private:
  double figure(const std::string& name) const {
    const auto found = ns_per_sample_.find(name);
    return found == ns_per_sample_.end() ? 0.0 : found->second;
  }
  std::map<std::string, double> ns_per_sample_;
};

}  // namespace

// The batch benchmarks and their floors, for the vector units this CPU has.
void register_batch_benchmarks() {
  constexpr std::array<std::pair<height::BatchVariant, const char*>, 3> units{
      {{height::BatchVariant::Baseline, "baseline"},
       {height::BatchVariant::Avx2, "avx2"},
       {height::BatchVariant::Avx512, "avx512"}}};
  for (const auto& [variant, unit] : units) {
    if (!height::batch_variant_supported(variant)) {
      continue;
    }
    const std::string name{unit};
    benchmark::RegisterBenchmark(("bilinear/batch/" + name).c_str(), bilinear_batch, variant);
    benchmark::RegisterBenchmark(("triangle_plane/batch/" + name).c_str(), triangle_plane_batch,
                                 variant);
#if defined(__x86_64__)
    if (variant != height::BatchVariant::Baseline) {
      benchmark::RegisterBenchmark(("floor/four_gathers/" + name).c_str(), gather_floor, variant);
    }
#endif
  }
}

int main(int argc, char** argv) {
  register_batch_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
