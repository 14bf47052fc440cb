/*
 * Supplies copies of the model's fluid and solid bodies, clips them to a box and cuts them with
 * planes, using booleans of the host's modeler. Bodies come from the faces database volume by
 * volume or item by item, are cached unfiltered beside a parallel list of region indexes, and
 * reach the caller as copies, narrowed to one region on request. A plane becomes a sheet by
 * clipping a huge block to the box, and that sheet is then intersected with the bodies. References
 * are counted by hand: the intersect functions consume the body passed by double pointer and null
 * it. Cached bodies stay until ReleaseAll, which the destructor also runs.
 */
#include "post/render/CTess.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>

#include "common/runtime/m_alloc.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/geometry/c_arrays.h"
#include "post/plots/stored_records.h"
#include "post/render/CTessData.h"
#include "post/tasks/CPostBody.h"
#include "post/tasks/HostGeometryCalls.h"

namespace {

// The identifier that marks the domain's post body handed to the faces
// database as a request for region bodies.
constexpr const wchar_t* kRegionRequestId = L"8FC2DE97-1A37-4c22-A96B-58A61D02843F";

// Fractions of the plane's offset range by which SheetOrSlab moves a plane towards the middle of
// that range, for a sheet and for a slab.
constexpr double kSectionNudge = 4.3301e-05;
constexpr double kSlabNudge = 1e-05;
// Largest departure of a cosine from 1 at which a face still counts as lying along the plane;
// 0.0001 is an angle of about 0.8 degrees.
constexpr double kParallelTolerance = 0.0001;

// Accepts null, so cleanup paths can release pointers that were not filled or were already handed
// on.
void Release(IUnknown* p) {
  if (p) p->Release();
}

// The copy carries its own reference, which the caller must release; null stands for a null body
// as well as for a failed copy.
IHostModelerBody* CopyOf(IHostModelerBody* body) {
  IHostModelerBody* copy = nullptr;
  if (!body || FAILED(body->Copy(&copy))) return nullptr;
  return copy;
}

// `body` (operation `code`) `tool`: the pieces, appended; false when the
// operation fails.
bool Boolean(IHostModelerBody* body, LONG code, IHostModelerBody* tool, std::vector<IHostModelerBody*>* pieces) {
  // True with no pieces added means the operation ran and left nothing, for example an
  // intersection of bodies that do not meet. Callers that keep a body on failure depend on that
  // difference from false.
  LONG error = 0;
  IHostBodyEnum* result = nullptr;
  if (!body || !tool || FAILED(body->Operations(code, tool, &error, &result)) || !result) return false;
  for (;;) {
    IHostModelerBody* piece = nullptr;
    ULONG fetched = 0;
    if (result->Next(1, &piece, &fetched) != S_OK || fetched != 1 || !piece) break;
    // The reference from Next goes to the vector, so the caller has to release the piece or pass
    // it on.
    pieces->push_back(piece);
  }
  result->Release();
  return true;
}

double Length(const double v[3]) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

double Diagonal(const double box[6]) {
  const double d[3] = {box[1] - box[0], box[3] - box[2], box[5] - box[4]};
  return Length(d);
}

// The body's box in the per-axis order (x min, x max, y min, ...).
bool AxisBoxOf(IHostModelerBody* body, double box[6]) {
  // The host gives the minimum corner and then the maximum corner: {0, 1, 2, 10, 11, 12} becomes
  // {0, 10, 1, 11, 2, 12}.
  double host[6];
  if (!body || FAILED(body->GetBodyBox(host))) return false;
  for (int i = 0; i < 3; ++i) {
    box[2 * i] = host[i];
    box[2 * i + 1] = host[i + 3];
  }
  return true;
}

// Empties the list without releasing anything: the references move to the returned vector, so a
// caller can refill the same list while walking the old content.
template <class T>
std::vector<T> Take(std::list<T>* list) {
  std::vector<T> out(list->begin(), list->end());
  list->clear();
  return out;
}

}  // namespace

// ------------------------------------------------------------------ CIndexArray

CIndexArray::~CIndexArray() {
  m_free(&m_data);
}

// Grows with some slack so that repeated small requests do not reallocate: 703 elements get room
// for 713, and 704 get 704 + 11 = 715. On failure the pointer and the capacity keep their old
// values and 0 is returned.
int32_t CIndexArray::Reserve(int32_t needed) {
  if (needed <= m_allocated) return 1;
  const int32_t grown = needed < 704 ? needed + 10 : needed + needed / 64;
  void* block = m_realloc(m_data, static_cast<uint32_t>(grown) * sizeof(int32_t), 0);
  if (!block) return 0;
  m_data = static_cast<int32_t*>(block);
  m_allocated = grown;
  return 1;
}

// Elements gained are zeroed, including those that an earlier shrink had cut off, because the loop
// starts at the current count. Shrinking keeps the memory.
int32_t CIndexArray::Resize(int32_t count) {
  if (count < 0 || !Reserve(count)) return 0;
  for (int32_t i = m_count; i < count; ++i) m_data[i] = 0;
  m_count = count;
  return 1;
}

// The self-check comes first because memcpy must not be given overlapping blocks. On failure the
// old content and count stay.
int32_t CIndexArray::Assign(const CIndexArray& other) {
  if (&other == this) return 1;
  if (!Reserve(other.m_count)) return 0;
  if (other.m_count > 0) std::memcpy(m_data, other.m_data, static_cast<size_t>(other.m_count) * sizeof(int32_t));
  m_count = other.m_count;
  return 1;
}

// The record owns one reference to its body, so deleting a record is what releases it; code that
// moves a body into a record must not release it as well.
CBodyRecord::~CBodyRecord() {
  Release(body);
  body = nullptr;
  tag = -1;
}

// ------------------------------------------------------------------ document and host

CTess::~CTess() {
  ReleaseAll();
}

