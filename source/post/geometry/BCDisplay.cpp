// Boundary-condition display geometry: the arrows of conditions, sources
// and similar items of the project, by the kind of their visualization
// object: arrows on the faces of the item's bodies, on its two lists of
// referenced faces, one arrow at a point, arrows on the faces of the
// computational domain named by fixed identifiers, and the items that draw
// themselves.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/rt_profiler.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IQVArrowFeatures.h"
#include "hostapi/IQVConditionItem.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IQVResultsQueries.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/CFacePointBuffer.h"
#include "post/geometry/Component.h"
#include "postapi/IPostBody.h"
#include "post/render/ArrowGeometry.h"
#include "post/render/CVisualizationObject.h"
#include "post/tasks/HostGeometryCalls.h"

namespace {

// The number of arrows wanted on a face. GetFacePoints receives both limits, and
// LoadDomainFaceArrows adjusts its spacing by them.
constexpr int32_t kMinimumArrows = 5;
constexpr int32_t kMaximumArrows = 40;
// Five passes mean at most four changes of spacing; whatever the fifth pass finds is taken.
constexpr int32_t kMaxPasses = 5;

// The six faces of the computational domain by their fixed identifiers.
constexpr const wchar_t* kDomainFaceIds[6] = {
    L"A3C62670-6A35-11d5-A8FC-00105A2E353F", L"A3C62671-6A35-11d5-A8FC-00105A2E353F",
    L"A3C62672-6A35-11d5-A8FC-00105A2E353F", L"A3C62673-6A35-11d5-A8FC-00105A2E353F",
    L"A3C62674-6A35-11d5-A8FC-00105A2E353F", L"A3C62675-6A35-11d5-A8FC-00105A2E353F"};

// Per domain face, the box positions (0 x min ... 5 z max) of the x, y and
// z of its corners a, b, c, d.
constexpr int kDomainCorners[6][3][4] = {
    {{0, 0, 0, 0}, {3, 2, 2, 3}, {4, 4, 5, 5}}, {{1, 1, 1, 1}, {2, 3, 3, 2}, {4, 4, 5, 5}},
    {{0, 1, 1, 0}, {2, 2, 2, 2}, {4, 4, 5, 5}}, {{1, 0, 0, 1}, {3, 3, 3, 3}, {4, 4, 5, 5}},
    {{1, 0, 0, 1}, {2, 2, 3, 3}, {4, 4, 4, 4}}, {{1, 1, 0, 0}, {2, 3, 3, 2}, {5, 5, 5, 5}}};

// Takes the pointer by reference and clears it, so a second call on it does nothing.
template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The result carries the reference QueryInterface added, which the caller must release. A null
// object or a failed query gives null.
template <class T>
T* Query(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &out))) return nullptr;
  return static_cast<T*>(out);
}

int DomainFaceOf(const std::wstring& id) {
  for (int f = 0; f < 6; ++f) {
    const std::wstring known = kDomainFaceIds[f];
    // The sizes are compared first because std::equal reads id for the full length of known. Case
    // is ignored, but braces around an identifier would make it a different one.
    if (known.size() == id.size() &&
        std::equal(known.begin(), known.end(), id.begin(),
                   [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); }))
      return f;
  }
  return -1;
}

using postgeom::VariantObjects;
using postgeom::VariantTexts;

// Overwrites out without clearing it, so it must come in empty; the array then belongs to out and
// goes with the caller's VariantClear.
void PutTexts(const std::vector<std::wstring>& texts, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
    BSTR text = qv::bstr_from_wstring(texts[static_cast<size_t>(i)]);
    SafeArrayPutElement(array, &i, text);
    // SafeArrayPutElement stores a copy of the BSTR, so the local one has to be freed.
    SysFreeString(text);
  }
  V_VT(out) = VT_ARRAY | VT_BSTR;
  V_ARRAY(out) = array;
}

// Goes from the post entity to its host entity and on to the face. The caller owns the returned
// reference; null means that one of the steps gave nothing.
IHostModelerFace* FaceOfPostFace(IUnknown* item) {
  IPostEntity* post = Query<IPostEntity>(item, IID_IPostEntity);
  IDispatch* entity = nullptr;
  if (post) post->GetEntity(&entity);
  IHostModelerFace* face = Query<IHostModelerFace>(entity, IID_IHostModelerFace);
  Release(entity);
  Release(post);
  return face;
}

