// The stand-in post-dialogs server (CLSID_QVPostDialogsX): a scripted
// object that records every call it gets, in order, and answers the stop
// requests and the pick queries from its script. The host registers its
// class factory in the process's class registry before it starts the
// post-processor, which creates the object by class identifier.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostapi/IQVPostDialogs.h"

struct IPostDoc;

namespace qv::host {

// What the scripted object answers.
struct SPostDialogsScript {
  int32_t stopAtQuery = 0;  // the stop query (counted from 1) that asks to stop; 0: none does
  bool rayPick = false;     // the ray-pick query
  bool tracking = false;    // the tracking query
  bool pickAccepted = true; // the answer to the picked points
};

// The script every object made from now on answers by.
void set_post_dialogs_script(const SPostDialogsScript& script);
// The source and target files the results-to-mesh conversion dialog
// answers (UTF-8); an empty target (the default) cancels it.
void set_post_dialogs_conversion(const std::string& source, const std::string& target);
// The calls the process's post-dialogs objects got, oldest first: the
// method's name and its arguments ("ProgressPosition 40", "SetPostDoc
// doc", "SetPostDoc null").
std::vector<std::string> post_dialogs_calls();
void clear_post_dialogs_calls();

// --- the scripted feature editors ---
// An editor handed a feature records "EditCutPlot NAME shown 1" (its
// method, the feature's display name and, for the plot editors, the shown
// flag). With answers waiting for its kind it then acts as the user on its
// page: it opens the edit (IPostDoc BeginFeatureEdit, slot 48), lets the
// answers set the feature, commits it through the kind's IPostDoc method
// (CreateCutPlot, CreateSurfacePlot, Create3DProfile, ...; they enter the
// feature with AddFeature), ends the edit (EndFeatureEdit, slot 67) and,
// as it closes, pops the blocking state the document pushed for it
// (EndBlocking, slot 45). Without answers, or when the answers fail, it
// closes without committing. Answers serve one editor call.
struct SFeatureEditorAnswers {
  int32_t kind = -1;  // the feature kind they answer (0 cut plot, 1 surface plot, 9 3D profile, ...)
  // Sets the feature as the page would; false with the reason.
  std::function<bool(IPostDoc* doc, IUnknown* feature, std::string* reason)> apply;
};
// What became of the last answers.
struct SFeatureEditorOutcome {
  bool opened = false;     // an editor of their kind took them
  bool committed = false;  // the feature was handed to the document's commit method
  HRESULT result = E_FAIL; // what that method answered (S_OK: built in the views)
  std::string feature;     // the feature's display name
  std::string identifier;  // and its key
  std::string reason;      // why it was not committed
};
void set_post_dialogs_editor_answers(SFeatureEditorAnswers answers);
// The outcome of the answers set last; the answers are dropped.
SFeatureEditorOutcome take_post_dialogs_editor_outcome();

// The particle study's injection dialog (ShowInjectionDialog) records
// "ShowInjectionDialog NAME"; with answers for kind 13 they set the
// injection handed to it, which then goes to its study's AddChildObject
// (the outcome's result); as it closes it pops the blocking state the
// study pushed for it (EndBlocking).

// A new object with one reference (for callers that need no registry).
IQVPostDialogs* create_post_dialogs();

// Registers the class factory; the cookie goes to the revoke. False when
// the registry refused it.
bool register_post_dialogs_server(DWORD* cookie);
void revoke_post_dialogs_server(DWORD cookie);

}  // namespace qv::host
