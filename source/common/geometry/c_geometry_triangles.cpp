// The geometries of the host model as double-precision triangles; see
// c_geometry_triangles.h.
#include "common/geometry/c_geometry_triangles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "common/geometry/c_surface_params.h"
#include "common/geometry/geom_kernels.h"
#include "common/geometry/geom_mesh_link.h"
#include "common/geometry/v_triang_func.h"
#include "common/services/c_terminal.h"
#include "common/services/host_thread.h"
#include "hostapi/IGeometryService.h"

// Copies face tessellations and surface data from the host into flat double arrays, nine values
// per triangle, and builds a hash and an adjacency from them. Init fills a CGeometryTriangles in a
// fixed order: faces, their triangles, the reference faces, then PrepareTriangles. Surface
// coordinates come later, on demand, and are cached in m_puvTri, where ShareVertexUV passes them
// on to neighbours of the same face. The rest fetches one face's triangles on the host thread and,
// for a stored triangulation, renumbers its faces to match the current ones and moves its arrays
// over.
CGeometries GeometrySet;
int32_t noGeometryItems = 1;
int32_t GeometrySolverStatus = 0;

namespace {

constexpr double kZeroCoordinate = 1e-12;  // smaller host coordinates are exactly 0
constexpr double kFar = 1e6;               // "no triangle" distance

// Host coordinates arrive as float32; values within 1e-12 of zero become 0.
void widen(const float* in, double* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const double value = in[i];
    out[i] = std::fabs(value) <= kZeroCoordinate ? 0.0 : value;
  }
}

// Callers pass a literal line number, so several failures can report the same one, such as 1650
// for both a failed triangle fetch and a wrong total.
[[noreturn]] void raise(int32_t line) { throw CStrCaseException{2, __FILE__, line}; }

// Returns a new reference that the caller must release, or null for a null element or one without
// the IModelFace interface.
IModelFace* query_face(IModelFace* element) {
  if (element == nullptr) return nullptr;
  void* face = nullptr;
  if (FAILED(element->QueryInterface(IID_IModelFace, &face))) return nullptr;
  return static_cast<IModelFace*>(face);
}

// A per-face count that would overrun the totals the database reported.
void check_room(int32_t used, int32_t count, int32_t total, size_t delivered, int32_t line) {
  // The sum is formed in 64 bits so that a huge count cannot wrap past the test. With 90 triangles
  // used and a total of 100, a count of 20 gives 110 and raises. `delivered` counts floats, nine
  // per triangle.
  if (count < 0 || int64_t(used) + count > total || delivered < size_t(count) * 9) {
    geom_printf("\tERROR! Face triangles do not match the geometry's triangle total.\n");
    raise(line);
  }
}

}  // namespace

// ------------------------------------------------------ CGeometryTriangles

CGeometryTriangles::CGeometryTriangles()
    : m_bReady(0), m_puvTri(nullptr), m_Tolerance(0.0), m_nFaces(0), m_nRefFaces(0), m_bMark(1) {}

CGeometryTriangles::~CGeometryTriangles() { Free(); }

// The cache has three separately allocated levels: triangle, vertex and pair of doubles. They are
// freed from the inside out. The walk depends on TriangleCount, so Clear runs this before it
// releases the triangle arrays; keep that order.
void CGeometryTriangles::ReleaseUV() {
  if (m_puvTri == nullptr) return;
  const int32_t n = TriangleCount();
  for (int32_t t = 0; t < n; ++t) {
    if (m_puvTri[t] == nullptr) continue;
    for (int k = 0; k < 3; ++k) m_free(&m_puvTri[t][k]);
    m_free(&m_puvTri[t]);
  }
  m_free(&m_puvTri);
}

// Drops the triangles and everything derived from them but keeps m_FaceInfo and m_RefFaceIds,
// which Free releases as well.
void CGeometryTriangles::Clear() {
  ReleaseUV();
  m_Triangles.Release();
  m_RefTriangles.Release();
  m_FaceIndex.Release();
  m_RefFaceIndex.Release();
  m_TriangleHash.Free();
  m_RefTriangleHash.Free();
  m_Adjacency.Clear();
  m_RefPoints.Release();
}

// The interface references and index lists inside the records are raw pointers that the array
// handle knows nothing about, so they have to be dropped one by one before the array itself goes.
void CGeometryTriangles::ReleaseFaceInfo() {
  for (int32_t j = 0; j < m_FaceInfo.count; ++j) {
    SFaceInfo& info = m_FaceInfo[j];
    if (info.surface) info.surface->Release();
    if (info.face) info.face->Release();
    info.surface = nullptr;
    info.face = nullptr;
    m_free(&info.RefFaceIndex);
    info.refFaceCount = 0;
  }
  m_FaceInfo.Release();
}

void CGeometryTriangles::Free() {
  Clear();
  ReleaseFaceInfo();
  m_RefFaceIds.Release();
}

// Creates the three vertex slots of triangle t on first use, all null, and returns null when that
// allocation fails. m_puvTri must exist and t must be in range.
double** CGeometryTriangles::UVTriple(int32_t t) {
  if (m_puvTri[t] == nullptr)
    m_puvTri[t] = static_cast<double**>(m_calloc(3, sizeof(double*), mem__c_geometry_triangles__uvtr));
  return m_puvTri[t];
}

