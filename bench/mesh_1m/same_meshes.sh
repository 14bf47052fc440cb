#!/bin/sh
# Meshes the five bundled examples and the channel at NX 100, 150 and 200
# (the project run.sh makes) with two builds of tevlor and compares the
# mesh files byte for byte: they may differ only in the 16 bytes of the
# mesh's identity, which is new with every mesh.
#
#   bench/mesh_1m/same_meshes.sh BASE_TEVLOR NEW_TEVLOR [WORK_FOLDER] [NX...]
#
# NX defaults to 100 150 200. Prints one line per case and exits 1 when a
# case differs in more than the identity or fails to mesh.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
base=$(realpath "$1")
new=$(realpath "$2")
work=${3:-$(mktemp -d /tmp/same_meshes.XXXXXX)}
shift $(($# < 3 ? $# : 3))
sizes=${*:-100 150 200}
mkdir -p "$work"
work=$(realpath "$work")
status=0

# project folder -> its mesh file, meshed by both builds
compare() { # name folder
  for side in base new; do
    rm -rf "$work/$side/$1"
    mkdir -p "$work/$side"
    cp -r "$2" "$work/$side/$1"
    tevlor=$base
    [ "$side" = new ] && tevlor=$new
    if ! "$tevlor" mesh "$work/$side/$1" > "$work/$side/$1.log" 2>&1; then
      echo "$1: $side build failed to mesh (see $work/$side/$1.log)"
      status=1
      return
    fi
  done
  file=$(cd "$work/base/$1" && ls ./*.cpt)
  differing=$(cmp -l "$work/base/$1/$file" "$work/new/$1/$file" 2>&1 | wc -l)
  size=$(wc -c < "$work/base/$1/$file")
  if [ "$differing" -le 16 ]; then
    echo "$1: same ($size bytes, $differing differ)"
  else
    echo "$1: DIFFERENT ($size bytes, $differing lines of cmp -l)"
    status=1
  fi
}

for example in pipe channel duct plug slot; do
  compare "$example" "$root/examples/$example"
done
for nx in $sizes; do
  ny=$((nx * 2 / 5))
  project="$work/channel_nx$nx"
  mkdir -p "$project"
  cp "$root/examples/channel/channel.step" "$project/"
  python3 - "$root/examples/channel/project.json" "$project/project.json" "$nx" "$ny" <<'PY'
import json, sys
project = json.load(open(sys.argv[1]))
project["mesh"]["base_cells"] = [int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[4])]
project["mesh"]["capture_level"] = 1
json.dump(project, open(sys.argv[2], "w"), indent=1)
PY
  compare "channel_nx$nx" "$project"
done
exit $status
