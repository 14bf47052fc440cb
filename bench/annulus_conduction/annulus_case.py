#!/usr/bin/env python3
"""Writes heat conduction across water at rest between two coaxial
cylinders as a two-dimensional tevlor task: R1 = 10 mm (the rod, 303.65 K),
R2 = 20 mm (the housing, 302.65 K), no gravity, N base cells across the
gap (the domain 45 mm square, 4.5 N cells along x and y, one along z,
the grid shifted by a quarter cell along x and y, or with `touching` not
shifted: then from N = 20 on grid lines touch both cylinders).

    annulus_case.py FOLDER N [ITERATIONS] [touching]

The goals (heat flow through the rod's and the housing's faces) have
criteria far below what the run reaches: it goes to its iteration limit
(600 unless given). FOLDER must hold annulus.step."""
import json
import sys

folder, n = sys.argv[1], int(sys.argv[2])
iterations = int(sys.argv[3]) if len(sys.argv) > 3 else 600
touching = len(sys.argv) > 4 and sys.argv[4] == "touching"
cells = round(4.5 * n)
h = 0.01 / n
# Shifted by a quarter cell along x and y, no grid line touches a
# cylinder; unshifted, the bricks beside each touching point hold slivers
# of fluid or of rod.
shift = 0.0 if touching else h / 4
T1, T2 = 303.65, 302.65
project = {
    "version": 1, "name": "Annulus", "model": "annulus.step", "plane": 3, "fluid": "Water", "flow": "laminar",
    "initial": {"temperature": 0.5 * (T1 + T2)},
    "domain": {"min": [-0.0225 + shift, -0.0225 + shift, -0.0005], "max": [0.0225 + shift, 0.0225 + shift, 0.0105]},
    "mesh": {"base_cells": [cells, cells, 1], "tessellation_tolerance": 1e-6},
    "conditions": [
        {"name": "Rod", "type": "real_wall", "faces": [{"at": [0.01, 0, 0.005]}], "values": {"wall_temperature": T1}},
        {"name": "Housing", "type": "real_wall", "faces": [{"at": [0.02, 0, 0.005]}],
         "values": {"wall_temperature": T2}},
    ],
    "goals": [
        {"name": "Rod heat", "type": "surface_heat_flow", "faces": [{"at": [0.01, 0, 0.005]}],
         "values": {"parameter": 6}},
        {"name": "Housing heat", "type": "surface_heat_flow", "faces": [{"at": [0.02, 0, 0.005]}],
         "values": {"parameter": 6}},
    ],
    "calculation": {"max_iterations": iterations, "max_travels": 100000,
                    "goal_criteria": {"Rod heat": 1e-15, "Housing heat": 1e-15}},
}
with open(f"{folder}/project.json", "w") as out:
    json.dump(project, out, indent=1)
