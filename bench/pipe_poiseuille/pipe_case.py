#!/usr/bin/env python3
"""Writes the laminar pipe (examples/pipe's model: radius 10 mm, the fluid
from z = 5 to 105 mm) as a tevlor project with N base cells across the
diameter and 2.5 mm cells along the flow.

    pipe_case.py FOLDER N [velocity|flow] [TOLERANCE] [ITERATIONS]

The inlet delivers a mean U = 1e-3 m/s (Re 20 on the diameter) either as
the volume flow U pi R^2 ("flow", the default) or as the velocity U on the
inlet's faces ("velocity"). TOLERANCE is the chord tolerance of the
model's triangles (m; 1e-6 unless given, "default" for the project's
default). ITERATIONS (300 unless given) ends the run. The walls of the pipe are real
walls, the flow laminar; the grid puts a grid line on the axis and on the
radius R along x and y. FOLDER must hold pipe.step."""
import json
import math
import sys

folder, n = sys.argv[1], int(sys.argv[2])
inlet = sys.argv[3] if len(sys.argv) > 3 else "flow"
tolerance = sys.argv[4] if len(sys.argv) > 4 else "1e-6"
iterations = int(sys.argv[5]) if len(sys.argv) > 5 else 300
R, U = 0.010, 1e-3
h = 2 * R / n
half = R + h  # one cell row outside the wall on each side
if inlet == "flow":
    values = {"volume_flow": U * math.pi * R * R, "temperature": 293.2}
    kind = "inlet_volume_flow"
else:
    values = {"velocity": U, "temperature": 293.2}
    kind = "inlet_velocity"
project = {
    "version": 1, "name": "Pipe", "model": "pipe.step", "fluid": "Water", "flow": "laminar",
    "domain": {"min": [-half, -half, 0.0025], "max": [half, half, 0.1075]},
    "mesh": {"base_cells": [n + 2, n + 2, 42]},
    "conditions": [
        {"name": "Inlet 1", "type": kind, "faces": [{"at": [0.0, 0.0, 0.005]}], "values": values},
        {"name": "Environment Pressure 1", "type": "outlet_environment_pressure",
         "faces": [{"at": [0.0, 0.0, 0.105]}], "values": {"pressure": 101325.0, "temperature": 293.2}},
    ],
    "goals": [
        {"name": "SG Mass Flow Rate Inlet", "type": "surface_mass_flow",
         "faces": [{"at": [0.0, 0.0, 0.005]}], "values": {"parameter": 3}},
        {"name": "SG Av Static Pressure Inlet", "type": "surface_average",
         "faces": [{"at": [0.0, 0.0, 0.005]}], "values": {"parameter": 0}},
    ],
    # The goals' criteria are far below what the run reaches, so that it
    # goes to its iteration limit: the bench compares converged fields.
    "calculation": {"max_iterations": iterations, "max_travels": 1000,
                    "goal_criteria": {"SG Mass Flow Rate Inlet": 1e-15, "SG Av Static Pressure Inlet": 1e-12}},
}
if tolerance != "default":
    project["mesh"]["tessellation_tolerance"] = float(tolerance)
with open(f"{folder}/project.json", "w") as out:
    json.dump(project, out, indent=1)
