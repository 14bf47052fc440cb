#!/bin/sh
# Interrupted runs of the pipe example, swept over many moments (too slow
# for the test run, which tries a few moments in tevlor_faults_test):
#   - `tevlor run` killed at 20 moments spread over one run's length: after
#     each kill `tevlor probe` reads the project's results file, and after
#     the next whole run no temporary file is left;
#   - `tevlor solve --stop-after-ms` at 30 moments between 2 and 4 s: an
#     exit 0 only ever comes with a stored results file.
# Usage: interrupted_runs.sh BUILD_DIR [SOURCE_DIR]; prints one line per
# try and "FAILED" lines for faults; exits 1 when any try failed.
set -u
build=$(cd "${1:?build folder, e.g. build/ci}" && pwd)
source=${2:-$(cd "$(dirname "$0")/../.." && pwd)}
bin=$build/binzqv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TEVLOR_BIN_DIR="$bin" Tevlorx="$build"
pipe=$work/pipe
cp -r "$source/examples/pipe" "$pipe"
sed -i 's/"max_iterations": 200/"max_iterations": 20/' "$pipe/project.json"
failed=0

probe() {
  out=$("$bin/tevlor" probe "$pipe/pipe.fld" --at 0,0,0.05 --param Density 2>&1)
  [ $? -eq 0 ] && ! printf '%s' "$out" | grep -q none
}

start=$(date +%s%N)
"$bin/tevlor" run "$pipe" >/dev/null 2>&1 || { echo "FAILED: the first run"; exit 1; }
length_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "one run: $length_ms ms"

i=1
while [ $i -le 20 ]; do
  at=$(( length_ms * i / 21 ))
  "$bin/tevlor" run "$pipe" >/dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v ms=$at 'BEGIN { printf "%.3f", ms / 1000 }')"
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  if probe; then echo "kill at $at ms: results readable"
  else echo "FAILED: kill at $at ms: no readable results"; failed=1; fi
  i=$((i + 1))
done
"$bin/tevlor" run "$pipe" >/dev/null 2>&1 || { echo "FAILED: the run after the kills"; failed=1; }
left=$(ls -A "$pipe" | grep -E '^~fld|\.copy-' || true)
[ -z "$left" ] || { echo "FAILED: temporary files left: $left"; failed=1; }

# The whole 200 iterations, so that the stops fall inside the calculation.
sed -i 's/"max_iterations": 20,/"max_iterations": 200,/' "$pipe/project.json"
"$bin/tevlor" mesh "$pipe" >/dev/null 2>&1 || { echo "FAILED: the mesh"; exit 1; }
i=0
while [ $i -lt 30 ]; do
  ms=$(( 2000 + 2000 * i / 29 ))
  rm -f "$pipe/pipe.fld"
  "$bin/tevlor" solve "$pipe" --stop-after-ms $ms >/dev/null 2>&1
  code=$?
  if [ $code -eq 0 ] && ! probe; then echo "FAILED: stop at $ms ms: exit 0 without stored results"; failed=1
  elif [ $code -ne 0 ] && [ $code -ne 1 ]; then echo "FAILED: stop at $ms ms: exit $code"; failed=1
  else echo "stop at $ms ms: exit $code"; fi
  i=$((i + 1))
done
exit $failed
