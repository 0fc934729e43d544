// Speed of the samplers, the grid builder and the aabb and noise operations, in ns per call.
// A counting operator new checks that the samplers and the grid builder allocate nothing: a
// benchmark that allocates stops with an error.

#include "synthetic_terrain.hpp"

#include <benchmark/benchmark.h>
#include <quillmere_scenery_bake/aabb.hpp>
#include <quillmere_scenery_bake/height.hpp>
#include <quillmere_scenery_bake/noise.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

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

// Positions spread over the landblock, so branches and cells vary as in real use.
std::array<std::array<float, 2>, 64> positions() {
  std::array<std::array<float, 2>, 64> all{};
  quillmere_scenery_bake::testing::Lcg generator{1};
  for (auto& p : all) {
    p[0] = generator.in(0, 192);
    p[1] = generator.in(0, 192);
  }
  return all;
}

// One sampler over the positions, in turn. The sampler is a template argument, so the library
// function is called directly, as a bake calls it.
template <typename Sampler>
void sample_positions(benchmark::State& state, Sampler sampler) {
  const height::HeightGrid grid = quillmere_scenery_bake::testing::bumpy_grid();
  const auto places = positions();
  std::size_t k = 0;
  without_allocation(state, [&] {
    const auto& p = places[k++ & 63U];
    benchmark::DoNotOptimize(sampler(grid, p[0], p[1]));
  });
}

void bilinear(benchmark::State& state) {
  sample_positions(state, [](const height::HeightGrid& grid, float x, float y) {
    return height::bilinear_height_from_grid(grid, x, y);
  });
}
BENCHMARK(bilinear);

void triangle_plane(benchmark::State& state) {
  sample_positions(state, [](const height::HeightGrid& grid, float x, float y) {
    return height::triangle_plane_height_from_grid(grid, 0xA9B4, x, y);
  });
}
BENCHMARK(triangle_plane);

void slope(benchmark::State& state) {
  sample_positions(state, height::slope_from_grid);
}
BENCHMARK(slope);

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

}  // namespace

BENCHMARK_MAIN();
