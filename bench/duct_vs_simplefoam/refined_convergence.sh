#!/bin/bash
# Whether the example duct refined F times along each axis runs to its
# converged answer with the solver's own finishing rule: for each F the
# example's project (its convergence settings, no goal criteria) and the
# same mesh solved for a fixed LONG iterations with criteria no run meets;
# iterations, wall time, and the errors against the exact solution as
# run.sh takes them (pressure slope between 60 and 90 mm, the profile at
# mid-length, largest deviation of 1.5 U).
#   bench/duct_vs_simplefoam/refined_convergence.sh [BIN_FOLDER [LONG [F...]]]
# BIN_FOLDER holds tevlor (build/ci/binzqv by default); LONG 300; F 1 2 3
# (3 gives 177,289 fluid control volumes: some minutes a solve). Work files
# go to a private temporary folder, removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
bin=${1:-$repo/build/ci/binzqv}
long=${2:-300}
shift $(( $# < 2 ? $# : 2 ))
factors=${*:-1 2 3}
[ -x "$bin/tevlor" ] || { echo "refined_convergence.sh: no tevlor in $bin" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

project() {  # FACTOR OUT_JSON long|own
  python3 - "$repo/examples/duct/project.json" "$1" "$2" "$3" "$long" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
f = int(sys.argv[2])
d["mesh"]["base_cells"] = [f * n for n in d["mesh"]["base_cells"]]
if sys.argv[4] == "long":
    d["calculation"] = {"max_iterations": int(sys.argv[5]), "max_travels": 1000,
                        "goal_criteria": {g["name"]: 1e-12 for g in d["goals"]}}
json.dump(d, open(sys.argv[3], "w"), indent=1)
EOF
}

# Slope and profile errors of a results file, N cells across the gap.
errors() {  # FLD N
  python3 - "$bin/tevlor" "$1" "$2" <<'EOF'
import subprocess, sys
tevlor, fld, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
mu, U, h = 1.0012417e-3, 0.01, 0.01  # water at 293.2 K; mean speed; gap
def probe(param, points):
    args = [tevlor, "probe", fld, "--param", param]
    for p in points:
        args += ["--at", "%.9g,%.9g,%.9g" % p]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    return [float(l.split()[3]) for l in out.splitlines() if l and not l.startswith("#")]
p = probe("Pressure", [(0.061, 0.006, 0.004), (0.091, 0.006, 0.004)])
slope = (p[0] - p[1]) / 0.03 / (12 * mu * U / h**2) - 1
ys = [(j + 0.5) * h / n for j in range(n)]  # from the wall at y = 1 mm
u = probe("X-velocity", [(0.051, 0.001 + y, 0.004) for y in ys])
profile = max(abs(a - 6 * U * y * (h - y) / h**2) for a, y in zip(u, ys)) / (1.5 * U)
print("%+.2f %% %.2f %%" % (100 * slope, 100 * profile))
EOF
}

echo "| F | fluid CVs | run | iterations | wall s | dp/dx error | profile error (of 1.5 U) |"
echo "|---|---|---|---|---|---|---|"
for f in $factors; do
  mesh=$work/mesh_$f
  mkdir -p "$mesh"
  cp "$repo/examples/duct/duct.step" "$mesh/"
  project "$f" "$mesh/project.json" own
  "$bin/tevlor" mesh "$mesh" > "$mesh/mesh.log" 2>&1
  cells=$(grep -m1 "CV:     G.Fluid  " "$mesh/duct.cpt.stdout" | awk '{print $NF}')
  for run in own long; do
    dir=$work/${run}_$f
    mkdir -p "$dir"
    cp "$mesh/duct.step" "$mesh/duct.cpt" "$dir/"
    project "$f" "$dir/project.json" "$run"
    t0=$EPOCHREALTIME
    "$bin/tevlor" solve "$dir" > "$dir/solve.log" 2>&1
    t1=$EPOCHREALTIME
    iterations=$(awk '$1 ~ /^[0-9]+$/ {n = $1} END {print n}' "$dir/Goals.DAT/global_parameters.txt")
    label=$([ "$run" = own ] && echo "own finishing rule" || echo "fixed $long iterations")
    echo "| $f | $cells | $label | $iterations | $(python3 -c "print('%.1f' % ($t1 - $t0))") | $(errors "$dir/duct.fld" $((10 * f)) | awk '{print $1, $2 " | " $3, $4}') |"
  done
done
