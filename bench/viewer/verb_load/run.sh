#!/bin/bash
# `tevlor probe` on a results file against a plain zlib inflate of the same
# file's blocks, side by side in one run: whole-process CPU (user + system)
# and wall time, medians of ROUNDS alternated rounds, with the machine's
# load average at each round. The peer (plain_inflate.cpp, built here with
# the ci preset's -O2) runs in both its forms: each stream through a
# window, and each stream held whole. `tevlor probe` runs twice per round:
# with the depository beside the file left from the last probe (the steady
# state, what every probe after the first pays) and after the depository
# was removed (a first probe, which stores the derived data it builds).
#   bench/viewer/verb_load/run.sh FILE.fld [BIN_FOLDER [ROUNDS [X,Y,Z]]]
# FILE.fld: a results file whose folder may be written (the depository
# "$results_tmp" goes beside it; make_file.sh makes one); BIN_FOLDER holds
# tevlor (build/ci/binzqv by default), or lists several folders separated
# by ':' (builds before and after a change), each probed in every round;
# ROUNDS 5 by default. The probe asks Pressure at X,Y,Z
# (0.05,0.02,0.02 by default: inside the channel example's duct).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
file=$(realpath "${1:?usage: run.sh FILE.fld [BIN_FOLDER [ROUNDS [X,Y,Z]]]}")
bin=${2:-$repo/build/ci/binzqv}
rounds=${3:-5}
at=${4:-0.05,0.02,0.02}
tevlors=()
IFS=: read -ra folders <<< "$bin"
for f in "${folders[@]}"; do
  [ -x "$f/tevlor" ] || { echo "run.sh: no tevlor in $f" >&2; exit 2; }
  tevlors+=("$(realpath "$f")/tevlor")
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -o "$work/plain_inflate" "$here/plain_inflate.cpp" -lz
python3 "$here/verb_load.py" "$file" "$(IFS=:; echo "${tevlors[*]}")" "$work/plain_inflate" "$rounds" "$at"
