#!/bin/bash
# The channel's temperature cut plot drawn against the results library's
# own portion production (post_cut_plot_bench.cpp) on a solved copy of
# examples/channel.
#   bench/post_cut_plot/run.sh [BIN_FOLDER] [BENCH_BINARY]
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default); BENCH_BINARY is post_cut_plot_bench of a build with
# QV_BUILD_BENCH=ON (build/bench/bench/post_cut_plot_bench by default). Work
# files go to a private temporary folder, removed at the end.
set -euo pipefail

source "$(cd "$(dirname "$0")" && pwd)/../post_bench_lib.sh"
post_bench_setup "${1:-}" 1
bench=${2:-$repo/build/bench/bench/post_cut_plot_bench}
[ -x "$bench" ] || { echo "run.sh: no $bench" >&2; exit 2; }

"$bin/tevlor" run "$work/channel" > "$work/run.log" 2>&1 || { echo "run.sh: tevlor run failed" >&2; exit 1; }
results=$(ls "$work"/channel/*.fld 2>/dev/null | head -1)
[ -n "$results" ] || { echo "run.sh: the run left no .fld file" >&2; exit 1; }
echo "llvmpipe threads: ${LP_NUM_THREADS:-1, the default of our contexts}"
POST_CUT_FLD="$results" "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
