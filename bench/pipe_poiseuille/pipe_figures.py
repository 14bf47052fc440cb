#!/usr/bin/env python3
"""Prints the pipe bench's tables from the files run.sh leaves in its work
folder: the run times and counts (NAME.txt), tevlor's probes, cell rows,
wall loads, mesh summaries and inlet mass flow; simpleFoam's fields (cell
centres, U, p of the last time).

    pipe_figures.py WORK RHO MU"""
import math
import re
import sys
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from foam_fields import internal  # noqa: E402

work, rho, mu = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
R, U, L = 0.010, 1e-3, 0.100
G = 8 * mu * U / R**2  # Hagen-Poiseuille's pressure gradient for the mean U
z0, z1 = 0.045, 0.085


def slope(points):
    """Least-squares slope of (z, p) pairs."""
    n = len(points)
    mz = sum(z for z, _ in points) / n
    mp = sum(p for _, p in points) / n
    return sum((z - mz) * (p - mp) for z, p in points) / sum((z - mz) ** 2 for z, _ in points)


def times(name):
    t = open(f"{work}/{name}.txt").read().split()
    return float(t[1]) - float(t[0]), float(t[2]) - float(t[1]), t[3], t[4]


def axis_from_cells(values):
    """2 U estimated from the cells nearest the axis: u / (1 - r^2 / R^2)."""
    return sum(u / (1 - r * r / R**2) for r, u in values) / len(values)


def tevlor(name, n):
    p = [tuple(map(float, line.split())) for line in open(f"{work}/{name}_p.txt")]
    dpdz = -slope(p)
    probe_axis = float(open(f"{work}/{name}_axis.txt").read())
    h = 2 * R / n
    cells = {}
    for line in open(f"{work}/{name}_row.csv"):
        parts = line.strip().split(",")
        if len(parts) < 7 or parts[0] == "param":
            continue
        s = float(parts[2]) / h
        i = math.floor(s)
        if abs(s - i - 0.5) < 0.45:
            cells[i] = float(parts[5])
    near = [(math.hypot(0.5 * h, 0.5 * h), cells[i]) for i in (-1, 0)]
    info = open(f"{work}/{name}_meshinfo.txt").read()
    volume = float(re.search(r"fluid volume: ([-+0-9.eE]+)", info).group(1))
    mflow = float(open(f"{work}/{name}_mflow.txt").read())
    area = force = 0.0
    for line in open(f"{work}/{name}_wall.txt"):
        f = line.split()
        if len(f) == 10 and f[0].isdigit():
            v = [float(x) for x in f[1:]]
            if z0 - 0.005 + 1e-6 < v[2] < z1 + 0.005 - 1e-6:
                area += math.sqrt(v[3] ** 2 + v[4] ** 2 + v[5] ** 2)
                force += v[8]
    return {"dpdz": dpdz, "axis": axis_from_cells(near), "probe_axis": probe_axis, "volume": volume,
            "mflow": mflow, "wall_area": area, "wall_force": force}


def foam(n):
    case = f"{work}/foam_{n}/latest"
    C, Uf, pf = internal(case + "/C"), internal(case + "/U"), internal(case + "/p")
    layers = {}
    for c, p in zip(C, pf):
        if z0 - 1e-6 <= c[2] <= z1 + 1e-6:
            layers.setdefault(round(c[2], 6), []).append(p)
    dpdz = -slope([(z, rho * sum(ps) / len(ps)) for z, ps in layers.items()])
    zc = min(layers, key=lambda z: abs(z - 0.065))
    rs = [(math.hypot(c[0], c[1]), u[2]) for c, u in zip(C, Uf) if abs(c[2] - zc) < 1e-6]
    rmin = min(r for r, _ in rs)
    return {"dpdz": dpdz, "axis": axis_from_cells([(r, u) for r, u in rs if r < rmin + 1e-9])}


