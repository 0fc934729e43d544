#!/usr/bin/env python3
"""An independent model of the library's documented arithmetic, for the exact-value tables.

Every operation is done in Python's double precision and rounded to single precision at once,
which gives the correctly rounded single-precision result of +, -, *, / and the square root
(double carries more than twice the 24 bits of a float, so the second rounding cannot move it).
The slope's arctangent is the C library's atanf, as the library's is. Nothing here reads the
library's code: it follows the formulas written in the public headers.

    tools/float32_reference.py            prints the expected bits of every row the height and
                                          placement tables take from it
    tools/float32_reference.py --check-tables FILE
                                          checks that the bilinear, triangle-plane and slope
                                          tables in FILE (height_exactness_tests.cpp) carry
                                          these bits, row for row
    tools/float32_reference.py --sweep    prints the golden sweep's portable digest file, made
                                          here from the same inputs (compare it with
                                          tools/golden_sweep.digest)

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
    """(first, second, in_first, (s, t)): the two triangles' heights at (x, y), the choice, and
    the rounded barycentric weights that made it."""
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
    outside = s < 0 or t < 0 or (t > sub(1.0, s) and y < y0)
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

# ---- the golden sweep's portable digest --------------------------------------------------

class Lcg:
    def __init__(self, state):
        self.state = state

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state

    def within(self, low, high):
        span = (high - low) * 64
        return f32((self.next() % span + low * 64) * 2.0 ** -6)


def canonical(value):
    return 0x7FC00000 if math.isnan(value) else bits(value)


def steepness(grid, x, y):
    cx, cy = cell(x), cell(y)
    return slope_steps(grid[cx * 9 + cy], grid[(cx + 1) * 9 + cy], grid[cx * 9 + cy + 1],
                       grid[(cx + 1) * 9 + cy + 1])[2]


def sweep_samples():
    gen = Lcg(12345)
    noisy = [0.0] * 81
    for n in range(81):
        noisy[n] = gen.within(-500, 1500)
    extreme = [f32(3e38) if n % 3 == 0 else (f32(-1e-38) if n % 3 == 1 else f32(1e20))
               for n in range(81)]
    grids = [GRIDS["BUMPY"], GRIDS["RAMP"], noisy, extreme]
    lattice = []
    for k in range(9):
        line = f32(24 * k)
        lattice += [line, from_bits(0x80000001 if k == 0 else bits(line) - 1),
                    from_bits(bits(line) + 1), f32(24 * k + 12)]
    lattice += [-0.0, math.nan, math.inf, -math.inf, f32(1e30), f32(-1e30), f32(3e9),
                f32(-3e9), f32(1e-30), -24.0, 200.0, 1000.0]
    keys = [0xA9B4, 0x0000, 0xFFFF, 0x1234]
    samples = []
    gen = Lcg(2024)
    for g, grid in enumerate(grids):
        positions = [(x, y) for x in lattice for y in lattice]
        while len(positions) < 12800:
            positions.append((gen.within(-40, 232), gen.within(-40, 232)))
        for p, (x, y) in enumerate(positions):
            xb, yb, key = canonical(x), canonical(y), keys[p % 4]
            samples.append((0, g, 0, xb, yb, canonical(bilinear(grid, x, y))))
            samples.append((1, g, key, xb, yb, canonical(triangle_plane(grid, key, x, y))))
            samples.append((2, g, 0, xb, yb, canonical(steepness(grid, x, y))))
    for gx in range(96):
        for gy in range(96):
            cx, cy = gx * 21 + 1350, gy * 23 + 1440
            samples.append((3, 0, cx, cy, 0, 1 if split_is_main(cx, cy) else 0))
    gen = Lcg(77)
    tables = [[f32(k) for k in range(256)], [f32(2 * k) for k in range(256)], [5.0] * 256]
    tables.append([gen.within(-1000, 1000) for _ in range(256)])
    patterns = [[24 * i for i in range(9) for j in range(9)], list(range(81)),
                [{(0, 0): 10, (0, 1): 30, (1, 0): 20, (1, 1): 40}.get((i, j), 0)
                 for i in range(9) for j in range(9)]]
    patterns.append([gen.next() >> 24 for _ in range(81)])
    record_set = 0
    for table in tables:
        for pattern in patterns:
            for n in range(81):
                samples.append((4, record_set, n, 0, 0, canonical(table[pattern[n]])))
            record_set += 1
    return samples


def fnv_digest(samples):
    h = 0xCBF29CE484222325
    for sample in samples:
        for word in sample:
            for byte in range(4):
                h ^= (word >> (8 * byte)) & 0xFF
                h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def print_sweep_digest():
    samples = sweep_samples()
    print("# golden sweep: grid, bilinear, triangle plane, split direction and slope steepness, "
          "on every platform")
    print(f"samples {len(samples)}")
    print(f"total {fnv_digest(samples):016x}")
    for start in range(0, len(samples), 1024):
        print(f"chunk {start} {fnv_digest(samples[start:start + 1024]):016x}")

# ---- output -----------------------------------------------------------------------------

def show(label, value):
    print(f"{label:60s} 0x{bits(value):08X}U  {value!r}")


# The inputs of the exactness suite's tables, row for row (height_exactness_tests.cpp).
ULP_BELOW_192, ULP_ABOVE_24, ULP_BELOW_48 = from_bits(0x433FFFFF), from_bits(0x41C00001), \
    from_bits(0x423FFFFF)
BILINEAR_ROWS = [
    ("STEP3", 50.0, 0.0), ("BUMPY", 0.0, 0.0), ("BUMPY", 24.0, 48.0), ("BUMPY", 72.0, 96.0),
    ("BUMPY", 12.0, 12.0), ("BUMPY", 100.0, 132.0), ("BUMPY", 50.0, 100.0),
    ("BUMPY", 40.0, 80.0), ("BUMPY", 180.0, 30.0), ("BUMPY", ULP_BELOW_192, 5.0),
    ("BUMPY", 192.0, 100.0), ("BUMPY", 250.0, 100.0), ("BUMPY", 1e30, -1e30),
    ("BUMPY", -0.0, -0.0), ("BUMPY", math.inf, -math.inf),
    ("BUMPY", ULP_ABOVE_24, ULP_BELOW_48), ("BUMPY", 1e-30, 5.0),
]
PLANE_ROWS = [
    ("RAMP", 0xA9B4, 200.0, 12.0), ("RAMP", 0xA9B4, -24.0, 100.0), ("RAMP", 0xA9B4, 40.0, 80.0),
    ("NONPLANAR", 0xA9B4, 18.0, 6.0), ("NONPLANAR", 0xA9B4, 6.0, 12.0),
    ("NONPLANAR", 0xA9B4, 12.0, 12.0), ("NONPLANAR", 0xA9B4, -12.0, 12.0),
    ("NONPLANAR", 0xA9B4, 12.0, -12.0), ("BUMPY", 0xA9B4, 72.0, 96.0),
    ("BUMPY", 0xA9B4, 12.0, 12.0), ("BUMPY", 0xA9B4, 108.0, 108.0),
    ("BUMPY", 0xA9B4, 50.0, 100.0), ("BUMPY", 0xA9B4, 30.0, 40.0), ("BUMPY", 0x0000, 30.0, 40.0),
    ("BUMPY", 0xA9B4, 130.0, 20.0), ("BUMPY", 0xFFFF, 130.0, 20.0),
    ("BUMPY", 0xA9B4, 10.0, 100.0), ("BUMPY", 0xA9B4, 150.0, 170.0),
    ("BUMPY", 0xA9B4, ULP_BELOW_48, ULP_ABOVE_24), ("BUMPY", 0xA9B4, 192.0, 192.0),
    ("BUMPY", 0xA9B4, ULP_BELOW_192, 0.0), ("BUMPY", 0xA9B4, -0.0, -0.0),
    ("BUMPY", 0xA9B4, 1000.0, -1000.0),
    ("BUMPY", 0xA9B4, from_bits(0x404E6E27), from_bits(0x404E6E27)),
    ("BUMPY", 0xA9B4, from_bits(0x42ABEE96), from_bits(0x42D4116A)),
    ("BUMPY", 0xA9B4, from_bits(0x417A5CB5), 0.0),
    ("BUMPY", 0xA9B4, from_bits(0x42934BB7), from_bits(0x3FD2EDC0)),
    ("BUMPY", 0xA9B4, 3e9, -3e9), ("BUMPY", 0xA9B4, 1e38, 0.0), ("BUMPY", 0xA9B4, -1e38, 1e38),
    ("BUMPY", 0xA9B4, 1e38, 1e38), ("BUMPY", 0xA9B4, 1.4e-45, 1.4e-45),
]
SLOPE_ROWS = [
    ("RAMP", 60.0, 60.0), ("BUMPY", 12.0, 12.0), ("BUMPY", 60.0, 60.0), ("BUMPY", 100.0, 132.0),
    ("BUMPY", 180.0, 30.0), ("BUMPY", -5.0, 300.0), ("BUMPY", math.inf, -math.inf),
    ("BUMPY", 48.0, 71.99999),
]


def main():
    nan, inf = math.nan, math.inf
    print("# bilinear table: terrain, x, y -> bits")
    for terrain, x, y in BILINEAR_ROWS:
        show(f"{terrain} ({x!r}, {y!r})", bilinear(GRIDS[terrain], f32(x), f32(y)))
    print("# triangle plane table: terrain, key, x, y -> bits (a NaN row takes any NaN)")
    for terrain, key, x, y in PLANE_ROWS:
        show(f"{terrain} 0x{key:04X} ({x!r}, {y!r})",
             triangle_plane(GRIDS[terrain], key, f32(x), f32(y)))
    print("# slope table: terrain, x, y -> bits")
    for terrain, x, y in SLOPE_ROWS:
        show(f"{terrain} ({x!r}, {y!r})", slope(GRIDS[terrain], f32(x), f32(y)))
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


def check_tables(path):
    """0 when every row of the three tables in the C++ file has the model's bits."""
    import re
    text = open(path, encoding="utf-8").read()
    problems = 0
    for name, rows, sample in [
            ("BILINEAR_CASES", BILINEAR_ROWS, lambda r: bilinear(GRIDS[r[0]], f32(r[1]), f32(r[2]))),
            ("PLANE_CASES", PLANE_ROWS,
             lambda r: triangle_plane(GRIDS[r[0]], r[1], f32(r[2]), f32(r[3]))),
            ("SLOPE_CASES", SLOPE_ROWS, lambda r: slope(GRIDS[r[0]], f32(r[1]), f32(r[2])))]:
        start = text.index(name + "{{")
        table = text[start:text.index("}};", start)]
        carried = re.findall(r"(0x[0-9A-F]{8}U|ANY_NAN)\},", table)
        if len(carried) != len(rows):
            print(f"{name}: {len(carried)} rows in {path}, {len(rows)} here")
            problems += 1
            continue
        for k, (row, expected) in enumerate(zip(rows, carried)):
            got = sample(row)
            ok = math.isnan(got) if expected == "ANY_NAN" else f"0x{bits(got):08X}U" == expected
            if not ok:
                print(f"{name} row {k} {row}: the table has {expected}, the model 0x{bits(got):08X}U")
                problems += 1
    print("tables: every row has the model's bits" if problems == 0 else f"{problems} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--sweep"]:
        print_sweep_digest()
    elif len(sys.argv) == 3 and sys.argv[1] == "--check-tables":
        sys.exit(check_tables(sys.argv[2]))
    else:
        main()
