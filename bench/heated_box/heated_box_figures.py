#!/usr/bin/env python3
"""Figures of bench/heated_box/run.sh.

    heated_box_figures.py settle FOLDER   the first iteration from which both
                                          walls' heat flows stay within 0.1 %
                                          of their last values
    heated_box_figures.py foam_settle CASE N DT  the same for a
                                          buoyantBoussinesqSimpleFoam case
                                          written every 25 iterations
    heated_box_figures.py table WORK N... the side-by-side table"""
import os
import re
import sys

T0, L, D, NU_REF = 293.2, 0.2, 0.01, 8.800
MU = 1.33e-5 + (T0 - 200.0) * (1.85e-5 - 1.33e-5) / 100.0
CP = 1003.0 + (T0 - 200.0) * 2.0 / 100.0
K = MU * CP / 0.71  # air's conductivity from its Prandtl number


def goal_values(folder, goal):
    values = []
    with open(os.path.join(folder, "Goals.DAT", goal + ".txt")) as table:
        for line in table:
            c = line.split()
            try:
                values.append(float(c[4]))
            except (IndexError, ValueError):
                pass
    return values


def settle(folder, share=1e-3):
    first = 1
    for goal in ("Hot heat", "Cold heat"):
        v = goal_values(folder, goal)
        last = v[-1]
        for i, x in enumerate(v):
            if abs(x - last) > share * abs(last):
                first = max(first, i + 2)
    return first


def foam_list(path, kind):
    """The internal field of an ascii OpenFOAM field file: scalars or
    vectors (tuples)."""
    text = open(path).read()
    m = re.search(r"internalField\s+nonuniform\s+List<%s>\s*(\d+)\s*\(" % kind, text)
    n, body = int(m.group(1)), text[m.end():]
    if kind == "scalar":
        return [float(x) for x in body.split(None, n)[:n]]
    return [tuple(float(y) for y in t.split()) for t in re.findall(r"\(([^()]*)\)", body)[:n]]


def foam_nusselt(case, n, dT, time="latest", centres="latest"):
    T = foam_list(os.path.join(case, time, "T"), "scalar")
    C = foam_list(os.path.join(case, centres, "C"), "vector")
    h = L / n
    hot = sum(2.0 * (T0 + dT / 2 - t) / dT for t, c in zip(T, C) if c[0] < h)
    cold = sum(2.0 * (t - (T0 - dT / 2)) / dT for t, c in zip(T, C) if c[0] > L - h)
    return hot, cold


def foam_settle(case, n, dT, share=1e-3):
    times = sorted(int(t) for t in os.listdir(case) if t.isdigit() and t != "0")
    flows = [foam_nusselt(case, n, dT, str(t), "0") for t in times]
    last = flows[-1]
    first = times[0]
    for t, f in zip(times, flows):
        if any(abs(x - y) > share * abs(y) for x, y in zip(f, last)):
            first = min(t + 25, times[-1])
    return first


def table(work, grids):
    rows = []
    for n in grids:
        t0, t1, t2, its, dT = open(os.path.join(work, f"t_{n}.txt")).read().split()
        dT = float(dT)
        q = K * dT * D
        hot = goal_values(os.path.join(work, f"t_{n}"), "Hot heat")[-1] / q
        cold = -goal_values(os.path.join(work, f"t_{n}"), "Cold heat")[-1] / q
        f3, f4, f5, fits, flong, fconv = open(os.path.join(work, f"foam_{n}.txt")).read().split()
        fhot, fcold = foam_nusselt(os.path.join(work, f"foam_{n}"), int(n), dT)
        rows.append((n, "tevlor", hot, cold, int(its), float(t1) - float(t0), float(t2) - float(t1), ""))
        rows.append((n, "buoyantBoussinesqSimpleFoam", fhot, fcold, int(fits), float(f4) - float(f3),
                     float(f5) - float(f4),
                     f" ({flong} to its residual controls{'' if fconv != '0' else ', not reached'})"))
    print("| grid | solver | Nu hot | Nu cold | hot vs 8.800 | hot vs cold | iterations | mesh s | solve s |")
    print("|---|---|---|---|---|---|---|---|---|")
    for n, who, hot, cold, its, tm, ts, note in rows:
        print(f"| {n} x {n} | {who} | {hot:.4f} | {cold:.4f} | {100 * (hot / NU_REF - 1):+.2f} % | "
              f"{100 * (hot / cold - 1):+.3f} % | {its}{note} | {tm:.2f} | {ts:.2f} |")
    by = {(r[0], r[1]): r for r in rows}
    for n in grids:
        t, f = by[(n, "tevlor")], by[(n, "buoyantBoussinesqSimpleFoam")]
        print(f"\n{n} x {n}: tevlor's hot-wall Nu against buoyantBoussinesqSimpleFoam's {100 * (t[2] / f[2] - 1):+.2f} %;"
              f" whole run {t[5] + t[6]:.2f} s against {f[5] + f[6]:.2f} s ({(t[5] + t[6]) / (f[5] + f[6]):.2f}x)")


if __name__ == "__main__":
    if sys.argv[1] == "settle":
        print(settle(sys.argv[2]))
    elif sys.argv[1] == "foam_settle":
        print(foam_settle(sys.argv[2], int(sys.argv[3]), float(sys.argv[4])))
    else:
        table(sys.argv[2], sys.argv[3:])
