#!/bin/sh
# Meshes the channel example at about 1.3 million cells with tevlor and the
# same model with blockMesh + snappyHexMesh, one after the other in one run,
# and prints cells, wall time, cells per second, peak bytes per cell and both
# sides' CPU time (user + system).
#
#   bench/mesh_1m/run.sh [TEVLOR] [WORK_FOLDER] [NX]
#
# TEVLOR defaults to build/ci/binzqv/tevlor; WORK_FOLDER (default a fresh
# temporary folder) receives both cases and their logs. NX (default 200)
# sets the size: our base grid is NX x 0.4 NX x 0.4 NX cells, the peer's
# background grid 1.1 times as fine along each axis (200 gives the
# 1.28 million cells of the figures, 150 about half a million). Needs /usr/bin/time,
# python3 and the OpenFOAM commands blockMesh and snappyHexMesh on PATH.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tevlor=$(realpath "${1:-$root/build/ci/binzqv/tevlor}")
work=${2:-$(mktemp -d /tmp/mesh_1m.XXXXXX)}
nx=${3:-200}
ny=$((nx * 2 / 5))
peer_nx=$(((nx * 11 + 5) / 10))
peer_ny=$(((ny * 11 + 5) / 10))
mkdir -p "$work"
work=$(realpath "$work")
# The Debian packaging finds its own settings (etc/controlDict) through this.
WM_PROJECT_DIR=${WM_PROJECT_DIR:-/usr/share/openfoam}
export WM_PROJECT_DIR

# Field of a "/usr/bin/time -v" report: wall seconds or peak kilobytes.
wall_seconds() {
  sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }'
}
peak_kb() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }
# CPU seconds (user + system) of a "/usr/bin/time -v" report.
cpu_seconds() {
  awk -F': ' '/User time \(seconds\)|System time \(seconds\)/ { s += $2 } END { print s }' "$1"
}

report() { # name cells seconds peak_kb
  awk -v n="$1" -v c="$2" -v s="$3" -v k="$4" 'BEGIN {
    printf "%-22s %10d cells %8.2f s %12.0f cells/s %8.0f bytes/cell\n",
           n, c, s, c / s, k * 1024 / c }'
}

# Our side: the channel example with an NX x 0.4 NX x 0.4 NX base grid.
ours="$work/tevlor/channel"
mkdir -p "$ours"
cp "$root/examples/channel/channel.step" "$ours/"
python3 - "$root/examples/channel/project.json" "$ours/project.json" "$nx" "$ny" <<'PY'
import json, sys
project = json.load(open(sys.argv[1]))
project["mesh"]["base_cells"] = [int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[4])]
project["mesh"]["capture_level"] = 1
json.dump(project, open(sys.argv[2], "w"), indent=1)
PY
/usr/bin/time -v -o "$work/tevlor.time" "$tevlor" mesh "$ours" > "$work/tevlor.log" 2>&1
our_cells=$("$tevlor" meshinfo "$ours/channel.cpt" --json 2> "$work/meshinfo.log" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["cells"]["total"])')
our_s=$(wall_seconds "$work/tevlor.time")
our_kb=$(peak_kb "$work/tevlor.time")

# The peer: background grid, then castellation and snapping to the same boxes.
peer="$work/openfoam"
mkdir -p "$peer/constant/triSurface"
cp -r "$here/case/system" "$peer/"
sed -i "s/(220 88 88)/($peer_nx $peer_ny $peer_ny)/" "$peer/system/blockMeshDict"
python3 "$here/channel_stl.py" "$peer/constant/triSurface/channel.stl"
(cd "$peer" && /usr/bin/time -v -o "$work/blockMesh.time" blockMesh > "$work/blockMesh.log" 2>&1)
(cd "$peer" && /usr/bin/time -v -o "$work/snappy.time" snappyHexMesh -overwrite > "$work/snappy.log" 2>&1)
peer_cells=$(sed -n 's/.*nCells:\([0-9]*\).*/\1/p' "$peer/constant/polyMesh/owner")
peer_s=$(awk -v a="$(wall_seconds "$work/blockMesh.time")" \
             -v b="$(wall_seconds "$work/snappy.time")" 'BEGIN { print a + b }')
peer_kb=$(peak_kb "$work/snappy.time")

echo "work folder: $work"
report "tevlor mesh" "$our_cells" "$our_s" "$our_kb"
report "blockMesh+snappyHexMesh" "$peer_cells" "$peer_s" "$peer_kb"
awk -v c1="$our_cells" -v s1="$our_s" -v c2="$peer_cells" -v s2="$peer_s" \
  'BEGIN { printf "cells per second, tevlor / peer: %.1f\n", (c1 / s1) / (c2 / s2) }'
our_cpu=$(cpu_seconds "$work/tevlor.time")
peer_cpu=$(awk -v a="$(cpu_seconds "$work/blockMesh.time")" \
               -v b="$(cpu_seconds "$work/snappy.time")" 'BEGIN { print a + b }')
awk -v c1="$our_cells" -v s1="$our_cpu" -v c2="$peer_cells" -v s2="$peer_cpu" 'BEGIN {
  printf "CPU (user + system): tevlor %.2f s, peer %.2f s; cells per CPU second, tevlor / peer: %.1f\n",
         s1, s2, (c1 / s1) / (c2 / s2) }'
