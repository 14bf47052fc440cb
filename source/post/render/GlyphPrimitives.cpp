// Arrows, cones, cylinders, spheres, triads, the frames they are placed
// with, box edges, markers, line sets and plane frames. The boundary
// symbols, the direction glyph and the swirl arrows are in GlyphSymbols.cpp.
#include "post/render/GlyphPrimitives.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "post/document/cdoc.h"
#include "post/geometry/VectorMath.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"

namespace {

// Emits immediate-mode OpenGL for small solid and line glyphs. Cylinders and cones are built
// around +z at the origin, DrawArrow joins them by translations, and a frame matrix turns +z into
// the wanted direction. Box edges, markers and plane frames skip the matrix and compute their
// vertices directly in the caller's coordinates. The current matrix is the shared state: the two
// frame functions multiply onto it without saving it, so the caller has to push before and pop
// after. Colours set by the triad, the cross marker and the line segments stay in force
// afterwards.
constexpr double kPi = 3.14159265358979323846;

}  // namespace

void MultFrameAlongDirection(const float* direction) {
  if (direction == nullptr) return;
  double m[16] = {};
  BuildFrameMatrix(m, direction, nullptr, nullptr);
  glMultMatrixd(m);
}

// The optional axes come in the order y, then x. A frame with negative determinant reverses the
// winding of the triangles drawn under it, which matters when back faces are culled.
void MultFrameMirrored(const float* direction, const float* y, const float* x) {
  if (direction == nullptr) return;
  double m[16] = {};
  BuildFrameMatrixMirrored(m, direction, y, x);
  glMultMatrixd(m);
}

// Four segments give five pairs of vertices and so four quads. The pair order, top before bottom
// with the angle growing, makes the quads counterclockwise seen from outside.
void DrawCylinder(int32_t segments, float radius, float height) {
  if (segments < 1) return;
  glBegin(GL_QUAD_STRIP);
  for (int32_t k = 0; k <= segments; ++k) {
    // The sine of a rounded full turn is not exactly 0, so computed end points would differ
    // slightly from the first ones and could leave a crack along the seam.
    const bool seam = k == 0 || k == segments;  // exactly (r, 0) at both ends
    const double a = 2.0 * kPi * k / segments;
    const float x = seam ? radius : static_cast<float>(radius * std::cos(a));
    const float y = seam ? 0.0f : static_cast<float>(radius * std::sin(a));
    glNormal3f(x, y, 0.0f);
    glVertex3f(x, y, height);
    glVertex3f(x, y, 0.0f);
  }
  glEnd();
}

void DrawCone(int32_t segments, float radius, float height) {
  if (segments < 1) return;
  std::vector<float> base(2 * static_cast<size_t>(segments));
  for (int32_t k = 0; k < segments; ++k) {
    // With this direction the side triangles (base point, tip, next base point) and the base fan
    // are both counterclockwise seen from outside the cone.
    const double a = -2.0 * kPi * k / segments;  // clockwise seen from +z
    base[2 * k] = static_cast<float>(radius * std::cos(a));
    base[2 * k + 1] = static_cast<float>(radius * std::sin(a));
  }
  // A flat cone's side faces +z.
  const float rise = height != 0.0f ? radius * radius / height : 1.0f;
  glBegin(GL_TRIANGLES);
  for (int32_t k = 0; k < segments; ++k) {
    const int32_t next = (k + 1) % segments;
    const float* b = &base[2 * k];
    const float* c = &base[2 * next];
    // This normal, halfway between the two base points, serves the first base vertex and the tip,
    // which has no single normal of its own.
    glNormal3f(0.5f * (b[0] + c[0]), 0.5f * (b[1] + c[1]), rise);
    glVertex3f(b[0], b[1], 0.0f);
    glVertex3f(0.0f, 0.0f, height);
    // The rise r*r/h makes the normal perpendicular to the slant. For radius 2 and height 4 it is
    // 1: at (2, 0, 0) the normal is (2, 0, 1), the slant to the tip is (-2, 0, 4), and their
    // product is -4 + 4 = 0.
    glNormal3f(c[0], c[1], rise);
    glVertex3f(c[0], c[1], 0.0f);
  }
  glEnd();
  glBegin(GL_TRIANGLE_FAN);
  glNormal3f(0.0f, 0.0f, -1.0f);
  glVertex3f(0.0f, 0.0f, 0.0f);
  // One step past the last base point wraps to the first and closes the disk.
  for (int32_t k = 0; k <= segments; ++k) glVertex3f(base[2 * (k % segments)], base[2 * (k % segments) + 1], 0.0f);
  glEnd();
}

