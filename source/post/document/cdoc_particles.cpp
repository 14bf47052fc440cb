// The particle-study commands of the feature tree: run, activate and
// animate (slots 136, 137, 168, 169, 217, 218), whether the active study
// has results, its editor, and the study services the study's object
// uses. Every state method sets its answer to 0 first and answers 0 while
// the document is busy; every method frees the identifier it is given.
#include <algorithm>
#include <cwchar>

#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_feature_commands.h"
#include "post/document/post_particle_calls.h"
#include "post/render/ModelView.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/particleclasses.h"
#include "viewer/particle_study_api.h"
#include "viewer/paths/ptk_parameters.h"

namespace {

using feature_commands::TakeId;

constexpr LONG kStudyKind = qvPostFeatureParticleStudy;
constexpr LONG kInjectionKind = qvPostFeatureParticleStudyItem;
constexpr LONG kAnimationKind = qvPostFeatureTransient;

bool SameId(const std::wstring& a, const std::wstring& b) { return qv::wcsicmp_qv(a, b) == 0; }

// Kinds whose features an animation can show from start to end.
bool IsAnimatedKind(LONG kind) {
  // Kinds 0, 1, 7 and 9 are the cut plot, surface plot, isosurface and 3D profile numbers that
  // picture export also uses. The study kind and kind 10 are not listed here, because
  // OnAnimateFeature lets them through itself.
  return kind == 0 || kind == 1 || kind == 4 || kind == 7 || kind == 9 || kind == kInjectionKind;
}

}  // namespace

// The document holds one reference on its manager. The new one is taken before the old one is
// released, so passing the manager already held cannot drop its last reference. Null just lets go
// of the current manager.
void CDoc::SetParticleStudyManager(IParticleStudyManager* manager) {
  if (manager != nullptr) manager->AddRef();
  if (m_particleStudyManager != nullptr) m_particleStudyManager->Release();
  m_particleStudyManager = manager;
}

CParticleStudy* CDoc::FindParticleStudy(const std::wstring& id) {
  return dynamic_cast<CParticleStudy*>(FindFeature(kStudyKind, id.c_str()));
}

// Makes the study the manager's selection and returns its interface with a reference the caller
// must release. Null means no manager, a failed selection or an object without IParticleStudy. The
// object found is released on every path, since QueryInterface adds a reference of its own.
IParticleStudy* CDoc::SelectManagerStudy(const std::wstring& id) {
  if (m_particleStudyManager == nullptr) return nullptr;
  IUnknown* found = nullptr;
  if (FAILED(m_particleStudyManager->SelectStudy(qv::bstr_from_wstring(id), &found)) || found == nullptr) {
    if (found != nullptr) found->Release();
    return nullptr;
  }
  IParticleStudy* study = nullptr;
  if (FAILED(found->QueryInterface(IID_IParticleStudy, reinterpret_cast<void**>(&study)))) study = nullptr;
  found->Release();
  return study;
}

// Injections of the active study sorted by their order value; the pointers are borrowed. The sort
// is stable, so equal values keep their list order: orders 2, 1, 1 come out as the second, the
// third, then the first.
std::vector<CQVPostPlot*> CDoc::ActiveInjectionsByOrder() const {
  std::vector<CQVPostPlot*> listed;
  if (m_currentParticleStudy == nullptr) return listed;
  for (CParticleInjection* injection : m_currentParticleStudy->Injections()) listed.push_back(injection);
  std::stable_sort(listed.begin(), listed.end(),
                   [](const CQVPostPlot* a, const CQVPostPlot* b) { return a->order < b->order; });
  return listed;
}

// --- run ---

HRESULT CDoc::On_RunFeature(LONG kind, BSTR key, VARIANT_BOOL* state) {  // slot 136
  // The identifier is taken before the pointer check, so it is freed even when the answer is
  // E_POINTER.
  const std::wstring id = TakeId(key);
  if (state == nullptr) return E_POINTER;
  *state = 0;
  if (m_busy != 0 || IsHostBlocking() || m_resultsLoaded == 0 || IsLimitedResults()) return S_OK;
  if (kind == kStudyKind) {
    // Only the active study can be run: another study answers 0 even if it exists, and so does an
    // active one without injections.
    CParticleStudy* active = m_currentParticleStudy;
    *state = active != nullptr && SameId(id, active->identifier) && !active->injections().IsEmpty() ? 1 : 0;
  } else if (kind == kAnimationKind) {
    CQVPostPlot* animation = nullptr;
    *state = m_transientAnimations.Lookup(id, &animation) ? 1 : 0;
  }
  return S_OK;
}

