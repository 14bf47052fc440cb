// Reference geometry and the host selection: the plot's coordinate system
// from the selection, selecting named entities in the host, and turning
// the selection into plot references.
#include <algorithm>
#include <cwctype>
#include <utility>
#include <vector>

#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostSelectionMgr.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "post/core/App.h"
#include "post/document/cdoc.h"
#include "post/document/feature_kinds.h"
#include "post/plots/CQVPostRefPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/plots/CVariantArray.h"
#include "postapi/IQVPostFeature.h"
#include "post/core/HostCalls.h"

namespace {

using qv::post::host::Query;
using qv::post::host::ReleaseIf;
using qv::post::host::SameTextNoCase;

// The ones sit at indices 0, 4, 8 and 12, so this is not a 4x4 identity written row by row, which
// would have them at 0, 5, 10 and 15. The first nine values form a 3x3 identity. Keep this layout,
// since the array stands in for what GetCoordSysTransform would have written.
constexpr double kIdentity[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// Feature types of the selection taken through the host feature interface
// like sketches.
constexpr LONG kSelCurveFeature = 26;
constexpr LONG kSelEntityFeature = 27;

// The arguments of the host model document's call after a section plot
// took a new reference.
constexpr LONG kNewSectionReference[2] = {3, 1};

// The reference plot behind a feature pointer; null for any other object.
CQVPostRefPlot* RefPlotBehind(IUnknown* object) {
  // The static downcasts hold only while whatever answers IID_IQVPostFeature is one of this
  // program's own plot objects. The reference gained by the query is given back before returning,
  // so the result is borrowed and lives only as long as the caller's feature pointer does.
  IQVPostFeature* primary = Query<IQVPostFeature>(object, IID_IQVPostFeature);
  if (primary == nullptr) return nullptr;
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  primary->Release();
  return dynamic_cast<CQVPostRefPlot*>(plot);
}

// Returns a reference the caller must release, or null when the model is null or the host refuses,
// so callers test the result instead of an HRESULT.
IHostModelDocExtension* ExtensionOf(IHostModelDoc* model) {
  IUnknown* extension = nullptr;
  if (model == nullptr || FAILED(model->GetExtension(&extension)) || extension == nullptr) return nullptr;
  IHostModelDocExtension* out = Query<IHostModelDocExtension>(extension, IID_IHostModelDocExtension);
  extension->Release();
  return out;
}

// The selection of the document's host model, one object at a time.
class CSelection {
 public:
  // The count is read once here, so later changes to the host selection do not alter Count().
  // Without a manager it stays 0, but the other methods use m_manager unchecked, so callers must
  // test Valid() first.
  explicit CSelection(IHostModelDoc* model) {
    if (model != nullptr && FAILED(model->GetSelectionManager(&m_manager))) m_manager = nullptr;
    if (m_manager != nullptr && FAILED(m_manager->GetSelectedObjectCount(&m_count))) m_count = 0;
  }
  ~CSelection() { ReleaseIf(m_manager); }
  // The destructor releases the manager, so a copy would release the same reference twice.
  CSelection(const CSelection&) = delete;
  CSelection& operator=(const CSelection&) = delete;

  bool Valid() const { return m_manager != nullptr; }
  LONG Count() const { return m_count; }
  // A failed query gives type 0, which the callers treat like a type they do not handle.
  LONG TypeAt(LONG position) const {
    LONG type = 0;
    return SUCCEEDED(m_manager->GetSelectedObjectType(position, &type)) ? type : 0;
  }
  // The object at `position` (one reference), or null.
  IDispatch* ObjectAt(LONG position) const {
    IDispatch* object = nullptr;
    return SUCCEEDED(m_manager->GetSelectedObject(position, &object)) ? object : nullptr;
  }
  // The positions go to the host in one call, so they can be gathered during a loop and still mean
  // the selection as that loop saw it.
  void Drop(const std::vector<LONG>& positions) const {
    if (positions.empty()) return;
    VARIANT_BOOL done = VARIANT_FALSE;
    m_manager->DeSelect(static_cast<LONG>(positions.size()), positions.data(), &done);
  }

 private:
  IHostSelectionMgr* m_manager = nullptr;
  LONG m_count = 0;
};

// First half of a mark and sweep: a nonzero tag means not seen in the current selection. Whatever
// still carries it when RemoveStale runs is dropped from the plot, so the tag must be cleared in
// between for a reference to survive.
void MarkAllStale(CQVPostRefPlot* plot) {
  for (int32_t k = 0; k < plot->references.GetSize(); ++k) plot->references[k]->tag = 1;
}

// Removes the references still marked stale, releasing them; true when one
// went (the plot is told once).
bool RemoveStale(CQVPostRefPlot* plot) {
  bool removed = false;
  // Going from the end keeps the indices still to be visited valid. With tags 1, 1, 0, index 2
  // stays, then 1 and 0 are removed; a forward loop would step over the second item after the
  // first removal.
  for (int32_t k = plot->references.GetSize() - 1; k >= 0; --k) {
    CRefItem* item = plot->references[k];
    if (item->tag == 0) continue;
    plot->references.RemoveAt(k);
    item->Release();
    removed = true;
  }
  if (removed) plot->OnReferencesChanged();
  return removed;
}

}  // namespace

void CDoc::GetSelectedCoordSys(std::wstring& name, double transform[16]) {
  if (m_busy != 0) return;
  // SelectByID below changes the host selection, so the document counts as busy meanwhile. The
  // flag must be 0 again on each way out, because the slots go on to Reread methods that do
  // nothing while it is set.
  m_busy = 1;
  IHostModelDoc* model = GetModelDoc();
  CSelection selection(model);
  if (!selection.Valid()) {
    m_busy = 0;
    return;
  }
  IHostModelDocExtension* extension = ExtensionOf(model);
  bool found = false;
  // There is no break, so with two coordinate systems selected the later one overwrites the name
  // and transform of the earlier.
  for (LONG i = 1; i <= selection.Count(); ++i) {
    if (selection.TypeAt(i) != kHostSelCoordSys) continue;
    IDispatch* object = selection.ObjectAt(i);
    IHostFeature* feature = Query<IHostFeature>(object, IID_IHostFeature);
    ReleaseIf(object);
    BSTR text = nullptr;
    if (feature != nullptr && SUCCEEDED(feature->GetName(&text))) {
      name = qv::bstr_to_wstring(text);
      SysFreeString(text);
      found = true;
      const qv::Bstr coordSys(name), kind(L"COORDSYS");
      // The name is kept even if the host gives no transform; the caller then gets that name with
      // the identity.
      if (extension == nullptr || FAILED(extension->GetCoordSysTransform(coordSys.get(), transform)))
        std::copy(kIdentity, kIdentity + 16, transform);
      VARIANT_BOOL selected = VARIANT_FALSE;
      if (!name.empty() && extension != nullptr)
        extension->SelectByID(coordSys.get(), kind.get(), 0.0, 0.0, 0.0, &selected);
    }
    ReleaseIf(feature);
  }
  ReleaseIf(extension);
  // Nothing usable was selected, so the outputs fall back to the global system. In the early
  // returns above, by contrast, they are left as the caller passed them.
  if (!found) {
    name = m_globalCoordSysName;
    std::copy(kIdentity, kIdentity + 16, transform);
  }
  m_busy = 0;
}

// Takes over the caller's BSTR: it is copied and freed before any test, so the early return does
// not leak it. The global system is skipped by name, ignoring case. The answer is S_OK whether or
// not the host selected anything.
HRESULT CDoc::SelectCoordinateSystem(BSTR name) {  // slot 56
  const std::wstring text = qv::bstr_to_wstring(name);
  SysFreeString(name);
  if (m_busy != 0 || SameTextNoCase(text, m_globalCoordSysName)) return S_OK;
  m_busy = 1;
  if (IHostModelDocExtension* extension = ExtensionOf(GetModelDoc())) {
    const qv::Bstr coordSys(text), kind(L"COORDSYS");
    VARIANT_BOOL selected = VARIANT_FALSE;
    extension->SelectByID(coordSys.get(), kind.get(), 0.0, 0.0, 0.0, &selected);
    extension->Release();
  }
  m_busy = 0;
  return S_OK;
}

namespace {

// The result is the host's HRESULT; the selected flag is not passed on. The BSTR stays the
// caller's, as it is not freed here.
HRESULT SelectNamed(IHostModelDoc* model, BSTR* name, const wchar_t* type) {
  if (name == nullptr) return E_POINTER;
  if (model == nullptr) return E_FAIL;
  const qv::Bstr kind(type);
  VARIANT_BOOL selected = VARIANT_FALSE;
  return model->SelectByName2(*name, kind.get(), &selected);
}

}  // namespace

HRESULT CDoc::GetReferencePlanes(IUnknown** names) {  // slot 182
  if (names == nullptr) return E_POINTER;
  *names = nullptr;
  std::vector<std::wstring> found;
  CollectReferencePlaneNames(&found);
  // The array is made even when no plane was found, so an empty document yields an empty list and
  // not a null pointer.
  CVariantArray* list = CVariantArray::CreateObject();
  for (const std::wstring& name : found) list->AddText(name);
  return list->QueryInterface(IID_IQVVariantArray, reinterpret_cast<void**>(names));
}

HRESULT CDoc::SelectPlaneByName(BSTR* name) {  // slot 183
  return SelectNamed(GetModelDoc(), name, L"PLANE");
}

HRESULT CDoc::SelectComponent(BSTR* name) {  // slot 220
  return SelectNamed(GetModelDoc(), name, L"COMPONENT");
}

// S_FALSE with a null entity means not found; E_POINTER is kept for a missing output pointer. The
// query gives the caller its own reference, after which the local one is released.
HRESULT CDoc::GetEntityByName(BSTR name, IUnknown** entity) {  // slot 179
  if (entity == nullptr) return E_POINTER;
  *entity = nullptr;
  IUnknown* found = nullptr;
  if (CComponent::GetEntityByName(&found, qv::bstr_to_wstring(name)) == 0 || found == nullptr) return S_FALSE;
  const HRESULT hr = found->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(entity));
  found->Release();
  return SUCCEEDED(hr) ? S_OK : S_FALSE;
}

