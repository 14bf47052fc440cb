#!/usr/bin/env python3
"""Prints the cavity bench's table from the files run.sh leaves in its work
folder: per run the wall times (NAME.txt), tevlor's cell values along the
two cell columns beside each centre line (xyplot --cell-values) and
simpleFoam's fields. Each profile is the mean of the two columns at the
cell centres, the walls' values added at the ends, read at Ghia et al.'s
points (1982, Tables I and II) by linear interpolation; the error is
against their values, relative to the lid speed.

    cavity_figures.py WORK NU"""
import math
import sys
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from foam_fields import internal  # noqa: E402

L = 0.036
GHIA_Y = [1.0000, 0.9766, 0.9688, 0.9609, 0.9531, 0.8516, 0.7344, 0.6172, 0.5000, 0.4531, 0.2813, 0.1719,
          0.1016, 0.0703, 0.0625, 0.0547, 0.0000]
GHIA_U = {
    100: [1.0, 0.84123, 0.78871, 0.73722, 0.68717, 0.23151, 0.00332, -0.13641, -0.20581, -0.21090, -0.15662,
          -0.10150, -0.06434, -0.04775, -0.04192, -0.03717, 0.0],
    1000: [1.0, 0.65928, 0.57492, 0.51117, 0.46604, 0.33304, 0.18719, 0.05702, -0.06080, -0.10648, -0.27805,
           -0.38289, -0.29730, -0.22220, -0.20196, -0.18109, 0.0],
}
GHIA_X = [1.0000, 0.9688, 0.9609, 0.9531, 0.9453, 0.9063, 0.8594, 0.8047, 0.5000, 0.2344, 0.2266, 0.1563,
          0.0938, 0.0781, 0.0703, 0.0625, 0.0000]
GHIA_V = {
    100: [0.0, -0.05906, -0.07391, -0.08864, -0.10313, -0.16914, -0.22445, -0.24533, 0.05454, 0.17527, 0.17507,
          0.16077, 0.12317, 0.10890, 0.10091, 0.09233, 0.0],
    1000: [0.0, -0.21388, -0.27669, -0.33714, -0.39188, -0.51550, -0.42665, -0.31966, 0.02526, 0.32235, 0.33075,
           0.37095, 0.32627, 0.30353, 0.29012, 0.27485, 0.0],
}


def interp(xs, ys, x):
    for i in range(len(xs) - 1):
        if xs[i] <= x <= xs[i + 1]:
            t = (x - xs[i]) / (xs[i + 1] - xs[i])
            return ys[i] + t * (ys[i + 1] - ys[i])
    raise ValueError(x)


def centres(n, placement, offset=0.0):
    """Where the control volumes across the cavity have their centres, as
    shares of L: N whole cells, or with the walls mid-cell N - 1 whole
    cells between two half cells. With the walls' grid lines moved by
    `offset` of a cell (cavity_case.py), N cells of 1 + 2 offset / N
    shares of L / N from -offset / N on, the fluid part of each."""
    if placement == "mid":
        return [0.25 / n] + [k / n for k in range(1, n)] + [1 - 0.25 / n]
    if offset == 0.0:
        return [(j + 0.5) / n for j in range(n)]
    s, h = offset / n, (1 + 2 * offset / n) / n
    spans = [(max(0.0, -s + j * h), min(1.0, -s + (j + 1) * h)) for j in range(n)]
    return [(a + b) / 2 for a, b in spans]


def with_walls(values, s, low, high):
    """The profile at the centres s with the walls' values at 0 and 1."""
    return [0.0] + s + [1.0], [low] + values + [high]


def errors(s, re_, u, v):
    """RMS and largest deviation from Ghia's points (the walls left out),
    relative to the lid speed, of u on the vertical and v on the
    horizontal centre line."""
    su, pu = with_walls(u, s, 0.0, 1.0)
    sv, pv = with_walls(v, s, 0.0, 0.0)
    du = [interp(su, pu, y) - g for y, g in zip(GHIA_Y[1:-1], GHIA_U[re_][1:-1])]
    dv = [interp(sv, pv, x) - g for x, g in zip(GHIA_X[1:-1], GHIA_V[re_][1:-1])]
    rms = lambda d: math.sqrt(sum(e * e for e in d) / len(d))
    return rms(du), max(map(abs, du)), rms(dv), max(map(abs, dv))


def tevlor_column(path, s, along):
    """The cells' own values of one xyplot --cell-values line, one per
    control volume centred at s (by the one nearest to each sample's
    coordinate `along`, 1 y or 2 z, samples near a cell's edge left out)."""
    cells = {}
    for line in open(path):
        parts = line.strip().split(",")
        if len(parts) < 7 or parts[0] == "param":
            continue
        x = (float(parts[2 + along]) - 0.002) / L
        j = min(range(len(s)), key=lambda k: abs(s[k] - x))
        if abs(s[j] - x) < 0.2 / len(s):
            cells[j] = float(parts[5])
    return [cells[j] for j in range(len(s))]


