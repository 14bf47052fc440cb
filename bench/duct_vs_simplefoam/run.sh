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
#   bench/duct_vs_simplefoam/run.sh --3d [BIN_FOLDER [ROUNDS]]
# OpenFOAM comes from Debian: `apt-get install openfoam` (1912).
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default). Work files go to a private temporary folder, removed at the end.
# tevlor takes its thread count from TEVLOR_THREADS as always (the machine's
# cores when unset); TEVLOR_THREADS=1 sets it beside simpleFoam's one thread.
# With --3d the script runs instead the example's 3-D duct beside simpleFoam
# on the same duct in three dimensions (100 x 10 x 7 cells, slip walls front
# and back), each on one thread and on 2, 4 and 8 (as many as the machine
# has cores): tevlor with TEVLOR_THREADS, simpleFoam with decomposePar and
# `mpirun -np N`; ROUNDS rounds (3 by default) of all the runs in turn, so
# that the machine's changing load falls on every thread count alike.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
deep=no
if [ "${1:-}" = --3d ]; then deep=yes; shift; fi
bin=${1:-$repo/build/ci/binzqv}
rounds=${2:-3}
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
  "$bin/tevlor" mesh --verbose "$dir" > "$work/${name}_mesh.log" 2>&1
  t1=$(seconds)
  /usr/bin/time -f "%U %S" -o "$work/${name}_cpu.txt" "$bin/tevlor" solve --verbose "$dir" > "$work/${name}_solve.log" 2>&1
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
  "$bin/tevlor" probe "$dir/duct.fld" --param "$param" "${args[@]}" 2>/dev/null | awk '!/^#/ {print $4}'
}

plane_tevlor_runs() {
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
}

# ---- simpleFoam -----------------------------------------------------------
header() { printf 'FoamFile\n{\n    version 2.0;\n    format ascii;\n    class %s;\n    object %s;\n}\n' "$1" "$2"; }

