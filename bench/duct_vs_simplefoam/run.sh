#!/bin/bash
# The laminar plane duct (water, h = 10 mm, L = 100 mm, mean 0.01 m/s) solved
# by `tevlor solve` (examples/duct) and by OpenFOAM's simpleFoam on the same
# 1 mm cells (100 x 10 in the plane; simpleFoam's case is two-dimensional,
# the example is 6 mm deep between frictionless walls), side by side: wall time of mesh + solve to a converged result,
# and the error against the exact solution (u(y) = 6 U y (h - y) / h^2 at
# mid-length, pressure slope 12 mu U / h^2 between 60 and 90 mm).
#   bench/duct_vs_simplefoam/run.sh [BIN_FOLDER]
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default). Work files go to a private temporary folder, removed at the end.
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

seconds() { python3 -c "import time; print(time.monotonic())"; }

# ---- tevlor ---------------------------------------------------------------
cp -r "$repo/examples/duct" "$work/tevlor"
t0=$(seconds)
"$bin/tevlor" mesh "$work/tevlor" > "$work/tevlor_mesh.log" 2>&1
t1=$(seconds)
"$bin/tevlor" solve "$work/tevlor" > "$work/tevlor_solve.log" 2>&1
t2=$(seconds)
tevlor_iterations=$(grep -c "^Iteration " "$work/tevlor_solve.log")
tevlor_cells=$(grep -m1 "CV:     G.Fluid  " "$work/tevlor_mesh.log" | awk '{print $NF}')

# The duct's own frame starts 1 mm into the model (its walls are 1 mm thick).
probe() {  # PARAM X Y... at mid-depth (z = 4 mm): one value a line
  local param=$1 x=$2; shift 2
  local args=()
  for y in "$@"; do args+=(--at "$x,$y,0.004"); done
  "$bin/tevlor" probe "$work/tevlor/duct.fld" --param "$param" "${args[@]}" 2>/dev/null | awk '{print $4}'
}
ys=$(python3 -c "print(' '.join(str(0.001 + (j + 0.5) * 0.001) for j in range(10)))")
probe X-velocity 0.051 $ys > "$work/tevlor_u.txt"
probe Pressure 0.061 0.006 > "$work/tevlor_p.txt"
probe Pressure 0.091 0.006 >> "$work/tevlor_p.txt"

# ---- simpleFoam -----------------------------------------------------------
case=$work/foam
mkdir -p "$case/system" "$case/constant" "$case/0"
header() { printf 'FoamFile\n{\n    version 2.0;\n    format ascii;\n    class %s;\n    object %s;\n}\n' "$1" "$2"; }
{ header dictionary blockMeshDict; cat <<'EOF'
convertToMeters 0.001;
vertices ((0 0 0) (100 0 0) (100 10 0) (0 10 0) (0 0 2) (100 0 2) (100 10 2) (0 10 2));
blocks (hex (0 1 2 3 4 5 6 7) (100 10 1) simpleGrading (1 1 1));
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
t3=$(seconds)
blockMesh -case "$case" > "$work/foam_mesh.log" 2>&1
t4=$(seconds)
simpleFoam -case "$case" > "$work/foam_solve.log" 2>&1
t5=$(seconds)
foam_iterations=$(grep -c "^Time = " "$work/foam_solve.log")
foam_converged=$(grep -c "SIMPLE solution converged" "$work/foam_solve.log" || true)
postProcess -case "$case" -func writeCellCentres -latestTime > /dev/null 2>&1
latest=$(ls -d "$case"/[0-9]* | sort -t/ -k2 -n | tail -1)

# ---- figures --------------------------------------------------------------
python3 - "$work" "$latest" "$rho" "$mu" "$t0" "$t1" "$t2" "$t3" "$t4" "$t5" \
  "$tevlor_iterations" "$tevlor_cells" "$foam_iterations" "$foam_converged" <<'EOF'
import re, sys
work, latest = sys.argv[1], sys.argv[2]
rho, mu = float(sys.argv[3]), float(sys.argv[4])
t0, t1, t2, t3, t4, t5 = map(float, sys.argv[5:11])
tev_it, tev_cells, foam_it, foam_conv = sys.argv[11], sys.argv[12], sys.argv[13], sys.argv[14]
U, h = 0.01, 0.01
slope_exact = 12 * mu * U / h**2
exact = [6 * U * y * (h - y) / h**2 for y in ((j + 0.5) * 0.001 for j in range(10))]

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

C, Uf, pf = internal(latest + "/C"), internal(latest + "/U"), internal(latest + "/p")
def cells_near(x, y):
    return [i for i, c in enumerate(C) if abs(c[0] - x) < 0.0006 and abs(c[1] - y) < 0.0006]
def mean(values):
    return sum(values) / len(values)
foam_u = [mean([Uf[i][0] for i in cells_near(0.05, (j + 0.5) * 0.001)]) for j in range(10)]
def foam_p(x):  # the centre line: the cells beside y = 5 mm, at x
    return rho * mean([pf[i] for i in cells_near(x, 0.005)])
foam_slope = (foam_p(0.06) - foam_p(0.09)) / 0.03

tev_u = [float(v) for v in open(work + "/tevlor_u.txt").read().split()]
tev_p = [float(v) for v in open(work + "/tevlor_p.txt").read().split()]
tev_slope = (tev_p[0] - tev_p[1]) / 0.03

def profile_error(u):  # largest deviation over the 10 cell centres, relative to the peak 1.5 U
    return max(abs(a - b) for a, b in zip(u, exact)) / (1.5 * U)

rows = [("tevlor mesh + solve", t1 - t0, t2 - t1, tev_it, tev_cells, profile_error(tev_u), tev_slope),
        ("blockMesh + simpleFoam", t4 - t3, t5 - t4, foam_it + (" (converged)" if foam_conv != "0" else " (limit)"),
         str(len(C)), profile_error(foam_u), foam_slope)]
print("| solver | mesh s | solve s | total s | iterations | fluid cells | profile error (of 1.5 U) | dp/dx Pa/m | slope error |")
print("|---|---|---|---|---|---|---|---|---|")
for name, m, s, it, n, pe, sl in rows:
    print(f"| {name} | {m:.2f} | {s:.2f} | {m + s:.2f} | {it} | {n} | {100 * pe:.2f} % | {sl:.4f} | {100 * (sl / slope_exact - 1):+.2f} % |")
print(f"\nexact dp/dx = 12 mu U / h^2 = {slope_exact:.4f} Pa/m")
print("u/U at mid-length, y = 0.5 .. 9.5 mm:")
print("  exact  " + " ".join(f"{v / U:.3f}" for v in exact))
print("  tevlor " + " ".join(f"{v / U:.3f}" for v in tev_u))
print("  foam   " + " ".join(f"{v / U:.3f}" for v in foam_u))
EOF
