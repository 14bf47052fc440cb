// The feature tree's lines of `tevlor post`:
// - `Menu KIND [FEAT]`: the context menu of the folder of KIND, or of the
//   feature FEAT (its display name or key): `out.menu` [{id, text}], the
//   document's HRESULT the line's result;
// - `Run ID KIND [FEAT]`: entry ID chosen there as the host's tree chooses
//   it: `out.handled` (RunCommand's answer) and `out.tree_deleted` (the
//   tree deleted the feature or the kind's features itself);
// - `Tree`: the feature tree now, `out.tree`, shaped as the JSON's `tree`.
#pragma once

#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

struct IPostDoc;

namespace tevlor::post {

// kExitDone; kExitUsage (with the reason, naming the line and the word)
// for a bad line or a feature the tree does not show; kExitFailed without
// a post document.
int RunMenuLine(IPostDoc* doc, const SLine& line, SLineReport* report, std::string* reason);

// The tree as the host shows it now.
std::vector<STreeItemReport> FeatureTreeReport();

}  // namespace tevlor::post
