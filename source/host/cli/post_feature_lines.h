// The feature command lines of `tevlor post`: `Feature show|hide|clear|
// copy|delete|edit KIND FEAT` and `Feature showall|hideall|clearall|
// deleteall KIND`. Each asks the command's state method first, as the host
// asks before it offers the command, and runs the action only when the
// answer is 1; the state goes to `out.state`. `Feature activate 8 FEAT`
// of the study that is active already is done at once (`out.active`).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

struct IPostDoc;

namespace tevlor::post {

// The identifier of the feature of `kind` that `word` names, by its key or
// its display name; false when no feature of that kind has either.
using FeatureIdLookup = std::function<bool(int32_t kind, const std::string& word, std::wstring* id)>;

// Whether a parsed Feature line is one of these commands.
bool IsFeatureCommandLine(const SLine& line);

// Runs the line on the document. kExitDone; kExitUsage with the reason
// (naming the line and the word) when FEAT names no feature of the kind;
// kExitFailed with the reason when the state is 0 ("hide Cut Plot 1:
// state 0") or a method fails.
int RunFeatureCommandLine(IPostDoc* doc, const SLine& line, const FeatureIdLookup& lookup, SLineReport* report,
                          std::string* reason);

}  // namespace tevlor::post