// The builders' state of one call.
class CArrowBuilder {
 public:
  CArrowBuilder(CComponent* component, CArrowSetList* list) : m_component(component), m_list(list) {}

  // Arrows on one host face; true when a set was appended.
  bool Face(IHostModelerFace* face, float scaleFactor, int32_t flag) {
    int32_t n = 0;
    float *p = nullptr, *d = nullptr, scale = 1.0f;
    if (!face || !m_component->GetFacePoints(face, 0.0f, &n, &p, &d, &scale, kMinimumArrows, kMaximumArrows, 1))
      return false;
    auto* set = new ArrowSet(n, p, d);
    // The scale found for the face is multiplied by the caller's factor, so a factor of 4 enlarges
    // the arrows without changing their number.
    set->scale = scale * scaleFactor;
    set->flag = flag;
    m_list->push_back(set);
    return true;
  }
  // Arrows on every face of a post body.
  bool Body(IUnknown* body, float scaleFactor, int32_t flag) {
    IPostBody* post = Query<IPostBody>(body, IID_IPostBody);
    VARIANT faces;
    VariantInit(&faces);
    if (post) post->GetFaces(&faces);
    bool any = false;
    for (IUnknown* item : VariantObjects(faces)) {
      IHostModelerFace* face = FaceOfPostFace(item);
      // Face stands before the || so that it still runs once an earlier face has succeeded; the
      // other way round, the body would get arrows on one face only.
      any = Face(face, scaleFactor, flag) || any;
      Release(face);
      item->Release();
    }
    VariantClear(&faces);
    Release(post);
    return any;
  }
  // Arrows on each face reference of the list, resolved by the project.
  bool References(IQVProject* project, const VARIANT& references, int32_t flag) {
    bool any = false;
    for (const std::wstring& id : VariantTexts(references)) {
      IUnknown* entity = nullptr;
      qv::Bstr text(id);
      // S_OK is required exactly, so another success code such as S_FALSE also passes over the
      // reference.
      if (!project || project->ResolveIdentifier(text.get(), &entity) != S_OK) continue;
      IHostModelerFace* face = Query<IHostModelerFace>(entity, IID_IHostModelerFace);
      any = Face(face, 1.0f, flag) || any;
      Release(face);
      Release(entity);
    }
    return any;
  }

 private:
  CComponent* m_component;
  CArrowSetList* m_list;
};

}  // namespace


