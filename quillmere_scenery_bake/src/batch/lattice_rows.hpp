#pragma once

// out[r * columns + c] is the sample at (xs[c], ys[r]). The columns are taken a chunk at a time;
// per chunk, what depends on the column alone (and, for the triangle plane, on the column and
// the row's cell) is worked out once, and each row then costs a few operations a sample. Every
// value is computed by the scalar sampler's operations in its order, only earlier: the bits are
// the scalar sampler's.
//
// What both lattice kernels share: the sizes they cut the work by and the walk over a row.

#include "lanes.hpp"
#include "vector_unit.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillmere_scenery_bake::height::detail {
namespace {

// Columns per pass, sized so that what a row reads of a chunk's tables stays in L1.
constexpr std::size_t BILINEAR_CHUNK = 512;
constexpr std::size_t TRIANGLE_CHUNK = 128;
// Rows whose coordinates are reduced together, a vector at a time.
constexpr std::size_t ROW_BLOCK = 64;
static_assert(BILINEAR_CHUNK % MAX_LANES == 0 && TRIANGLE_CHUNK % MAX_LANES == 0 &&
              ROW_BLOCK % MAX_LANES == 0);

// `count` coordinates (at most N), padded with zeros to whole vectors of `lanes`, N being a
// multiple of `lanes`. Returns the padded count.
template <std::size_t N>
inline std::size_t load_padded(const float* from, std::size_t count, std::size_t lanes,
                               float (&to)[N]) {
  const std::size_t padded = (count + lanes - 1) / lanes * lanes;
  std::memcpy(to, from, count * sizeof(float));
  std::memset(to + count, 0, (padded - count) * sizeof(float));
  return padded;
}

// The columns go in chunks as even as a width of at most `limit` allows: no chunk of a few
// columns pays a whole row's overhead.
inline std::size_t chunk_width(std::size_t columns, std::size_t limit) {
  if (columns == 0) {
    return limit;
  }
  const std::size_t chunks = (columns + limit - 1) / limit;
  return (columns + chunks - 1) / chunks;
}

// Calls row_vector(c, to) for the vectors of a chunk's row of `width` values at `row_out`: whole
// vectors, then one that ends at the last column, over columns of the one before it, whose
// values it writes again with the same bits. A chunk narrower than a vector goes through
// `spare` (one vector's room).
template <typename V, typename RowVector>
inline void for_row_vectors(std::size_t width, float* row_out, float* spare, RowVector row_vector) {
  if (width < V::W) {
    row_vector(std::size_t{0}, spare);
    std::memcpy(row_out, spare, width * sizeof(float));
    return;
  }
  std::size_t c = 0;
  for (; c + V::W <= width; c += V::W) {
    row_vector(c, row_out + c);
  }
  if (c < width) {
    row_vector(width - V::W, row_out + (width - V::W));
  }
}

}  // namespace
}  // namespace quillmere_scenery_bake::height::detail