// The common start of the selection-to-reference slots: refused while
// busy; the plot's coordinate system from the selection (unless `noCoordSys`).
CQVPostRefPlot* CDoc::BeginTakeSelection(IUnknown* plot, bool noCoordSys) {
  CQVPostRefPlot* target = plot != nullptr ? RefPlotBehind(plot) : nullptr;
  // An object that is no reference plot and a busy document both give null, which the slots
  // calling this answer with S_OK and no change.
  if (target == nullptr || m_busy != 0) return nullptr;
  if (!noCoordSys) {
    // The plot keeps the coordinate system by name; the transform is the
    // host's to give again when the plot is evaluated.
    double transform[16];
    // The name is written straight into the plot, so taking a selection without a coordinate
    // system resets the plot to the global one.
    GetSelectedCoordSys(target->coordSysName, transform);
  }
  return target;
}

void CDoc::PrepareSurfaceSelection() {
  IQVProject* project = GetProjectInterface();
  if (project == nullptr) return;
  // The old value is saved and put back instead of writing 0, so a call made while the document is
  // already busy does not end the outer guard.
  const int32_t busy = std::exchange(m_busy, 1);
  project->PrepareSurfaceSelection();
  m_busy = busy;
}

HRESULT CDoc::TakeSelectionAsEdgesAndCurves(IUnknown* plot) {  // slot 59
  if (plot == nullptr) return E_POINTER;
  CQVPostRefPlot* target = BeginTakeSelection(plot, false);
  if (target != nullptr) RereadCurveReferences(target);
  return S_OK;
}

