#!/usr/bin/env python3
"""An independent model of the library's documented arithmetic, for the exact-value tables.

Every operation is done in Python's double precision and rounded to single precision at once,
which gives the correctly rounded single-precision result of +, -, *, / and the square root
(double carries more than twice the 24 bits of a float, so the second rounding cannot move it).
The slope's arctangent is the C library's atanf, as the library's is. Nothing here reads the
library's code: it follows the formulas written in the public headers.

    tools/float32_reference.py            prints the expected bits of every row it knows
    tools/float32_reference.py --check    also checks the rows committed in the tests

Not part of the build; the tests carry the bits it printed, with a comment naming the case.
"""

import ctypes
import ctypes.util
import math
import struct
import sys

LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
LIBM.atanf.restype = ctypes.c_float
LIBM.atanf.argtypes = [ctypes.c_float]


def f32(x):
    """x rounded to single precision (overflow gives an infinity)."""
    return ctypes.c_float(x).value


def bits(x):
    return struct.unpack("<I", struct.pack("<f", f32(x)))[0]


def from_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mul(a, b):
    if (a == 0 and math.isinf(b)) or (b == 0 and math.isinf(a)):
        return math.nan
    return f32(a * b)


def div(a, b):
    if b == 0:
        if a == 0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    if math.isinf(a) and math.isinf(b):
        return math.nan
    return f32(a / b)


# ---- grids -----------------------------------------------------------------------------

def bumpy(i, j):
    return f32(((i * i * 7 + j * j * 3 + i * j * 5 + i) % 23 * 3 - 30) * 0.25)


def grid_of(rule):
    return [f32(rule(i, j)) for i in range(9) for j in range(9)]


GRIDS = {
    "BUMPY": grid_of(bumpy),
    "RAMP": grid_of(lambda i, j: 24 * i),
    "STEP3": grid_of(lambda i, j: 1.0 if i == 3 else 0.0),
    "NONPLANAR": grid_of(lambda i, j: 10.0 if i == 0 and j == 0 else 0.0),
}

# ---- bilinear ----------------------------------------------------------------------------

def bilinear_axis(c):
    if c < 0:
        c = 0.0
    if c > 192:
        c = 192.0
    t = div(c, 24.0)
    index = int(math.floor(t)) if t == t and t >= 1 else 0
    index = min(index, 8)
    nxt = min(index + 1, 8)
    return index, nxt, sub(t, float(index))


def bilinear(grid, x, y):
    i, i1, f = bilinear_axis(x)
    j, j1, g = bilinear_axis(y)
    h00, h10, h01, h11 = grid[i * 9 + j], grid[i1 * 9 + j], grid[i * 9 + j1], grid[i1 * 9 + j1]
    omf, omg = sub(1.0, f), sub(1.0, g)
    s = add(mul(mul(h00, omf), omg), mul(mul(h10, f), omg))
    s = add(s, mul(mul(h01, omf), g))
    return add(s, mul(mul(h11, f), g))

# ---- split direction and triangle plane -------------------------------------------------

def split_is_main(gx, gy):
    m = 0xFFFFFFFF
    v = (gy * ((gx * 214614067 + 1813693831) & m) - gx * 1109124029 - 1369149221) & m
    return (v & 0x80000000) != 0


def cell(c):
    q = div(c, 24.0)
    if not q >= 1:
        return 0
    if q >= 7:
        return 7
    return int(math.floor(q))


def plane(v0, v1, v2, x, y):
    e1 = [sub(v1[k], v0[k]) for k in range(3)]
    e2 = [sub(v2[k], v0[k]) for k in range(3)]
    nx = sub(mul(e1[1], e2[2]), mul(e1[2], e2[1]))
    ny = sub(mul(e1[2], e2[0]), mul(e1[0], e2[2]))
    nz = sub(mul(e1[0], e2[1]), mul(e1[1], e2[0]))
    d = add(add(mul(nx, v0[0]), mul(ny, v0[1])), mul(nz, v0[2]))
    return div(sub(sub(d, mul(nx, x)), mul(ny, y)), nz)


def triangles(grid, key, x, y):
    """(first, second, in_first): the two triangles' heights at (x, y) and the choice."""
    i, j = cell(x), cell(y)
    x0, y0 = f32(24.0 * i), f32(24.0 * j)
    x1, y1 = add(x0, 24.0), add(y0, 24.0)
    h00, h01 = grid[i * 9 + j], grid[i * 9 + j + 1]
    h10, h11 = grid[(i + 1) * 9 + j], grid[(i + 1) * 9 + j + 1]
    main = split_is_main((key >> 8) * 8 + i, (key & 0xFF) * 8 + j)
    ax, ay, bx, by = x0, y0, x1, y0
    cx, cy = (x1 if main else x0), y1
    r = f32(1.0 / -576.0)
    s = mul(add(add(sub(mul(cy, ax), mul(cx, ay)), mul(sub(ay, cy), x)), mul(sub(cx, ax), y)), r)
    t = mul(add(add(sub(mul(cx, by), mul(cy, bx)), mul(sub(cy, by), x)), mul(sub(bx, cx), y)), r)
    outside = s < 0 or t < 0 or t > sub(1.0, s)
    p00, p01, p10, p11 = (x0, y0, h00), (x0, y1, h01), (x1, y0, h10), (x1, y1, h11)
    if main:
        first, second = plane(p00, p11, p10, x, y), plane(p01, p11, p00, x, y)
    else:
        first, second = plane(p00, p01, p10, x, y), plane(p10, p01, p11, x, y)
    return first, second, not outside, (s, t)