int32_t CComponent::LoadBC4(CVisualizationObject* object, CArrowSetList* list) {
  CSolverLogBlock block("CCutAttr::LoadBC4");
  CProfileScope profile("CCutAttr::LoadBC4");
  if (!object || !list) return 0;
  CDoc* doc = GetOwner();
  IQVProject* project = doc ? doc->GetProjectInterface() : nullptr;
  CArrowBuilder arrows(this, list);
  const int32_t kind = object->GetKind();
  bool appended = false;
  try {
    if (kind == 15 || kind == 16 || kind == 24 || kind == 26 || kind == 28) {
      IQVNamedItem* faces = object->Query<IQVNamedItem>(IID_IQVNamedItem);
      if (!faces) return 0;
      VARIANT bodies;
      VariantInit(&bodies);
      const HRESULT hr = faces->GetDisplayBodies(project, &bodies);
      Release(faces);
      // The vector's references keep the bodies alive after the variant is cleared; the loop below
      // releases them one by one.
      std::vector<IUnknown*> posts = SUCCEEDED(hr) ? VariantObjects(bodies) : std::vector<IUnknown*>();
      VariantClear(&bodies);
      int32_t inlets = 0;
      // Kind 16 needs its inlet count to choose the flags. If that cannot be had, no arrows are
      // built, but the loop still runs to release the bodies.
      bool counted = kind != 16;
      if (!counted) {
        IQVFanItem* fan = object->Query<IQVFanItem>(IID_IQVFanItem);
        counted = fan && SUCCEEDED(fan->GetDisplayInletCount(&inlets));
        Release(fan);
      }
      const float factor = kind == 15 || kind == 16 ? 4.0f : 1.0f;
      for (size_t j = 0; j < posts.size(); ++j) {
        // Bodies from index `inlets` on get flag 1: with 5 bodies and 2 inlets, 0 and 1 get flag 0
        // and 2 to 4 get flag 1. Other kinds use 0 throughout.
        if (counted)
          appended = arrows.Body(posts[j], factor, kind == 16 && static_cast<int32_t>(j) >= inlets ? 1 : 0) || appended;
        posts[j]->Release();
      }
    } else if (kind == 29) {
      IQVSlot371Item* lists = object->Query<IQVSlot371Item>(IID_IQVSlot371Item);
      if (!lists) return 0;
      VARIANT first, second;
      VariantInit(&first);
      VariantInit(&second);
      lists->GetFirstFaceReferences(&first);
      lists->GetSecondFaceReferences(&second);
      Release(lists);
      // The flag tells the two lists apart: 1 for the first, 0 for the second.
      appended = arrows.References(project, first, 1);
      appended = arrows.References(project, second, 0) || appended;
      VariantClear(&first);
      VariantClear(&second);
    } else if (kind == 27) {
      IQVArrowPoint* point = object->Query<IQVArrowPoint>(IID_IQVArrowPoint);
      if (!point) return 0;
      double p[3], d[3];
      const HRESULT hr = point->GetPointAndDirection(project, p, d);
      Release(point);
      if (hr != S_OK) return 0;
      // 12 bytes hold the three floats of the single point; the project's doubles are narrowed to
      // them below.
      auto* positions = static_cast<float*>(m_malloc(12, mem__Unknown));
      auto* directions = static_cast<float*>(m_malloc(12, mem__Unknown));
      if (!positions || !directions) {
        m_free(&positions);
        m_free(&directions);
        return 0;
      }
      for (int k = 0; k < 3; ++k) {
        positions[k] = static_cast<float>(p[k]);
        directions[k] = static_cast<float>(d[k]);
      }
      list->push_back(new ArrowSet(1, positions, directions));
      appended = true;
    }
  } catch (...) {
    PostJournal("ERROR in CCutAttr::LoadBC4\n");
  }
  return appended ? 1 : 0;
}

namespace {

// The quad of domain face f as two triangles a, b, c and c, d, a with its
// outward normal at every vertex.
void DomainQuad(const double box[6], int f, float positions[18], float normals[18]) {
  // The corners run counterclockwise seen from outside, so the winding of both triangles agrees
  // with the outward normal.
  static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
  float normal[3] = {0, 0, 0};
  // f / 2 is the axis and an even f the minimum side: f = 3 gives (0, 1, 0), the y max face.
  normal[f / 2] = f % 2 == 0 ? -1.0f : 1.0f;
  for (int v = 0; v < 6; ++v)
    for (int axis = 0; axis < 3; ++axis) {
      positions[3 * v + axis] = static_cast<float>(box[kDomainCorners[f][axis][kOrder[v]]]);
      normals[3 * v + axis] = normal[axis];
    }
}

}  // namespace

