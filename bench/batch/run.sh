#!/bin/bash
# A batch of 20 cut-plot exports against the same 20 exports as single
# Export lines, on a copy of examples/pipe solved for 20 iterations:
#   - batch:   `tevlor post --do "Batch run"` on a stored document whose
#              batch has the 20 cut-plot tasks enabled (the run loads the
#              results itself, writes brp.log and unloads them);
#   - singles: `tevlor post --do OnLoadUnloadResults --do "Export 0 ..."`
#              x 20 on the same stored document, the same settings.
# Both are whole processes (start, document load, results load, 20 BMP
# files of 640 x 480, exit); the difference is the batch's own work.
#   bench/batch/run.sh [BIN_FOLDER] [RUNS]
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default); RUNS is the number of timed runs of each (11 by default).
# Work files go to a private temporary folder, removed at the end.
set -euo pipefail

source "$(cd "$(dirname "$0")" && pwd)/../post_bench_lib.sh"
post_bench_setup "${1:-}" "${2:-11}"
project="$work/pipe"
plots=20
cp -r "$repo/examples/pipe" "$project"
python3 - "$project/project.json" <<'PY'
import json, sys
project = json.load(open(sys.argv[1]))
project["calculation"] = {"max_iterations": 20, "max_travels": 1}
json.dump(project, open(sys.argv[1], "w"), indent=2)
PY

"$bin/tevlor" run "$project" > "$work/run.log" 2>&1 || { echo "run.sh: tevlor run failed" >&2; exit 1; }

# The stored document: 20 cut plots, each exported once (which gives it
# its BMP export settings), and their batch tasks enabled.
setup=(--view 640x480 --do OnLoadUnloadResults)
singles=(--view 640x480 --do OnLoadUnloadResults)
enable=""
for i in $(seq 1 $plots); do
  setup+=(--do "OnCutPlot plane=z:0.02 param=Pressure")
  line="Export 0 \"Cut Plot $i\" \"$work/out/cut$i.bmp\" size=640x480 depth=24"
  setup+=(--do "$line")
  singles+=(--do "$line")
  enable+="${enable:+,}0:Cut Plot $i"
done
mkdir -p "$work/out"
setup+=(--do "Batch enable \"$enable\"" --save)
"$bin/tevlor" post "$project" "${setup[@]}" > "$work/setup.log" 2>&1 || {
  echo "run.sh: the setup run failed" >&2
  cat "$work/setup.log" >&2
  exit 1
}

# One check run of each: every picture written, every task done.
rm -f "$work"/out/*.bmp
"$bin/tevlor" post "$project" --view 640x480 --do "Batch run" > /dev/null 2>&1 || { echo "run.sh: the batch failed" >&2; exit 1; }
done_tasks=$(grep -c " done\." "$project/brp.log" || true)
[ "$done_tasks" = "$plots" ] && [ "$(ls "$work"/out/*.bmp | wc -l)" = "$plots" ] || {
  echo "run.sh: the batch made $done_tasks of $plots exports" >&2
  exit 1
}

batch_times=()
single_times=()
for run in $(seq 1 "$runs"); do
  batch_times+=("$(elapsed "$bin/tevlor" post "$project" --view 640x480 --do "Batch run")")
  single_times+=("$(elapsed "$bin/tevlor" post "$project" "${singles[@]}")")
done
python3 - "$plots" "${batch_times[*]}" "${single_times[*]}" <<'PY'
import statistics, sys
plots = int(sys.argv[1])
batch = [float(t) for t in sys.argv[2].split()]
single = [float(t) for t in sys.argv[3].split()]
mb, ms = statistics.median(batch), statistics.median(single)
print(f"runs: {len(batch)} of each, {plots} exports per run")
print(f"batch run   : median {mb:.3f} s  (min {min(batch):.3f}, max {max(batch):.3f})")
print(f"single lines: median {ms:.3f} s  (min {min(single):.3f}, max {max(single):.3f})")
print(f"overhead of the batch: {100.0 * (mb - ms) / ms:+.1f} %")
PY
