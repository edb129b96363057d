#!/usr/bin/python3
"""Writes nearest_colour_reference.h: what the nearest-colour mapping must give,
worked out apart from the program's code.

The palette comes from the end-to-end tests' model (tests/e2e/zel.py) and the
distance is the weighted formula in double precision,

    m = (R + pR) * 0.5
    d = dR*dR*(2 + m/256) + 4*dG*dG + dB*dB*(2 + (255 - m)/256),

in which every value is a multiple of 1/512 below 2**20, so ties are exact.
The lowest index wins a tie.

The header holds
  - colours on decision boundaries: for each small change of the formula (a
    weight off by one 512th, a constant of 256 for 255, the weights swapped,
    the other index winning ties, ...), the colours nearest the boundary that
    the change moves, with the index the unchanged formula gives;
  - a digest (64-bit FNV-1a) of the index of every one of the 2**24 opaque
    colours, red slowest and blue fastest, and one digest per red value so
    that a mismatch says where it lies.

Needs numpy (Debian's python3-numpy, hence the interpreter path above) and
takes a few minutes. Run it from anywhere: the header is written beside it."""

import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import zel  # noqa: E402

OUTPUT = os.path.join(HERE, "nearest_colour_reference.h")
ROWS_PER_CHANGE = 2
# Colours named on their own; each is listed under the first change that moves it.
EXTRA_COLOURS = [(216, 136, 86)]

FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
MASK = (1 << 64) - 1


def entries():
    """Indices 1..255 without repeats (a repeated colour keeps its first index), and their RGB."""
    indices, seen = [], set()
    for index in range(1, 256):
        rgb = zel.PALETTE_RGB[index]
        if rgb not in seen:
            seen.add(rgb)
            indices.append(index)
    rgb = np.array([[zel.PALETTE_RGB[i] >> 16, (zel.PALETTE_RGB[i] >> 8) & 255, zel.PALETTE_RGB[i] & 255]
                    for i in indices], dtype=np.float64)
    return np.array(indices), rgb


INDICES, ENTRY_RGB = entries()
PR, PG, PB = ENTRY_RGB[:, 0], ENTRY_RGB[:, 1], ENTRY_RGB[:, 2]


class Formula:
    """The distance with its constants as parameters; the defaults are the right ones."""

    def __init__(self, name, red_base=2.0, red_slope=256.0, green=4.0, blue_base=2.0, blue_constant=255.0,
                 blue_slope=256.0, mean_factor=0.5, swapped=False, later_wins_ties=False):
        self.name = name
        self.red_base, self.red_slope, self.green = red_base, red_slope, green
        self.blue_base, self.blue_constant, self.blue_slope = blue_base, blue_constant, blue_slope
        self.mean_factor, self.swapped, self.later_wins_ties = mean_factor, swapped, later_wins_ties

    def distances(self, red, green, blue):
        """Distances of colours (arrays of equal length) to every entry, one row per colour."""
        red, green, blue = (np.asarray(c, dtype=np.float64)[:, None] for c in (red, green, blue))
        m = (red + PR) * self.mean_factor
        red_weight = self.red_base + m / self.red_slope
        blue_weight = self.blue_base + (self.blue_constant - m) / self.blue_slope
        if self.swapped:
            red_weight, blue_weight = blue_weight, red_weight
        dr, dg, db = red - PR, green - PG, blue - PB
        return dr * dr * red_weight + self.green * dg * dg + db * db * blue_weight

    def nearest(self, red, green, blue):
        d = self.distances(red, green, blue)
        if self.later_wins_ties:
            return INDICES[d.shape[1] - 1 - np.argmin(d[:, ::-1], axis=1)]
        return INDICES[np.argmin(d, axis=1)]


RIGHT = Formula("right")
STEP = 1.0 / 512
CHANGES = [
    Formula("BlueConstant256", blue_constant=256.0),
    Formula("BlueConstant254", blue_constant=254.0),
    Formula("GreenWeight2040", green=2040.0 / 512),
    Formula("GreenWeightUp", green=4.0 + STEP),
    Formula("GreenWeightDown", green=4.0 - STEP),
    Formula("RedBaseUp", red_base=2.0 + STEP),
    Formula("RedBaseDown", red_base=2.0 - STEP),
    Formula("BlueBaseUp", blue_base=2.0 + STEP),
    Formula("BlueBaseDown", blue_base=2.0 - STEP),
    Formula("RedSlope255", red_slope=255.0),
    Formula("BlueSlope255", blue_slope=255.0),
    Formula("MeanNotHalved", mean_factor=1.0),
    Formula("WeightsSwapped", swapped=True),
    Formula("LaterIndexWinsTies", later_wins_ties=True),
]


