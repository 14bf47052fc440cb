#!/bin/bash
# The laminar plane duct (water, h = 10 mm, L = 100 mm, mean 0.01 m/s) solved
# by `tevlor solve` (examples/duct, and the same duct as a two-dimensional
# task at 10, 20 and 40 cells across with the walls at cell mid-planes and
# on grid lines) and by OpenFOAM's simpleFoam on the same cells (1 mm along
# the flow, N across; simpleFoam's case is two-dimensional, the example is
# 6 mm deep between frictionless walls), side by side: wall time of mesh +
# solve to a converged result, and the error against the exact solution
# (u(y) = 6 U y (h - y) / h^2 at mid-length, pressure slope 12 mu U / h^2
# between 60 and 90 mm).
#   bench/duct_vs_simplefoam/run.sh [BIN_FOLDER]
# OpenFOAM comes from Debian: `apt-get install openfoam` (1912).
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default). Work files go to a private temporary folder, removed at the end.
# tevlor takes its thread count from TEVLOR_THREADS as always (the machine's
# cores when unset); TEVLOR_THREADS=1 sets it beside simpleFoam's one thread.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
bin=${1:-$repo/build/ci/binzqv}
[ -x "$bin/tevlor" ] || { echo "run.sh: no tevlor in $bin" >&2; exit 2; }
[ -f /usr/share/openfoam/etc/bashrc ] || { echo "run.sh: OpenFOAM is not installed (Debian package openfoam)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Water at 293.2 K as the system's database gives it.
rho=998.183
mu=1.0012417e-3
nu=$(python3 -c "print($mu / $rho)")

# The clock is bash's own: a helper program started for each reading (the
# Python interpreter takes 0.3 to 1 s to start on a busy machine) would add
# its start to every interval measured.
seconds() { echo "$EPOCHREALTIME"; }

# ---- tevlor ---------------------------------------------------------------
# Runs one tevlor case in $work/NAME: mesh, solve, the probes; the wall
# clock readings and counts go to NAME.txt.
run_tevlor() {  # NAME [N [XS]]: N cells across the gap (10 by default), the profile read at XS
  local name=$1 dir=$work/$1 n=${2:-10} xs=${3:-0.051}
  local t0 t1 t2 iterations cells ys
  t0=$(seconds)
  "$bin/tevlor" mesh "$dir" > "$work/${name}_mesh.log" 2>&1
  t1=$(seconds)
  /usr/bin/time -f "%U %S" -o "$work/${name}_cpu.txt" "$bin/tevlor" solve "$dir" > "$work/${name}_solve.log" 2>&1
  t2=$(seconds)
  iterations=$(grep -c "^Iteration " "$work/${name}_solve.log")
  cells=$(grep -m1 "CV:     G.Fluid  " "$work/${name}_mesh.log" | awk '{print $NF}')
  echo "$t0 $t1 $t2 $iterations $cells $(awk '{print $1 + $2}' "$work/${name}_cpu.txt")" > "$work/$name.txt"
  ys=$(python3 -c "print(' '.join(str(0.001 + (j + 0.5) * 0.01 / $n) for j in range($n)))")
  # The profile across the gap at each place along the flow, and the mean
  # over the places.
  local x files=()
  for x in $xs; do
    probe "$dir" X-velocity "$x" $ys > "$work/${name}_u_$x.txt"
    files+=("$work/${name}_u_$x.txt")
  done
  paste "${files[@]}" | awk '{s = 0; for (i = 1; i <= NF; i++) s += $i; print s / NF}' > "$work/${name}_u.txt"
  probe "$dir" Pressure 0.061 0.006 > "$work/${name}_p.txt"
  probe "$dir" Pressure 0.091 0.006 >> "$work/${name}_p.txt"
}

# The duct's own frame starts 1 mm into the model (its walls are 1 mm thick).
probe() {  # FOLDER PARAM X Y... at mid-depth (z = 4 mm): one value a line
  local dir=$1 param=$2 x=$3; shift 3
  local args=()
  for y in "$@"; do args+=(--at "$x,$y,0.004"); done
  "$bin/tevlor" probe "$dir/duct.fld" --param "$param" "${args[@]}" 2>/dev/null | awk '{print $4}'
}

cp -r "$repo/examples/duct" "$work/tevlor"
run_tevlor tevlor

# The same duct as a two-dimensional task flat along z: one base cell
# across a domain that takes in the side walls (the geometry is the
# section in the domain's middle plane), the same 1 mm cells in the plane,
# and the flow rate that makes a mean 0.01 m/s over the 9 mm thickness.
# The walls at cell mid-planes ("mid", as the example) and on grid lines
# ("grid"), N cells across; duct_case.py writes the project.
for n in 10 20 40; do
  for placement in mid grid; do
    mkdir -p "$work/t_${placement}_$n"
    cp "$repo/examples/duct/duct.step" "$work/t_${placement}_$n/"
    python3 "$here/duct_case.py" "$work/t_${placement}_$n" "$n" "$placement"
    # The profile at mid-length (x = 51 mm in the model), which is a column
    # of cell centres when the walls are mid-cell; with the walls on grid
    # lines it is a grid line, and the profile is the mean of the cell
    # centres at 49.5 and 50.5 mm into the duct, as simpleFoam's is read.
    if [ "$placement" = mid ]; then xs=0.051; else xs="0.0505 0.0515"; fi
    run_tevlor "t_${placement}_$n" "$n" "$xs"
  done
done

# ---- simpleFoam -----------------------------------------------------------
run_foam() {  # N: one simpleFoam case, N cells across
local n=$1 case=$work/foam_$1
mkdir -p "$case/system" "$case/constant" "$case/0"
header() { printf 'FoamFile\n{\n    version 2.0;\n    format ascii;\n    class %s;\n    object %s;\n}\n' "$1" "$2"; }
{ header dictionary blockMeshDict; cat <<EOF
convertToMeters 0.001;
vertices ((0 0 0) (100 0 0) (100 10 0) (0 10 0) (0 0 2) (100 0 2) (100 10 2) (0 10 2));
blocks (hex (0 1 2 3 4 5 6 7) (100 $n 1) simpleGrading (1 1 1));
boundary
(
    inlet { type patch; faces ((0 4 7 3)); }
    outlet { type patch; faces ((1 2 6 5)); }
    walls { type wall; faces ((0 1 5 4) (3 7 6 2)); }
    sides { type empty; faces ((0 3 2 1) (4 5 6 7)); }
);
EOF
} > "$case/system/blockMeshDict"
{ header dictionary controlDict; cat <<'EOF'
application simpleFoam;
startFrom startTime;
startTime 0;
stopAt endTime;
endTime 5000;
deltaT 1;
writeControl timeStep;
writeInterval 5000;
writeFormat ascii;
writePrecision 12;
runTimeModifiable false;
EOF
} > "$case/system/controlDict"
{ header dictionary fvSchemes; cat <<'EOF'
ddtSchemes { default steadyState; }
gradSchemes { default Gauss linear; }
divSchemes { default none; div(phi,U) bounded Gauss linearUpwind grad(U); div((nuEff*dev2(T(grad(U))))) Gauss linear; }
laplacianSchemes { default Gauss linear corrected; }
interpolationSchemes { default linear; }
snGradSchemes { default corrected; }
EOF
} > "$case/system/fvSchemes"
{ header dictionary fvSolution; cat <<'EOF'
solvers
{
    p { solver GAMG; smoother GaussSeidel; tolerance 1e-9; relTol 0.05; }
    U { solver smoothSolver; smoother symGaussSeidel; tolerance 1e-10; relTol 0.1; }
}
SIMPLE
{
    nNonOrthogonalCorrectors 0;
    consistent yes;
    residualControl { p 1e-5; U 1e-6; }
}
relaxationFactors { equations { U 0.9; } }
EOF
} > "$case/system/fvSolution"
{ header dictionary transportProperties; echo "transportModel Newtonian;"; echo "nu $nu;"; } > "$case/constant/transportProperties"
{ header dictionary turbulenceProperties; echo "simulationType laminar;"; } > "$case/constant/turbulenceProperties"
{ header volVectorField U; cat <<'EOF'
dimensions [0 1 -1 0 0 0 0];
internalField uniform (0 0 0);
boundaryField
{
    inlet { type fixedValue; value uniform (0.01 0 0); }
    outlet { type zeroGradient; }
    walls { type noSlip; }
    sides { type empty; }
}
EOF
} > "$case/0/U"
{ header volScalarField p; cat <<'EOF'
dimensions [0 2 -2 0 0 0 0];
internalField uniform 0;
boundaryField
{
    inlet { type zeroGradient; }
    outlet { type fixedValue; value uniform 0; }
    walls { type zeroGradient; }
    sides { type empty; }
}
EOF
} > "$case/0/p"

# The Debian package's bashrc misses helper scripts of its own (it says so
# on stderr); its programs run from /usr/bin all the same.
set +u
# shellcheck disable=SC1091
source /usr/share/openfoam/etc/bashrc 2>/dev/null || true
set -u
local t3 t4 t5 latest
t3=$(seconds)
blockMesh -case "$case" > "$case/mesh.log" 2>&1
t4=$(seconds)
/usr/bin/time -f "%U %S" -o "$case/cpu.txt" simpleFoam -case "$case" > "$case/solve.log" 2>&1
t5=$(seconds)
echo "$t3 $t4 $t5 $(grep -c "^Time = " "$case/solve.log") $(grep -c "SIMPLE solution converged" "$case/solve.log" || true) $(awk '{print $1 + $2}' "$case/cpu.txt")" > "$work/foam_$n.txt"
postProcess -case "$case" -func writeCellCentres -latestTime > /dev/null 2>&1
latest=$(ls -d "$case"/[0-9]* | sort -t/ -k2 -n | tail -1)
ln -sfn "$latest" "$case/latest"
}
for n in 10 20 40; do run_foam $n; done

# ---- figures --------------------------------------------------------------
python3 - "$work" "$rho" "$mu" <<'EOF'
import math, re, sys
work, rho, mu = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
U, h = 0.01, 0.01
slope_exact = 12 * mu * U / h**2

def exact(n):
    return [6 * U * y * (h - y) / h**2 for y in ((j + 0.5) * h / n for j in range(n))]

def internal(path):
    text = open(path).read()
    body = text[text.index("internalField"):]
    n = int(re.search(r"nonuniform\s+List<\w+>\s+(\d+)", body).group(1))
    start = body.index("(", body.index(str(n))) + 1
    items = re.findall(r"\(([^()]*)\)|([-+0-9.eE]+)", body[start:])
    out = []
    for vec, sca in items:
        out.append([float(v) for v in vec.split()] if vec else float(sca))
        if len(out) == n:
            break
    return out

def mean(values):
    return sum(values) / len(values)

def foam_row(n):
    t3, t4, t5, it, conv, cpu = open(f"{work}/foam_{n}.txt").read().split()
    latest = f"{work}/foam_{n}/latest"
    C, Uf, pf = internal(latest + "/C"), internal(latest + "/U"), internal(latest + "/p")
    d = h / n
    def near(x, y):
        return [i for i, c in enumerate(C) if abs(c[0] - x) < 0.0006 and abs(c[1] - y) < 0.6 * d]
    u = [mean([Uf[i][0] for i in near(0.05, (j + 0.5) * d)]) for j in range(n)]
    p = lambda x: rho * mean([pf[i] for i in near(x, 0.005)])
    return ("simpleFoam", n, float(t4) - float(t3), float(t5) - float(t4), float(cpu),
            it + (" conv." if conv != "0" else " limit"), str(len(C)), u, (p(0.06) - p(0.09)) / 0.03)

def tevlor_row(name, label, n):
    t0, t1, t2, iterations, cells, cpu = open(f"{work}/{name}.txt").read().split()
    u = [float(v) for v in open(f"{work}/{name}_u.txt").read().split()]
    p = [float(v) for v in open(f"{work}/{name}_p.txt").read().split()]
    return (label, n, float(t1) - float(t0), float(t2) - float(t1), float(cpu), iterations, cells, u, (p[0] - p[1]) / 0.03)

def errors(u, n):  # largest deviation relative to the peak 1.5 U; the wall-adjacent points' mean relative error
    e = exact(n)
    return max(abs(a - b) for a, b in zip(u, e)) / (1.5 * U), 0.5 * (u[0] + u[-1]) / e[0] - 1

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
EOF