// With head radius 0.1, length 1, head factor 2.5 and shaft factor 0.25 the head is 0.25 long and
// the shaft 0.75 long with radius 0.025.
void DrawArrow(int32_t segments, float headRadius, float length, float headFactor, int32_t fromTail,
               float shaftFactor) {
  const float headLength = headRadius * headFactor;
  const float shaftRadius = headRadius * shaftFactor;
  const float shaftLength = length - headLength;
  // DrawArrowHeads relies on this branch: it passes length 0 to get the bare cone. The value of
  // fromTail plays no part here.
  if (shaftLength <= 0.0f) {
    DrawCone(segments, headRadius, headLength);
    return;
  }
  glPushMatrix();
  if (fromTail != 0) {
    // The thin shaft gets about 0.7 of the head's segments, rounded, but at least 4: 7 segments
    // give 4.9 and so 5. The branch below uses the full number.
    const int32_t shaftSegments = std::max(4, static_cast<int32_t>(std::floor(0.7 * segments + 0.5)));
    DrawCylinder(shaftSegments, shaftRadius, shaftLength);
    glTranslatef(0.0f, 0.0f, shaftLength);
    DrawCone(segments, headRadius, headLength);
  } else {
    // The two translations add up. The first puts the cone's tip at the origin, the second moves
    // the shaft's start to -length, so that it ends at the cone's base.
    glTranslatef(0.0f, 0.0f, -headLength);
    DrawCone(segments, headRadius, headLength);
    glTranslatef(0.0f, 0.0f, -shaftLength);
    DrawCylinder(segments, shaftRadius, shaftLength);
  }
  glPopMatrix();
}

void DrawArrowAt(const float point[3], const float direction[3], float length, float headRadius) {
  if (point == nullptr || direction == nullptr) return;
  glPushMatrix();
  // The translation has to come before the frame: the vertices are then turned first and moved
  // afterwards. The other way round the point itself would be rotated.
  glTranslatef(point[0], point[1], point[2]);
  MultFrameAlongDirection(direction);
  DrawArrow(7, headRadius, length, 2.5f, 1, 0.25f);
  glPopMatrix();
}

void DrawArrowHeads(int32_t count, const float* points, const float* directions, float radius, int32_t segments) {
  if (points == nullptr || directions == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    const float* p = points + 3 * i;
    const float* d = directions + 3 * i;
    // A zero vector gives the frame no z axis. The test is exact, so very short directions are
    // still drawn.
    if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) continue;
    glPushMatrix();
    glTranslatef(p[0], p[1], p[2]);
    MultFrameAlongDirection(d);
    DrawArrow(segments, radius, 0.0f, 2.5f, 1, 0.25f);
    glPopMatrix();
  }
}

namespace {

// Vertex q of sphere ring j (polar angle j t), rotated by half a segment
// on even rings so that neighbouring bands zig-zag.
void SphereRingVertex(float radius, int32_t ring, int32_t q, double step) {
  const double polar = ring * step;
  const double azimuth = q * step + (ring % 2 == 0 ? 0.5 * step : 0.0);
  const float n[3] = {static_cast<float>(std::sin(polar) * std::cos(azimuth)),
                      static_cast<float>(std::sin(polar) * std::sin(azimuth)), static_cast<float>(std::cos(polar))};
  glNormal3fv(n);
  glVertex3f(radius * n[0], radius * n[1], radius * n[2]);
}

}  // namespace

