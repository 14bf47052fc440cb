#!/usr/bin/env python3
"""Writes the differentially heated square box of air as a two-dimensional
tevlor task: the cavity [0, L]^2 x [0, D] of box.step (L = 0.2 m, D = 0.01
m, walls 5 mm thick), its left wall dT/2 above and its right wall dT/2
below 293.2 K, the other walls adiabatic, gravity -9.81 along y, N x N cells
with the walls on grid lines; dT gives the Rayleigh number RA with air's
properties as the system's database gives them at 293.2 K. The domain's
depth is the cavity's, so the wall heat flows are those of depth D.

    heated_box_case.py FOLDER N RA [ITERATIONS]

FOLDER must hold box.step; project.json is written beside it. The run
goes on to ITERATIONS (4000 by default) or until both wall heat flows have
settled: goal criteria far below what a converged run's swing can reach
keep the goals from ending it first."""
import json
import sys

folder, n, ra = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
iterations = int(sys.argv[4]) if len(sys.argv) > 4 else 4000
L, D, T0 = 0.2, 0.01, 293.2
rho = 101325.0 * 0.02896 / (8.3144 * T0)
mu = 1.33e-5 + (T0 - 200.0) * (1.85e-5 - 1.33e-5) / 100.0
nu = mu / rho
alpha = nu / 0.71
dT = ra * nu * alpha / (9.81 / T0 * L ** 3)
h = L / n
wall = lambda name, x, t: {"name": name, "type": "real_wall", "faces": [{"at": [x, L / 2, D / 2]}],
                           "values": {"wall_temperature": t}}
goal = lambda name, x: {"name": name, "type": "surface_heat_flow", "faces": [{"at": [x, L / 2, D / 2]}],
                        "values": {"parameter": 6}}
project = {
    "version": 1, "model": "box.step", "plane": 3, "fluid": "Air", "flow": "laminar",
    "gravity": [0, -9.81, 0], "initial": {"temperature": T0},
    "domain": {"min": [-h, -h, 0.0], "max": [L + h, L + h, D]},
    "mesh": {"base_cells": [n + 2, n + 2, 1]},
    "conditions": [wall("Hot wall", 0.0, T0 + dT / 2), wall("Cold wall", L, T0 - dT / 2)],
    "goals": [goal("Hot heat", 0.0), goal("Cold heat", L)],
    "calculation": {"max_iterations": iterations, "max_travels": 1000000,
                    "goal_criteria": {"Hot heat": 1e-12, "Cold heat": 1e-12}},
}
with open(f"{folder}/project.json", "w") as out:
    json.dump(project, out, indent=1)
print(f"{dT:.9g}")