HRESULT CDoc::OnRunFeature(LONG kind, BSTR key) {  // slot 137
  const std::wstring id = TakeId(key);
  if (kind == kStudyKind) {
    CParticleStudy* active = m_currentParticleStudy;
    if (active == nullptr) return S_OK;
    // Injection features are cleared first, and the study is given its document before Run starts.
    OnClearAllFeatures(kInjectionKind);
    active->SetDoc(this);
    active->Run();
  } else if (kind == kAnimationKind) {
    CQVPostPlot* animation = nullptr;
    // A known animation only reaches the notice; nothing is played and the answer is S_OK either
    // way.
    if (m_transientAnimations.Lookup(id, &animation)) SkipNotBuilt("OnRunFeature", "the animation editor");
  }
  return S_OK;
}

// --- activate ---

HRESULT CDoc::On_ActivateFeature(LONG kind, BSTR key, VARIANT_BOOL* state) {  // slot 168
  const std::wstring id = TakeId(key);
  if (state == nullptr) return E_POINTER;
  *state = 0;
  if (m_busy != 0 || kind != kStudyKind || IsHostBlocking() || m_resultsLoaded == 0) return S_OK;
  // The study that is already active answers 0, as there is nothing to switch.
  if (m_currentParticleStudy != nullptr && SameId(id, m_currentParticleStudy->identifier)) return S_OK;
  *state = FindParticleStudy(id) != nullptr ? 1 : 0;
  return S_OK;
}

// Moves the tree and the display from the old study to the one named. An unknown identifier
// answers S_FALSE before anything is touched, so the old study stays active.
HRESULT CDoc::OnActivateFeature(LONG kind, BSTR key) {  // slot 169
  const std::wstring id = TakeId(key);
  if (kind != kStudyKind) return S_OK;
  CParticleStudy* found = FindParticleStudy(id);
  if (found == nullptr) return S_FALSE;
  // Must be worked out before m_currentParticleStudy is overwritten below.
  const bool changed = found != m_currentParticleStudy;
  CModelView* view = GetModelView();
  if (CParticleStudy* old = m_currentParticleStudy)
    for (CParticleInjection* injection : old->Injections()) {
      if (changed) OnClearFeature(kInjectionKind, qv::bstr_from_wstring(injection->identifier));
      // Done even when the study stays the same, because the loop further down adds each of its
      // injections again; that case only refreshes the tree and keeps the displayed features.
      theApp.DeleteTreeMember(injection->identifier);
    }
  if (changed && view != nullptr) view->ClearDisplayMap(view->DisplayMap(kParticleStudyMap));
  m_currentParticleStudy = found;
  found->SetDoc(this);
  for (CParticleInjection* injection : found->Injections())
    theApp.AddTreeMember(kInjectionKind, injection->identifier, injection->name);
  // Called for its effect on the manager's selection; the returned reference is not needed, and a
  // null result does not stop the activation.
  if (IParticleStudy* selected = SelectManagerStudy(found->identifier)) selected->Release();
  if (view != nullptr) view->UpdateResultsState();
  return S_OK;
}

// --- animate ---

// The animation editor's insertion is not in this build: no state says 1.
HRESULT CDoc::On_AnimateFeature(LONG kind, BSTR key, VARIANT_BOOL* state) {  // slot 217
  const std::wstring id = TakeId(key);
  if (state == nullptr) return E_POINTER;
  *state = 0;
  (void)kind;
  return S_OK;
}

HRESULT CDoc::OnAnimateFeature(LONG kind, BSTR key) {  // slot 218
  const std::wstring id = TakeId(key);
  // An unknown study answers S_FALSE and a kind that cannot be animated S_OK. The rest, such as
  // kind 4, end at NotAvailable.
  if (kind == kStudyKind && FindParticleStudy(id) == nullptr) return S_FALSE;
  if (kind != 10 && kind != kStudyKind && !IsAnimatedKind(kind)) return S_OK;
  return NotAvailable("OnAnimateFeature");
}

// --- the menus' operations ---

HRESULT CDoc::HasParticleStudyResults(LONG kind, BSTR identifier, VARIANT_BOOL* has) {
  const std::wstring id = TakeId(identifier);
  if (has == nullptr) return E_POINTER;
  *has = 0;
  if (m_busy != 0 || kind != kStudyKind || IsHostBlocking() || m_resultsLoaded == 0) return S_OK;
  CParticleStudy* active = m_currentParticleStudy;
  // Leaving here for an inactive study also keeps the query from moving the manager's selection to
  // it.
  if (active == nullptr || !SameId(id, active->identifier)) return S_OK;
  IParticleStudy* study = SelectManagerStudy(active->identifier);
  if (study == nullptr) return S_OK;
  int16_t loaded = 0;
  // Needs exactly S_OK and a nonzero flag; another success code such as S_FALSE counts as no
  // results.
  if (study->HasResults(&loaded) == S_OK && loaded != 0) *has = 1;
  study->Release();
  return S_OK;
}

