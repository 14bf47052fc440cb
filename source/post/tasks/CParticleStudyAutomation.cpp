// The particle study's automation interface (IPostParticleStudy, slots 29
// to 118): its children (injections, kind 13; every other kind is taken
// and ignored), its face conditions, its settings, its series, its run and
// the results library's study while one is attached.
#include <cmath>
#include <utility>

#include "hostapi/IPostItemCollection.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/out_params.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"
#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"
#include "post/render/ModelView.h"
#include "post/tasks/CParticleStudy.h"
#include "post/tasks/CParticleStudyThread.h"
#include "post/tasks/CXYData.h"
#include "post/tasks/particleclasses.h"
#include "viewer/particle_study_api.h"

namespace {

constexpr LONG kInjections = CParticleStudy::kInjectionKind;
constexpr uint32_t kInjectionText = 8;
constexpr uint32_t kFaceConditionText = 9;
constexpr int32_t kLengthCategory = 10;
constexpr int32_t kTimeCategory = 22;

// Takes over a string the method frees.
qv::Bstr Adopt(BSTR text) {
  // The string is freed when the returned object goes out of scope, so a method that adopts its
  // argument first frees it on each of its return paths.
  qv::Bstr owned;
  owned.reset(text);
  return owned;
}

using qv::Give;
using qv::GiveText;

bool SameText(const std::wstring& a, const std::wstring& b) { return qv::wcsicmp_qv(a, b) == 0; }

// The first entry equal to `text` (case ignored or not); -1 when none.
ptrdiff_t Find(const std::vector<std::wstring>& texts, const std::wstring& text, bool ignoreCase) {
  // Returns the lowest matching index, so later duplicates are not seen. Arrays A and B are
  // searched with case ignored, C and D without.
  for (size_t i = 0; i < texts.size(); ++i)
    if (ignoreCase ? SameText(texts[i], text) : texts[i] == text) return static_cast<ptrdiff_t>(i);
  return -1;
}

void Remove(std::vector<std::wstring>& texts, const std::wstring& text, bool ignoreCase) {
  const ptrdiff_t at = Find(texts, text, ignoreCase);
  // Takes out one entry only: after the same text went in twice through AddA, one RemoveA leaves
  // the other.
  if (at >= 0) texts.erase(texts.begin() + at);
}

// The identifiers of the injections as a collection of VT_BSTR items.
class CIdentifierCollection final : public qv::ComObject<IPostItemCollection> {
 public:
  explicit CIdentifierCollection(std::vector<std::wstring> ids) : m_ids(std::move(ids)) {}
  HRESULT GetCount(int32_t* count) override { return Give(count, static_cast<int32_t>(m_ids.size())); }

 private:
  // A snapshot of the identifiers: injections added or deleted later do not change a collection
  // already handed out.
  const std::vector<std::wstring> m_ids;
};

// The object behind an interface of this module's injections.
CParticleInjection* InjectionOf(IPostParticleInjection* injection) {
  // Gives null for an object that is not of this module's class, which AddChildObject answers with
  // E_FAIL.
  return dynamic_cast<CParticleInjection*>(injection);
}

CParticleWallCondition* ConditionOf(IPostParticleWallCondition* condition) {
  return dynamic_cast<CParticleWallCondition*>(condition);
}

}  // namespace

// --- the display sheet and the study dialog ---

HRESULT CParticleStudy::IsDisplaySheetOpen(int16_t* open) {
  if (open == nullptr) return E_POINTER;
  CModelView* view = document != nullptr ? document->GetModelView() : nullptr;
  *open = view != nullptr && view->IsPalSheetOpen() ? 1 : 0;
  return S_OK;
}

HRESULT CParticleStudy::ShowDisplaySheet() {
  if (document != nullptr && document->GetModelView() != nullptr) document->ShowPalSheet();
  return S_OK;
}

HRESULT CParticleStudy::ShowStudyDialog() {
  PostJournal("IPostParticleStudy::ShowStudyDialog: the study's post dialog is not available in this build\n");
  return S_OK;
}

// --- the children ---

HRESULT CParticleStudy::CanHaveChildren(LONG childKind, LONG* can) {
  return Give(can, LONG{childKind == kInjections ? 1 : 0});
}

