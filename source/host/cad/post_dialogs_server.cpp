// The stand-in post-dialogs server (see post_dialogs_server.h).
#include "host/cad/post_dialogs_server.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "host/cad/scripted_server.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"
#include "postapi/IPostParticle.h"
#include "postapi/IPostParticleStudy.h"
#include "postapi/IQVPostPlot.h"

namespace qv::host {

namespace {

// Answers a post-processor's dialog calls without showing windows: calls are logged in the shared
// State(), simple queries are answered from its script, and the feature editors run through
// RunEditor. An editor call describes the feature, takes waiting answers of the same kind, lets
// them change the feature, commits it through a document method and stores an outcome. Answers and
// outcome live in Editors() under their own lock, the conversion files under another. Set the
// answers before the editor call and take the outcome after it, since setting clears the outcome
// and taking drops unused answers.
ScriptedServerState<SPostDialogsScript>& State() {
  static ScriptedServerState<SPostDialogsScript> state;
  return state;
}

void Record(const std::string& call) { State().record(call); }

SPostDialogsScript Script() { return State().current_script(); }

// The answers waiting for an editor and what became of the last ones.
struct SEditorState {
  // Guards both members below. It is held only to move them in or out, not while answers or
  // document methods run.
  std::mutex lock;
  SFeatureEditorAnswers answers;
  SFeatureEditorOutcome outcome;
};

SEditorState& Editors() {
  static SEditorState state;
  return state;
}

// One feature editor: the method it is recorded as, the editor number the
// document's edit flags use (-1: none), whether the document pushed a
// blocking state for it, and the document method that commits the
// feature (null: its kind has none the stand-in can call).
struct SEditor {
  const char* method;
  LONG editor;
  bool popsBlocking;
  // A pointer to an IPostDoc member, so the table can name a different method for each editor
  // while Commit makes the call in one place.
  HRESULT (IPostDoc::*commit)(IUnknown*);
};

// The second value is the document's editor number, not the feature kind that answers are matched
// by. The surface plot has editor 2 but kind 1, and the 3D profile editor 1 but kind 9.
constexpr SEditor kXYPlotEditor{"EditXYPlot", 7, true, &IPostDoc::AddXYPlot};
constexpr SEditor kParametersEditor{"EditParameters", 9, true, &IPostDoc::CalculateParameters};
constexpr SEditor kPointParametersEditor{"EditPointParameters", 8, true, &IPostDoc::RunPointTable0};
constexpr SEditor kSurfacePlotEditor{"EditSurfacePlot", 2, true, &IPostDoc::CreateSurfacePlot};
constexpr SEditor kParticleStudyEditor{"EditParticleStudy", 4, false, &IPostDoc::AddParticleStudy};
constexpr SEditor kCutPlotEditor{"EditCutPlot", 0, true, &IPostDoc::CreateCutPlot};
constexpr SEditor k3DProfileEditor{"Edit3DProfile", 1, true, &IPostDoc::Create3DProfile};
// Commits through the same method as kParticleStudyEditor; only the recorded name and the editor
// number (6 instead of 4) differ.
constexpr SEditor kParticleStudySimpleEditor{"EditParticleStudySimple", 6, false, &IPostDoc::AddParticleStudy};
constexpr SEditor kTrajectoriesEditor{"EditFlowTrajectories", 3, true, &IPostDoc::CreateFlowTrajectories};
// With -1 EditWithAnswers skips both the begin and the end of the edit, yet the feature is still
// committed.
constexpr SEditor kWallTrefEditor{"EditWallTref", -1, false, &IPostDoc::UpdateWallTref};

// What the editor reads of the feature it is handed.
struct SHandedFeature {
  LONG kind = -1;
  std::string name, identifier;
};

// Reads what it can and reports no failure: a feature without the plot interface comes back with
// kind -1 and empty texts, and a getter that fails leaves its field at the default.
SHandedFeature Describe(IUnknown* feature) {
  SHandedFeature out;
  IQVPostPlot* plot = nullptr;
  if (FAILED(feature->QueryInterface(IID_IQVPostPlot, reinterpret_cast<void**>(&plot))) || plot == nullptr) return out;
  BSTR text = nullptr;
  if (SUCCEEDED(plot->GetName(&text))) out.name = qv::to_utf8(qv::bstr_to_wstring(text));
  // Resets the pointer as it frees the name, so that if GetIdentifier fails without writing to it,
  // the second free gets null and not the same string again.
  SysFreeString(std::exchange(text, nullptr));
  if (SUCCEEDED(plot->GetIdentifier(&text))) out.identifier = qv::to_utf8(qv::bstr_to_wstring(text));
  SysFreeString(text);
  plot->GetKind(&out.kind);
  plot->Release();
  return out;
}

// The answers for a feature of that kind, taken (none when they are for
// another kind or already used).
bool TakeAnswers(LONG kind, SFeatureEditorAnswers* out) {
  // Check and removal happen under one lock, so two editor calls cannot both get the same answers.
  std::lock_guard<std::mutex> hold(Editors().lock);
  SFeatureEditorAnswers& waiting = Editors().answers;
  // Answers for another kind stay waiting: with answers for kind 1, a cut plot of kind 0 passes by
  // and the next surface plot takes them.
  if (!waiting.apply || waiting.kind != kind) return false;
  *out = std::exchange(waiting, SFeatureEditorAnswers{});
  return true;
}

void SetOutcome(SFeatureEditorOutcome outcome) {
  std::lock_guard<std::mutex> hold(Editors().lock);
  Editors().outcome = std::move(outcome);
}

// The page's OK: the feature handed to the document's method of its kind.
void Commit(const SEditor& editor, IPostDoc* doc, IUnknown* feature, SFeatureEditorOutcome* outcome) {
  if (editor.commit == nullptr) {
    outcome->reason = std::string(editor.method) + " has no document method to commit through";
    return;
  }
  // The document's result is kept even when it is a failure. So committed means the method was
  // called, and result tells whether it worked.
  outcome->result = (doc->*editor.commit)(feature);
  outcome->committed = true;
}

// The page's work with the answers, between the begin and the end of the
// edit; what became of it.
SFeatureEditorOutcome EditWithAnswers(const SEditor& editor, IPostDoc* doc, IUnknown* feature,
                                      const SFeatureEditorAnswers& answers, const SHandedFeature& handed) {
  SFeatureEditorOutcome outcome;
  // Set before the answers run, so a caller can tell answers that failed (opened, with a reason)
  // from answers no editor ever took.
  outcome.opened = true;
  outcome.feature = handed.name;
  outcome.identifier = handed.identifier;
  if (editor.editor >= 0) doc->BeginFeatureEdit(editor.editor);
  // When the answers return false the feature is not committed, and result keeps its default
  // E_FAIL.
  if (answers.apply(doc, feature, &outcome.reason)) Commit(editor, doc, feature, &outcome);
  // Runs after failed answers or a failed commit as well, so each begun edit is ended.
  if (editor.editor >= 0) doc->EndFeatureEdit(editor.editor);
  return outcome;
}

// One editor call: recorded, then, with answers, the page's work; the
// editor closes at once either way.
HRESULT RunEditor(const SEditor& editor, IDispatch* postDoc, IUnknown* feature, const VARIANT_BOOL* shown) {
  if (postDoc == nullptr || feature == nullptr) return E_POINTER;
  const SHandedFeature handed = Describe(feature);
  std::string call = std::string(editor.method) + " " + handed.name;
  // A null pointer means this editor has no shown flag, so nothing is added. Otherwise the flag is
  // written as 0 or 1, because VARIANT_TRUE is -1.
  if (shown != nullptr) call += " shown " + std::to_string(*shown != 0 ? 1 : 0);
  // Logged before the document is asked for its interface, so a call that ends in E_NOINTERFACE
  // still appears.
  State().record(call);
  IPostDoc* doc = nullptr;
  if (FAILED(postDoc->QueryInterface(IID_IPostDoc, reinterpret_cast<void**>(&doc))) || doc == nullptr)
    return E_NOINTERFACE;
  SFeatureEditorAnswers answers;
  // The answers were moved out and the lock released before they run, so document code called from
  // here may itself reach another editor without blocking on that mutex.
  if (TakeAnswers(handed.kind, &answers)) SetOutcome(EditWithAnswers(editor, doc, feature, answers, handed));
  // Comes after the commit and also without answers, since the document pushed its blocking state
  // before the editor had anything to do with them.
  if (editor.popsBlocking) doc->EndBlocking();
  doc->Release();
  return S_OK;
}

// --- the particle study's injection dialog ---
constexpr LONG kInjectionKind = 13;

// The dialog's OK: the answers set the injection, which then goes to its
// study.
SFeatureEditorOutcome EditInjection(IPostDoc* doc, IUnknown* injection, const SFeatureEditorAnswers& answers,
                                    const SHandedFeature& handed) {
  SFeatureEditorOutcome outcome;
  outcome.opened = true;
  outcome.feature = handed.name;
  outcome.identifier = handed.identifier;
  // On failure the injection is not handed to its study, and the outcome carries the reason given
  // by the answers.
  if (!answers.apply(doc, injection, &outcome.reason)) return outcome;
  qv::ComPtr<IPostParticleInjection> item = qv::ComPtr<IUnknown>::share(injection).as<IPostParticleInjection>();
  qv::ComPtr<IPostParticleStudy> study;
  // The study is found through the injection itself, not through the document. A missing
  // interface, a failed call and a null study all end with the same reason.
  if (!item || FAILED(item->get_Study(study.out())) || !study) {
    outcome.reason = "the injection has no study";
    return outcome;
  }
  // Takes the place of the IPostDoc commit method the other editors use; as there, a failing
  // result still counts as committed.
  outcome.result = study->AddChildObject(item.get());
  outcome.committed = true;
  // The name is read again because the answers may have changed it; the identifier stays the one
  // read before the edit.
  outcome.feature = Describe(injection).name;
  return outcome;
}

std::mutex g_conversionLock;
std::pair<std::string, std::string> g_conversion;

// Returns both texts as one copy under the lock, so a source is never paired with the target of a
// later setting.
std::pair<std::string, std::string> Conversion() {
  std::lock_guard<std::mutex> hold(g_conversionLock);
  return g_conversion;
}

class CPostDialogs final : public EarlyBoundObject<IQVPostDialogs> {
 public:
  HRESULT ProgressPosition(LONG percent) override {
    Record("ProgressPosition " + std::to_string(percent));
    return S_OK;
  }
  HRESULT ProgressStopQuery(LONG* stop) override {
    if (stop == nullptr) return E_POINTER;
    *stop = 0;
    int32_t asked = 0, stopAt = 0;
    {
      // Counting and reading the script share one lock, so each query gets its own number. The
      // block ends before Record is called, which works on the same State().
      std::lock_guard<std::mutex> hold(State().lock);
      asked = ++State().stopQueries;
      stopAt = State().script.stopAtQuery;
    }
    // With stopAtQuery 2 the first query answers 0, the second and later ones 1. At the default 0
    // the first test fails and no query asks to stop.
    if (stopAt > 0 && asked >= stopAt) *stop = 1;
    Record("ProgressStopQuery " + std::to_string(*stop));
    return S_OK;
  }
  HRESULT ProgressEnd() override { return Noted("ProgressEnd"); }
  HRESULT IsRayPick(VARIANT_BOOL* rayPick) override { return Answer("IsRayPick", Script().rayPick, rayPick); }
  HRESULT IsTracking(VARIANT_BOOL* tracking) override { return Answer("IsTracking", Script().tracking, tracking); }
  HRESULT PickedPoints(VARIANT first, VARIANT second, VARIANT_BOOL flag, VARIANT_BOOL* result) override {
    if (result == nullptr) return E_POINTER;
    *result = Script().pickAccepted ? VARIANT_TRUE : VARIANT_FALSE;
    // Flag and answer are compared with 0 so that they are logged as 1 or 0. Points (1,2,3) and
    // (4,5,6) with the flag set and accepted give "PickedPoints (1,2,3) (4,5,6) 1 1".
    Record("PickedPoints " + PointText(first) + " " + PointText(second) + " " + std::to_string(flag != 0) + " " +
           std::to_string(*result != 0));
    return S_OK;
  }
  HRESULT PickDone() override { return Noted("PickDone"); }
  HRESULT ViewClosing() override { return Noted("ViewClosing"); }
  HRESULT ViewClosed() override { return Noted("ViewClosed"); }
  HRESULT ViewsChanged() override { return Noted("ViewsChanged"); }
  HRESULT CloseWindows() override { return Noted("CloseWindows"); }
  // Only noted: the object keeps no reference, so a document it was told
  // of goes when its owner lets it go.
  HRESULT SetPostDoc(IDispatch* postDoc) override {
    return Noted(postDoc != nullptr ? "SetPostDoc doc" : "SetPostDoc null");
  }

