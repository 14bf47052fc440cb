// `tevlor cells FILE [--kind solid|fluid|mixed|special] [--box XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX]
// [--param NAME ...] [--find WHAT] [--json]`: the cell listing and the cell
// inspector of the results library, as its client. Without --find it
// prints the number of cells that pass the filter, their total volume and,
// per parameter, the minimum, maximum and volume-weighted mean of the cell
// values; with --find the record of one cell.
#pragma once

#include "host/cli/tevlor_args.h"

// Exit codes: 0 done, 1 the library failed or found no cell, 2 bad usage,
// an unknown parameter or a file that cannot be loaded.
int CellsVerb(const tevlor::SVerb& verb, const tevlor::SArgs& args);
