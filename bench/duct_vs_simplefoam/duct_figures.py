#!/usr/bin/env python3
"""Prints the duct bench's tables from the files run.sh leaves in its work
folder: the run times and counts (NAME.txt), tevlor's probed profiles and
pressures, simpleFoam's fields (cell centres, U, p of the last time).

    duct_figures.py plane WORK RHO MU   the 3-D example and the 2-D sweep
    duct_figures.py deep WORK RHO MU    the 3-D duct at each thread count,
                                        the runs listed in WORK/deep_runs.txt"""
import math
import statistics
import sys
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from foam_fields import internal  # noqa: E402

mode, work, rho, mu = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
U, h = 0.01, 0.01
slope_exact = 12 * mu * U / h**2


def exact(n):
    return [6 * U * y * (h - y) / h**2 for y in ((j + 0.5) * h / n for j in range(n))]


def mean(values):
    return sum(values) / len(values)


def foam_fields(case, n, z=None, dz=None):
    """The profile across the gap at mid-length and the pressure slope
    between 60 and 90 mm; with z given, in the layer of cells at that depth."""
    latest = f"{case}/latest"
    C, Uf, pf = internal(latest + "/C"), internal(latest + "/U"), internal(latest + "/p")
    d = h / n

    def near(x, y):
        return [i for i, c in enumerate(C) if abs(c[0] - x) < 0.0006 and abs(c[1] - y) < 0.6 * d
                and (z is None or abs(c[2] - z) < 0.5 * dz)]
    u = [mean([Uf[i][0] for i in near(0.05, (j + 0.5) * d)]) for j in range(n)]
    p = lambda x: rho * mean([pf[i] for i in near(x, 0.005)])
    return u, (p(0.06) - p(0.09)) / 0.03, len(C)


def tevlor_fields(name):
    u = [float(v) for v in open(f"{work}/{name}_u.txt").read().split()]
    p = [float(v) for v in open(f"{work}/{name}_p.txt").read().split()]
    return u, (p[0] - p[1]) / 0.03


def foam_row(n):
    t3, t4, t5, it, conv, cpu = open(f"{work}/foam_{n}.txt").read().split()
    u, slope, cells = foam_fields(f"{work}/foam_{n}", n)
    return ("simpleFoam", n, float(t4) - float(t3), float(t5) - float(t4), float(cpu),
            it + (" conv." if conv != "0" else " limit"), str(cells), u, slope)


def tevlor_row(name, label, n):
    t0, t1, t2, iterations, cells, cpu = open(f"{work}/{name}.txt").read().split()
    u, slope = tevlor_fields(name)
    return (label, n, float(t1) - float(t0), float(t2) - float(t1), float(cpu), iterations, cells, u, slope)


def errors(u, n):  # largest deviation relative to the peak 1.5 U; the wall-adjacent points' mean relative error
    e = exact(n)
    return max(abs(a - b) for a, b in zip(u, e)) / (1.5 * U), 0.5 * (u[0] + u[-1]) / e[0] - 1


