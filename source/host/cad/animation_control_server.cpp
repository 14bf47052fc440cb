// The stand-in animation control and its editor (see
// animation_control_server.h).
#include "host/cad/animation_control_server.h"

#include <cwctype>
#include <mutex>
#include <utility>

#include "host/cad/scripted_server.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"
#include "postapi/IQVAnimationCommand.h"
#include "postapi/IQVAnimationEditor.h"
#include "postapi/IQVPostPlot.h"

namespace qv::host {

namespace {

// Acts as the user of an animation editor through a scripted control, and records the calls it
// gets. The service creates the control, SetEditor gives it the editor, and Bind takes the waiting
// answers, lets them change the animation, hands it to the post document and stores the outcome.
// Script, call list, answers and outcome are shared by the whole process, not kept per control.
// Answers must therefore be set before Bind, and the outcome read after it.
ScriptedServerState<SAnimationControlScript>& State() {
  static ScriptedServerState<SAnimationControlScript> state;
  return state;
}

void Record(const std::string& call) { State().record(call); }

// One lock guards both answers and outcome. It is held only to move them in or out, never while
// the editor or the answers run.
struct SEditorState {
  std::mutex lock;
  SAnimationEditorAnswers answers;
  SAnimationEditorOutcome outcome;
};

SEditorState& Editors() {
  static SEditorState state;
  return state;
}

SAnimationEditorAnswers TakeAnswers() {
  std::lock_guard<std::mutex> hold(Editors().lock);
  // The exchange leaves empty answers behind, so a second binding cannot apply the same ones
  // again.
  return std::exchange(Editors().answers, SAnimationEditorAnswers{});
}

void SetOutcome(SAnimationEditorOutcome outcome) {
  std::lock_guard<std::mutex> hold(Editors().lock);
  Editors().outcome = std::move(outcome);
}

// Takes ownership of the string and frees it, so it is meant for strings received from a getter.
// Borrowed arguments are converted with bstr_to_wstring directly.
std::string Text(BSTR text) {
  std::string out = qv::to_utf8(bstr_to_wstring(text));
  SysFreeString(text);
  return out;
}

// Ignores case, because the hexadecimal digits of a class identifier may be written either way.
bool SameClassText(BSTR text, const wchar_t* expected) {
  const std::wstring given = bstr_to_wstring(text);
  const std::wstring wanted = expected;
  if (given.size() != wanted.size()) return false;
  for (size_t i = 0; i < given.size(); ++i)
    if (std::towupper(given[i]) != std::towupper(wanted[i])) return false;
  return true;
}

// The animation handed to the document; its name and key read back.
void Commit(IQVAnimationEditor* editor, IUnknown* animation, SAnimationEditorOutcome* outcome) {
  ComPtr<IUnknown> document;
  editor->GetDocument(document.out());
  ComPtr<IPostDoc> doc = document.as<IPostDoc>();
  if (!doc) {
    outcome->reason = "the editor has no post document";
    return;
  }
  // Means that the animation was handed over, not that the document accepted it; a failure of the
  // next call shows only in result.
  outcome->committed = true;
  outcome->result = doc->AddAnimationFeature(animation);
  if (ComPtr<IQVPostPlot> plot = ComPtr<IUnknown>::share(animation).as<IQVPostPlot>()) {
    BSTR name = nullptr, key = nullptr;
    if (SUCCEEDED(plot->GetName(&name))) outcome->feature = Text(name);
    if (SUCCEEDED(plot->GetIdentifier(&key))) outcome->identifier = Text(key);
  }
}

SAnimationEditorOutcome EditWithAnswers(IQVAnimationEditor* editor, const SAnimationEditorAnswers& answers) {
  SAnimationEditorOutcome outcome;
  ComPtr<IUnknown> animation;
  editor->GetAnimation(animation.out());
  if (!animation) {
    outcome.reason = "the editor holds no animation";
    return outcome;
  }
  outcome.bound = true;
  // The caller has checked that apply is set; calling an empty std::function would throw. When it
  // returns false, its reason is kept and the document is not touched.
  if (!answers.apply(animation.get(), &outcome.reason)) return outcome;
  Commit(editor, animation.get(), &outcome);
  return outcome;
}

class CAnimationControl final : public EarlyBoundObject<IQVAnimationCommand> {
 public:
  HRESULT Stop() override {
    Record("Stop");
    return S_OK;
  }
  HRESULT SetEditor(IUnknown* editor) override {
    Record(editor != nullptr ? "SetEditor" : "SetEditor null");
    // Null drops the editor held so far and answers S_OK. An object without the editor interface
    // also replaces it, leaving none, but answers E_NOINTERFACE.
    m_editor = ComPtr<IUnknown>::share(editor).as<IQVAnimationEditor>();
    return editor == nullptr || m_editor ? S_OK : E_NOINTERFACE;
  }
  HRESULT Bind(HWND parent, IUnknown* service, LONG binding, LONG* result) override {
    (void)parent;
    (void)service;
    Record("Bind binding=" + std::to_string(binding));
    const SAnimationControlScript script = State().current_script();
    if (result != nullptr) *result = SUCCEEDED(script.bindResult) ? 1 : 0;
    // Returns before the answers are taken, so they stay waiting for a later binding that
    // succeeds.
    if (FAILED(script.bindResult)) return script.bindResult;
    const SAnimationEditorAnswers answers = TakeAnswers();
    // The answers are already used up at this point, even when there is no editor to apply them
    // to.
    if (!m_editor) return S_OK;
    if (answers.apply) SetOutcome(EditWithAnswers(m_editor.get(), answers));
    if (!script.keepOpen) {
      // The editor is closed only after the outcome is stored, since the edit needs its animation
      // and document.
      m_editor->Close();
      m_editor.reset();
      Record("EditorClosed");
    }
    return S_OK;
  }

 private:
  ComPtr<IQVAnimationEditor> m_editor;
};

class CViewControlService final : public ComObject<IHostViewControlService> {
 public:
  HRESULT CreateControl(BSTR classText, IUnknown* model, IUnknown** control) override {
    (void)model;
    if (control == nullptr) return E_POINTER;
    *control = nullptr;
    Record("CreateControl " + qv::to_utf8(bstr_to_wstring(classText)));
    // The call is recorded before this check, so a request for an unknown class also appears in
    // the list.
    if (!SameClassText(classText, kAnimationControlClassText)) return REGDB_E_CLASSNOTREG;
    *control = static_cast<IQVAnimationCommand*>(new CAnimationControl());
    return S_OK;
  }
};

}  // namespace

void set_animation_control_script(const SAnimationControlScript& script) { State().set_script(script); }

void set_animation_editor_answers(SAnimationEditorAnswers answers) {
  std::lock_guard<std::mutex> hold(Editors().lock);
  Editors().answers = std::move(answers);
  // Clears the previous outcome, so that a binding that never happens cannot be read as an earlier
  // success.
  Editors().outcome = SAnimationEditorOutcome{};
}

SAnimationEditorOutcome take_animation_editor_outcome() {
  std::lock_guard<std::mutex> hold(Editors().lock);
  // Drops answers that no binding took. The outcome returned then has bound and committed false.
  Editors().answers = SAnimationEditorAnswers{};
  return std::exchange(Editors().outcome, SAnimationEditorOutcome{});
}

std::vector<std::string> animation_control_calls() { return State().recorded(); }
void clear_animation_control_calls() { State().clear_calls(); }

IHostViewControlService* create_view_control_service(IUnknown* model) {
  (void)model;
  return new CViewControlService();
}

}  // namespace qv::host
