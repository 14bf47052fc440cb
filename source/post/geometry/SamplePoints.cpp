// Sample points along sketches, reference curves and edges: a wanted
// number of points spread along the referenced geometry, moved into model
// coordinates by the entity's component, and kept only inside the
// computational domain. Also the arrows on the faces of a selection.
#include <cmath>
#include <cstring>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostSketch.h"
#include "hostapi/IQVArrowFeatures.h"
#include "hostapi/IQVProject.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"
#include "post/geometry/Transform.h"
#include "post/render/ArrowGeometry.h"
#include "post/render/CVisualizationObject.h"
#include "post/tasks/CParamTableThread.h"

namespace {

// Turns sketches, reference curves and edges into arrays of float triples in model coordinates,
// and loads the arrows for a face selection. For curves and edges the points are spread evenly
// over the parameter range, moved by the component's placement, and dropped outside the domain. A
// sketch is sampled by step size instead, so its step is halved in on until the count fits or this
// many samplings are spent. In the three point methods `count` brings the wanted number in and
// takes the real one out, and HandOut makes the array that the caller receives.
constexpr int kMaxSketchSamplings = 50;

// The pointer returned is a counted reference that the caller must release. A null object gives
// null.
template <class T>
T* Query(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &out))) return nullptr;
  return static_cast<T*>(out);
}

// Clears the pointer as well, so a second call on it does nothing.
template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The entity's feature's own object as interface T, or null.
template <class T>
T* SpecificFeature(IUnknown* entity, REFIID iid) {
  IHostFeature* feature = Query<IHostFeature>(entity, IID_IHostFeature);
  IUnknown* object = nullptr;
  T* out = nullptr;
  if (feature && feature->GetSpecificFeature(&object) == S_OK) out = Query<T>(object, iid);
  // Only the intermediate objects are let go; `out` holds a reference of its own, which passes to
  // the caller.
  Release(object);
  Release(feature);
  return out;
}

// The placement of the entity's component, or the identity in a part.
TTransform ComponentTransform(IUnknown* entity) {
  TTransform t;
  IHostEntity* asEntity = Query<IHostEntity>(entity, IID_IHostEntity);
  IHostComponent* component = nullptr;
  double m[16];
  if (asEntity && asEntity->GetComponent(&component) == S_OK && component && component->GetTransform(m) == S_OK) {
    // The first nine numbers are the rotation and the next three the shift. The scale is set to 1
    // and not read from the host's matrix.
    std::memcpy(t.rotation, m, sizeof t.rotation);
    std::memcpy(t.translation, m + 9, sizeof t.translation);
    t.scale = 1.0;
  }
  Release(component);
  Release(asEntity);
  return t;
}

// Moves the point and appends it when it lies in the domain.
void KeepInDomain(const CComponent& component, const double p[3], const TTransform& t, std::vector<float>* list) {
  double moved[3];
  TransformPoint(moved, p, t);
  // The domain is tested in model coordinates, so the move has to come first. Dropped points are
  // not replaced, which is why fewer can come out than were asked for.
  if (!component.IsPointInDomain(moved)) return;
  for (double v : moved) list->push_back(static_cast<float>(v));
}

// k points along one parameter range; one point goes to the range's start.
template <class Evaluate>
void SpreadAlong(int32_t k, double start, double end, Evaluate evaluate, const CComponent& component,
                 const TTransform& t, std::vector<float>* list) {
  for (int32_t j = 0; j < k; ++j) {
    // Both ends are included: five points on 0 to 1 fall at 0, 0.25, 0.5, 0.75 and 1. A single
    // point is handled apart, as k - 1 would divide by zero.
    const double at = k == 1 ? start : start + j * (end - start) / (k - 1);
    double p[3];
    if (evaluate(at, p)) KeepInDomain(component, p, t, list);
  }
}

// *count = floats / 3; the array when there are points. 1 with points.
int32_t HandOut(std::vector<float>* list, float** points, int32_t* count) {
  *count = static_cast<int32_t>(list->size() / 3);
  *points = nullptr;
  if (*count > 0) {
    *points = static_cast<float*>(m_malloc(static_cast<uint32_t>(list->size() * sizeof(float)), mem__Unknown));
    // When the allocation fails, the count goes to 0 with the null array, so the two always agree.
    if (!*points) *count = 0;
    else std::memcpy(*points, list->data(), list->size() * sizeof(float));
  }
  list->clear();
  return *count > 0 ? 1 : 0;
}

