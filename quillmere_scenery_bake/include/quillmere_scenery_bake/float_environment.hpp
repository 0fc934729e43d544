#pragma once

// The floating-point environment that the library's exact results assume. It belongs to no
// module: every module's arithmetic depends on it.

namespace quillmere_scenery_bake {

// Whether the calling thread's floating-point environment is the default one that exact results
// assume: rounding to nearest and, on x86 (MXCSR) and aarch64 (FPCR), subnormal results not
// flushed to zero and subnormal inputs not read as zero. Elsewhere only the rounding mode is
// checked. Reads the environment; changes nothing.
//
// A program linked with -ffast-math or -Ofast (GCC and Clang), or -funsafe-math-optimizations
// (GCC), gets crtfastmath.o, which turns flush-to-zero and denormals-are-zero on at start-up:
// results with subnormal inputs or results then differ. Link without those flags, or restore
// the default at the start of main, and of each thread that calls the library, with
// std::fesetenv(FE_DFL_ENV) from <cfenv>.
bool float_environment_is_default() noexcept;

}  // namespace quillmere_scenery_bake
