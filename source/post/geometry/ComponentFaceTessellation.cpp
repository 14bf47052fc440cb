// Tessellation of one body face by face: the display records named by face
// identifiers (CreateFaceDisplayRecords, TessellateDisplayBody,
// TessellateIndexedFaces) and the face triangle lists of the tessellation
// automation object (GetBodyFaceTriangles).
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "hostapi/IHostAppearance.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IHostTessellation.h"
#include "post/core/PostJournal.h"
#include "post/geometry/CFaceDisplayRecord.h"
#include "post/geometry/CFaceTriangleList.h"
#include "post/geometry/Component.h"
#include "post/geometry/TessellationWalk.h"

namespace {

using qv::ComPtr;
using qvpost::tess::CFacetIds;
using qvpost::tess::FaceNormal;
using qvpost::tess::ReadFacet;
using qvpost::tess::SFacet;
using qvpost::tess::kMaxAttempts;

// Transparency above this sends a face to the transparent list.
constexpr double kOpaqueTransparency = 2.220446049250313e-16;
// Display and export tolerance: model size x 0.025 / quality; the stand-in
// host's model document gives no quality value of its own.
constexpr double kDisplayQuality = 100.0;
// Face triangle lists: facet limits and the factor between attempts.
constexpr LONG kHugeFacets = 400000;
constexpr LONG kLargeFacets = 200000;
constexpr double kCoarsening = 5.0;
// Limits how often a facet count above the huge limit may lead to a coarser try.
constexpr int32_t kCoarsenings = 4;

template <class T>
T* TrackedArray(int64_t count) {
  // Null stands for an empty request as well as for a failure, so callers that may ask for zero
  // elements have to tell the two apart.
  if (count <= 0) return nullptr;
  const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
  // The allocator takes a 32-bit size; the product is formed in 64 bits so that this test sees the
  // true value.
  if (bytes > UINT32_MAX) return nullptr;
  return static_cast<T*>(m_malloc(static_cast<uint32_t>(bytes), mem__Unknown));
}

// The faces of a body in order, each released when the walk leaves it.
template <class F>
void ForEachFace(IHostModelerBody* body, F&& visit) {
  IHostModelerFace* face = nullptr;
  if (body->GetFirstFace(&face) != S_OK) face = nullptr;
  while (face) {
    // The walk owns the reference, so a visitor that keeps the face beyond this call must add its
    // own.
    visit(face);
    IHostModelerFace* next = nullptr;
    if (face->GetNextFace(&next) != S_OK) next = nullptr;
    face->Release();
    face = next;
  }
}

// A new tessellation object of the body with normals and fins at
// tolerance t, tessellated; null (released) on any refusal or failure.
IHostBodyTessellation* DisplayTessellation(IHostModelerBody* body, double t) {
  // Declared outside the try block so that the release at the end also covers an exception. On
  // success the caller owns the object.
  IHostBodyTessellation* tess = nullptr;
  try {
    if (body->CreateTessellation(&tess) != S_OK || !tess) {
      if (tess) tess->Release();
      return nullptr;
    }
    int16_t ok = 0;
    // The switches and both tolerances are set before Tessellate runs, and a refusal at any step
    // falls through to the release below.
    if (tess->SetSwitch(kTessSwitchNormals, 1) == S_OK && tess->SetSwitch(kTessSwitchFins, 1) == S_OK &&
        tess->SetTolerance(1, t) == S_OK && tess->SetTolerance(2, t) == S_OK && tess->Tessellate(&ok) == S_OK &&
        ok)
      return tess;
  } catch (...) {
  }
  if (tess) tess->Release();
  return nullptr;
}

bool AppearanceOf(IUnknown* entity, double values[9]) {
  if (!entity) return false;
  ComPtr<IHostAppearance> appearance;
  if (entity->QueryInterface(IID_IHostAppearance, reinterpret_cast<void**>(appearance.out())) != S_OK ||
      !appearance)
    return false;
  return appearance->GetAppearance(values) == S_OK;
}

// The face's appearance by the first source that answers; 2 when the face
// or its owning object answered, 1 for the owner chain, 0 for none.
int FaceAppearance(IHostModelerFace* face, IHostModelerBody* body, IUnknown* component, bool useOwner,
                   double values[9]) {
  // The sources are tried from the most specific to the most general: the face, its owning object,
  // the body, then the component. The last two are asked only when useOwner is set.
  std::memset(values, 0, 9 * sizeof(double));
  if (AppearanceOf(face, values)) return 2;
  ComPtr<IHostAppearance> own;
  if (face->QueryInterface(IID_IHostAppearance, reinterpret_cast<void**>(own.out())) == S_OK && own) {
    ComPtr<IUnknown> owner;
    if (own->GetOwner(owner.out()) == S_OK && AppearanceOf(owner.get(), values)) return 2;
  }
  // Cleared again so that values written by a source that then failed cannot show through in the
  // result.
  std::memset(values, 0, 9 * sizeof(double));
  if (!useOwner) return 0;
  if (AppearanceOf(body, values) || AppearanceOf(component, values)) return 1;
  std::memset(values, 0, 9 * sizeof(double));
  return 0;
}

// Called before any early return of its callers, so a face without facets still has its switches
// set.
void PrepareDisplayTriangles(CTessData* triangles) {
  triangles->normalsSwitch = CTessData::kComputeNormals;
  triangles->edgesSwitch = 0;
  triangles->curvedFaceSwitch = 0;
  triangles->precisionSwitch = 0;
}

// The largest facet count of a face of the body (pass one).
void NoteFaces(IHostModelerBody* body, CFacetIds* ids) {
  // This pass has to cover all faces before the first Read of the facet identifiers.
  ForEachFace(body, [ids](IHostModelerFace* face) { ids->Note(face); });
}

// Fills a record with separate triangles, three vertices per facet. A face with one normal of its
// own stores one normal per triangle, other faces one per vertex: 4 facets need 36 position floats
// and 12 or 36 normal floats.
void DisplayFace(IHostModelerFace* face, IHostBodyTessellation* tess, CFacetIds* ids, CFaceDisplayRecord* record) {
  CTessData& out = record->triangles;
  PrepareDisplayTriangles(&out);
  LONG count = 0;
  if (tess->GetFaceFacetCount(face, &count) != S_OK || count <= 0) return;
  double normal[3] = {0.0, 0.0, 0.0};
  FaceNormal(face, normal);
  // A normal left at zero by FaceNormal means that the face has no single direction.
  const bool perTriangle = normal[0] != 0.0 || normal[1] != 0.0 || normal[2] != 0.0;
  m_free(&out.X);
  m_free(&out.N);
  // The count restarts together with the freed arrays, so a record that is tessellated again does
  // not append to its old triangles.
  out.nX = 0;
  out.X = TrackedArray<float>(9 * static_cast<int64_t>(count));
  out.N = TrackedArray<float>((perTriangle ? 3 : 9) * static_cast<int64_t>(count));
  out.nPolylines = perTriangle ? 1 : 0;
  out.normalLayout = perTriangle ? 1 : 0;
  // From here on nX is zero until a facet is written, so a failed allocation or identifier read
  // leaves a record that shows no triangles.
  if (!out.X || !out.N) return;
  LONG* facetIds = ids->Read(face, count);
  if (!facetIds) return;
  for (LONG i = 0; i < count; ++i) {
    SFacet facet;
    // A facet that cannot be read is skipped without advancing nX. The triangles stay packed and
    // the arrays, sized for all facets, merely keep an unused tail.
    if (!ReadFacet(tess, facetIds[i], true, &facet)) continue;
    // Taken before the corners are added: with 6 vertices stored, this is triangle 2.
    const int32_t triangle = out.nX / 3;
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) {
        out.X[3 * out.nX + c] = static_cast<float>(facet.point[k][c]);
        if (!perTriangle) out.N[3 * out.nX + c] = static_cast<float>(facet.normal[k][c]);
      }
      ++out.nX;
    }
    // The first corner's normal stands for the whole triangle, as the face has one direction.
    if (perTriangle)
      for (int c = 0; c < 3; ++c) out.N[3 * triangle + c] = static_cast<float>(facet.normal[0][c]);
  }
}

