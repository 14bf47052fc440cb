// The geometries of the host model as double-precision triangles.
//
// Every geometry of the model (fluid, solid, void or transparent solid, as
// the faces database reports it) is held by the solver and the mesh
// generator as one CGeometryTriangles record: the host's triangulation of
// its faces with the owning face of every triangle, the faces' host
// interfaces and surface data, a second triangulation of its reference
// faces, a spatial hash over each triangulation, the adjacency of the
// triangles, and the surface coordinates (u, v) of triangle vertices,
// computed through the host on demand. The records live in the geometry set
// CGeometries, which can swap a record to a temporary file and back.
// Everything runs on the thread that owns the geometries.
#pragma once

#include <cstdint>
#include <vector>

#include "common/geometry/c_arrays.h"
#include "common/geometry/c_hash_tables.h"
#include "common/geometry/c_triangles_connector.h"
#include "common/geometry/geom_log.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVSurface.h"

// The module's exception: code 0 no tessellation service, 1 no tessellation
// object, 2 a later host call or an allocation failed; the source path and
// line name the failing step.
struct CStrCaseException {
  int32_t code;
  const char* path;
  int32_t line;
};

// One face of a geometry.
struct SFaceInfo {
  IModelFace* face;        // the host face, one reference
  IQVSurface* surface;     // its surface, one reference
  double surfaceData[11];  // the surface's description (periods, side and direction codes)
  double uvRange[4];       // u min, u max, v min, v max
  int32_t surfaceType;     // 4001 plane ... 4005 and above general
  int16_t faceFlag;        // nonzero: the face is opposite to its surface's normal
  int32_t* RefFaceIndex;   // positions of its reference faces in m_RefFaceIds
  int32_t refFaceCount;
};

class CGeometryTriangles {
 public:
  CGeometryTriangles();
  CGeometryTriangles(const CGeometryTriangles&) = delete;
  CGeometryTriangles& operator=(const CGeometryTriangles&) = delete;
  ~CGeometryTriangles();

  // Builds the record from the faces database: the faces and reference
  // faces of the geometry (null: the host gave no list) and the triangle
  // totals the database reported. 1 when built, 0 when not; a failed host
  // call or allocation throws CStrCaseException, and so do per-face counts
  // that do not add up to the totals.
  int Init(IGeometryDB* database, const std::vector<IModelFace*>* faces,
           const std::vector<IModelFace*>* refFaces, int32_t nTriangles, int32_t nRefTriangles);

  // Hash sizing, hashing and (mode 0) adjacency of one triangulation.
  int PrepareTriangles(CRefArray<double>& triangles, CHashTable& hash, CSwapTriangles& adjacency, int mode);

  void Clear();
  void Free();

  // Distance from a point to the nearest triangle of one reference face;
  // 1e6 when it has none.
  double RefFaceDistance(int32_t refFace, const double* point) const;
  // Among the triangles of triangle t's face, the one nearest to the point.
  int32_t NearestTriangleOfFace(int32_t t, const double* point) const;

  // ---- surface coordinates of triangle vertices ----
  // The corrected (u, v) of the three vertices: 0, or -1 (uv untouched)
  // when the host could not give every vertex a pair.
  int GetTriangleUV(int32_t t, double uv[3][2]);
  // An approximate (u, v) for the point with barycentric (a, b): the pair
  // of one of the vertices. Always 1; uv unchanged when no pair exists.
  int GetPointUV(int32_t t, double a, double b, double uv[2]);
  // Copies vertex k's pair of t to the coincident vertices of neighbours on
  // the same face.
  int ShareVertexUV(int32_t t, int k);

  // ---- the swap record ----
  template <class File>
  int Write(File& file) const;
  template <class File>
  int Read(File& file);

