#!/bin/bash
# The example duct refined three times along each axis (309 x 39 x 27 base
# cells, the walls still at cell mid-planes: 177,289 fluid control volumes)
# solved for a fixed number of iterations by two or more builds in turn, so
# that the machine's changing load falls on each alike: wall, user and
# system time, minor page faults and peak resident memory of each solve, and
# whether its goal tables are the first run's to the last digit.
#   bench/duct_vs_simplefoam/refined_ab.sh THREADS ITERATIONS ROUNDS CPUS BIN_FOLDER...
# CPUS is taskset's list (one core for one thread: the machine is shared);
# each BIN_FOLDER holds tevlor and the system's libraries, with `lang/`
# beside it. The mesh is made once, by the first build. Work files go to a
# private temporary folder, removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
[ $# -ge 5 ] || { echo "usage: refined_ab.sh THREADS ITERATIONS ROUNDS CPUS BIN_FOLDER..." >&2; exit 2; }
threads=$1 iterations=$2 rounds=$3 cpus=$4
shift 4
for bin in "$@"; do [ -x "$bin/tevlor" ] || { echo "refined_ab.sh: no tevlor in $bin" >&2; exit 2; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The project: the example's, three times the base cells, no finishing
# rule but the iteration count.
# shellcheck source=/dev/null
source "$here/refined_case.sh"
refined_project "$repo" "$work/mesh" "$iterations"
"$1/tevlor" mesh "$work/mesh" > "$work/mesh.log" 2>&1
cells=$(grep -m1 "CV:     G.Fluid  " "$work/mesh/duct.cpt.stdout" | awk '{print $NF}')
echo "refined duct: $cells fluid control volumes, $threads thread(s) on cpus $cpus, $iterations iterations, $rounds rounds"
echo "build round load wall_s user_s sys_s minor_faults peak_kB goals"
first=""
for r in $(seq 1 "$rounds"); do
  b=0
  for bin in "$@"; do
    b=$((b + 1))
    run=$work/run_${b}_$r
    mkdir -p "$run"
    cp "$work/mesh/duct.step" "$work/mesh/duct.cpt" "$work/mesh/project.json" "$run/"
    load=$(cut -d' ' -f1 /proc/loadavg)
    TEVLOR_THREADS=$threads taskset -c "$cpus" /usr/bin/time -f "%e %U %S %R %M" -o "$run.time" \
      "$bin/tevlor" solve "$run" > "$run.log" 2>&1
    "$repo/bench/solver/threads/goal_tables.sh" "$run" > "$run.goals"
    [ -n "$first" ] || first=$run.goals
    if cmp -s "$first" "$run.goals"; then same=identical; else same=DIFFERENT; fi
    echo "$bin $r $load $(cat "$run.time") $same"
  done
done
