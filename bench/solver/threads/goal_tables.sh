#!/bin/bash
# Prints the goal tables of a solved project without their second column
# (the CPU time, which differs from run to run), so that two runs' outputs
# compare with cmp or diff.
#   bench/solver/threads/goal_tables.sh PROJECT_FOLDER
set -euo pipefail
[ -d "${1:-}/Goals.DAT" ] || { echo "goal_tables.sh: no Goals.DAT in ${1:-(none given)}" >&2; exit 2; }
for f in "$1"/Goals.DAT/*.txt; do
  echo "== $(basename "$f")"
  cut -f1,3- "$f"
done