HRESULT CParticleStudy::AddChild(LONG childKind, BSTR name) {
  // Adopted only so that it is freed: the name is not used, and EditInjection makes one from the
  // next number.
  const qv::Bstr owned = Adopt(name);
  if (childKind == kInjections) EditInjection(0, std::wstring());
  return S_OK;
}

HRESULT CParticleStudy::HasChild(LONG childKind, BSTR id, LONG* has) {
  const qv::Bstr owned = Adopt(id);
  return Give(has, LONG{childKind == kInjections && FindInjection(owned.str()) != nullptr ? 1 : 0});
}

HRESULT CParticleStudy::EditChild(LONG childKind, BSTR id) {
  const qv::Bstr owned = Adopt(id);
  if (childKind != kInjections) return S_OK;
  if (CParticleInjection* injection = FindInjection(owned.str())) EditInjection(injection->order, owned.str());
  return S_OK;
}

HRESULT CParticleStudy::GetChildClearState(LONG childKind, BSTR id, LONG* state) {
  // Adopted before the pointer test, so the identifier is freed even when E_POINTER is returned.
  const qv::Bstr owned = Adopt(id);
  if (state == nullptr) return E_POINTER;
  *state = 0;
  if (childKind != kInjections || document == nullptr) return S_OK;
  // The document gets a fresh copy of the text, because `owned` frees the original on return. A
  // kind other than 13 or a missing document has already left with the answer 0 and S_OK.
  return document->On_ClearFeature(kInjections, qv::bstr_from_wstring(owned.str()), state);
}

HRESULT CParticleStudy::ClearChild(LONG childKind, BSTR id) {
  const qv::Bstr owned = Adopt(id);
  if (childKind == kInjections && document != nullptr)
    document->OnClearFeature(kInjections, qv::bstr_from_wstring(owned.str()));
  return S_OK;
}

HRESULT CParticleStudy::CopyChild(LONG childKind, BSTR id) {
  const qv::Bstr owned = Adopt(id);
  // Another kind and an unknown identifier both end as null, and the call then succeeds without
  // making a copy.
  CParticleInjection* source = childKind == kInjections ? FindInjection(owned.str()) : nullptr;
  if (source == nullptr) return S_OK;
  CParticleInjection* copy = CParticleInjection::CreateObject();
  *copy = *source;
  // The copy needs an identity of its own before it goes into the map; under the source's
  // identifier SetAt would address the source's entry. With injections 1 and 3 in the map, copying
  // 1 gives number 4.
  CComponent::CreateUuid(copy->identifier);
  copy->order = LargestInjectionNumber() + 1;
  copy->name = PostResourceText(kInjectionText) + L" " + std::to_wstring(copy->order);
  copy->m_pStudy = this;
  const std::wstring key = copy->identifier;
  const std::wstring shown = copy->name;
  injections().SetAt(key, copy);
  if (IsCurrentStudy()) {
    theApp.AddTreeMember(kInjections, key, shown);
    if (CModelView* view = document->GetModelView()) view->UpdateResultsState();
  }
  return S_OK;
}

HRESULT CParticleStudy::DeleteChild(LONG childKind, BSTR id) {
  const qv::Bstr owned = Adopt(id);
  if (childKind == kInjections) injections().RemoveKey(owned.str());
  return S_OK;
}

HRESULT CParticleStudy::GetChildHideState(LONG childKind, BSTR id, LONG* state) {
  const qv::Bstr owned = Adopt(id);
  if (state == nullptr) return E_POINTER;
  *state = 0;
  if (childKind != kInjections || document == nullptr) return S_OK;
  return document->On_HideFeature(kInjections, qv::bstr_from_wstring(owned.str()), state);
}

HRESULT CParticleStudy::HideChild(LONG childKind, BSTR id) {
  const qv::Bstr owned = Adopt(id);
  if (childKind == kInjections && document != nullptr)
    document->OnHideFeature(kInjections, qv::bstr_from_wstring(owned.str()));
  return S_OK;
}

