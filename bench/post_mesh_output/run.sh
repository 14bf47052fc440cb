#!/bin/bash
# The mesh sheet's text output of all the channel's cells against the
# listing of `tevlor cells` (post_mesh_output_bench.cpp) on a solved copy
# of examples/channel, side by side in one run; prints the medians of five
# repetitions in seconds per 10^5 cells and their ratio (goal: at most 1.2).
#   bench/post_mesh_output/run.sh [BIN_FOLDER] [BENCH_BINARY]
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default: the product that solves the channel and runs the whole
# processes); BENCH_BINARY is post_mesh_output_bench of the dev build
# (build/dev/bench/post_mesh_output_bench by default). Work files go to a
# private temporary folder, removed at the end.
set -euo pipefail

source "$(cd "$(dirname "$0")" && pwd)/../post_bench_lib.sh"
post_bench_setup "${1:-}" 1
bench=${2:-$repo/build/dev/bench/post_mesh_output_bench}
[ -x "$bench" ] || { echo "run.sh: no $bench" >&2; exit 2; }

"$bin/tevlor" run "$work/channel" > "$work/run.log" 2>&1 || { echo "run.sh: tevlor run failed" >&2; exit 1; }
results="$work/channel/channel.fld"
[ -f "$results" ] || { echo "run.sh: the run left no channel.fld" >&2; exit 1; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
POST_MESH_FLD="$results" "$bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_out="$work/out.json" --benchmark_out_format=json | grep -v '^Data loaded$'
python3 - "$work/out.json" <<'PY'
import json, statistics, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def median(name):
    return statistics.median(r["s_per_1e5_cells"] for r in runs
                             if r["run_name"].startswith(name) and r.get("run_type") == "iteration")
for sheet_name, verb_name in (("BM_SheetTextOutput", "BM_CellsVerbListing"),
                              ("BM_SheetLoadAndOutput", "BM_VerbLoadAndListing")):
    sheet, verb = median(sheet_name), median(verb_name)
    print(f"{sheet_name} {sheet:.4f} s per 10^5 cells, {verb_name} {verb:.4f}: ratio {sheet / verb:.2f} "
          "(goal: at most 1.2)")
pairs = [r["ratio"] for r in runs if r["run_name"].startswith("BM_LoadPaired") and r.get("run_type") == "iteration"]
print("paired, with the loads: ratio per repetition " + ", ".join(f"{x:.2f}" for x in pairs)
      + f"; median {statistics.median(pairs):.2f} (goal: at most 1.2)")
PY

# Whole processes beside: `tevlor cells FILE` against `tevlor post` with the
# sheet's output of the same cells, and without it (11 runs each).
lines=(--view 320x240 --do OnLoadUnloadResults --do OnMeshOutputToAscii --do "Ui grid 14056 6 1 All"
       --do "Ui grid 14056 8 1 All" --do "Ui grid 14056 10 1 All" --do "Ui grid 14056 14 1 All"
       --do "Ui grid 14056 1 1 $work/cells.txt")
verb_times=(); post_times=(); bare_times=()
for run in $(seq 1 11); do
  verb_times+=("$(elapsed "$bin/tevlor" cells "$results")")
  post_times+=("$(elapsed "$bin/tevlor" post "$work/channel" "${lines[@]}" --do "Ui ok")")
  bare_times+=("$(elapsed "$bin/tevlor" post "$work/channel" "${lines[@]}")")
done
[ "$(wc -l < "$work/cells.txt")" -gt 16000 ] || { echo "run.sh: the sheet's file is short" >&2; exit 1; }
python3 - "${verb_times[*]}" "${post_times[*]}" "${bare_times[*]}" <<'PY'
import statistics, sys
verb, post, bare = ([float(t) for t in a.split()] for a in sys.argv[1:4])
mv, mp, mb = statistics.median(verb), statistics.median(post), statistics.median(bare)
print(f"tevlor cells FILE          : median {mv:.3f} s")
print(f"tevlor post, sheet output  : median {mp:.3f} s")
print(f"tevlor post, no output     : median {mb:.3f} s (the output's share {mp - mb:+.3f} s)")
PY