// The drawing's sampling: a cell edge of 1, so that the factor is the
// step itself; no box (nothing is clipped without a plot).
class CUnitEdgeMesh final : public ISketchMesh {
 public:
  double SmallestCellEdge(const double*) override { return 1.0; }
  void DomainBox(double box[6]) override {
    for (int i = 0; i < 6; ++i) box[i] = 0.0;
  }
};

// Carries a counted reference to the segment without a destructor; GetCurvePoints releases it
// after sampling.
struct SSegment {
  IHostCurveSegment* segment;
  double length, start, end;
};

// The sketch's own points, moved by the inverse of its placement.
bool AppendSketchPoints(IHostSketch* sketch, std::vector<float>* list) {
  // A sketch without points of its own is a success. A false makes GetSketchPoints throw away the
  // sampled points too.
  LONG k = 0;
  if (sketch->GetSketchPointCount(&k) != S_OK) return false;
  if (k <= 0) return true;
  TTransform placement, inverse;
  // The host writes its doubles straight into the struct, so the layout of TTransform has to match
  // the host's order.
  if (sketch->GetTransform(reinterpret_cast<double*>(&placement)) != S_OK) return false;
  if (!ComputeRefCoordinateSystem(placement, &inverse)) return false;
  // 24 bytes are the three doubles of one point.
  double* values = static_cast<double*>(m_malloc(static_cast<uint32_t>(k) * 24u, mem__Unknown));
  if (!values) return false;
  const bool read = sketch->GetSketchPoints(k, values) == S_OK;
  // A failed read skips the loop but still reaches the m_free below. These points are not tested
  // against the domain.
  for (LONG i = 0; read && i < k; ++i) {
    double moved[3];
    TransformPoint(moved, values + 3 * i, inverse);
    for (double v : moved) list->push_back(static_cast<float>(v));
  }
  m_free(&values);
  return read;
}

}  // namespace

int32_t CComponent::GetSketchPoints(IUnknown* entity, float** points, int32_t* count) {
  if (!points || !count) return 0;
  IHostSketch* sketch = SpecificFeature<IHostSketch>(entity, IID_IHostSketch);
  if (!sketch) return 0;
  // Read now, since HandOut overwrites *count.
  const int32_t wanted = *count;
  // The list holds floats, three to a point, so 10 wanted points mean 30 entries. A negative wish
  // counts as 0.
  const size_t exact = 3 * static_cast<size_t>(std::max(wanted, 0));
  const float diagonal = m_boxDiagonal;
  // The search keeps the step between `lo`, which gives too many points, and `hi`, which gives too
  // few.
  float lo = 0.0f, hi = 200.0f * diagonal;
  // The first guess spreads the wanted points along the box diagonal; with none wanted the
  // division is avoided.
  float step = wanted > 0 ? diagonal / static_cast<float>(wanted) : diagonal;
  std::vector<float> list;
  for (int sampling = 1;; ++sampling) {
    {
      CUnitEdgeMesh mesh;
      CParamTableThread sampler(GetOwner(), nullptr, entity, step, 1, &mesh);
      sampler.Evaluate();
      sampler.CollectPoints(&list);
    }
    // Leaves before the list is cleared, so after the last sampling its points are kept even if
    // their number is not the wanted one.
    if (list.size() == exact || sampling >= kMaxSketchSamplings) break;
    // Too many points need a longer step, too few a shorter one. With diagonal 1 and 10 points
    // wanted the first step is 0.1: too many makes the next (0.1 + 200) / 2 = 100.05, too few
    // makes it 0.05.
    if (list.size() > exact) lo = step;
    else hi = step;
    step = (lo + hi) / 2.0f;
    list.clear();
  }
  // Added after the search and not counted in it, so the result can hold more points than were
  // wanted.
  const bool ok = AppendSketchPoints(sketch, &list);
  sketch->Release();
  if (!ok) {
    list.clear();
    return 0;
  }
  HandOut(&list, points, count);
  // Success even with no points, when *points is null and *count is 0; curves and edges return 0
  // in that case.
  return 1;
}