// Works on the selection as it stands and leaves it unchanged in the host. The result is 1 when an
// old reference went; additions alone give 0.
int32_t CDoc::RereadCurveReferences(CQVPostRefPlot* target) {
  if (m_busy != 0 || target == nullptr) return 0;
  CSelection selection(GetModelDoc());
  if (!selection.Valid()) return 0;
  MarkAllStale(target);
  for (LONG i = 1; i <= selection.Count(); ++i) {
    const LONG type = selection.TypeAt(i);
    // The type is tested before the object is fetched, so skipped entries leave no reference to
    // release.
    if (type != kHostSelEdge && type != kHostSelSketch && type != kSelCurveFeature) continue;
    IDispatch* object = selection.ObjectAt(i);
    int32_t isNew = 0;
    // Edges through the edge interface, sketches and curves through the
    // feature interface.
    if (object != nullptr && type == kHostSelEdge) AddEntityReference(target, object, &isNew);
    else if (object != nullptr) AddSelectedReference(target, object, &isNew);
    ReleaseIf(object);
  }
  return RemoveStale(target) ? 1 : 0;
}

HRESULT CDoc::TakeSelectionAsBodies(IUnknown* plot) {  // slot 62
  if (plot == nullptr) return E_POINTER;
  CQVPostRefPlot* target = BeginTakeSelection(plot, false);
  if (target != nullptr) RereadBodyReferences(target);
  return S_OK;
}