// One face of the export: an indexed mesh that keeps each host vertex once.
void IndexedFace(IHostModelerFace* face, IHostBodyTessellation* tess, CFaceDisplayRecord* record) {
  CTessData& out = record->triangles;
  PrepareDisplayTriangles(&out);
  LONG count = 0;
  if (tess->GetFaceFacetCount(face, &count) != S_OK || count <= 0) return;
  std::vector<LONG> facetIds(static_cast<size_t>(count));
  // The mesh is built in vectors first, because the number of distinct vertices is known only
  // after all facets have been read.
  if (tess->GetFaceFacets(face, count, facetIds.data()) != S_OK) return;
  // host vertex -> the face's vertex index
  std::unordered_map<LONG, int32_t> map;
  std::vector<float> positions, normals;
  std::vector<int32_t> indexes;
  for (LONG id : facetIds) {
    SFacet facet;
    if (!ReadFacet(tess, id, true, &facet)) continue;
    for (int k = 0; k < 3; ++k) {
      // The emplace tells a new host vertex from a known one, and the reference lets the index be
      // filled in later. Facets (10, 11, 12) and (12, 11, 13) give 4 positions and the indexes 0,
      // 1, 2, 2, 1, 3.
      const auto [at, added] = map.emplace(facet.vertex[k], -1);
      int32_t& index = at->second;
      if (added) {
        for (int c = 0; c < 3; ++c) {
          positions.push_back(static_cast<float>(facet.point[k][c]));
          normals.push_back(static_cast<float>(facet.normal[k][c]));
        }
        // Computed after the three coordinates were added, hence the minus one.
        index = static_cast<int32_t>(positions.size() / 3) - 1;
      }
      indexes.push_back(index);
    }
  }
  out.nX = static_cast<int32_t>(positions.size() / 3);
  m_free(&out.X);
  m_free(&out.N);
  m_free(&out.groupLengths);
  out.X = TrackedArray<float>(static_cast<int64_t>(positions.size()));
  out.N = TrackedArray<float>(static_cast<int64_t>(normals.size()));
  // In this mesh groupLengths carries the triangle corner indexes, three per facet, and nL is
  // their number.
  out.groupLengths = TrackedArray<int32_t>(static_cast<int64_t>(indexes.size()));
  // One failed allocation drops all three arrays, so no record is left half filled. The test for
  // positions is needed because an empty mesh gets null arrays without any failure.
  if ((!out.X || !out.N || !out.groupLengths) && !positions.empty()) {
    m_free(&out.X);
    m_free(&out.N);
    m_free(&out.groupLengths);
    out.nX = 0;
    out.nL = 0;
    return;
  }
  if (!positions.empty()) {
    std::memcpy(out.X, positions.data(), positions.size() * sizeof(float));
    std::memcpy(out.N, normals.data(), normals.size() * sizeof(float));
    std::memcpy(out.groupLengths, indexes.data(), indexes.size() * sizeof(int32_t));
  }
  out.nL = static_cast<int32_t>(indexes.size());
}

