/*
 * Computes surface parameters over the faces and bodies a feature refers to, once for each of its
 * results entries. Run calls Evaluate, which resolves the references to project objects, loads
 * each entry's results if needed, has the results library collect the values and copies them into
 * the entry. FrameOfTransform supplies the origin and axes each request carries. Unless the work
 * was cancelled, the feature then goes into the document. The resolved objects hold counted
 * references that must last until the final request is done.
 */
#include "post/tasks/CSPCalculator.h"

#include <cmath>
#include <ctime>
#include <utility>

#include "hostapi/IGeometryDB.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/win/wtext.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/PlotReferences.h"
#include "post/plots/CDataViewObject.h"
#include "post/plots/CQVPostParamsPlot.h"
#include "post/plots/CRefItem.h"
#include "post/render/ModelView.h"
#include "post/tasks/CTaskFlags.h"
#include "viewer/surfpar_records.h"

namespace {

constexpr const char* kEvaluateLabel = "CSPCalculator::Evaluate";
constexpr const char* kFieldLabel = "CSPCalculator::Evaluate::FIELD";

void JournalTime(const char* label, std::clock_t since) {
  PostJournal("%s %.2f\n", label, static_cast<double>(static_cast<float>(std::clock() - since) * 0.001f));
}

// Emptying the list as well keeps a second call from releasing the same references twice.
void ReleaseAll(std::vector<IUnknown*>* objects) {
  for (IUnknown* object : *objects)
    if (object != nullptr) object->Release();
  objects->clear();
}

// The feature's 16-value transform: the plot base's four scale records,
// each a factor and three values, one after the other.
void TransformOf(const CQVPostParamsPlot& feature, double transform[16]) {
  // Record i fills places 4i to 4i + 3. FrameOfTransform reads the same 16 values in other groups:
  // 0 to 8 are the axes, 9 to 11 (the three values of record 2) the translation, and 12 (the
  // factor of record 3) the scale.
  for (int i = 0; i < 4; ++i) {
    transform[4 * i] = feature.scaleRecords[i].factor;
    for (int j = 0; j < 3; ++j) transform[4 * i + 1 + j] = feature.scaleRecords[i].values[j];
  }
}

void IdentityTransform(double transform[16]) {
  // This is not the diagonal of a 4 by 4 matrix: 0, 4 and 8 are the diagonal of the 3 by 3 axes,
  // and 12 is the scale.
  for (int i = 0; i < 16; ++i) transform[i] = (i == 0 || i == 4 || i == 8 || i == 12) ? 1.0 : 0.0;
}

}  // namespace

// The objects the results library reads for the references: the project's
// model faces of the referenced faces (from its faces database) and its
// bodies of the referenced bodies (by name); the results library keys
// faces and bodies by the project's own objects, as `tevlor integrate`
// hands them.
struct CSPCalculator::SResolved {
  // Each entry in both lists is one counted reference. The struct does not release them itself;
  // Evaluate does so through ReleaseAll.
  std::vector<IUnknown*> faces;
  std::vector<IUnknown*> bodies;
};

namespace {

// The faces database's model face with that id (one reference), or null.
IUnknown* ModelFaceOfId(IGeometryDB* database, int32_t id) {
  IUnknown* found = nullptr;
  SGeometryRecord record;
  // Walks the geometries from 0 until one holds the face or the database has no more. The record
  // is reset after each round because its contents have been released by then.
  for (int32_t g = 0; found == nullptr && database->GetGeometry(g, &record) == S_OK; ++g, record = SGeometryRecord{}) {
    for (IModelFace* face : record.faces) {
      int32_t faceId = -1;
      if (found == nullptr && face != nullptr && face->GetId(&faceId) == S_OK && faceId == id) {
        // The record's references are released below, so the face needs one of its own to outlive
        // it.
        face->AddRef();
        found = face;
      }
    }
    ReleaseGeometryRecord(record);
  }
  return found;
}

// The project's body of that name (one reference), or null.
IUnknown* BodyOfName(IQVProject* project, const std::wstring& name) {
  IUnknown* body = nullptr;
  // A call that succeeds may still leave the body null, so the caller tests the pointer.
  if (project == nullptr || FAILED(project->ResolveIdentifier(qv::Bstr(name).get(), &body))) return nullptr;
  return body;
}

}  // namespace

CSPCalculator::CSPCalculator(CDoc* doc, CQVPostParamsPlot* feature) : CDocWorkerThread(doc), m_feature(feature) {}

CSPCalculator::~CSPCalculator() = default;

// Turns Evaluate's result round: 0 means success here and 1 a failure, a cancellation or nothing
// to evaluate.
int CSPCalculator::Run() {
  if (m_pDoc == nullptr || m_feature == nullptr) return 1;
  CTaskFlags flags(m_pDoc);
  return Evaluate() != 0 ? 0 : 1;
}

// ------------------------------------------------------------- the frame

