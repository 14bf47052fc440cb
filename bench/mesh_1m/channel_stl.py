#!/usr/bin/env python3
"""Write the fluid boundary of the channel example as an ASCII STL.

The channel's cavity (x 2..98, y 2..38, z 2..38 mm) and the heated block
(x 40..60, y 12..28, z 6..16 mm), two solids ("walls", "block"); lengths in
metres. The boxes are the ones source/host/cli/make_examples.cpp builds.
"""
import sys

CAVITY = ((0.002, 0.002, 0.002), (0.098, 0.038, 0.038))
BLOCK = ((0.040, 0.012, 0.006), (0.060, 0.028, 0.016))


def box_triangles(lo, hi):
    """Twelve triangles of an axis-aligned box, normals outward."""
    corners = [(hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1],
                hi[2] if i & 4 else lo[2]) for i in range(8)]
    quads = [(0, 4, 6, 2), (1, 3, 7, 5), (0, 1, 5, 4),
             (2, 6, 7, 3), (0, 2, 3, 1), (4, 5, 7, 6)]
    for a, b, c, d in quads:
        yield corners[a], corners[b], corners[c]
        yield corners[a], corners[c], corners[d]


def write_solid(out, name, lo, hi):
    out.write(f"solid {name}\n")
    for tri in box_triangles(lo, hi):
        out.write("  facet normal 0 0 0\n    outer loop\n")
        for p in tri:
            out.write(f"      vertex {p[0]:.6f} {p[1]:.6f} {p[2]:.6f}\n")
        out.write("    endloop\n  endfacet\n")
    out.write(f"endsolid {name}\n")


def main():
    with open(sys.argv[1], "w") as out:
        write_solid(out, "walls", *CAVITY)
        write_solid(out, "block", *BLOCK)


if __name__ == "__main__":
    main()
