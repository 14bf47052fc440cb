#!/bin/bash
# Makes the large results file of the verb-load bench: a copy of
# examples/channel with a finer base grid, meshed and run for a few
# iterations (`tevlor run`, the project in the folder, so that the verbs
# bind it as they do a user's project).
#   bench/viewer/verb_load/make_file.sh FOLDER [NX,NY,NZ [ITERATIONS [BIN_FOLDER]]]
# FOLDER is made (it must not exist); 80,32,32 and 8 iterations by default
# (file A of verb_load.md, 16 MB; 120,48,48 and 6 give file B, 44 MB).
# Prints the results file's path.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
folder=${1:?usage: make_file.sh FOLDER [NX,NY,NZ [ITERATIONS [BIN_FOLDER]]]}
grid=${2:-80,32,32}
iterations=${3:-8}
bin=${4:-$repo/build/ci/binzqv}
[ -x "$bin/tevlor" ] || { echo "make_file.sh: no tevlor in $bin" >&2; exit 2; }
[ ! -e "$folder" ] || { echo "make_file.sh: $folder exists" >&2; exit 2; }
cp -r "$repo/examples/channel" "$folder"
python3 - "$folder/project.json" "$grid" "$iterations" <<'PY'
import json, sys
path, grid, iterations = sys.argv[1], sys.argv[2], int(sys.argv[3])
project = json.load(open(path))
project["mesh"]["base_cells"] = [int(n) for n in grid.split(",")]
project["calculation"]["max_iterations"] = iterations
json.dump(project, open(path, "w"), indent=1)
PY
"$bin/tevlor" run "$folder" > "$folder/run.log" 2>&1 || { echo "make_file.sh: tevlor run failed (see $folder/run.log)" >&2; exit 1; }
echo "$folder/channel.fld"
