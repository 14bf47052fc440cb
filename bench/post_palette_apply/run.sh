#!/bin/bash
# The display palette sheet's Apply over ten cut plots against the same
# rebuild called directly (post_palette_apply_bench.cpp) on a solved copy
# of examples/channel, side by side in one run; prints the medians of the
# repetitions and the sheet's share (goal: at most 5 %).
#   bench/post_palette_apply/run.sh [BIN_FOLDER] [BENCH_BINARY] [REPETITIONS]
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default: the product that solves the channel); BENCH_BINARY is
# post_palette_apply_bench of the dev build
# (build/dev/bench/post_palette_apply_bench by default); REPETITIONS 5 by
# default. Work files go to a private temporary folder, removed at the end.
set -euo pipefail

source "$(cd "$(dirname "$0")" && pwd)/../post_bench_lib.sh"
post_bench_setup "${1:-}" 1
bench=${2:-$repo/build/dev/bench/post_palette_apply_bench}
repetitions=${3:-5}
[ -x "$bench" ] || { echo "run.sh: no $bench" >&2; exit 2; }

"$bin/tevlor" run "$work/channel" > "$work/run.log" 2>&1 || { echo "run.sh: tevlor run failed" >&2; exit 1; }
results="$work/channel/channel.fld"
[ -f "$results" ] || { echo "run.sh: the run left no channel.fld" >&2; exit 1; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "llvmpipe threads: ${LP_NUM_THREADS:-1, the default of our contexts}"
POST_PALETTE_FLD="$results" "$bench" --benchmark_repetitions="$repetitions" --benchmark_min_time=2 \
  --benchmark_enable_random_interleaving=true --benchmark_out="$work/out.json" --benchmark_out_format=json | grep -v '^Data loaded$'
python3 - "$work/out.json" <<'PY'
import json, statistics, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def times(name, key):
    return [r[key] for r in runs if r["run_name"].startswith(name) and r.get("run_type") == "iteration"]
for key, label in (("real_time", "wall"), ("cpu_time", "process CPU")):
    sheet, direct = times("BM_SheetApply", key), times("BM_DirectRebuild", key)
    ms, md = statistics.median(sheet), statistics.median(direct)
    print(f"{label:12}: sheet Apply median {ms:.1f} ms (min {min(sheet):.1f}), "
          f"direct rebuild median {md:.1f} ms (min {min(direct):.1f}); "
          f"the sheet's share {100.0 * (ms - md) / md:+.1f} % (goal: at most 5 %)")
pairs = [r for r in runs if r["run_name"].startswith("BM_Paired") and r.get("run_type") == "iteration"]
shares = [100.0 * r["sheet_share"] for r in pairs]
print(f"paired rounds: the sheet's share, median of the pairs per repetition: "
      + ", ".join(f"{x:+.1f}" for x in shares) + f" %; median {statistics.median(shares):+.1f} %")
PY
