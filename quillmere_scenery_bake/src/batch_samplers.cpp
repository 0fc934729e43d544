// The batch and lattice samplers' dispatch: checks the spans, picks the unit's kernels
// (batch/unit_kernels.hpp) and finishes a batch's tail with the scalar samplers.

#include "batch/unit_kernels.hpp"
#include "exact_arithmetic_guard.hpp"
#include "landblock_cells.hpp"

#include <quillmere_scenery_bake/height.hpp>

#include <array>
#include <stdexcept>
#include <string>

namespace quillmere_scenery_bake::height {
namespace {

std::string error_prefix(const char* sampler) {
  return std::string{"quillmere_scenery_bake: "} + sampler + ": ";
}

// Batch samplers pair xs[k] with ys[k] and write out[k], so all three spans need one length. For
// example, lengths 4, 4 and 3 throw with all three counts in the message. Three empty spans pass.
void require_equal_sizes(const char* sampler, std::size_t xs, std::size_t ys, std::size_t out) {
  if (xs == ys && ys == out) {
    return;
  }
  throw std::invalid_argument(error_prefix(sampler) + "xs holds " + std::to_string(xs) +
                              " values, ys " + std::to_string(ys) + " and out " +
                              std::to_string(out) + "; all three must match");
}

// A lattice writes one height per (x, y) pair, ys rows of xs values, so out must hold xs times ys
// values. For example, 3 xs and 2 ys need an out of 6. __builtin_mul_overflow reports a product
// that wraps a size_t. Without that check, a wrapped product could equal a small out and pass.
void require_lattice_size(const char* sampler, std::size_t xs, std::size_t ys, std::size_t out) {
  std::size_t needed = 0;
  const bool overflows = __builtin_mul_overflow(xs, ys, &needed);
  if (!overflows && needed == out) {
    return;
  }
  throw std::invalid_argument(error_prefix(sampler) + "xs holds " + std::to_string(xs) +
                              " values and ys " + std::to_string(ys) + ", so out must hold " +
                              (overflows ? std::string{"more values than a size_t counts"}
                                         : std::to_string(needed) + " (ys rows of xs)") +
                              "; it holds " + std::to_string(out));
}

// Each unit's kernels where this build has them, by the unit's value; null for the others.
using KernelsInBuild = std::array<const detail::UnitKernels*, VECTOR_UNITS.size()>;
// The table is indexed by the unit's enum value, so the brace order below must follow the
// enumerators (Baseline 0, Avx2 1, Avx512 2, Neon 3). The function-local static is built once, on
// the first call. Units this build lacks keep a null entry, so an entry is only dereferenced after
// vector_unit_supported accepts its unit.
const KernelsInBuild& kernels_in_build() noexcept {
  static const KernelsInBuild kernels {
    &detail::unit_kernels<VectorUnit::Baseline>(),
#if defined(QUILLMERE_X86_64_VECTOR_UNITS)
        &detail::unit_kernels<VectorUnit::Avx2>(), &detail::unit_kernels<VectorUnit::Avx512>(),
#else
        nullptr, nullptr,
#endif
#if defined(QUILLMERE_AARCH64_VECTOR_UNITS)
        &detail::unit_kernels<VectorUnit::Neon>()
#else
        nullptr
#endif
  };
  return kernels;
}

// vector_unit_supported accepts only units whose kernels this build compiled, so the dereference
// below never meets a null entry. An unsupported unit throws invalid_argument instead of being
// indexed.
const detail::UnitKernels& kernels_of(VectorUnit unit) {
  if (!vector_unit_supported(unit)) {
    throw std::invalid_argument(
        "quillmere_scenery_bake: vector unit " + std::to_string(static_cast<unsigned>(unit)) +
        " (Baseline 0, Avx2 1, Avx512 2, Neon 3) is not supported by this build or this CPU; see "
        "vector_unit_supported");
  }
  return *kernels_in_build()[static_cast<std::size_t>(unit)];
}

// The check order runs from widest to narrowest, and the first supported unit wins. Baseline is
// the final answer because vector_unit_supported accepts it in every build configuration.
VectorUnit find_widest_vector_unit() noexcept {
  if (vector_unit_supported(VectorUnit::Avx512)) {
    return VectorUnit::Avx512;
  }
  // Reached on CPUs without AVX-512 only, so coverage on one machine cannot see every way.
  // GCOVR_EXCL_START
  if (vector_unit_supported(VectorUnit::Avx2)) {
    return VectorUnit::Avx2;
  }
  if (vector_unit_supported(VectorUnit::Neon)) {
    return VectorUnit::Neon;
  }
  return VectorUnit::Baseline;
  // GCOVR_EXCL_STOP
}

// The widest unit's kernels, found once: the samplers called without a unit reach them with no
// further question to the CPU.
const detail::UnitKernels& widest_kernels() noexcept {
  // This reference is bound once, on first use. widest_vector_unit only returns a supported unit,
  // so its table entry is non-null.
  static const detail::UnitKernels& kernels =
      *kernels_in_build()[static_cast<std::size_t>(widest_vector_unit())];
  return kernels;
}

}  // namespace

// On x86-64 builds with the vector units, Avx2 and Avx512 are decided at run time by asking the
// CPU. Avx512 needs only the avx512f feature. All other builds answer from compile-time
// configuration alone.
bool vector_unit_supported(VectorUnit unit) noexcept {
#if defined(__x86_64__) && defined(QUILLMERE_X86_64_VECTOR_UNITS)
  switch (unit) {
    case VectorUnit::Baseline:
      return true;
    case VectorUnit::Avx2:
      return static_cast<bool>(__builtin_cpu_supports("avx2"));
    case VectorUnit::Avx512:
      return static_cast<bool>(__builtin_cpu_supports("avx512f"));
    case VectorUnit::Neon:
      return false;
  }
  // This line is reached only for a value outside the four enumerators, such as an integer cast to
  // VectorUnit.
  return false;
#elif defined(QUILLMERE_AARCH64_VECTOR_UNITS)
  // Advanced SIMD is part of every aarch64 CPU the Linux and Apple ABIs run on; the compiler
  // already emits it for plain code there.
  return unit == VectorUnit::Baseline || unit == VectorUnit::Neon;
#else
  return unit == VectorUnit::Baseline;
#endif
}

VectorUnit widest_vector_unit() noexcept {
  // A function-local static caches the choice, so the CPU is queried at most once per process.
  static const VectorUnit widest = find_widest_vector_unit();
  return widest;
}

namespace {

void bilinear_batch(const detail::UnitKernels& kernels, const HeightGrid& grid,
                    std::span<const float> xs, std::span<const float> ys, std::span<float> out) {
  // The sizes must be checked before any data pointer goes to the kernel, because the kernel reads
  // count values from each span.
  require_equal_sizes("bilinear_heights_from_grid", xs.size(), ys.size(), out.size());
  const std::size_t count = out.size();
  // The kernel returns how many leading points it wrote, and the loop fills indexes done through
  // count - 1 with the scalar sampler. For example, with count 10 and done 8, points 8 and 9 go
  // through bilinear_height_from_grid.
  const std::size_t done = kernels.bilinear(grid.data(), xs.data(), ys.data(), out.data(), count);
  for (std::size_t k = done; k < count; ++k) {
    out[k] = bilinear_height_from_grid(grid, xs[k], ys[k]);
  }
}

void triangle_plane_batch(const detail::UnitKernels& kernels, const HeightGrid& grid,
                          std::uint16_t landblock_key, std::span<const float> xs,
                          std::span<const float> ys, std::span<float> out) {
  require_equal_sizes("triangle_plane_heights_from_grid", xs.size(), ys.size(), out.size());
  const std::size_t count = out.size();
  // The kernel takes the cells from main_diagonal_cells(landblock_key), while the scalar tail
  // takes landblock_key itself.
  const std::size_t done =
      kernels.triangle_plane(grid.data(), detail::main_diagonal_cells(landblock_key), xs.data(),
                             ys.data(), out.data(), count);
  // As in bilinear_batch, only indexes at or after done are recomputed here. Earlier outputs keep
  // the kernel's values.
  for (std::size_t k = done; k < count; ++k) {
    out[k] = triangle_plane_height_from_grid(grid, landblock_key, xs[k], ys[k]);
  }
}

void bilinear_lattice(const detail::UnitKernels& kernels, const HeightGrid& grid,
                      std::span<const float> xs, std::span<const float> ys, std::span<float> out) {
  require_lattice_size("bilinear_heights_on_lattice", xs.size(), ys.size(), out.size());
  // The lattice path has no scalar tail in this file: the kernel alone writes all xs.size() *
  // ys.size() outputs, once the size check has passed.
  kernels.bilinear_lattice(grid.data(), xs.data(), xs.size(), ys.data(), ys.size(), out.data());
}

void triangle_plane_lattice(const detail::UnitKernels& kernels, const HeightGrid& grid,
                            std::uint16_t landblock_key, std::span<const float> xs,
                            std::span<const float> ys, std::span<float> out) {
  require_lattice_size("triangle_plane_heights_on_lattice", xs.size(), ys.size(), out.size());
  // The lattice form receives the same diagonal cells as the batch form, along with the two span
  // lengths separately.
  kernels.triangle_plane_lattice(grid.data(), detail::main_diagonal_cells(landblock_key), xs.data(),
                                 xs.size(), ys.data(), ys.size(), out.data());
}

}  // namespace

void bilinear_heights_from_grid(const HeightGrid& grid, std::span<const float> xs,
                                std::span<const float> ys, std::span<float> out) {
  // Overloads without a unit use the widest supported kernels, so the unit choice cannot throw
  // here. Only a size mismatch throws.
  bilinear_batch(widest_kernels(), grid, xs, ys, out);
}

void bilinear_heights_from_grid(const HeightGrid& grid, std::span<const float> xs,
                                std::span<const float> ys, std::span<float> out, VectorUnit unit) {
  // Overloads with an explicit unit call kernels_of first, so an unsupported unit throws before
  // the spans are checked.
  bilinear_batch(kernels_of(unit), grid, xs, ys, out);
}

void triangle_plane_heights_from_grid(const HeightGrid& grid, std::uint16_t landblock_key,
                                      std::span<const float> xs, std::span<const float> ys,
                                      std::span<float> out) {
  triangle_plane_batch(widest_kernels(), grid, landblock_key, xs, ys, out);
}

void triangle_plane_heights_from_grid(const HeightGrid& grid, std::uint16_t landblock_key,
                                      std::span<const float> xs, std::span<const float> ys,
                                      std::span<float> out, VectorUnit unit) {
  triangle_plane_batch(kernels_of(unit), grid, landblock_key, xs, ys, out);
}

// Same dispatch as the batch samplers, but the spans are checked as a lattice rather than as equal
// lengths.
void bilinear_heights_on_lattice(const HeightGrid& grid, std::span<const float> xs,
                                 std::span<const float> ys, std::span<float> out) {
  bilinear_lattice(widest_kernels(), grid, xs, ys, out);
}

void bilinear_heights_on_lattice(const HeightGrid& grid, std::span<const float> xs,
                                 std::span<const float> ys, std::span<float> out, VectorUnit unit) {
  bilinear_lattice(kernels_of(unit), grid, xs, ys, out);
}

void triangle_plane_heights_on_lattice(const HeightGrid& grid, std::uint16_t landblock_key,
                                       std::span<const float> xs, std::span<const float> ys,
                                       std::span<float> out) {
  triangle_plane_lattice(widest_kernels(), grid, landblock_key, xs, ys, out);
}

void triangle_plane_heights_on_lattice(const HeightGrid& grid, std::uint16_t landblock_key,
                                       std::span<const float> xs, std::span<const float> ys,
                                       std::span<float> out, VectorUnit unit) {
  // This is the explicit-unit lattice overload, which throws for an unsupported unit before the
  // lattice size check.
  triangle_plane_lattice(kernels_of(unit), grid, landblock_key, xs, ys, out);
}

}  // namespace quillmere_scenery_bake::height