  // The stored triangulation of a results file (block 134 after its
  // leading value, with `payload` bytes left in the block): read whole into
  // a scratch record, its faces renumbered to today's faces by geometric
  // matching, then taken over. 1; 0 with this record unchanged when the
  // block does not read or does not hold together, or the model has no
  // faces.
  template <class File>
  int ReadStored(File& file, int64_t payload);

  int32_t TriangleCount() const { return m_Triangles.count / 9; }
  const SFaceInfo& FaceOf(int32_t t) const { return m_FaceInfo[m_FaceIndex[t]]; }

  uint8_t m_bReady;
  CRefArray<double> m_Triangles;
  CRefArray<double> m_RefTriangles;
  CRefArray<int32_t> m_FaceIndex;
  CRefArray<int32_t> m_RefFaceIndex;
  CRefArray<int32_t> m_RefFaceIds;
  CRefArray<SFaceInfo> m_FaceInfo;
  double*** m_puvTri;  // per triangle: null or three pointers to (u, v) pairs
  CHashTable m_TriangleHash;
  CSwapTriangles m_Adjacency;
  CHashTable m_RefTriangleHash;
  double m_Tolerance;
  CRefArray<double> m_RefPoints;
  int32_t m_nFaces;
  int32_t m_nRefFaces;
  uint8_t m_bMark;

 private:
  template <class File>
  int ReadStoredFields(File& file, int64_t payload);
  // This scratch record's stored faces renumbered to `current`'s faces.
  void MatchStoredFaces(const CGeometryTriangles& current);
  // Takes over the stored triangulation; the faces stay today's.
  void AdoptStored(CGeometryTriangles& stored);
  void ReleaseUV();
  void ReleaseFaceInfo();
  double** UVTriple(int32_t t);
};

// The (u, v) of one vertex through the host (direct evaluation, then the
// face's and the surface's closest point); the vertex index, or -1.
int ComputeVertexUV(double** uvTriple, IQVSurface* surface, IModelFace* face, int vertex,
                    const double* vertices);
// The first vertex of (first, second, third) that the direct evaluation
// accepts, else the closest-point answers at `first`; the vertex, or -1.
int ComputeTriangleVertexUV(double** uvTriple, IQVSurface* surface, IModelFace* face, int first,
                            int second, int third, const double* vertices);

// The geometry set of the solver.
class CGeometries {
 public:
  CGeometries() = default;
  CGeometries(const CGeometries&) = delete;
  CGeometries& operator=(const CGeometries&) = delete;
  ~CGeometries() { Free(); }

  // Creates n empty records; 1, or 0 (n = 0, or no memory: the flag
  // noGeometryItems is set and the solver status becomes 1).
  int32_t Alloc(int32_t n);
  void Free();
  void Clear(int32_t i);
  // The swap manager's callbacks for one geometry index.
  template <class File>
  int32_t Write(int32_t i, File& file);
  template <class File>
  int32_t Read(int32_t i, File& file);

  // The record of the geometry the mesh core works on, or null when that
  // index is outside the set.
  CGeometryTriangles* CurrentItem();

  CGeometryTriangles* items = nullptr;
  int32_t count = 0;
  IGeometryDB* host = nullptr;  // the geometry source; released on Free
};

// The solver's geometry set and its flag: 1 while the set holds no records,
// so the ray tools go to the host.
extern CGeometries GeometrySet;
extern int32_t noGeometryItems;
// The solver's status code; 1 after the geometry set could not be created.
extern int32_t GeometrySolverStatus;

// ---- swap record ----

