#!/bin/bash
# The laminar plane channel of bench/duct_vs_simplefoam as a two-dimensional
# task, 10 cells across the gap, with the walls at cell mid-planes ("mid")
# and on grid lines ("grid"), run ITERATIONS steps (3000 by default) past
# any goal criterion: the bottom wall's shear force every EVERY iterations
# (500 by default) and,
# along the channel, the pressure of the rows beside the middle row against
# the middle row's (with the walls mid-cell the middle row of cells lies on
# the centre line). Notes in heated_box.md.
#   bench/heated_box/channel_settle.sh [BIN_FOLDER [ITERATIONS]]
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default). Work files go to a private temporary folder, removed at the end
# (kept when KEEP=1). tevlor runs on one thread unless TEVLOR_THREADS says.
# PLACEMENTS="mid" (or "grid") runs one placement only.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
bin=${1:-$repo/build/ci/binzqv}
iterations=${2:-3000}
[ -x "$bin/tevlor" ] || { echo "channel_settle.sh: no tevlor in $bin" >&2; exit 2; }
work=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then echo "work files in $work"; else trap 'rm -rf "$work"' EXIT; fi
export TEVLOR_THREADS=${TEVLOR_THREADS:-1}

# The channel's project with two goals whose criteria lie far below reach:
# the inlet's mean pressure and the bottom wall's shear force.
channel_case() {  # DIR mid|grid
  mkdir -p "$1"
  cp "$repo/examples/duct/duct.step" "$1/"
  python3 "$repo/bench/duct_vs_simplefoam/duct_case.py" "$1" 10 "$2"
  python3 - "$1/project.json" "$iterations" <<'EOF'
import json, sys
path, iterations = sys.argv[1], int(sys.argv[2])
p = json.load(open(path))
p["goals"] = [
    {"name": "Inlet pressure", "type": "surface_average", "faces": [{"at": [0.001, 0.006, 0.004]}],
     "values": {"parameter": 0}},
    {"name": "Wall shear", "type": "surface_shear_force", "faces": [{"at": [0.05, 0.001, 0.004]}],
     "values": {"parameter": 19}}]
p["calculation"] = {"max_iterations": iterations, "max_travels": 1000000,
                    "goal_criteria": {"Inlet pressure": 1e-12, "Wall shear": 1e-15}}
json.dump(p, open(path, "w"), indent=1)
EOF
}

# The pressure of the cell whose centre lies nearest (x, y) at mid-depth.
cell_pressure() {  # FLD X Y
  "$bin/tevlor" cells "$1" --find "at=$2,$3,0.004" --json 2>/dev/null |
    python3 -c "import json, sys; print(json.load(sys.stdin)['cell']['values'][0])"
}

every=${EVERY:-500}
for placement in ${PLACEMENTS:-mid grid}; do
  dir=$work/$placement
  channel_case "$dir" "$placement"
  t0=$EPOCHREALTIME
  "$bin/tevlor" mesh "$dir" > "$dir/mesh.log" 2>&1
  "$bin/tevlor" solve "$dir" > "$dir/solve.log" 2>&1
  t1=$EPOCHREALTIME
  echo "== walls $placement, $iterations iterations, $(python3 -c "print(f'{$t1 - $t0:.1f}')") s"
  awk -v every="$every" '$1 % every == every - 1 {printf "  iteration %5d  wall shear %.9e\n", $1 + 1, $5}' "$dir/Goals.DAT/Wall shear.txt"
  # Rows of cells: with the walls mid-cell the middle row is centred on
  # y = 6 mm and its neighbours 1 mm off; on grid lines the two middle rows
  # straddle the centre line at 5.5 and 6.5 mm and the next at 4.5 mm.
  if [ "$placement" = mid ]; then middle=0.006; beside=0.005; else middle=0.0055; beside=0.0045; fi
  for x in 0.003 0.01 0.02 0.03 0.05 0.08; do
    pm=$(cell_pressure "$dir/duct.fld" "$x" "$middle")
    pb=$(cell_pressure "$dir/duct.fld" "$x" "$beside")
    python3 -c "print(f'  x {$x:.3f} m  p(beside) - p(middle) {$pb - $pm:+.3e} Pa')"
  done
done