// Fails in two ways: it returns 0 for a null face list, no triangles or a failed preparation, and
// throws CStrCaseException when the host or an allocation fails. m_bReady becomes 1 only at the
// very end, so a half-filled object still reads as not ready, and what it already owns is dropped
// by the next Init or by Free.
int CGeometryTriangles::Init(IGeometryDB* database, const std::vector<IModelFace*>* faces,
                             const std::vector<IModelFace*>* refFaces, int32_t nTriangles,
                             int32_t nRefTriangles) {
  Clear();
  ReleaseFaceInfo();
  m_RefFaceIds.Release();
  m_bReady = 0;
  m_nFaces = m_nRefFaces = 0;
  if (faces == nullptr) {
    geom_printf("\tERROR! 0 Faces.\n");
    return 0;
  }
  const int32_t F = static_cast<int32_t>(faces->size());
  m_nFaces = F;
  if (F == 1) geom_printf("\t1 Face.\n");
  else geom_printf("\t%d Faces.\n", F);
  std::vector<IModelFace*> faceList(faces->size());
  for (size_t j = 0; j < faces->size(); ++j) faceList[j] = query_face((*faces)[j]);
  // Until the records exist nothing else owns the references from query_face, so this failure path
  // releases them by hand before raising.
  if (!m_FaceInfo.Alloc(F, mem__c_geometry_triangles__m_FaceInfo)) {
    for (IModelFace* f : faceList)
      if (f) f->Release();
    raise(1582);
  }
  // Zeroing provides the null pointers that ReleaseFaceInfo tests for, so an Init that stops
  // halfway can still be cleaned up.
  m_FaceInfo.Zero();
  for (int32_t j = 0; j < F; ++j) m_FaceInfo[j].face = faceList[j];  // owned from here on
  if (nTriangles <= 0) {
    geom_printf("\tERROR! 0 Triangles.\n");
    return 0;
  }
  geom_printf("\t%d Triangles.\n", nTriangles);
  if (refFaces != nullptr) {
    const int32_t R = static_cast<int32_t>(refFaces->size());
    if (R == 1) geom_printf("\t1 Reference Face.\n");
    else geom_printf("\t%d Reference Faces.\n", R);
    m_nRefFaces = R;
  } else {
    geom_printf("\tWARNING! 0 Reference Faces.\n");
  }
  geom_printf("\t%d Reference Triangles.\n", nRefTriangles);
  // 9 * n has to fit the int32_t count of CRefArray, which allows at most 2147483647 / 9 =
  // 238609294 triangles.
  if (nRefTriangles < 0 || nTriangles > INT32_MAX / 9 || nRefTriangles > INT32_MAX / 9) raise(1628);

  if (!m_Triangles.Alloc(9 * nTriangles, mem__c_geometry_triangles__m_Triangles) ||
      !m_FaceIndex.Alloc(nTriangles, mem__c_geometry_triangles__m_FaceIndex))
    raise(1628);
  std::vector<float> staging;  // the float32 staging array of the host's triangles
  try {
    staging.resize(size_t(9) * nTriangles);
  } catch (const std::bad_alloc&) {
    raise(1628);
  }
  // One null slot per triangle; GetTriangleUV and GetPointUV fill them when first asked.
  m_puvTri = static_cast<double***>(m_calloc(uint32_t(nTriangles), sizeof(double**), mem__c_geometry_triangles__m_puvTri));
  if (m_puvTri == nullptr) raise(1632);

  // t counts the triangles stored so far, and face j takes the run t to t + c - 1. Faces with 2
  // and 3 triangles give m_FaceIndex 0 0 1 1 1. NearestTriangleOfFace depends on these unbroken
  // runs.
  int32_t t = 0;
  for (int32_t j = 0; j < F; ++j) {
    SFaceInfo& info = m_FaceInfo[j];
    SFaceTriangles tris;
    if (database == nullptr || info.face == nullptr || FAILED(database->GetFaceTriangles(info.face, &tris)))
      raise(1650);
    const int32_t c = tris.count;
    // Has to come before the copy below, which trusts c for both its source and its destination.
    check_room(t, c, nTriangles, tris.triangles.size(), 1650);
    if (c > 0) std::memcpy(staging.data() + size_t(9) * t, tris.triangles.data(), size_t(9) * c * sizeof(float));
    // The surface goes straight into the record, so a raise further down leaves its release to
    // ReleaseFaceInfo.
    if (FAILED(info.face->GetSurface(&info.surface)) || info.surface == nullptr) raise(1663);
    if (FAILED(info.face->GetReversed(&info.faceFlag))) raise(1667);
    if (FAILED(info.surface->GetType(&info.surfaceType))) raise(1671);
    SSurfaceData data;
    if (FAILED(info.surface->GetSurfaceData(&data))) raise(1678);
    std::memcpy(info.surfaceData, data.values, sizeof info.surfaceData);
    SFaceUVRange range;
    if (FAILED(info.face->GetUVRange(&range))) raise(1717);
    info.uvRange[0] = range.uMin;
    info.uvRange[1] = range.uMax;
    info.uvRange[2] = range.vMin;
    info.uvRange[3] = range.vMax;
    for (int32_t i = 0; i < c; ++i) m_FaceIndex[t + i] = j;
    std::vector<IModelFace*> refs;
    int16_t flag = 0;
    if (FAILED(database->GetReferenceFaces(info.face, &refs, &flag))) raise(1736);
    // The reference list is used only with a flag of 1; otherwise its references are just
    // released.
    if (flag == 1) {
      const int32_t count = static_cast<int32_t>(refs.size());
      if (count > 0) {
        info.RefFaceIndex = static_cast<int32_t*>(
            m_calloc(uint32_t(count), sizeof(int32_t), mem__c_geometry_triangles__m_FaceInfo_RefFaceIndex));
        if (info.RefFaceIndex == nullptr) {
          for (IModelFace* r : refs)
            if (r) r->Release();
          raise(1754);
        }
        info.refFaceCount = count;
      }
      // After the first failure the loop keeps running only to release what query_face returns.
      // The raise waits until all references in refs are released too, since nothing else would
      // drop them.
      bool ok = true;
      for (int32_t k = 0; k < count; ++k) {
        IModelFace* ref = query_face(refs[k]);
        int32_t id = 0;
        int16_t valid = 0;
        if (ok && (ref == nullptr || FAILED(database->GetReferenceFaceId(ref, &id, &valid)) || valid == 0))
          ok = false;
        // Holds the host's identifier for now; once the reference faces are read, it is replaced
        // by a position in m_RefFaceIds.
        if (ok) info.RefFaceIndex[k] = id;
        if (ref) ref->Release();
      }
      for (IModelFace* r : refs)
        if (r) r->Release();
      if (!ok) raise(1754);
    } else {
      for (IModelFace* r : refs)
        if (r) r->Release();
    }
    t += c;
  }
  // check_room has already excluded an overrun, so this catches a shortfall, which would leave the
  // tail of m_FaceIndex uninitialised.
  if (t != nTriangles) {
    geom_printf("\tERROR! Face triangles do not match the geometry's triangle total.\n");
    raise(1650);
  }
  widen(staging.data(), m_Triangles.data, size_t(9) * nTriangles);
  // Swapping with an empty vector returns the staging memory now, before the reference arrays are
  // allocated; clear() would keep the capacity.
  std::vector<float>().swap(staging);

  // The reference faces and their triangles.
  if (!m_RefFaceIds.Alloc(m_nRefFaces, mem__Unknown) ||
      !m_RefTriangles.Alloc(9 * nRefTriangles, mem__Unknown) ||
      !m_RefFaceIndex.Alloc(nRefTriangles, mem__Unknown))
    raise(1787);
  std::vector<IModelFace*> refList;
  if (refFaces != nullptr)
    for (IModelFace* element : *refFaces) refList.push_back(query_face(element));
  // Releases the references from position `from` on. The loop below releases and nulls each one it
  // has finished, so a failure at face j passes j.
  auto releaseRefs = [&refList](size_t from) {
    for (size_t i = from; i < refList.size(); ++i)
      if (refList[i]) refList[i]->Release();
  };
  t = 0;
  for (int32_t j = 0; j < m_nRefFaces; ++j) {
    IModelFace* ref = refList[j];
    SFaceTriangles tris;
    if (ref == nullptr || FAILED(database->GetFaceTriangles(ref, &tris))) {
      releaseRefs(j);
      raise(1806);
    }
    const int32_t c = tris.count;
    // The same test as check_room, written out because the remaining references must be released
    // before the raise.
    if (c < 0 || int64_t(t) + c > nRefTriangles || tris.triangles.size() < size_t(c) * 9) {
      releaseRefs(j);
      geom_printf("\tERROR! Face triangles do not match the geometry's triangle total.\n");
      raise(1806);
    }
    widen(tris.triangles.data(), m_RefTriangles.data + size_t(9) * t, size_t(9) * c);
    for (int32_t i = 0; i < c; ++i) m_RefFaceIndex[t + i] = j;
    int32_t id = 0;
    int16_t valid = 0;
    if (FAILED(database->GetReferenceFaceId(ref, &id, &valid)) || valid == 0) {
      releaseRefs(j);
      raise(1831);
    }
    m_RefFaceIds[j] = id;
    t += c;
    ref->Release();
    refList[j] = nullptr;
  }
  if (t != nRefTriangles) {
    geom_printf("\tERROR! Face triangles do not match the geometry's triangle total.\n");
    raise(1806);
  }
  // Reference-face identifiers of the faces become positions in m_RefFaceIds.
  for (int32_t j = 0; j < F; ++j) {
    SFaceInfo& info = m_FaceInfo[j];
    for (int32_t k = 0; k < info.refFaceCount; ++k)
      for (int32_t p = 0; p < m_nRefFaces; ++p)
        if (m_RefFaceIds[p] == info.RefFaceIndex[k]) {
          // The break after this matters: the entry now holds a position and must not be compared
          // as an identifier again. With m_RefFaceIds {7, 0}, an entry of 7 becomes 0 and would
          // otherwise match the second identifier and turn into 1.
          info.RefFaceIndex[k] = p;
          break;
        }
  }

  geom_printf("\tPreparing structures for Triangles:\n");
  if (!PrepareTriangles(m_Triangles, m_TriangleHash, m_Adjacency, 0)) return 0;
  geom_printf("\tPreparing structures for Reference Triangles:\n");
  // Mode 1 does not touch the adjacency, so the one just made for the main triangles stays in
  // place.
  if (!PrepareTriangles(m_RefTriangles, m_RefTriangleHash, m_Adjacency, 1)) return 0;
  m_bReady = 1;
  return 1;
}

