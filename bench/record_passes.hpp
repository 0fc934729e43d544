#pragma once

// The bilinear record kernel's two passes, each alone, for the floors beside the batch figures:
// made of the library's own kernel pass and vector-unit operations (its src/batch/), so that a
// floor is the kernel's pass and no copy of it. record_passes.cpp is built once per x86-64 unit.

#include <quillmere_scenery_bake/height.hpp>

#include <cstddef>
#include <cstdint>

namespace quillmere_bench {

struct RecordPasses {
  // The kernel's first pass over `count` positions (a multiple of 256, its block): clamped,
  // divided by 24 (a true division), floored, and each block's offsets and fractions written to
  // buffers held in L1.
  void (*axes)(const float* xs, const float* ys, std::size_t count);
  // The record loads: one record of 16 bytes a sample from `table` (16-byte aligned) at `at`,
  // four vectors of fields by a 4 x 4 transpose, summed and written.
  void (*records)(const float* table, const std::int32_t* at, std::size_t count, float* out);
};

// Baseline (SSE2), Avx2 and Avx512.
template <quillmere_scenery_bake::height::VectorUnit unit>
const RecordPasses& record_passes() noexcept;
template <>
const RecordPasses& record_passes<quillmere_scenery_bake::height::VectorUnit::Baseline>() noexcept;
template <>
const RecordPasses& record_passes<quillmere_scenery_bake::height::VectorUnit::Avx2>() noexcept;
template <>
const RecordPasses& record_passes<quillmere_scenery_bake::height::VectorUnit::Avx512>() noexcept;

}  // namespace quillmere_bench