// The reference belongs to the caller; SheetOrSlab and EnlargedBox release it right after creating
// their block.
IHostModeler* CTess::Modeler() {
  return postgeom::HostModeler();
}

bool CTess::DomainBox(double box[6]) {
  return m_doc && m_doc->GetDomainBox(box) == S_OK;
}

// 0 without a document, which makes the triangle of MakeCutPlaneTriangle shrink to a point.
double CTess::DomainSize() {
  return m_doc ? static_cast<double>(m_doc->m_boxDiagonal) : 0.0;
}

double CTess::ModelSize() {
  return m_doc ? m_doc->m_modelSize : 0.0;
}

// Porous bodies take part when the project has a porous region.
bool CTess::PorousFlag() {
  IQVProject* project = m_doc ? m_doc->GetProjectInterface() : nullptr;
  int16_t on = 0;
  return project && SUCCEEDED(project->GetPorousRegionFlag(&on)) && on != 0;
}

IGeometryDB* CTess::FacesDB() {
  return m_doc ? m_doc->GetFacesDatabase() : nullptr;
}

bool CTess::IsCancelled() {
  return m_doc && m_doc->IsCancelled();
}

int32_t CTess::PorousBodies(CHostBodyList* bodies) {
  return m_doc ? m_doc->GetPorousBodies(bodies, nullptr) : 0;
}

int32_t CTess::TrimToDomain(CHostBodyList* bodies) {
  (void)bodies;
  return 1;
}

int32_t CTess::TessellateBodies(const qvpost::CIndexList& bodies, CTessData* tess) {
  return m_doc ? m_doc->GetBodyListGeometry2(bodies, tess, 0) : 0;
}

// Drops one reference per entry and leaves the list empty, so calling it again on the same list
// does nothing.
void CTess::ReleaseList(CHostBodyList* bodies) {
  if (!bodies) return;
  for (IHostModelerBody* body : *bodies) Release(body);
  bodies->clear();
}

// ------------------------------------------------------------------ plane sections

int32_t CTess::MakeCutPlaneTriangle(const TCutPlaneData& plane, float** vertices, float** normals,
                                    int32_t* count) {
  // The normal need not have unit length: the offset is a distance, so it is divided by the
  // normal's length. With a zero normal the plane stays at its origin.
  const double* n = plane.normal;
  const double* u = plane.axis;
  const double length = Length(n);
  double c[3], w[3];
  for (int i = 0; i < 3; ++i) c[i] = plane.origin[i] + (length > 0.0 ? plane.offset * n[i] / length : 0.0);
  // w = u × n is the second direction in the plane. For n = (0, 0, 1) and u = (1, 0, 0) it is (0,
  // -1, 0).
  w[0] = u[1] * n[2] - u[2] * n[1];
  w[1] = u[2] * n[0] - u[0] * n[2];
  w[2] = u[0] * n[1] - u[1] * n[0];
  // The corners c + k·u, c + k·w and c - k·(u + w) have c as their centroid. With k a thousand
  // domain sizes the triangle reaches far past the domain on its sides: a domain size of 2 gives k
  // = 2000.
  const double k = 1000.0 * DomainSize();
  auto* x = static_cast<float*>(m_malloc(9 * sizeof(float), 0));
  auto* normal = static_cast<float*>(m_malloc(9 * sizeof(float), 0));
  // If either allocation fails both blocks go, and the result is still 1; a count of 0 with null
  // pointers is what tells the caller.
  if (!x || !normal) {
    m_free(&x);
    m_free(&normal);
    *vertices = *normals = nullptr;
    *count = 0;
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    x[i] = static_cast<float>(c[i] + k * u[i]);
    x[3 + i] = static_cast<float>(c[i] + k * w[i]);
    x[6 + i] = static_cast<float>(c[i] - k * (u[i] + w[i]));
    for (int v = 0; v < 3; ++v) normal[3 * v + i] = static_cast<float>(n[i]);
  }
  *vertices = x;
  *normals = normal;
  *count = 3;
  return 1;
}

// The old arrays are freed before the new ones are stored, and the tessellation owns them from
// then on. After a failed allocation it is left with null arrays and a count of 0.
int32_t CTess::SetCutPlaneTriangle(const TCutPlaneData& plane, CTessData* tess) {
  if (!tess) return 1;
  float* x = nullptr;
  float* n = nullptr;
  int32_t count = 0;
  MakeCutPlaneTriangle(plane, &x, &n, &count);
  m_free(&tess->X);
  m_free(&tess->N);
  tess->X = x;
  tess->N = n;
  tess->nX = count;
  return 1;
}

// The section's own tessellation does not change the answer: 1 once the
// sheet exists.
int32_t CTess::TessellateCutPlane(const TCutPlaneData& plane, CTessData* tess) {
  double box[6];
  IHostModelerBody* sheet = nullptr;
  if (!tess || !DomainBox(box) || !MakeCutPlaneSheet(plane, &sheet, box)) return 0;
  qvpost::CIndexList list;
  list.AddTailPointer(sheet);
  // Both switches are cleared before the call because the tessellation object carries them into
  // the document's routine.
  tess->edgesSwitch = 0;
  tess->curvedFaceSwitch = 0;
  TessellateBodies(list, tess);
  // The sheet is released after TessellateBodies has returned, since the list refers to it during
  // that call.
  sheet->Release();
  return 1;
}

int32_t CTess::MakeCutPlaneSheet(const TCutPlaneData& plane, IHostModelerBody** sheet, const double box[6]) {
  return SheetOrSlab(plane, sheet, box, false);
}

int32_t CTess::MakePlaneSlab(const TCutPlaneData& plane, IHostModelerBody** slab, const double box[6]) {
  return SheetOrSlab(plane, slab, box, true);
}