def slice_of_red(red):
    """Index and margin (second smallest distance minus smallest) of the 65536
    colours with this red, green slowest."""
    m = (red + PR) * 0.5
    red_term = (red - PR) ** 2 * (2 + m / 256)
    blue_weight = 2 + (255 - m) / 256
    values = np.arange(256, dtype=np.float64)[:, None]
    green_term = 4 * (values - PG) ** 2
    blue_term = (values - PB) ** 2 * blue_weight
    # Each term is exact, so adding them in another order than the formula's changes nothing.
    d = (red_term + green_term)[:, None, :] + blue_term[None, :, :]
    d = d.reshape(65536, len(INDICES))
    best = np.argmin(d, axis=1)
    rows = np.arange(len(best))
    smallest = d[rows, best]
    d[rows, best] = np.inf
    margin = d.min(axis=1) - smallest
    green, blue = np.divmod(rows, 256)
    return green, blue, INDICES[best], margin


def digest(data, state=FNV_OFFSET):
    for byte in data:
        state = ((state ^ byte) * FNV_PRIME) & MASK
    return state


def main():
    # Per change: (margin, r, g, b, index) of the colours it moves, nearest the boundary first.
    moved = {change.name: [] for change in CHANGES}
    whole = FNV_OFFSET
    slices = []
    for red in range(256):
        green, blue, index, margin = slice_of_red(red)
        data = index.astype(np.uint8).tobytes()
        whole = digest(data, whole)
        slices.append(digest(data))
        # Only colours close to a boundary can move under a small change; the
        # large changes move plenty of those too.
        near = np.nonzero(margin <= 64)[0]
        near = near[np.lexsort((blue[near], green[near], margin[near]))]
        reds = np.full(len(near), red)
        for change in CHANGES:
            if len(near) == 0:
                break
            other = change.nearest(reds, green[near], blue[near])
            for at in np.nonzero(other != index[near])[0][:ROWS_PER_CHANGE]:
                c = near[at]
                moved[change.name].append((float(margin[c]), red, int(green[c]), int(blue[c]), int(index[c])))
        print(f"red {red}", file=sys.stderr, end="\r")
    print(file=sys.stderr)

    rows, taken = [], set()
    for change in CHANGES:
        found = sorted(moved[change.name])
        if not found:
            sys.exit(f"no colour near a boundary moves under {change.name}")
        for margin, r, g, b, index in found[:ROWS_PER_CHANGE]:
            if (r, g, b) in taken:
                continue
            taken.add((r, g, b))
            check = int(RIGHT.nearest([r], [g], [b])[0])
            assert check == index == zel.nearest_index(r, g, b, 255), (r, g, b)
            rows.append((f"{change.name}_R{r}G{g}B{b}", r, g, b, index, margin))
    for r, g, b in EXTRA_COLOURS:
        index = int(RIGHT.nearest([r], [g], [b])[0])
        movers = [c.name for c in CHANGES if int(c.nearest([r], [g], [b])[0]) != index]
        if (r, g, b) not in taken and movers:
            taken.add((r, g, b))
            rows.append((f"{movers[0]}_R{r}G{g}B{b}", r, g, b, index, None))
    write_header(rows, whole, slices)


def write_header(rows, whole, slices):
    lines = [
        "#pragma once",
        "// Generated by make_nearest_colour_reference.py from the palette of the",
        "// end-to-end model and the distance formula in double precision; run it",
        "// again instead of editing this file.",
        "",
        "#include <cstdint>",
        "",
        "namespace nearest_colour_reference {",
        "",
        "struct BoundaryColour {",
        "  const char* name;  // the change of the formula that moves it, and the colour",
        "  int r, g, b;",
        "  int index;  // by the right formula",
        "};",
        "",
        "// Colours within a few 512ths of a tie between two entries.",
        "constexpr BoundaryColour kBoundaryColours[] = {",
    ]
    for name, r, g, b, index, margin in rows:
        note = "" if margin is None else f"  // margin {margin * 512:g}/512"
        lines.append(f'    {{"{name}", {r}, {g}, {b}, {index}}},{note}')
    lines += [
        "};",
        "",
        "// FNV-1a (64 bits) of the index of every opaque colour, red slowest, blue fastest.",
        f"constexpr uint64_t kMappingDigest = 0x{whole:016X}u;",
        "",
        "// The same digest of each red value's 65536 colours on its own.",
        "constexpr uint64_t kRedSliceDigests[256] = {",
    ]
    for start in range(0, 256, 3):
        lines.append("    " + " ".join(f"0x{value:016X}u," for value in slices[start:start + 3]))
    lines += ["};", "", "}  // namespace nearest_colour_reference", ""]
    with open(OUTPUT, "w") as out:
        out.write("\n".join(lines))
    # In the layout the test command checks every source file for.
    subprocess.run(["clang-format", "-i", OUTPUT], check=True)


if __name__ == "__main__":
    main()
