// Surface-plot faces: the face records of a surface plot (the faces it
// references, or every face of its region) and the faces-database indexes
// of its faces. Records made here have index -1 and the index list { -1 };
// the list's owner deletes them. The three plot queries write their timing
// line at every exit.
#include <algorithm>
#include <string>
#include <vector>

#include "hostapi/IGeometryDB.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IModelFace.h"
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
#include "post/plots/CQVPostRefPlot.h"
#include "post/plots/CRefItem.h"
#include "post/tasks/CPostBody.h"
#include "platform/com/bstr.h"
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

// The faces and feature bodies a plot references: for each face its
// entity (the reference's host interface) and its sheet body; for each
// feature the sheet body of its first face and the reference's identifier.
// Every entry holds one reference.
struct SReferencedFaces {
  SReferencedFaces() = default;
  SReferencedFaces(const SReferencedFaces&) = delete;
  SReferencedFaces& operator=(const SReferencedFaces&) = delete;
  ~SReferencedFaces() {
    for (IUnknown* entity : entities) Release(entity);
    CTess::ReleaseList(&sheets);
    CTess::ReleaseList(&featureBodies);
  }
  CHostEntityList entities;
  CHostBodyList sheets;
  CHostBodyList featureBodies;
  std::vector<std::wstring> featureIds;
};

// The face's identifier in the faces database; -1 when it has none.
LONG FaceIdOf(IUnknown* entity) {
  IHostFace* face = nullptr;
  LONG id = -1;
  if (entity && SUCCEEDED(entity->QueryInterface(IID_IHostFace, reinterpret_cast<void**>(&face))) && face &&
      FAILED(face->GetFaceId(&id)))
    id = -1;
  Release(face);
  return id;
}

// A face reference in a part: its face's sheet body with the entity.
void KeepPartFace(IUnknown* entity, SReferencedFaces* out) {
  IHostFace* face = nullptr;
  IUnknown* body = nullptr;
  if (!CComponent::GetFaceAndBody(entity, &face, &body)) return;
  IHostModelerBody* sheet = nullptr;
  if (SUCCEEDED(face->CreateSheetBody(&sheet)) && sheet) {
    entity->AddRef();
    out->entities.push_back(entity);
    out->sheets.push_back(sheet);
  }
  Release(body);
  face->Release();
}

// Collects the plot's face references (types 1 and 5) and, when asked, its
// feature references (type 6); a reference that cannot be bound is skipped.
void CollectReferencedFaces(CComponent* component, CDoc* doc, CQVPostPlot* plot, bool features,
                            SReferencedFaces* out) {
  auto* list = dynamic_cast<CQVPostRefPlot*>(plot);
  if (!list) return;
  const int32_t count = static_cast<int32_t>(list->references.GetSize());
  for (int32_t r = 0; r < count && !component->IsCancelled(); ++r) {
    CRefItem* reference = list->references[r];
    if (!reference) continue;
    if (!reference->boundEntity) {
      IUnknown* entity = nullptr;
      std::wstring name;
      if (!component->BindReferenceById(reference->entityKey, &entity, &name) || !entity) continue;
      reference->SetBoundEntity(entity);
    }
    IUnknown* entity = reference->boundEntity;
    if (reference->refType == 1 || reference->refType == 5) {
      if (doc->IsAssembly()) {
        CHostFaceList faces;
        component->GetAssemblyFaceEntities(entity, &out->entities, &faces, &out->sheets);
        for (IHostModelerFace* face : faces) Release(face);
      } else {
        KeepPartFace(entity, out);
      }
    } else if (reference->refType == 6 && features) {
      IHostModelerBody* body = nullptr;
      if (component->GetReferenceBody(entity, &body, nullptr) && body) {
        out->featureBodies.push_back(body);
        out->featureIds.push_back(reference->entityKey);
      }
    }
    component->SetProgressPos(20 * r / count);
  }
}

