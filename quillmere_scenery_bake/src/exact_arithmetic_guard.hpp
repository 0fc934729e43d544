#pragma once

// Included first by every file that does terrain arithmetic. Results are fixed to the last bit
// only when each float operation is rounded on its own; these modes break that, so the build
// refuses them rather than produce other numbers.
#if defined(__FAST_MATH__)
#error "quillmere_scenery_bake must not be built with -ffast-math: results would change"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "quillmere_scenery_bake must not be built with -ffinite-math-only: NaN handling would change"
#endif
#if !defined(__FLT_EVAL_METHOD__) || __FLT_EVAL_METHOD__ != 0
#error \
    "quillmere_scenery_bake needs float arithmetic evaluated in float (FLT_EVAL_METHOD 0); on 32-bit x86 build with -msse2 -mfpmath=sse, not the x87 unit"
#endif
// Flags that change values without a macro to tell (-funsafe-math-optimizations,
// -freciprocal-math, -fassociative-math, Clang's -ffp-model=fast) are undone on the library
// target itself, after the consumer's flags; see quillmere_scenery_bake/CMakeLists.txt.
