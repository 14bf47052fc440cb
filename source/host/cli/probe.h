// `tevlor probe FILE --at X,Y,Z [--at ...] [--param NAME ...] [--medium
// auto|fluid|solid] [--tolerance T] [--wall] [--step-to X,Y,Z] [--distance]
// [--json] [--verbose]`: loads a results file into a private instance of the
// results library, as a client of its point exports, and prints for each
// point the parameters' values (SI, each with its unit), the medium there
// and, on request, the wall loads, one particle step and the distance to
// the walls. What lies at the point and the model faces around it are
// printed with --verbose, and are always in the JSON form.
#pragma once

#include "host/cli/tevlor_args.h"

// Exit codes: 0 every point was evaluated, 1 a point without a value, a
// file that cannot be loaded or an export that fails, 2 bad usage or an
// unknown parameter.
int Probe(const tevlor::SVerb& verb, const tevlor::SArgs& args);
