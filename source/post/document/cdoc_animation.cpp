// The animation feature's insertion: a new animation (or a copy of a
// stored one) prepared for editing, seeded with a span for every plot the
// current view shows, and handed to the host's animation control with the
// document's animation editor.
#include <cstdio>
#include <string>

#include "common/runtime/qvutil_link.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelView.h"
#include "hostapi/IHostViewControlService.h"
#include "platform/com/bstr.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"
#include "post/export/CAnimationEditor.h"
#include "post/export/CAnimationPlot.h"
#include "post/plots/post_automation.h"
#include "post/render/ModelView.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/particleclasses.h"
#include "postapi/IQVAnimationCommand.h"

namespace {

// The command state word that holds the animation control.
constexpr int kAnimationControlWord = CComponent::kCommandStateWords - 1;
constexpr uint32_t kAnimationNameText = 49;

// Joins prefix, a space and the decimal number: "Animation" with 3 gives "Animation 3". Thirty-two
// characters are ample, as a 32-bit number needs at most eleven with its sign.
std::wstring NumberedName(const std::wstring& prefix, int32_t number) {
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L" %d", number);
  return prefix + text;
}

// The window the editor opens in: the host window's view, else the
// current view's host window.
HWND EditorParentWindow(IUnknown* hostWindow, CModelView* view) {
  HWND window = nullptr;
  qv::ComPtr<IHostModelView> host = qv::ComPtr<IUnknown>::share(hostWindow).as<IHostModelView>();
  // The view is asked only when hostWindow yields no IHostModelView. If neither gives one, the
  // window stays null and is passed on to Bind that way.
  if (!host && view != nullptr) host = qv::ComPtr<IHostModelView>::share(view->GetHostView());
  if (host) host->GetWindowHandle(&window);
  return window;
}

}  // namespace

CAnimationEditor* CDoc::GetAnimationEditor() const {
  // The casts retrace the way BindAnimationControl stored the pointer, through the
  // IQVAnimationEditor base. Changing one side alone could yield a wrong address if the class has
  // several bases. Null stays null.
  return static_cast<CAnimationEditor*>(static_cast<IQVAnimationEditor*>(m_animationObject));
}

// Both members are emptied before any outside call, so a nested or repeated call finds nothing
// left to close. It also copes with a half-built state, where only the control or only the editor
// exists.
void CDoc::CloseAnimationEditor() {
  auto* control = reinterpret_cast<IUnknown*>(std::exchange(m_commandState[kAnimationControlWord], 0));
  CAnimationEditor* editor = GetAnimationEditor();
  m_animationObject = nullptr;
  if (editor != nullptr) {
    editor->Detach();
    editor->Release();
  }
  if (control != nullptr) control->Release();
}

// Returns a borrowed pointer: the caller gets no reference, and the animation lives on through the
// open editor. Null means that a control is already open, there is no view, or the preparation
// failed.
CAnimationPlot* CDoc::InsertAnimation(IUnknown* hostWindow, LONG binding, int32_t edit, std::wstring* identifier) {
  CModelView* view = GetModelView();
  if (m_commandState[kAnimationControlWord] != 0 || view == nullptr) return nullptr;
  CAnimationPlot* animation = nullptr;
  try {
    // Editing without an identifier also takes a fresh id, which matches no stored animation and
    // so leads to a new one.
    const std::wstring id = edit == 0 || identifier == nullptr ? CreateUuidString() : *identifier;
    animation = CreatePostFeature<CAnimationPlot>();
    CQVPostPlot* stored = nullptr;
    auto* storedAnimation = edit != 0 && m_transientAnimations.Lookup(id, &stored)
                                ? dynamic_cast<CAnimationPlot*>(stored) : nullptr;
    if (storedAnimation != nullptr) {
      // Runs on the stored animation before the copy, so the copy starts from the cleaned
      // references. A copy keeps its own spans and is not seeded from the view.
      storedAnimation->SetDoc(this);
      storedAnimation->RemoveStaleReferences();
      *animation = *storedAnimation;
    } else {
      // Also reached when the id to edit is not stored or is no animation; the new one then takes
      // the requested id. Nothing in this routine adds it to m_transientAnimations.
      animation->name = NumberedName(PostResourceText(kAnimationNameText), m_transientAnimations.NextOrder());
      animation->identifier = id;
      IUnknown* self = static_cast<IPostDoc*>(this);
      animation->framesFolder.ReadRoot(self, false);
      animation->framesFolder.StripPrefix(GetProjectFolder());
      animation->aviFile.ReadRoot(self, false);
      animation->aviFile.StripPrefix(MakeOutputFileName(std::wstring(), L"avi"));
      animation->SetDoc(this);
      SeedAnimationPlots(animation, view);
    }
    // Written before binding, so the caller's string can change even when the result is null.
    if (identifier != nullptr) *identifier = animation->identifier;
    const bool bound = BindAnimationControl(hostWindow, binding, animation, view);
    // The routine's reference goes; the editor holds its own while open.
    CAnimationEditor* editor = GetAnimationEditor();
    // Must be settled before the Release below, which may destroy an animation that no editor
    // holds.
    const bool held = bound && editor != nullptr && editor->IsOpen();
    animation->Release();
    return held ? animation : nullptr;
  } catch (...) {
    PostJournal("ERROR in CDoc::InsertAnimation: the animation was not prepared\n");
    // The editor lets go first, then the creation reference is dropped. The animation is still
    // null if making the id threw.
    CloseAnimationEditor();
    if (animation != nullptr) animation->Release();
    return nullptr;
  }
}

