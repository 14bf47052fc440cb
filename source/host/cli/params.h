// The params command of `tevlor`: the flow parameters that a results file
// offers, by full name, short name and SI unit, as the other verbs take
// them with --param.
#pragma once

#include "host/cli/tevlor_args.h"

int ParamsVerb(const tevlor::SVerb& verb, const tevlor::SArgs& args);
