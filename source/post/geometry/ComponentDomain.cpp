// Plot geometry and the computational domain: the 2D trim and boundary
// planes, the porous bodies of the faces database, and keeping the plots
// inside the domain after a load.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"
#include "post/render/ModelView.h"
#include "post/plots/CQVPostGeomPlot.h"
#include "post/plots/CQVPostRefPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CRefItem.h"
#include "post/plots/stored_records.h"
#include "post/tasks/HostGeometryCalls.h"
#include "postapi/IPostBody.h"

namespace {

// Takes null, so cleanup code can hand over pointers that a failed query left unset.
void Release(IUnknown* p) {
  if (p) p->Release();
}

// The smallest box holding both (per-axis pairs).
void UnionBox(const double a[6], const double b[6], double out[6]) {
  // An x pair of 0..2 merged with one of -1..1 gives -1..2.
  for (int axis = 0; axis < 3; ++axis) {
    out[2 * axis] = std::min(a[2 * axis], b[2 * axis]);
    out[2 * axis + 1] = std::max(a[2 * axis + 1], b[2 * axis + 1]);
  }
}

double Diagonal(const double box[6]) {
  // A box of 0..3, 0..4, 0..0 has extents 3, 4 and 0 and so a diagonal of 5.
  const double d[3] = {box[1] - box[0], box[3] - box[2], box[5] - box[4]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The point on the boundary of `domain` normal to axis k (1-based) on the
// maximum (side 1) or minimum side (side -1), at the middle of the others.
void BoundaryCentre(const double domain[6], int k, int side, double point[3]) {
  // Every coordinate starts at the middle and the one on axis k is then overwritten: for a domain
  // of 0..2, 0..4, 0..6 with k = 3 and side 1 the point is (1, 2, 6).
  for (int axis = 0; axis < 3; ++axis) point[axis] = (domain[2 * axis] + domain[2 * axis + 1]) / 2;
  point[k - 1] = side > 0 ? domain[2 * (k - 1) + 1] : domain[2 * (k - 1)];
}

// The elements of a VARIANT array of objects, one reference each.
std::vector<IUnknown*> ObjectsOf(const VARIANT& v) {
  std::vector<IUnknown*> out;
  if (!(V_VT(&v) & VT_ARRAY) || !V_ARRAY(&v)) return out;
  // With hi at -1, a failed read of the upper bound leaves an empty range for a zero-based array,
  // and the loop does not run.
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(V_ARRAY(&v), 1, &lo);
  SafeArrayGetUBound(V_ARRAY(&v), 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    IUnknown* element = nullptr;
    if (SUCCEEDED(SafeArrayGetElement(V_ARRAY(&v), &i, &element))) out.push_back(element);
  }
  return out;
}

// The host body behind a post body: its entity queried for the body.
IHostModelerBody* HostBodyOf(IUnknown* element) {
  IPostBody* post = nullptr;
  IDispatch* entity = nullptr;
  IHostModelerBody* body = nullptr;
  // Each step runs only after the one before it gave a pointer. The two intermediate interfaces
  // are released on every path, and the caller owns the reference on the returned body, which is
  // null when any step fails.
  if (element && SUCCEEDED(element->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(&post))) && post &&
      SUCCEEDED(post->GetEntity(&entity)) && entity)
    entity->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&body));
  Release(entity);
  Release(post);
  return body;
}

}  // namespace

// Five times the diagonal of the domain and model box together, so that a block placed on a domain
// face reaches past the whole model: a united box of 3 x 4 x 0 gives 25. Without a document the
// domain stays all zeros and the union takes in the origin.
double CComponent::DomainBlockSize() {
  double domain[6] = {};
  CDoc* doc = GetOwner();
  if (doc) doc->GetDomainBox(domain);
  double both[6];
  UnionBox(domain, m_modelBox, both);
  return 5.0 * Diagonal(both);
}

// Cuts away what lies beyond the domain along the plane axis by subtracting one large block per
// side. It returns 1 when there is nothing to do and 0 when the modeler or a block cannot be had;
// in that case the body list has not been touched yet.
int32_t CComponent::TrimBodiesFor2D(CHostBodyList* bodies) {
  CDoc* doc = GetOwner();
  if (!doc || !bodies) return 1;
  LONG problem = 0, k = 0;
  doc->GetProblemType(&problem);
  doc->GetPlaneAxis(&k);
  // The axis number is 1-based and is used as an index below, so anything outside 1..3 must stop
  // here.
  if (k < 1 || k > 3) return 1;
  double domain[6] = {};
  doc->GetDomainBox(domain);
  const double size = DomainBlockSize();
  IHostModeler* modeler = postgeom::HostModeler();
  if (!modeler) return 0;
  CHostBodyList blocks;
  for (int side : {1, -1}) {
    double values[9] = {};
    BoundaryCentre(domain, static_cast<int>(k), side, values);
    // Entries 0 to 2 hold the point on the boundary, 3 to 5 the outward direction and 6 to 8 the
    // three sizes. For k = 2 and side -1 this sets values[4] to -1.
    values[3 + k - 1] = side;
    values[6] = values[7] = values[8] = size;
    IHostModelerBody* block = nullptr;
    if (FAILED(modeler->CreateBox(values, &block)) || !block) {
      modeler->Release();
      // When the second block fails, the first is already in the list and has to be released with
      // it.
      CTess::ReleaseList(&blocks);
      return 0;
    }
    blocks.push_back(block);
  }
  modeler->Release();
  m_tess.SubtractBodies(bodies, &blocks);
  CTess::ReleaseList(&blocks);
  return 1;
}