// A slab far larger than the box, on one side of the nudged plane, clipped
// to the box: the section is its face along the plane (a sheet), or the
// clipped slab itself.
int32_t CTess::SheetOrSlab(const TCutPlaneData& plane, IHostModelerBody** out, const double box[6], bool slab) {
  if (!out || !box) return 0;
  *out = nullptr;
  const double* n = plane.normal;
  const double length = Length(n);
  // Written as a negated comparison so that a NaN length is refused along with a zero one.
  if (!(length > 0.0)) return 0;
  const double size = std::max(Diagonal(box), ModelSize());
  const double lo = plane.offsetMin, hi = plane.offsetMax;
  // The shift goes towards the middle of the range, so a plane on the boundary of the box moves
  // inside it. With a range of 0 to 100, a sheet at offset 0 moves to 0.00433 and one at 100 moves
  // to 99.99567. Without it the block could merely touch the box face and the clipping might leave
  // nothing. An empty range gives no shift.
  const double sign = plane.offset <= (lo + hi) / 2 ? 1.0 : -1.0;
  const double offset = plane.offset + sign * (hi - lo) * (slab ? kSlabNudge : kSectionNudge);
  double values[9];
  for (int i = 0; i < 3; ++i) {
    values[i] = plane.origin[i] + offset * n[i] / length;
    // The axis is reversed for a sheet, so the block lies behind the plane and its face in the
    // plane looks along +n, which the search below relies on. A slab extends along +n instead.
    values[3 + i] = slab ? n[i] : -n[i];
  }
  // The cross size is a hundred times the larger of box diagonal and model size, so the block's
  // side faces stay away from the box; the depth is one such size, enough to span the box from a
  // plane that cuts it.
  values[6] = values[7] = 100.0 * size;
  values[8] = size;
  IHostModeler* modeler = Modeler();
  if (!modeler) return 0;
  IHostModelerBody* block = nullptr;
  const HRESULT made = modeler->CreateBox(values, &block);
  modeler->Release();
  if (FAILED(made) || !block) return 0;
  // The list takes over the block's reference, and clipping replaces the block by its part inside
  // the box. No piece left means that no section exists, which is reported as 0.
  CHostBodyList pieces{block};
  if (!ClipBodiesToBox(&pieces, box, box, 0, nullptr) || pieces.empty()) {
    ReleaseList(&pieces);
    return 0;
  }
  // Further pieces are ignored. The slab is returned as a copy because the pieces are released
  // before returning.
  IHostModelerBody* first = pieces.front();
  if (slab) {
    *out = CopyOf(first);
  } else {
    IHostModelerFace* face = nullptr;
    first->GetFirstFace(&face);
    while (face && !*out) {
      double f[3];
      if (SUCCEEDED(face->GetNormal(f)) && Length(f) > 0.0) {
        const double cosine = (f[0] * n[0] + f[1] * n[1] + f[2] * n[2]) / (Length(f) * length);
        // The test is signed: a face looking the opposite way has a cosine of -1 and is passed
        // over, so the far side of the block is not taken for the section.
        if (std::abs(cosine - 1.0) < kParallelTolerance) {
          face->CreateSheetBody(out);
          break;
        }
      }
      IHostModelerFace* next = nullptr;
      face->GetNextFace(&next);
      face->Release();
      face = next;
    }
    // Covers the exit by break, where the matching face is still held; after a full walk the
    // pointer is null.
    Release(face);
  }
  ReleaseList(&pieces);
  return *out ? 1 : 0;
}

// The sheet is made first, so a plane that yields no section costs no query for bodies.
int32_t CTess::GetFluidSection(CHostBodyList* bodies, const TCutPlaneData& plane, const double box[6],
                               int32_t excludePorous, const int32_t* region) {
  IHostModelerBody* sheet = nullptr;
  if (!bodies || !MakeCutPlaneSheet(plane, &sheet, box)) return 0;
  return GetFluidSectionOfSheet(bodies, &sheet, excludePorous, region);
}

// Takes over the sheet: once the first check has passed, the caller's pointer is null whatever the
// result, and each way out releases the sheet or hands it to IntersectWithSheet.
int32_t CTess::GetFluidSectionOfSheet(CHostBodyList* bodies, IHostModelerBody** sheet, int32_t excludePorous,
                                      const int32_t* region) {
  if (!sheet || !*sheet) return 0;
  IHostModelerBody* own = *sheet;
  *sheet = nullptr;
  if (!bodies || !GetFluidBodies(bodies, excludePorous, region)) {
    Release(own);
    return 0;
  }
  TrimToDomain(bodies);
  if (IsCancelled()) {
    Release(own);
    return 1;
  }
  return IntersectWithSheet(bodies, &own);
}

// ------------------------------------------------------------------ region bodies

IHostModelerBody* CTess::EnlargedBox(const double box[6]) {
  // The values are the centre of the base, the axis and the three sizes. The solid is slightly
  // larger than the box, so its faces do not coincide with body faces lying exactly on the box.
  // For 0 to 100 on z the base is at -0.01111 and the height 100.02222, which puts the top at
  // 100.01111; on x and y a width of 100.01111 leaves about 0.00556 on either side.
  const double values[9] = {(box[0] + box[1]) / 2,         (box[2] + box[3]) / 2,
                            box[4] - 0.0001111 * (box[5] - box[4]),
                            0.0,
                            0.0,
                            1.0,
                            (box[1] - box[0]) * 1.0001111, (box[3] - box[2]) * 1.0001111,
                            (box[5] - box[4]) * 1.0002222};
  IHostModeler* modeler = Modeler();
  if (!modeler) return nullptr;
  IHostModelerBody* body = nullptr;
  if (FAILED(modeler->CreateBox(values, &body))) body = nullptr;
  modeler->Release();
  return body;
}

// The body is built on the first request and kept; callers get a copy, which they must release. A
// failed build leaves the member null, so the next call tries again.
IHostModelerBody* CTess::GetDomainBody() {
  if (!m_domainBody) {
    double box[6];
    if (!DomainBox(box)) return nullptr;
    m_domainBody = EnlargedBox(box);
  }
  return CopyOf(m_domainBody);
}

