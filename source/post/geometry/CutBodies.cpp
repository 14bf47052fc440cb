// Cut bodies: the sections of the fluid, solid and porous regions by a
// plot's plane, one faces-database item at a time, and the whole road for
// an outside caller (GetCutTess, reached from the export get_ogl_data).
// Items of state 0 belong to the fluid and porous regions, items of state
// 1 and 3 to the solid region; other states have no section anywhere.
#include <cstdlib>
#include <exception>

#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVProject.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/Component.h"
#include "post/geometry/CutSections.h"
#include "post/plots/CQVPostGeomPlot.h"
#include "post/plots/CQVPostPlot.h"
#include "post/plots/CQVPostRefPlot.h"
#include "post/plots/CRefItem.h"
#include "post/plots/stored_records.h"
#include "post/render/CTessData.h"
#include "postapi/qvpost_exports.h"

namespace postcut {

// The plane comes back by value, with nothing pointing into the reference. GetCutTess relies on
// this: it releases its temporary reference right after the call and cuts every item with the
// copy.
TCutPlaneData PlaneOf(const CRefItemEx& reference) {
  TCutPlaneData plane;
  for (int i = 0; i < 3; ++i) {
    plane.origin[i] = reference.origin[i];
    plane.normal[i] = reference.normal[i];
    plane.axis[i] = reference.axis[i];
  }
  plane.offset = reference.offset;
  plane.scale = reference.scale;
  plane.offsetMin = reference.offsetMin;
  plane.offsetMax = reference.offsetMax;
  return plane;
}

// A null plot, or a plot of another class, fails the cast and counts as having no references.
int32_t ReferenceCount(CQVPostPlot* plot) {
  auto* references = dynamic_cast<CQVPostRefPlot*>(plot);
  return references ? static_cast<int32_t>(references->references.GetSize()) : 0;
}

// The pointer is borrowed: no reference is added, and it is valid only while the plot keeps the
// item. Later references are not searched when the first one is no plane.
CRefItemEx* FirstPlane(CQVPostPlot* plot) {
  auto* references = dynamic_cast<CQVPostRefPlot*>(plot);
  if (!references || references->references.GetSize() < 1) return nullptr;
  return dynamic_cast<CRefItemEx*>(references->references[0]);
}

void ClipBoxOf(CQVPostPlot* plot, const double domain[6], double box[6]) {
  auto* geometric = dynamic_cast<CQVPostGeomPlot*>(plot);
  // The domain goes in first, so the box has defined values even when the plot is not a geometric
  // one and GetBox is not called.
  for (int i = 0; i < 6; ++i) box[i] = domain[i];
  if (geometric) geometric->GetBox(box);
}

// The list borrows the body pointers, so the bodies must stay referenced until the tessellation
// that reads the list is done.
qvpost::CIndexList IndexListOf(const CHostBodyList& bodies) {
  qvpost::CIndexList list;
  for (IHostModelerBody* body : bodies) list.AddTailPointer(body);
  return list;
}

// The -1 that ItemState gives for a failed query matches neither test, so such an item is skipped
// in each region.
bool InRegion(int32_t state, int32_t region) {
  if (region == kRegionSolid) return state == 1 || state == 3;
  return state == 0;
}

int32_t ItemState(IGeometryDB* database, int32_t item) {
  int32_t state = -1;
  if (!database || FAILED(database->GetGeometryStatus(item, &state))) return -1;
  return state;
}

// A failed query counts as no items, so the walk over the items ends at once and adds no buffers.
int32_t ItemCount(IGeometryDB* database) {
  int32_t count = 0;
  if (!database || FAILED(database->GetGeometryCount(&count))) return 0;
  return count;
}

// The getter is passed as a pointer to member, so one helper serves the fluid, porous and solid
// flags. A failed query counts as off, and a nonzero answer of either sign as on.
bool ProjectFlag(CDoc* doc, HRESULT (IQVProject::*query)(int16_t*)) {
  IQVProject* project = doc ? doc->GetProjectInterface() : nullptr;
  int16_t on = 0;
  return project && SUCCEEDED((project->*query)(&on)) && on != 0;
}

}  // namespace postcut

