// Body-list tessellation: host bodies into one shared triangle buffer in a
// flat layout (GetBodyListGeometry2), or one face record per host face
// (GetBodyListGeometryByFace).
#include <cmath>
#include <cstring>

#include "common/runtime/m_alloc.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IHostTessellation.h"
#include "platform/win/clock.h"
#include "post/core/PostJournal.h"
#include "post/geometry/Component.h"
#include "post/geometry/TessellationWalk.h"
#include "post/geometry/c_arrays.h"
#include "post/render/CTessData.h"

namespace {

using qvpost::tess::CFacetIds;
using qvpost::tess::FaceNormal;
using qvpost::tess::ReadFacet;
using qvpost::tess::SFacet;
using qvpost::tess::kMaxAttempts;

// These are the values of the buffer's curvedFaceSwitch. Flat puts every face into the shared
// arrays, blocks does so only for faces with a normal of their own and gives the others a separate
// block, and faces makes one record per face.
constexpr int32_t kLayoutFlat = 0;
constexpr int32_t kLayoutBlocks = 1;
constexpr int32_t kLayoutFaces = 2;
// The limit itself is still accepted: 200000 facets pass, 200001 ask for a coarser attempt.
constexpr LONG kFacetLimit = 200000;
// Coarsenings above the facet limit: the fifth attempt is taken whatever
// its count.
constexpr int32_t kCoarsenings = 4;

// Grows a tracked array of `T` to `count` elements; false (array untouched)
// when the heap refuses.
template <class T>
bool GrowTo(T** values, int64_t count) {
  if (count <= 0) return true;
  const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
  // The allocator takes a 32-bit size. A larger request is refused, since the cast would cut it
  // down to a block too small for the data; for 4-byte floats the limit is 1073741823 elements.
  if (bytes > UINT32_MAX) return false;
  void* grown = m_realloc(*values, static_cast<uint32_t>(bytes), mem__Unknown);
  if (!grown) return false;
  *values = static_cast<T*>(grown);
  return true;
}

// The state of one call.
class CBodyListWalk {
 public:
  CBodyListWalk(CComponent* component, CTessData* tess, int32_t flip)
      : m_component(component), m_tess(tess), m_flip(flip != 0) {}

  // Call order is Start(), Body() for each entry, then Finish(). Start() sets the tolerance and
  // the normal index, and Finish() makes the check that Body() makes only for its predecessor.
  void Start();
  // Tessellates and stores one body; `record` is the surface-plot body
  // record in layout 2 (its index list is copied into every face record).
  void Body(IHostModelerBody* body, const CFaceRecord* record);
  void Finish();

 private:
  IHostBodyTessellation* Accept(IHostModelerBody* body);
  bool FlatRoom(int64_t facets);
  void FacePassOne(IHostModelerBody* body);
  void Face(IHostModelerFace* face, IHostBodyTessellation* tess, const CFaceRecord* record);
  void Facets(IHostModelerFace* face, IHostBodyTessellation* tess, LONG count);
  void Facet(IHostBodyTessellation* tess, LONG facet);
  void StoreNormal(size_t at, const double normal[3]);
  void CheckBodyTriangles();
  void CheckFaceTriangles();

  bool Fill2() const { return m_tess->normalsSwitch == CTessData::kComputeNormals; }
  // One normal per triangle instead of one per vertex, which cuts the normal arrays to a third.
  bool PerTriangle() const { return m_tess->normalLayout == 1; }
  bool Doubles() const { return m_tess->precisionSwitch != 0; }