// Appends two sheets, one on each domain boundary across the plane axis, and only for problem type
// 1. If the second sheet fails the result is 0 but the first is already in the caller's list, so
// the caller has to release the list on failure too.
int32_t CComponent::AddInternal2DPlanes(CHostBodyList* bodies) {
  CDoc* doc = GetOwner();
  if (!doc || !bodies) return 1;
  LONG problem = 0, k = 0;
  doc->GetProblemType(&problem);
  doc->GetPlaneAxis(&k);
  if (problem != 1 || k < 1 || k > 3) return 1;
  double domain[6] = {}, clip[6];
  doc->GetDomainBox(domain);
  // The clip box is the union and not the domain alone, so the sheets are not limited to the
  // domain where the model is larger.
  UnionBox(domain, m_modelBox, clip);
  for (int side : {1, -1}) {
    TCutPlaneData plane;
    BoundaryCentre(domain, static_cast<int>(k), side, plane.origin);
    plane.normal[k - 1] = side;
    // The in-plane axis must not be parallel to the normal: the z normal of k = 3 takes x, the
    // other two take z.
    if (k == 3) plane.axis[0] = 1.0;
    else plane.axis[2] = 1.0;
    IHostModelerBody* sheet = nullptr;
    if (!m_tess.MakeCutPlaneSheet(plane, &sheet, clip)) return 0;
    bodies->push_back(sheet);
  }
  return 1;
}

// The first successful call walks the faces database and keeps copies in m_tess; later calls are
// served from those copies. The list should be empty on entry, because the whole of it is stored
// as the cache, while the region indexes cover only the bodies added here.
int32_t CComponent::GetPorousBodies(CHostBodyList* bodies, const int32_t* item) {
  CDoc* doc = GetOwner();
  IQVProject* project = doc ? doc->GetProjectInterface() : nullptr;
  if (!bodies) return 0;
  int16_t porous = 0;
  // No project, an unreadable flag or a flag of zero all count as success with no bodies added.
  if (!project || FAILED(project->GetPorousRegionFlag(&porous)) || !porous) return 1;
  // Only a non-empty cache is used, so a walk that found no bodies is repeated on the next call.
  if (!m_tess.m_porousBodies.empty()) return m_tess.CopyBodies(m_tess.m_porousBodies, bodies, &m_tess.m_porousRegions, item);
  VARIANT media;
  VariantInit(&media);
  project->GetPorousBodies(&media);
  if (V_VT(&media) == VT_EMPTY) return 1;
  std::vector<IUnknown*> list = ObjectsOf(media);
  // The list holds its own reference on each element, so the variant can be cleared before the
  // elements are used.
  VariantClear(&media);
  IGeometryDB* database = doc->GetFacesDatabase();
  if (list.empty() || !database) {
    // This exit skips the loop that would otherwise release the media.
    for (IUnknown* medium : list) Release(medium);
    return 0;
  }
  int32_t items = 0;
  database->GetGeometryCount(&items);
  CRegionIndexList regions;
  for (IUnknown* medium : list) {
    IPostBody* post = nullptr;
    medium->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(&post));
    // Every medium is asked against every database item.
    for (int32_t j = 0; post && j < items; ++j) {
      VARIANT answer;
      VariantInit(&answer);
      database->GetItemBodies(post, j, &answer);
      for (IUnknown* element : ObjectsOf(answer)) {
        IHostModelerBody* body = HostBodyOf(element);
        IHostModelerBody* copy = nullptr;
        if (body && SUCCEEDED(body->Copy(&copy)) && copy) {
          bodies->push_back(copy);
          // Regions runs parallel to the bodies: if item 2 yields two bodies, it receives 2, 2.
          // Both entries are added only once the copy exists, which keeps the two lists in step.
          regions.push_back(j);
        }
        Release(body);
        element->Release();
      }
      VariantClear(&answer);
    }
    Release(post);
    medium->Release();
  }
  // The cache is filled before KeepRegion receives the caller's lists by pointer. In the other
  // order, a call for one item could leave the cache short for a later call that asks for another.
  m_tess.CopyBodies(*bodies, &m_tess.m_porousBodies);
  m_tess.m_porousRegions = regions;
  return m_tess.KeepRegion(bodies, &regions, item);
}

