# Sourced by the refined duct's benches: the example's duct with its base
# cells three times along each axis (177,289 fluid control volumes, walls
# at cell mid-planes) and a fixed iteration count.
#   refined_project REPO FOLDER ITERATIONS: writes FOLDER/project.json and
#   copies the duct's model beside it.
refined_project() {
  mkdir -p "$2"
  python3 - "$1/examples/duct/project.json" "$2/project.json" "$3" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
d["mesh"]["base_cells"] = [3 * n for n in d["mesh"]["base_cells"]]
d["calculation"] = {"max_iterations": int(sys.argv[3])}
json.dump(d, open(sys.argv[2], "w"), indent=1)
EOF
  cp "$1/examples/duct/duct.step" "$2/"
}