  CComponent* m_component;
  CTessData* m_tess;
  bool m_flip;
  // The working tolerance outlives a body: what Accept() doubles for one body stays in force for
  // the next, unless the per-body mode sets it anew.
  double m_t = 0.0;
  // Advances only when a body was stored, so after a skipped body the journal's number is no
  // longer the position in the list.
  int32_t m_bodyNumber = 0;
  int32_t m_faceNumber = 0;
  int32_t m_triangle = 0;  // next per-triangle normal of the flat arrays
  int64_t m_flatRoom = 0;  // vertices the flat arrays hold room for
  CFacetIds m_ids;
  // where the current face stores: 0 flat, 1 block, 2 face record
  int m_target = 0;
  float* m_block = nullptr;
  // The facet's place within the block, counted over the face's facet list.
  LONG m_blockFacet = 0;
  CFaceGeometry* m_record = nullptr;
  int32_t m_recordTriangle = 0;
  // the "no triangles" checks
  bool m_haveBody = false;
  // The vertex count before the body; if it is unchanged afterwards, the body added nothing to the
  // flat arrays.
  int32_t m_bodyStartCount = 0;
  int32_t m_lastBody = 0;
  bool m_haveFace = false;
  int32_t m_faceStartCount = 0;
  int32_t m_lastFace = 0;
};

void CBodyListWalk::Start() {
  const int32_t mode = m_tess->toleranceMode;
  // The default is 0.00025 of the model size: a size of 2 gives 0.0005.
  m_t = m_component->m_modelSize * 0.025 * 0.01;
  if (mode == CTessData::kToleranceGiven) m_t = m_tess->tolerance;
  // In mode 1 the start value is never finer than the tolerance recorded so far; Body() then only
  // raises that record and stores no triangles.
  if (m_component->m_tessToleranceMode == 1 && m_component->m_tessRecordedTolerance > m_t)
    m_t = m_component->m_tessRecordedTolerance;
  // Mode 2 takes the recorded tolerance as it is, even over one given in the buffer.
  if (m_component->m_tessToleranceMode == 2) m_t = m_component->m_tessRecordedTolerance;
  // The buffer may already hold triangles, and new normals go behind them: 300 vertices make 100
  // the next triangle.
  m_triangle = m_tess->nX / 3;
}

void CBodyListWalk::CheckBodyTriangles() {
  if (m_haveBody && m_tess->nX == m_bodyStartCount)
    PostJournal("Body has no triangles; iBody = %d\n", m_lastBody);
}

// Runs before m_lastFace moves on, so it reports the face just finished.
void CBodyListWalk::CheckFaceTriangles() {
  if (m_haveFace && m_tess->nX == m_faceStartCount)
    PostJournal("Face has no triangles; iBody = %d; iFace = %d\n", m_bodyNumber, m_lastFace);
}

// Up to five attempts; the accepted tessellation object (one reference) or
// null after the journal lines.
IHostBodyTessellation* CBodyListWalk::Accept(IHostModelerBody* body) {
  // The loop header does not count: each path that retries must raise `attempt` itself, or the
  // loop would not end. The tolerance doubles with it, so 0.0005 has become 0.008 after four
  // retries.
  for (int32_t attempt = 0; attempt < kMaxAttempts;) {
    IHostBodyTessellation* tess = nullptr;
    int16_t ok = 0;
    HRESULT hr = E_FAIL;
    bool crashed = false;
    try {
      if (body->CreateTessellation(&tess) != S_OK || !tess) {
        // No object: a failed attempt too, so that the asks stay bounded.
        if (tess) tess->Release();
        // Cleared so that the common failure path below does not release it a second time.
        tess = nullptr;
        crashed = true;
      } else {
        if (Fill2()) tess->SetSwitch(kTessSwitchNormals, 1);
        tess->SetSwitch(kTessSwitchFaceIds, 1);
        tess->SetSwitch(kTessSwitchFins, 1);
        tess->SetTolerance(1, m_t);
        tess->SetTolerance(2, m_t);
        hr = tess->Tessellate(&ok);
      }
    } catch (...) {
      // An exception counts as a failed attempt. An object created before it is still in `tess`
      // and is released below.
      crashed = true;
    }
    if (crashed || !ok) {
      m_t *= 2.0;
      ++attempt;
      if (tess) tess->Release();
      PostJournal("pTess->Tessellate Failed or Crashed; iBody = %d\n", m_bodyNumber);
      continue;
    }
    // The tessellation reported success through `ok` but the call's result is not S_OK: the body
    // is given up without another attempt.
    if (hr != S_OK) {
      tess->Release();
      PostJournal("pTess==NULL; iBody = %d\n", m_bodyNumber);
      return nullptr;
    }
    LONG count = 0;
    if (tess->GetFacetCount(&count) != S_OK || count <= 0) {
      PostJournal("pTess->GetFacetCount return 0; iBody = %d\n", m_bodyNumber);
      tess->Release();
      PostJournal("pTess==NULL; iBody = %d\n", m_bodyNumber);
      return nullptr;
    }
    // Failures and coarsenings share one counter. After two failures only two coarsenings remain,
    // and the attempt with counter 4 is accepted even with 500000 facets.
    if (count > kFacetLimit && attempt < kCoarsenings) {
      m_t *= 2.0;
      ++attempt;
      tess->Release();
      PostJournal("count>200000 && iTry<4; iBody = %d\n", m_bodyNumber);
      continue;
    }
    // The reference passes to Body(), which releases it.
    return tess;
  }
  PostJournal("pTess==NULL; iBody = %d\n", m_bodyNumber);
  return nullptr;
}

bool CBodyListWalk::FlatRoom(int64_t facets) {
  // nX counts vertices. With 300 stored and 100 facets to come, room is needed for 600 vertices:
  // 1800 coordinates, and 1800 normal values per vertex or 600 per triangle.
  const int64_t vertices = m_tess->nX + 3 * facets;
  const int64_t normals = PerTriangle() ? vertices : 3 * vertices;
  if (vertices <= m_flatRoom) return true;
  const bool grown = Doubles() ? GrowTo(&m_tess->Xd, 3 * vertices) && (!Fill2() || GrowTo(&m_tess->Nd, normals))
                               : GrowTo(&m_tess->X, 3 * vertices) && (!Fill2() || GrowTo(&m_tess->N, normals));
  // The room counts only when every array grew (a grown one keeps its values).
  if (grown) m_flatRoom = vertices;
  return grown;
}

// Shows every face to m_ids before Facets() reads the first facet list. It must run after
// SetTessellation().
void CBodyListWalk::FacePassOne(IHostModelerBody* body) {
  IHostModelerFace* face = nullptr;
  if (body->GetFirstFace(&face) != S_OK) face = nullptr;
  while (face) {
    m_ids.Note(face);
    // The next face is asked for while the current one is still held, as the question goes to the
    // current face.
    IHostModelerFace* next = nullptr;
    if (face->GetNextFace(&next) != S_OK) next = nullptr;
    face->Release();
    face = next;
  }
}

void CBodyListWalk::Body(IHostModelerBody* body, const CFaceRecord* record) {
  if (!record) {
    // Reports the previous body, so it has to come before the start count and number are
    // overwritten. Calls with a record skip this, because face records do not raise nX.
    if (m_haveBody) CheckBodyTriangles();
    m_haveBody = true;
    m_bodyStartCount = m_tess->nX;
    m_lastBody = m_bodyNumber;
  }
  // Cancelling skips this body only; the caller's loop goes on and each later body asks again.
  if (!body || m_component->IsCancelled()) return;
  if (m_tess->toleranceMode == CTessData::kTolerancePerBody) {
    double box[6] = {};
    if (body->GetBodyBox(box) != S_OK) return;
    const double dx = box[3] - box[0], dy = box[4] - box[1], dz = box[5] - box[2];
    // The box diagonal takes the place of the model size: a box of 3 by 4 by 12 has the diagonal
    // 13 and gives 0.00325. This replaces whatever Start() chose.
    m_t = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.025 / 100.0;
  }
  IHostBodyTessellation* tess = Accept(body);
  if (!tess) return;
  // In this mode the tessellation serves only to find a tolerance that is accepted. The largest
  // one over the bodies is recorded.
  if (m_component->m_tessToleranceMode == 1) {
    if (m_component->m_tessRecordedTolerance < m_t) m_component->m_tessRecordedTolerance = m_t;
    tess->Release();
    return;
  }
  LONG facets = 0;
  tess->GetFacetCount(&facets);
  // Room for the whole body is made at once in the flat layout. In the block layout the share of
  // flat faces is not known yet, so Face() asks for each.
  if (m_tess->curvedFaceSwitch == kLayoutFlat && !FlatRoom(facets)) {
    PostJournal("pTess==NULL; iBody = %d\n", m_bodyNumber);
    tess->Release();
    return;
  }
  m_ids.SetTessellation(tess);
  FacePassOne(body);
  // Without this the first face would report the last face of the previous body.
  m_haveFace = false;
  m_faceNumber = 0;
  IHostModelerFace* face = nullptr;
  if (body->GetFirstFace(&face) != S_OK) face = nullptr;
  while (face) {
    Face(face, tess, record);
    IHostModelerFace* next = nullptr;
    if (face->GetNextFace(&next) != S_OK) next = nullptr;
    face->Release();
    face = next;
    ++m_faceNumber;
  }
  // The last face has no successor to trigger its check.
  if (m_tess->curvedFaceSwitch != kLayoutFaces) CheckFaceTriangles();
  if (m_tess->edgesSwitch == 1) CComponent::GetBodyEdgeSegments(body, &m_tess->L, &m_tess->nL);
  // m_ids must let go of the tessellation before the last line releases it.
  m_ids.SetTessellation(nullptr);
  tess->Release();
  ++m_bodyNumber;
}

// Picks the place for the face's triangles and makes room there, then lets Facets() fill it. A
// return before that leaves the face out, and Body() goes on with the next one.
void CBodyListWalk::Face(IHostModelerFace* face, IHostBodyTessellation* tess, const CFaceRecord* record) {
  const int32_t layout = m_tess->curvedFaceSwitch;
  if (layout != kLayoutFaces) {
    CheckFaceTriangles();
    m_haveFace = true;
    m_faceStartCount = m_tess->nX;
    m_lastFace = m_faceNumber;
  }
  LONG count = 0;
  if (tess->GetFaceFacetCount(face, &count) != S_OK || count <= 0) {
    PostJournal("IGetFaceFacetsCount2 return 0; iBody = %d; iFace = %d\n", m_bodyNumber, m_faceNumber);
    return;
  }
  double normal[3] = {0.0, 0.0, 0.0};
  FaceNormal(face, normal);
  // Three exact zeros mean that the face has no single normal.
  const bool hasNormal = normal[0] != 0.0 || normal[1] != 0.0 || normal[2] != 0.0;
  m_target = 0;
  if (layout == kLayoutFlat || (layout == kLayoutBlocks && hasNormal)) {
    // Room was made from the body's facet count; a host whose faces give
    // more facets than that grows the arrays again.
    if (!FlatRoom(count)) return;
  } else if (layout == kLayoutBlocks) {
    const int32_t n = m_tess->nPolylines;
    if (!GrowTo(&m_tess->groupLengths, n + 1) || !GrowTo(&m_tess->groupPoints, n + 1)) return;
    if (Fill2() && !GrowTo(&m_tess->groupAttributes, 3 * (n + 1))) return;
    // The grown pointer array has an undefined new slot, and GrowTo() would pass that value to the
    // reallocation.
    m_tess->groupPoints[n] = nullptr;
    if (!GrowTo(&m_tess->groupPoints[n], 9 * static_cast<int64_t>(count))) return;
    // A facet that cannot be read keeps zeros at its place, since the block's length counts all
    // facets.
    std::memset(m_tess->groupPoints[n], 0, sizeof(float) * 9 * static_cast<size_t>(count));
    m_tess->groupLengths[n] = 3 * count;
    if (Fill2())
      for (int k = 0; k < 3; ++k) m_tess->groupAttributes[3 * n + k] = static_cast<float>(normal[k]);
    // Raised only after all arrays have grown, so a refused growth leaves the number of valid
    // groups as it was.
    m_tess->nPolylines = n + 1;
    m_block = m_tess->groupPoints[n];
    m_target = 1;
  } else if (layout == kLayoutFaces) {
    auto* geometry = new CFaceGeometry;
    geometry->hasFaceNormal = hasNormal ? 1 : 0;
    if (hasNormal)
      for (int k = 0; k < 3; ++k) geometry->normal[k] = static_cast<float>(normal[k]);
    if (record) geometry->indexes.CopyFrom(record->indexes, false);
    // Twelve facets need 36 normal values per triangle or 108 per vertex.
    const int64_t normalValues = PerTriangle() ? 3 * static_cast<int64_t>(count) : 9 * static_cast<int64_t>(count);
    // AddFace() stands last in the condition, so only a record with all its room joins the buffer.
    // Until then it belongs to this method, which deletes it on failure.
    if (!GrowTo(&geometry->positions, 9 * static_cast<int64_t>(count)) ||
        (Fill2() && !hasNormal && !GrowTo(&geometry->normals, normalValues)) || !m_tess->AddFace(geometry)) {
      delete geometry;
      return;
    }
    m_record = geometry;
    m_recordTriangle = 0;
    m_target = 2;
  }
  Facets(face, tess, count);
  if (layout == kLayoutFaces && m_record->nVertices == 0)
    PostJournal("Face has no triangles; iBody = %d; iFace = %d\n", m_bodyNumber, m_faceNumber);
}

void CBodyListWalk::Facets(IHostModelerFace* face, IHostBodyTessellation* tess, LONG count) {
  LONG* ids = m_ids.Read(face, count);
  if (!ids) return;
  for (LONG i = 0; i < count; ++i) {
    // Set for every facet, including unreadable ones, so block places follow the list.
    m_blockFacet = i;
    Facet(tess, ids[i]);
  }
}

void CBodyListWalk::Facet(IHostBodyTessellation* tess, LONG facet) {
  // Must agree with the allocation in Face(): blocks have no normals per facet, and a record with
  // a face normal has no normal array to write to.
  const bool wantNormal = m_target == 1 ? false : m_target == 2 ? (Fill2() && !m_record->hasFaceNormal) : Fill2();
  SFacet read;
  // Leaves before any counter moves, so flat arrays and records get no gap for an unreadable
  // facet.
  if (!ReadFacet(tess, facet, wantNormal, &read, m_flip)) return;
  if (m_target == 1) {
    // Nine floats per facet: facet 2 starts at float 18, and the y of its second vertex is float
    // 22.
    float* place = m_block + 9 * static_cast<size_t>(m_blockFacet);
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) place[3 * k + c] = static_cast<float>(read.point[k][c]);
    return;
  }
  int32_t* count = m_target == 2 ? &m_record->nVertices : &m_tess->nX;
  double sum[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < 3; ++k) {
    const size_t at = 3 * static_cast<size_t>(*count);
    for (int c = 0; c < 3; ++c) {
      const double normal = m_flip ? -read.normal[k][c] : read.normal[k][c];
      // Written back so that the per-vertex store sees the flipped normal, just as the sum does.
      read.normal[k][c] = normal;
      sum[c] += normal;
      if (m_target == 2)
        m_record->positions[at + c] = static_cast<float>(read.point[k][c]);
      else if (Doubles())
        m_tess->Xd[at + c] = read.point[k][c];
      else
        m_tess->X[at + c] = static_cast<float>(read.point[k][c]);
    }
    if (wantNormal && !PerTriangle()) StoreNormal(at, read.normal[k]);
    ++*count;
  }
  if (wantNormal && PerTriangle()) {
    int32_t* triangle = m_target == 2 ? &m_recordTriangle : &m_triangle;
    // The mean is not brought back to unit length: normals along x, y and z give a vector about
    // 0.577 long.
    const double mean[3] = {sum[0] * (1.0 / 3.0), sum[1] * (1.0 / 3.0), sum[2] * (1.0 / 3.0)};
    StoreNormal(3 * static_cast<size_t>(*triangle), mean);
    ++*triangle;
  }
}

