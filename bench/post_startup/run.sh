#!/bin/bash
# The post-processor's start in the stand-in host against the results
# library's own start: `tevlor post` on a copy of examples/channel, which
# loads libQVPOST.so, starts it, opens the model and binds one private copy
# of the results library to the first post document, then shuts down;
# beside it `tevlor probe` on the same copy's mesh file, which loads one
# private copy of the library and reads the file. Both are whole processes
# (the same program start), run alternately; the figure is the median wall
# time of each and their ratio (goal: post at most 1.2 x probe).
#   bench/post_startup/run.sh [BIN_FOLDER] [RUNS]
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default); RUNS is the number of runs of each (21 unless given). Work
# files go to a private temporary folder, removed at the end.
set -euo pipefail

source "$(cd "$(dirname "$0")" && pwd)/../post_bench_lib.sh"
post_bench_setup "${1:-}" "${2:-}"

# probe needs a file to read: the channel's mesh, made once.
"$bin/tevlor" mesh "$work/channel" > "$work/mesh.log" 2>&1 || { echo "run.sh: tevlor mesh failed" >&2; exit 1; }
mesh=$(ls "$work"/channel/*.cpt 2>/dev/null | head -1)
[ -n "$mesh" ] || { echo "run.sh: the mesh run left no .cpt file" >&2; exit 1; }
# Both must work before they are timed.
"$bin/tevlor" post "$work/channel" --json > "$work/post.json" 2> "$work/post.err" || {
  echo "run.sh: tevlor post failed:" >&2; cat "$work/post.err" >&2; exit 1; }
"$bin/tevlor" probe "$mesh" --at 0,0,0 > "$work/probe.txt" 2>&1 || true
# The run must reach a bound document: its results library bound by its 73 names.
python3 - "$work/post.json" <<'PY' || exit 1
import json, sys
link = json.load(open(sys.argv[1]))["documents"][0]["configurations"][0]["field_link"]
if link.get("ok") != 1 or link.get("bound") != 73:
    sys.exit(f"run.sh: the post document is not bound: {link}")
PY

: > "$work/post.t"
: > "$work/probe.t"
for ((i = 0; i < runs; i++)); do
  elapsed "$bin/tevlor" post "$work/channel" >> "$work/post.t"
  elapsed "$bin/tevlor" probe "$mesh" --at 0,0,0 >> "$work/probe.t"
done

python3 - "$work/post.t" "$work/probe.t" "$runs" <<'PY'
import statistics, sys
post = [float(x) for x in open(sys.argv[1])]
probe = [float(x) for x in open(sys.argv[2])]
mp, mq = statistics.median(post), statistics.median(probe)
print(f"runs of each: {sys.argv[3]}")
print(f"tevlor post  (start, first bound document, shutdown): median {mp*1000:.1f} ms, min {min(post)*1000:.1f} ms")
print(f"tevlor probe (one private library copy, mesh file):   median {mq*1000:.1f} ms, min {min(probe)*1000:.1f} ms")
print(f"ratio post / probe: {mp / mq:.2f} (goal: at most 1.2)")
PY