namespace {

using namespace postcut;

// Buffer `index` of a holder's region: empty buffers are appended until it
// exists, then it shares `buffer`'s arrays. False when the room cannot be
// had (the array is left as it was).
bool SetHolderItem(CTessDataArray* array, const CTessData& buffer, int32_t index) {
  // With two buffers present and index 4, three are appended (2, 3 and 4), so the slot written
  // below exists.
  while (array->size <= index) {
    if (array->size == array->allocated) {
      // Without a growBy the room goes 0, 10, 30, 70: each step adds the present size plus ten.
      const intptr_t grown = array->allocated + (array->growBy > 0 ? array->growBy : array->allocated + 10);
      // The new block is held apart until it is known to exist; assigning realloc's answer
      // straight to data would lose the old block on failure.
      void* block = std::realloc(array->data, static_cast<size_t>(grown) * sizeof(CTessData*));
      if (!block) return false;
      array->data = static_cast<CTessData**>(block);
      array->allocated = grown;
    }
    array->data[array->size++] = new CTessData;
  }
  *array->data[index] = buffer;
  return true;
}

// A buffer that asks for positions and the bodies' edges. The positions
// are float64, so that an outside caller's sums over them keep the model's
// precision (float32 positions carry about 1e-7 of each coordinate).
CTessData NewItemBuffer() {
  CTessData buffer;
  buffer.normalsSwitch = 1;
  buffer.edgesSwitch = 1;
  buffer.precisionSwitch = 1;
  return buffer;
}

}  // namespace

// A cancelled run answers 1 with whatever the list holds at that moment, so 1 alone does not prove
// that bodies were found. The list is filled in steps: section by the first plane, then clipping
// to the plot's box.
int32_t CComponent::GetCutBodies3Fluid(CQVPostPlot* plot, CHostBodyList* bodies, int32_t item) {
  try {
    if (IsCancelled()) return 1;
    if (!bodies || ReferenceCount(plot) == 0) return 0;
    double domain[6] = {};
    m_document->GetDomainBox(domain);
    CRefItemEx* first = FirstPlane(plot);
    if (!first) return 0;
    // The 1 and the address of item form a list of one, which limits the section to that item.
    // GetFluidBodiesAtReference passes 0 and null instead.
    if (!m_tess.GetFluidSection(bodies, PlaneOf(*first), domain, 1, &item)) return 0;
    if (IsCancelled()) return 1;
    double clip[6];
    ClipBoxOf(plot, domain, clip);
    m_tess.ClipBodiesToBox(bodies, clip, domain, 1);
    return bodies->empty() ? 0 : 1;
  } catch (...) {
    PostJournal("ERROR in CComponent::GetCutBodies3Fluid\n");
    return 0;
  }
}

// The porous bodies are collected before the plane's sheet is made, so an item without them ends
// early with no sheet to give back.
int32_t CComponent::GetCutBodiesPorous(CQVPostPlot* plot, CHostBodyList* bodies, int32_t item) {
  try {
    if (!bodies || ReferenceCount(plot) == 0) return 0;
    if (!GetPorousBodies(bodies, &item)) return 0;
    CRefItemEx* first = FirstPlane(plot);
    if (!first) return 0;
    double domain[6] = {};
    m_document->GetDomainBox(domain);
    IHostModelerBody* sheet = nullptr;
    if (!m_tess.MakeCutPlaneSheet(PlaneOf(*first), &sheet, domain)) return 0;
    if (IsCancelled()) {
      // The sheet has not yet gone into the intersection, so this exit has to release it.
      sheet->Release();
      return 1;
    }
    // The sheet goes in by address and is not released here afterwards, whatever the answer. Exits
    // before this call release it themselves.
    if (!m_tess.IntersectWithSheet(bodies, &sheet)) return 0;
    double clip[6];
    ClipBoxOf(plot, domain, clip);
    m_tess.ClipBodiesToBox(bodies, clip, domain, 1);
    return bodies->empty() ? 0 : 1;
  } catch (...) {
    PostJournal("ERROR in CComponent::GetCutBodiesPorous\n");
    return 0;
  }
}