// The bodies the faces database gives for each fluid volume (or each solid
// item) with the domain's post body, copied into `bodies` with the volume
// or item index in `regions`. The post body is released once the database
// has answered.
int32_t CTess::BodiesOfDatabase(CHostBodyList* bodies, CRegionIndexList* regions, bool solid) {
  IHostModelerBody* domain = GetDomainBody();
  if (!domain) return 0;
  IGeometryDB* database = FacesDB();
  if (!database) {
    domain->Release();
    return 0;
  }
  int32_t count = 0;
  if (solid) database->GetGeometryCount(&count);
  else database->GetVolumeCount(0, &count);
  for (int32_t i = 0; i < count; ++i) {
    if (solid) {
      // Skipped items leave gaps in the indexes: with items 0 and 2 solid and item 1 not, the
      // regions are 0 and 2, since the item's own index is stored and not a running number.
      int32_t kind = -1;
      if (FAILED(database->GetGeometryStatus(i, &kind))) continue;
      if (kind != static_cast<int32_t>(GeometryKind::Solid) &&
          kind != static_cast<int32_t>(GeometryKind::TransparentSolid))
        continue;
    }
    CPostBody* wrapper = CPostBody::CreateFrom(domain, nullptr, L"", false);
    IPostBody* request = nullptr;
    wrapper->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(&request));
    // The request keeps the wrapper alive through its own reference, so the creating reference can
    // go here.
    wrapper->Release();
    qv::Bstr id(kRegionRequestId);
    request->SetId(id.get());
    VARIANT answer;
    VariantInit(&answer);
    database->GetItemBodies(request, i, &answer);
    request->Release();
    std::vector<IUnknown*> elements;
    if ((V_VT(&answer) & VT_ARRAY) && V_ARRAY(&answer)) {
      // The preset bounds describe an empty range, so a failed bounds call leads to no elements.
      LONG lo = 0, hi = -1;
      SafeArrayGetLBound(V_ARRAY(&answer), 1, &lo);
      SafeArrayGetUBound(V_ARRAY(&answer), 1, &hi);
      for (LONG e = lo; e <= hi; ++e) {
        IUnknown* element = nullptr;
        if (SUCCEEDED(SafeArrayGetElement(V_ARRAY(&answer), &e, &element)) && element) elements.push_back(element);
      }
    }
    // SafeArrayGetElement adds a reference to an interface it returns, so the elements survive the
    // destruction of the array here and are released one by one below.
    VariantClear(&answer);
    for (IUnknown* element : elements) {
      IPostBody* post = nullptr;
      IDispatch* entity = nullptr;
      IHostModelerBody* host = nullptr;
      if (SUCCEEDED(element->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(&post))) && post &&
          SUCCEEDED(post->GetEntity(&entity)) && entity &&
          SUCCEEDED(entity->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&host))) && host) {
        // Body and index are appended together, which keeps the two lists parallel. A volume that
        // answers with several bodies repeats its index; an element without a host body adds
        // nothing to either list.
        if (IHostModelerBody* copy = CopyOf(host)) {
          bodies->push_back(copy);
          regions->push_back(i);
        }
      }
      Release(host);
      Release(entity);
      Release(post);
      element->Release();
    }
  }
  domain->Release();
  return 1;
}

// `bodies` should be empty on entry: when the cache is empty, new bodies are appended and matched
// with `regions` by position, and earlier entries would shift that pairing. The caller owns the
// bodies it receives.
int32_t CTess::GetFluidBodies(CHostBodyList* bodies, int32_t excludePorous, const int32_t* region) {
  if (!bodies) return 0;
  try {
    // Leaving out porous bodies matters when the project has a porous region; otherwise both
    // requests share the plain cache. The two results need separate caches because subtraction
    // changes the shapes.
    const bool porous = PorousFlag() && excludePorous;
    CHostBodyList& cache = porous ? m_fluidNoPorousBodies : m_fluidBodies;
    CRegionIndexList& cacheRegions = porous ? m_fluidNoPorousRegions : m_fluidRegions;
    // An empty cache means not yet filled, so a model that gave no fluid bodies is asked again at
    // the next call.
    if (!cache.empty()) return CopyBodies(cache, bodies, &cacheRegions, region);
    CRegionIndexList regions;
    if (!BodiesOfDatabase(bodies, &regions, false)) return 0;
    if (porous) {
      CHostBodyList porousBodies;
      if (!PorousBodies(&porousBodies)) return 0;
      if (!porousBodies.empty() && !SubtractBodies(bodies, &porousBodies, &regions)) {
        ReleaseList(&porousBodies);
        return 0;
      }
    }
    // The cache is filled before the region filter runs, so a later call for another region finds
    // its bodies. With regions {0, 0, 1} and region 1 wanted, the caller gets one body and the
    // cache keeps three.
    CopyBodies(*bodies, &cache);
    cacheRegions = regions;
    return KeepRegion(bodies, &regions, region);
  } catch (const std::exception&) {
    PostJournal("ERROR: exception in CTess::GetFluidBodies\n");
    return 0;
  }
}

// Follows the same order as GetFluidBodies: cache the full list first, then filter the caller's
// list. The region here is the index of the solid item.
int32_t CTess::GetSolidBodies(CHostBodyList* bodies, const int32_t* region) {
  if (!bodies) return 0;
  if (!m_solidBodies.empty()) return CopyBodies(m_solidBodies, bodies, &m_solidRegions, region);
  CRegionIndexList regions;
  if (!BodiesOfDatabase(bodies, &regions, true)) return 0;
  CopyBodies(*bodies, &m_solidBodies);
  m_solidRegions = regions;
  return KeepRegion(bodies, &regions, region);
}

