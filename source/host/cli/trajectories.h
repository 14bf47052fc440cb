// `tevlor trajectories FILE (--from X,Y,Z [--from ...] | --from-face X,Y,Z
// --count N) [--param NAME ...] [--backward | --both] [--no-thin]
// [--max-length M] [--max-time S] [--max-steps N] [--particle
// DIAMETER,DENSITY] [--gravity GX,GY,GZ] [--reflect] [--threads N] [-o PATH
// [--append]] [--json]`: loads a results file into a private instance of
// the results library and traces flow trajectories (or particle paths) as
// the post-processor does: requests of at most 10 start points each to
// FlowPath_mt, the flow-path file written by the library, released with
// FREE_FlowPath_mt. Prints one line per trajectory: its points, stop code,
// time, length and end point.
#pragma once

#include "host/cli/tevlor_args.h"

// Exit codes: 0 done; 1 a file that cannot be loaded, a request the
// library refuses or a path file that cannot be written; 2 bad usage, an
// unknown parameter or a face the project lacks.
int Trajectories(const tevlor::SVerb& verb, const tevlor::SArgs& args);
