#!/bin/bash
# The laminar pipe over three refinements (10, 20 and 40 cells across the
# diameter) against Hagen-Poiseuille and OpenFOAM's simpleFoam on O-grids
# of about as many cells: the runs, tables and options of
# ../pipe_poiseuille/run.sh, which this calls. Its figures are recorded in
# pipe_refinement.md beside it.
#   bench/pipe_refinement/run.sh [BIN_FOLDER]
exec bash "$(cd "$(dirname "$0")" && pwd)/../pipe_poiseuille/run.sh" "$@"