// ------------------------------------------------------------------ booleans

int32_t CTess::SubtractBodies(CHostBodyList* targets, CHostBodyList* tools, CRegionIndexList* regions) {
  // Applies the tools in turn, each to the pieces the previous one left. Pieces inherit the region
  // of their target: if a tool splits the first of two targets with regions {4, 7} in two, the
  // regions become {4, 4, 7}. A target that is cut away completely disappears with its region.
  // Used tools are released and removed; when a copy fails, the remaining tools stay for the
  // caller to release.
  if (!targets || !tools) return 0;
  while (!tools->empty()) {
    IHostModelerBody* tool = tools->front();
    std::vector<IHostModelerBody*> olds = Take(targets);
    std::vector<int32_t> oldRegions;
    if (regions) oldRegions = Take(regions);
    for (size_t t = 0; t < olds.size(); ++t) {
      IHostModelerBody* copy = CopyOf(tool);
      if (!copy) {
        // The targets not reached yet stay in the list as they are.
        for (size_t r = t; r < olds.size(); ++r) {
          targets->push_back(olds[r]);
          if (regions && r < oldRegions.size()) regions->push_back(oldRegions[r]);
        }
        return 0;
      }
      std::vector<IHostModelerBody*> pieces;
      if (!Boolean(olds[t], kHostBooleanSubtract, copy, &pieces)) {
        pieces.push_back(olds[t]);  // a failed subtraction keeps its target
        // Balances the release below, so the kept target still has its reference in the list.
        olds[t]->AddRef();
      }
      for (IHostModelerBody* piece : pieces) {
        targets->push_back(piece);
        if (regions && t < oldRegions.size()) regions->push_back(oldRegions[t]);
      }
      olds[t]->Release();
      copy->Release();
    }
    tool->Release();
    tools->pop_front();
  }
  return 1;
}

// Works like SubtractBodies, with records: a piece gets a new record with the tag and the face
// indexes of the record it came from, and the old record is deleted along with its body reference.
int32_t CTess::SubtractFromRecords(CBodyRecordList* targets, CHostBodyList* tools, CRegionIndexList* regions) {
  if (!targets || !tools) return 0;
  while (!tools->empty()) {
    IHostModelerBody* tool = tools->front();
    std::vector<CBodyRecord*> olds = Take(targets);
    std::vector<int32_t> oldRegions;
    if (regions) oldRegions = Take(regions);
    for (size_t t = 0; t < olds.size(); ++t) {
      IHostModelerBody* copy = CopyOf(tool);
      if (!copy) {
        for (size_t r = t; r < olds.size(); ++r) {
          targets->push_back(olds[r]);
          if (regions && r < oldRegions.size()) regions->push_back(oldRegions[r]);
        }
        return 0;
      }
      std::vector<IHostModelerBody*> pieces;
      if (!Boolean(olds[t]->body, kHostBooleanSubtract, copy, &pieces) && olds[t]->body) {
        pieces.push_back(olds[t]->body);
        olds[t]->body->AddRef();
      }
      for (IHostModelerBody* piece : pieces) {
        auto* record = new CBodyRecord;
        record->body = piece;  // the piece's reference goes to the record
        record->tag = olds[t]->tag;
        record->faceIndexes.Assign(olds[t]->faceIndexes);
        targets->push_back(record);
        if (regions && t < oldRegions.size()) regions->push_back(oldRegions[t]);
      }
      copy->Release();
      // Deleted last, because the tag and the face indexes are read from it while its pieces are
      // recorded.
      delete olds[t];
    }
    tool->Release();
    tools->pop_front();
  }
  return 1;
}

// Replaces the bodies by the parts of the sheet inside them and consumes both inputs. A cancel or
// a failed copy releases the bodies not reached and keeps the pieces found so far; the result is 1
// for a cancel and 0 for a failed copy.
int32_t CTess::IntersectWithSheet(CHostBodyList* bodies, IHostModelerBody** sheet) {
  if (!bodies || !sheet || !*sheet) return 0;
  std::vector<IHostModelerBody*> olds = Take(bodies);
  std::vector<IHostModelerBody*> pieces;
  int32_t result = 1;
  size_t i = 0;
  for (; i < olds.size() && !IsCancelled(); ++i) {
    // The last body uses the sheet itself, which saves a copy: three bodies need two copies.
    const bool last = i + 1 == olds.size();
    IHostModelerBody* tool = last ? *sheet : CopyOf(*sheet);
    if (!tool) {
      result = 0;
      break;
    }
    // Nulled because the sheet is now released as `tool`; otherwise the release after the loop
    // would drop it a second time.
    if (last) *sheet = nullptr;
    Boolean(tool, kHostBooleanIntersect, olds[i], &pieces);
    olds[i]->Release();
    tool->Release();
  }
  for (; i < olds.size(); ++i) olds[i]->Release();
  Release(*sheet);
  *sheet = nullptr;
  bodies->assign(pieces.begin(), pieces.end());
  return result;
}

// Appends to `result` and leaves `list` intact, since its elements take part as copies. The body
// is consumed: the last element uses it directly, and after an early exit or with an empty list
// the release at the end drops it.
int32_t CTess::IntersectBodyWithList(CHostBodyList* list, IHostModelerBody** body, CHostBodyList* result) {
  if (!list || !body || !*body || !result) return 0;
  int32_t ok = 1;
  size_t index = 0;
  for (auto it = list->begin(); it != list->end(); ++it, ++index) {
    IHostModelerBody* element = CopyOf(*it);
    if (!element) {
      ok = 0;
      break;
    }
    const bool last = index + 1 == list->size();
    IHostModelerBody* tool = last ? *body : CopyOf(*body);
    if (!tool) {
      element->Release();
      ok = 0;
      break;
    }
    if (last) *body = nullptr;
    std::vector<IHostModelerBody*> pieces;
    Boolean(tool, kHostBooleanIntersect, element, &pieces);
    result->insert(result->end(), pieces.begin(), pieces.end());
    tool->Release();
    element->Release();
    if (IsCancelled()) break;
  }
  Release(*body);
  *body = nullptr;
  return ok;
}