pct = lambda x, ref: 100 * (x / ref - 1)
print(f"Hagen-Poiseuille: dp/dz = 8 mu U / R^2 = {G:.6g} Pa/m, axis velocity 2 U = {2 * U:g} m/s")
print()
print("| solver | N across | fluid cells | mesh s | solve s | iterations | dp/dz error | order | axis u (cells) | axis u (probe) |")
print("|---|---|---|---|---|---|---|---|---|---|")
rows = {}
for tool in ("tevlor", "simpleFoam"):
    previous = None
    for n in (10, 20, 40):
        name = f"t_{n}" if tool == "tevlor" else f"foam_{n}"
        r = tevlor(name, n) if tool == "tevlor" else foam(n)
        rows[name] = r
        mesh, solve, its, cells = times(name)
        err = pct(r["dpdz"], G)
        order = f"{math.log(abs(previous / err)) / math.log(2):.2f}" if previous else ""
        previous = err
        probe = f"{pct(r['probe_axis'], 2 * U):+.2f} %" if "probe_axis" in r else ""
        print(f"| {tool} | {n} | {cells} | {mesh:.2f} | {solve:.2f} | {its} | {err:+.2f} % | {order} | "
              f"{pct(r['axis'], 2 * U):+.2f} % | {probe} |")
print()
print("tevlor's mesh and inlet (fluid volume against pi R^2 L; the inlet's mass flow against rho U pi R^2; the wall")
print("faces with centres in z = 40 .. 90 mm: their area against 2 pi R (50 mm), the axial shear force they take")
print("against the exact 4 mu U / R times that area):")
print()
print("| run | inlet | tessellation | fluid volume | inlet mass flow | wall area | wall force | dp/dz error |")
print("|---|---|---|---|---|---|---|---|")
variants = [("t_10", "volume flow", "1e-6 m"), ("t_20", "volume flow", "1e-6 m"), ("t_40", "volume flow", "1e-6 m"),
            ("t_20_velocity", "velocity", "1e-6 m"), ("t_20_velocity_default", "velocity", "default")]
for name, inlet, tol in variants:
    r = rows.get(name) or tevlor(name, 20)
    seg = 2 * math.pi * R * 0.05
    print(f"| {name} | {inlet} | {tol} | {pct(r['volume'], math.pi * R * R * L):+.2f} % | "
          f"{pct(r['mflow'], rho * U * math.pi * R * R):+.2f} % | {pct(r['wall_area'], seg):+.2f} % | "
          f"{pct(r['wall_force'], 4 * mu * U / R * seg):+.2f} % | {pct(r['dpdz'], G):+.2f} % |")
print()
print("Where tevlor's error lies: its cells' own values along the row next to the axis, at least 1.5 cells from")
print("the wall, against a Poiseuille profile of its own pressure gradient, u = G (R^2 - r^2) / (4 mu) + u_s: the")
print("interior fits it to the spread shown, and u_s is a slip at the wall, u_s / (G R / (2 mu)) a slip length:")
print()
print("| N across | cell h | slip u_s (of 2 U) | spread of the fit (of 2 U) | slip length | of h |")
print("|---|---|---|---|---|---|")
for n in (10, 20, 40):
    name, h = f"t_{n}", 2 * R / n
    g = rows[name]["dpdz"]
    cells = {}
    for line in open(f"{work}/{name}_row.csv"):
        parts = line.strip().split(",")
        if len(parts) < 7 or parts[0] == "param":
            continue
        s = float(parts[2]) / h
        i = math.floor(s)
        if abs(s - i - 0.5) < 0.45:
            cells[i] = float(parts[5])
    slips = []
    for i, u in cells.items():
        r = math.hypot((i + 0.5) * h, 0.5 * h)
        if r < R - 1.5 * h:
            slips.append(u - g / (4 * mu) * (R * R - r * r))
    us = sum(slips) / len(slips)
    length = us / (g * R / (2 * mu))
    print(f"| {n} | {1000 * h:g} mm | {100 * us / (2 * U):.2f} % | {100 * (max(slips) - min(slips)) / (2 * U):.3f} % | "
          f"{1e6 * length:.1f} um | {length / h:.3f} |")
