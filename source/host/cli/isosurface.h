// `tevlor isosurface FILE --param NAME --level V [--level V ...] [--box ...]
// [--colour-by NAME --bands N --range MIN,MAX [--per-vertex]]
// [--lines mesh|SPACING] [--stl OUT.stl] [--json]`: loads a results file
// into a private instance of the results library and builds its
// isosurfaces there as the post-processor does (get_isosurface_prepare,
// get_isosurface_loop over every slab, FREE_isosurface); prints per level
// the triangle count, the area, the bounding box, the area-weighted mean
// unit normal, the area per colour band and the lines.
#pragma once

#include "host/cli/tevlor_args.h"

// Exit codes: 0 built, 1 a file that cannot be loaded or surfaces that
// cannot be built, 2 bad usage or an unknown parameter.
int IsosurfaceVerb(const tevlor::SVerb& verb, const tevlor::SArgs& args);
