// Host bodies as closed triangle surfaces, and their volume fractions on
// the mesh.
//
// A CTriangulatedGeometries container holds one CTriangulatedBody per host
// body of a solid material (or of a surface source or goal). A body first
// gets its triangles from the host, on the host's thread (job 12 through
// the export ConstructBody); it can then be constructed against the mesh,
// which gives every control volume the fraction of its volume inside the
// body, and the container collects those into a CVolumeIdMap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/geometry/c_arrays.h"
#include "common/geometry/c_hash_tables.h"
#include "common/geometry/v_triang_func.h"
#include "platform/com/unknwn.h"

class CVolumeIdMap;
struct BRICK;
struct CV;
struct IQVProject;
struct VOLUME_ID;

// The results library loads a body's triangles from its own project on
// whatever thread calls; set, this source replaces the run's project and
// the host-thread job. Null: the solver's way.
using body_project_fn = IQVProject* (*)();
extern body_project_fn BodyTriangleProject;

// The subdomain index of a control volume: its geometry index, or the
// geometry count for a control volume outside every listed geometry.
int32_t cv_subdomain_index(const CV* cv);
// Appends (body, volume) to a volume's list, creating it; false when an
// array cannot be allocated.
bool append_volume_entry(VOLUME_ID** slot, int32_t body, double volume);

class CTriangulatedBody {
 public:
  CTriangulatedBody(IUnknown* hostBody, const std::string& logPath);
  CTriangulatedBody(const CTriangulatedBody&) = delete;
  CTriangulatedBody& operator=(const CTriangulatedBody&) = delete;
  ~CTriangulatedBody();

  // The body's triangles from the host. True when they are loaded (also
  // with 0 triangles); false when the host or the forwarding of the job
  // failed, leaving the body without triangles.
  bool LoadTriangles();

  // Cuts the body's triangles by the cells of the current mesh and gives
  // every control volume the fraction of it inside the body (control
  // volumes of material `materialKey` where a cell is cut, or of subdomain
  // `materialKey` when keyBySubdomain is set), with the mean surface
  // direction inside it when asked. False only when a working array cannot
  // be allocated.
  bool Construct(int32_t materialKey, bool withNormals);
  bool keyBySubdomain = false;
  // Point-in-body test by three axis rays and a majority vote.
  bool IsInside(const double point[3]) const;
  // Releases the triangles and the per-control-volume results.
  void ReleaseCollected();

  int32_t TriangleCount() const { return m_triangles.count / 9; }

  const std::string& logPath;
  CRefArray<double> m_triangles;     // 9 per triangle
  CRefArray<double> m_tr_matrixes;   // 9 per triangle: barycentric rows
  CRefArray<double> m_normals;       // 3 per triangle
  CRefArray<int8_t> m_taxes;         // projection axis per triangle
  CHashTable hash;
  CRefArray<double> m_volumes;       // per control volume: fraction inside
  CRefArray<double*> m_volumes_normals;  // per control volume: null or 3 doubles
  IUnknown* hostBody;                // not referenced by the body

 private:
  bool LoadOnHostThread();
  bool LoadFrom(IQVProject* project);
  bool Selects(const CV* cv) const;
  void FreeVolumeNormals();
  bool AllocWorkingArrays(int32_t nCV, int32_t nCells, bool withNormals);
  void ReleaseWorkingArrays();
  void FilePieces(int32_t t, void* scanner);
  static int ConstructCell(BRICK* brick, void* context);
  double PartVolumeFraction(const double box[6], const SBrickFaceLists& part) const;
  void AddPartToCvs(const BRICK* brick, const SBrickFaceLists& part, double f, const double* d);
  bool AxisVotesInside(const double point[3], int axis) const;

  SBrickFaceLists* m_pgmtr = nullptr;  // per cell: the body's pieces in it
  int32_t m_nCells = 0;
  int32_t m_materialKey = -1;
  mutable double* m_hits = nullptr;           // (coordinate, sign) pairs of IsInside
  mutable int32_t m_hitCapacity = 0;
};

class CTriangulatedGeometries {
 public:
  CTriangulatedGeometries() = default;
  CTriangulatedGeometries(const CTriangulatedGeometries&) = delete;
  CTriangulatedGeometries& operator=(const CTriangulatedGeometries&) = delete;
  ~CTriangulatedGeometries() { Clear(); }

  void Clear();
  // One body per host body, then every body's triangles loaded; false when
  // a body could not be created or loaded.
  bool SetBodies(IUnknown* const* hostBodies, int32_t count);
  bool ConstructBodies();
  // Every body constructed and its volumes inside the control volumes of
  // material `materialKey` collected into `map`, one list per control
  // volume (entries: body index, volume; parameters: the mean direction).
  // True when every body was constructed.
  bool CollectVolumes(CVolumeIdMap* map, int32_t materialKey, bool withNormals);

  std::vector<CTriangulatedBody*> bodies;
  int32_t current = -1;  // the body ConstructBody loads
  std::string logPath;   // empty: no log file
};

// The job behind the export ConstructBody: loads the current body of the
// container that ConstructBodies is working on. 1 when loaded; 0 outside
// ConstructBodies, with an index out of range or when the load fails.
int32_t construct_body();

// Area of a planar polygon (count points, unit normal), 0 below 3 points.
double PolygonArea(int32_t count, const double* points, const double normal[3]);
// Area-weighted mean normal of the surface pieces, unit length; null
// without pieces (3 doubles, mem__c_triangulated_geometries__norm).
double* MeanNormal(const SFaceRecord* pieces);
// True when a vertex of a surface piece lies inside or on every w-face of
// the control volume.
bool PolygonTouchesCV(const CV* cv, const SFaceRecord* pieces);

// Appends a printf-style line to the log file `path` (nothing when empty).
void append_body_log(const std::string& path, const char* format, ...) __attribute__((format(printf, 2, 3)));