int32_t CComponent::LoadDomainFaceArrows(CVisualizationObject* object, CArrowSetList* list) {
  if (!object || !list || object->GetKind() != 17) return 0;
  IQVNamedItem* faces = object->Query<IQVNamedItem>(IID_IQVNamedItem);
  if (!faces) return 0;
  VARIANT ids;
  VariantInit(&ids);
  const HRESULT hr = faces->GetDisplayFaceIds(&ids);
  Release(faces);
  const std::vector<std::wstring> texts = SUCCEEDED(hr) ? VariantTexts(ids) : std::vector<std::wstring>();
  VariantClear(&ids);
  if (texts.empty()) return 0;
  CDoc* doc = GetOwner();
  double domain[6] = {};
  if (doc) doc->GetDomainBox(domain);
  CFacePointBuffer points;
  std::vector<std::wstring> hostFaces;
  int32_t total = 0;
  try {
    for (const std::wstring& id : texts) {
      const int f = DomainFaceOf(id);
      if (f < 0) {
        // Not one of the six domain faces, so it is kept for the project to resolve after the
        // loop.
        hostFaces.push_back(id);
        continue;
      }
      float quad[18], normals[18], o[3], d[3];
      DomainQuad(domain, f, quad, normals);
      double box[6];
      std::copy(domain, domain + 6, box);
      // Face f lies at domain[f], so both limits of its axis take that value and the box becomes
      // flat: f = 3 puts domain[3] into box[2] and box[3].
      box[2 * (f / 2)] = box[2 * (f / 2) + 1] = domain[f];
      if (!GetTriangleFrame(quad, normals, o, d)) continue;
      // The first try spaces the points at a twentieth of the model size.
      float spacing = static_cast<float>(m_modelSize * 0.05);
      CFacePointBuffer pass;
      for (int32_t n = 1; n <= kMaxPasses; ++n) {
        GetPlanarFacePoints2(&pass, 6, quad, normals, box, spacing, o, d);
        const int32_t found = pass.GetCount();
        // Tested before the spacing changes, so the points kept belong to the last spacing used.
        if (n == kMaxPasses || (found >= kMinimumArrows && found <= kMaximumArrows)) break;
        // Too few points tighten the spacing and too many widen it: from 0.1 it goes to about
        // 0.067 or to 0.15.
        spacing = static_cast<float>(spacing * (found < kMinimumArrows ? 0.6666666666666666 : 1.5));
      }
      for (int32_t k = 0; k < pass.GetCount(); ++k) {
        SFacePointEntry* entry = points.Append();
        if (entry) *entry = pass.At(k);
      }
    }
    // One set for every domain-face point, made also when it holds none.
    const int32_t n = points.GetCount();
    float* positions = nullptr;
    float* directions = nullptr;
    if (n > 0) {
      positions = static_cast<float*>(m_malloc(static_cast<uint32_t>(n) * 12u, mem__Unknown));
      directions = static_cast<float*>(m_malloc(static_cast<uint32_t>(n) * 12u, mem__Unknown));
    }
    // If either array is missing the count is 0, so the copy loop below does not touch a null
    // pointer.
    auto* set = new ArrowSet(positions && directions ? n : 0, positions, directions);
    for (int32_t k = 0; k < set->count; ++k) {
      std::memcpy(positions + 3 * k, points.At(k).position, 12);
      std::memcpy(directions + 3 * k, points.At(k).direction, 12);
    }
    // The scale follows the diagonal of the box, not the spacing, so it is the same for all domain
    // faces: a diagonal of 10 gives 0.3.
    set->scale = 0.03f * m_boxDiagonal;
    list->push_back(set);
    total += set->count;
    IQVProject* project = doc ? doc->GetProjectInterface() : nullptr;
    // The remaining identifiers go to the project in one call, and their arrows count towards the
    // same total, so the result is 1 even if no domain face had points.
    if (!hostFaces.empty() && project) {
      VARIANT names, bodies;
      VariantInit(&names);
      VariantInit(&bodies);
      PutTexts(hostFaces, &names);
      if (SUCCEEDED(project->GetPostBodies(&names, &bodies)))
        total += AddPostBodyArrows(bodies, list, kMinimumArrows, kMaximumArrows);
      VariantClear(&names);
      VariantClear(&bodies);
    }
  } catch (...) {
    PostJournal("ERROR in CCutAttr::LoadDomainFaceArrows\n");
  }
  // The empty set appended above does not count as success; at least one arrow is needed.
  return total > 0 ? 1 : 0;
}

int32_t CComponent::PrepareOwnDisplay(IQVPorousFeatureItem* item) {
  if (!item) return 0;
  IQVDisplayPart* part = nullptr;
  if (item->GetDisplayPart(&part) != S_OK || !part) {
    // The part may have been set although the code was not S_OK, so it is released here too.
    Release(part);
    return 0;
  }
  int16_t built = 0;
  // Building is tried only when the state could be read and is 0; a failed read gives 0 without
  // building, and a display already built gives 1 at once.
  bool ready = part->GetBuilt(&built) == S_OK;
  if (ready && built == 0) {
    CDoc* doc = GetOwner();
    ready = item->BuildDisplay(doc ? doc->GetProjectInterface() : nullptr) == S_OK;
  }
  Release(part);
  return ready ? 1 : 0;
}
