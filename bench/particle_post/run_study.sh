#!/bin/bash
# A study of 10^4 starts on a solved copy of examples/pipe, run by
# `tevlor particles` and by the post-processor's study (OnParticleStudy,
# then IPostParticleStudy::Run through `Feature run`); the post's run time
# is its session with the run less the same session without it.
# Usage: bench/particle_post/run_study.sh BUILD_BIN_DIR
set -eu
bin=${1:?give the bin folder of a build}
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TEVLOR_SETTINGS_DIR="$work/settings"
mkdir -p "$TEVLOR_SETTINGS_DIR"
cp -r "$here/examples/pipe" "$work/solved"
python3 - "$work/solved/project.json" <<'PY'
import json, sys
p = sys.argv[1]; d = json.load(open(p)); d['calculation'] = {'max_iterations': 5, 'max_travels': 1}
json.dump(d, open(p, 'w'), indent=2)
PY
"$bin/tevlor" run "$work/solved" > /dev/null
python3 - "$here/examples/pipe/study.json" "$work/study.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
n = 100
pts = [[-0.0045 + 0.009 * i / (n - 1), -0.0045 + 0.009 * k / (n - 1), 0.02] for i in range(n) for k in range(n)]
d['injections'][0]['points'] = pts
json.dump(d, open(sys.argv[2], 'w'))
PY
seconds() { python3 -c 'import time; print(time.monotonic())'; }
runs=${RUNS:-3}
verb=0; post=0; base=0
for r in $(seq $runs); do
  for name in verb post base; do rm -rf "$work/$name"; cp -r "$work/solved" "$work/$name"; done
  t0=$(seconds)
  "$bin/tevlor" particles "$work/verb/pipe.fld" --study "$work/study.json" --json > /dev/null
  t1=$(seconds)
  "$bin/tevlor" post "$work/post" --do OnLoadUnloadResults --do "OnParticleStudy name=Sand study=$work/study.json" \
    --do 'Feature run 8 "Sand"' --json > /dev/null
  t2=$(seconds)
  "$bin/tevlor" post "$work/base" --do OnLoadUnloadResults --do "OnParticleStudy name=Sand study=$work/study.json" \
    --json > /dev/null
  t3=$(seconds)
  verb=$(python3 -c "print($verb + $t1 - $t0)"); post=$(python3 -c "print($post + $t2 - $t1)")
  base=$(python3 -c "print($base + $t3 - $t2)")
done
python3 - "$verb" "$post" "$base" "$runs" <<'PY'
import sys
verb, post, base, runs = (float(x) for x in sys.argv[1:5])
v, p, b = verb / runs, post / runs, base / runs
print("tevlor particles: %.2f s; post session with the run %.2f s, without %.2f s; the post run %.2f s; "
      "verb / post run = %.2f" % (v, p, b, p - b, v / (p - b)))
PY
