#!/bin/bash
# The 3-D duct (examples/duct) solved on one thread and on N threads, side
# by side: the mesh is made once, then the solve runs in alternated pairs
# (1, N, 1, N, ...) on copies of the meshed project. Prints the wall and
# CPU seconds of every solve, the medians, and whether the goal tables of
# every run equal those of the first one-thread run (the CPU-time column
# left out).
#   bench/solver/threads/duct_threads.sh [BIN_FOLDER [N [PAIRS]]]
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default), N the thread count (the machine's cores by default; "default"
# leaves TEVLOR_THREADS unset, so that the solver takes the cores the
# machine's load leaves free), PAIRS the number of pairs (3). Work files go to a
# private temporary folder, removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
bin=${1:-$repo/build/ci/binzqv}
threads=${2:-$(nproc)}
pairs=${3:-3}
[ -x "$bin/tevlor" ] || { echo "duct_threads.sh: no tevlor in $bin" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -r "$repo/examples/duct" "$work/meshed"
"$bin/tevlor" mesh "$work/meshed" > "$work/mesh.log" 2>&1

# The goal tables of a project without their second column (CPU time).
goals() { "$here/goal_tables.sh" "$1"; }

# One solve on a fresh copy of the meshed project: "wall cpu" seconds.
solve() {  # NAME THREADS
  local dir=$work/$1
  rm -rf "$dir"
  cp -r "$work/meshed" "$dir"
  local count=(TEVLOR_THREADS="$2")
  [ "$2" = default ] && count=(-u TEVLOR_THREADS)
  /usr/bin/time -f "%e %U %S" -o "$work/$1.time" env "${count[@]}" "$bin/tevlor" solve "$dir" > "$work/$1.log" 2>&1
  awk '{print $1, $2 + $3}' "$work/$1.time"
  goals "$dir" > "$work/$1.goals"
}

median() { sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
echo "pair threads wall_s cpu_s goals"
: > "$work/one.wall"; : > "$work/many.wall"; : > "$work/one.cpu"; : > "$work/many.cpu"
same=yes
for p in $(seq 1 "$pairs"); do
  for t in 1 "$threads"; do
    name=p${p}_t$t
    solve "$name" "$t" > "$work/$name.wc"
    read -r wall cpu < "$work/$name.wc"
    if [ "$t" = 1 ]; then kind=one; else kind=many; fi
    echo "$wall" >> "$work/$kind.wall"
    echo "$cpu" >> "$work/$kind.cpu"
    if cmp -s "$work/p1_t1.goals" "$work/$name.goals"; then
      g=identical
    else
      g=DIFFERENT
      same=no
      diff "$work/p1_t1.goals" "$work/$name.goals" | head -5 >&2
    fi
    echo "$p $t $wall $cpu $g"
  done
done
iterations=$(($(wc -l < "$work/p1_t1/Goals.DAT/SG Av Static Pressure Inlet.txt") - 1))
w1=$(median < "$work/one.wall"); wn=$(median < "$work/many.wall")
c1=$(median < "$work/one.cpu"); cn=$(median < "$work/many.cpu")
echo "iterations $iterations"
echo "median wall: 1 thread $w1 s, $threads threads $wn s, speed-up $(python3 -c "print(round($w1 / $wn, 2))")"
echo "median cpu:  1 thread $c1 s, $threads threads $cn s"
echo "goal tables of every run identical to the first one-thread run: $same"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
