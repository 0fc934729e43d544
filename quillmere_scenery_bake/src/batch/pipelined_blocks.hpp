#pragma once

// The record kernels' two passes over blocks of RECORD_BLOCK samples held in L1: the first does
// the clamps, the true divisions, the floors and the weights and writes each sample's record
// offset; the second loads the records and finishes in the scalar code's order. In one loop over
// the same block, the chain from a division to an offset to its load would stall each vector on
// the one before it; so each block's first pass runs in one loop with the second pass of the
// block before it, and the arithmetic of one and the loads and shuffles of the other share the
// CPU's ports. No operation of an iteration depends on another of it: the offsets the second
// pass loads by were written a block earlier.

#include "lanes.hpp"

#include <cstddef>
#include <type_traits>

namespace quillmere_scenery_bake::height::detail {
namespace {

constexpr std::size_t RECORD_BLOCK = 256;  // samples per block
static_assert(RECORD_BLOCK % MAX_LANES == 0);

// A block's first pass takes one of two courses, chosen once a block, so that the loop over the
// block's vectors holds no branch for it.
using ShortCourse = std::true_type;
using ScalarCourse = std::false_type;

// Passes has, for blocks from `start` and their vectors from `k`, `slot` (0 or 1) naming the
// block's buffers:
//   first(Course{}, slot, start, k): the first pass of a vector, on that course;
//   first_done(short_course, slot, start, length): after a block's first pass, told its course;
//     returns whether the next block's first pass takes ShortCourse (the first block's does);
//   second(slot, start, k): the second pass of a vector.
template <typename Passes, typename Course>
inline void overlapped_passes(Passes& passes, std::size_t width, int slot, std::size_t start,
                              std::size_t length, std::size_t previous_length) {
  // Every block but the last is whole, so the previous one is at least as long as this.
  std::size_t k = 0;
  for (; k < length; k += width) {
    passes.first(Course{}, slot, start, k);
    // The previous block, spelled so that the compiler shares the two passes' pointers.
    passes.second(1 - slot, start - RECORD_BLOCK, k);
  }
  for (; k < previous_length; k += width) {
    passes.second(1 - slot, start - RECORD_BLOCK, k);
  }
}

// Both passes over `whole` samples, a multiple of `width`, the unit's lanes.
template <typename Passes>
inline void pipelined_blocks(std::size_t whole, std::size_t width, Passes& passes) {
  if (whole == 0) {
    return;
  }
  std::size_t previous_length = at_most(whole, RECORD_BLOCK);
  for (std::size_t k = 0; k < previous_length; k += width) {
    passes.first(ShortCourse{}, 0, 0, k);
  }
  bool short_course = passes.first_done(true, 0, 0, previous_length);
  int slot = 1;
  std::size_t start = RECORD_BLOCK;
  for (; start < whole; start += RECORD_BLOCK) {
    const std::size_t length = at_most(whole - start, RECORD_BLOCK);
    if (short_course) {
      overlapped_passes<Passes, ShortCourse>(passes, width, slot, start, length, previous_length);
    } else {
      overlapped_passes<Passes, ScalarCourse>(passes, width, slot, start, length, previous_length);
    }
    short_course = passes.first_done(short_course, slot, start, length);
    previous_length = length;
    slot = 1 - slot;
  }
  for (std::size_t k = 0; k < previous_length; k += width) {
    passes.second(1 - slot, start - RECORD_BLOCK, k);
  }
}

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