bool CSPCalculator::FrameOfTransform(const double transform[16], double origin[3], double axes[9]) {
  // Scales the axes, inverts them as the matrix R and sets the origin to -(inverse of R) * t. With
  // unit axes, a scale of 2 and t = (4, 0, 0), the axes become 2 on the diagonal, the inverse 0.5,
  // and the origin (-2, 0, 0).
  for (int i = 0; i < 9; ++i) axes[i] = transform[12] * transform[i];
  // R with values 0..2 as its first column: R[r][c] = axes[3c + r].
  double a[3][6];
  // The left half starts as R and the right half as the identity. Gauss-Jordan elimination turns
  // the left half into the identity and leaves the inverse of R on the right.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      a[r][c] = axes[3 * c + r];
      a[r][3 + c] = r == c ? 1.0 : 0.0;
    }
  bool regular = true;
  for (int c = 0; c < 3 && regular; ++c) {
    int pivot = c;
    // Takes the row with the largest value in this column as pivot, which avoids dividing by zero
    // or by a needlessly small number.
    for (int r = c + 1; r < 3; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    // If even the largest candidate is 0, the column cannot be resolved and R has no inverse.
    if (a[pivot][c] == 0.0) {
      regular = false;
      break;
    }
    if (pivot != c)
      for (int k = 0; k < 6; ++k) std::swap(a[c][k], a[pivot][k]);
    // Copied first, because the loop overwrites a[c][c] itself; the factor f below is copied for
    // the same reason.
    const double d = a[c][c];
    for (int k = 0; k < 6; ++k) a[c][k] /= d;
    for (int r = 0; r < 3; ++r)
      if (r != c) {
        const double f = a[r][c];
        for (int k = 0; k < 6; ++k) a[r][k] -= f * a[c][k];
      }
  }
  if (!regular) {
    // Without an inverse the caller still gets a usable frame: unit axes (places 0, 4 and 8) at
    // the zero origin, with false as the answer.
    for (int i = 0; i < 9; ++i) axes[i] = (i % 4 == 0) ? 1.0 : 0.0;
    for (int r = 0; r < 3; ++r) origin[r] = 0.0;
    return false;
  }
  const double* t = transform + 9;
  for (int r = 0; r < 3; ++r) origin[r] = -(a[r][3] * t[0] + a[r][4] * t[1] + a[r][5] * t[2]);
  return true;
}

FPAR_LIST CSPCalculator::MakeRequest(IUnknown* const* faces, int32_t faceCount, const double transform[16],
                                     IUnknown* const* bodies, int32_t bodyCount, uint8_t option) {
  FPAR_LIST request{};
  request.name = L"";
  // The request stores the array pointers themselves, so both arrays must stay alive and unchanged
  // until the library has used it.
  request.faces = faces;
  request.n_faces = faceCount;
  request.bodies = bodies;
  request.n_bodies = bodyCount;
  request.use_symmetry = option;
  // The answer is not passed on: a transform without an inverse simply yields the unit frame.
  FrameOfTransform(transform, request.origin, request.axes);
  return request;
}

// ------------------------------------------------------------ the results

void CSPCalculator::TakeResults(const FPAR_RESULTS* results, CParamsDataView* entry) {
  entry->results.clear();
  // A result block with no items still counts as having results; only a null block does not.
  entry->hasResults = results != nullptr;
  if (results == nullptr) return;
  for (const FPAR_ITEM* it = results->begin; it != nullptr && it != results->end; ++it) {
    SParamResultRecord r;
    r.keyA = it->id;
    r.keyB = it->option;
    r.valid = it->status == 1 ? 1 : 0;
    r.isVector = it->is_vector;
    r.isLocal = it->is_local;
    r.unitCategory = it->quantity;
    if (it->name != nullptr) r.paramName = it->name;
    // Readers find these by position: 0 minimum, 1 maximum, 2 value, 3 area, 4 bulk, 5 bulk
    // weight. The vector groups below run minimum, maximum, average, bulk.
    const double scalars[6] = {it->min, it->max, it->value, it->area, it->bulk, it->bulk_weight};
    std::copy(scalars, scalars + 6, r.scalars);
    const double* groups[4] = {it->min_vec, it->max_vec, it->avg_vec, it->bulk_vec};
    for (int g = 0; g < 4; ++g) std::copy(groups[g], groups[g] + 3, r.groups[g]);
    entry->results.push_back(std::move(r));
  }
}

// ------------------------------------------------------------ evaluation