int32_t CComponent::GetCurvePoints(IUnknown* entity, float** points, int32_t* count) {
  if (!points || !count) return 0;
  IHostFeature* feature = Query<IHostFeature>(entity, IID_IHostFeature);
  if (!feature) return 0;
  feature->Release();
  const TTransform t = ComponentTransform(entity);
  IHostReferenceCurve* curve = SpecificFeature<IHostReferenceCurve>(entity, IID_IHostReferenceCurve);
  if (!curve) return 0;
  std::vector<SSegment> segments;
  double total = 0.0;
  IHostCurveSegment* segment = nullptr;
  if (curve->GetFirstSegment(&segment) != S_OK) segment = nullptr;
  while (segment) {
    IHostCurve* under = nullptr;
    SSegment record{segment, 0.0, 0.0, 0.0};
    const bool measured = segment->GetCurve(&under) == S_OK && under &&
                          segment->GetParameterRange(&record.start, &record.end) == S_OK &&
                          under->GetLength(record.start, record.end, &record.length) == S_OK;
    Release(under);
    IHostCurveSegment* next = nullptr;
    // The next segment is fetched before the current one may be released.
    if (segment->GetNext(&next) != S_OK) next = nullptr;
    if (measured) {
      segments.push_back(record);
      total += record.length;
    } else {
      // A segment that cannot be measured is left out and gets no share of the points.
      segment->Release();
    }
    segment = next;
  }
  curve->Release();
  std::vector<float> list;
  for (SSegment& s : segments) {
    const int32_t left = *count;
    // Each segment gets its share of what is left, by length, and then both remainders shrink, so
    // rounding does not add up. With 10 points on three equal segments the shares are 3, 4 and 3.
    // If no length remains, the segment takes all the points left.
    const int32_t k = total > 0.0 ? static_cast<int32_t>(std::trunc(left * s.length / total + 0.5)) : left;
    *count = left - k;
    total -= s.length;
    auto at = [&s](double parameter, double p[3]) { return s.segment->Evaluate(parameter, p) == S_OK; };
    // Segments are sampled with both their ends, so a joint can receive a point from each side.
    SpreadAlong(k, s.start, s.end, at, *this, t, &list);
    s.segment->Release();
  }
  return HandOut(&list, points, count);
}

int32_t CComponent::GetEdgePoints(IUnknown* entity, float** points, int32_t* count) {
  if (!points || !count) return 0;
  IHostEdge* edge = Query<IHostEdge>(entity, IID_IHostEdge);
  if (!edge) return 0;
  const TTransform t = ComponentTransform(entity);
  std::vector<float> list;
  double record[kHostCurveRecordSize];
  IHostCurve* curve = nullptr;
  double length = 0.0;
  if (edge->GetCurve(&curve) == S_OK && curve && edge->GetCurveParams(record) == S_OK &&
      curve->GetLength(record[6], record[7], &length) == S_OK) {
    auto at = [edge](double parameter, double p[3]) { return edge->Evaluate(parameter, p) == S_OK; };
    // Entries 6 and 7 of the record are the edge's parameter range. The length is asked for only
    // as a check that the range can be measured; its value is not used.
    SpreadAlong(*count, record[6], record[7], at, *this, t, &list);
  }
  Release(curve);
  edge->Release();
  // If the curve could not be read the list is empty, which gives a null array, a count of 0 and
  // the result 0.
  return HandOut(&list, points, count);
}

int32_t CComponent::LoadFaceArrows(CVisualizationObject* object, CArrowSetList* list) {
  if (!object || !list) return 0;
  IQVFaceArrowsFeature* feature = object->Query<IQVFaceArrowsFeature>(IID_IQVFaceArrowsFeature);
  if (!feature) return 0;
  VARIANT first, second, bodies;
  VariantInit(&first);
  VariantInit(&second);
  VariantInit(&bodies);
  int32_t total = 0;
  feature->GetSelection(&first, &second);
  feature->Release();
  // An empty second selection means there are no faces, and the project is not asked. The first
  // selection is only fetched and cleared.
  if (V_VT(&second) != VT_EMPTY) {
    CDoc* doc = GetOwner();
    IQVProject* project = doc ? doc->GetProjectInterface() : nullptr;
    IUnknown* service = nullptr;
    IQVBodyService* bodyService = nullptr;
    if (project && project->GetBodyService(&service) == S_OK)
      bodyService = Query<IQVBodyService>(service, IID_IQVBodyService);
    if (bodyService && SUCCEEDED(bodyService->GetPostBodies(&second, &bodies)))
      total = AddPostBodyArrows(bodies, list, 2, 50);
    Release(bodyService);
    Release(service);
  }
  // Clearing a variant that was never filled is harmless, so all paths after the calls can share
  // these lines.
  VariantClear(&first);
  VariantClear(&second);
  VariantClear(&bodies);
  return total > 0 ? 1 : 0;
}
