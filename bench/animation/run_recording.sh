#!/bin/bash
# Recording an animation of a cut plot at 640 x 480 with `tevlor post`: the
# plane of a pressure cut plot moving through a solved copy of
# examples/pipe in 51 frames (5000 ms at 10 frames a second), recorded as
# an uncompressed AVI file and as Microsoft Video 1. The recording's time
# is the run with the Record line less the same run without it (start,
# loading, the plot, the animation's keys), the median of RUNS runs each.
#   bench/animation/run_recording.sh [BIN_FOLDER] [RUNS]
set -euo pipefail

source "$(cd "$(dirname "$0")" && pwd)/../post_bench_lib.sh"
post_bench_setup "${1:-}" "${2:-5}"
cp -r "$repo/examples/pipe" "$work/pipe"
python3 - "$work/pipe/project.json" <<'PY'
import json, sys
path = sys.argv[1]
project = json.load(open(path))
project["calculation"] = {"max_iterations": 20, "max_travels": 1}
json.dump(project, open(path, "w"), indent=2)
PY
"$bin/tevlor" run "$work/pipe" > "$work/run.log" 2>&1 || { echo "run_recording.sh: tevlor run failed" >&2; exit 1; }

frames=51
animation() {  # COMPRESS
  echo "OnTransient name=A duration=5000 rate=10 plot=\"0:Cut Plot 1\" from=0.01 to=0.1 output=avi file=a.avi compress=$1"
}
post() {  # LINE...
  local args=(--view 640x480 --orient front --do "View model hidden" --do Load
              --do "OnCutPlot plane=z:0.02 param=Pressure")
  for line in "$@"; do args+=(--do "$line"); done
  rm -f "$work/pipe/a.avi"
  elapsed "$bin/tevlor" post "$work/pipe" "${args[@]}"
}
median() { python3 -c "import statistics, sys; print(f'{statistics.median(map(float, sys.argv[1:])):.4f}')" "$@"; }

for compress in 0 1; do
  base=() full=()
  for ((i = 0; i < runs; ++i)); do
    base+=("$(post "$(animation $compress)")")
    full+=("$(post "$(animation $compress)" "Record A")")
  done
  b=$(median "${base[@]}") f=$(median "${full[@]}")
  size=$(stat -c %s "$work/pipe/a.avi" 2>/dev/null || echo 0)
  python3 -c "
b, f, n, size = $b, $f, $frames, $size
print(f'compress=$compress: without Record {b:.3f} s, with Record {f:.3f} s, recording {f - b:.3f} s, '
      f'{n / (f - b):.1f} frames/s, {size} bytes ({size // n} a frame)')"
done