// Stops at the first element that meets the body. The list is unchanged and the body is consumed;
// a failed copy answers 0, the same as no contact.
int32_t CTess::IntersectsAny(CHostBodyList* list, IHostModelerBody** body) {
  if (!list || !body || !*body) return 0;
  int32_t found = 0;
  for (IHostModelerBody* entry : *list) {
    IHostModelerBody* element = CopyOf(entry);
    IHostModelerBody* tool = CopyOf(*body);
    if (!element || !tool) {
      Release(element);
      Release(tool);
      found = 0;
      break;
    }
    std::vector<IHostModelerBody*> pieces;
    Boolean(tool, kHostBooleanIntersect, element, &pieces);
    for (IHostModelerBody* piece : pieces) piece->Release();
    tool->Release();
    element->Release();
    // The pieces are already released here, so the vector may be asked for its size but its
    // pointers must not be used.
    if (!pieces.empty()) {
      found = 1;
      break;
    }
    if (IsCancelled()) break;
  }
  Release(*body);
  *body = nullptr;
  return found;
}

// Intersects each body of `b` with the whole of `a`; the pieces replace `a`, and `b` ends empty.
// The result tells whether anything is left in `a`, so it is 0 for lists that do not meet.
int32_t CTess::IntersectLists(CHostBodyList* a, CHostBodyList* b) {
  if (!a || !b) return 0;
  CHostBodyList pieces;
  for (IHostModelerBody* body : *b) {
    // After a cancel the loop goes on to release the rest of `b`, whose references this function
    // has taken over.
    if (IsCancelled()) {
      body->Release();
      continue;
    }
    IHostModelerBody* consumed = body;
    IntersectBodyWithList(a, &consumed, &pieces);
  }
  // The entries were released in the loop, so the list is cleared without another release.
  b->clear();
  ReleaseList(a);
  a->splice(a->end(), pieces);
  return a->empty() ? 0 : 1;
}

// ------------------------------------------------------------------ clipping

namespace {

// Whether `box` differs from `reference` enough to clip: on some value the
// reference's extent on that value's axis is below 1000 times the shift.
bool BoxDiffers(const double box[6], const double reference[6]) {
  // The limit is a thousandth of the extent: on an axis 10 long, a shift of 0.02 counts (1000 ×
  // 0.02 = 20) and one of 0.005 does not. On an axis without extent any shift counts.
  for (int i = 0; i < 6; ++i) {
    const int axis = i / 2;
    const double extent = reference[2 * axis + 1] - reference[2 * axis];
    if (extent < 1000.0 * std::abs(box[i] - reference[i])) return true;
  }
  return false;
}

// Touching the box counts as inside, so a body that exactly fills the box needs no boolean.
bool Inside(const double body[6], const double box[6]) {
  for (int axis = 0; axis < 3; ++axis)
    if (body[2 * axis] < box[2 * axis] || body[2 * axis + 1] > box[2 * axis + 1]) return false;
  return true;
}

}  // namespace

// True when at least one body needs clipping. A body whose box cannot be read is marked as outside
// and so goes through the boolean.
bool CTess::SplitByBox(const std::vector<IHostModelerBody*>& bodies, const double box[6], std::vector<bool>* inside) {
  bool any = false;
  inside->assign(bodies.size(), false);
  for (size_t i = 0; i < bodies.size(); ++i) {
    double bounds[6];
    (*inside)[i] = AxisBoxOf(bodies[i], bounds) && Inside(bounds, box);
    any = any || !(*inside)[i];
  }
  return any;
}

// Bodies inside the box are kept as they are, the others are replaced by their part in it, and a
// body wholly outside vanishes. Kept bodies come first and pieces after them, so {A outside, B
// inside} becomes {B, piece of A} and a parallel list would no longer match. With `unclipped` the
// originals of the clipped bodies are handed to the caller instead of being released.
int32_t CTess::ClipBodiesToBox(CHostBodyList* bodies, const double box[6], const double reference[6],
                               int32_t onlyIfDifferent, CHostBodyList* unclipped) {
  if (!bodies || !box) return 0;
  // Success with the list untouched: boxes this close are treated as the same.
  if (onlyIfDifferent && reference && !BoxDiffers(box, reference)) return 1;
  std::vector<IHostModelerBody*> all = Take(bodies);
  std::vector<bool> inside;
  CHostBodyList kept, pieces;
  // The clipping solid is built when some body sticks out of the box; otherwise it stays null and
  // is not used.
  IHostModelerBody* clip = SplitByBox(all, box, &inside) ? EnlargedBox(box) : nullptr;
  int32_t ok = 1;
  for (size_t i = 0; i < all.size(); ++i) {
    if (inside[i]) {
      kept.push_back(all[i]);
      continue;
    }
    IHostModelerBody* copy = ok ? CopyOf(clip) : nullptr;
    if (!copy) {
      // Once one copy fails the loop only releases: the remaining outside bodies go here and the
      // kept ones after the loop, so the list comes back empty with 0.
      ok = 0;
      all[i]->Release();
      continue;
    }
    std::vector<IHostModelerBody*> parts;
    Boolean(all[i], kHostBooleanIntersect, copy, &parts);
    pieces.insert(pieces.end(), parts.begin(), parts.end());
    copy->Release();
    if (unclipped) unclipped->push_back(all[i]);
    else all[i]->Release();
  }
  Release(clip);
  if (!ok) {
    ReleaseList(&kept);
    ReleaseList(&pieces);
    return 0;
  }
  bodies->splice(bodies->end(), kept);
  bodies->splice(bodies->end(), pieces);
  return 1;
}

