#!/usr/bin/env python3
"""Writes the lid-driven square cavity as a two-dimensional tevlor task:
the section of examples/channel's model at x = 30 mm (flat along x, past
its block) is a square cavity of L = 36 mm (y and z from 2 to 38 mm)
inside 2 mm walls; its top wall (z = 38 mm) slides along +y at the lid
speed U = Re nu / L. N x N cells over the cavity, the walls on grid lines
(one row of cells in the walls around it), as simpleFoam's blockMesh
fills the square.

    cavity_case.py FOLDER N RE ITERATIONS [grid|mid] [OFFSET]

With "mid" the grid is shifted by half a cell, so that the walls cut
their cells in the middle (N + 1 control volumes across, the rim ones
half cells), as examples/duct places its walls. OFFSET (with "grid", a
share of a cell, 0 by default) moves the grid lines next to the four
walls by OFFSET h_0 (h_0 = L / N) away from the cavity's centre, N cells
staying between them: above 0 the cells beside the walls reach into
them, the walls cutting them at 1 - OFFSET of a cell; below 0 those cells
are whole and the walls cut the rows outside them, leaving them -OFFSET
of a cell of fluid.

FOLDER must hold channel.step; project.json is written beside it."""
import json
import sys

folder, n, re_, iterations = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
placement = sys.argv[5] if len(sys.argv) > 5 else "grid"
offset = float(sys.argv[6]) if len(sys.argv) > 6 and placement == "grid" else 0.0
L, nu = 0.036, 1.0012417e-3 / 998.183
U = re_ * nu / L
rim = 1.5 if placement == "mid" else 1.0  # cells outside the cavity on each side
# The N cells span L + 2 OFFSET h_0 (h_0 = L / N); one row of cells of
# that size lies outside them on each side.
s = offset * L / n
h = (L + 2 * s) / n
lo, hi = 0.002 - s - rim * h, 0.038 + s + rim * h
project = {
    "version": 1, "model": "channel.step", "plane": 1, "fluid": "Water", "flow": "laminar",
    "domain": {"min": [0.025, lo, lo], "max": [0.035, hi, hi]},
    "mesh": {"base_cells": [1, n + round(2 * rim), n + round(2 * rim)]},
    "conditions": [
        {"name": "Lid", "type": "real_wall", "faces": [{"at": [0.03, 0.02, 0.038]}],
         "values": {"wall_velocity": [0, U, 0]}},
    ],
    "goals": [
        {"name": "Lid shear", "type": "surface_shear_force", "faces": [{"at": [0.03, 0.02, 0.038]}],
         "values": {"parameter": 19}},
    ],
    # A criterion far below what the run reaches and an analysis interval
    # longer than the run: it goes to its iteration limit.
    "calculation": {"max_iterations": iterations, "max_travels": 100000, "analysis_interval": 50000,
                    "goal_criteria": {"Lid shear": 1e-20}},
}
with open(f"{folder}/project.json", "w") as out:
    json.dump(project, out, indent=1)