  HRESULT ShowBatchDialog(IUnknown* jobSet) override {
    return Noted(jobSet != nullptr ? "ShowBatchDialog jobs" : "ShowBatchDialog null");
  }
  HRESULT ShowCustomParameters(IDispatch* postDoc) override {
    return Noted(postDoc != nullptr ? "ShowCustomParameters doc" : "ShowCustomParameters null");
  }
  HRESULT RefreshPalette() override { return Noted("RefreshPalette"); }
  HRESULT Notify(LONG first, LONG second) override {
    Record("Notify " + std::to_string(first) + " " + std::to_string(second));
    return S_OK;
  }

  // --- the feature editors ---
  HRESULT EditXYPlot(IDispatch* doc, IUnknown* f) override { return RunEditor(kXYPlotEditor, doc, f, nullptr); }
  HRESULT EditParameters(IDispatch* doc, IUnknown* f) override {
    return RunEditor(kParametersEditor, doc, f, nullptr);
  }
  HRESULT EditPointParameters(IDispatch* doc, IUnknown* f) override {
    return RunEditor(kPointParametersEditor, doc, f, nullptr);
  }
  HRESULT EditSurfacePlot(IDispatch* doc, IUnknown* f, VARIANT_BOOL shown) override {
    return RunEditor(kSurfacePlotEditor, doc, f, &shown);
  }
  HRESULT EditParticleStudy(IDispatch* doc, IUnknown* f) override {
    return RunEditor(kParticleStudyEditor, doc, f, nullptr);
  }
  HRESULT EditCutPlot(IDispatch* doc, IUnknown* f, VARIANT_BOOL shown) override {
    return RunEditor(kCutPlotEditor, doc, f, &shown);
  }
  HRESULT Edit3DProfile(IDispatch* doc, IUnknown* f, VARIANT_BOOL shown) override {
    return RunEditor(k3DProfileEditor, doc, f, &shown);
  }
  HRESULT EditParticleStudySimple(IDispatch* doc, IUnknown* f) override {
    return RunEditor(kParticleStudySimpleEditor, doc, f, nullptr);
  }
  HRESULT EditFlowTrajectories(IDispatch* doc, IUnknown* f) override {
    return RunEditor(kTrajectoriesEditor, doc, f, nullptr);
  }
  HRESULT EditWallTref(IDispatch* doc, IUnknown* f) override { return RunEditor(kWallTrefEditor, doc, f, nullptr); }