// The record counterpart of ClipBodiesToBox, with the same order of results and the same empty
// list on failure. Each piece gets its own record with the tag and face indexes of its source.
int32_t CTess::ClipRecordsToBox(CBodyRecordList* records, const double box[6], const double reference[6],
                                int32_t onlyIfDifferent) {
  if (!records || !box) return 0;
  if (onlyIfDifferent && reference && !BoxDiffers(box, reference)) return 1;
  std::vector<CBodyRecord*> all = Take(records);
  std::vector<IHostModelerBody*> bodies;
  // These pointers are borrowed from the records and carry no reference of their own, so a body
  // must not be used once its record is deleted.
  for (CBodyRecord* record : all) bodies.push_back(record->body);
  std::vector<bool> inside;
  IHostModelerBody* clip = SplitByBox(bodies, box, &inside) ? EnlargedBox(box) : nullptr;
  CBodyRecordList kept, pieces;
  int32_t ok = 1;
  for (size_t i = 0; i < all.size(); ++i) {
    if (inside[i]) {
      kept.push_back(all[i]);
      continue;
    }
    IHostModelerBody* copy = ok ? CopyOf(clip) : nullptr;
    if (!copy) {
      ok = 0;
      delete all[i];
      continue;
    }
    std::vector<IHostModelerBody*> parts;
    Boolean(all[i]->body, kHostBooleanIntersect, copy, &parts);
    for (IHostModelerBody* part : parts) {
      auto* record = new CBodyRecord;
      record->body = part;
      record->tag = all[i]->tag;
      record->faceIndexes.Assign(all[i]->faceIndexes);
      pieces.push_back(record);
    }
    copy->Release();
    delete all[i];
  }
  Release(clip);
  if (!ok) {
    for (CBodyRecord* record : kept) delete record;
    for (CBodyRecord* record : pieces) delete record;
    return 0;
  }
  records->splice(records->end(), kept);
  records->splice(records->end(), pieces);
  return 1;
}

// Clips one record at a time, so each piece can inherit the index data of its record and the order
// of the records is kept. A record whose body lies wholly outside the box leaves no piece and is
// dropped; the result is 0 when the list ends up empty.
int32_t CTess::ClipFacesToBox(qvpost::CIndexList* records, const double box[6], const double reference[6],
                              int32_t onlyIfDifferent) {
  if (!records || !box) return 0;
  if (onlyIfDifferent && reference && !BoxDiffers(box, reference)) return records->IsEmpty() ? 0 : 1;
  qvpost::CIndexList kept;
  for (int32_t i = 0; i < records->GetCount(); ++i) {
    CFaceRecord* record = records->GetPointerAt<CFaceRecord>(i);
    IHostModelerBody* body = nullptr;
    if (record && record->entity)
      record->entity->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&body));
    CHostBodyList pieces;
    // The reference from QueryInterface moves into the list, and ClipBodiesToBox consumes it on
    // success and on failure.
    if (body) pieces.push_back(body);
    if (!body || !ClipBodiesToBox(&pieces, box, reference, 0)) {
      ReleaseList(&pieces);
      kept.AddTailPointer(record);  // a record that cannot be clipped stays as it is
      continue;
    }
    for (IHostModelerBody* piece : pieces) {
      auto* clipped = new CFaceRecord;
      clipped->entity = piece;  // the piece's reference goes to the record
      clipped->index = record->index;
      clipped->indexes.CopyFrom(record->indexes, false);
      kept.AddTailPointer(clipped);
    }
    delete record;
  }
  *records = kept;
  return records->IsEmpty() ? 0 : 1;
}

// Appends one sheet record per face, marked with the index -1. A face that gives no sheet is
// skipped, while a body without a first face ends the run with 0 and leaves the records added so
// far in the list.
int32_t CTess::MergeBodyFaces(qvpost::CIndexList* records, const CHostBodyList& bodies, int32_t /*unused*/) {
  if (!records) return 0;
  for (IHostModelerBody* body : bodies) {
    IHostModelerFace* face = nullptr;
    if (!body || FAILED(body->GetFirstFace(&face))) return 0;
    while (face) {
      IHostModelerBody* sheet = nullptr;
      if (SUCCEEDED(face->CreateSheetBody(&sheet)) && sheet) {
        auto* record = new CFaceRecord;
        record->entity = sheet;
        record->indexes.Add(-1);
        records->AddTailPointer(record);
      }
      // The next face is fetched while the current one is still held, and the current one is
      // released afterwards.
      IHostModelerFace* next = nullptr;
      face->GetNextFace(&next);
      face->Release();
      face = next;
    }
  }
  return 1;
}

// ------------------------------------------------------------------ lists

int32_t CTess::CopyBodies(const CHostBodyList& source, CHostBodyList* destination, const CRegionIndexList* regions,
                          const int32_t* wanted) {
  // The destination is emptied first, so it must not be the source list. The filter needs both
  // `regions` and `wanted` and pairs by position; bodies beyond the end of `regions` are then not
  // taken. A failed copy returns 0 with the copies made so far in the destination.
  if (!destination) return 0;
  ReleaseList(destination);
  const bool filter = regions && wanted;
  auto region = filter ? regions->begin() : CRegionIndexList::const_iterator();
  for (IHostModelerBody* body : source) {
    const bool take = !filter || (region != regions->end() && *region == *wanted);
    if (filter && region != regions->end()) ++region;
    if (!take) continue;
    IHostModelerBody* copy = CopyOf(body);
    if (!copy) return 0;
    destination->push_back(copy);
  }
  return 1;
}

