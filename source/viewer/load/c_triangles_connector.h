// The triangle connector of the results library: welds the corners of a
// soup of triangles (three own vertices each) into shared vertex records
// by exact coordinate equality, so that surface evaluations can walk the
// surface as a connected mesh. Candidate neighbours come from a spatial
// hash over the base mesh's cell counts.
//
// In the solver's and mesh generator's code this name stands for the
// surface connectivity record of a geometry (common/geometry); the results
// library has its own class, and no file includes both headers.
#pragma once

#include <cstdint>

class CTrianglesConnector {
 public:
  CTrianglesConnector() = default;
  CTrianglesConnector(const CTrianglesConnector&) = delete;
  CTrianglesConnector& operator=(const CTrianglesConnector&) = delete;
  ~CTrianglesConnector() { Free(); }

  // Welds `count` triangles of nine doubles each; frees what was built
  // before. 1 on success, 0 for a count below 1 or a failed allocation.
  int32_t Build(const double* triangles, int32_t count);
  // The three vertex records of triangle i (four doubles each, x y z and a
  // mark); 0 after an assertion report for a missing array or a bad index.
  int32_t GetTriangle(int32_t i, double* vertices[3]);
  void Free();

  int32_t mode = 0;  // 0 the triangles lie in a plane normal to a coordinate axis, 1 otherwise
  double* m_vertex = nullptr;                  // four doubles per vertex record
  int32_t vertexCount = 0;                     // records in use
  int32_t* m_triangles_vert_ind = nullptr;     // three vertex indices per triangle
  int32_t triangleCount = 0;
};
