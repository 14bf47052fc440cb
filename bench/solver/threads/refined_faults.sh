#!/bin/bash
# System time, minor page faults and threads started by `tevlor solve` on
# the refined duct (the example's base cells three times along each axis:
# 177,289 fluid control volumes), builds alternated within each round at
# each thread count, so that the machine's changing load falls on each
# alike. Prints per run the 1-minute load, wall, user and system seconds,
# minor faults, peak kB and whether the goal tables are the first run's to
# the last digit; then, outside the timed runs, the threads each build
# starts in one run (strace's clone calls, when strace is installed).
#   bench/solver/threads/refined_faults.sh ITERATIONS ROUNDS BIN_FOLDER... [-- THREADS...]
# THREADS are 2 8 unless given. Work files go to a private temporary
# folder, removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
[ $# -ge 3 ] || { echo "usage: refined_faults.sh ITERATIONS ROUNDS BIN_FOLDER... [-- THREADS...]" >&2; exit 2; }
iterations=$1 rounds=$2
shift 2
bins=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do bins+=("$1"); shift; done
threads=(2 8)
if [ "${1:-}" = -- ]; then shift; threads=("$@"); fi
for bin in "${bins[@]}"; do [ -x "$bin/tevlor" ] || { echo "refined_faults.sh: no tevlor in $bin" >&2; exit 2; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=/dev/null
source "$repo/bench/duct_vs_simplefoam/refined_case.sh"
refined_project "$repo" "$work/mesh" "$iterations"
"${bins[0]}/tevlor" mesh "$work/mesh" > "$work/mesh.log" 2>&1

fresh_run() {  # DIR: a copy of the meshed project
  rm -rf "$1"
  mkdir -p "$1"
  cp "$work/mesh/duct.step" "$work/mesh/duct.cpt" "$work/mesh/project.json" "$1/"
}

echo "refined duct; $iterations iterations; $rounds rounds; threads ${threads[*]}; $(nproc) cores; load at the start $(cut -d' ' -f1-3 /proc/loadavg)"
echo "program threads round load wall_s user_s sys_s minor_faults peak_kB goals"
first=""
for r in $(seq 1 "$rounds"); do
  for t in "${threads[@]}"; do
    for bin in "${bins[@]}"; do
      run=$work/run
      fresh_run "$run"
      load=$(cut -d' ' -f1 /proc/loadavg)
      TEVLOR_THREADS=$t /usr/bin/time -f "%e %U %S %R %M" -o "$work/time" "$bin/tevlor" solve "$run" > "$work/log" 2>&1
      "$repo/bench/solver/threads/goal_tables.sh" "$run" > "$work/goals_now"
      [ -n "$first" ] || { first=$work/goals_first; cp "$work/goals_now" "$first"; }
      if cmp -s "$first" "$work/goals_now"; then same=identical; else same=DIFFERENT; fi
      read -r e u s f m < "$work/time"
      echo "$bin $t $r $load $e $u $s $f $m $same"
    done
  done
done
if command -v strace > /dev/null; then
  for t in "${threads[@]}"; do
    for bin in "${bins[@]}"; do
      fresh_run "$work/run"
      TEVLOR_THREADS=$t strace -f -e trace=clone,clone3 -o "$work/clones" "$bin/tevlor" solve "$work/run" > "$work/log" 2>&1
      echo "$bin $t threads started: $(grep -cE 'clone3?\(' "$work/clones")"
    done
  done
fi
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
