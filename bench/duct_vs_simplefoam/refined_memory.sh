#!/bin/bash
# Whole-process peak memory of `tevlor solve` on the refined duct (the
# example's base cells three times along each axis, 309 x 39 x 27, walls at
# cell mid-planes: 177,289 fluid control volumes) at each thread count, and
# of simpleFoam on the same duct (300 x 30 x 18 cells between slip walls
# front and back, 162,000 cells), side by side in one run: peak resident set
# (/usr/bin/time's maximum RSS) in kB and per control volume / cell, with the
# wall, user and system time and whether the goal tables are the first
# run's to the last digit.
#   bench/duct_vs_simplefoam/refined_memory.sh ITERATIONS ROUNDS BIN_FOLDER... [-- THREADS...]
# THREADS are 1 2 4 8 unless given. Each BIN_FOLDER holds tevlor and the
# system's libraries; the mesh is made once, by the first build. Builds and
# thread counts alternate within a round, so that the machine's changing
# load falls on each alike. simpleFoam (Debian's `openfoam`) runs once a
# round, ITERATIONS iterations, when it is installed. Work files go to a
# private temporary folder, removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
[ $# -ge 3 ] || { echo "usage: refined_memory.sh ITERATIONS ROUNDS BIN_FOLDER... [-- THREADS...]" >&2; exit 2; }
iterations=$1 rounds=$2
shift 2
bins=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do bins+=("$1"); shift; done
threads=(1 2 4 8)
if [ "${1:-}" = -- ]; then shift; threads=("$@"); fi
for bin in "${bins[@]}"; do [ -x "$bin/tevlor" ] || { echo "refined_memory.sh: no tevlor in $bin" >&2; exit 2; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=/dev/null
source "$here/refined_case.sh"
refined_project "$repo" "$work/mesh" "$iterations"
"${bins[0]}/tevlor" mesh --verbose "$work/mesh" > "$work/mesh.log" 2>&1
cvs=$(grep -m1 "CV:     G.Fluid  " "$work/mesh.log" | awk '{print $NF}')

foam_case() {  # CASE: the refined 3-D duct for simpleFoam
  local case=$1
  mkdir -p "$case/system" "$case/constant" "$case/0"
  local nu
  nu=$(python3 -c "print(1.0012417e-3 / 998.183)")
  hdr() { printf 'FoamFile\n{\n    version 2.0;\n    format ascii;\n    class %s;\n    object %s;\n}\n' "$1" "$2"; }
  { hdr dictionary blockMeshDict; cat <<'EOF'
convertToMeters 0.001;
vertices ((0 0 0) (100 0 0) (100 10 0) (0 10 0) (0 0 6) (100 0 6) (100 10 6) (0 10 6));
blocks (hex (0 1 2 3 4 5 6 7) (300 30 18) simpleGrading (1 1 1));
boundary
(
    inlet { type patch; faces ((0 4 7 3)); }
    outlet { type patch; faces ((1 2 6 5)); }
    walls { type wall; faces ((0 1 5 4) (3 7 6 2)); }
    sides { type wall; faces ((0 3 2 1) (4 5 6 7)); }
);
EOF
  } > "$case/system/blockMeshDict"
  { hdr dictionary controlDict; cat <<EOF
application simpleFoam;
startFrom startTime;
startTime 0;
stopAt endTime;
endTime $iterations;
deltaT 1;
writeControl timeStep;
writeInterval $iterations;
writeFormat ascii;
writePrecision 12;
runTimeModifiable false;
EOF
  } > "$case/system/controlDict"
  { hdr dictionary fvSchemes; cat <<'EOF'
ddtSchemes { default steadyState; }
gradSchemes { default Gauss linear; }
divSchemes { default none; div(phi,U) bounded Gauss linearUpwind grad(U); div((nuEff*dev2(T(grad(U))))) Gauss linear; }
laplacianSchemes { default Gauss linear corrected; }
interpolationSchemes { default linear; }
snGradSchemes { default corrected; }
EOF
  } > "$case/system/fvSchemes"
  { hdr dictionary fvSolution; cat <<'EOF'
solvers
{
    p { solver GAMG; smoother GaussSeidel; tolerance 1e-9; relTol 0.05; }
    U { solver smoothSolver; smoother symGaussSeidel; tolerance 1e-10; relTol 0.1; }
}
SIMPLE { nNonOrthogonalCorrectors 0; consistent yes; }
relaxationFactors { equations { U 0.9; } }
EOF
  } > "$case/system/fvSolution"
  { hdr dictionary transportProperties; echo "transportModel Newtonian;"; echo "nu $nu;"; } > "$case/constant/transportProperties"
  { hdr dictionary turbulenceProperties; echo "simulationType laminar;"; } > "$case/constant/turbulenceProperties"
  { hdr volVectorField U; cat <<'EOF'
dimensions [0 1 -1 0 0 0 0];
internalField uniform (0 0 0);
boundaryField
{
    inlet { type fixedValue; value uniform (0.01 0 0); }
    outlet { type zeroGradient; }
    walls { type noSlip; }
    sides { type slip; }
}
EOF
  } > "$case/0/U"
  { hdr volScalarField p; cat <<'EOF'
dimensions [0 2 -2 0 0 0 0];
internalField uniform 0;
boundaryField
{
    inlet { type zeroGradient; }
    outlet { type fixedValue; value uniform 0; }
    walls { type zeroGradient; }
    sides { type zeroGradient; }
}
EOF
  } > "$case/0/p"
}

have_foam=no
[ -f /usr/share/openfoam/etc/bashrc ] && have_foam=yes
echo "refined duct: $cvs fluid control volumes; $iterations iterations; $rounds rounds; threads ${threads[*]}; $(nproc) cores; load at the start $(cut -d' ' -f1-3 /proc/loadavg)"
echo "program threads round load wall_s user_s sys_s peak_kB B_per_cv goals"
first=""
for r in $(seq 1 "$rounds"); do
  if [ "$have_foam" = yes ]; then
    case=$work/foam_$r
    foam_case "$case"
    load=$(cut -d' ' -f1 /proc/loadavg)
    (set +u; source /usr/share/openfoam/etc/bashrc 2>/dev/null || true; set -u
     blockMesh -case "$case" > "$case/mesh.log" 2>&1
     /usr/bin/time -f "%e %U %S %M" -o "$case.time" simpleFoam -case "$case" > "$case/solve.log" 2>&1)
    read -r e u s m < "$case.time"
    echo "simpleFoam 1 $r $load $e $u $s $m $(( m * 1024 / 162000 )) -"
  fi
  for t in "${threads[@]}"; do
    b=0
    for bin in "${bins[@]}"; do
      b=$((b + 1))
      run=$work/run_${b}_${t}_$r
      mkdir -p "$run"
      cp "$work/mesh/duct.step" "$work/mesh/duct.cpt" "$work/mesh/project.json" "$run/"
      load=$(cut -d' ' -f1 /proc/loadavg)
      TEVLOR_THREADS=$t /usr/bin/time -f "%e %U %S %M" -o "$run.time" "$bin/tevlor" solve "$run" > "$run.log" 2>&1
      "$repo/bench/solver/threads/goal_tables.sh" "$run" > "$run.goals"
      [ -n "$first" ] || first=$run.goals
      if cmp -s "$first" "$run.goals"; then same=identical; else same=DIFFERENT; fi
      read -r e u s m < "$run.time"
      echo "$bin $t $r $load $e $u $s $m $(( m * 1024 / cvs )) $same"
      rm -rf "$run"
    done
  done
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