// Tolerance sequence of the face triangle lists: the accepted tessellation
// object, or null with *status 0 for a refusal and 1 for five failures.
IHostBodyTessellation* AcceptFaceTriangles(IHostModelerBody* body, bool normals, double* t, int* status) {
  *status = 0;
  // The header has no increment: attempt goes up only where the tolerance is coarsened. The
  // tolerance is changed in place, so the caller finds the value that was last tried.
  for (int32_t attempt = 0; attempt < kMaxAttempts;) {
    IHostBodyTessellation* tess = nullptr;
    // A missing object or a refused setting ends the search at once with status 0, since a coarser
    // tolerance would not help.
    if (body->CreateTessellation(&tess) != S_OK || !tess) {
      if (tess) tess->Release();
      return nullptr;
    }
    if ((normals && tess->SetSwitch(kTessSwitchNormals, 1) != S_OK) || tess->SetSwitch(kTessSwitchFaceIds, 1) != S_OK ||
        tess->SetSwitch(kTessSwitchFins, 1) != S_OK || tess->SetTolerance(1, *t) != S_OK ||
        tess->SetTolerance(2, *t) != S_OK) {
      tess->Release();
      return nullptr;
    }
    int16_t ok = 0;
    // The failure value stands in case Tessellate throws; ok is then cleared as well, which turns
    // the exception into another attempt.
    HRESULT hr = E_FAIL;
    try {
      hr = tess->Tessellate(&ok);
    } catch (...) {
      ok = 0;
    }
    // Tested before hr, so a failed tessellation is retried whatever code came with it, while a
    // reported success with a bad code is refused below.
    if (!ok) {
      *t *= kCoarsening;
      ++attempt;
      tess->Release();
      continue;
    }
    LONG count = 0;
    if (hr != S_OK || tess->GetFacetCount(&count) != S_OK || count <= 0) {
      tess->Release();
      return nullptr;
    }
    // A result of 500000 facets is retried on attempts 0 to 3, one of 300000 only on attempt 0.
    // Each retry multiplies the tolerance by five: 0.001, 0.005, 0.025. After that a large count
    // is accepted as it is.
    if ((count > kHugeFacets && attempt < kCoarsenings) || (count > kLargeFacets && attempt == 0)) {
      *t *= kCoarsening;
      ++attempt;
      tess->Release();
      continue;
    }
    return tess;
  }
  *status = 1;
  return nullptr;
}

