#!/bin/bash
# The channel example's swing: examples/channel (air at 2 m/s past an
# aluminium block of 10 W that stands 4 mm above the channel's floor) run
# ITERATIONS steps (400 by default) past any goal criterion, with the
# block's mean temperature and the heat flow of each of its six faces as
# goals, for the example as it is and for variants that tell the heating,
# the turbulence model and the flow's speed apart: 1 W (the heat a passive
# tracer), laminar, turbulent, and 0.5 and 0.2 m/s (1 W). Per variant the
# block's mean rise over the inlet's 293.2 K, its swing from iteration 100
# on (half the range, in K and in % of the rise) and the range of the
# bottom face's share of the block's heat. Notes in channel_swing.md.
#   bench/channel_swing/run.sh [BIN_FOLDER [ITERATIONS]]
# BIN_FOLDER holds tevlor and the system's libraries (build/ci/binzqv by
# default). Work files go to a private temporary folder, removed at the end
# (kept when KEEP=1). The variants run side by side, each on
# TEVLOR_THREADS threads (2 unless set).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
bin=${1:-$repo/build/ci/binzqv}
iterations=${2:-400}
[ -x "$bin/tevlor" ] || { echo "run.sh: no tevlor in $bin" >&2; exit 2; }
work=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then echo "work files in $work"; else trap 'rm -rf "$work"' EXIT; fi
export TEVLOR_THREADS=${TEVLOR_THREADS:-2}

variant() {  # NAME POWER VELOCITY FLOW (FLOW "default" keeps the example's)
  local dir=$work/$1
  mkdir -p "$dir"
  cp "$repo/examples/channel/channel.step" "$dir/"
  python3 - "$repo/examples/channel/project.json" "$dir/project.json" "$2" "$3" "$4" "$iterations" <<'PY'
import json, sys
source, target, power, velocity, flow, iterations = sys.argv[1:7]
p = json.load(open(source))
p["sources"][0]["values"]["power"] = float(power)
p["conditions"][0]["values"]["velocity"] = float(velocity)
if flow != "default":
    p["flow"] = flow
faces = {"front": [0.04, 0.02, 0.011], "back": [0.06, 0.02, 0.011], "bottom": [0.05, 0.02, 0.006],
         "top": [0.05, 0.02, 0.016], "side y 12": [0.05, 0.012, 0.011], "side y 28": [0.05, 0.028, 0.011]}
p["goals"] += [{"name": "Block mean T", "type": "volume_average", "bodies": ["Block"], "values": {"parameter": 11}}]
p["goals"] += [{"name": "Q " + k, "type": "surface_heat_flow", "faces": [{"at": v, "body": "Block"}],
                "values": {"parameter": 6}} for k, v in faces.items()]
p["calculation"] = {"max_iterations": int(iterations), "max_travels": 100000,
                    "goal_criteria": {g["name"]: 1e-12 for g in p["goals"]}}
json.dump(p, open(target, "w"), indent=1)
PY
  "$bin/tevlor" run "$dir" > "$dir/run.log" 2>&1
}

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), tevlor threads $TEVLOR_THREADS"
variant example 10 2 default &
variant passive 1 2 default &
variant laminar 10 2 laminar &
variant turbulent 1 2 turbulent &
variant slow 1 0.5 default &
variant slower 1 0.2 default &
wait
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
def column(name, goal):
    rows = [l.split("\t") for l in open(f"{work}/{name}/Goals.DAT/{goal}.txt").read().splitlines()[1:] if l.strip()]
    return {int(r[0]): float(r[4]) for r in rows}
print("| variant | W | m/s | flow | rise K | swing from it. 100 K | % of rise | bottom face's share |")
print("|---|---|---|---|---|---|---|---|")
for name, power, speed, flow in (("example", 10, 2, "default"), ("passive", 1, 2, "default"),
                                 ("laminar", 10, 2, "laminar"), ("turbulent", 1, 2, "turbulent"),
                                 ("slow", 1, 0.5, "default"), ("slower", 1, 0.2, "default")):
    T = column(name, "Block mean T")
    later = [v for i, v in T.items() if i >= 100]
    rise = sum(later) / len(later) - 293.2
    half = (max(later) - min(later)) / 2
    faces = [column(name, "Q " + f) for f in ("front", "back", "bottom", "top", "side y 12", "side y 28")]
    share = [faces[2][i] / sum(f[i] for f in faces) for i in T if i >= 100]
    print(f"| {name} | {power} | {speed} | {flow} | {rise:.2f} | {half:.3f} | {100 * half / rise:.2f} | "
          f"{100 * min(share):.1f} to {100 * max(share):.1f} % |")
PY