// The record of a face: its sheet body (a reference of its own), its
// identifier, and the indexes the faces database lists it under.
CFaceRecord* FaceRecord(IGeometryDB* database, IHostModelerBody* sheet, LONG id) {
  IHostModelerBody* copy = nullptr;
  if (!sheet || FAILED(sheet->Copy(&copy)) || !copy) return nullptr;
  auto* record = new CFaceRecord;
  record->entity = copy;
  record->index = static_cast<int32_t>(id);
  VARIANT indexes;
  VariantInit(&indexes);
  int16_t found = 0;
  if (SUCCEEDED(database->GetFaceIndexes(static_cast<int32_t>(id), &indexes, &found)) && found &&
      V_VT(&indexes) == (VT_ARRAY | VT_I4) && V_ARRAY(&indexes)) {
    const auto* values = static_cast<const int32_t*>(V_ARRAY(&indexes)->pvData);
    for (ULONG i = 0; i < V_ARRAY(&indexes)->rgsabound[0].cElements; ++i) record->indexes.Add(values[i]);
  }
  VariantClear(&indexes);
  return record;
}

// The identifiers of the model faces between the solids and the fluid;
// empty (and the journal's warning) when the database gives none.
std::vector<int32_t> SolidFluidFaceIds(IGeometryDB* database) {
  std::vector<int32_t> ids;
  VARIANT faces;
  VariantInit(&faces);
  database->GetSolidFluidFaces(&faces);
  for (IUnknown* element : ObjectsOf(faces)) {
    IModelFace* face = nullptr;
    int32_t id = -1;
    if (SUCCEEDED(element->QueryInterface(IID_IModelFace, reinterpret_cast<void**>(&face))) && face &&
        SUCCEEDED(face->GetId(&id)))
      ids.push_back(id);
    Release(face);
    element->Release();
  }
  VariantClear(&faces);
  if (ids.empty()) PostJournal("Warning: There is no SolidFluidModelFaces\n");
  return ids;
}

// The record of one face of the faces database's solid/fluid interface:
// the sheet of the host face it stands for, under its identifier; null
// when the item has no identifier or its face gives no sheet.
CFaceRecord* InterfaceFaceRecord(IGeometryDB* database, IUnknown* item) {
  IModelFace* model = nullptr;
  int32_t id = -1;
  const bool identified = SUCCEEDED(item->QueryInterface(IID_IModelFace, reinterpret_cast<void**>(&model))) &&
                          model && SUCCEEDED(model->GetId(&id));
  Release(model);
  if (!identified) return nullptr;
  IUnknown* entity = nullptr;
  IHostFace* face = nullptr;
  IHostModelerBody* sheet = nullptr;
  if (SUCCEEDED(item->QueryInterface(IID_IHostEntity, reinterpret_cast<void**>(&entity))) && entity &&
      SUCCEEDED(entity->QueryInterface(IID_IHostFace, reinterpret_cast<void**>(&face))) && face)
    face->CreateSheetBody(&sheet);
  CFaceRecord* record = sheet ? FaceRecord(database, sheet, id) : nullptr;
  Release(sheet);
  Release(face);
  Release(entity);
  return record;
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
  IGeometryDB* database = m_document ? m_document->GetFacesDatabase() : nullptr;
  if (!database || !records || !RegionOf(plot, &region)) return 0;
  SReferencedFaces kept;
  CollectReferencedFaces(this, m_document, plot, true, &kept);
  if (kept.entities.empty() && kept.featureBodies.empty()) return 0;
  auto id = kept.featureIds.begin();
  for (IHostModelerBody* body : kept.featureBodies) {
    CPostBody* wrapper = CPostBody::CreateFrom(body, nullptr, L"", false);
    IPostBody* post = nullptr;
    wrapper->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(&post));
    wrapper->Release();
    if (post) {
      qv::Bstr text(*id);
      post->SetId(text.get());
      AddBodyFaceRecords(post, region, records);
      post->Release();
    }
    ++id;
  }
  const std::vector<int32_t> interfaceIds = region == kRegionSolid ? std::vector<int32_t>() : SolidFluidFaceIds(database);
  const int32_t count = static_cast<int32_t>(kept.entities.size());
  auto sheet = kept.sheets.begin();
  int32_t number = 0;
  for (IUnknown* entity : kept.entities) {
    const LONG faceId = FaceIdOf(entity);
    int16_t listed = 0;
    if (region != kRegionSolid) database->ListsFace(static_cast<int32_t>(faceId), &listed);
    if (region == kRegionSolid || (listed && std::find(interfaceIds.begin(), interfaceIds.end(), faceId) !=
                                                 interfaceIds.end())) {
      // An interface face of the same identifier is this very model face.
      if (CFaceRecord* record = FaceRecord(database, *sheet, faceId)) records->AddTailPointer(record);
    } else if (!listed) {
      AddFaceItemRecords(entity, region, records);
    }
    ++sheet;
    SetProgressPos(30 + 70 * ++number / count);
  }
  return records->IsEmpty() ? 0 : 1;
}