// Scope 3, for volume parameters, works on bodies and components and turns a selected face into
// its body. Scope 2, for other plots, takes faces as they are and ignores bodies and components.
int32_t CDoc::RereadBodyReferences(CQVPostRefPlot* target) {
  if (m_busy != 0 || target == nullptr) return 0;
  const int32_t scope = target->kind == qvPostFeatureVolumeParams ? 3 : 2;
  // Must come before the CSelection below, which reads its count when constructed and would miss a
  // selection changed afterwards.
  if (scope == 2) PrepareSurfaceSelection();
  IHostModelDoc* model = GetModelDoc();
  CSelection selection(model);
  if (!selection.Valid()) return 0;
  MarkAllStale(target);
  // Changes to the host selection are collected in these two lists and applied after the loop,
  // since selecting or dropping during it could shift the positions still to be read.
  std::vector<LONG> facePositions;
  std::vector<std::pair<std::wstring, const wchar_t*>> queued;
  auto queue = [&](CRefItem* item) {
    if (item == nullptr) return;
    queued.push_back({item->entityKey, item->refType == qvRefComponent ? L"COMPONENT" : L"SOLIDBODY"});
  };
  for (LONG i = 1; i <= selection.Count(); ++i) {
    const LONG type = selection.TypeAt(i);
    IDispatch* object = selection.ObjectAt(i);
    int32_t isNew = 0;
    if (type == kHostSelFace && scope == 2) {
      AddFaceReference(target, object, &isNew);
    } else if (type == kHostSelFace) {
      IHostFace* face = Query<IHostFace>(object, IID_IHostFace);
      IUnknown* body = nullptr;
      if (face != nullptr && SUCCEEDED(face->GetBody(&body)) && body != nullptr) {
        // The face stands for its body: the body is queued for selection and the face noted for
        // dropping, so the host ends up showing what the plot refers to.
        queue(AddBodyReference(target, body, &isNew));
        facePositions.push_back(i);
      }
      ReleaseIf(body);
      ReleaseIf(face);
    } else if (scope == 3 && type == kHostSelComponent) {
      IHostComponent* component = Query<IHostComponent>(object, IID_IHostComponent);
      AddComponentReference(target, component, &isNew);
      ReleaseIf(component);
    } else if (scope == 3 && type == kHostSelSolidBody) {
      CRefItem* item = AddBodyReference(target, object, &isNew);
      // A solid body is already selected, so it needs queuing only when its reference turned out
      // to be a component's.
      if (item != nullptr && item->refType == qvRefComponent) queue(item);
    }
    ReleaseIf(object);
  }
  // Dropping comes before the selections by name, because the positions refer to the selection as
  // the loop read it.
  selection.Drop(facePositions);
  if (IHostModelDocExtension* extension = ExtensionOf(model)) {
    for (const auto& [name, kind] : queued) {
      const qv::Bstr text(name), type(kind);
      VARIANT_BOOL selected = VARIANT_FALSE;
      extension->SelectByID(text.get(), type.get(), 0.0, 0.0, 0.0, &selected);
    }
    extension->Release();
  }
  return RemoveStale(target) ? 1 : 0;
}