template <class File>
int CGeometryTriangles::Write(File& file) const {
  const uint8_t ready = m_bReady ? 1 : 0;
  if (file.chr_write(&ready, 1) != 1) return 0;
  if (!ready) return 1;
  int32_t n = TriangleCount();
  if (file.int_write(&n, 1) != 1) return 0;
  if (n > 0 && (file.dbl_write(m_Triangles.data, 9 * n) != 9 * n ||
                file.int_write(m_FaceIndex.data, n) != n))
    return 0;
  for (int32_t t = 0; t < n; ++t) {
    const uint8_t has = m_puvTri != nullptr && m_puvTri[t] != nullptr;
    if (file.chr_write(&has, 1) != 1) return 0;
    if (!has) continue;
    for (int k = 0; k < 3; ++k) {
      const uint8_t hasPair = m_puvTri[t][k] != nullptr;
      if (file.chr_write(&hasPair, 1) != 1) return 0;
      if (hasPair && file.dbl_write(m_puvTri[t][k], 2) != 2) return 0;
    }
  }
  int32_t m = m_RefTriangles.count / 9;
  if (file.int_write(&m, 1) != 1) return 0;
  if (m > 0 && (file.dbl_write(m_RefTriangles.data, 9 * m) != 9 * m ||
                file.int_write(m_RefFaceIndex.data, m) != m))
    return 0;
  int32_t k = m_nRefFaces;
  if (file.int_write(&k, 1) != 1) return 0;
  if (k > 0 && file.int_write(m_RefFaceIds.data, k) != k) return 0;
  if (!m_TriangleHash.Write(file) || !m_Adjacency.Save(file) || !m_RefTriangleHash.Write(file)) return 0;
  int32_t faces = m_nFaces;
  double tolerance = m_Tolerance;
  int32_t p = m_RefPoints.count;
  if (file.int_write(&faces, 1) != 1 || file.dbl_write(&tolerance, 1) != 1 || file.int_write(&p, 1) != 1)
    return 0;
  if (p > 0 && file.dbl_write(m_RefPoints.data, p) != p) return 0;
  const uint8_t mark = m_bMark;
  return file.chr_write(&mark, 1) == 1 ? 1 : 0;
}

template <class File>
int CGeometryTriangles::Read(File& file) {
  // Counts read from the file are checked before anything is allocated or
  // indexed with them; a record that does not hold together fails with 0
  // and leaves the geometry not ready.
  constexpr int32_t kMaxTriangles = INT32_MAX / 9;
  Clear();
  m_bReady = 0;
  uint8_t ready = 0;
  if (file.chr_read(&ready, 1) != 1) return 0;
  if (ready == 0) return 1;
  int32_t n = 0;
  if (file.int_read(&n, 1) != 1 || n < 1 || n > kMaxTriangles) return 0;
  if (!m_Triangles.Alloc(9 * n, mem__c_geometry_triangles__m_Triangles) ||
      !m_FaceIndex.Alloc(n, mem__c_geometry_triangles__m_FaceIndex) ||
      file.dbl_read(m_Triangles.data, 9 * n) != 9 * n || file.int_read(m_FaceIndex.data, n) != n)
    return Clear(), 0;
  m_puvTri = static_cast<double***>(m_calloc(uint32_t(n), sizeof(double**), mem__c_geometry_triangles__m_puvTri));
  if (m_puvTri == nullptr) return Clear(), 0;
  for (int32_t t = 0; t < n; ++t) {
    uint8_t has = 0;
    if (file.chr_read(&has, 1) != 1) return Clear(), 0;
    if (!has) continue;
    double** triple = UVTriple(t);
    if (triple == nullptr) return Clear(), 0;
    for (int k = 0; k < 3; ++k) {
      uint8_t hasPair = 0;
      if (file.chr_read(&hasPair, 1) != 1) return Clear(), 0;
      if (!hasPair) continue;
      triple[k] = static_cast<double*>(m_malloc(2 * sizeof(double), mem__c_geometry_triangles__m_puvTri_uv));
      if (triple[k] == nullptr || file.dbl_read(triple[k], 2) != 2) return Clear(), 0;
    }
  }
  int32_t m = 0;
  if (file.int_read(&m, 1) != 1 || m < 0 || m > kMaxTriangles) return Clear(), 0;
  if (m > 0 && (!m_RefTriangles.Alloc(9 * m, mem__c_geometry_triangles__m_Triangles) ||
                !m_RefFaceIndex.Alloc(m, mem__c_geometry_triangles__m_FaceIndex) ||
                file.dbl_read(m_RefTriangles.data, 9 * m) != 9 * m ||
                file.int_read(m_RefFaceIndex.data, m) != m))
    return Clear(), 0;
  int32_t k = 0;
  if (file.int_read(&k, 1) != 1 || k < 0) return Clear(), 0;
  if (k > 0 && (!m_RefFaceIds.Alloc(k, mem__Unknown) || file.int_read(m_RefFaceIds.data, k) != k))
    return Clear(), 0;
  m_nRefFaces = k;
  if (!m_TriangleHash.Read(file, n) || !m_Adjacency.Load(file, n) || !m_RefTriangleHash.Read(file, m))
    return Clear(), 0;
  m_TriangleHash.PrepareWalkBoxes(m_Triangles.data, n);  // for axis rays; without them rays still work
  int32_t faces = 0, p = 0;
  double tolerance = 0.0;
  if (file.int_read(&faces, 1) != 1 || file.dbl_read(&tolerance, 1) != 1 || file.int_read(&p, 1) != 1 ||
      faces < 0 || p < 0)
    return Clear(), 0;
  if (p > 0 && (!m_RefPoints.Alloc(p, mem__c_geometry_triangles__m_RefPoints) ||
                file.dbl_read(m_RefPoints.data, p) != p))
    return Clear(), 0;
  uint8_t mark = 0;
  if (file.chr_read(&mark, 1) != 1) return Clear(), 0;
  // Face positions index the face records kept in memory.
  if (m_FaceInfo.data != nullptr && faces != m_FaceInfo.count) return Clear(), 0;
  for (int32_t t = 0; t < n; ++t)
    if (m_FaceIndex[t] < 0 || m_FaceIndex[t] >= faces) return Clear(), 0;
  for (int32_t t = 0; t < m; ++t)
    if (m_RefFaceIndex[t] < 0 || m_RefFaceIndex[t] >= k) return Clear(), 0;
  m_nFaces = faces;
  m_Tolerance = tolerance;
  m_bMark = mark;
  m_bReady = 1;
  return 1;
}

