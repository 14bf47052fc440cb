#!/bin/bash
# Heat conducted across water at rest between two coaxial cylinders
# (R1 = 10 mm at 303.65 K, R2 = 20 mm at 302.65 K, a two-dimensional task)
# by `tevlor run` at 10, 20 and 40 base cells across the gap
# (annulus_case.py) and by OpenFOAM's laplacianFoam on polar grids of about
# as many cells (foam_annulus.py), side by side: the heat flow against
# 2 pi lambda L dT / ln(R2 / R1), its order of convergence, the largest
# temperature error of the cells 1.5 mm and more from the walls against
# the logarithmic profile, iterations and wall time. tevlor runs on two
# grids: shifted by a quarter cell (no grid line touches a cylinder) and
# unshifted (from N = 20 on lines touch both cylinders), with the cells'
# own temperatures beside the touching points as a further column.
#   bench/annulus_conduction/run.sh [BIN_FOLDER]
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
# Every run settles well before this (the heat flow still within 1e-8 of
# its last value 200 iterations earlier).
iterations=600

# The probe points: the brick centres of the first eighth of the gap
# (0 <= y <= x) 1.5 mm and more from both walls, as X,Y,Z.
points() {  # N
  python3 - "$1" <<'PY'
import math, sys
n = int(sys.argv[1]); h = 0.01 / n; lo = -0.0225 + h / 4
for i in range(round(4.5 * n)):
    for j in range(round(4.5 * n)):
        x, y = lo + (i + 0.5) * h, lo + (j + 0.5) * h
        if 0 <= y <= x and 0.0115 < math.hypot(x, y) < 0.0185:
            print(f"{x:.9g},{y:.9g},0.005")
PY
}

run_tevlor() {  # N [touching]
  local name=t_$1${2:+_$2} t0 t1 args=() p
  local dir=$work/$name
  mkdir -p "$dir"
  cp "$here/annulus.step" "$dir/"
  python3 "$here/annulus_case.py" "$dir" "$1" "$iterations" "${2:-shifted}"
  t0=$EPOCHREALTIME
  "$bin/tevlor" run "$dir" > "$work/$name.log" 2>&1
  t1=$EPOCHREALTIME
  echo "$t0 $t1 $(tail -1 "$dir/Goals.DAT/Rod heat.txt" | cut -f1,5) $(tail -1 "$dir/Goals.DAT/Housing heat.txt" | cut -f5) $(grep -m1 'CV:     G.Fluid  ' "$dir/annulus.cpt.stdout" | awk '{print $NF}')" > "$work/$name.txt"
  while read -r p; do args+=(--at "$p"); done < <(points "$1")
  "$bin/tevlor" probe "$dir/annulus.fld" --param Temperature "${args[@]}" 2>/dev/null | awk '!/^#/ {print $1, $2, $4}' > "$work/${name}_T.txt"
  python3 "$here/annulus_cells.py" "$dir" "$1" "$bin/tevlor" > "$work/${name}_touch.txt"
}

foam_env() {
set +u
# shellcheck disable=SC1091
source /usr/share/openfoam/etc/bashrc 2>/dev/null || true
set -u
}

run_foam() {  # N
  local case=$work/foam_$1 t0 t1
  python3 "$here/foam_annulus.py" "$case" "$1"
  t0=$EPOCHREALTIME
  blockMesh -case "$case" > "$case/mesh.log" 2>&1
  laplacianFoam -case "$case" > "$case/solve.log" 2>&1
  t1=$EPOCHREALTIME
  postProcess -case "$case" -func writeCellCentres -latestTime > /dev/null 2>&1
  echo "$t0 $t1 $(python3 "$here/foam_annulus.py" "$case" "$1" --heat)" > "$work/foam_$1.txt"
  python3 "$here/foam_annulus.py" "$case" "$1" --cells > "$work/foam_$1_T.txt"
}

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), tevlor threads $TEVLOR_THREADS"
for n in 10 20 40; do
  run_tevlor "$n"
  run_tevlor "$n" touching
  (foam_env; run_foam "$n")
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$here/annulus_figures.py" "$work"
