#!/usr/bin/env python3
"""The cells beside the lines that would touch the cylinders on an
unshifted grid (x, y = +-10 and +-20 mm): for each of the eight touching
points, the two bricks next to it one layer into the gap (on the
unshifted grid the brick from R1 to R1 + h beyond the rod, the one from
R2 - 2h to R2 - h inside the housing), as X Y T with T the cell's own
temperature (`tevlor cells --box` round the brick centre), when the brick
is whole: a fluid share above 0.999 (a cut brick's centre is not its
fluid's).

    annulus_cells.py FOLDER N TEVLOR"""
import json
import subprocess
import sys

folder, n, tevlor = sys.argv[1], int(sys.argv[2]), sys.argv[3]
h = 0.01 / n


def cells(*args):
    out = subprocess.run([tevlor, "cells", folder, *args, "--json"], capture_output=True, text=True)
    return json.loads(out.stdout) if out.returncode == 0 else None


for r in (0.010 + 0.5 * h, 0.020 - 1.5 * h):
    for ux, uy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        for across in (-0.5 * h, 0.5 * h):
            x, y = ux * r + uy * across, uy * r + ux * across
            found = cells("--find", f"at={x:.9g},{y:.9g},0.005")
            if found is None or found["cell"]["fluid_volume_share"] < 0.999:
                continue
            cx, cy = found["cell"]["center"][:2]
            box = f"{cx - h / 4:.9g},{cx + h / 4:.9g},{cy - h / 4:.9g},{cy + h / 4:.9g},0,0.01"
            mean = cells("--box", box, "--param", "Temperature")
            if mean is not None and mean["count"] == 1:
                print(f"{cx:.9g} {cy:.9g} {mean['params']['Temperature']['mean']:.12g}")
