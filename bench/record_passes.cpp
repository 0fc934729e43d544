// One vector unit's record-kernel passes (record_passes.hpp), built for the unit that
// QUILLMERE_BATCH_UNIT_* names with its flags (bench/CMakeLists.txt).

#include "record_passes.hpp"

#if defined(QUILLMERE_BATCH_UNIT_AVX2)
#define QUILLMERE_RECORD_PASSES AVX2_RECORD_PASSES
#elif defined(QUILLMERE_BATCH_UNIT_AVX512)
#define QUILLMERE_RECORD_PASSES AVX512_RECORD_PASSES
// As in the library's src/batch_unit.cpp: GCC 12 reports its own AVX-512 intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#else
#define QUILLMERE_RECORD_PASSES BASELINE_RECORD_PASSES
#define QUILLMERE_BATCH_UNIT_SSE2
#endif

#include "batch_units.hpp"

#include <benchmark/benchmark.h>

namespace quillmere_bench {
namespace {

using quillmere_scenery_bake::height::detail::Unit;

template <typename V>
void axes(const float* xs, const float* ys, std::size_t count, RecordBlocks& to) {
  using F = typename V::F;
  const F zero = V::splat(0.0F);
  const F edge = V::splat(192.0F);
  const F cell = V::splat(24.0F);
  for (std::size_t start = 0; start < count; start += RECORD_BLOCK) {
    for (std::size_t k = 0; k < RECORD_BLOCK; k += V::W) {
      const F tx = V::div(V::clamp(V::load(xs + start + k), zero, edge), cell);
      const F ty = V::div(V::clamp(V::load(ys + start + k), zero, edge), cell);
      const typename V::I ix = V::floor_index(tx);
      const typename V::I iy = V::floor_index(ty);
      V::store_int(to.at + k, V::mul4(V::add_int(V::mul9(ix), iy)));
      V::store(to.fs + k, V::sub(tx, V::to_float(ix)));
      V::store(to.gs + k, V::sub(ty, V::to_float(iy)));
    }
    benchmark::ClobberMemory();
  }
}

template <typename V>
void records(const float* table, const std::int32_t* at, std::size_t count, float* out) {
  for (std::size_t k = 0; k < count; k += V::W) {
    const auto fields = V::records(table, at + k);
    V::store(out + k, V::add(V::add(fields.a, fields.b), V::add(fields.c, fields.d)));
  }
}

}  // namespace

extern const RecordPasses QUILLMERE_RECORD_PASSES;
const RecordPasses QUILLMERE_RECORD_PASSES{axes<Unit>, records<Unit>};

}  // namespace quillmere_bench