// `at` is the index of the x value. The array chosen here has to be the one that FlatRoom() or
// Face() made room in.
void CBodyListWalk::StoreNormal(size_t at, const double normal[3]) {
  for (int c = 0; c < 3; ++c) {
    if (m_target == 2)
      m_record->normals[at + c] = static_cast<float>(normal[c]);
    else if (Doubles())
      m_tess->Nd[at + c] = normal[c];
    else
      m_tess->N[at + c] = static_cast<float>(normal[c]);
  }
}

void CBodyListWalk::Finish() {
  if (m_tess->curvedFaceSwitch != kLayoutFaces) CheckBodyTriangles();
  m_ids.Free();
}

}  // namespace

// The answer is 1 on every path, including cancelling and exceptions, so it does not tell whether
// triangles were added.
int32_t CComponent::GetBodyListGeometry2(const qvpost::CIndexList& bodies, CTessData* tess, int32_t flip) {
  if (bodies.IsEmpty() || !tess || IsCancelled()) return 1;
  const int64_t start = qv::clock_ms();
  try {
    // Has to precede Start(), which derives the default tolerance from the model size.
    if (m_modelSize == 0.0) UpdateModelSize();
    if (tess->curvedFaceSwitch == kLayoutFlat || tess->curvedFaceSwitch == kLayoutBlocks) {
      CBodyListWalk walk(this, tess, flip);
      walk.Start();
      for (int32_t i = 0; i < bodies.GetCount(); ++i) walk.Body(bodies.GetPointerAt<IHostModelerBody>(i), nullptr);
      walk.Finish();
    }
  } catch (...) {
    // What was stored before the exception stays in the buffer.
    PostJournal("ERROR in CComponent::GetBodyListGeometry2\n");
  }
  PostJournal("%s %.2f\n", "GetBodyListGeometry2", static_cast<double>(qv::clock_ms() - start) * 0.001f);
  return 1;
}