int32_t CComponent::GetFacesIndexes(CQVPostPlot* plot, qvpost::c_array* indexes) {
  CTimingLine timing("CComponent::GetFacesIndexes");
  int32_t region = 0;
  IGeometryDB* database = m_document ? m_document->GetFacesDatabase() : nullptr;
  if (!database || !indexes || !RegionOf(plot, &region)) return 0;
  SReferencedFaces kept;
  CollectReferencedFaces(this, m_document, plot, false, &kept);
  if (kept.entities.empty()) return 0;
  const int32_t count = static_cast<int32_t>(kept.entities.size());
  int32_t number = 0;
  for (IUnknown* entity : kept.entities) {
    VARIANT found;
    VariantInit(&found);
    int16_t known = 0;
    if (SUCCEEDED(database->GetFaceIndexes(static_cast<int32_t>(FaceIdOf(entity)), &found, &known)) && known &&
        V_VT(&found) == (VT_ARRAY | VT_I4) && V_ARRAY(&found)) {
      const auto* values = static_cast<const int32_t*>(V_ARRAY(&found)->pvData);
      for (ULONG i = 0; i < V_ARRAY(&found)->rgsabound[0].cElements; ++i) indexes->Add(values[i]);
    }
    VariantClear(&found);
    SetProgressPos(30 + 70 * ++number / count);
  }
  return indexes->GetCount() > 0 ? 1 : 0;
}

int32_t CComponent::GetSurfBodies4(CQVPostPlot* plot, qvpost::CIndexList* records, int32_t optionWord) {
  CTimingLine timing("CComponent::GetSurfBodies4");
  if (!m_document || !records) return 0;
  try {
    double domain[6] = {};
    m_document->GetDomainBox(domain);
    double clip[6];
    ClipBoxOf(plot, domain, clip);
    if (optionWord == 0) {
      GetFaceBodies3(plot, records);
      if (IsCancelled()) return 1;
      CHostBodyList listed;
      const bool merged = !CollectProjectBodies(&listed) || listed.empty() || m_tess.MergeBodyFaces(records, listed, 0);
      CTess::ReleaseList(&listed);
      if (!merged) return 0;
      return m_tess.ClipFacesToBox(records, clip, domain, 0);
    }
    int32_t region = 0;
    if (!RegionOf(plot, &region)) return 0;
    if (region == kRegionFluid || region == kRegionSolid) {
      if (IsCancelled()) return 1;
      GetSolidFluidFaceRecords(records);
      if (region == kRegionSolid) {
        CHostBodyList listed;
        const bool merged =
            !CollectProjectBodies(&listed) || listed.empty() || m_tess.MergeBodyFaces(records, listed, 0);
        CTess::ReleaseList(&listed);
        if (!merged) return 0;
      }
      const int32_t result = m_tess.ClipFacesToBox(records, clip, domain, 1);
      return records->IsEmpty() ? 0 : result;
    }
    if (region != kRegionPorous) return records->IsEmpty() ? 0 : 1;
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

int32_t CComponent::GetSolidFluidFaceRecords(qvpost::CIndexList* records) {
  IGeometryDB* database = m_document ? m_document->GetFacesDatabase() : nullptr;
  if (!database || !records) return 0;
  VARIANT faces;
  VariantInit(&faces);
  const std::vector<IUnknown*> items =
      SUCCEEDED(database->GetSolidFluidFaces(&faces)) ? ObjectsOf(faces) : std::vector<IUnknown*>();
  VariantClear(&faces);
  if (items.empty()) return 0;
  const float count = static_cast<float>(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (CFaceRecord* record = InterfaceFaceRecord(database, items[i])) records->AddTailPointer(record);
    items[i]->Release();
    SetProgressPos(static_cast<int32_t>(static_cast<float>(i) / count * 100.0f));
  }
  return 1;
}
