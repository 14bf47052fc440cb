// `tevlor probe FILE --at X,Y,Z [--at ...] --param NAME [--json]`: loads a
// results file into a private instance of the results library, as a client
// of its exported functions, and prints the named flow parameter
// interpolated at each point, in SI.
#pragma once

#include "host/tools/tevlor_args.h"

// Each point's line tells the medium it is in (fluid, solid, none).
// Exit codes: 0 every point has a value, 1 a point has none, 2 bad usage,
// an unknown parameter or a file that cannot be loaded.
int Probe(const tevlor::SVerb& verb, const tevlor::SArgs& args);