  // --- the document dialogs' and model commands' calls ---
  HRESULT EnableWindows(LONG value) override {
    Record("EnableWindows " + std::to_string(value));
    return S_OK;
  }
  HRESULT PaletteChanged(LONG value) override {
    Record("PaletteChanged " + std::to_string(value));
    return S_OK;
  }
  HRESULT ParametersChanged() override { return Noted("ParametersChanged"); }
  HRESULT ShowConvertDialog(BSTR resultsFile, BSTR* source, BSTR* target) override {
    if (source == nullptr || target == nullptr) return E_POINTER;
    *source = *target = nullptr;
    const auto [from, to] = Conversion();
    Record("ShowConvertDialog " + qv::to_utf8(bstr_to_wstring(resultsFile)));
    // Only the target decides. Without one both outputs stay null and S_FALSE means cancelled; an
    // empty source with a target still succeeds.
    if (to.empty()) return S_FALSE;
    *source = qv::bstr_from_wstring(qv::from_utf8(from));
    *target = qv::bstr_from_wstring(qv::from_utf8(to));
    return S_OK;
  }
  // --- the particle study's injection dialog ---
  // With answers for kind 13 the dialog lets them set the injection and,
  // as its OK, hands it to the injection's study (AddChildObject).
  HRESULT ShowInjectionDialog(IDispatch* postDoc, IUnknown* injection) override {
    if (postDoc == nullptr || injection == nullptr) return E_POINTER;
    const SHandedFeature handed = Describe(injection);
    Record("ShowInjectionDialog " + handed.name);
    IPostDoc* doc = nullptr;
    if (FAILED(postDoc->QueryInterface(IID_IPostDoc, reinterpret_cast<void**>(&doc))) || doc == nullptr)
      return E_NOINTERFACE;
    SFeatureEditorAnswers answers;
    // Matched against the fixed kind 13 and not handed.kind, so the answers are used whatever kind
    // Describe read from the object.
    if (TakeAnswers(kInjectionKind, &answers)) SetOutcome(EditInjection(doc, injection, answers, handed));
    // As it closes it pops the blocking state the study pushed for it.
    doc->EndBlocking();
    doc->Release();
    return S_OK;
  }
  HRESULT ShowInjectionEditor(IDispatch* postDoc, IUnknown* object, LONG flag, LONG argument) override {
    Record(std::string("ShowInjectionEditor ") + (postDoc != nullptr ? "doc " : "null ") +
           (object != nullptr ? "object " : "null ") + std::to_string(flag) + " " + std::to_string(argument));
    return S_OK;
  }
  // Noted only: the stand-in shows no status display.
  HRESULT ShowStatusDisplay(IDispatch*, BSTR caption, LONG flag, IUnknown** display) override {
    // The output is cleared even though no display is made, so the caller does not go on with a
    // stale pointer.
    if (display != nullptr) *display = nullptr;
    Record("ShowStatusDisplay " + qv::to_utf8(bstr_to_wstring(caption)) + " " + std::to_string(flag));
    return S_FALSE;
  }
  // --- the document's plot manager ---
  HRESULT ShowPlotManager(IUnknown* postDoc) override {
    return Noted(postDoc != nullptr ? "ShowPlotManager doc" : "ShowPlotManager null");
  }

