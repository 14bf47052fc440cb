#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, AddressSanitizer)
# and runs each of them for SECONDS (300 unless given) at the same time,
# one process per target, under a 64 MB allocation limit. New inputs go to
# build/fuzz/work/<target>/ (the seeds in tests/fuzz/corpus/ stay as they
# are), crashes, leaks, timeouts and out-of-memory inputs to
# build/fuzz/findings/, each target's log to build/fuzz/logs/<target>.log.
#   tests/fuzz/run.sh [SECONDS] [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-300}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(zstream_fuzz project_file_fuzz mesh_file_fuzz fld_reader_fuzz ps_data_fuzz)
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

seeds() {
  case $1 in
    zstream_fuzz) echo tests/fuzz/corpus/zstream ;;
    project_file_fuzz) echo tests/fuzz/corpus/project_file ;;
    mesh_file_fuzz | fld_reader_fuzz) echo tests/fuzz/corpus/fld_reader ;;
    ps_data_fuzz) echo tests/fuzz/corpus/ps_data ;;
  esac
}

mkdir -p build/fuzz/findings build/fuzz/logs
pids=()
for t in "${targets[@]}"; do
  mkdir -p "build/fuzz/work/$t"
  build/fuzz/tests/fuzz/"$t" -max_total_time="$seconds" -malloc_limit_mb=64 -rss_limit_mb=1024 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$t-" \
    "build/fuzz/work/$t" "$(seeds "$t")" >"build/fuzz/logs/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "${targets[$i]}: a finding, see build/fuzz/logs/${targets[$i]}.log" >&2
    status=1
  fi
done
for t in "${targets[@]}"; do
  echo "== $t"
  grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::peak_rss_mb|Done [0-9]+ runs)' \
    "build/fuzz/logs/$t.log" || true
done
exit $status
