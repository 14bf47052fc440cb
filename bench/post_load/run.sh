#!/bin/bash
# Loading results through the post document against the results library's
# own load: `tevlor post COPY --do Load` on a solved copy of
# examples/channel (the module starts, opens the model, binds its private
# library copy and loads the latest results file through the results
# loader, with the refresh after the load, then shuts down), beside
# `tevlor probe` on the same results file at one point (one private
# library copy, the file loaded, one point queried). Both are whole
# processes of the same program, run alternately; the figures are median
# wall times and their ratio (goal: post at most 1.15 x probe).
#   bench/post_load/run.sh [BIN_FOLDER] [RUNS]
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default); RUNS is the number of runs of each (21 unless given). Work
# files go to a private temporary folder, removed at the end.
set -euo pipefail

source "$(cd "$(dirname "$0")" && pwd)/../post_bench_lib.sh"
post_bench_setup "${1:-}" "${2:-}"

# The channel's results, made once.
"$bin/tevlor" run "$work/channel" > "$work/run.log" 2>&1 || { echo "run.sh: tevlor run failed" >&2; exit 1; }
results=$(ls "$work"/channel/*.fld 2>/dev/null | head -1)
[ -n "$results" ] || { echo "run.sh: the run left no .fld file" >&2; exit 1; }
# Both must work before they are timed: the post run must load the results.
"$bin/tevlor" post "$work/channel" --do Load --json > "$work/post.json" 2> "$work/post.err" || {
  echo "run.sh: tevlor post failed:" >&2; cat "$work/post.err" >&2; exit 1; }
"$bin/tevlor" probe "$results" --at 0,0,0 > "$work/probe.txt" 2>&1 || true
python3 - "$work/post.json" <<'PY' || exit 1
import json, sys
results = json.load(open(sys.argv[1]))["results"]
if not results or results.get("loaded") != 1 or results.get("kind") != 2:
    sys.exit(f"run.sh: the post document did not load the results: {results}")
PY

: > "$work/post.t"
: > "$work/probe.t"
for ((i = 0; i < runs; i++)); do
  elapsed "$bin/tevlor" post "$work/channel" --do Load >> "$work/post.t"
  elapsed "$bin/tevlor" probe "$results" --at 0,0,0 >> "$work/probe.t"
done

python3 - "$work/post.t" "$work/probe.t" "$runs" "$results" <<'PY'
import os, statistics, sys
post = [float(x) for x in open(sys.argv[1])]
probe = [float(x) for x in open(sys.argv[2])]
mp, mq = statistics.median(post), statistics.median(probe)
print(f"results file: {os.path.basename(sys.argv[4])}, {os.path.getsize(sys.argv[4])} bytes; runs of each: {sys.argv[3]}")
print(f"tevlor post --do Load (start, document, load, shutdown): median {mp*1000:.1f} ms, min {min(post)*1000:.1f} ms")
print(f"tevlor probe --at 0,0,0 (library copy, load, one point):  median {mq*1000:.1f} ms, min {min(probe)*1000:.1f} ms")
print(f"ratio post / probe: {mp / mq:.2f} (goal: at most 1.15)")
PY
