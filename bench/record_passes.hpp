#pragma once

// The record kernels' two passes, each alone, for the floors beside the batch figures; made of
// the library's own vector-unit operations (src/batch_units.hpp), so that a floor is the kernel's
// pass and no copy of it. record_passes.cpp is built once per x86-64 unit.

#include <cstddef>
#include <cstdint>

namespace quillmere_bench {

inline constexpr std::size_t RECORD_BLOCK = 256;

// One block's record offsets and fractions, as the first pass writes them.
struct RecordBlocks {
  alignas(64) std::int32_t at[RECORD_BLOCK];
  alignas(64) float fs[RECORD_BLOCK];
  alignas(64) float gs[RECORD_BLOCK];
};

struct RecordPasses {
  // The axis work: `count` coordinates (a multiple of RECORD_BLOCK) clamped, divided by 24 (a
  // true division), floored and their fractions taken, each block's offsets and fractions
  // written to `to`, held in L1.
  void (*axes)(const float* xs, const float* ys, std::size_t count, RecordBlocks& to);
  // The record loads: one record of 16 bytes a sample from `table` (16-byte aligned) at `at`,
  // four vectors of fields by a 4 x 4 transpose, summed and written.
  void (*records)(const float* table, const std::int32_t* at, std::size_t count, float* out);
};

extern const RecordPasses BASELINE_RECORD_PASSES;  // SSE2
extern const RecordPasses AVX2_RECORD_PASSES;
extern const RecordPasses AVX512_RECORD_PASSES;

}  // namespace quillmere_bench
