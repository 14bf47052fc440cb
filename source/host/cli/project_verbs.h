// The verbs of `tevlor` that open a project: info, mesh, solve, run and
// post, run in the host module.
#pragma once

#include "host/cli/tevlor_args.h"

namespace tevlor {

int ProjectVerb(const SVerb& verb, const SArgs& args);

}  // namespace tevlor