// Filters in place and removes from both lists in step: regions {0, 1, 0} with 0 wanted keep the
// first and third body. A null `wanted` keeps everything.
int32_t CTess::KeepRegion(CHostBodyList* bodies, CRegionIndexList* regions, const int32_t* wanted) {
  if (!bodies || !regions || !wanted) return 1;
  auto body = bodies->begin();
  auto region = regions->begin();
  while (body != bodies->end() && region != regions->end()) {
    if (*region == *wanted) {
      ++body;
      ++region;
      continue;
    }
    Release(*body);
    body = bodies->erase(body);
    region = regions->erase(region);
  }
  return 1;
}

// ------------------------------------------------------------------ probe points

int32_t CTess::GetBodyProbePoints(IHostModelerBody* body, float** points, int32_t* count) {
  // Probes the body at a quarter, half and three quarters of its longest side and appends a point
  // for each plane that meets it, so up to three. `*points` must be null or a block of the
  // m_malloc family holding `*count` points.
  double box[6];
  if (!body || !points || !count || !AxisBoxOf(body, box)) return 0;
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (box[2 * a + 1] - box[2 * a] > box[2 * axis + 1] - box[2 * axis]) axis = a;
  const double length = box[2 * axis + 1] - box[2 * axis];
  TCutPlaneData plane;
  // The origin is the centre of the box's lower face on the chosen axis, so offsets are distances
  // from that face: a side of 8 is probed at 2, 4 and 6.
  for (int a = 0; a < 3; ++a) plane.origin[a] = a == axis ? box[2 * a] : (box[2 * a] + box[2 * a + 1]) / 2;
  plane.normal[axis] = 1.0;
  plane.axis[(axis + 1) % 3] = 1.0;
  for (int k = 1; k <= 3; ++k) {
    plane.offset = k * length * 0.25;
    IHostModelerBody* sheet = nullptr;
    if (!MakeCutPlaneSheet(plane, &sheet, box)) return 0;
    IHostModelerBody* copy = CopyOf(body);
    if (!copy) {
      sheet->Release();
      return 0;
    }
    std::vector<IHostModelerBody*> pieces;
    Boolean(sheet, kHostBooleanIntersect, copy, &pieces);
    sheet->Release();
    copy->Release();
    // A plane that misses the body adds no point and is not a failure.
    int32_t ok = 1;
    if (!pieces.empty()) {
      IHostModelerFace* face = nullptr;
      double faceBox[6], nearest[5];
      // The face box is given as minimum and then maximum corner. Its centre can lie off the face,
      // for example in the hole of a ring, so the closest point on the face is taken.
      ok = SUCCEEDED(pieces[0]->GetFirstFace(&face)) && face && SUCCEEDED(face->GetFaceBox(faceBox)) &&
           SUCCEEDED(face->GetClosestPoint((faceBox[0] + faceBox[3]) / 2, (faceBox[1] + faceBox[4]) / 2,
                                           (faceBox[2] + faceBox[5]) / 2, nearest));
      Release(face);
      if (ok) {
        // Room for one more point of three floats; the count goes up after the coordinates are
        // written, so on failure it still matches the stored points.
        void* grown = m_realloc(*points, static_cast<uint32_t>(3 * (*count + 1)) * sizeof(float), 0);
        ok = grown != nullptr;
        if (ok) {
          *points = static_cast<float*>(grown);
          for (int i = 0; i < 3; ++i) (*points)[3 * *count + i] = static_cast<float>(nearest[i]);
          ++*count;
        }
      }
    }
    for (IHostModelerBody* piece : pieces) piece->Release();
    if (!ok) return 0;
  }
  return 1;
}

// Clears bodies and region lists together, because a cached list and its regions are matched by
// position. The next request then fetches from the database again, and the null domain body makes
// GetDomainBody build a new one.
void CTess::ReleaseAll() {
  for (CHostBodyList* list : {&m_fluidBodies, &m_fluidNoPorousBodies, &m_porousBodies, &m_solidBodies,
                              &m_extraBodies[0], &m_extraBodies[1], &m_extraBodies[2]})
    ReleaseList(list);
  for (CRegionIndexList* list : {&m_fluidRegions, &m_fluidNoPorousRegions, &m_porousRegions, &m_solidRegions})
    list->clear();
  Release(m_domainBody);
  m_domainBody = nullptr;
}

// Answers 1 when planes at a quarter, half and three quarters of the longest side all cut the
// body, and 0 at the first that does not. On equal sides the earlier axis wins.
int32_t CTess::SectionBody(IHostModelerBody* body, int32_t, int32_t) {
  double box[6];
  if (!AxisBoxOf(body, box)) return 0;
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (box[2 * a + 1] - box[2 * a] > box[2 * axis + 1] - box[2 * axis]) axis = a;
  const double extent = box[2 * axis + 1] - box[2 * axis];
  if (!(extent > 0.0)) return 0;
  for (int quarter = 1; quarter <= 3; ++quarter) {
    TCutPlaneData plane;
    plane.origin[0] = box[0], plane.origin[1] = box[2], plane.origin[2] = box[4];
    plane.normal[axis] = 1.0;
    // The range is measured from the box's lower corner and steers the nudge of SheetOrSlab. For
    // an extent of 8, the offsets 2 and 4 move up by about 0.00035 and the offset 6 moves down by
    // as much.
    plane.offsetMin = 0.0;
    plane.offsetMax = extent;
    plane.offset = extent * quarter / 4.0;
    IHostModelerBody* sheet = nullptr;
    if (MakeCutPlaneSheet(plane, &sheet, box) == 0 || sheet == nullptr) return 0;
    IHostModelerBody* copy = CopyOf(body);
    if (copy == nullptr) {
      Release(sheet);
      return 0;
    }
    CHostBodyList pieces{copy};
    // Consumes both the copy and the sheet. It returns 1 for a miss too, so whether the plane met
    // the body is read from the pieces.
    const int32_t done = IntersectWithSheet(&pieces, &sheet);
    const bool met = !pieces.empty();
    for (IHostModelerBody* piece : pieces) Release(piece);
    if (done == 0 || !met) return 0;
  }
  return 1;
}
