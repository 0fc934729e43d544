#pragma once

// What the kernels cut their work by. Internal linkage, as everything a unit's build compiles:
// a function compiled for AVX-512 must never be the copy the linker keeps for another build.

#include <cstddef>

namespace quillmere_scenery_bake::height::detail {
namespace {

// The most lanes of any unit; every block and chunk is a multiple of it.
constexpr std::size_t MAX_LANES = 16;

inline std::size_t at_most(std::size_t value, std::size_t limit) {
  return value < limit ? value : limit;
}

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