HRESULT CParticleStudy::GetChildShown(LONG childKind, BSTR id, LONG* shown) {
  const qv::Bstr owned = Adopt(id);
  if (shown == nullptr) return E_POINTER;
  *shown = 0;
  if (childKind != kInjections || document == nullptr) return S_OK;
  return document->On_ShowFeature(kInjections, qv::bstr_from_wstring(owned.str()), shown);
}

HRESULT CParticleStudy::ShowChild(LONG childKind, BSTR id) {
  const qv::Bstr owned = Adopt(id);
  if (childKind == kInjections && document != nullptr)
    document->OnShowFeature(kInjections, qv::bstr_from_wstring(owned.str()));
  return S_OK;
}

HRESULT CParticleStudy::IsChildOfCurrent(LONG childKind, BSTR id, LONG* is) {
  const qv::Bstr owned = Adopt(id);
  if (is == nullptr) return E_POINTER;
  // Asks the document's active study, which may be another object than this one; without an active
  // study the answer is 0.
  CParticleStudy* current = document != nullptr ? document->ActiveParticleStudy() : nullptr;
  *is = childKind == kInjections && current != nullptr && current->FindInjection(owned.str()) != nullptr ? 1 : 0;
  return S_OK;
}

HRESULT CParticleStudy::PreviewChild(LONG childKind, BSTR id) {
  const qv::Bstr owned = Adopt(id);
  // Works on the active study's injection, not on this study's. A non-null `current` also implies
  // a document, so the calls below need no test of their own.
  CParticleStudy* current = document != nullptr ? document->ActiveParticleStudy() : nullptr;
  CParticleInjection* injection = childKind == kInjections && current ? current->FindInjection(owned.str()) : nullptr;
  if (injection == nullptr) return S_OK;
  // The value 2 is in force only during the refresh and the show call; the old value is put back
  // afterwards, so the preview does not change the setting.
  const int32_t mode = injection->m_nUserValue;
  injection->m_nUserValue = 2;
  document->RefreshViews();
  document->OnShowFeature(kInjections, qv::bstr_from_wstring(owned.str()));
  injection->m_nUserValue = mode;
  return S_OK;
}

namespace {

// Asks `state` of every injection until one answers 1.
template <class Ask>
HRESULT AnyInjection(const std::vector<CParticleInjection*>& list, LONG* answer, Ask ask) {
  if (answer == nullptr) return E_POINTER;
  *answer = 0;
  for (CParticleInjection* injection : list) {
    // Set afresh for each injection, so an `ask` that writes nothing counts as no. Each call
    // passes a new string that `ask` must free, which the child methods do by adopting it.
    LONG one = 0;
    ask(qv::bstr_from_wstring(injection->identifier), &one);
    // Only the value 1 counts as yes; with another answer the loop goes on to the next injection.
    if (one == 1) {
      *answer = 1;
      break;
    }
  }
  return S_OK;
}

template <class Act>
HRESULT EveryInjection(const std::vector<CParticleInjection*>& list, Act act) {
  // The identifiers are copied out before the first act, so an act that removes injections cannot
  // leave the loop with a dead pointer. The results of single acts are dropped and the answer is
  // S_OK.
  std::vector<std::wstring> ids;
  for (CParticleInjection* injection : list) ids.push_back(injection->identifier);
  for (const std::wstring& id : ids) act(qv::bstr_from_wstring(id));
  return S_OK;
}

}  // namespace

HRESULT CParticleStudy::GetAnyChildShown(LONG childKind, LONG* shown) {
  // Another kind passes an empty list, so the answer is 0 rather than an error; a null `shown`
  // still gives E_POINTER.
  return AnyInjection(childKind == kInjections ? Injections() : std::vector<CParticleInjection*>(), shown,
                      [&](BSTR id, LONG* one) { GetChildShown(childKind, id, one); });
}

HRESULT CParticleStudy::ShowAllChildren(LONG childKind) {
  if (childKind != kInjections) return S_OK;
  return EveryInjection(Injections(), [&](BSTR id) { ShowChild(childKind, id); });
}

HRESULT CParticleStudy::GetAnyChildHideState(LONG childKind, LONG* state) {
  return AnyInjection(childKind == kInjections ? Injections() : std::vector<CParticleInjection*>(), state,
                      [&](BSTR id, LONG* one) { GetChildHideState(childKind, id, one); });
}

