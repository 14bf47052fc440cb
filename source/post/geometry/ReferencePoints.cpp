// The geometry behind a point plot's references: a plane reference stands
// for its section of the fluid, a face reference for the face itself (as a
// sheet of its own: a boolean with the region it bounds would only meet it
// at its boundary; a face of the host's selection gives it through the
// host's face); sketches, curves and edges give their length and their
// points through the samplers along them.
#include <vector>

#include "hostapi/IHostModeler.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostSketch.h"
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"
#include "post/plots/CRefItem.h"
#include "post/plots/stored_records.h"

namespace {

template <class T>
T* Query(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &out))) return nullptr;
  return static_cast<T*>(out);
}

// The summed lengths of a chain of segments as the host reports them.
double ChainLength(IHostCurveSegment* segment) {
  double total = 0.0;
  while (segment) {
    IHostCurve* curve = nullptr;
    double t0 = 0.0, t1 = 0.0, length = 0.0;
    if (segment->GetCurve(&curve) == S_OK && curve && segment->GetParameterRange(&t0, &t1) == S_OK &&
        curve->GetLength(t0, t1, &length) == S_OK)
      total += length;
    if (curve) curve->Release();
    IHostCurveSegment* next = nullptr;
    if (segment->GetNext(&next) != S_OK) next = nullptr;
    segment->Release();
    segment = next;
  }
  return total;
}

template <class Owner>
double OwnedChainLength(IUnknown* entity, REFIID iid) {
  IHostFeature* feature = Query<IHostFeature>(entity, IID_IHostFeature);
  IUnknown* object = nullptr;
  Owner* owner = nullptr;
  if (feature && feature->GetSpecificFeature(&object) == S_OK) owner = Query<Owner>(object, iid);
  IHostCurveSegment* first = nullptr;
  if (owner && owner->GetFirstSegment(&first) != S_OK) first = nullptr;
  const double length = ChainLength(first);
  if (owner) owner->Release();
  if (object) object->Release();
  if (feature) feature->Release();
  return length;
}

}  // namespace

int32_t CComponent::CutReferenceBody(CRefItem* reference, CHostBodyList* bodies) {
  if (!reference || !bodies) return 0;
  if (reference->refType == qvRefPlane) {
    auto* plane = dynamic_cast<CRefItemEx*>(reference);
    CDoc* doc = GetOwner();
    double box[6];
    if (!plane || !doc || doc->GetDomainBox(box) != S_OK) return 0;
    TCutPlaneData data;
    for (int k = 0; k < 3; ++k) {
      data.origin[k] = plane->origin[k];
      data.normal[k] = plane->normal[k];
      data.axis[k] = plane->axis[k];
    }
    data.offset = plane->offset;
    data.scale = plane->scale;
    return m_tess.GetFluidSection(bodies, data, box, 0, nullptr) && !bodies->empty() ? 1 : 0;
  }
  IHostModelerFace* face = Query<IHostModelerFace>(reference->boundEntity, IID_IHostModelerFace);
  if (!face) {
    // A face of the host's selection (a face entity) gives its sheet
    // through the host's face.
    return GetReferenceFaceBodies(reference->boundEntity, bodies);
  }
  IHostModelerBody* sheet = nullptr;
  if (face->CreateSheetBody(&sheet) != S_OK) sheet = nullptr;
  face->Release();
  if (!sheet) return 0;
  bodies->push_back(sheet);
  return 1;
}

double CComponent::GetReferenceLength(CRefItem* reference) {
  if (!reference || !reference->boundEntity) return 0.0;
  IUnknown* entity = reference->boundEntity;
  switch (reference->refType) {
    case qvRefEntity9:
      return OwnedChainLength<IHostSketch>(entity, IID_IHostSketch);
    case qvRefEntity26:
      return OwnedChainLength<IHostReferenceCurve>(entity, IID_IHostReferenceCurve);
    case qvRefEntity: {
      IHostEdge* edge = Query<IHostEdge>(entity, IID_IHostEdge);
      IHostCurve* curve = nullptr;
      double record[kHostCurveRecordSize], length = 0.0;
      if (!edge || edge->GetCurve(&curve) != S_OK || !curve || edge->GetCurveParams(record) != S_OK ||
          curve->GetLength(record[6], record[7], &length) != S_OK)
        length = 0.0;
      if (curve) curve->Release();
      if (edge) edge->Release();
      return length;
    }
    default:
      return 0.0;
  }
}

int32_t CComponent::PlacePointsOnEntity(CRefItem* reference, int32_t* count, float** points) {
  if (!reference || !count || !points) return 0;
  switch (reference->refType) {
    case qvRefEntity9: return GetSketchPoints(reference->boundEntity, points, count);
    case qvRefEntity26: return GetCurvePoints(reference->boundEntity, points, count);
    case qvRefEntity: return GetEdgePoints(reference->boundEntity, points, count);
    default: return 0;
  }
}