def tevlor_profiles(name, s, U, placement):
    """With the walls on grid lines the centre line is a grid line: the
    mean of the two columns beside it ("a", "b"); with the walls mid-cell
    it is a column of cell centres ("a" alone)."""
    col = lambda part, along: tevlor_column(f"{work}/{name}_{part}.csv", s, along)
    if placement == "mid":
        return [x / U for x in col("u_a", 2)], [x / U for x in col("v_a", 1)]
    u = [(a + b) / 2 / U for a, b in zip(col("u_a", 2), col("u_b", 2))]
    v = [(a + b) / 2 / U for a, b in zip(col("v_a", 1), col("v_b", 1))]
    return u, v


def foam_profiles(name, n, U):
    case = f"{work}/{name}/latest"
    C, Uf = internal(case + "/C"), internal(case + "/U")
    h = L / n
    u, v = [0.0] * n, [0.0] * n
    for c, w in zip(C, Uf):
        i, j = int(c[0] / h), int(c[1] / h)
        if i in (n // 2 - 1, n // 2):
            u[j] += w[0] / 2 / U
        if j in (n // 2 - 1, n // 2):
            v[i] += w[1] / 2 / U
    return u, v


def times(name):
    t = open(f"{work}/{name}.txt").read().split()
    return float(t[1]) - float(t[0]), float(t[2]) - float(t[1]), t[3]


def offset_of(variant):
    """The walls' offset of a variant "off=F" (0 for the others)."""
    return float(variant[4:]) if variant.startswith("off=") else 0.0


def where_of(placement, variant):
    if variant.startswith("off=") and offset_of(variant) != 0.0:
        return f"cut at {1 - offset_of(variant):g} of a cell" if offset_of(variant) > 0 else \
            f"whole cells, {-offset_of(variant):g} of a cell outside"
    return {"mid": "mid-cell", "grid": "grid lines", "nonmono": "grid lines, limiter fixed"}[
        variant if variant == "nonmono" else placement] + (", fine reference" if variant == "ref" else "")


def reference_table(runs):
    """With a fine simpleFoam run at Re 1000 (run.sh's FINE, variant "ref"),
    the errors of every Re 1000 run against its profiles instead of Ghia's
    values, at the same points."""
    refs = [r for r in runs if r[5] == "ref"]
    if not refs:
        return
    re_, n, tool, name, placement, variant = max(refs, key=lambda r: r[1])
    U = re_ * nu / L
    fu, fv = foam_profiles(name, n, U)
    s = centres(n, placement)
    (rsu, rpu), (rsv, rpv) = with_walls(fu, s, 0.0, 1.0), with_walls(fv, s, 0.0, 0.0)
    print(f"\nAgainst simpleFoam at {n} x {n} (Re {re_}), at Ghia's points:\n")
    print("| N | solver | walls | u RMS | u max | v RMS | v max |")
    print("|---|---|---|---|---|---|---|")
    rms = lambda d: math.sqrt(sum(e * e for e in d) / len(d))
    for re2, n2, tool2, name2, placement2, variant2 in runs:
        if re2 != re_ or name2 == name:
            continue
        s2 = centres(n2, placement2, offset_of(variant2))
        u, v = tevlor_profiles(name2, s2, U, placement2) if tool2 == "tevlor" else foam_profiles(name2, n2, U)
        (su, pu), (sv, pv) = with_walls(u, s2, 0.0, 1.0), with_walls(v, s2, 0.0, 0.0)
        du = [interp(su, pu, y) - interp(rsu, rpu, y) for y in GHIA_Y[1:-1]]
        dv = [interp(sv, pv, x) - interp(rsv, rpv, x) for x in GHIA_X[1:-1]]
        e = rms(du), max(map(abs, du)), rms(dv), max(map(abs, dv))
        print(f"| {n2} | {tool2} | {where_of(placement2, variant2)} | " + " | ".join(f"{100 * x:.2f} %" for x in e) + " |")


def main():
    print("| Re | N | solver | walls | mesh s | solve s | iterations | lid shear spread | u RMS | u max | v RMS | v max |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    runs = []
    for line in open(f"{work}/runs.txt"):
        re_, n, tool, name, placement, variant = line.split()
        re_, n = int(re_), int(n)
        runs.append((re_, n, tool, name, placement, variant))
        U = re_ * nu / L
        s = centres(n, placement, offset_of(variant))
        u, v = tevlor_profiles(name, s, U, placement) if tool == "tevlor" else foam_profiles(name, n, U)
        mesh, solve, its = times(name)
        e = errors(s, re_, u, v)
        spread = f"{float(open(f'{work}/{name}_spread.txt').read()):.1e}" if tool == "tevlor" else "converged"
        print(f"| {re_} | {n} | {tool} | {where_of(placement, variant)} | {mesh:.2f} | {solve:.2f} | {its} | {spread} | "
              + " | ".join(f"{100 * x:.2f} %" for x in e) + " |")
    reference_table(runs)


if __name__ == "__main__":
    work, nu = sys.argv[1], float(sys.argv[2])
    main()