HRESULT CParticleStudy::HideAllChildren(LONG childKind) {
  if (childKind != kInjections) return S_OK;
  return EveryInjection(Injections(), [&](BSTR id) { HideChild(childKind, id); });
}

HRESULT CParticleStudy::HasChildren(LONG childKind, LONG* has) {
  return Give(has, LONG{childKind == kInjections && !injections().IsEmpty() ? 1 : 0});
}

HRESULT CParticleStudy::DeleteChildren(LONG childKind) {
  if (childKind == kInjections) injections().ReleaseAll();
  return S_OK;
}

HRESULT CParticleStudy::GetAnyChildClearState(LONG childKind, LONG* state) {
  return AnyInjection(childKind == kInjections ? Injections() : std::vector<CParticleInjection*>(), state,
                      [&](BSTR id, LONG* one) { GetChildClearState(childKind, id, one); });
}

HRESULT CParticleStudy::ClearAllChildren(LONG childKind) {
  if (childKind != kInjections) return S_OK;
  return EveryInjection(Injections(), [&](BSTR id) { ClearChild(childKind, id); });
}

HRESULT CParticleStudy::EnumChildren(IUnknown** collection) {
  if (collection == nullptr) return E_POINTER;
  std::vector<std::wstring> ids;
  for (CParticleInjection* injection : Injections()) ids.push_back(injection->identifier);
  *collection = static_cast<IPostItemCollection*>(new CIdentifierCollection(std::move(ids)));
  return S_OK;
}

HRESULT CParticleStudy::AddChildObject(IPostParticleInjection* given) {
  if (given == nullptr) return E_POINTER;
  CParticleInjection* injection = InjectionOf(given);
  if (injection == nullptr) return E_FAIL;
  // The identifier is the map key, so an injection without one is turned away. S_FALSE still
  // passes SUCCEEDED; callers must compare with S_OK.
  if (injection->identifier.empty()) return S_FALSE;
  // Has to come before AddOrUpdateInjection, which copies the injection: attributes set on the
  // caller's object afterwards would not reach the stored copy.
  if (document != nullptr) document->SetReferenceAttributes(injection);
  AddOrUpdateInjection(kInjections, injection);
  if (document != nullptr)
    if (CModelView* view = document->GetModelView()) view->UpdateResultsState();
  return S_OK;
}

HRESULT CParticleStudy::GetChild(BSTR id, IPostParticleInjection** out) {
  const qv::Bstr owned = Adopt(id);
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CParticleInjection* injection = FindInjection(owned.str());
  if (injection == nullptr) return S_FALSE;
  // The stored object itself goes out, not a copy, so the caller's changes act on the study.
  // AddOrUpdateInjection, CopyChild and Serialize do not call SetDoc on the injections they store,
  // so it is done here.
  if (document != nullptr) injection->SetDoc(document);
  return static_cast<IPostParticleInjection*>(injection)->QueryInterface(IID_IPostParticleInjection, reinterpret_cast<void**>(out));
}

// --- the face conditions ---

HRESULT CParticleStudy::GetFaceConditionCount(LONG* count) { return Give(count, LONG{faceConditions().GetSize()}); }

HRESULT CParticleStudy::GetFaceCondition(LONG index, IPostParticleWallCondition** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (index < 0 || index >= faceConditions().GetSize()) return E_INVALIDARG;
  return static_cast<IPostParticleWallCondition*>(faceConditions()[index])->QueryInterface(IID_IPostParticleWallCondition, reinterpret_cast<void**>(out));
}

HRESULT CParticleStudy::NewFaceCondition(IPostParticleWallCondition** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CParticleWallCondition* condition = CParticleWallCondition::CreateObject();
  if (condition == nullptr) return E_OUTOFMEMORY;
  int32_t number = condition->order;
  // The result lies above every number in the list and never below the object's own: with 1 and 4
  // in the list and a new object at 0, it goes to 2 and then to 5.
  for (CParticleWallCondition* c : faceConditions()) number = std::max(number, c->order + 1);
  condition->order = number;
  condition->m_pStudy = this;
  condition->name = PostResourceText(kFaceConditionText) + L" " + std::to_wstring(number);
  // QueryInterface adds the caller's reference and the Release below drops the one from
  // CreateObject, so the caller alone holds the condition. It is not part of the study until
  // AddFaceCondition is called with it.
  const HRESULT hr = static_cast<IPostParticleWallCondition*>(condition)->QueryInterface(IID_IPostParticleWallCondition, reinterpret_cast<void**>(out));
  condition->Release();
  return hr;
}