 private:
  static HRESULT Noted(const char* call) {
    Record(call);
    return S_OK;
  }
  // Shared by the yes-or-no queries. A null output is refused before anything is logged, so such a
  // call leaves no trace in the record.
  static HRESULT Answer(const char* call, bool answer, VARIANT_BOOL* out) {
    if (out == nullptr) return E_POINTER;
    *out = answer ? VARIANT_TRUE : VARIANT_FALSE;
    Record(std::string(call) + " " + std::to_string(int(answer)));
    return S_OK;
  }
  // Three doubles in a VT_ARRAY | VT_R8, or what the variant is not.
  static std::string PointText(const VARIANT& v) {
    // The type must match exactly: a variant with any further flag, such as VT_BYREF, is logged as
    // no point.
    if (v.vt != (VT_ARRAY | VT_R8) || v.parray == nullptr) return "(no point)";
    const SAFEARRAY* a = v.parray;
    // One dimension, three elements and a data pointer are checked first, because p[0] to p[2] are
    // read directly from the array's memory.
    if (a->cDims != 1 || a->rgsabound[0].cElements != 3 || a->pvData == nullptr) return "(no point)";
    const double* p = static_cast<const double*>(a->pvData);
    char text[96];
    // %g keeps six significant digits, so the log shows rounded coordinates: 0.12345678 becomes
    // 0.123457. Three such numbers fit well within the buffer.
    std::snprintf(text, sizeof text, "(%g,%g,%g)", p[0], p[1], p[2]);
    return text;
  }
};

// The factory function given to register_inproc_server. The new object's first reference is
// released after the query, so on success the caller holds the only one and on failure the object
// goes away.
HRESULT CreateDialogs(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IQVPostDialogs* dialogs = create_post_dialogs();
  const HRESULT hr = dialogs->QueryInterface(iid, object);
  dialogs->Release();
  return hr;
}

}  // namespace

void set_post_dialogs_script(const SPostDialogsScript& script) { State().set_script(script); }

// Replaces answers still waiting from an earlier call and resets the outcome under the same lock,
// so an old result cannot be mistaken for that of the new answers.
void set_post_dialogs_editor_answers(SFeatureEditorAnswers answers) {
  std::lock_guard<std::mutex> hold(Editors().lock);
  Editors().answers = std::move(answers);
  Editors().outcome = SFeatureEditorOutcome{};
}

SFeatureEditorOutcome take_post_dialogs_editor_outcome() {
  std::lock_guard<std::mutex> hold(Editors().lock);
  // Answers no editor has taken are dropped here, so they cannot act on a later, unrelated
  // feature. In that case the returned outcome has opened false.
  Editors().answers = SFeatureEditorAnswers{};
  return std::exchange(Editors().outcome, SFeatureEditorOutcome{});
}

// The setting stays until it is replaced: unlike editor answers, it serves every later conversion
// dialog.
void set_post_dialogs_conversion(const std::string& source, const std::string& target) {
  std::lock_guard<std::mutex> hold(g_conversionLock);
  g_conversion = {source, target};
}

std::vector<std::string> post_dialogs_calls() { return State().recorded(); }

void clear_post_dialogs_calls() { State().clear_calls(); }

IQVPostDialogs* create_post_dialogs() { return new CPostDialogs; }

bool register_post_dialogs_server(DWORD* cookie) { return register_inproc_server(CLSID_QVPostDialogsX, CreateDialogs, cookie); }

// Takes the cookie filled in by register_post_dialogs_server and withdraws the class factory;
// objects already created are not released by this.
void revoke_post_dialogs_server(DWORD cookie) { CoRevokeClassObject(cookie); }

}  // namespace qv::host
