#!/bin/bash
# The flow-trajectory display against the trajectories verb's loop
# (trajectory_bench.cpp), on a solved copy of examples/pipe.
#   bench/post_tasks/run_trajectory.sh [BIN_FOLDER] [BENCH_BINARY]
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default); BENCH_BINARY is trajectory_bench of a build with
# QV_BUILD_BENCH=ON (build/bench/bench/trajectory_bench by default).
set -euo pipefail

source "$(cd "$(dirname "$0")" && pwd)/../post_bench_lib.sh"
post_bench_setup "${1:-}" 1
bench=${2:-$repo/build/bench/bench/trajectory_bench}
[ -x "$bench" ] || { echo "run_trajectory.sh: no $bench" >&2; exit 2; }

cp -r "$repo/examples/pipe" "$work/pipe"
"$bin/tevlor" run "$work/pipe" > "$work/run.log" 2>&1 || { echo "run_trajectory.sh: tevlor run failed" >&2; exit 1; }
results=$(ls "$work"/pipe/*.fld 2>/dev/null | head -1)
[ -n "$results" ] || { echo "run_trajectory.sh: the run left no .fld file" >&2; exit 1; }
POST_TRAJ_FLD="$results" "$bench" --benchmark_repetitions=${REPS:-5} --benchmark_report_aggregates_only=true
