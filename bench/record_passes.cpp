// One vector unit's record-kernel passes (record_passes.hpp), built for the unit that
// QUILLMERE_VECTOR_UNIT_* names with its flags (bench/CMakeLists.txt).

#include "record_passes.hpp"

#include "batch/bilinear_kernel.hpp"
#include "batch/selected_unit.hpp"

#include <benchmark/benchmark.h>

namespace quillmere_bench {

namespace detail = quillmere_scenery_bake::height::detail;

namespace {

using detail::Unit;

// The inner loop always finishes a whole block, so count should be a multiple of RECORD_BLOCK.
void axes(const float* xs, const float* ys, std::size_t count) {
  // Static, so every call and block writes the same buffers and they stay in cache.
  static detail::BilinearRecordBuffers buffers;
  detail::BilinearRecordPasses<Unit> passes{xs, ys, nullptr, buffers};
  for (std::size_t start = 0; start < count; start += detail::RECORD_BLOCK) {
    for (std::size_t k = 0; k < detail::RECORD_BLOCK; k += Unit::W) {
      passes.first(detail::ShortCourse{}, 0, start, k);
    }
    // Keeps the compiler from dropping each block's writes to the buffers, which nothing reads.
    benchmark::ClobberMemory();
  }
}

void records(const float* table, const std::int32_t* at, std::size_t count, float* out) {
  for (std::size_t k = 0; k < count; k += Unit::W) {
    const auto fields = Unit::records(table, at + k);
    // Summing all four fields into one store keeps every load live.
    Unit::store(out + k, Unit::add(Unit::add(fields.a, fields.b), Unit::add(fields.c, fields.d)));
  }
}

constexpr RecordPasses PASSES{axes, records};

}  // namespace

// Each build of this file defines only the specialisation for its BUILT_UNIT.
template <>
const RecordPasses& record_passes<detail::BUILT_UNIT>() noexcept {
  return PASSES;
}

}  // namespace quillmere_bench
