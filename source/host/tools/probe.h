// `tevlor probe FILE --at X,Y,Z [--at ...] [--param NAME ...] [--medium
// auto|fluid|solid] [--tolerance T] [--wall] [--step-to X,Y,Z] [--json]`:
// loads a results file into a private instance of the results library, as
// a client of its point exports, and prints for each point what lies there,
// the parameters' values, the model faces around it and, on request, the
// wall loads and one particle step.
#pragma once

#include "host/tools/tevlor_args.h"

// Exit codes: 0 every point was evaluated, 1 a point without a value, a
// file that cannot be loaded or an export that fails, 2 bad usage or an
// unknown parameter.
int Probe(const tevlor::SVerb& verb, const tevlor::SArgs& args);
