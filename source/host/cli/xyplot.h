// `tevlor xyplot FILE --from X,Y,Z [--via X,Y,Z ...] --to X,Y,Z --param NAME
// [--param NAME ...] [--cell-values] [--near-wall] [--simplify A |
// --resample N | --all] [--model-size L] [--no-geometry] [--csv | --json]`:
// loads a results file into a private instance of the results library and
// prints the XY plot of each parameter along the polyline, as the
// post-processor would ask for it (get_XY_Plot, FREE_XY_Plot).
#pragma once

#include "host/cli/tevlor_args.h"

// Exit codes: 0 done, 1 the file cannot be loaded or the plot fails, 2 bad
// usage or a parameter that the results do not hold.
int XyPlotVerb(const tevlor::SVerb& verb, const tevlor::SArgs& args);
