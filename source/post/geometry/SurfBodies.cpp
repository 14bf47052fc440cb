// Surface-plot faces: the face records of a surface plot (the faces it
// references, or every face of its region) and the faces-database indexes
// of its faces. Records made here have index -1 and the index list { -1 };
// the list's owner deletes them. The three plot queries write their timing
// line at every exit.
#include <vector>

#include "hostapi/IGeometryDB.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "platform/win/clock.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"
#include "post/geometry/CutSections.h"
#include "post/plots/CQVPostGeomPlot.h"
#include "post/plots/CQVPostPlot.h"
#include "postapi/IPostBody.h"

namespace {

using namespace postcut;

void Release(IUnknown* p) {
  if (p) p->Release();
}

class CTimingLine {
 public:
  explicit CTimingLine(const char* name) : m_name(name), m_start(qv::clock_ms()) {}
  ~CTimingLine() { PostJournal("%s %.2f\n", m_name, static_cast<double>(qv::clock_ms() - m_start) * 0.001f); }
  CTimingLine(const CTimingLine&) = delete;
  CTimingLine& operator=(const CTimingLine&) = delete;

 private:
  const char* m_name;
  int64_t m_start;
};

// The elements of a VARIANT array of objects, one reference each.
std::vector<IUnknown*> ObjectsOf(const VARIANT& v) {
  std::vector<IUnknown*> out;
  if (!(V_VT(&v) & VT_ARRAY) || !V_ARRAY(&v)) return out;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(V_ARRAY(&v), 1, &lo);
  SafeArrayGetUBound(V_ARRAY(&v), 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    IUnknown* element = nullptr;
    if (SUCCEEDED(SafeArrayGetElement(V_ARRAY(&v), &i, &element)) && element) out.push_back(element);
  }
  return out;
}

// A record of `entity` (the record takes over the caller's reference).
CFaceRecord* NewRecord(IUnknown* entity) {
  auto* record = new CFaceRecord;
  record->entity = entity;
  record->index = -1;
  record->indexes.Add(-1);
  return record;
}

// A record for every entity item of the array whose host object is a body.
void AddBodyRecords(const VARIANT& entities, qvpost::CIndexList* records) {
  for (IUnknown* element : ObjectsOf(entities)) {
    IPostBody* item = nullptr;
    IDispatch* object = nullptr;
    IHostModelerBody* body = nullptr;
    if (SUCCEEDED(element->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(&item))) && item &&
        SUCCEEDED(item->GetEntity(&object)) && object &&
        SUCCEEDED(object->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&body))) && body)
      records->AddTailPointer(NewRecord(body));
    Release(object);
    Release(item);
    element->Release();
  }
}

// Items of other regions are skipped; a region outside 0 to 2 takes all.
bool SkipsItem(int32_t region, int32_t state) {
  if (region == kRegionSolid) return state != 1 && state != 3;
  if (region == kRegionFluid || region == kRegionPorous) return state != 0;
  return false;
}

// The referenced faces of a plot need the reference binders, which this
// build does not have: nothing is collected.
bool CollectReferencedFaces(CQVPostPlot* plot) {
  if (ReferenceCount(plot) > 0)
    PostJournal("CComponent: the bodies of face references are not available in this build\n");
  return false;
}

// The plot's region: the key of its display map's first entry; false for
// a plot without a display map or with an empty one.
bool RegionOf(CQVPostPlot* plot, int32_t* region) {
  auto* geometry = dynamic_cast<CQVPostGeomPlot*>(plot);
  if (!geometry || geometry->medias.empty()) return false;
  *region = geometry->medias.entries().front().first;
  return true;
}

}  // namespace

