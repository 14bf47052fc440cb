// `tevlor picture FILE --line ...`: loads a results file into a private
// instance of the results library and has it draw the line plot of a
// parameter, along a segment (--from, --to) or along an axis through a
// plane (--along, --plane), as a picture and a text table.
#pragma once

#include "host/cli/tevlor_args.h"

// Exit codes: 0 the picture was written, 1 the file could not be loaded or
// the library drew nothing, 2 bad usage or an unknown parameter.
int Picture(const tevlor::SVerb& verb, const tevlor::SArgs& args);