// Measures the eight domain corners along the plane normal, stores that span as the allowed offset
// range and moves an offset outside it to the middle. With a domain of 0..2 on each axis, origin 0
// and normal (0, 0, 2), the range is 0..2; an offset of 3 becomes 1 and the result is 0, meaning
// changed.
int32_t CComponent::CenterPlaneInDomain(CRefItemEx* reference) {
  CDoc* doc = GetOwner();
  if (!reference || !doc) return 0;
  double domain[6] = {};
  doc->GetDomainBox(domain);
  const double* n = reference->normal;
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Written as a negation so that a NaN length is refused along with zero; either would spoil the
  // division below.
  if (!(length > 0.0)) return 0;
  // Each entry indexes the domain's min/max pairs, so {1, 2, 5} is maximum x, minimum y, maximum
  // z.
  static constexpr int kCorners[8][3] = {{0, 2, 4}, {0, 3, 4}, {1, 3, 4}, {1, 2, 4},
                                         {0, 2, 5}, {0, 3, 5}, {1, 3, 5}, {1, 2, 5}};
  double lo = std::numeric_limits<double>::max(), hi = -lo;
  for (const auto& corner : kCorners) {
    double d = 0.0;
    for (int axis = 0; axis < 3; ++axis) d += (domain[corner[axis]] - reference->origin[axis]) * n[axis];
    // Dividing by the length makes this a true distance, so the normal need not be a unit vector.
    d /= length;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  reference->offsetMin = lo;
  reference->offsetMax = hi;
  if (lo <= reference->offset && reference->offset <= hi) return 1;
  const double old = reference->offset;
  reference->offset = (lo + hi) / 2;
  return reference->offset == old ? 1 : 0;
}

// Returns 1 when the box was left alone and 0 when a bound moved; a missing box or document counts
// as unchanged. With a domain of 0..10, a pair of -2..12 becomes 0..10 and the result is 0.
int32_t CComponent::ClampBoxToDomain(double box[6]) {
  CDoc* doc = GetOwner();
  if (!box || !doc) return 1;
  double domain[6] = {};
  doc->GetDomainBox(domain);
  int32_t same = 1;
  for (int axis = 0; axis < 3; ++axis) {
    double& lo = box[2 * axis];
    double& hi = box[2 * axis + 1];
    // A NaN compares false with everything, so the lower bound needs its own test to be replaced.
    if (std::isnan(lo) || lo < domain[2 * axis]) {
      lo = domain[2 * axis];
      same = 0;
    }
    if (hi > domain[2 * axis + 1]) {
      hi = domain[2 * axis + 1];
      same = 0;
    }
  }
  return same;
}

// The planes of cut plots and 3D profiles are re-centred, and the boxes of
// the geometric plots, the view settings' clip boxes and the views' boxes
// clamped; every element is handled even after a change.
int32_t CComponent::ClampPlotsToDomain() {
  CDoc* doc = GetOwner();
  if (!doc) return 1;
  int32_t result = 1;
  auto clampBox = [&](CQVPostPlot* feature) {
    // The cast gives null for plots that are not geometric, and those are skipped.
    auto* geometric = dynamic_cast<CQVPostGeomPlot*>(feature);
    if (geometric && !ClampBoxToDomain(geometric->GetBoxAddress())) result = 0;
  };
  for (const CMapStringToFeature* map : {&doc->m_cutPlots, &doc->m_profiles3D}) {
    map->ForEach([&](const std::wstring&, CQVPostPlot* feature) {
      auto* plot = dynamic_cast<CQVPostRefPlot*>(feature);
      // Only the first reference is looked at, and it is moved only if it is a CRefItemEx.
      if (plot && plot->references.GetSize() >= 1 && plot->references[0]) {
        auto* plane = dynamic_cast<CRefItemEx*>(plot->references[0]);
        if (plane && !CenterPlaneInDomain(plane)) result = 0;
      }
      // Runs whether or not a plane was found, since the plane and the box are adjusted
      // independently.
      clampBox(feature);
    });
  }
  doc->m_surfacePlots.ForEach([&](const std::wstring&, CQVPostPlot* feature) { clampBox(feature); });
  doc->m_viewSettings.ForEach([&](const std::wstring&, CQVPostPlot* feature) {
    auto* settings = dynamic_cast<CQVPostViewSettings*>(feature);
    if (settings && !ClampBoxToDomain(settings->clipBox)) result = 0;
  });
  for (CModelView* view : doc->GetViews())
    if (view && !ClampBoxToDomain(view->m_box)) result = 0;
  return result;
}
