#!/usr/bin/env python3
"""The table of run.sh: per solver and grid the cells, iterations, wall
time, the heat flow's error against 2 pi lambda L dT / ln(R2 / R1) (rod
and housing), its observed order, and the largest temperature error of the
cells 1.5 mm and more from the walls in % of dT. tevlor's iterations are
the run's and, in brackets, the first from which the heat flow stays
within 1e-6 of its last value. tevlor runs on the shifted grid and on the
unshifted one ("touching"), where the last column gives the largest error
of the cells' own temperatures in the whole bricks beside the points
where grid lines touch the cylinders (annulus_cells.py).

    annulus_figures.py WORK_FOLDER"""
import math
import sys

work = sys.argv[1]
R1, R2, T1, T2, L = 0.010, 0.020, 303.65, 302.65, 0.011
# Water at 303.15 K from the database's tables: lambda = mu cp / Pr.
lam = (1.002e-3 - 0.455e-3 / 3) * (4182.0 - 1.0 / 3) / (7.0 - 3.45 / 3)
exact = 2 * math.pi * lam * L * (T1 - T2) / math.log(R2 / R1)
unit = 2 * math.pi / math.log(R2 / R1)  # laplacianFoam's, per lambda L dT


def profile(r):
    return T1 - (T1 - T2) * math.log(r / R1) / math.log(R2 / R1)


def worst(rows):
    e = [abs(t - profile(math.hypot(x, y))) for x, y, t in rows if 0.0115 < math.hypot(x, y) < 0.0185]
    return 100 * max(e) / (T1 - T2)


def settled(table, tolerance=1e-6):
    """The first iteration from which the heat flow stays within
    `tolerance` of its last value."""
    rows = [line.split("\t") for line in open(table).read().splitlines()[1:] if line.strip()]
    last = float(rows[-1][4])
    at = rows[-1][0]
    for row in reversed(rows):
        if abs(float(row[4]) - last) > tolerance * abs(last):
            break
        at = row[0]
    return at


def read_rows(path):
    return [tuple(float(v) for v in line.split()) for line in open(path) if line.strip()]


def worst_beside(path):
    e = [abs(t - profile(math.hypot(x, y))) for x, y, t in read_rows(path)]
    return f"{100 * max(e) / (T1 - T2):.3f}" if e else ""


print("| solver | N across | fluid cells | s | iterations (settled) | heat error rod | housing | order "
      "| T error (max, % dT) | beside touching points |")
print("|---|---|---|---|---|---|---|---|---|---|")
for solver in ("tevlor", "tevlor touching", "laplacianFoam"):
    previous = None
    for n in (10, 20, 40):
        beside = ""
        if solver.startswith("tevlor"):
            name = f"t_{n}" + ("_touching" if solver.endswith("touching") else "")
            t0, t1, it, rod, housing, cells = open(f"{work}/{name}.txt").read().split()
            rod_e, housing_e = 100 * (float(rod) / exact - 1), 100 * (-float(housing) / exact - 1)
            T = worst(read_rows(f"{work}/{name}_T.txt"))
            it = f"{it} ({settled(f'{work}/{name}/Goals.DAT/Rod heat.txt')})"
            beside = worst_beside(f"{work}/{name}_touch.txt")
        else:
            t0, t1, rod, housing, cells = open(f"{work}/foam_{n}.txt").read().split()
            it = "1"
            rod_e, housing_e = 100 * (float(rod) / unit - 1), 100 * (-float(housing) / unit - 1)
            T = worst(read_rows(f"{work}/foam_{n}_T.txt"))
        order = f"{math.log2(previous / rod_e):.2f}" if previous and rod_e * previous > 0 else ""
        previous = rod_e
        print(f"| {solver} | {n} | {cells} | {float(t1) - float(t0):.1f} | {it} | {rod_e:+.3f} % | {housing_e:+.3f} % "
              f"| {order} | {T:.3f} | {beside} |")
