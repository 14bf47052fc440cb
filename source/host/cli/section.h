// `tevlor section FILE --plane x=V|y=V|z=V [--param NAME] [--levels N]
// [--range MIN,MAX] [--iso NAME] [--iso-levels M] [--box ...] [--cells]
// [--mesh-lines] [--outlines] [--json]`: loads a results file into a private instance of the results
// library and builds a cut plot there as the post-processor does
// (SetCoordinates, GetPortion until finished, FreeCoordinates); prints the
// area of the section, per colour band and per isoline, and its mesh lines.
// With --vectors S [--color NAME] it prints the vectors of a parameter at
// the points of a grid of the plane instead (get_from_triangle).
#pragma once

#include "host/cli/tevlor_args.h"

// Exit codes: 0 the plot was built, 1 a file that cannot be loaded or a
// build that fails, 2 bad usage or an unknown parameter.
int Section(const tevlor::SVerb& verb, const tevlor::SArgs& args);