template <class File>
int CGeometryTriangles::ReadStored(File& file, int64_t payload) {
  geom_printf("/-----------------------------------------------------------/\n");
  geom_printf("Reading old triangulation...");
  if (m_nFaces <= 0) {
    geom_printf("\nERROR! The model has no faces to match the stored triangulation to.\n");
    return 0;
  }
  CGeometryTriangles stored;
  if (!stored.ReadStoredFields(file, payload)) {
    geom_printf("\nERROR! The stored triangulation does not read.\n");
    return 0;
  }
  geom_printf("OK.\n");
  if (stored.m_bReady != 0) stored.MatchStoredFaces(*this);
  AdoptStored(stored);
  geom_printf("OK.\n");
  geom_printf("/-----------------------------------------------------------/\n");
  return 1;
}

// Fields 2 to 12 of block 134. Every count is bounded by the bytes the
// block holds; face numbers must lie in 0 .. F_old - 1 and never decrease,
// since the matching indexes its run tables with them.
template <class File>
int CGeometryTriangles::ReadStoredFields(File& file, int64_t payload) {
  constexpr int64_t kTriangleBytes = 9 * 8 + 4 + 1;
  uint8_t ready = 0;
  if (file.chr_read(&ready, 1) != 1) return 0;
  m_bReady = ready;
  if (ready == 0) return 1;
  int32_t n = 0;
  if (file.int_read(&n, 1) != 1 || n < 1 || n > payload / kTriangleBytes) return 0;
  if (!m_Triangles.Alloc(9 * n, mem__c_geometry_triangles__m_Triangles) ||
      !m_FaceIndex.Alloc(n, mem__c_geometry_triangles__m_FaceIndex) ||
      file.dbl_read(m_Triangles.data, 9 * n) != 9 * n || file.int_read(m_FaceIndex.data, n) != n)
    return 0;
  m_puvTri = static_cast<double***>(m_calloc(uint32_t(n), sizeof(double**), mem__c_geometry_triangles__m_puvTri));
  if (m_puvTri == nullptr) return 0;
  for (int32_t t = 0; t < n; ++t) {
    uint8_t has = 0;
    if (file.chr_read(&has, 1) != 1) return 0;
    if (!has) continue;
    double** triple = UVTriple(t);
    if (triple == nullptr) return 0;
    for (int k = 0; k < 3; ++k) {
      uint8_t hasPair = 0;
      if (file.chr_read(&hasPair, 1) != 1) return 0;
      if (!hasPair) continue;
      triple[k] = static_cast<double*>(m_malloc(2 * sizeof(double), mem__c_geometry_triangles__m_puvTri_uv));
      if (triple[k] == nullptr || file.dbl_read(triple[k], 2) != 2) return 0;
    }
  }
  if (!m_TriangleHash.Read(file, n) || !m_Adjacency.LoadOld(file, n)) return 0;
  m_TriangleHash.PrepareWalkBoxes(m_Triangles.data, n);  // for axis rays; without them rays still work
  int32_t faces = 0, p = 0;
  double tolerance = 0.0;
  if (file.int_read(&faces, 1) != 1 || faces < 1 || faces > payload / 4 || file.dbl_read(&tolerance, 1) != 1 ||
      file.int_read(&p, 1) != 1 || p < 0 || p > payload / 8)
    return 0;
  if (p > 0 && (!m_RefPoints.Alloc(p, mem__c_geometry_triangles__m_RefPoints) || file.dbl_read(m_RefPoints.data, p) != p))
    return 0;
  if (file.chr_read(&m_bMark, 1) != 1) return 0;
  for (int32_t t = 0; t < n; ++t) {
    if (m_FaceIndex[t] < 0 || m_FaceIndex[t] >= faces || (t > 0 && m_FaceIndex[t] < m_FaceIndex[t - 1])) return 0;
  }
  m_nFaces = faces;
  m_Tolerance = tolerance;
  return 1;
}

