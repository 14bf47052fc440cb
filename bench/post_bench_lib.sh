# What the post-processor's benches share (sourced by their run.sh): the
# bin folder and run count from the arguments, a private work folder with
# its own settings, removed at the end, a copy of examples/channel in it,
# and `elapsed` for one timed whole-process run.
#   post_bench_setup BIN_FOLDER RUNS   (either may be empty)
post_bench_setup() {
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  bin=${1:-$repo/build/ci/binzqv}
  runs=${2:-21}
  [ -x "$bin/tevlor" ] || { echo "run.sh: no tevlor in $bin" >&2; exit 2; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export TEVLOR_SETTINGS_DIR="$work/settings"
  export TEVLOR_THREADS=${TEVLOR_THREADS:-2}
  unset QVPOSTJOURNAL
  mkdir -p "$TEVLOR_SETTINGS_DIR"
  cp -r "$repo/examples/channel" "$work/channel"
}

elapsed() {  # COMMAND... -> seconds on stdout
  local start end
  start=$EPOCHREALTIME
  "$@" > /dev/null 2>&1 || true
  end=$EPOCHREALTIME
  python3 -c "print(f'{$end - $start:.4f}')"
}