// Adds the face's record to the list before filling it, so a face without facets, or one whose
// arrays cannot be allocated, still has its entry. The number serves only the journal message.
void FaceTriangles(IHostModelerFace* face, int32_t number, IHostBodyTessellation* tess, CFacetIds* ids,
                   CFaceTriangleList* list) {
  LONG count = 0;
  if (tess->GetFaceFacetCount(face, &count) != S_OK) count = 0;
  auto record = std::make_unique<CFaceTriangles>();
  // The record needs a reference of its own, because the caller releases the face right after this
  // call.
  face->AddRef();
  record->face = face;
  CFaceTriangles* f = record.get();
  if (!list->Append(f)) return;  // the record (and its face reference) goes with `record`
  // The list owns the record now; f stays usable for filling it.
  record.release();
  if (count <= 0) {
    PostJournal("Error: Face %d doesn't have tesselation\n", number);
    return;
  }
  const bool normals = list->normalsRequest != 0;
  const bool perVertex = list->normalKind == CFaceTriangleList::kNormalsPerVertex;
  f->positions = TrackedArray<float>(9 * static_cast<int64_t>(count));
  if (normals) f->normals = TrackedArray<float>((perVertex ? 9 : 3) * static_cast<int64_t>(count));
  // The entry stays in the list with no vertices if memory runs out.
  if (!f->positions || (normals && !f->normals)) return;
  LONG* facetIds = ids->Read(face, count);
  if (!facetIds) return;
  for (LONG i = 0; i < count; ++i) {
    SFacet facet;
    if (!ReadFacet(tess, facetIds[i], normals, &facet)) continue;
    // The triangle index is read before nVertices moves on, as the per-triangle normal is written
    // after the three corners.
    const int32_t triangle = f->nVertices / 3;
    double sum[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) {
        f->positions[3 * f->nVertices + c] = static_cast<float>(facet.point[k][c]);
        if (normals && perVertex) f->normals[3 * f->nVertices + c] = static_cast<float>(facet.normal[k][c]);
        sum[c] += facet.normal[k][c];
      }
      ++f->nVertices;
    }
    // The normal is the plain mean of the corner normals and is not scaled back to unit length:
    // (1, 0, 0), (0, 1, 0) and (0, 0, 1) give a third on each axis.
    if (normals && !perVertex)
      for (int c = 0; c < 3; ++c) f->normals[3 * triangle + c] = static_cast<float>(sum[c] * (1.0 / 3.0));
  }
}

}  // namespace