template <class File>
int32_t CGeometries::Write(int32_t i, File& file) {
  if (items == nullptr) return 1;
  if (i < 0 || i >= count) return 0;
  return items[i].Write(file) ? 1 : 0;
}

template <class File>
int32_t CGeometries::Read(int32_t i, File& file) {
  if (items == nullptr) return 1;
  if (i < 0 || i >= count) return 0;
  return items[i].Read(file) ? 1 : 0;
}

// ---- face triangles from the host thread ----
// A worker asks for the triangles of one face of a face list; the host's
// tessellation service is used on the host's thread only (host_thread.h).

// The faces among which the face is chosen.
struct SHostFaceList {
  int32_t count;
  IUnknown** faces;  // null: a list without an array
};

// Request slots, written by the asking thread before the job runs. A null
// face list means that no request is pending.
extern SHostFaceList* FaceTrianglesList;
extern int32_t FaceTrianglesIndex;
extern int32_t FaceTrianglesParameter;  // passed unchanged to the tessellation
// Response slots: the last successful job's triangles, 9 doubles each
// (mem__c_geometry_triangles__pLocalTriangles).
extern int32_t nLocalTriangles;
extern double* pLocalTriangles;

// The job behind the export CollectFaceTriangles: 0 and no host call
// without a pending request; on another thread than the host's, forwards
// job 15 and returns its outcome; on the host's thread, tessellates the face
// and stores the response. 1 on success, 0 on failure (the response slots
// then keep the previous result).
int32_t collect_face_triangles();
// Sets the request slots, runs the job and clears the request again.
int32_t request_face_triangles(SHostFaceList* list, int32_t index, int32_t parameter);
// Frees the response.
void free_face_triangles();
