/*
 * Runs the Feature command lines from two tables, one of commands on a single feature and one of
 * commands on a whole kind. A table row pairs a state method of IPostDoc with its action, and the
 * AskFeature and AskKind templates give the state methods one signature so that a row can hold a
 * plain function pointer. RunFeatureCommandLine resolves the kind and the feature, then hands both
 * calls as lambdas to StateThenAction, which must ask the state before it acts.
 * IsFeatureCommandLine searches the same tables, so a new row is both recognised and run.
 */
#include "host/cli/post_feature_lines.h"

#include <cstdio>

#include "host/cli/tevlor_args.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"
#include "postapi/IPostParticleStudy.h"

namespace tevlor::post {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A state method's answer, whatever the width of its out value.
template <class State, HRESULT (IPostDoc::*Method)(LONG, BSTR, State*)>
HRESULT AskFeature(IPostDoc* doc, LONG kind, BSTR id, LONG* state) {
  // The method writes through a pointer of its own width, so its answer is read into a State and
  // widened afterwards. VARIANT_TRUE arrives as -1, which StateThenAction accepts because it only
  // refuses 0.
  State answer = 0;
  const HRESULT hr = (doc->*Method)(kind, id, &answer);
  *state = answer;
  return hr;
}
// The counterpart for state methods that take a kind and no identifier.
template <class State, HRESULT (IPostDoc::*Method)(LONG, State*)>
HRESULT AskKind(IPostDoc* doc, LONG kind, LONG* state) {
  State answer = 0;
  const HRESULT hr = (doc->*Method)(kind, &answer);
  *state = answer;
  return hr;
}

// A command on one feature: its state and action methods.
struct SFeatureCommand {
  const char* name;
  HRESULT (*state)(IPostDoc*, LONG, BSTR, LONG*);
  HRESULT (IPostDoc::*action)(LONG, BSTR);
};
// The first template argument must match the out type of the state method, LONG or VARIANT_BOOL,
// or the row does not compile.
const SFeatureCommand kFeatureCommands[] = {
    {"show", AskFeature<LONG, &IPostDoc::On_ShowFeature>, &IPostDoc::OnShowFeature},
    {"hide", AskFeature<LONG, &IPostDoc::On_HideFeature>, &IPostDoc::OnHideFeature},
    {"clear", AskFeature<LONG, &IPostDoc::On_ClearFeature>, &IPostDoc::OnClearFeature},
    {"copy", AskFeature<LONG, &IPostDoc::On_CopyFeature>, &IPostDoc::OnCopyFeature},
    {"delete", AskFeature<LONG, &IPostDoc::On_DeleteFeature>, &IPostDoc::OnDeleteFeature},
    {"edit", AskFeature<LONG, &IPostDoc::On_EditFeature>, &IPostDoc::OnEditFeature},
    // the particle studies' and the animations' commands
    {"run", AskFeature<VARIANT_BOOL, &IPostDoc::On_RunFeature>, &IPostDoc::OnRunFeature},
    {"activate", AskFeature<VARIANT_BOOL, &IPostDoc::On_ActivateFeature>, &IPostDoc::OnActivateFeature},
    {"animate", AskFeature<VARIANT_BOOL, &IPostDoc::On_AnimateFeature>, &IPostDoc::OnAnimateFeature},
};

// A command on every feature of a kind.
struct SKindCommand {
  const char* name;
  HRESULT (*state)(IPostDoc*, LONG, LONG*);
  HRESULT (IPostDoc::*action)(LONG);
};
const SKindCommand kKindCommands[] = {
    {"showall", AskKind<LONG, &IPostDoc::On_ShowAllFeatures>, &IPostDoc::OnShowAllFeatures},
    {"hideall", AskKind<LONG, &IPostDoc::On_HideAllFeatures>, &IPostDoc::OnHideAllFeatures},
    {"clearall", AskKind<LONG, &IPostDoc::On_ClearAllFeatures>, &IPostDoc::OnClearAllFeatures},
    {"deleteall", AskKind<LONG, &IPostDoc::On_DeleteAllFeatures>, &IPostDoc::OnDeleteAllFeatures},
};

// The match is exact, including case; null tells the caller that the name is not in this table.
const SFeatureCommand* FindFeatureCommand(const std::string& name) {
  for (const SFeatureCommand& c : kFeatureCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// No name stands in both tables, so the order in which they are searched does not change the
// result.
const SKindCommand* FindKindCommand(const std::string& name) {
  for (const SKindCommand& c : kKindCommands)
    if (name == c.name) return &c;
  return nullptr;
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// The state first: a failed method or a state of 0 fails the line.
template <class StateCall, class ActionCall>
int StateThenAction(const std::string& what, StateCall state, ActionCall action, SLineReport* report,
                    std::string* reason) {
  LONG answer = 0;
  const HRESULT hr = state(&answer);
  if (FAILED(hr)) {
    *reason = what + ": the state method answered " + Hex(hr);
    return kExitFailed;
  }
  // Reported before the test below, so a refused line still shows its state.
  report->out["state"] = static_cast<int>(answer);
  if (answer == 0) {
    *reason = what + ": state 0";
    return kExitFailed;
  }
  const HRESULT done = action();
  // Set only once the action has run; a failing state method or a state of 0 leaves the report's
  // result as it was. S_FALSE is not a failure here, so it ends in kExitDone with a result of 1.
  report->result = static_cast<int32_t>(done);
  if (FAILED(done)) {
    *reason = what + ": the command answered " + Hex(done);
    return kExitFailed;
  }
  return kExitDone;
}

// Whether `id` is the document's active particle study.
bool IsActiveStudy(IPostDoc* doc, int32_t kind, const std::wstring& id) {
  constexpr int32_t kStudyKind = 8;
  if (kind != kStudyKind) return false;
  IPostParticleStudy* active = nullptr;
  // Anything but S_OK, S_FALSE included, counts as no active study, and the line then takes the
  // normal path through the state method.
  if (doc->GetActiveParticleStudy(&active) != S_OK || active == nullptr) return false;
  qv::Bstr key;
  active->GetIdentifier(key.out());
  // The identifier has been fetched into key, so the study can be released before the comparison.
  active->Release();
  return qv::wcsicmp_qv(key.str(), id) == 0;
}

}  // namespace

bool IsFeatureCommandLine(const SLine& line) {
  return line.kind == ELineKind::kFeature && (FindFeatureCommand(line.name) || FindKindCommand(line.name));
}

int RunFeatureCommandLine(IPostDoc* doc, const SLine& line, const FeatureIdLookup& lookup, SLineReport* report,
                          std::string* reason) {
  const std::string at = "line " + Quoted(line.text) + ": ";
  int32_t kind = 0;
  // Both command forms start with the kind, so it is resolved before the tables are searched.
  if (line.args.empty() || !FindFeatureKind(line.args[0].text, &kind)) {
    *reason = at + "no feature kind";
    return kExitUsage;
  }
  // Tried first because these commands need no feature word and therefore no lookup.
  if (const SKindCommand* command = FindKindCommand(line.name)) {
    return StateThenAction(
        line.name + " " + line.args[0].text,
        [&](LONG* state) { return command->state(doc, kind, state); },
        [&] { return (doc->*command->action)(kind); }, report, reason);
  }
  const SFeatureCommand* command = FindFeatureCommand(line.name);
  // Exactly KIND and FEAT are taken, so a display name with spaces has to arrive as a single word.
  if (command == nullptr || line.args.size() != 2) {
    *reason = at + "no feature command";
    return kExitUsage;
  }
  const std::string& word = line.args[1].text;
  std::wstring id;
  if (!lookup(kind, word, &id)) {
    *reason = at + "no " + FeatureKindName(kind) + " feature has the key or name " + Quoted(word);
    return kExitUsage;
  }
  // --- the particle studies: activating the study that is active already
  //     is done (its state is 0 because there is nothing to do) ---
  if (line.name == "activate" && IsActiveStudy(doc, kind, id)) {
    // Returns before the state method is asked, since its 0 would make StateThenAction fail the
    // line.
    report->out["state"] = 0;
    report->out["active"] = true;
    return kExitDone;
  }
  // Both methods take over the identifier they are given.
  return StateThenAction(
      line.name + " " + word,
      [&](LONG* state) { return command->state(doc, kind, qv::bstr_from_wstring(id), state); },
      [&] { return (doc->*command->action)(kind, qv::bstr_from_wstring(id)); }, report, reason);
}

}  // namespace tevlor::post
