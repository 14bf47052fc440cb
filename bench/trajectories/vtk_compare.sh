#!/bin/sh
# The VTK side of the trajectories comparison: installs Debian's Python VTK
# package when it is missing (this script does, CI does not) and runs
# vtk_streamtracer.py on the bench's rigid rotation. Arguments go to the
# Python file (--step-cells S, --repeats N).
#
# With TRAJ_BENCH set to the trajectories_bench binary, runs ROUNDS rounds
# (default 3) that alternate the bench's one-worker trace and the VTK run,
# so both see the same machine load.
set -eu
here=$(dirname "$0")
# Debian's package installs for the system interpreter, not for whatever
# python3 comes first on PATH.
py=/usr/bin/python3
if ! "$py" -c 'import vtkmodules.vtkFiltersFlowPaths' 2>/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y python3-vtk9
  else
    sudo apt-get install -y python3-vtk9
  fi
fi
if [ -z "${TRAJ_BENCH:-}" ]; then
  exec "$py" "$here/vtk_streamtracer.py" "$@"
fi
rounds=${ROUNDS:-3}
i=1
while [ "$i" -le "$rounds" ]; do
  echo "== round $i: trajectories_bench, one worker"
  "$TRAJ_BENCH" --benchmark_filter='BM_TraceOneWorker' --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'median|mean'
  echo "== round $i: vtkStreamTracer"
  "$py" "$here/vtk_streamtracer.py" "$@"
  i=$((i + 1))
done