// The same step serves both angles. Subdivision 2 gives 45 degrees, 8 vertices around and rings at
// 45, 90 and 135 degrees, joined by two bands between the polar caps. Subdivision 1 has a single
// ring at the equator and no band, so the two caps form an octahedron.
void DrawSphere(float radius, int32_t subdivision) {
  const int32_t m = std::max(subdivision, 1);
  const double step = 0.5 * kPi / m;
  const int32_t around = 4 * m;
  const int32_t lastRing = 2 * m - 1;
  glBegin(GL_TRIANGLE_FAN);
  glNormal3f(0.0f, 0.0f, 1.0f);
  glVertex3f(0.0f, 0.0f, radius);
  for (int32_t q = 0; q <= around; ++q) SphereRingVertex(radius, 1, q, step);
  glEnd();
  for (int32_t ring = 1; ring < lastRing; ++ring) {
    glBegin(GL_TRIANGLE_STRIP);
    for (int32_t q = 0; q <= around; ++q) {
      SphereRingVertex(radius, ring, q, step);
      SphereRingVertex(radius, ring + 1, q, step);
    }
    glEnd();
  }
  glBegin(GL_TRIANGLE_FAN);
  glNormal3f(0.0f, 0.0f, -1.0f);
  glVertex3f(0.0f, 0.0f, -radius);
  // Runs backwards so that the lower cap is counterclockwise seen from below, matching the outward
  // winding of the upper one.
  for (int32_t q = around; q >= 0; --q) SphereRingVertex(radius, lastRing, q, step);
  glEnd();
}

void DrawTriad(const float axes[9], float size, int32_t variant) {
  if (axes == nullptr) return;
  const bool thin = variant == 1;
  const int32_t segments = thin ? 5 : 7;
  // For size 10 the thin variant has head radius 0.5, hence a head 1.25 long and a shaft of radius
  // 0.1.
  const float headRadius = (thin ? 0.05f : 0.1f) * size;
  const float shaftFactor = thin ? 0.2f : 0.25f;
  if (thin)
    glColor3f(0.0f, 0.0f, 0.64f);
  else
    glColor3f(0.0f, 0.64f, 0.0f);
  const float specular[4] = {0.9f, 0.9f, 0.9f, 1.0f};
  glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
  // Column orders (ex, ey, ez), (ez, ex, ey), (ey, ez, ex): the arrows point
  // along ez, ey and ex.
  constexpr int kOrders[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
  for (const auto& order : kOrders) {
    float m[16] = {};
    // OpenGL matrices are stored by columns, so column c receives axis order[c], and the arrow's z
    // follows the third one. The orders are cyclic, which keeps the handedness of the axes the
    // same for all three arrows.
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) m[4 * c + r] = axes[3 * order[c] + r];
    m[15] = 1.0f;
    glPushMatrix();
    glMultMatrixf(m);
    DrawArrow(segments, headRadius, size, 2.5f, 1, shaftFactor);
    glPopMatrix();
  }
}