// A plot without references answers 1 and leaves the list untouched, where the fluid and porous
// queries answer 0. The test comes before the one for a null list, so that case gives 1 as well.
int32_t CComponent::GetCutBodies3Solid(CQVPostPlot* plot, CHostBodyList* bodies, int32_t item) {
  try {
    if (ReferenceCount(plot) == 0) return 1;
    if (!bodies) return 0;
    double domain[6] = {};
    m_document->GetDomainBox(domain);
    CRefItemEx* first = FirstPlane(plot);
    IHostModelerBody* sheet = nullptr;
    if (!first || !m_tess.MakeCutPlaneSheet(PlaneOf(*first), &sheet, domain)) return 0;
    if (!m_tess.GetSolidBodies(bodies, &item)) {
      sheet->Release();
      return 0;
    }
    if (!m_tess.IntersectWithSheet(bodies, &sheet)) return 0;
    double clip[6];
    ClipBoxOf(plot, domain, clip);
    m_tess.ClipBodiesToBox(bodies, clip, domain, 1);
    CHostBodyList listed;
    const int32_t collected = CollectProjectBodies(&listed);
    // Nothing to subtract counts as success: a failed collection or an empty list skips
    // SubtractBodies, and only a failing subtraction gives 0. The outcome is kept in a variable so
    // that the collected bodies are released before either return.
    const int32_t subtracted = !collected || listed.empty() || m_tess.SubtractBodies(bodies, &listed);
    CTess::ReleaseList(&listed);
    if (!subtracted) return 0;
    return bodies->empty() ? 0 : 1;
  } catch (...) {
    PostJournal("ERROR in CComponent::GetCutBodies3Solid\n");
    return 0;
  }
}

// The answer tells whether the list holds anything at the end, so bodies the caller had put in it
// beforehand count too.
int32_t CComponent::GetFluidBodiesAtReference(CRefItem* reference, CHostBodyList* bodies) {
  if (!reference || !bodies) return 0;
  double domain[6] = {};
  m_document->GetDomainBox(domain);
  switch (reference->refType) {
    case 0: {
      auto* plane = dynamic_cast<CRefItemEx*>(reference);
      if (!plane || !m_tess.GetFluidSection(bodies, PlaneOf(*plane), domain, 0, nullptr)) return 0;
      break;
    }
    // These types add no bodies, and the answer then depends only on what the list already held.
    case 2:
    case 3:
    case 4:
      break;
    default:
      if (!FluidAtEntities(reference, bodies)) return 0;
      break;
  }
  return bodies->empty() ? 0 : 1;
}

// The fluid bodies' pieces at a referenced face (types 1 and 5) or at the
// first face of a referenced feature (type 6), appended to `bodies`.
int32_t CComponent::FluidAtEntities(CRefItem* reference, CHostBodyList* bodies) {
  // The entity is looked up by its key once and then kept on the reference, so later calls skip
  // the search by name.
  if (!reference->boundEntity) {
    IUnknown* entity = nullptr;
    std::wstring name;
    if (!BindReferenceById(reference->entityKey, &entity, &name) || !entity) return 0;
    reference->SetBoundEntity(entity);
  }
  CHostBodyList entities;
  if (reference->refType == 6) {
    IHostModelerBody* body = nullptr;
    if (!GetReferenceBody(reference->boundEntity, &body, nullptr)) return 0;
    if (body) entities.push_back(body);
  } else if (!GetReferenceFaceBodies(reference->boundEntity, &entities)) {
    return 0;
  }
  if (IsCancelled()) {
    CTess::ReleaseList(&entities);
    return 0;
  }
  // The fluid is gathered in a list of its own, because the intersection below would otherwise
  // also cut the bodies the caller already has in its list.
  CHostBodyList fluid;
  if (!m_tess.GetFluidBodies(&fluid, 0, nullptr)) {
    CTess::ReleaseList(&entities);
    return 0;
  }
  TrimBodiesFor2D(&fluid);
  if (IsCancelled()) {
    CTess::ReleaseList(&entities);
    CTess::ReleaseList(&fluid);
    return 0;
  }
  // The fluid's pieces on the entities' sheets; none left is no body.
  m_tess.IntersectLists(&fluid, &entities);
  // Splicing moves the entries together with their references and leaves the local list empty, so
  // nothing is released here.
  bodies->splice(bodies->end(), fluid);
  return 1;
}