HRESULT CDoc::EditParticleStudy(LONG kind, BSTR identifier) {
  const std::wstring id = TakeId(identifier);
  // The wstring argument picks the other overload, so this is no recursion.
  if (kind == kStudyKind && m_currentParticleStudy != nullptr) EditParticleStudy(1, id);
  return S_OK;
}

// --- the host's particle-study lines ---

namespace {

CDoc* DocOf(IPostDoc* doc) { return dynamic_cast<CDoc*>(doc); }

// Returns the field link's parameter table, or null without a document, link or getter. If the
// table is not there yet, it is initialised once and read again, and may still be null.
const PTK_PARAMETER* ParticleValues(CDoc* doc) {
  CFieldLink* link = doc != nullptr ? doc->GetFieldLink() : nullptr;
  if (link == nullptr || link->get_PTK_PARAMETERS == nullptr) return nullptr;
  const PTK_PARAMETER* list = link->get_PTK_PARAMETERS();
  if (list == nullptr && link->InitParamsList != nullptr) {
    link->InitParamsList(0);
    list = link->get_PTK_PARAMETERS();
  }
  return list;
}

// The size counts characters including the terminator: with size 4, "abcdef" becomes "abc".
// wcsncpy writes no terminator when it cuts a text, hence the last line. Null text gives an empty
// string.
void CopyText(const wchar_t* text, wchar_t* out, int32_t size) {
  if (out == nullptr || size <= 0) return;
  std::wcsncpy(out, text != nullptr ? text : L"", static_cast<size_t>(size) - 1);
  out[size - 1] = L'\0';
}

}  // namespace

int32_t PostParticleValueCount(IPostDoc* doc) {
  try {
    int32_t count = 0;
    // The table has no stored length; a row with a null eval ends it.
    for (const PTK_PARAMETER* row = ParticleValues(DocOf(doc)); row != nullptr && row->eval != nullptr; ++row) ++count;
    return count;
  } catch (...) {
    return 0;
  }
}

int32_t PostParticleValueEntry(IPostDoc* doc, int32_t index, wchar_t* name, wchar_t* shortName, wchar_t* guid,
                               int32_t size) {
  try {
    // The count is 0 for a missing table, so passing this check also means the table below is not
    // null. With 3 rows, index 3 answers 0.
    if (index < 0 || index >= PostParticleValueCount(doc)) return 0;
    const PTK_PARAMETER& row = ParticleValues(DocOf(doc))[index];
    CopyText(row.name, name, size);
    CopyText(row.shortName, shortName, size);
    CopyText(row.guid, guid, size);
    return 1;
  } catch (...) {
    return 0;
  }
}

// Tries out an injection's point file: 0 when read, 1 when reading fails or throws, 2 when the
// study or injection is not found.
int32_t PostInjectionReadFile(IPostDoc* doc, const wchar_t* study, const wchar_t* injection, int32_t* points) {
  try {
    CDoc* owner = DocOf(doc);
    CParticleStudy* found = owner != nullptr && study != nullptr ? owner->FindParticleStudy(study) : nullptr;
    CParticleInjection* item = found != nullptr && injection != nullptr ? found->FindInjection(injection) : nullptr;
    if (item == nullptr) return 2;
    // Cleared first so that the count covers this file alone, and again after counting so that no
    // points stay behind. The count is reported even when the read fails.
    item->ClearStartPoints();
    const int32_t read = item->PointsFromFile();
    if (points != nullptr) *points = item->GetStartPointCount();
    item->ClearStartPoints();
    return read == 0 ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

// Turns a word into an injection's identifier. FindInjection has priority; only if it finds
// nothing does the first injection whose name equals the word exactly, case included, win.
int32_t PostStudyInjectionKey(IPostDoc* doc, const wchar_t* study, const wchar_t* word, wchar_t* key, int32_t size) {
  try {
    CDoc* owner = DocOf(doc);
    CParticleStudy* found = owner != nullptr && study != nullptr ? owner->FindParticleStudy(study) : nullptr;
    if (found == nullptr || word == nullptr) return 0;
    const CParticleInjection* hit = found->FindInjection(word);
    for (const CParticleInjection* injection : found->Injections())
      if (hit == nullptr && injection->name == word) hit = injection;
    if (hit == nullptr) return 0;
    CopyText(hit->identifier.c_str(), key, size);
    return 1;
  } catch (...) {
    return 0;
  }
}