namespace {

// Each triple holds the positions in the box array of a corner's x, y and z, so {1, 2, 4} is x
// max, y min, z min. Two successive triples form one edge.
constexpr int kBoxEdgeCorners[24][3] = {
    {1, 2, 4}, {1, 3, 4}, {1, 3, 4}, {0, 3, 4}, {0, 3, 4}, {0, 2, 4}, {0, 2, 4}, {1, 2, 4},   // bottom face
    {1, 2, 4}, {1, 2, 5}, {1, 3, 4}, {1, 3, 5}, {0, 3, 4}, {0, 3, 5}, {0, 2, 4}, {0, 2, 5},   // vertical edges
    {0, 2, 5}, {1, 2, 5}, {1, 2, 5}, {1, 3, 5}, {1, 3, 5}, {0, 3, 5}, {0, 3, 5}, {0, 2, 5}};  // top face

// a + f b, component by component.
void AddScaled(const double a[3], double f, const double b[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + f * b[i];
}

// n / max(|n|, 1e-15).
void UnitOrZero(const double n[3], double out[3]) {
  // The lower bound avoids a division by zero: a zero normal gives a zero vector, and the callers'
  // centre then stays at p.
  const double m = std::max(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-15);
  for (int i = 0; i < 3; ++i) out[i] = n[i] / m;
}

// glVertex3d of c + a x + b y.
void VertexCombination(const double c[3], double a, const double x[3], double b, const double y[3]) {
  glVertex3d(c[0] + a * x[0] + b * y[0], c[1] + a * x[1] + b * y[1], c[2] + a * x[2] + b * y[2]);
}

}  // namespace

void DrawBoxEdges(const double box[6]) {
  if (box == nullptr) return;
  glBegin(GL_LINES);
  for (const auto& c : kBoxEdgeCorners)
    glVertex3f(static_cast<float>(box[c[0]]), static_cast<float>(box[c[1]]), static_cast<float>(box[c[2]]));
  glEnd();
}

void DrawCrossMarker(CDoc* doc, const float point[3], const float colour[3]) {
  CModelView* view = doc != nullptr ? doc->GetModelView() : nullptr;
  if (view == nullptr || point == nullptr || colour == nullptr) return;
  // A viewport 1500 wide with glyph scale 2 gives 0.04, so each stroke is 0.08 long.
  const float h = static_cast<float>(view->m_viewport[2]) * view->m_glyphScale / 75000.0f;
  glColor3fv(colour);
  glBegin(GL_LINES);
  for (int axis = 0; axis < 3; ++axis) {
    float a[3] = {point[0], point[1], point[2]};
    float b[3] = {point[0], point[1], point[2]};
    a[axis] += h;
    b[axis] -= h;
    glVertex3fv(a);
    glVertex3fv(b);
  }
  glEnd();
}

void DrawLineSegments(const CMediaData* media) {
  if (media == nullptr) return;
  const int32_t count = media->GetNL();
  const float* segments = media->GetL();
  if (count <= 0 || segments == nullptr) return;
  glColor3f(0.0f, 0.0f, 0.0f);
  glBegin(GL_LINES);
  for (int32_t i = 0; i < count; ++i) {
    // A segment takes six floats, the start point followed by the end point.
    glVertex3fv(segments + 6 * i);
    glVertex3fv(segments + 6 * i + 3);
  }
  glEnd();
}

void DrawPlaneFrame(CDoc* doc, const double u[3], const double n[3], const double p[3], double d) {
  if (doc == nullptr || u == nullptr || n == nullptr || p == nullptr) return;
  double unit[3], c[3], w[3];
  UnitOrZero(n, unit);
  AddScaled(p, d, unit, c);
  // The product uses n and u as given, so their lengths enter the frame's size. With perpendicular
  // unit vectors and model size 10 the rectangle measures 8 along w and 10 along u.
  CrossProduct(n, u, w);
  for (double& x : w) x *= 0.8;
  const double h = 0.5 * doc->m_modelSize;
  glBegin(GL_LINE_LOOP);
  VertexCombination(c, h, w, h, u);
  VertexCombination(c, h, w, -h, u);
  VertexCombination(c, -h, w, -h, u);
  VertexCombination(c, -h, w, h, u);
  glEnd();
}

void DrawNormalArrowOutline(CDoc* doc, const double u[3], const double n[3], const double p[3], double d,
                            double s) {
  if (doc == nullptr || u == nullptr || n == nullptr || p == nullptr) return;
  double unit[3], c[3], w[3], a[3];
  UnitOrZero(n, unit);
  AddScaled(p, d, unit, c);
  const double g = 0.025 * doc->m_modelSize;
  CrossProduct(n, u, w);
  // The factor s enters a but not w, so it changes the arrow's length and leaves its width alone;
  // a negative s turns the arrow round.
  for (int i = 0; i < 3; ++i) {
    w[i] *= 0.8 * g;
    a[i] = g * s * unit[i];
  }
  glBegin(GL_LINE_LOOP);
  // The loop runs from one side of the base up the shaft, out to the head, over the tip and back
  // down the other side. With model size 100, s = 1 and perpendicular unit vectors, g is 2.5: the
  // tip lies 5 from c, the shaft is 4 wide and the head 8.
  VertexCombination(c, 1, w, 0, a);
  VertexCombination(c, 1, w, 1, a);
  VertexCombination(c, 2, w, 1, a);
  VertexCombination(c, 0, w, 2, a);
  VertexCombination(c, -2, w, 1, a);
  VertexCombination(c, -1, w, 1, a);
  VertexCombination(c, -1, w, 0, a);
  glEnd();
}