// Answers 0 only when the buffer is not set to the face layout; an empty list, a cancel or an
// exception still gives 1.
int32_t CComponent::GetBodyListGeometryByFace(const qvpost::CIndexList& records, CTessData* tess, int32_t flip) {
  if (records.IsEmpty() || !tess || IsCancelled()) return 1;
  const int64_t start = qv::clock_ms();
  int32_t result = 1;
  try {
    if (m_modelSize == 0.0) UpdateModelSize();
    if (tess->curvedFaceSwitch != kLayoutFaces) {
      result = 0;
    } else {
      CBodyListWalk walk(this, tess, flip);
      walk.Start();
      for (int32_t i = 0; i < records.GetCount(); ++i) {
        const CFaceRecord* record = records.GetPointerAt<CFaceRecord>(i);
        // Body() takes a null record as a call from the other layouts, so such entries must not
        // reach it.
        if (!record) continue;
        // Holds the body for one turn of the loop. A record without an entity, or with one that is
        // no modeler body, passes null, and Body() returns early.
        qv::ComPtr<IHostModelerBody> body;
        if (record->entity) record->entity->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(body.out()));
        walk.Body(body.get(), record);
      }
      walk.Finish();
    }
  } catch (...) {
    PostJournal("ERROR in CComponent::GetBodyListGeometryByFace\n");
  }
  PostJournal("%s %.2f\n", "GetBodyListGeometry2", static_cast<double>(qv::clock_ms() - start) * 0.001f);
  return result;
}
