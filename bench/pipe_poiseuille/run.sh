#!/bin/bash
# Laminar flow through a round pipe (water, R = 10 mm, mean 1e-3 m/s,
# Re 20 on the diameter; examples/pipe's model) solved by `tevlor solve`
# at 10, 20 and 40 base cells across the diameter (pipe_case.py) and by
# OpenFOAM's simpleFoam on O-grids of about as many cells in the section
# (foam_pipe.py), side by side: wall time of mesh + solve, the pressure
# gradient between z = 45 and 85 mm (past the entrance) against
# Hagen-Poiseuille, dp/dz = 8 mu U / R^2, its order of convergence, and the
# axis velocity against 2 U. At 20 cells the inlet is also given as a
# velocity (on the default and on a fine tessellation) beside the volume
# flow of the sweep, and tevlor's wall faces in the measured length give
# their area and the shear force they take.
#   bench/pipe_poiseuille/run.sh [BIN_FOLDER]
# OpenFOAM comes from Debian: `apt-get install openfoam` (1912).
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default). Work files go to a private temporary folder, removed at the end
# (kept with KEEP=1). TEVLOR_THREADS as always (2 unless set).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
bin=${1:-$repo/build/ci/binzqv}
[ -x "$bin/tevlor" ] || { echo "run.sh: no tevlor in $bin" >&2; exit 2; }
[ -f /usr/share/openfoam/etc/bashrc ] || { echo "run.sh: OpenFOAM is not installed (Debian package openfoam)" >&2; exit 2; }
work=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
export TEVLOR_THREADS=${TEVLOR_THREADS:-2}

# Water at 293.2 K as the system's database gives it.
rho=998.183
mu=1.0012417e-3
nu=$(python3 -c "print($mu / $rho)")
# The run settles (the inlet pressure's spread below 1e-6 of the pipe's
# pressure drop) in about 150 iterations at every size.
iterations=160
seconds() { echo "$EPOCHREALTIME"; }

# ---- tevlor ---------------------------------------------------------------
run_tevlor() {  # NAME N INLET [TOLERANCE]: TOLERANCE "default" leaves the project's default
  local name=$1 dir=$work/$1 n=$2 t0 t1 t2 h
  mkdir -p "$dir"
  cp "$repo/examples/pipe/pipe.step" "$dir/"
  python3 "$here/pipe_case.py" "$dir" "$n" "$3" "${4:-1e-6}" "$iterations"
  t0=$(seconds)
  "$bin/tevlor" mesh "$dir" > "$work/${name}_mesh.log" 2>&1
  t1=$(seconds)
  "$bin/tevlor" solve "$dir" > "$work/${name}_solve.log" 2>&1
  t2=$(seconds)
  echo "$t0 $t1 $t2 $(grep -m1 '^  iterations:' "$work/${name}_solve.log" | awk '{print $2}' | tr -d ,) $(grep -m1 'CV:     G.Fluid  ' "$dir/pipe.cpt.stdout" | awk '{print $NF}')" > "$work/$name.txt"
  "$bin/tevlor" meshinfo "$dir/pipe.cpt" > "$work/${name}_meshinfo.txt"
  # The pressure on the axis at z = 45 .. 85 mm, the axis velocity as the
  # probe reads it, and the cells' own values along the row of cell
  # centres next to the axis (y = h/2) at z = 63.75 mm, a cell centre.
  local args=() z
  for z in 0.045 0.05 0.055 0.06 0.065 0.07 0.075 0.08 0.085; do args+=(--at "0,0,$z"); done
  "$bin/tevlor" probe "$dir/pipe.fld" --param Pressure "${args[@]}" 2>/dev/null | awk '!/^#/ {print $3, $4}' > "$work/${name}_p.txt"
  "$bin/tevlor" probe "$dir/pipe.fld" --param Z-velocity --at 0,0,0.06375 2>/dev/null | awk '!/^#/ {print $4}' > "$work/${name}_axis.txt"
  h=$(python3 -c "print(0.02 / $n)")
  "$bin/tevlor" xyplot "$dir/pipe.fld" --from "-0.0099,$(python3 -c "print($h / 2)"),0.06375" \
    --to "0.0099,$(python3 -c "print($h / 2)"),0.06375" --param Z-velocity --cell-values --all --csv 2>/dev/null > "$work/${name}_row.csv"
  "$bin/tevlor" integrate "$dir" --table wall-loads --box -0.02,0.02,-0.02,0.02,0.04,0.09 2>/dev/null > "$work/${name}_wall.txt"
  tail -1 "$dir/Goals.DAT/SG Mass Flow Rate Inlet.txt" | awk '{print $5}' > "$work/${name}_mflow.txt"
}

# ---- simpleFoam -----------------------------------------------------------
foam_env() {
set +u
# shellcheck disable=SC1091
source /usr/share/openfoam/etc/bashrc 2>/dev/null || true
set -u
}

run_foam() {  # N
  local name=foam_$1 case=$work/foam_$1 t0 t1 t2 latest
  python3 "$here/foam_pipe.py" "$case" "$1" "$nu"
  t0=$(seconds)
  blockMesh -case "$case" > "$case/mesh.log" 2>&1
  t1=$(seconds)
  simpleFoam -case "$case" > "$case/solve.log" 2>&1
  t2=$(seconds)
  echo "$t0 $t1 $t2 $(grep -c '^Time = ' "$case/solve.log") $(grep -m1 'nCells:' "$case/mesh.log" | awk '{print $2}')" > "$work/$name.txt"
  postProcess -case "$case" -func writeCellCentres -latestTime > /dev/null 2>&1
  latest=$(ls -d "$case"/[0-9]* | sort -t/ -k2 -n | tail -1)
  ln -sfn "$latest" "$case/latest"
}

# ---- runs -----------------------------------------------------------------
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), tevlor threads $TEVLOR_THREADS"
for n in 10 20 40; do
  run_tevlor "t_$n" "$n" flow
  (foam_env; run_foam "$n")
done
run_tevlor t_20_velocity 20 velocity
run_tevlor t_20_velocity_default 20 velocity default
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$here/pipe_figures.py" "$work" "$rho" "$mu"
