#pragma once

// The unit a file is built for, as `Unit` and `BUILT_UNIT`, by the macro its build defines
// (CMakeLists.txt): QUILLMERE_VECTOR_UNIT_AVX2 (-mavx2) and QUILLMERE_VECTOR_UNIT_AVX512
// (-mavx512f) on x86-64, called only where the CPU has the unit, QUILLMERE_VECTOR_UNIT_NEON on
// aarch64; without any, the baseline: SSE2 on x86 (always there on x86-64, and what the library
// needs on i686), one plain lane elsewhere (aarch64 included, so that its plain path stays there
// to force).

#if defined(QUILLMERE_VECTOR_UNIT_AVX2)
#include "avx2_unit.hpp"
#elif defined(QUILLMERE_VECTOR_UNIT_AVX512)
// GCC 12's AVX-512 intrinsics start from _mm512_undefined_* (a variable initialised from
// itself), which its own -Wmaybe-uninitialized and, once the record tables inline them into
// one function, -Wuninitialized then report where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include "avx512_unit.hpp"
#elif defined(QUILLMERE_VECTOR_UNIT_NEON)
#include "neon_unit.hpp"
#elif defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include "sse2_unit.hpp"
#else
#include "scalar_unit.hpp"
#endif

#include "vector_unit.hpp"

#include <quillmere_scenery_bake/height.hpp>

namespace quillmere_scenery_bake::height::detail {
namespace {

#if defined(QUILLMERE_VECTOR_UNIT_AVX2)
using Unit = Avx2Unit;
constexpr VectorUnit BUILT_UNIT = VectorUnit::Avx2;
#elif defined(QUILLMERE_VECTOR_UNIT_AVX512)
using Unit = Avx512Unit;
constexpr VectorUnit BUILT_UNIT = VectorUnit::Avx512;
#elif defined(QUILLMERE_VECTOR_UNIT_NEON)
using Unit = NeonUnit;
constexpr VectorUnit BUILT_UNIT = VectorUnit::Neon;
#elif defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
using Unit = Sse2Unit;
constexpr VectorUnit BUILT_UNIT = VectorUnit::Baseline;
#else
using Unit = ScalarUnit;
constexpr VectorUnit BUILT_UNIT = VectorUnit::Baseline;
#endif

static_assert(unit_is_complete<Unit>());

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