HRESULT CParticleStudy::AddFaceCondition(IPostParticleWallCondition* given) {
  if (given == nullptr) return E_POINTER;
  CParticleWallCondition* condition = ConditionOf(given);
  if (condition == nullptr) return E_FAIL;
  // Compares pointers, not contents: the same object cannot enter the list twice, which would also
  // release it twice later, while an equal copy is accepted.
  for (CParticleWallCondition* c : faceConditions())
    if (c == condition) return S_FALSE;
  // The faces carry their reference attributes from now on, so that the
  // copies the document keeps find them again by identity.
  if (!condition->references.IsEmpty() && document != nullptr) document->SetReferenceAttributes(condition);
  // The array's Add does not take a reference itself, and RemoveFaceCondition releases one for the
  // list, so AddRef belongs here; the caller keeps its own.
  condition->AddRef();
  condition->m_pStudy = this;
  faceConditions().Add(condition);
  return S_OK;
}

HRESULT CParticleStudy::RemoveFaceCondition(LONG index) {
  // Index 0, the default condition, is refused in the same way as an index out of range, so it
  // stays in the list.
  if (index < 1 || index >= faceConditions().GetSize()) return E_INVALIDARG;
  CParticleWallCondition* condition = faceConditions()[index];
  faceConditions().RemoveAt(index);
  // RemoveAt only takes the pointer out of the list, so the object is still alive here. Its link
  // to the study is cut first, because a caller may hold the condition longer; then the list's
  // reference is dropped.
  condition->m_pStudy = nullptr;
  condition->Release();
  return S_OK;
}

// --- the box and the run data ---

HRESULT CParticleStudy::GetBox(VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 6);
  if (array == nullptr) return E_OUTOFMEMORY;
  for (LONG i = 0; i < 6; ++i) SafeArrayPutElement(array, &i, &box[static_cast<size_t>(i)]);
  // From here the VARIANT owns the array and the caller frees it with VariantClear. Earlier
  // contents of `out` are overwritten, not released.
  V_VT(out) = VT_ARRAY | VT_R8;
  V_ARRAY(out) = array;
  return S_OK;
}

// An array of fewer than 6 doubles, or one holding a value that is not
// finite, is refused and the box stays.
HRESULT CParticleStudy::SetBox(VARIANT given) {
  if (V_VT(&given) != (VT_ARRAY | VT_R8) || V_ARRAY(&given) == nullptr) return E_INVALIDARG;
  SAFEARRAY* array = V_ARRAY(&given);
  LONG low = 0, high = -1;
  // The lower bound need not be 0: bounds 1 to 6 give 6 - 1 + 1 = 6 and pass, while 0 to 4 give 5
  // and are refused. Elements past the sixth are ignored.
  if (FAILED(SafeArrayGetLBound(array, 1, &low)) || FAILED(SafeArrayGetUBound(array, 1, &high)) || high - low + 1 < 6)
    return E_INVALIDARG;
  // Read into a local array first, so that a failure at a later element leaves `box` whole rather
  // than half changed.
  std::array<double, 6> read{};
  for (LONG i = 0; i < 6; ++i) {
    const LONG at = low + i;
    if (FAILED(SafeArrayGetElement(array, &at, &read[static_cast<size_t>(i)])) ||
        !std::isfinite(read[static_cast<size_t>(i)]))
      return E_INVALIDARG;
  }
  box = read;
  return S_OK;
}