HRESULT CDoc::TakeSelectionAsReferences(IUnknown* plot) {  // slot 73
  if (plot == nullptr) return E_POINTER;
  CQVPostRefPlot* target = BeginTakeSelection(plot, false);
  if (target != nullptr) RereadPointReferences(target);
  return S_OK;
}

// Accepts more types than the curve version: faces, planes and type 27 as well. Other types are
// passed over, and their object is still released at the end of the pass.
int32_t CDoc::RereadPointReferences(CQVPostRefPlot* target) {
  if (m_busy != 0 || target == nullptr) return 0;
  CSelection selection(GetModelDoc());
  if (!selection.Valid()) return 0;
  MarkAllStale(target);
  for (LONG i = 1; i <= selection.Count(); ++i) {
    const LONG type = selection.TypeAt(i);
    IDispatch* object = selection.ObjectAt(i);
    int32_t isNew = 0;
    // A point-like plot takes any face; a planar one with its frame.
    if (type == kHostSelEdge) AddEntityReference(target, object, &isNew);
    else if (type == kHostSelFace) AddFaceReferenceEx(target, object, 1, 1, &isNew);
    else if (type == kHostSelPlane) AddPlaneReference(target, object, &isNew);
    else if (type == kHostSelSketch || type == kSelCurveFeature || type == kSelEntityFeature)
      AddSelectedReference(target, object, &isNew);
    ReleaseIf(object);
  }
  return RemoveStale(target) ? 1 : 0;
}

HRESULT CDoc::TakeSelectionAsFaces(IUnknown* plot) {  // slot 96
  if (plot == nullptr) return E_POINTER;
  // With true the plot keeps the coordinate system it has, unlike in the other slots that start
  // this way.
  CQVPostRefPlot* target = BeginTakeSelection(plot, true);
  if (target == nullptr) return S_OK;
  PrepareSurfaceSelection();
  CSelection selection(GetModelDoc());
  if (!selection.Valid()) return S_OK;
  // Example: the plot refers to faces A and B, and B and C are selected. B is found by key and its
  // tag cleared, C is added, and A, still tagged, goes in RemoveStale.
  MarkAllStale(target);
  IQVProject* project = GetProjectInterface();
  for (LONG i = 1; i <= selection.Count(); ++i) {
    if (selection.TypeAt(i) != kHostSelFace) continue;
    IDispatch* object = selection.ObjectAt(i);
    IHostEntity* entity = Query<IHostEntity>(object, IID_IHostEntity);
    const std::wstring identifier = GetFaceReferenceSuffix(object);
    ReleaseIf(object);
    if (entity == nullptr) continue;
    std::wstring key;
    BSTR given = nullptr;
    // The test is for S_OK exactly, so another success code such as S_FALSE does not count as an
    // identifier.
    if (project != nullptr && project->GetEntityIdentifier(entity, &given) == S_OK && given != nullptr)
      key = qv::bstr_to_wstring(given);
    SysFreeString(given);
    // Without a project identifier the face gets a fresh UUID, which matches no stored key, so it
    // becomes a new reference.
    if (key.empty() && CreateUuid(key) == 0) {
      entity->Release();
      return S_OK;
    }
    CRefItem* item = nullptr;
    if (target->references.FindById(key, &item) == 0 || item == nullptr) {
      item = CRefItem::CreateObject();
      item->entityKey = key;
      item->refType = qvRefFace;
      const double model = GetMaxAttributeIndex();
      int32_t largest = 0;
      for (int32_t k = 0; k < target->references.GetSize(); ++k)
        largest = std::max(largest, target->references[k]->number);
      // The number goes above both the model's maximum and the plot's largest. With a maximum of 4
      // and plot numbers 2 and 7 it is 8. References still marked stale count too, so a number
      // about to be freed is not given out in the same pass.
      item->number = 1 + std::max(static_cast<int32_t>(model), largest);
      target->references.Add(item);
    }
    item->displayName = theApp.referenceText + L"<" + std::to_wstring(item->number) + L">" + identifier;
    item->tag = 0;
    item->SetBoundEntity(entity);
  }
  RemoveStale(target);
  return S_OK;
}

