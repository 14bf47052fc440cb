// The triangle walk of plots on model faces: the host's tessellation of
// the faces is welded into a connected surface (the triangle connector)
// and walked triangle by triangle, every mesh brick that a triangle
// crosses going to the caller's per-brick step. Huge triangles go first,
// then neighbours of what was already drawn, so that consecutive triangles
// work on neighbouring bricks.
#pragma once

#include <cstdint>

#include "common/mesh/w_sec6.h"
#include "viewer/load/c_triangles_connector.h"

// A triangle of the surface-plot builder's table.
struct SCadTriangleRecord {
  float corners[9];   // three corners
  uint8_t processed;  // set by the walk
  uint8_t kind;       // the walk's kind byte
};

// The surface-plot builder's triangle table.
struct SCadTriangleTable {
  int32_t count = 0;
  SCadTriangleRecord* records = nullptr;
  int32_t mode = 0;  // 1: the scanner's mode 1
};

// Where the walk sends its bricks: the surface-plot builder, or the
// preview picture (which has no triangle table and no finishing step).
class ICadCutSteps {
 public:
  virtual ~ICadCutSteps() = default;
  // The builder's current triangle; its connector vertex records (four
  // doubles each, the fourth the mark that the walk reads) may be marked.
  virtual void SetTriangle(int32_t t, double* vertices[3]) = 0;
  // The per-brick step; 0 fails the walk.
  virtual int32_t Brick(const CTriangleBrickScanner::Item& item) = 0;
  // The builder's finishing step over the scanner; 0 fails the walk.
  virtual int32_t Finish(CTriangleBrickScanner& scanner) = 0;
};

class CCadCutTriangles {
 public:
  CCadCutTriangles() = default;
  CCadCutTriangles(const CCadCutTriangles&) = delete;
  CCadCutTriangles& operator=(const CCadCutTriangles&) = delete;
  ~CCadCutTriangles() { Free(); }

  // 1 on success or with nothing to load, 0 on failure.
  int32_t Load(SCadTriangleTable* table);
  // A flat list: the vertex count, then three floats per vertex.
  int32_t LoadFloats(const float* list, int32_t mode);
  // 1 when every triangle went through, 0 on a failure.
  int32_t Walk();
  int32_t ComputeSizes(const double* tr);
  int32_t ProcessTriangle(int32_t t);
  void Free();

  ICadCutSteps* steps = nullptr;  // the builder or the preview; none fails the walk
  bool plotBuilder = false;       // true: the builder's form of the walk
  int32_t count = 0;
  float* tr_size = nullptr;       // per triangle: extent along x, y, z and the largest
  int32_t scanMode = 0;
  SCadTriangleTable* source = nullptr;
  CTrianglesConnector connector;
  CTriangleBrickScanner scanner;
  double current[9] = {};
  uint8_t kind = 0;

 private:
  int32_t LoadDoubles(double* tr);
};

// For each axis the largest distance between neighbouring base planes.
void largest_base_widths(double widths[3]);