// ------------------------------------------------------------------ GetCutTess

namespace {

// The sheet of the cut plane, made on first use; each caller gets a copy.
class CSheet {
 public:
  // The plane is kept by reference and the domain by pointer, so both must outlive this object. In
  // GetCutTess they are locals declared before it.
  CSheet(CTess* tess, const TCutPlaneData& plane, const double* domain)
      : m_tess(tess), m_plane(plane), m_domain(domain) {}
  // Copying is barred because two objects holding the same sheet would both release it.
  CSheet(const CSheet&) = delete;
  CSheet& operator=(const CSheet&) = delete;
  ~CSheet() {
    if (m_sheet) m_sheet->Release();
  }
  bool Copy(IHostModelerBody** copy) {
    *copy = nullptr;
    // A failed build is remembered, so it is tried once and not again for each item. The master
    // sheet stays here, and the caller owns the copy it receives.
    if (!m_sheet && !m_failed) m_failed = !m_tess->MakeCutPlaneSheet(m_plane, &m_sheet, m_domain);
    return m_sheet && SUCCEEDED(m_sheet->Copy(copy)) && *copy;
  }

 private:
  CTess* m_tess;
  const TCutPlaneData& m_plane;
  const double* m_domain;
  IHostModelerBody* m_sheet = nullptr;
  bool m_failed = false;
};

// The walk of GetCutTess over one region: `section` fills the list for
// item i (false: the item keeps an empty buffer).
class CCutTessWalk {
 public:
  CCutTessWalk(CComponent* component, IGeometryDB* database, CTessDataArray* array)
      : m_component(component), m_database(database), m_array(array) {}

  // Each item gets a buffer at its own index, which keeps buffer numbers equal to item numbers.
  // With states 0, 1, 0 and the fluid region, items 0 and 2 are cut and item 1 keeps an empty
  // buffer. The finish step runs only where the section answered true.
  template <class Section, class Finish>
  void Run(int32_t region, Section section, Finish finish) {
    const int32_t count = ItemCount(m_database);
    for (int32_t i = 0; i < count; ++i) {
      CTessData buffer = NewItemBuffer();
      CHostBodyList bodies;
      if (InRegion(ItemState(m_database, i), region) && section(i, &bodies)) {
        m_component->GetBodyListGeometry2(IndexListOf(bodies), &buffer, 0);
        finish(&buffer);
      }
      // The release runs whatever the section answered, so a section may fail and leave bodies in
      // the list.
      CTess::ReleaseList(&bodies);
      SetHolderItem(m_array, buffer, i);
    }
  }

 private:
  CComponent* m_component;
  IGeometryDB* m_database;
  CTessDataArray* m_array;
};

}  // namespace