// Works out an axis and a set of coefficients for each triangle and hands both to the hash. The
// two arrays are scratch and are freed on success and failure alike. Mode 0 also scales the hash
// grid to the triangle counts and builds the adjacency, while mode 1 keeps the base grid.
// Exceptions end here and become a return of 0.
int CGeometryTriangles::PrepareTriangles(CRefArray<double>& triangles, CHashTable& hash,
                                         CSwapTriangles& adjacency, int mode) {
  // With this flag set nothing is built, yet the call succeeds, so Init goes on and marks the
  // object ready.
  if (GeometryRunFlag) return 1;
  const int32_t n = triangles.count / 9;
  if (n == 0) {
    geom_printf("\t\tWARNING! 0 triangles.\n");
    return 1;
  }
  double* matrices = nullptr;
  int8_t* axes = nullptr;
  auto release = [&] {
    m_free(&matrices);
    m_free(&axes);
  };
  try {
    matrices = static_cast<double*>(m_calloc(uint32_t(n), 9 * sizeof(double), mem__c_geometry_triangles__tr_matrixes));
    axes = static_cast<int8_t*>(m_calloc(uint32_t(n), 1, mem__c_geometry_triangles__taxes));
    // The text goes to the const char* handler below, which prints it, frees both scratch arrays
    // and returns 0.
    if (matrices == nullptr || axes == nullptr) throw "ERROR: Memory allocation failed.\n";
    int32_t perAxis[3] = {0, 0, 0};
    for (int32_t i = 0; i < n; ++i) {
      const double* tri = triangles.data + 9 * size_t(i);
      double normal[3] = {0.0, 0.0, 0.0};
      calc_triangle_normal(tri, normal);
      // Takes the axis with the largest normal component in absolute value, the direction from
      // which the triangle shows its largest area. A normal of (0.1, -0.9, 0.2) gives axis 1. The
      // strict comparison leaves a tie with the lower axis.
      int axis = 0;
      for (int k = 1; k < 3; ++k)
        if (std::fabs(normal[k]) > std::fabs(normal[axis])) axis = k;
      axes[i] = static_cast<int8_t>(axis);
      ++perAxis[axis];
      calc_triangle_bary_coefs(tri, axis, matrices + 9 * size_t(i));
    }
    const int32_t base[3] = {geom_base_cells(0), geom_base_cells(1), geom_base_cells(2)};
    int32_t size[3] = {base[0], base[1], base[2]};
    if (mode == 0) {
      // An axis without triangles counts as 1, which keeps the divisions below defined.
      const double N0 = perAxis[0] ? perAxis[0] : 1, N1 = perAxis[1] ? perAxis[1] : 1,
                   N2 = perAxis[2] ? perAxis[2] : 1;
      const double products[3] = {N2 * N1 / N0, N2 * N0 / N1, N1 * N0 / N2};
      for (int k = 0; k < 3; ++k) {
        const int32_t cells = base[k];
        // Grows each axis by a whole factor from 1 to 4. With 5000 triangles on each axis the
        // product is 5000, sqrt(0.2 * 5000) is 31.6, and floor plus one gives 32. A base of 10
        // cells then yields factor 3 and 30 cells, while a base of 40 yields 0 and stays at 40.
        // The base must not be zero, as it is the divisor.
        int32_t factor = (static_cast<int32_t>(std::floor(std::sqrt(0.2 * products[k]))) + 1) / cells;
        if (factor > 4) factor = 4;
        size[k] = factor > 0 ? cells * factor : cells;
      }
      geom_printf("\t\tHash size: {%d, %d, %d}.\n\t\tMesh size: {%d, %d, %d}.\n", size[0], size[1], size[2],
                  base[0], base[1], base[2]);
    }
    geom_printf("\t\tHashing triangles...");
    // Build takes no sizes as arguments, so the cell counts have to be in the hash before the
    // call.
    for (int k = 0; k < 3; ++k) hash.cellCount[k] = size[k];
    if (!hash.Build(triangles, matrices, axes)) throw "failed.\n";
    geom_printf("Ok.\n");
    if (mode == 0) {
      // Make takes the filled hash as input, so it can only follow a successful Build.
      if (!adjacency.Make(hash, triangles, axes, 0)) throw "failed.\n";
      geom_printf("\t\tDone.\n");
    }
  } catch (const char* text) {
    geom_printf("%s", text);
    release();
    return 0;
  } catch (...) {
    geom_printf("ERROR! %s(%d)\n", __FILE__, 2224);
    release();
    return 0;
  }
  release();
  return 1;
}