// Makes one record per face, without triangles, and writes the record's identifier on the face as
// its tag. The two tessellation methods below find their records through that tag, so this has to
// run first on the same body.
int32_t CComponent::CreateFaceDisplayRecords(IHostModelerBody* body, IUnknown* component,
                                             CFaceDisplayRecordList* opaque, CFaceDisplayRecordList* transparent,
                                             uint8_t useOwnerAppearance) {
  if (!body || !opaque || !transparent) return 1;
  try {
    int32_t number = 0;
    ForEachFace(body, [&](IHostModelerFace* face) {
      double values[9];
      const int source = FaceAppearance(face, body, component, useOwnerAppearance != 0, values);
      auto record = std::make_unique<CFaceDisplayRecord>();
      for (int k = 0; k < 9; ++k) record->appearance[k] = static_cast<float>(values[k]);
      record->faceOwnAppearance = source == 2 ? 1 : 0;
      // The appearance value at index 7 decides which list the face joins.
      const bool see = values[7] > kOpaqueTransparency;
      CFaceDisplayRecordList* list = see ? transparent : opaque;
      const CFaceDisplayRecord* last = list->Last();
      // Numbering continues from the last record of the list, so several bodies can share the
      // lists without repeating an identifier. The sum is formed in 64 bits, so that stepping past
      // the largest 32-bit value is caught below and does not overflow.
      const int64_t id = last ? int64_t{last->id} + 1 : (see ? kFirstTransparentFaceId : kFirstOpaqueFaceId);
      // The opaque range ends where the transparent one starts; a face
      // beyond it would be taken for a transparent one.
      if ((!see && id >= kFirstTransparentFaceId) || id > INT32_MAX) {
        PostJournal("Face display identifier out of range; face %d not shown\n", number);
      } else {
        record->id = static_cast<int32_t>(id);
        face->SetTag(record->id);
        list->Append(std::move(record));
      }
      // Counted even when a face was left out, so the number in the message is the face's position
      // in the body.
      ++number;
    });
  } catch (...) {
    PostJournal("ERROR in CComponent::CreateFaceDisplayRecords\n");
  }
  return 1;
}

// Returns 0 only for a missing body. A cancelled run, a body without faces or a failed
// tessellation gives 1 and leaves the records without new triangles.
int32_t CComponent::TessellateDisplayBody(IHostModelerBody* body, CFaceDisplayRecordList* opaque,
                                          CFaceDisplayRecordList* transparent) {
  if (!body) return 0;
  if (IsCancelled() || !opaque || !transparent) return 1;
  try {
    // A model size of zero means that it has not been worked out yet, and the tolerance below
    // depends on it: size 2 gives 2 x 0.025 / 100 = 0.0005.
    if (m_modelSize == 0.0) UpdateModelSize();
    IHostModelerFace* first = nullptr;
    // Only a probe for a face, so that no tessellation is made for a body without any.
    if (body->GetFirstFace(&first) != S_OK || !first) return 1;
    first->Release();
    IHostBodyTessellation* tess = DisplayTessellation(body, m_modelSize * 0.025 / kDisplayQuality);
    if (!tess) return 1;
    CFacetIds ids;
    ids.SetTessellation(tess);
    NoteFaces(body, &ids);
    ForEachFace(body, [&](IHostModelerFace* face) {
      LONG tag = 0;
      if (face->GetTag(&tag) != S_OK) return;
      // The tag alone selects the list, which works because the opaque identifiers end below the
      // first transparent one. A face whose tag has no record is skipped.
      CFaceDisplayRecord* record = (tag >= kFirstTransparentFaceId ? transparent : opaque)->Find(tag);
      if (record) DisplayFace(face, tess, &ids, record);
    });
    // The identifier buffer was set up with this tessellation, so it is freed first.
    ids.Free();
    tess->Release();
  } catch (...) {
    PostJournal("ERROR in CComponent::TessellateDisplayBody\n");
  }
  return 1;
}