// The regions are walked in the order fluid, porous, solid, and the porous walk also needs the
// fluid flag. An answer of 0 can come after earlier regions have been filled; their buffers then
// stay in the holder.
int32_t CComponent::GetCutTess(CCutTessHolder* holder, intptr_t /*unused*/) {
  if (!holder || !m_document) return 0;
  // Declared outside the try so that the handler can release it. It is set to null after the
  // normal release, which keeps the handler from releasing it twice.
  CRefItemEx* reference = nullptr;
  try {
    CDoc* doc = m_document;
    LONG problem = 0;
    doc->GetProblemType(&problem);
    double domain[6] = {};
    doc->GetDomainBox(domain);
    reference = CRefItemEx::CreateObject();
    for (int i = 0; i < 3; ++i) {
      reference->origin[i] = holder->point[i];
      reference->normal[i] = holder->normal[i];
      reference->axis[i] = holder->axis[i];
    }
    // The offset has to start at zero: a value other than zero after the centring is the sign that
    // the plane was moved.
    reference->offset = 0.0;
    reference->scale = 1.0;
    CenterPlaneInDomain(reference);
    // The re-centring moves only a plane that misses the domain. The
    // caller asked for that plane's sections, not the middle one's: every
    // item keeps an empty buffer.
    const bool outside = reference->offset != 0.0;
    const TCutPlaneData plane = PlaneOf(*reference);
    reference->Release();
    reference = nullptr;
    const double* clip = holder->clipBox;
    // Every item's section starts from a copy of the plane's one sheet.
    CSheet sheetOfPlane(&m_tess, plane, domain);
    auto makeSheet = [&](IHostModelerBody** sheet) { return sheetOfPlane.Copy(sheet); };
    auto section = [outside](auto cut) {
      // For a plane outside the domain the cut is never called, so no sheet is built, and the
      // false answer also keeps the finish step from drawing the plane.
      return [outside, cut](int32_t i, CHostBodyList* bodies) mutable { return !outside && cut(i, bodies); };
    };
    // An external flow whose cut meets no body shows the plane itself.
    auto planeWhenEmpty = [&](CTessData* buffer) {
      if (buffer->nX != 0 || problem == 1) return;
      PostJournal("nvert fluid == 0\n");
      m_tess.TessellateCutPlane(plane, buffer);
    };
    IGeometryDB* database = nullptr;
    const bool fluid = ProjectFlag(doc, &IQVProject::GetFluidRegionFlag);
    if (fluid) {
      if (!(database = doc->GetFacesDatabase())) return 0;
      CCutTessWalk(this, database, &holder->fluid)
          .Run(kRegionFluid,
               section([&](int32_t i, CHostBodyList* bodies) {
                 IHostModelerBody* sheet = nullptr;
                 if (!makeSheet(&sheet) || !m_tess.GetFluidSectionOfSheet(bodies, &sheet, 1, &i)) {
                   // A false answer leaves this item's buffer empty and the walk goes on. An empty
                   // list with a true answer is different: it still reaches planeWhenEmpty, which
                   // may put the plane itself in the buffer.
                   PostJournal("CutOperations15Fluid failed\n");
                   return false;
                 }
                 m_tess.ClipBodiesToBox(bodies, clip, domain, 1);
                 if (bodies->empty()) PostJournal("Fluid body list is empty\n");
                 return true;
               }),
               planeWhenEmpty);
    }
    if (fluid && ProjectFlag(doc, &IQVProject::GetPorousRegionFlag)) {
      if (!(database = doc->GetFacesDatabase())) return 0;
      CCutTessWalk(this, database, &holder->porous)
          .Run(kRegionPorous,
               section([&](int32_t i, CHostBodyList* bodies) {
                 IHostModelerBody* sheet = nullptr;
                 // The sheet is copied only after the porous bodies are found, so a failure in
                 // either of the first two steps leaves no sheet to release.
                 if (!GetPorousBodies(bodies, &i) || !makeSheet(&sheet) ||
                     !m_tess.IntersectWithSheet(bodies, &sheet))
                   return false;
                 m_tess.ClipBodiesToBox(bodies, clip, domain, 1);
                 if (bodies->empty()) PostJournal("Fluid body list is empty\n");
                 return true;
               }),
               planeWhenEmpty);
    }
    // A project without the solid flag is a finished run, not a failure.
    if (!ProjectFlag(doc, &IQVProject::GetSolidRegionFlag)) return 1;
    if (!(database = doc->GetFacesDatabase())) return 0;
    // The finish step does nothing here, so a solid item whose section comes out empty never shows
    // the plane.
    CCutTessWalk(this, database, &holder->solid)
        .Run(kRegionSolid,
             section([&](int32_t i, CHostBodyList* bodies) {
               IHostModelerBody* sheet = nullptr;
               if (!makeSheet(&sheet)) return false;
               if (!m_tess.GetSolidBodies(bodies, &i)) {
                 sheet->Release();
                 return false;
               }
               if (!m_tess.IntersectWithSheet(bodies, &sheet)) return false;
               m_tess.ClipBodiesToBox(bodies, clip, domain, 1);
               CHostBodyList listed;
               const bool subtracted =
                   !CollectProjectBodies(&listed) || listed.empty() || m_tess.SubtractBodies(bodies, &listed);
               CTess::ReleaseList(&listed);
               if (!subtracted) return false;
               if (bodies->empty()) PostJournal("solid body list is empty\n");
               return true;
             }),
             [](CTessData*) {});
    return 1;
  } catch (...) {
    if (reference) reference->Release();
    PostJournal("ERROR in CComponent::GetCutTess\n");
    return 0;
  }
}
