#!/usr/bin/env python3
"""Writes the plane duct (examples/duct's model, walls 10 mm apart) as a
two-dimensional tevlor task with N cells across the gap, the walls either
at cell mid-planes ("mid") or on grid lines ("grid"), 1 mm cells along the
flow, mean 0.01 m/s.

    duct_case.py FOLDER N mid|grid

FOLDER must hold duct.step; project.json is written beside it."""
import json
import sys

folder, n, placement = sys.argv[1], int(sys.argv[2]), sys.argv[3]
d = 0.01 / n
# Rows of cells outside the walls: a cell and a half puts the walls on
# cell mid-planes, one whole cell puts them on grid lines.
rim = 1.5 if placement == "mid" else 1.0
xrim = 1.5e-3 if placement == "mid" else 1e-3
depth = 0.009  # the domain's thickness takes in the side walls (z 0 to 8 mm)
project = {
    "version": 1, "model": "duct.step", "plane": 3, "fluid": "Water",
    "domain": {"min": [0.001 - xrim, 0.001 - rim * d, -0.0005],
               "max": [0.101 + xrim, 0.011 + rim * d, 0.0085]},
    "mesh": {"base_cells": [100 + round(2 * xrim / 1e-3), n + round(2 * rim), 1]},
    "conditions": [
        {"name": "Real Wall 1", "type": "real_wall",
         "faces": [{"at": [0.05, 0.001, 0.004]}, {"at": [0.05, 0.011, 0.004]}]},
        {"name": "Inlet Volume Flow 1", "type": "inlet_volume_flow",
         "faces": [{"at": [0.001, 0.006, 0.004]}],
         "values": {"volume_flow": 0.01 * 0.01 * depth, "temperature": 293.2}},
        {"name": "Environment Pressure 1", "type": "outlet_environment_pressure",
         "faces": [{"at": [0.101, 0.006, 0.004]}],
         "values": {"pressure": 101325.0, "temperature": 293.2}},
    ],
    "calculation": {"max_iterations": 400, "max_travels": 4},
    "settings": {"a": {"115": -1}},
}
with open(f"{folder}/project.json", "w") as out:
    json.dump(project, out, indent=1)