// m_busy is not tested here; TakeSelectionForSection does that before calling. On the early return
// *madeNew is not written, so the caller sets it beforehand.
int32_t CDoc::RereadSectionReferences(CQVPostRefPlot* plot, bool* madeNew) {
  IHostModelDoc* model = GetModelDoc();
  CSelection selection(model);
  if (plot == nullptr || !selection.Valid()) return 0;
  MarkAllStale(plot);
  const bool surface = plot->kind == qvPostFeatureSurfPlot;
  // A surface plot over a whole region (its option word set) takes no
  // references.
  auto* surfacePlot = dynamic_cast<CQVPostSurfacePlot*>(plot);
  const bool acceptsNothing = surfacePlot != nullptr && surfacePlot->surfaceOption != 0;
  std::vector<LONG> collected;
  bool taken = false, anyNew = false;
  for (LONG i = 1; i <= selection.Count(); ++i) {
    // Plots other than surface plots take one reference. For a cut plot with an edge, a plane and
    // a face selected, the edge is refused, the plane taken and the face collected unread, so
    // positions 1 and 3 are dropped.
    if (taken && !surface) {
      collected.push_back(i);
      continue;
    }
    const LONG type = selection.TypeAt(i);
    // A plot that accepts nothing gets null for each object, so the whole selection is dropped and
    // its old references are removed as stale.
    IDispatch* object = acceptsNothing ? nullptr : selection.ObjectAt(i);
    int32_t isNew = 0;
    int made = 0;
    if (object == nullptr) made = 0;
    else if (type == kHostSelFace) made = AddFaceReferenceEx(plot, object, surface ? 1 : 0, surface ? 0 : 1, &isNew);
    else if (type == kHostSelPlane && !surface) made = AddPlaneReference(plot, object, &isNew);
    else if (type == kSelEntityFeature && surface) made = AddSelectedReference(plot, object, &isNew, true);
    ReleaseIf(object);
    if (made == 0) collected.push_back(i);
    else taken = true;
    anyNew = anyNew || (made != 0 && isNew != 0);
  }
  // Deselecting can lead the host back into the document, so it is marked busy for the call; the
  // previous value is then restored, not simply cleared.
  const int32_t busy = std::exchange(m_busy, 1);
  selection.Drop(collected);
  m_busy = busy;
  if (anyNew && model != nullptr) model->HostCall46(kNewSectionReference[0], kNewSectionReference[1]);
  if (madeNew != nullptr) *madeNew = anyNew;
  return RemoveStale(plot) ? 1 : 0;
}

// S_FALSE is a success code here and means that old references were removed; S_OK means that none
// were. While busy, S_OK is returned before `changed` is touched.
HRESULT CDoc::TakeSelectionForSection(IUnknown* feature, VARIANT_BOOL* changed) {  // slot 103
  if (m_busy != 0) return S_OK;
  if (changed != nullptr) *changed = VARIANT_TRUE;
  CQVPostRefPlot* plot = feature != nullptr ? RefPlotBehind(feature) : nullptr;
  if (plot == nullptr || (plot->kind != qvPostFeatureCutPlot && plot->kind != qvPostFeatureSurfPlot &&
                          plot->kind != qvPostFeatureProfile3D))
    return E_INVALIDARG;
  // Has to precede RereadSectionReferences, which takes its count of the selection at its start.
  if (plot->kind == qvPostFeatureSurfPlot) PrepareSurfaceSelection();
  bool madeNew = false;
  const int32_t removed = RereadSectionReferences(plot, &madeNew);
  if (madeNew && changed != nullptr) *changed = VARIANT_TRUE;
  return removed != 0 ? S_FALSE : S_OK;
}