// The face conditions in run order as VT_ARRAY | VT_DISPATCH; the face
// groups of their references need the main add-in's face lookup, which
// this build does not have: the second array is empty.
HRESULT CParticleStudy::GetRunData(VARIANT* conditions, VARIANT* groups) {
  if (conditions == nullptr || groups == nullptr) return E_POINTER;
  std::vector<CParticleWallCondition*> order;
  for (CParticleWallCondition* c : faceConditions()) {
    // The current condition goes to the front and the others keep their order: A, B, C with C
    // current gives C, A, B. If no identifier matches, the array order stands.
    if (c->identifier == currentFaceCondition) order.insert(order.begin(), c);
    else order.push_back(c);
  }
  if (order.empty()) return S_OK;
  SAFEARRAY* list = SafeArrayCreateVector(VT_DISPATCH, 0, static_cast<ULONG>(order.size()));
  SAFEARRAY* faces = SafeArrayCreateVector(VT_DISPATCH, 0, 0);
  if (list == nullptr || faces == nullptr) {
    if (list != nullptr) SafeArrayDestroy(list);
    if (faces != nullptr) SafeArrayDestroy(faces);
    return E_OUTOFMEMORY;
  }
  for (LONG i = 0; i < static_cast<LONG>(order.size()); ++i) {
    IDispatch* item = static_cast<IPostParticleWallCondition*>(order[static_cast<size_t>(i)]);
    // For VT_DISPATCH, SafeArrayPutElement adds a reference, so the array holds each condition by
    // itself and destroying it leaves the study's references alone.
    SafeArrayPutElement(list, &i, item);
  }
  V_VT(conditions) = VT_ARRAY | VT_DISPATCH;
  V_ARRAY(conditions) = list;
  V_VT(groups) = VT_ARRAY | VT_DISPATCH;
  V_ARRAY(groups) = faces;
  return S_OK;
}

// --- the settings ---

HRESULT CParticleStudy::GetR1(double* value) { return Give(value, r1); }
HRESULT CParticleStudy::SetR1(double value) {
  r1 = value;
  return S_OK;
}
HRESULT CParticleStudy::GetR2(double* value) { return Give(value, r2); }
HRESULT CParticleStudy::SetR2(double value) {
  r2 = value;
  return S_OK;
}
HRESULT CParticleStudy::GetN1(LONG* value) { return Give(value, LONG{n1}); }
HRESULT CParticleStudy::SetN1(LONG value) {
  n1 = value;
  return S_OK;
}
HRESULT CParticleStudy::GetN2(LONG* value) { return Give(value, LONG{n2}); }
HRESULT CParticleStudy::SetN2(LONG value) {
  n2 = value;
  return S_OK;
}
HRESULT CParticleStudy::GetGravityOn(int16_t* on) { return Give(on, static_cast<int16_t>(gravityOn)); }
HRESULT CParticleStudy::SetGravityOn(int16_t on) {
  gravityOn = on;
  return S_OK;
}
HRESULT CParticleStudy::GetGravity(double* x, double* y, double* z) {
  // All three pointers are tested before the first write, so a refused call leaves none of the
  // targets changed.
  if (x == nullptr || y == nullptr || z == nullptr) return E_POINTER;
  *x = gravity[0];
  *y = gravity[1];
  *z = gravity[2];
  return S_OK;
}
HRESULT CParticleStudy::SetGravity(double x, double y, double z) {
  gravity = {x, y, z};
  return S_OK;
}
HRESULT CParticleStudy::Unnamed79(LONG* out) { return out == nullptr ? E_POINTER : S_OK; }
HRESULT CParticleStudy::Unnamed80(LONG) { return S_OK; }
HRESULT CParticleStudy::Unnamed101(LONG* out) { return out == nullptr ? E_POINTER : S_OK; }
HRESULT CParticleStudy::Unnamed102(LONG) { return S_OK; }

// --- the text arrays: A and B case-insensitive (B without duplicates),
//     C and D exact ---

