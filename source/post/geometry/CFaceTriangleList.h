// The triangles of one host body face by face, as the tessellation
// automation object hands them out: one CFaceTriangles per face of the body
// in the body's face order, empty for a face without facets.
#pragma once

#include <cstdint>

#include "post/geometry/c_arrays.h"

struct IHostModelerFace;

struct CFaceTriangles {
  CFaceTriangles() = default;
  CFaceTriangles(const CFaceTriangles&) = delete;
  CFaceTriangles& operator=(const CFaceTriangles&) = delete;
  // Releases the face and frees the arrays.
  ~CFaceTriangles();

  IHostModelerFace* face = nullptr;  // the reference the face enumeration gave
  int32_t nVertices = 0;             // 3 per triangle
  float* positions = nullptr;        // x, y, z per vertex (tracked allocator)
  float* normals = nullptr;          // per vertex, or per facet (at 3 i) by the normal kind
};

class CFaceTriangleList : public CGrowableArray<CFaceTriangles*> {
 public:
  static constexpr int32_t kNormalsPerVertex = 3;

  CFaceTriangleList() = default;
  // Destroys every record.
  ~CFaceTriangleList();
  // Destroys every record and empties the list.
  void DeleteAll();

  double tolerance = 0.0;                    // the tolerance finally used
  int32_t normalsRequest = 1;                // nonzero: normals too
  int32_t normalKind = kNormalsPerVertex;    // 3 per vertex, else per triangle
};