// Each plot shown gets one span from 0 to the animation's full duration; hidden plots get none.
void CDoc::SeedAnimationPlots(CAnimationPlot* animation, CModelView* view) {
  const int32_t end = animation->GetDurationMs();
  auto seed = [&](const std::wstring& id, int kind) {
    qv::Bstr name(id);
    if (view->IsPlotShown(name.get(), kind) != 0) animation->ShowPlotOverSpan(0, end, id, 0, 1);
  };
  // The numbers must agree with the document's feature kinds, because IsPlotShown receives id and
  // kind together.
  const std::pair<CMapStringToFeature*, int> kinds[] = {
      {&m_cutPlots, 0}, {&m_profiles3D, 9}, {&m_surfacePlots, 1}, {&m_flowTrajectories, 4}};
  for (const auto& [map, kind] : kinds)
    for (const std::wstring& id : map->Keys()) seed(id, kind);
  // A study gets no span of its own: its injections are tested and seeded one by one, under their
  // own identifiers.
  m_particleStudies.ForEach([&](const std::wstring&, CQVPostPlot* feature) {
    auto* study = dynamic_cast<CParticleStudy*>(feature);
    if (study == nullptr) return;
    for (CParticleInjection* injection : study->Injections())
      if (injection != nullptr) seed(injection->identifier, 13);
  });
  // These two have no map to walk here, so fixed names serve as their ids.
  seed(L"Isosurfaces", 7);
  seed(L"Mesh", 10);
}

// Failures before the control is stored leave the document untouched; a failed Bind undoes both
// control and editor.
bool CDoc::BindAnimationControl(IUnknown* hostWindow, LONG binding, CAnimationPlot* animation, CModelView* view) {
  qv::ComPtr<IHostViewControlService> service =
      qv::ComPtr<IUnknown>::share(GetModelDoc()).as<IHostViewControlService>();
  if (!service) return false;
  qv::Bstr classText(kAnimationControlClassText);
  qv::ComPtr<IUnknown> made;
  service->CreateControl(classText.get(), GetModelDoc(), made.out());
  qv::ComPtr<IQVAnimationCommand> control = made.as<IQVAnimationCommand>();
  if (!control) return false;
  // The word takes over this reference, which CloseAnimationEditor releases. From here on, the
  // nonzero word makes InsertAnimation refuse a second control.
  m_commandState[kAnimationControlWord] = reinterpret_cast<intptr_t>(qv::ComPtr<IUnknown>::share(control.get()).detach());
  const HWND parent = EditorParentWindow(hostWindow, view);
  if (m_animationObject == nullptr) {
    CAnimationEditor* editor = CAnimationEditor::Create(this, view, static_cast<IAnimation*>(animation));
    m_animationObject = static_cast<IQVAnimationEditor*>(editor);
  }
  // Comes before Bind so that the control already has its editor while binding.
  control->SetEditor(m_animationObject);
  LONG result = 0;
  const HRESULT hr = control->Bind(parent, service.get(), binding, &result);
  // The HRESULT alone decides; the value returned in result is not looked at.
  if (SUCCEEDED(hr)) return true;
  PostJournal("ERROR in CDoc::InsertAnimation: the animation control did not bind (0x%08X)\n",
              static_cast<unsigned>(hr));
  // The control is told to drop the editor before CloseAnimationEditor detaches and releases it.
  control->SetEditor(nullptr);
  CloseAnimationEditor();
  return false;
}