HRESULT CParticleStudy::HasA(BSTR* given, int16_t* has) {
  // The text comes by pointer and is only read: the caller keeps it, in contrast to the
  // identifiers of the child methods.
  if (given == nullptr || has == nullptr) return E_POINTER;
  *has = Find(arrayA, qv::bstr_to_wstring(*given), true) >= 0 ? 1 : 0;
  return S_OK;
}
HRESULT CParticleStudy::AddA(BSTR given) {
  // Appends without looking for an equal entry, so A may hold duplicates. The string is copied and
  // stays the caller's.
  arrayA.push_back(qv::bstr_to_wstring(given));
  return S_OK;
}
HRESULT CParticleStudy::RemoveA(BSTR given) {
  Remove(arrayA, qv::bstr_to_wstring(given), true);
  return S_OK;
}
HRESULT CParticleStudy::HasB(BSTR* given, int16_t* has) {
  if (given == nullptr || has == nullptr) return E_POINTER;
  *has = Find(arrayB, qv::bstr_to_wstring(*given), true) >= 0 ? 1 : 0;
  return S_OK;
}
HRESULT CParticleStudy::AddB(BSTR given) {
  const std::wstring t = qv::bstr_to_wstring(given);
  // Case is ignored in the test: adding Speed after SPEED changes nothing.
  if (Find(arrayB, t, true) < 0) arrayB.push_back(t);
  return S_OK;
}
HRESULT CParticleStudy::RemoveB(BSTR given) {
  Remove(arrayB, qv::bstr_to_wstring(given), true);
  return S_OK;
}
HRESULT CParticleStudy::HasC(BSTR given, int16_t* has) {
  return Give(has, static_cast<int16_t>(Find(arrayC, qv::bstr_to_wstring(given), false) >= 0 ? 1 : 0));
}
HRESULT CParticleStudy::AddC(BSTR given) {
  // Duplicates are kept and count in GetCountC; Speed and SPEED are two different entries here.
  arrayC.push_back(qv::bstr_to_wstring(given));
  return S_OK;
}
HRESULT CParticleStudy::RemoveC(BSTR given) {
  Remove(arrayC, qv::bstr_to_wstring(given), false);
  return S_OK;
}
HRESULT CParticleStudy::GetCountC(LONG* count) { return Give(count, static_cast<LONG>(arrayC.size())); }
HRESULT CParticleStudy::HasD(BSTR given, int16_t* has) {
  return Give(has, static_cast<int16_t>(Find(arrayD, qv::bstr_to_wstring(given), false) >= 0 ? 1 : 0));
}
HRESULT CParticleStudy::AddD(BSTR given) {
  arrayD.push_back(qv::bstr_to_wstring(given));
  return S_OK;
}
HRESULT CParticleStudy::RemoveD(BSTR given) {
  Remove(arrayD, qv::bstr_to_wstring(given), false);
  return S_OK;
}
HRESULT CParticleStudy::GetCountD(LONG* count) { return Give(count, static_cast<LONG>(arrayD.size())); }

HRESULT CParticleStudy::GetText(BSTR* out) { return GiveText(out, text); }
HRESULT CParticleStudy::SetText(BSTR given) {
  text = qv::bstr_to_wstring(given);
  return S_OK;
}
HRESULT CParticleStudy::GetFlagF(int16_t* flag) { return Give(flag, static_cast<int16_t>(flagF)); }
HRESULT CParticleStudy::SetFlagF(int16_t flag) {
  flagF = flag;
  return S_OK;
}
HRESULT CParticleStudy::GetResultsFile(BSTR* path) { return GiveText(path, resultsFile); }
HRESULT CParticleStudy::SetResultsFile(BSTR path) {
  resultsFile = qv::bstr_to_wstring(path);
  return S_OK;
}
HRESULT CParticleStudy::GetV0(int16_t* value) { return Give(value, static_cast<int16_t>(v0)); }
HRESULT CParticleStudy::SetV0(int16_t value) {
  v0 = value;
  return S_OK;
}
HRESULT CParticleStudy::GetV1(int16_t* value) { return Give(value, static_cast<int16_t>(v1)); }
HRESULT CParticleStudy::SetV1(int16_t value) {
  v1 = value;
  return S_OK;
}
HRESULT CParticleStudy::GetV2(int16_t* value) { return Give(value, static_cast<int16_t>(v2)); }
HRESULT CParticleStudy::SetV2(int16_t value) {
  v2 = value;
  return S_OK;
}

// --- the series ---

HRESULT CParticleStudy::GetSeries(int16_t id, IXYData** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // An id outside the map is refused; no series is created on demand. The caller gets a reference
  // to the stored object itself, so writing through it changes the study.
  CXYData* stored = m_series.Lookup(id);
  if (stored == nullptr) return E_INVALIDARG;
  return stored->QueryInterface(IID_IXYData, reinterpret_cast<void**>(out));
}

