#pragma once

// The slope's steps before its last: the same bits on every platform, while atanf's last bit is
// the C library's. Not part of the public interface; the golden sweep digests it apart from the
// slope itself.

#include <quillmere_scenery_bake/height.hpp>

namespace quillmere_scenery_bake::height::detail {

// sqrtf(gx * gx + gy * gy) of the cell slope_from_grid(grid, x, y) uses.
float slope_steepness(const HeightGrid& grid, float x, float y) noexcept;

}  // namespace quillmere_scenery_bake::height::detail