// Locates the face's triangles by the first index and the number of matches, which works because
// Init writes each reference face's triangles side by side. The result is capped at 1e6, which is
// also the answer for a face without triangles.
double CGeometryTriangles::RefFaceDistance(int32_t refFace, const double* point) const {
  int32_t first = -1, k = 0;
  for (int32_t t = 0; t < m_RefFaceIndex.count; ++t)
    if (m_RefFaceIndex[t] == refFace) {
      if (first < 0) first = t;
      ++k;
    }
  double best = kFar;
  for (int32_t t = first; k > 0 && t < first + k && t < m_RefFaceIndex.count; ++t)
    best = std::fmin(best, get_point_triangle_distance(m_RefTriangles.data + 9 * size_t(t), point));
  return best;
}

// Widens from t in both directions while the face number stays the same, then compares distances
// within that run. With face indexes 0 0 1 1 1 2 and t = 3 it searches triangles 2 to 4. A tie
// goes to the lower index, and a t out of range comes back unchanged.
int32_t CGeometryTriangles::NearestTriangleOfFace(int32_t t, const double* point) const {
  const int32_t n = TriangleCount();
  if (t < 0 || t >= n) return t;
  const int32_t face = m_FaceIndex[t];
  int32_t first = t, last = t;
  while (first > 0 && m_FaceIndex[first - 1] == face) --first;
  while (last + 1 < n && m_FaceIndex[last + 1] == face) ++last;
  int32_t best = first;
  double bestDistance = kFar;
  for (int32_t i = first; i <= last; ++i) {
    const double d = get_point_triangle_distance(m_Triangles.data + 9 * size_t(i), point);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// ------------------------------------------- surface coordinates of vertices

namespace {

constexpr int kLineVertex = 84;
constexpr int kLineTriangle = 154;
constexpr int kLineApprox = 194;

// Overwrites a pair that exists and allocates one that does not. Null means the allocation failed
// and the slot is still null.
double* store_pair(double** triple, int k, double u, double v, int32_t tag) {
  if (triple[k] == nullptr) triple[k] = static_cast<double*>(m_calloc(2, sizeof(double), tag));
  if (triple[k] == nullptr) return nullptr;
  triple[k][0] = u;
  triple[k][1] = v;
  return triple[k];
}

// Asks the face first and the surface only if that fails; the surface call delivers u and v at
// positions 3 and 4 of its result. When both fail, u and v are not assigned and the answer is
// false.
bool closest_point_uv(IQVSurface* surface, IModelFace* face, const double* p, double& u, double& v) {
  SFaceClosestPoint closest;
  if (face != nullptr && SUCCEEDED(face->GetClosestPoint(p, &closest))) {
    u = closest.u;
    v = closest.v;
    return true;
  }
  double result[5];
  if (surface != nullptr && SUCCEEDED(surface->GetClosestPointOn(p, result))) {
    u = result[3];
    v = result[4];
    return true;
  }
  return false;
}

}  // namespace

// Tries the direct GetUV and falls back to the closest point. Returns k once the pair is stored,
// or -1 when the host gives no answer or memory runs out. `vertices` holds the triangle's nine
// coordinates, so k must be 0 to 2.
int ComputeVertexUV(double** uvTriple, IQVSurface* surface, IModelFace* face, int k, const double* vertices) {
  const double* p = vertices + 3 * k;
  double u = 0.0, v = 0.0;
  const bool direct = surface != nullptr && SUCCEEDED(surface->GetUV(p, &u, &v));
  if (!direct && !closest_point_uv(surface, face, p, u, v)) {
    geom_printf("WARNING! IQVSurface*->IGetClosestPointOn failed. %s(%d)\n", __FILE__, kLineVertex);
    return -1;
  }
  return store_pair(uvTriple, k, u, v, mem__c_geometry_triangles__uvtr_uv) ? k : -1;
}

// Settles for a single vertex: the first one in the given order that GetUV accepts is stored and
// its number returned. Only when all three are refused is the closest point tried, and then just
// for `first`.
int ComputeTriangleVertexUV(double** uvTriple, IQVSurface* surface, IModelFace* face, int first, int second,
                            int third, const double* vertices) {
  for (int k : {first, second, third}) {
    double u = 0.0, v = 0.0;
    if (surface != nullptr && SUCCEEDED(surface->GetUV(vertices + 3 * k, &u, &v)))
      return store_pair(uvTriple, k, u, v, mem__c_geometry_triangles__uvtr_uv) ? k : -1;
  }
  double u = 0.0, v = 0.0;
  if (closest_point_uv(surface, face, vertices + 3 * first, u, v))
    return store_pair(uvTriple, first, u, v, mem__c_geometry_triangles__uvtr_uv) ? first : -1;
  geom_printf("WARNING! IQVSurface*->IGetClosestPointOn failed. %s(%d)\n", __FILE__, kLineTriangle);
  return -1;
}

// Copies the pair of vertex k to the neighbours on the same face that have a vertex at the same
// place, which spares the host a query for each of them. Only empty slots are filled, so pairs
// already cached stay as they are.
int CGeometryTriangles::ShareVertexUV(int32_t t, int k) {
  if (m_puvTri == nullptr || m_puvTri[t] == nullptr || m_puvTri[t][k] == nullptr || !m_Adjacency.IsMade())
    return 1;
  const double* own = m_Triangles.data + 9 * size_t(t) + 3 * k;
  const double* pair = m_puvTri[t][k];
  const int32_t total = m_Adjacency.NeighbourCount(t);
  for (int32_t i = 0; i < total; ++i) {
    const int32_t n = m_Adjacency.Neighbour(t, i);
    // A pair is valid only on the surface it was computed for. Across a face boundary the same
    // point can have quite different coordinates, so neighbours on other faces are left out.
    if (n < 0 || n >= TriangleCount() || m_FaceIndex[n] != m_FaceIndex[t]) continue;
    const double* other = m_Triangles.data + 9 * size_t(n);
    for (int j = 0; j < 3; ++j) {
      const double* q = other + 3 * j;
      // The comparison is exact. A vertex that differs in its last bit is not shared and simply
      // gets its own query when its triangle is asked for.
      if (q[0] != own[0] || q[1] != own[1] || q[2] != own[2]) continue;
      double** triple = UVTriple(n);
      if (triple != nullptr && triple[j] == nullptr)
        store_pair(triple, j, pair[0], pair[1], mem__c_geometry_triangles__m_puvTri_uv);
      break;
    }
  }
  return 1;
}

// Fills uv for all three vertices and returns 0, or returns -1 with uv untouched. Pairs that did
// come through stay cached even then, so a later call asks the host only for the ones still
// absent.
int CGeometryTriangles::GetTriangleUV(int32_t t, double uv[3][2]) {
  if (m_puvTri == nullptr || t < 0 || t >= TriangleCount()) return -1;
  const SFaceInfo& info = FaceOf(t);
  const double* vertices = m_Triangles.data + 9 * size_t(t);
  double** triple = UVTriple(t);
  if (triple == nullptr) return -1;
  for (int i = 0; i < 3; ++i) {
    // A slot can already be filled by an earlier call or by ShareVertexUV from a neighbour.
    if (triple[i] != nullptr) continue;
    const int k = ComputeVertexUV(triple, info.surface, info.face, i, vertices);
    if (k >= 0) ShareVertexUV(t, k);
  }
  // A vertex the host could not place leaves the caller without parameters.
  for (int i = 0; i < 3; ++i)
    if (triple[i] == nullptr) return -1;
  for (int i = 0; i < 3; ++i) {
    uv[i][0] = triple[i][0];
    uv[i][1] = triple[i][1];
  }
  // Unwrapping is given the caller's copy, not the cache, so the cached pairs shared between
  // triangles stay as the host delivered them.
  UnwrapTriangle(info, uv);
  return 0;
}

// Answers with the cached pair of a single vertex, not with an interpolation between the three.
// When no pair can be had, it prints a warning and leaves uv as it was.
int CGeometryTriangles::GetPointUV(int32_t t, double a, double b, double uv[2]) {
  if (m_puvTri == nullptr || t < 0 || t >= TriangleCount()) return 1;
  const double w[3] = {1.0 - a - b, a, b};
  int first = 0;
  for (int k = 1; k < 3; ++k)
    if (w[k] < w[first]) first = k;
  const int order[3] = {first, (first + 1) % 3, (first + 2) % 3};
  // The host is asked only when the triangle has no triple at all. One that a neighbour started
  // through ShareVertexUV may hold a single pair, and that pair is then good enough.
  if (m_puvTri[t] == nullptr) {
    double** triple = UVTriple(t);
    if (triple != nullptr) {
      const SFaceInfo& info = FaceOf(t);
      const int k = ComputeTriangleVertexUV(triple, info.surface, info.face, order[0], order[1], order[2],
                                            m_Triangles.data + 9 * size_t(t));
      if (k >= 0) ShareVertexUV(t, k);
    }
  }
  if (m_puvTri[t] != nullptr)
    for (int k : order)
      if (m_puvTri[t][k] != nullptr) {
        uv[0] = m_puvTri[t][k][0];
        uv[1] = m_puvTri[t][k][1];
        return 1;
      }
  geom_printf("WARNING! Can't get uv-approximation.%s(%d)\n", __FILE__, kLineApprox);
  return 1;
}

// ------------------------------------------------------------ CGeometries

int32_t CGeometries::Alloc(int32_t n) {
  // Free also releases `host` and sets it to null, so a host interface has to be stored after
  // Alloc, not before.
  Free();
  if (n <= 0) return 0;
  items = new (std::nothrow) CGeometryTriangles[n];
  if (items == nullptr) {
    noGeometryItems = 1;
    GeometrySolverStatus = 1;
    return 0;
  }
  count = n;
  noGeometryItems = 0;
  return 1;
}

void CGeometries::Free() {
  if (items != nullptr) {
    // The destructors run by delete[] call Free on each item again; that does nothing more,
    // because the first call leaves the item empty.
    for (int32_t i = 0; i < count; ++i) items[i].Free();
    delete[] items;
    items = nullptr;
  }
  count = 0;
  if (host != nullptr) {
    host->Release();
    host = nullptr;
  }
}

void CGeometries::Clear(int32_t i) {
  if (items != nullptr && i >= 0 && i < count) items[i].Clear();
}

// Gives null when no set is allocated or the current index lies outside it, so callers have to
// test the result.
CGeometryTriangles* CGeometries::CurrentItem() {
  const int32_t current = geom_current_geometry();
  if (items == nullptr || current < 0 || current >= count) return nullptr;
  return &items[current];
}

// ------------------------------------------- face triangles from the host

SHostFaceList* FaceTrianglesList = nullptr;
// The request travels through globals because the work may run on the host thread, and
// send_host_job is given nothing but a job number.
int32_t FaceTrianglesIndex = 0;
int32_t FaceTrianglesParameter = 0;
// The response: nLocalTriangles triangles of nine doubles each, owned here. It stays until the
// next successful request or free_face_triangles, and the pointer is null when the count is 0.
int32_t nLocalTriangles = 0;
double* pLocalTriangles = nullptr;

namespace {

[[noreturn]] void raise_code(int32_t code, int32_t line) { throw CStrCaseException{code, __FILE__, line}; }

// The chosen face's tessellation, widened into a new response array; the
// old response is replaced only once the new one is complete.
int32_t collect_on_host_thread() {
  Terminal.RemarshalMonitor();
  IQVProject* project = Terminal.GetProject();
  qv::ComPtr<IGeometryService> service;
  if (project == nullptr || FAILED(project->GetGeometryService(service.out())) || !service) raise_code(0, 991);
  const SHostFaceList& list = *FaceTrianglesList;
  if (list.faces == nullptr) return 0;
  // Guards both the vector built from the list and the indexing by FaceTrianglesIndex further
  // down.
  if (list.count < 0 || FaceTrianglesIndex < 0 || FaceTrianglesIndex >= list.count) raise_code(2, 1011);
  const std::vector<IUnknown*> faces(list.faces, list.faces + list.count);
  qv::ComPtr<IHostTessellation> tessellation;
  if (FAILED(service->Tessellate(faces, list.count, tessellation.out())) || !tessellation) raise_code(1, 1001);
  tessellation->SetOptions(0, 1);
  IUnknown* face = list.faces[FaceTrianglesIndex];
  int32_t triangles = 0, nodes = 0, flags = 0, count = 0;
  if (FAILED(tessellation->GetFaceCounts(face, &triangles, &nodes))) raise_code(2, 1011);
  std::vector<float> values;
  if (FAILED(tessellation->GetFaceTriangles(face, FaceTrianglesParameter, &values, 0, &flags, &count)) ||
      count < 0 || values.size() < size_t(count) * 9)
    raise_code(2, 1027);
  double* widened = nullptr;
  if (count > 0) {
    widened = static_cast<double*>(m_malloc(uint32_t(count) * 9 * sizeof(double),
                                            mem__c_geometry_triangles__pLocalTriangles));
    if (widened == nullptr) raise_code(2, 1027);
    widen(values.data(), widened, size_t(count) * 9);
  }
  // Nothing after this point can raise, so the count and the pointer change together.
  free_face_triangles();
  nLocalTriangles = count;
  pLocalTriangles = widened;
  return 1;
}

}  // namespace

void free_face_triangles() {
  m_free(&pLocalTriangles);
  nLocalTriangles = 0;
}

// Off the host thread this only hands the job over and passes on whether it succeeded. On the host
// thread it does the work itself and turns exceptions into a printed message and a 0, so none
// reaches the caller.
int32_t collect_face_triangles() {
  if (FaceTrianglesList == nullptr) return 0;
  if (!on_host_thread()) return send_host_job(QV_JOB_COLLECT_FACE_TRIANGLES) ? 1 : 0;
  try {
    return collect_on_host_thread();
  } catch (const CStrCaseException& e) {
    geom_printf("ERROR! %s(%d)\n", e.path, e.line);
  } catch (const char* text) {
    geom_printf("%s", text);
  } catch (...) {
    geom_printf("ERROR! %s(%d)\n", __FILE__, 1063);
  }
  return 0;
}

int32_t request_face_triangles(SHostFaceList* list, int32_t index, int32_t parameter) {
  FaceTrianglesIndex = index;
  FaceTrianglesParameter = parameter;
  FaceTrianglesList = list;
  const int32_t result = collect_face_triangles();
  // The list is only borrowed, so the pointer is cleared before the caller can destroy it. This
  // needs the job to be finished when collect_face_triangles returns. As the arguments are
  // globals, requests must not overlap.
  FaceTrianglesList = nullptr;
  return result;
}

// ---- the stored triangulation of a results file ----
namespace {

// A score no face reaches: the start of every search and distance.
constexpr double kNoScore = 1e6;

// The start of each face's run of triangles: faces + 1 entries; a face
// without triangles has an empty run.
std::vector<int32_t> face_runs(const int32_t* face_of, int32_t n, int32_t faces) {
  // Needs face numbers in ascending order along the triangles. For face_of 0 0 2 2 2 with 3 faces,
  // the entries begin as 5 5 5 5. The backward walk leaves each face's lowest index, 0 5 2 5, and
  // the minimum with the following entry closes the gap to 0 2 2 5, so face 1 has the empty run 2
  // to 2.
  std::vector<int32_t> start(static_cast<size_t>(faces) + 1, n);
  for (int32_t t = n - 1; t >= 0; --t) start[static_cast<size_t>(face_of[t])] = t;
  for (int32_t f = faces - 1; f >= 0; --f) start[static_cast<size_t>(f)] = std::min(start[static_cast<size_t>(f)], start[static_cast<size_t>(f) + 1]);
  return start;
}

// The box of triangles first .. end - 1, as {xmin, xmax, ymin, ymax, zmin, zmax}.
void run_box(const double* triangles, int32_t first, int32_t end, double box[6]) {
  // Starting from an inverted box lets the first vertex set both limits. An empty run would leave
  // it inverted, but MatchStoredFaces skips such faces.
  for (int k = 0; k < 3; ++k) {
    box[2 * k] = HUGE_VAL;
    box[2 * k + 1] = -HUGE_VAL;
  }
  for (int32_t i = 9 * first; i < 9 * end; ++i) {
    // A triangle starts at a multiple of nine, so i % 3 is the coordinate: for i = 22, the second
    // vertex of triangle 2, it is 1 and selects y.
    const int k = i % 3;
    box[2 * k] = std::min(box[2 * k], triangles[i]);
    box[2 * k + 1] = std::max(box[2 * k + 1], triangles[i]);
  }
}

struct SStoredFace {
  const double* triangles;  // the stored triangles
  int32_t first, end;       // the face's run
  double box[6];
};

struct SCurrentFaces {
  const double* triangles;
  const std::vector<int32_t>* start;
};

// The mean over the stored face's triangles of the distance to the nearest
// current triangle of face c; stops (returning a value above `best`) as
// soon as the sum passes `best`.
double face_score(const SStoredFace& o, const SCurrentFaces& cur, int32_t c, double best) {
  const int32_t r = o.end - o.first;
  const int32_t c_first = (*cur.start)[static_cast<size_t>(c)], c_end = (*cur.start)[static_cast<size_t>(c) + 1];
  double score = 0;
  for (int32_t t = o.first; t < o.end; ++t) {
    double d = kNoScore;
    for (int32_t u = c_first; u < c_end; ++u)
      d = std::min(d, triangle_centroid_distance(o.triangles + 9 * t, cur.triangles + 9 * u));
    // Dividing each term by r makes the partial sum comparable with `best` at once. Two stored
    // triangles with nearest distances 0.2 and 0.4 score 0.1 + 0.2 = 0.3; with a best of 0.05 the
    // loop ends after the first term, and the 0.1 returned is still rejected by the caller.
    score += d / r;
    if (score > best) return score;
  }
  return score;
}

// Faces whose triangles lie mostly inside the stored face's box come first
// (pass 0, unvisited faces only); pass 1 takes every face.
int32_t choose_face(const SStoredFace& o, const SCurrentFaces& cur, int32_t faces, const std::vector<uint8_t>& visited) {
  // A choice from pass 0 ends the search. Pass 1 also admits visited faces, so several stored
  // faces can end up on the same current face. The result is -1 when no face scores below 1e6.
  for (int pass = 0; pass < 2; ++pass) {
    double best = kNoScore;
    int32_t choice = -1;
    for (int32_t c = 0; c < faces; ++c) {
      if (pass == 0 && visited[static_cast<size_t>(c)] != 0) continue;
      const int32_t c_first = (*cur.start)[static_cast<size_t>(c)], c_end = (*cur.start)[static_cast<size_t>(c) + 1];
      int32_t inside = 0;
      for (int32_t u = c_first; u < c_end; ++u) inside += triangle_overlaps_box(o.box, cur.triangles + 9 * u);
      // Drops a face with more triangles outside the box than inside. Of 5 triangles, 2 inside
      // leave 3 outside and the face is skipped, while 3 inside keep it; an even split is kept
      // too.
      if (pass == 0 && c_end - c_first - inside > inside) continue;
      const double score = face_score(o, cur, c, best);
      if (score < best) {
        best = score;
        choice = c;
      }
    }
    if (choice >= 0) return choice;
  }
  return -1;
}

// Moves a buffer without copying it: Share raises the counter from 1 to 2, Release on the source
// brings it back to 1, and the source ends up empty.
template <class T>
void take_array(CRefArray<T>& to, CRefArray<T>& from) {
  to.Share(from);
  from.Release();
}

void take_hash(CHashTable& to, CHashTable& from) {
  to.Free();
  for (int p = 0; p < 3; ++p) {
    to.planes[p].rows = from.planes[p].rows;
    to.planes[p].cols = from.planes[p].cols;
    take_array(to.planes[p].m_Pos, from.planes[p].m_Pos);
    take_array(to.planes[p].m_lists, from.planes[p].m_lists);
    take_array(to.planes[p].m_boxes, from.planes[p].m_boxes);
  }
  std::memcpy(to.box, from.box, sizeof(to.box));
  std::memcpy(to.cellSize, from.cellSize, sizeof(to.cellSize));
  std::memcpy(to.cellCount, from.cellCount, sizeof(to.cellCount));
  // The source's arrays have been emptied by take_array, so this cannot free the buffers that `to`
  // now holds.
  from.Free();
}

}  // namespace

// This object is the stored triangulation, and its m_FaceIndex is rewritten to the face numbers of
// `current`, which is only read. Each stored face moves as a whole: all its triangles get the same
// new number.
void CGeometryTriangles::MatchStoredFaces(const CGeometryTriangles& current) {
  geom_printf("Matching old triangulation and new faces:\n");
  const int32_t f_cur = current.m_nFaces, f_old = m_nFaces;
  if (f_cur != f_old) geom_printf("\tWARNING! Number of faces recorded in old fld-file differs from today-model faces.\n");
  const int32_t n_cur = current.TriangleCount();
  const std::vector<int32_t> cur_start = face_runs(current.m_FaceIndex.data, n_cur, f_cur);
  // The runs are taken before the loop starts, which is what allows the loop to rewrite
  // m_FaceIndex in place.
  const std::vector<int32_t> old_start = face_runs(m_FaceIndex.data, TriangleCount(), f_old);
  const SCurrentFaces cur{current.m_Triangles.data, &cur_start};
  std::vector<uint8_t> visited(static_cast<size_t>(f_cur), 0);
  for (int32_t o = 0; o < f_old; ++o) {
    SStoredFace face{m_Triangles.data, old_start[static_cast<size_t>(o)], old_start[static_cast<size_t>(o) + 1], {}};
    if (face.end == face.first) continue;
    run_box(face.triangles, face.first, face.end, face.box);
    int32_t choice = choose_face(face, cur, f_cur, visited);
    if (choice < 0) {
      geom_printf("\tWARNING! Can't find face for some triangles (old face index = %d).\n", o);
      // Without a match the old number is kept if the current model has such a face, else 0 is
      // used: old face 7 with 5 current faces becomes 0.
      choice = o < f_cur ? o : 0;
    }
    visited[static_cast<size_t>(choice)] = 1;
    // Afterwards the numbers need not ascend along the triangles any more, so face_runs must not
    // be applied to this array again.
    for (int32_t t = face.first; t < face.end; ++t) m_FaceIndex[t] = choice;
  }
  // The indexes now refer to the current faces, so the face count has to follow them.
  m_nFaces = f_cur;
}

// Takes the triangles, cached pairs, hash, adjacency and m_RefPoints out of `stored`. m_FaceInfo
// and the reference triangles remain the receiver's own, so the adopted face indexes must already
// use its numbering, which is what MatchStoredFaces provides.
void CGeometryTriangles::AdoptStored(CGeometryTriangles& stored) {
  // Must come first: the old cache has one slot per old triangle, and after the next step
  // TriangleCount would no longer describe it.
  ReleaseUV();
  take_array(m_Triangles, stored.m_Triangles);
  take_array(m_FaceIndex, stored.m_FaceIndex);
  // Leaving null behind keeps the destructor of `stored` from freeing the pairs that now belong
  // here.
  m_puvTri = std::exchange(stored.m_puvTri, nullptr);
  take_hash(m_TriangleHash, stored.m_TriangleHash);
  m_Adjacency.TakeFrom(stored.m_Adjacency);
  take_array(m_RefPoints, stored.m_RefPoints);
  m_bReady = stored.m_bReady;
  // A stored object that was not ready passes on that state but not its tolerance or mark, so the
  // receiver keeps its own.
  if (m_bReady == 0) return;
  m_Tolerance = stored.m_Tolerance;
  m_bMark = stored.m_bMark;
}
