#!/bin/bash
# The differentially heated square box of air at Rayleigh number 1e6 (the
# de Vahl Davis benchmark: Nusselt number 8.800 on the hot wall), a
# two-dimensional task, solved by `tevlor mesh` + `tevlor solve` and by
# OpenFOAM's buoyantBoussinesqSimpleFoam on the same N x N cells (walls on
# grid lines; 40 and 80 by default), side by side: the hot and cold walls'
# Nusselt numbers, their error against 8.800 and against each other, the
# iterations and the wall time to a settled result.
#   bench/heated_box/run.sh [BIN_FOLDER [N...]]
# OpenFOAM comes from Debian: `apt-get install openfoam` (1912). BIN_FOLDER
# holds tevlor and the system's libraries (build/ci/binzqv by default). Work
# files go to a private temporary folder, removed at the end (kept when
# KEEP=1). tevlor takes its thread count from TEVLOR_THREADS as always.
#
# tevlor runs twice per grid: a long run (ITERATIONS, 2000 by default, the
# goals' criteria set far below reach) gives the settled heat flows and the
# first iteration from which both walls stay within 0.1 % of them; a second
# run stopped at that iteration is the one timed. buoyantBoussinesqSimpleFoam
# the same way: a long run to its residual controls (p_rgh 1e-6, U and T
# 1e-7), then a timed one stopped where its heat flows settled.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
bin=${1:-$repo/build/ci/binzqv}
shift || true
grids=("$@")
[ ${#grids[@]} -gt 0 ] || grids=(40 80)
iterations=${ITERATIONS:-2000}
[ -x "$bin/tevlor" ] || { echo "run.sh: no tevlor in $bin" >&2; exit 2; }
[ -f /usr/share/openfoam/etc/bashrc ] || { echo "run.sh: OpenFOAM is not installed (Debian package openfoam)" >&2; exit 2; }
work=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then echo "work files in $work"; else trap 'rm -rf "$work"' EXIT; fi

seconds() { echo "$EPOCHREALTIME"; }

# ---- tevlor ---------------------------------------------------------------
tevlor_case() {  # DIR N ITERATIONS: writes the project, prints dT
  mkdir -p "$1"
  cp "$here/box.step" "$1/"
  python3 "$here/heated_box_case.py" "$1" "$2" 1e6 "$3"
}

run_tevlor() {  # N
  local n=$1 long=$work/t_long_$n timed=$work/t_$n dT settle t0 t1 t2
  dT=$(tevlor_case "$long" "$n" "$iterations")
  "$bin/tevlor" mesh "$long" > "$long/mesh.log" 2>&1
  "$bin/tevlor" solve "$long" > "$long/solve.log" 2>&1
  settle=$(python3 "$here/heated_box_figures.py" settle "$long")
  tevlor_case "$timed" "$n" "$settle" > /dev/null
  t0=$(seconds)
  "$bin/tevlor" mesh "$timed" > "$timed/mesh.log" 2>&1
  t1=$(seconds)
  "$bin/tevlor" solve "$timed" > "$timed/solve.log" 2>&1
  t2=$(seconds)
  echo "$t0 $t1 $t2 $settle $dT" > "$work/t_$n.txt"
}

# ---- buoyantBoussinesqSimpleFoam ------------------------------------------
header() { printf 'FoamFile\n{\n    version 2.0;\n    format ascii;\n    class %s;\n    object %s;\n}\n' "$1" "$2"; }

foam_case() {  # CASE N DT END WRITE: END iterations at most, the fields written every WRITE
local case=$1 n=$2 dT=$3 end=$4 write=$5 nu hot cold
nu=$(python3 -c "T0 = 293.2; rho = 101325.0 * 0.02896 / (8.3144 * T0); mu = 1.33e-5 + (T0 - 200.0) * 0.52e-5 / 100.0; print(repr(mu / rho))")
hot=$(python3 -c "print(293.2 + $dT / 2)")
cold=$(python3 -c "print(293.2 - $dT / 2)")
mkdir -p "$case/system" "$case/constant" "$case/0"
{ header dictionary blockMeshDict; cat <<EOT
convertToMeters 0.001;
vertices ((0 0 0) (200 0 0) (200 200 0) (0 200 0) (0 0 10) (200 0 10) (200 200 10) (0 200 10));
blocks (hex (0 1 2 3 4 5 6 7) ($n $n 1) simpleGrading (1 1 1));
boundary
(
    hot { type wall; faces ((0 4 7 3)); }
    cold { type wall; faces ((1 2 6 5)); }
    floor { type wall; faces ((0 1 5 4)); }
    ceiling { type wall; faces ((3 7 6 2)); }
    sides { type empty; faces ((0 3 2 1) (4 5 6 7)); }
);
EOT
} > "$case/system/blockMeshDict"
{ header dictionary controlDict; cat <<EOT
application buoyantBoussinesqSimpleFoam;
startFrom startTime;
startTime 0;
stopAt endTime;
endTime $end;
deltaT 1;
writeControl timeStep;
writeInterval $write;
writeFormat ascii;
writePrecision 12;
runTimeModifiable false;
EOT
} > "$case/system/controlDict"
{ header dictionary fvSchemes; cat <<'EOT'
ddtSchemes { default steadyState; }
gradSchemes { default Gauss linear; }
divSchemes { default none; div(phi,U) bounded Gauss linear; div(phi,T) bounded Gauss linear; div((nuEff*dev2(T(grad(U))))) Gauss linear; }
laplacianSchemes { default Gauss linear corrected; }
interpolationSchemes { default linear; }
snGradSchemes { default corrected; }
EOT
} > "$case/system/fvSchemes"
{ header dictionary fvSolution; cat <<'EOT'
solvers
{
    p_rgh { solver GAMG; smoother GaussSeidel; tolerance 1e-10; relTol 0.01; }
    "(U|T)" { solver smoothSolver; smoother symGaussSeidel; tolerance 1e-12; relTol 0.1; }
}
SIMPLE
{
    nNonOrthogonalCorrectors 0;
    pRefCell 0;
    pRefValue 0;
    residualControl { p_rgh 1e-6; U 1e-7; T 1e-7; }
}
relaxationFactors { fields { p_rgh 0.7; } equations { U 0.3; T 0.5; } }
EOT
} > "$case/system/fvSolution"
{ header dictionary transportProperties; cat <<EOT
transportModel Newtonian;
nu $nu;
beta $(python3 -c "print(1 / 293.2)");
TRef 293.2;
Pr 0.71;
Prt 0.85;
EOT
} > "$case/constant/transportProperties"
{ header dictionary turbulenceProperties; echo "simulationType laminar;"; } > "$case/constant/turbulenceProperties"
{ printf 'FoamFile\n{\n    version 2.0;\n    format ascii;\n    class uniformDimensionedVectorField;\n    object g;\n}\n'; echo "dimensions [0 1 -2 0 0 0 0];"; echo "value (0 -9.81 0);"; } > "$case/constant/g"
{ header volVectorField U; cat <<'EOT'
dimensions [0 1 -1 0 0 0 0];
internalField uniform (0 0 0);
boundaryField { "(hot|cold|floor|ceiling)" { type noSlip; } sides { type empty; } }
EOT
} > "$case/0/U"
{ header volScalarField T; cat <<EOT
dimensions [0 0 0 1 0 0 0];
internalField uniform 293.2;
boundaryField
{
    hot { type fixedValue; value uniform $hot; }
    cold { type fixedValue; value uniform $cold; }
    "(floor|ceiling)" { type zeroGradient; }
    sides { type empty; }
}
EOT
} > "$case/0/T"
for f in p_rgh p; do
  if [ $f = p_rgh ]; then bc="fixedFluxPressure; value uniform 0"; else bc="calculated; value uniform 0"; fi
  { header volScalarField $f; cat <<EOT
dimensions [0 2 -2 0 0 0 0];
internalField uniform 0;
boundaryField { "(hot|cold|floor|ceiling)" { type $bc; } sides { type empty; } }
EOT
  } > "$case/0/$f"
done
{ header volScalarField alphat; cat <<'EOT'
dimensions [0 2 -1 0 0 0 0];
internalField uniform 0;
boundaryField { "(hot|cold|floor|ceiling)" { type calculated; value uniform 0; } sides { type empty; } }
EOT
} > "$case/0/alphat"
}

foam_env() {
set +u
# shellcheck disable=SC1091
source /usr/share/openfoam/etc/bashrc 2>/dev/null || true
set -u
}

# A long run to the residual controls with the fields every 25 iterations
# gives the settled heat flows and the first iteration from which both
# walls stay within 0.1 % of them (the same rule as tevlor's); a second
# run stopped there is the one timed.
run_foam() {  # N DT
local n=$1 long=$work/foam_long_$1 case=$work/foam_$1 t3 t4 t5 latest settle
foam_case "$long" "$n" "$2" 20000 25
blockMesh -case "$long" > "$long/mesh.log" 2>&1
buoyantBoussinesqSimpleFoam -case "$long" > "$long/solve.log" 2>&1
postProcess -case "$long" -func writeCellCentres -time 0 > /dev/null 2>&1
settle=$(python3 "$here/heated_box_figures.py" foam_settle "$long" "$n" "$2")
foam_case "$case" "$n" "$2" "$settle" "$settle"
t3=$(seconds)
blockMesh -case "$case" > "$case/mesh.log" 2>&1
t4=$(seconds)
buoyantBoussinesqSimpleFoam -case "$case" > "$case/solve.log" 2>&1
t5=$(seconds)
postProcess -case "$case" -func writeCellCentres -latestTime > /dev/null 2>&1
latest=$(ls -d "$case"/[0-9]* | sort -t/ -k2 -n | tail -1)
ln -sfn "$latest" "$case/latest"
echo "$t3 $t4 $t5 $(grep -c "^Time = " "$case/solve.log") $(grep -c "^Time = " "$long/solve.log") $(grep -c "SIMPLE solution converged" "$long/solve.log" || true)" > "$work/foam_$n.txt"
}

# ---- runs -----------------------------------------------------------------
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for n in "${grids[@]}"; do
  run_tevlor "$n"
  (foam_env; run_foam "$n" "$(cut -d' ' -f5 "$work/t_$n.txt")")
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$here/heated_box_figures.py" table "$work" "${grids[@]}"