bool CSPCalculator::Resolve(SResolved* lists) {
  IGeometryDB* database = m_pDoc->GetFacesDatabase();
  for (int32_t k = 0; k < m_feature->references.GetSize(); ++k) {
    CRefItem* reference = m_feature->references[k];
    switch (reference->refType) {
      case qvRefSolidBody:
        if (IUnknown* body = BodyOfName(m_pDoc->GetProjectInterface(), reference->entityKey)) lists->bodies.push_back(body);
        break;
      case qvRefComponent:
        PostJournal("%s: the bodies of component %s are not available in this build\n", kEvaluateLabel,
                    qv::to_utf8(reference->entityKey).c_str());
        break;
      case qvRefFace: {
        // An unbound reference is bound now; if that fails, there is no entity to query below.
        if (!reference->IsBound() && !CRefList::ResolveItem(m_pDoc, reference, true)) break;
        qv::ComPtr<IHostFace> face;
        LONG id = -1;
        if (database == nullptr ||
            FAILED(reference->boundEntity->QueryInterface(IID_IHostFace, reinterpret_cast<void**>(face.out()))) ||
            !face || face->GetFaceId(&id) != S_OK)
          break;
        // The face id is the link between the two models: it is read from the host face and looked
        // up among the project's model faces.
        if (IUnknown* modelFace = ModelFaceOfId(database, id)) lists->faces.push_back(modelFace);
        break;
      }
      default: break;
    }
  }
  return !lists->faces.empty() || !lists->bodies.empty();
}

// A failed load leaves that entry's collection to the results that stay
// loaded, as the library was asked before; its result is then 0.
int CSPCalculator::Evaluate() {
  const std::clock_t start = std::clock();
  double transform[16];
  IdentityTransform(transform);
  // Values in the global coordinate system need no transform, so the identity stays.
  if (m_feature->coordSysName != m_pDoc->GetGlobalCoordSysName()) TransformOf(*m_feature, transform);
  SResolved lists;
  // False means both lists are empty, so this early return has nothing to release.
  if (!Resolve(&lists)) {
    JournalTime(kEvaluateLabel, start);
    return 0;
  }
  m_lastFaces = static_cast<int32_t>(lists.faces.size());
  m_lastBodies = static_cast<int32_t>(lists.bodies.size());
  CFieldLink* link = m_pDoc->GetFieldLink();
  m_pDoc->SetProgressPos(1);
  // Progress starts at 1 and moves by one per results entry, so three entries end at 4. Other
  // objects in the list do not move it.
  int32_t handled = 1;
  int result = 1;
  const std::clock_t field = std::clock();
  for (CNamedDataObject* object : m_feature->Calculators()) {
    auto* entry = dynamic_cast<CParamsDataView*>(object);
    if (entry == nullptr) continue;
    // Cleared before the cancel check, so entries skipped by a cancellation do not keep values
    // from an earlier evaluation.
    entry->results.clear();
    entry->hasResults = false;
    if (m_pDoc->IsCancelled() != 0) {
      m_pDoc->SetProgressPos(++handled);
      continue;
    }
    // Built anew for each entry, because the library writes its results pointer into the request.
    FPAR_LIST request =
        MakeRequest(lists.faces.data(), m_lastFaces, transform, lists.bodies.data(), m_lastBodies,
                    m_feature->userFlag != 0 ? 1 : 0);
    request.name = m_feature->name.c_str();
    // Loading is skipped when the entry's file is already the loaded one.
    if (entry->name != m_pDoc->GetLoadedPath() &&
        m_pDoc->LoadFlowFieldResults(entry->name, entry->iteration, entry->time, 1) == 0) {
      m_pDoc->EndProgress();
      result = 0;
    }
    // Asked again, since the cancellation may have come during the load.
    if (m_pDoc->IsCancelled() == 0) {
      if (link == nullptr || link->sw_CollectSurfaceParameters == nullptr ||
          link->sw_CollectSurfaceParameters(&request) == 0)
        result = 0;
      // Also runs after a failed collection: the results pointer starts as null, and if it is
      // still null the entry is marked as having no results.
      TakeResults(request.results, entry);
      // The library's block may go only after TakeResults has read it.
      if (link != nullptr && link->FreeFparList != nullptr) link->FreeFparList(request.results);
    }
    m_pDoc->SetProgressPos(++handled);
  }
  JournalTime(kFieldLabel, field);
  m_feature->BuildParameterLists();
  // The requests pointed into these lists, so they are released only after the last entry.
  ReleaseAll(&lists.faces);
  ReleaseAll(&lists.bodies);
  // A cancelled evaluation is neither stored in the document nor marked for saving.
  if (m_pDoc->IsCancelled() == 0) {
    m_pDoc->AddFeature(m_feature->kind, m_feature);
    // The document stores a copy, which copies no results entries: it
    // holds the evaluated ones and rebuilds its lists from them.
    if (auto* stored = dynamic_cast<CQVPostParamsPlot*>(m_pDoc->FindFeature(m_feature->kind, m_feature->identifier.c_str()));
        stored != nullptr && stored != m_feature) {
      stored->ShareCalculators(*m_feature);
      stored->BuildParameterLists();
    }
    if (m_pDoc->m_quiet == 0) TagReferences();
    theApp.SetSaveFlag();
    if (CModelView* view = m_pDoc->GetModelView()) view->UpdateResultsState();
  }
  // A cancellation counts as failure even if every finished entry succeeded.
  if (m_pDoc->IsCancelled() != 0) result = 0;
  JournalTime(kEvaluateLabel, start);
  return result;
}

void CSPCalculator::TagReferences() { m_pDoc->SetReferenceAttributes(m_feature); }