HRESULT CParticleStudy::SetSeries(int16_t id, IXYData* given) {
  CXYData* stored = m_series.Lookup(id);
  if (stored == nullptr || given == nullptr) return E_INVALIDARG;
  LONG givenId = -1;
  // The series must carry the id it is to be stored under; otherwise GetSeries would return one
  // that names another parameter.
  if (FAILED(given->get_ParamId(&givenId)) || givenId != id) return E_INVALIDARG;
  const CXYData* source = static_cast<const CXYData*>(given);
  // The values are assigned into the stored object, so pointers handed out earlier by GetSeries
  // stay valid and see the new values.
  if (source->Differs(*stored)) *stored = *source;
  return S_OK;
}

// --- the run and the results library's study ---

HRESULT CParticleStudy::Run() {
  // The task is a local object whose Run is called directly, and it is destroyed when this method
  // returns. S_FALSE still passes SUCCEEDED, so callers must compare with S_OK.
  CParticleStudyThread task(this);
  return task.Run() == 0 ? S_OK : S_FALSE;
}

HRESULT CParticleStudy::AttachStudy() {
  // The old study goes first, even if no new one can be selected, so `study` is null whenever
  // S_FALSE is returned.
  DetachStudy();
  if (document == nullptr) return S_FALSE;
  study = document->SelectManagerStudy(identifier);
  return study != nullptr ? S_OK : S_FALSE;
}

HRESULT CParticleStudy::DetachStudy() {
  // The particle record has to go back to the study that made it, so it is released while `study`
  // is still set.
  ReleaseParticle();
  if (study != nullptr) std::exchange(study, nullptr)->Release();
  return S_OK;
}

HRESULT CParticleStudy::SelectInjection(BSTR id) {
  if (study == nullptr) {
    // The identifier belongs to this method: it is freed here when there is no study, and
    // otherwise handed on to the study.
    SysFreeString(id);
    return S_FALSE;
  }
  return study->SelectInjection(id, nullptr);
}

HRESULT CParticleStudy::SelectParticle(LONG index) {
  if (study == nullptr) return S_FALSE;
  // The old record is given up before the new one is asked for, so after a failure no particle is
  // selected.
  ReleaseParticle();
  PS_TRAJECTORY_TABLE* table = nullptr;
  if (study->GetTrajectory(index, &table) != S_OK || table == nullptr) {
    // A table may come with a result other than S_OK; it goes back to the study here, since its
    // pointer is not kept.
    if (table != nullptr) study->FreeTrajectory(table);
    return S_FALSE;
  }
  particle = table;
  return S_OK;
}

HRESULT CParticleStudy::GetParticleCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  if (study == nullptr) return S_FALSE;
  int32_t n = 0;
  const HRESULT hr = study->GetTrajectoryCount(&n);
  *count = n;
  return hr;
}

HRESULT CParticleStudy::ReleaseParticle() {
  // Without a current record nothing is freed, so repeated calls do no harm; SelectParticle and
  // DetachStudy both rely on that.
  if (particle != nullptr && study != nullptr) study->FreeTrajectory(particle);
  particle = nullptr;
  return S_OK;
}

HRESULT CParticleStudy::GetParticleText(BSTR* position, BSTR* details) {
  if (position == nullptr || details == nullptr) return E_POINTER;
  *position = nullptr;
  *details = nullptr;
  if (particle == nullptr || document == nullptr) return S_FALSE;
  // The position with its units; the length and the time without them.
  std::wstring at;
  for (int k = 0; k < 3; ++k) at += (k > 0 ? L";" : L"") + document->FormatValueText(particle->start[k], kLengthCategory, true);
  // The details become length, tab, time, tab, state text; a stop code outside 0 to 16 leaves the
  // part after the last tab empty.
  const std::wstring length = document->FormatValueText(particle->length, kLengthCategory, false);
  const std::wstring time = document->FormatValueText(particle->time, kTimeCategory, false);
  *position = qv::bstr_from_wstring(at);
  *details = qv::bstr_from_wstring(length + L"\t" + time + L"\t" + StateLabel(particle->stop_code));
  return S_OK;
}