// Works from the tags as TessellateDisplayBody does, but looks in a single list and writes indexed
// meshes, in which facets of a face share their vertices.
int32_t CComponent::TessellateIndexedFaces(IHostModelerBody* body, CFaceDisplayRecordList* records) {
  if (!body) return 0;
  if (IsCancelled() || !records) return 1;
  try {
    IHostModelerFace* first = nullptr;
    if (body->GetFirstFace(&first) != S_OK || !first) return 1;
    first->Release();
    IHostBodyTessellation* tess = DisplayTessellation(body, m_modelSize * 0.025 / kDisplayQuality);
    if (!tess) return 1;
    ForEachFace(body, [&](IHostModelerFace* face) {
      LONG tag = 0;
      if (face->GetTag(&tag) != S_OK) return;
      CFaceDisplayRecord* record = records->Find(tag);
      if (record) IndexedFace(face, tess, record);
    });
    tess->Release();
  } catch (...) {
    PostJournal("ERROR in CComponent::TessellateIndexedFaces\n");
  }
  return 1;
}

// Mode 1 measures only: it raises the recorded tolerance and returns without triangles. Mode 2
// builds the triangles starting from that record, and other modes start from the model size.
// Running mode 1 over several bodies first therefore gives them a common starting tolerance in
// mode 2.
int32_t CComponent::GetBodyFaceTriangles(IHostModelerBody* body, CFaceTriangleList* list) {
  if (!body || !list || IsCancelled()) return 1;
  try {
    if (m_modelSize == 0.0) UpdateModelSize();
    double t = m_modelSize * 0.005 * 0.01;
    // For a model size of 2 the computed value is 0.0001; a recorded 0.0005 would replace it, so a
    // mode 1 run never starts finer than an earlier body needed.
    if (m_tessToleranceMode == 1 && m_tessRecordedTolerance > t) t = m_tessRecordedTolerance;
    if (m_tessToleranceMode == 2) t = m_tessRecordedTolerance;
    int status = 0;
    IHostBodyTessellation* tess = AcceptFaceTriangles(body, list->normalsRequest != 0, &t, &status);
    // Five failed attempts still count as a measurement here, while a refusal goes on to return 0.
    if (m_tessToleranceMode == 1 && (tess || status == 1)) {
      if (m_tessRecordedTolerance < t) m_tessRecordedTolerance = t;
      if (tess) tess->Release();
      list->tolerance = t;
      return 1;
    }
    if (!tess) return 0;
    CFacetIds ids;
    ids.SetTessellation(tess);
    ComPtr<IHostFaceEnum> faces;
    if (body->EnumFaces(faces.out()) == S_OK && faces) {
      // Each face arrives with a reference to release, and the pointer is cleared between rounds
      // so that an old value cannot keep the loop going.
      for (IHostModelerFace* face = nullptr; faces->Next(1, &face, nullptr) == S_OK && face; face = nullptr) {
        ids.Note(face);
        face->Release();
      }
      // The second pass needs the enumerator back at the start; the first only noted the faces for
      // the identifier buffer.
      faces->Reset();
      int32_t number = 1;
      for (IHostModelerFace* face = nullptr; faces->Next(1, &face, nullptr) == S_OK && face; face = nullptr) {
        FaceTriangles(face, number++, tess, &ids, list);
        face->Release();
      }
    }
    ids.Free();
    tess->Release();
    // This is the tolerance really used, which may be coarser than the starting one.
    list->tolerance = t;
  } catch (...) {
    PostJournal("ERROR in CComponent::GetBodyFaceTriangles\n");
    return 0;
  }
  return 1;
}
