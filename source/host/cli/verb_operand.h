// The operand of a verb as the user may give it: a verb that reads a
// results file also takes a project folder (it reads the folder's newest
// results file), and a verb that works on a project folder also takes a
// results file beside the project (it works on the file's folder; integrate
// reads that file).
#pragma once

#include <string>

#include "host/cli/tevlor_args.h"

namespace tevlor {

// The newest results file (.fld) directly in the folder, or empty.
std::string NewestResults(const std::string& folder);

// Puts the operand the verb takes into `args`; kExitDone, or kExitUsage
// once the reason is said on standard error (a folder without a results
// file, a file with no project beside it). An operand that does not exist
// is left to the verb, which names it.
int ResolveOperand(const SVerb& verb, SArgs* args);

}  // namespace tevlor