int32_t CComponent::AddFaceItemRecords(IUnknown* faceItem, int32_t region, qvpost::CIndexList* records) {
  IGeometryDB* database = m_document ? m_document->GetFacesDatabase() : nullptr;
  if (!database || !records) return 0;
  IUnknown* project = m_document->GetProjectInterface();
  const int32_t count = ItemCount(database);
  for (int32_t k = 0; k < count; ++k) {
    if (SkipsItem(region, ItemState(database, k))) continue;
    VARIANT first, second;
    VariantInit(&first);
    VariantInit(&second);
    database->GetFeatureGeometryFaces(faceItem, project, k, &first, &second);
    AddBodyRecords(first, records);
    if (region != kRegionPorous) AddBodyRecords(second, records);
    VariantClear(&first);
    VariantClear(&second);
  }
  return 1;
}

int32_t CComponent::AddBodyFaceRecords(IUnknown* postBody, int32_t region, qvpost::CIndexList* records) {
  IGeometryDB* database = m_document ? m_document->GetFacesDatabase() : nullptr;
  if (!database || !records) return 0;
  const int32_t count = ItemCount(database);
  for (int32_t k = 0; k < count; ++k) {
    if (SkipsItem(region, ItemState(database, k))) continue;
    VARIANT entities;
    VariantInit(&entities);
    database->GetItemBodies(postBody, k, &entities);
    if (region != kRegionPorous) AddBodyRecords(entities, records);
    VariantClear(&entities);
  }
  return 1;
}

int32_t CComponent::GetFaceBodies3(CQVPostPlot* plot, qvpost::CIndexList* records) {
  CTimingLine timing("CComponent::GetFaceBodies3");
  int32_t region = 0;
  if (!m_document || !m_document->GetFacesDatabase() || !records || !RegionOf(plot, &region)) return 0;
  CollectReferencedFaces(plot);
  return 0;
}

int32_t CComponent::GetFacesIndexes(CQVPostPlot* plot, c_array* indexes) {
  CTimingLine timing("CComponent::GetFacesIndexes");
  int32_t region = 0;
  if (!m_document || !m_document->GetFacesDatabase() || !indexes || !RegionOf(plot, &region)) return 0;
  CollectReferencedFaces(plot);
  return indexes->GetCount() > 0 ? 1 : 0;
}

int32_t CComponent::GetSurfBodies4(CQVPostPlot* plot, qvpost::CIndexList* records, int32_t optionWord) {
  CTimingLine timing("CComponent::GetSurfBodies4");
  if (!m_document || !records) return 0;
  try {
    double domain[6] = {};
    m_document->GetDomainBox(domain);
    if (optionWord == 0) {
      GetFaceBodies3(plot, records);
      if (IsCancelled()) return 1;
      return records->IsEmpty() ? 0 : 1;
    }
    int32_t region = 0;
    if (!RegionOf(plot, &region)) return 0;
    if (region != kRegionPorous) {
      if (region == kRegionFluid || region == kRegionSolid) {
        if (IsCancelled()) return 1;
        PostJournal("CComponent::GetSurfBodies4: the faces of the solid/fluid interface are not available in this build\n");
        return 0;
      }
      return records->IsEmpty() ? 0 : 1;
    }
    CHostBodyList bodies;
    if (!GetPorousBodies(&bodies, nullptr)) return 0;
    int32_t early = -1;
    if (IsCancelled()) early = 1;
    else if (!ReplaceBodiesByFaceObjects(&bodies)) early = 0;
    else if (IsCancelled()) early = 1;
    if (early >= 0) {
      CTess::ReleaseList(&bodies);
      return early;
    }
    double clip[6];
    ClipBoxOf(plot, domain, clip);
    m_tess.ClipBodiesToBox(&bodies, domain, domain, 0);
    const int32_t result = m_tess.ClipBodiesToBox(&bodies, clip, domain, 1);
    TrimBodiesFor2D(&bodies);
    for (IHostModelerBody* object : bodies) records->AddTailPointer(NewRecord(object));
    bodies.clear();
    return records->IsEmpty() ? 0 : result;
  } catch (...) {
    PostJournal("ERROR in CComponent::GetSurfBodies4\n");
    return 0;
  }
}
