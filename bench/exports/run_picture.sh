#!/bin/bash
# The picture export of one cut plot at 1024 x 768 against a plain OSMesa
# program drawing the same primitives (picture_export_bench.cpp), on a
# solved copy of examples/channel.
#   bench/exports/run_picture.sh [BIN_FOLDER] [BENCH_BINARY]
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default); BENCH_BINARY is picture_export_bench of a build with
# QV_BUILD_BENCH=ON (build/bench/bench/picture_export_bench by default).
# Work files go to a private temporary folder, removed at the end.
set -euo pipefail

source "$(cd "$(dirname "$0")" && pwd)/../post_bench_lib.sh"
post_bench_setup "${1:-}" 1
bench=${2:-$repo/build/bench/bench/picture_export_bench}
[ -x "$bench" ] || { echo "run_picture.sh: no $bench" >&2; exit 2; }

"$bin/tevlor" run "$work/channel" > "$work/run.log" 2>&1 || { echo "run_picture.sh: tevlor run failed" >&2; exit 1; }
results=$(ls "$work"/channel/*.fld 2>/dev/null | head -1)
[ -n "$results" ] || { echo "run_picture.sh: the run left no .fld file" >&2; exit 1; }
echo "llvmpipe threads: ${LP_NUM_THREADS:-1, the default of our contexts}"
POST_EXPORT_FLD="$results" "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
