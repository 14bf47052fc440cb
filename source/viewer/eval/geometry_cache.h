// The loaded field's model geometry cache: the host model's wall triangles
// (three single-precision corners each), one local frame per triangle
// (three unit axes, the third the triangle's normal; all zero when none
// could be made), one class byte per triangle (the face's condition mark:
// 0 a free wall, 1 a face with a condition, 2 a face with a condition of
// kind 400) and per leaf brick the triangles that meet it. The store is the
// wall item of the results depository; this is the read side the
// evaluations share, with every index checked against the store.
#pragma once

#include <cstdint>

struct FACE_W;

class CGeometryCache {
 public:
  // Brings the cache up to date (a store of another mesh is dropped) and
  // tells whether it holds no geometry.
  static bool IsEmpty();
  static int32_t TriangleCount();
  // Corners (9 floats), frame (9 floats) and class of triangle t; the
  // caller keeps t within TriangleCount().
  static const float* Corners(int32_t t);
  static const float* Frame(int32_t t);
  static int32_t Class(int32_t t);
  // The triangles that meet leaf brick `cell` (cell number), ended by -1,
  // or null when the brick has none or the number lies outside the store.
  static const int32_t* BrickTriangles(int32_t cell);
};

// A frame of the triangle (nine floats: the unit first edge, the unit
// in-plane normal to it, the unit normal); 1, or 0 with nine zeros for a
// degenerate triangle.
int32_t triangle_frame(const float* triangle, float* frame);
// Calls `callback` with each triangle (nine doubles) of the w-face's
// polygon inside the box.
using face_triangle_fn = void (*)(const double* triangle, void* context);
void enumerate_face_triangles(const FACE_W* face, const double box[6], face_triangle_fn callback, void* context);
