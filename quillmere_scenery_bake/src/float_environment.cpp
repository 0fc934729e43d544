#include "exact_arithmetic_guard.hpp"

#include <quillmere_scenery_bake/float_environment.hpp>

#include <cfenv>
#include <cstdint>
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
#include <xmmintrin.h>
#endif

namespace quillmere_scenery_bake {

bool float_environment_is_default() noexcept {
  if (std::fegetround() != FE_TONEAREST) {
    return false;
  }
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
  // MXCSR: bit 15 flushes subnormal results to zero, bit 6 reads subnormal inputs as zero.
  constexpr unsigned FLUSH_TO_ZERO = 1U << 15U;
  constexpr unsigned DENORMALS_ARE_ZERO = 1U << 6U;
  return (_mm_getcsr() & (FLUSH_TO_ZERO | DENORMALS_ARE_ZERO)) == 0;
#elif defined(__aarch64__)
  // FPCR: bit 24 (FZ) flushes subnormal inputs and results to zero; bit 0 (FIZ, where the
  // alternate handling exists) flushes subnormal inputs.
  std::uint64_t fpcr = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  constexpr std::uint64_t FLUSH_TO_ZERO = std::uint64_t{1} << 24U;
  constexpr std::uint64_t FLUSH_INPUTS_TO_ZERO = 1;
  return (fpcr & (FLUSH_TO_ZERO | FLUSH_INPUTS_TO_ZERO)) == 0;
#else
  return true;
#endif
}

}  // namespace quillmere_scenery_bake
