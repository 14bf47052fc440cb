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
#include "platform/com/unknwn.h"

class CVolumeIdMap;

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
  void FreeVolumeNormals();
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

  std::vector<CTriangulatedBody*> bodies;
  int32_t current = -1;  // the body ConstructBody loads
  std::string logPath;   // empty: no log file
};

// The job behind the export ConstructBody: loads the current body of the
// container that ConstructBodies is working on. 1 when loaded; 0 outside
// ConstructBodies, with an index out of range or when the load fails.
int32_t construct_body();

// Appends a printf-style line to the log file `path` (nothing when empty).
void append_body_log(const std::string& path, const char* format, ...) __attribute__((format(printf, 2, 3)));