# Writes a simpleFoam case of the duct, N cells across: two-dimensional
# (one layer 2 mm thick between `empty` sides) by default; with DEPTH_CELLS
# 6 mm deep in that many layers between slip walls, as the example's
# frictionless walls.
foam_case() {  # CASE N [DEPTH_CELLS]
local case=$1 n=$2 layers=${3:-}
local depth=2 cells=1 sides=empty side_patch=empty side_p=empty
if [ -n "$layers" ]; then depth=6 cells=$layers sides=slip side_patch=wall side_p=zeroGradient; fi
mkdir -p "$case/system" "$case/constant" "$case/0"
{ header dictionary blockMeshDict; cat <<EOF
convertToMeters 0.001;
vertices ((0 0 0) (100 0 0) (100 10 0) (0 10 0) (0 0 $depth) (100 0 $depth) (100 10 $depth) (0 10 $depth));
blocks (hex (0 1 2 3 4 5 6 7) (100 $n $cells) simpleGrading (1 1 1));
boundary
(
    inlet { type patch; faces ((0 4 7 3)); }
    outlet { type patch; faces ((1 2 6 5)); }
    walls { type wall; faces ((0 1 5 4) (3 7 6 2)); }
    sides { type $side_patch; faces ((0 3 2 1) (4 5 6 7)); }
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
{ header volVectorField U; cat <<EOF
dimensions [0 1 -1 0 0 0 0];
internalField uniform (0 0 0);
boundaryField
{
    inlet { type fixedValue; value uniform (0.01 0 0); }
    outlet { type zeroGradient; }
    walls { type noSlip; }
    sides { type $sides; }
}
EOF
} > "$case/0/U"
{ header volScalarField p; cat <<EOF
dimensions [0 2 -2 0 0 0 0];
internalField uniform 0;
boundaryField
{
    inlet { type zeroGradient; }
    outlet { type fixedValue; value uniform 0; }
    walls { type zeroGradient; }
    sides { type $side_p; }
}
EOF
} > "$case/0/p"
}

# The Debian package's bashrc misses helper scripts of its own (it says so
# on stderr); its programs run from /usr/bin all the same. Each simpleFoam
# run takes it in a subshell, which keeps it from tevlor's runs.
foam_env() {
set +u
# shellcheck disable=SC1091
source /usr/share/openfoam/etc/bashrc 2>/dev/null || true
set -u
}

# The last time's fields with the cell centres, linked as CASE/latest.
foam_fields() {  # CASE
local case=$1 latest
postProcess -case "$case" -func writeCellCentres -latestTime > /dev/null 2>&1
latest=$(ls -d "$case"/[0-9]* | sort -t/ -k2 -n | tail -1)
ln -sfn "$latest" "$case/latest"
}

run_foam() {  # N: one simpleFoam case, N cells across
local n=$1 case=$work/foam_$1
foam_case "$case" "$n"
local t3 t4 t5
t3=$(seconds)
blockMesh -case "$case" > "$case/mesh.log" 2>&1
t4=$(seconds)
/usr/bin/time -f "%U %S" -o "$case/cpu.txt" simpleFoam -case "$case" > "$case/solve.log" 2>&1
t5=$(seconds)
echo "$t3 $t4 $t5 $(grep -c "^Time = " "$case/solve.log") $(grep -c "SIMPLE solution converged" "$case/solve.log" || true) $(awk '{print $1 + $2}' "$case/cpu.txt")" > "$work/foam_$n.txt"
foam_fields "$case"
}

# ---- simpleFoam on the 3-D duct -------------------------------------------
# One simpleFoam run of the 3-D duct (100 x 10 x 7 cells) in $work/NAME on
# RANKS processes: for more than one, decomposePar cuts the duct into slabs
# along the flow, mpirun runs them (not bound to cores, and yielding while
# they wait: the machine is shared) and reconstructPar joins the last time.
# The readings: blockMesh + decomposePar, the solve, reconstructPar.
run_foam_deep() {  # NAME RANKS
local name=$1 ranks=$2 case=$work/$1
foam_case "$case" 10 7
local t3 t4 t5 t6 solver=(simpleFoam -case "$case")
if [ "$ranks" -gt 1 ]; then
  { header dictionary decomposeParDict; echo "numberOfSubdomains $ranks;"; echo "method simple;"; echo "coeffs { n ($ranks 1 1); }"; } > "$case/system/decomposeParDict"
  solver=(mpirun -np "$ranks" --bind-to none --mca mpi_yield_when_idle 1)
  if [ "$(id -u)" = 0 ]; then solver+=(--allow-run-as-root); fi
  solver+=(simpleFoam -parallel -case "$case")
fi
t3=$(seconds)
blockMesh -case "$case" > "$case/mesh.log" 2>&1
if [ "$ranks" -gt 1 ]; then decomposePar -case "$case" > "$case/decompose.log" 2>&1; fi
t4=$(seconds)
/usr/bin/time -f "%U %S" -o "$case/cpu.txt" "${solver[@]}" > "$case/solve.log" 2>&1
t5=$(seconds)
if [ "$ranks" -gt 1 ]; then reconstructPar -case "$case" -latestTime > "$case/reconstruct.log" 2>&1; fi
t6=$(seconds)
echo "$t3 $t4 $t5 $t6 $(grep -c "^Time = " "$case/solve.log") $(grep -c "SIMPLE solution converged" "$case/solve.log" || true) $(awk '{print $1 + $2}' "$case/cpu.txt")" > "$work/$name.txt"
foam_fields "$case"
}

# One run of the example (mesh and solve) on THREADS threads, and its goal
# tables as the thread bench compares them.
run_tevlor_deep() {  # NAME THREADS
cp -r "$repo/examples/duct" "$work/$1"
TEVLOR_THREADS=$2 run_tevlor "$1"
"$repo/bench/solver/threads/goal_tables.sh" "$work/$1" > "$work/$1.goals"
}

# ---- runs -----------------------------------------------------------------
if [ "$deep" = yes ]; then
  counts=(1)
  for t in 2 4 8; do if [ "$t" -le "$(nproc)" ]; then counts+=("$t"); fi; done
  echo "3-D duct, $rounds rounds, thread counts ${counts[*]}, $(nproc) cores usable, load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
  : > "$work/deep_runs.txt"
  for r in $(seq 1 "$rounds"); do
    for t in "${counts[@]}"; do
      load=$(cut -d' ' -f1 /proc/loadavg)
      (foam_env; run_foam_deep "f_${r}_$t" "$t")
      echo "$r simpleFoam $t $load f_${r}_$t -" >> "$work/deep_runs.txt"
      load=$(cut -d' ' -f1 /proc/loadavg)
      run_tevlor_deep "e_${r}_$t" "$t"
      if cmp -s "$work/e_1_1.goals" "$work/e_${r}_$t.goals"; then g=identical; else g=DIFFERENT; fi
      echo "$r tevlor $t $load e_${r}_$t $g" >> "$work/deep_runs.txt"
    done
  done
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  python3 "$here/duct_figures.py" deep "$work" "$rho" "$mu"
else
  plane_tevlor_runs
  for n in 10 20 40; do (foam_env; run_foam "$n"); done
  python3 "$here/duct_figures.py" plane "$work" "$rho" "$mu"
fi