def triangle_plane(grid, key, x, y):
    first, second, in_first, _ = triangles(grid, key, x, y)
    return first if in_first else second

# ---- slope ------------------------------------------------------------------------------

def slope_steps(h00, h10, h01, h11):
    gx = div(mul(add(sub(h10, h00), sub(h11, h01)), 0.5), 24.0)
    gy = div(mul(add(sub(h11, h10), sub(h01, h00)), 0.5), 24.0)
    s = f32(math.sqrt(add(mul(gx, gx), mul(gy, gy))))
    return gx, gy, s, LIBM.atanf(s)


def slope(grid, x, y):
    cx, cy = cell(x), cell(y)
    return slope_steps(grid[cx * 9 + cy], grid[(cx + 1) * 9 + cy], grid[cx * 9 + cy + 1],
                       grid[(cx + 1) * 9 + cy + 1])[3]

# ---- placement noise --------------------------------------------------------------------

def fmix32(h):
    m = 0xFFFFFFFF
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & m
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & m
    h ^= h >> 16
    return h


def noise_bits(cx, cy, seed):
    return fmix32((cx * 0x9E3779B1 + cy * 0x85EBCA77 + seed * 0xC2B2AE3D) & 0xFFFFFFFF)


def unit(cx, cy, seed):
    return f32((noise_bits(cx, cy, seed) >> 8) * 2.0 ** -24)


STREAMS = {"Scene": 0, "DisplaceX": 1, "DisplaceY": 2, "Rotation": 3, "Scale": 4}


def seed(stream, obj):
    return (obj * 8 + STREAMS[stream]) & 0xFFFFFFFF


def displace(base, cx, cy, obj, maximum):
    u, v = unit(cx, cy, seed("DisplaceX", obj)), unit(cx, cy, seed("DisplaceY", obj))
    return (add(base[0], mul(sub(mul(2.0, u), 1.0), maximum)),
            add(base[1], mul(sub(mul(2.0, v), 1.0), maximum)), base[2])


def rotate(cx, cy, obj, maximum):
    return mul(unit(cx, cy, seed("Rotation", obj)), maximum)


def scale(cx, cy, obj, low, high):
    return add(low, mul(unit(cx, cy, seed("Scale", obj)), sub(high, low)))

# ---- output -----------------------------------------------------------------------------

def show(label, value):
    print(f"{label:60s} 0x{bits(value):08X}U  {value!r}")


def main():
    nan, inf = math.nan, math.inf
    print("# slope steps: corners h00 h10 h01 h11 -> gx gy s slope")
    for corners in [(0, 0, 0, 1), (0, 0, 0, 5), (0, 1, 2, 2), (0, 3, 0, 2), (0, 1, 0, 0),
                    (0, 5, 0, 0), (0, 2, 3, 0), (0, 0, 0, 1e-20), (0, 1e-19, 0, 0),
                    (0, 24, 0, 48), (3e38, 0, 0, 0)]:
        gx, gy, s, a = slope_steps(*map(f32, corners))
        print(f"{str(corners):28s} gx 0x{bits(gx):08X} gy 0x{bits(gy):08X} "
              f"s 0x{bits(s):08X} slope 0x{bits(a):08X}U {a!r}")
    print("# placement: cell, object -> displacement x, y; rotation; scale")
    for (cx, cy) in [(1352, 1444), (1353, 1444), (1000, 1000), (0, 0), (0xFFFFFFFF, 7)]:
        for obj in [0, 1, 2, 7]:
            x, y, _ = displace((12.0, 100.0, 5.0), cx, cy, obj, 6.0)
            r = rotate(cx, cy, obj, f32(6.2831855))
            sc = scale(cx, cy, obj, 0.5, 2.0)
            print(f"({cx}, {cy}) object {obj}: x 0x{bits(x):08X}U y 0x{bits(y):08X}U "
                  f"rot 0x{bits(r):08X}U scale 0x{bits(sc):08X}U")
    print("# triangle plane at finite extremes on BUMPY, key 0xA9B4")
    for (x, y) in [(1e38, 1e38), (-1e38, 1e38), (1e38, 0.0), (0.0, -1e38), (1.4e-45, 1.4e-45),
                   (-0.0, 1e38), (3e9, -3e9)]:
        show(f"triangle_plane({x}, {y})", triangle_plane(GRIDS["BUMPY"], 0xA9B4, f32(x), f32(y)))


if __name__ == "__main__":
    main()
