#!/usr/bin/env python3
"""Generates the three despill LUTs of the application bundle.

Each LUT takes the saturation out of the colours whose hue lies near its key colour (red, green
or blue backdrop spill) and leaves the other colours nearly unchanged. The output is a .3dl text
LUT in mesh form: a comment line, "3DMESH", "Mesh 4 10", the 17 input positions 0, 64, ..., 960,
1023, an empty line, then 17^3 lines of three 10-bit outputs (red, green, blue), blue varying
fastest, every line ended by CR LF.

A handful of nodes are fixed values that the keying code and its users rely on (the key colour
itself, mid grey, white and the neighbouring secondaries). The smooth desaturation field is
computed first; each fixed node's difference is then spread over its neighbourhood with a small
compact kernel, so the fixed nodes come out exactly while the table stays smooth.

Usage: tools/make_desaturation_luts.py [output folder]   (default: resources/app/images)
"""

import colorsys
import math
import os
import sys

GRID = 17
MAX = 1023
# Grid coordinate k stands for the 10-bit input min(64 k, 1023).
INPUTS = [min(64 * k, MAX) for k in range(GRID)]

# Fixed nodes per key colour, by grid coordinates (red, green, blue) -> output (red, green, blue).
TOP, MID = GRID - 1, GRID // 2
KEYS = {
    "red": {
        "hue": 0.0,
        "grey": 540 / MAX,
        # Fraction of the desaturation at 60 degrees towards lower hues (magenta side) and
        # towards higher hues (yellow side).
        "reach": {"lower": 1.0, "upper": 0.0},
        "fixed": {
            (TOP, 0, 0): (540, 540, 540),
            (MID, MID, MID): (512, 512, 512),
            (TOP, TOP, TOP): (1008, 1016, 1012),
            (TOP, 0, TOP): (540, 540, 540),
        },
    },
    "green": {
        "hue": 120.0,
        "grey": 672 / MAX,
        "reach": {"lower": 0.46, "upper": 0.80},
        "fixed": {
            (0, TOP, 0): (672, 672, 672),
            (MID, MID, MID): (512, 512, 512),
            (TOP, TOP, TOP): (1008, 1008, 1012),
            (0, TOP, TOP): (532, 732, 736),
            (TOP, TOP, 0): (840, 848, 296),
            (TOP, 0, 0): (1012, 0, 0),
            (0, 0, TOP): (0, 0, 1012),
        },
    },
    "blue": {
        "hue": 240.0,
        "grey": 320 / MAX,
        "reach": {"lower": 1.0, "upper": 0.61},
        "fixed": {
            (0, 0, TOP): (320, 320, 320),
            (MID, MID, MID): (512, 512, 512),
            (TOP, TOP, TOP): (1012, 1012, 1008),
            (0, TOP, TOP): (668, 668, 668),
            (TOP, 0, TOP): (780, 384, 780),
        },
    },
}

# Grid distance over which a fixed node's correction fades out; the fixed nodes of one table
# lie at least 8 grid steps apart, so their corrections never overlap.
KERNEL_RADIUS = 4.0


def smoothstep(x):
    x = min(max(x, 0.0), 1.0)
    return x * x * (3.0 - 2.0 * x)


def hue_weight(hue, key_hue, reach):
    """Share of the desaturation by hue: full within 30 degrees of the key, the side's reach at
    60 degrees, nothing beyond 90 degrees."""
    delta = (hue - key_hue + 540.0) % 360.0 - 180.0
    side = reach["upper"] if delta > 0 else reach["lower"]
    d = abs(delta)
    if d <= 30.0:
        return 1.0
    if d <= 60.0:
        return 1.0 + (side - 1.0) * smoothstep((d - 30.0) / 30.0)
    if d <= 90.0:
        return side * (1.0 - smoothstep((d - 60.0) / 30.0))
    return 0.0


def smooth_field(key):
    """Output of every node before the fixed nodes are applied, on the 0..1 scale."""
    field = {}
    for r in range(GRID):
        for g in range(GRID):
            for b in range(GRID):
                rgb = [INPUTS[r] / MAX, INPUTS[g] / MAX, INPUTS[b] / MAX]
                h, s, v = colorsys.rgb_to_hsv(*rgb)
                # A slight compression of the brightest values keeps highlights off the limit.
                base = [c * (1.0 - 0.011 * v ** 4) for c in rgb]
                # Spill tints are rarely fully saturated: half saturation already counts in full.
                w = hue_weight(h * 360.0, key["hue"], key["reach"]) * smoothstep(s / 0.5)
                # Saturated key colours turn into the key's grey level; colours further round the
                # hue circle into their own mean level.
                near = 1.0 - min(abs((h * 360.0 - key["hue"] + 540.0) % 360.0 - 180.0) / 60.0, 1.0)
                grey = (key["grey"] * near + (sum(base) / 3.0 / max(v, 1e-9)) * (1.0 - near)) * v
                field[(r, g, b)] = [(1.0 - w) * c + w * grey for c in base]
    return field


def build(key):
    field = smooth_field(key)
    corrections = []
    for node, target in key["fixed"].items():
        have = field[node]
        corrections.append((node, [t / MAX - c for t, c in zip(target, have)]))
    table = {}
    for node, value in field.items():
        out = list(value)
        for anchor, delta in corrections:
            d = math.dist(node, anchor)
            if d < KERNEL_RADIUS:
                k = (1.0 - d / KERNEL_RADIUS) ** 2
                out = [o + k * dc for o, dc in zip(out, delta)]
        table[node] = [min(max(int(math.floor(o * MAX + 0.5)), 0), MAX) for o in out]
    for node, target in key["fixed"].items():
        assert tuple(table[node]) == target, (node, table[node], target)
    return table


def write(path, name, table):
    lines = [
        "# Orvessa despill LUT for a %s key: takes the saturation out of hues near the key colour" % name,
        "3DMESH",
        "Mesh 4 10",
        " ".join(str(i) for i in INPUTS),
        "",
    ]
    for r in range(GRID):
        for g in range(GRID):
            for b in range(GRID):
                lines.append("%d %d %d" % tuple(table[(r, g, b)]))
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "app", "images")
    os.makedirs(folder, exist_ok=True)
    for name, key in KEYS.items():
        write(os.path.join(folder, "LUT_desaturate_%s.3dl" % name), name, build(key))


if __name__ == "__main__":
    main()
