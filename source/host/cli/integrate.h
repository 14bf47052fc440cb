// `tevlor integrate FOLDER [--results FILE] --table integrals|wall-loads|ssm|wall=NAME
// [--box XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX]`: the integrals table and the wall
// distribution tables of a results file of the project folder (the newest
// one unless --results names it), written by the results library as the
// post-processor asks for them, and printed.
#pragma once

#include "host/cli/tevlor_args.h"

// Exit codes: 0 the table was written, 1 the library wrote none (or the
// surface parameters were asked for, which this build does not have), 2
// bad usage or no results file.
int Integrate(const tevlor::SVerb& verb, const tevlor::SArgs& args);