def plane():
    rows = [tevlor_row("tevlor", "tevlor 3-D example", 10)]
    for n in (10, 20, 40):
        rows += [tevlor_row(f"t_mid_{n}", "tevlor 2-D, walls mid-cell", n),
                 tevlor_row(f"t_grid_{n}", "tevlor 2-D, walls on grid lines", n), foam_row(n)]
    # The solve's CPU time (user + system, all threads) over the cells and the
    # iterations: the work of one cell-iteration, set-up and output included.
    print("| solver | N | mesh s | solve s | total s | solve CPU s | CPU us / cell-iteration | iterations | cells | profile error (of 1.5 U) | wall point | dp/dx error |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for name, n, m, s, cpu, it, c, u, sl in rows:
        pe, we = errors(u, n)
        per = 1e6 * cpu / (int(c) * int(it.split()[0]))
        print(f"| {name} | {n} | {m:.2f} | {s:.2f} | {m + s:.2f} | {cpu:.2f} | {per:.1f} | {it} | {c} | {100 * pe:.2f} % | {100 * we:+.1f} % | {100 * (sl / slope_exact - 1):+.2f} % |")
    print("\norder of the profile error from 10 to 40 cells:")
    for label in ("tevlor 2-D, walls mid-cell", "tevlor 2-D, walls on grid lines", "simpleFoam"):
        e = {n: errors(u, n)[0] for name, n, m, s, cpu, it, c, u, sl in rows[1:] if name == label}
        print(f"  {label}: {math.log(e[10] / e[40]) / math.log(4):.2f}")
    print("\nu/U at mid-length, 10 cells, the five points nearest the lower wall:")
    print("  exact " + " ".join(f"{v / U:.3f}" for v in exact(10)[:5]))
    for name, n, m, s, cpu, it, c, u, sl in rows:
        if n == 10:
            print(f"  {name}: " + " ".join(f"{v / U:.3f}" for v in u[:5]))


def deep_run(tool, name):
    """One run of the 3-D duct: times (mesh, solve, after), CPU, iterations, cells."""
    f = open(f"{work}/{name}.txt").read().split()
    if tool == "tevlor":
        t0, t1, t2, it, cells, cpu = f
        return float(t1) - float(t0), float(t2) - float(t1), 0.0, float(cpu), it, int(cells)
    t3, t4, t5, t6, it, conv, cpu = f
    return (float(t4) - float(t3), float(t5) - float(t4), float(t6) - float(t5), float(cpu),
            it + (" conv." if conv != "0" else " limit"), 7000)


def deep():
    runs = [line.split() for line in open(f"{work}/deep_runs.txt")]
    print("Every run (load average: the one-minute figure at the run's start):\n")
    print("| round | solver | threads | load | mesh s | solve s | reconstruct s | total s | CPU s | iterations | goal tables |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    by_config = {}
    for rnd, tool, threads, load, name, goals in runs:
        m, s, post, cpu, it, cells = deep_run(tool, name)
        by_config.setdefault((tool, int(threads)), []).append((m, s, post, cpu, it, cells, name, goals))
        print(f"| {rnd} | {tool} | {threads} | {load} | {m:.2f} | {s:.2f} | {post:.2f} | {m + s + post:.2f} | {cpu:.2f} | {it} | {goals} |")
    print("\nMedians over the rounds; the errors of the first round's run (simpleFoam's")
    print("layer of cells at mid-depth, tevlor's probe at mid-depth), against the plane")
    print("Poiseuille profile at mid-length:\n")
    print("| solver | threads | mesh s | solve s | total s | solve CPU s | CPU us / cell-iteration | iterations | cells | profile error (of 1.5 U) | wall point | dp/dx error | goal tables |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    medians = {}
    for (tool, threads), rs in by_config.items():
        m, s, post, cpu = (statistics.median(r[i] for r in rs) for i in range(4))
        total = statistics.median(r[0] + r[1] + r[2] for r in rs)
        its = sorted({r[4] for r in rs})
        cells, name = rs[0][5], rs[0][6]
        if tool == "tevlor":
            u, slope = tevlor_fields(name)
            goals = "identical" if all(r[7] == "identical" for r in rs) else "DIFFERENT"
        else:
            u, slope, _ = foam_fields(f"{work}/{name}", 10, 0.003, 0.006 / 7)
            goals = "-"
        pe, we = errors(u, 10)
        per = 1e6 * cpu / (cells * int(its[0].split()[0]))
        medians[tool, threads] = (total, s, per)
        label = f"{threads}" if tool == "tevlor" or threads == 1 else f"mpirun -np {threads}"
        print(f"| {tool} | {label} | {m:.2f} | {s:.2f} | {total:.2f} | {cpu:.2f} | {per:.1f} | {' / '.join(its)} | {cells} | {100 * pe:.2f} % | {100 * we:+.1f} % | {100 * (slope / slope_exact - 1):+.2f} % | {goals} |")
    print()
    one_t, one_f = medians["tevlor", 1], medians["simpleFoam", 1]
    print(f"one thread, CPU per cell-iteration: tevlor {one_t[2]:.1f} us, simpleFoam {one_f[2]:.1f} us: "
          f"{one_t[2] / one_f[2]:.2f}x (goal at most 2x)")
    most = max(t for tool, t in medians if tool == "tevlor")
    best_foam = min((v[0], t) for (tool, t), v in medians.items() if tool == "simpleFoam")
    many = medians["tevlor", most]
    print(f"tevlor at {most} threads, wall to convergence (mesh + solve): {many[0]:.2f} s, "
          f"{many[0] / one_f[0]:.2f}x simpleFoam's one thread ({one_f[0]:.2f} s), "
          f"{many[0] / best_foam[0]:.2f}x its fastest ({best_foam[0]:.2f} s, {best_foam[1]} {'process' if best_foam[1] == 1 else 'processes'}) (goal at most 0.5x)")
    print(f"tevlor at {most} threads, solve alone: {many[1]:.2f} s, {many[1] / one_f[1]:.2f}x simpleFoam's one-thread solve ({one_f[1]:.2f} s)")


plane() if mode == "plane" else deep()
