#!/bin/bash
# The lid-driven square cavity (water, L = 36 mm) at Reynolds numbers 100
# and 1000 on 40 x 40 and 80 x 80 cells, solved by `tevlor solve` (a
# two-dimensional task on examples/channel's model, cavity_case.py) and by
# OpenFOAM's simpleFoam on the same cells (foam_cavity.py), side by side:
# wall time of mesh + solve, and the centre lines' velocity profiles
# against Ghia, Ghia and Shin (1982) (cavity_figures.py).
#   bench/cavity/run.sh [BIN_FOLDER]
# OpenFOAM comes from Debian: `apt-get install openfoam` (1912).
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default). Work files go to a private temporary folder, removed at the end
# (kept with KEEP=1). TEVLOR_THREADS as always (2 unless set).
# OFFSETS="F ..." runs instead only tevlor at 40 x 40 and Re 1000 with
# the walls' grid lines moved by each F of a cell (cavity_case.py's
# OFFSET: above 0 the cells beside the walls reach into them by F of a
# cell, below 0 they stop short of them).
# CASES="RE:N:grid|mid ..." runs instead only those tevlor cases.
# FINE="N ..." also runs simpleFoam at Re 1000 on N x N cells (320 takes
# about 16 minutes) and gives the Re 1000 runs' errors against the finest
# of them as well as against Ghia's values.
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
nu=$(python3 -c "print(1.0012417e-3 / 998.183)")
seconds() { echo "$EPOCHREALTIME"; }

# tevlor's iterations: the run has no through-flow to measure travels by,
# so it runs a fixed count, past where the lid's shear settles (about 500
# at 40 x 40 and Re 1000; twice the count at 80 x 80). The table gives the
# shear's spread over the last 200 iterations.
iterations() {  # RE N
  local base=1500
  [ "$1" -le 100 ] && base=800
  echo $(( base * $2 / 40 ))
}

# One tevlor run: walls on grid lines ("grid", as simpleFoam's mesh) or
# mid-cell ("mid"); "nonmono" is the grid case with the momentum's
# limiter in its fixed mode (integer setting 90 = -2, NON-MONOTONIC V).
run_tevlor() {  # RE N grid|mid|nonmono [OFFSET]
  local offset=${4:-0}
  local name=t_$1_$2_$3${4:+_$4} n=$2 h placement=$3 variant=$3
  local dir=$work/$name
  [ "$placement" = nonmono ] && placement=grid
  [ -n "${4:-}" ] && variant=off=$4
  mkdir -p "$dir"
  cp "$repo/examples/channel/channel.step" "$dir/"
  python3 "$here/cavity_case.py" "$dir" "$n" "$1" "$(iterations "$1" "$n")" "$placement" "$offset"
  if [ "$3" = nonmono ]; then
    python3 -c "import json, sys; p = sys.argv[1]; d = json.load(open(p)); d['settings'] = {'I': {'90': -2}}; json.dump(d, open(p, 'w'), indent=1)" "$dir/project.json"
  fi
  local t0 t1 t2
  t0=$(seconds)
  "$bin/tevlor" mesh "$dir" > "$work/${name}_mesh.log" 2>&1
  t1=$(seconds)
  "$bin/tevlor" solve "$dir" > "$work/${name}_solve.log" 2>&1
  t2=$(seconds)
  echo "$t0 $t1 $t2 $(grep -m1 '^  iterations:' "$work/${name}_solve.log" | awk '{print $2}' | tr -d ,)" > "$work/$name.txt"
  tail -200 "$dir/Goals.DAT/Lid shear.txt" | awk 'NR == 1 || $5 < lo {lo = $5} NR == 1 || $5 > hi {hi = $5} END {print (hi - lo) / hi}' > "$work/${name}_spread.txt"
  h=$(python3 -c "print((0.036 + 2 * $offset * 0.036 / $n) / $n)")
  # The cells' own values along the centre lines: with the walls mid-cell
  # the centre lines are columns of cell centres; with the walls on grid
  # lines they are grid lines, and the two columns beside them are read.
  local a b
  if [ "$placement" = mid ]; then
    a=0.020 b=0.020
  else
    a=$(python3 -c "print(0.020 - $h / 2)"); b=$(python3 -c "print(0.020 + $h / 2)")
  fi
  xy "$dir" Y-velocity "0.03,$a,0.002" "0.03,$a,0.038" > "$work/${name}_u_a.csv"
  xy "$dir" Y-velocity "0.03,$b,0.002" "0.03,$b,0.038" > "$work/${name}_u_b.csv"
  xy "$dir" Z-velocity "0.03,0.002,$a" "0.03,0.038,$a" > "$work/${name}_v_a.csv"
  xy "$dir" Z-velocity "0.03,0.002,$b" "0.03,0.038,$b" > "$work/${name}_v_b.csv"
  echo "$1 $2 tevlor $name $placement $variant" >> "$work/runs.txt"
}

xy() {  # FOLDER PARAM FROM TO
  "$bin/tevlor" xyplot "$1/channel.fld" --from "$3" --to "$4" --param "$2" --cell-values --all --csv 2>/dev/null
}

foam_env() {
set +u
# shellcheck disable=SC1091
source /usr/share/openfoam/etc/bashrc 2>/dev/null || true
set -u
}

run_foam() {  # RE N [VARIANT]
  local name=f_$1_$2 case=$work/f_$1_$2 t0 t1 t2 latest
  python3 "$here/foam_cavity.py" "$case" "$2" "$1" "$nu"
  t0=$(seconds)
  blockMesh -case "$case" > "$case/mesh.log" 2>&1
  t1=$(seconds)
  simpleFoam -case "$case" > "$case/solve.log" 2>&1
  t2=$(seconds)
  echo "$t0 $t1 $t2 $(grep -c '^Time = ' "$case/solve.log")" > "$work/$name.txt"
  postProcess -case "$case" -func writeCellCentres -latestTime > /dev/null 2>&1
  latest=$(ls -d "$case"/[0-9]* | sort -t/ -k2 -n | tail -1)
  ln -sfn "$latest" "$case/latest"
  echo "$1 $2 simpleFoam $name grid ${3:--}" >> "$work/runs.txt"
}

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), tevlor threads $TEVLOR_THREADS"
if [ -n "${OFFSETS:-}" ]; then
  for offset in $OFFSETS; do run_tevlor 1000 40 grid "$offset"; done
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  python3 "$here/cavity_figures.py" "$work" "$nu"
  exit 0
fi
if [ -n "${CASES:-}" ]; then
  for c in $CASES; do IFS=: read -r re_ n placement <<< "$c"; run_tevlor "$re_" "$n" "$placement"; done
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  python3 "$here/cavity_figures.py" "$work" "$nu"
  exit 0
fi
for re_ in 100 1000; do
  for n in 40 80; do
    run_tevlor "$re_" "$n" grid
    run_tevlor "$re_" "$n" mid
    (foam_env; run_foam "$re_" "$n")
  done
done
run_tevlor 1000 40 nonmono
for n in ${FINE:-}; do (foam_env; run_foam 1000 "$n" ref); done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$here/cavity_figures.py" "$work" "$nu"
