// The glyph primitives that stand for something: boundary-condition symbols
// on point sets, needles, the direction glyph and the swirl arrows of
// rotation. Built on the arrows and cones of GlyphPrimitives.cpp.
#include <GL/gl.h>

#include <cmath>

#include "common/runtime/m_alloc.h"
#include "post/document/cdoc.h"
#include "post/geometry/VectorMath.h"
#include "post/render/GlyphPrimitives.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kSpecular[4] = {0.9f, 0.9f, 0.9f, 1.0f};

float Length3f(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Sets the colour of symbol `type`; false for a type without symbols.
bool SetSymbolColour(int32_t type) {
  switch (type) {
    case 0: return true;
    case 1: case 2: case 3: case 4: case 7: case 8: case 18: glColor3f(0.8f, 0.1f, 0.1f); return true;
    case 5: case 6: glColor3f(0.2f, 0.3f, 0.8f); return true;
    case 9: case 10: case 11: case 12: glColor3f(0.1f, 0.8f, 0.1f); return true;
    case 15: case 16: glColor3f(0.5f, 0.0f, 0.0f); return true;
    case 17: glColor3ub(250, 226, 90); return true;
    case 19: glColor3ub(96, 167, 225); return true;
    case 20: glColor3ub(248, 136, 54); return true;
    case 21: glColor3ub(178, 178, 0); return true;
    default: return false;
  }
}

// Whether a set with `flag` carries the symbols of `type`.
bool SetCarriesType(int32_t type, int32_t flag) {
  switch (type) {
    case 10: case 12: case 20: return flag == 1;
    case 19: return flag == 0;
    default: return true;
  }
}

// One symbol flat in the face plane at p (mirrored frame of the normal).
template <class Draw>
void DrawInFacePlane(const float p[3], const float n[3], Draw draw) {
  glPushMatrix();
  glTranslatef(p[0], p[1], p[2]);
  MultFrameMirrored(n);
  draw();
  glPopMatrix();
}

// A large arrow of length 4z along n: tip at p (inward) or tail at p.
void DrawLargeArrow(const float p[3], const float n[3], float z, int32_t fromTail) {
  glPushMatrix();
  glTranslatef(p[0], p[1], p[2]);
  MultFrameAlongDirection(n);
  DrawArrow(6, 0.8f * z, 4.0f * z, 2.5f, fromTail, 0.25f);
  glPopMatrix();
}

// The symbol of `type` (0..21 but 13, 14) at p with normal n and size z.
void DrawSymbol(int32_t type, const float p[3], const float n[3], const float* direction, float z) {
  const float length = Length3f(n);
  const float unit[3] = {length > 0.0f ? n[0] / length : 0.0f, length > 0.0f ? n[1] / length : 0.0f,
                         length > 0.0f ? n[2] / length : 0.0f};
  const float reversed[3] = {-n[0], -n[1], -n[2]};
  switch (type) {
    case 0: case 1: case 3: case 9:
      DrawArrowAt(p, n, z, 0.1f * z);
      break;
    case 2: case 4: case 10: {
      if (length < 1e-10f) break;
      const float tail[3] = {p[0] + z * unit[0], p[1] + z * unit[1], p[2] + z * unit[2]};
      DrawArrowAt(tail, reversed, z, 0.1f * z);
      break;
    }
    case 5: case 6: {
      if (length < 1e-10f) break;
      const float q[3] = {p[0] + 0.5f * z * unit[0], p[1] + 0.5f * z * unit[1], p[2] + 0.5f * z * unit[2]};
      DrawArrowAt(q, n, z, 0.1f * z);
      DrawArrowAt(q, reversed, 0.5f * z, 0.1f * z);
      break;
    }
    case 7: case 8: case 11: case 12:
      if (direction != nullptr) DrawArrowAt(p, direction, z, 0.1f * z);
      break;
    case 15: case 16:
      DrawInFacePlane(p, n, [&] { DrawFrameSymbol(0.1f * z, 0.5f * z, type == 15 ? 1 : 2); });
      break;
    case 17: DrawInFacePlane(p, n, [&] { DrawBladeSymbol(0.4f * z, 2.0f * z); }); break;
    case 18: DrawInFacePlane(p, n, [&] { DrawRampSymbol(z, 0.1f * z); }); break;
    // Inward: the arrow follows the negated normal; the caller's normals
    // are not touched, so a set draws the same every time.
    case 19: DrawLargeArrow(p, reversed, z, 0); break;
    case 20: DrawLargeArrow(p, n, z, 1); break;
    case 21: DrawInFacePlane(p, n, [&] { DrawBarSymbol(z, 0.1f * z); }); break;
    default: break;
  }
}

}  // namespace

bool DrawSymbolSet(int32_t count, const float* points, const float* normals, const float* direction, float size,
                   int32_t type) {
  if (count <= 0 || points == nullptr || normals == nullptr) return false;
  if (type == 13 || type == 14 || !SetSymbolColour(type)) return false;
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kSpecular);
  for (int32_t i = 0; i < count; ++i) DrawSymbol(type, points + 3 * i, normals + 3 * i, direction, size);
  return true;
}

bool DrawSymbolSets(const CArrowSetList* list, int32_t type, const float* direction) {
  if (list == nullptr || list->empty() || type < 1 || type > 21) return false;
  if (type == 13 || type == 14 || !SetSymbolColour(type)) return false;
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kSpecular);
  for (const ArrowSet* set : *list) {
    if (set == nullptr || set->positions == nullptr || set->directions == nullptr) continue;
    if (!SetCarriesType(type, set->flag)) continue;
    for (int32_t i = 0; i < set->count; ++i)
      DrawSymbol(type, set->positions + 3 * i, set->directions + 3 * i, direction, set->scale);
  }
  return true;
}

bool DrawNeedleSymbols(const CArrowSetList* list) {
  if (list == nullptr || list->empty()) return false;
  for (const ArrowSet* set : *list) {
    if (set == nullptr || set->positions == nullptr || set->directions == nullptr) continue;
    const float s = 0.2f * set->scale;
    for (int32_t i = 0; i < set->count; ++i) {
      const float* p = set->positions + 3 * i;
      const float* n = set->directions + 3 * i;
      glColor3f(0.8f, 0.8f, 0.1f);
      DrawArrowAt(p, n, set->scale, 0.1f * set->scale);
      float u[3], w[3];
      PerpendicularUnitVector(n, u);
      UnitCrossProduct3f(n, u, w);
      auto at = [&](float a, float b) { glVertex3f(p[0] + s * (a * u[0] + b * w[0]), p[1] + s * (a * u[1] + b * w[1]),
                                                    p[2] + s * (a * u[2] + b * w[2])); };
      glNormal3fv(n);
      glBegin(GL_TRIANGLES);
      glColor3f(1.0f, 0.1f, 0.1f);
      at(-1, 1), at(-1, 0), at(0, 1);
      glColor3f(0.0f, 0.1f, 0.8f);
      at(1, -1), at(1, 0), at(0, -1);
      glEnd();
      glColor3f(0.0f, 0.8f, 0.1f);
      glBegin(GL_POLYGON);
      at(1, 1), at(0, 1), at(-1, 0), at(-1, -1), at(0, -1), at(1, 0);
      glEnd();
    }
  }
  return true;
}

void DrawFrameSymbol(float z, float s, int32_t variant) {
  const float a = variant == 1 ? 0.35f * s : 0.5f * s;
  const float b = variant == 1 ? 0.5f * s : 0.35f * s;
  glBegin(GL_LINES);
  glVertex3f(b, a, z), glVertex3f(-b, a, z);
  glVertex3f(b, -a, z), glVertex3f(-b, -a, z);
  glVertex3f(a, b, z), glVertex3f(a, -b, z);
  glVertex3f(-a, b, z), glVertex3f(-a, -b, z);
  glEnd();
}

void DrawBladeSymbol(float z, float s) {
  const float r = 0.5f * s;
  const float c10 = static_cast<float>(std::cos(10.0 * kPi / 180.0));
  const float s10 = static_cast<float>(std::sin(10.0 * kPi / 180.0));
  // Each blade: an inner point at height z and two points on the circle.
  const float blades[3][6] = {{0.1f, 0.0f, c10, s10, c10, -s10},
                              {-0.05f, 0.086603f, -0.64279f, 0.76604f, -0.34202f, 0.93969f},
                              {-0.05f, -0.086603f, -0.34202f, -0.93969f, -0.64279f, -0.76604f}};
  glBegin(GL_LINES);
  for (const auto& b : blades) {
    glVertex3f(b[0] * r, b[1] * r, z), glVertex3f(b[2] * r, b[3] * r, 0.0f);
    glVertex3f(b[0] * r, b[1] * r, z), glVertex3f(b[4] * r, b[5] * r, 0.0f);
  }
  glEnd();
}

void DrawBarSymbol(float s, float z) {
  const float halves[2][2] = {{0.3f * s, 0.2f * s}, {0.5f * s, 0.05f * s}};
  glBegin(GL_QUADS);
  for (const auto& h : halves) {
    glVertex3f(h[0], h[1], z), glVertex3f(-h[0], h[1], z);
    glVertex3f(-h[0], -h[1], z), glVertex3f(h[0], -h[1], z);
  }
  glEnd();
}

void DrawRampSymbol(float s, float h) {
  // The band's normal: (c, w) = (0.5h / (sin 36 x 0.5s), 1) normalised.
  const double rise = s != 0.0f ? 0.5 * h / (std::sin(36.0 * kPi / 180.0) * 0.5 * s) : 0.0;
  const double norm = std::sqrt(rise * rise + 1.0);
  const double c = rise / norm, w = 1.0 / norm;
  glBegin(GL_TRIANGLE_STRIP);
  for (int k = 0; k <= 10; ++k) {
    const double a = k * 0.6283184;
    const float z = 0.5f * h * static_cast<float>(k);
    glNormal3f(static_cast<float>(c * std::cos(a - 0.5 * kPi)), static_cast<float>(c * std::sin(a - 0.5 * kPi)),
               static_cast<float>(w));
    glVertex3f(static_cast<float>(0.5 * s * std::cos(a)), static_cast<float>(0.5 * s * std::sin(a)), z);
    glVertex3f(static_cast<float>(0.3 * s * std::cos(a)), static_cast<float>(0.3 * s * std::sin(a)), z);
  }
  glEnd();
}

void DrawSwirlArrow(float length) {
  const float radius = 0.05f * length;
  for (int strip = 0; strip < 2; ++strip) {
    glBegin(GL_TRIANGLE_STRIP);
    for (int k = 0; k <= 12; ++k) {
      const double a = k * kPi / 3.0 + (strip == 1 ? 0.5 * kPi : 0.0);
      const float ca = static_cast<float>(std::cos(a)), sa = static_cast<float>(std::sin(a));
      const float z = static_cast<float>(k) * 0.0625f * length;
      glNormal3f(-sa, ca, -ca);
      glVertex3f(radius * ca, radius * sa, z);
      glNormal3f(-sa, ca, -sa);
      glVertex3f(0.0f, 0.0f, z);
    }
    glEnd();
  }
  glPushMatrix();
  glTranslatef(0.0f, 0.0f, 0.75f * length);
  DrawCone(8, 0.08f * length, 0.25f * length);
  glPopMatrix();
}

namespace {

// Four swirl arrows standing 1.5L back along the local z axis: one on the
// axis and three about 0.5L around it, 120 degrees apart.
void DrawSwirlQuartet(float length) {
  glTranslatef(0.0f, 0.0f, -1.5f * length);
  DrawSwirlArrow(length);
  glTranslatef(0.0f, 0.5f * length, 0.0f);
  DrawSwirlArrow(length);
  glTranslatef(0.43f * length, -0.75f * length, 0.0f);
  DrawSwirlArrow(length);
  glTranslatef(-0.86f * length, 0.0f, 0.0f);
  DrawSwirlArrow(length);
}

bool DomainBox(CDoc* doc, double box[6]) { return doc != nullptr && doc->GetDomainBox(box) == S_OK; }

}  // namespace

bool DrawAxisSwirlGlyph(CDoc* doc, const float direction[3], float length) {
  double box[6] = {};
  float point[3] = {};
  if (direction == nullptr || !DomainBox(doc, box) || IntersectLineWithBoxFace(direction, box, point) == 0)
    return false;
  glColor3ub(244, 211, 28);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kSpecular);
  glPushMatrix();
  glTranslatef(point[0], point[1], point[2]);
  MultFrameAlongDirection(direction);
  DrawSwirlQuartet(length);
  glPopMatrix();
  return true;
}

bool DrawFaceSwirlGlyphs(CDoc* doc, float length) {
  double box[6] = {};
  if (!DomainBox(doc, box)) return false;
  glColor3ub(255, 110, 110);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kSpecular);
  const double mid[3] = {0.5 * (box[0] + box[1]), 0.5 * (box[2] + box[3]), 0.5 * (box[4] + box[5])};
  // Per face (x min, x max, y min, y max, z min, z max): the rotation that
  // turns +z into the box.
  constexpr double kTurns[6][4] = {{90, 0, 1, 0}, {-90, 0, 1, 0}, {-90, 1, 0, 0},
                                   {90, 1, 0, 0}, {0, 0, 0, 1},   {180, 0, 1, 0}};
  for (int face = 0; face < 6; ++face) {
    double centre[3] = {mid[0], mid[1], mid[2]};
    centre[face / 2] = box[face];
    glPushMatrix();
    glTranslated(centre[0], centre[1], centre[2]);
    if (kTurns[face][0] != 0.0) glRotated(kTurns[face][0], kTurns[face][1], kTurns[face][2], kTurns[face][3]);
    DrawSwirlQuartet(length);
    glPopMatrix();
  }
  return true;
}

namespace {

// A closed outline of `sides` corners of `radius` in the local xy plane at
// height z.
void DrawOutline(int sides, float radius, float z) {
  glBegin(GL_LINE_STRIP);
  for (int k = 0; k <= sides; ++k) {
    const double a = 2.0 * kPi * (k % sides) / sides;
    glVertex3f(static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a)), z);
  }
  glEnd();
}

// The frame (p, q, d) of the direction glyph: p perpendicular to d with
// unit components, q = d x p, all three normalised.
void DirectionFrame(const float d[3], double m[16]) {
  float p[3];
  if (d[2] != 0.0f) {
    p[0] = 1.0f, p[1] = 1.0f, p[2] = -(d[0] + d[1]) / d[2];
  } else if (d[1] != 0.0f) {
    p[0] = 1.0f, p[1] = -(d[0] + d[2]) / d[1], p[2] = 1.0f;
  } else {
    p[0] = -(d[1] + d[2]) / d[0], p[1] = 1.0f, p[2] = 1.0f;
  }
  float q[3];
  CrossProduct3f(d, p, q);
  BuildFrameMatrix(m, d, q, p);
}

// The half-ring arrow around the shaft: a hexagonal tube of radius 0.03S
// bent at radius 0.3S through 180 degrees in ten steps, then its head.
// `corners` holds the tube hexagon's six (cos, sin) pairs.
void DrawHalfRing(float size, const float* corners, const float colour[3]) {
  const float tube = 0.03f * size, bend = 0.3f * size;
  const float c18 = static_cast<float>(std::cos(kPi / 10.0)), s18 = static_cast<float>(std::sin(kPi / 10.0));
  glPushMatrix();
  glTranslatef(0.0f, 0.0f, 0.325f * size);
  glColor3f(0.0f, 0.0f, 0.0f);
  glBegin(GL_LINE_STRIP);  // the tube's start, just before angle 0
  for (int k = 0; k <= 6; ++k) {
    const float* c = corners + 2 * (k % 6);
    glVertex3f(bend + 1.01f * tube * c[0], -0.005f * tube, 1.01f * tube * c[1]);
  }
  glEnd();
  glColor3fv(colour);
  for (int segment = 0; segment < 10; ++segment) {
    if (segment > 0) glRotated(18.0, 0.0, 0.0, 1.0);
    glBegin(GL_QUAD_STRIP);
    for (int k = 0; k <= 6; ++k) {
      const float* c = corners + 2 * (k % 6);
      const float x = bend + tube * c[0], z = tube * c[1];
      glNormal3f(c[0], 0.0f, c[1]);
      glVertex3f(x, 0.0f, z);
      glNormal3f(c[0] * c18, c[0] * s18, c[1]);
      glVertex3f(x * c18, x * s18, z);
    }
    glEnd();
  }
  glRotated(18.0, 0.0, 0.0, 1.0);
  glTranslatef(bend, 0.0f, 0.0f);
  glRotated(-90.0, 1.0, 0.0, 0.0);
  DrawCone(12, 0.09f * size, 0.15f * size);
  glColor3f(0.0f, 0.0f, 0.0f);
  DrawOutline(6, 1.01f * tube, 0.005f * tube);
  DrawOutline(12, 3.03f * tube, -0.005f * tube);
  glPopMatrix();
}

}  // namespace

bool DrawDirectionGlyph(const float point[3], const float direction[3], float size, const float colour[3]) {
  if (point == nullptr || direction == nullptr || colour == nullptr) return false;
  if (direction[0] == 0.0f && direction[1] == 0.0f && direction[2] == 0.0f) return false;
  double frame[16] = {};
  DirectionFrame(direction, frame);
  const float shaft = 0.05f * size, head = 0.15f * size, top = 0.65f * size;
  glPushAttrib(GL_LINE_BIT);  // the outlines' width is the glyph's own
  glPushMatrix();
  glTranslatef(point[0], point[1], point[2]);
  glMultMatrixd(frame);
  glLineWidth(2.0f);
  glColor3f(0.0f, 0.0f, 0.0f);
  DrawOutline(6, 1.005f * shaft, -0.005f * shaft);
  glColor3fv(colour);
  DrawCylinder(6, shaft, top);
  glColor3f(0.0f, 0.0f, 0.0f);
  DrawOutline(6, 1.015f * shaft, top + 0.005f * shaft);
  DrawOutline(12, 1.005f * head, top - 0.005f * head);
  glColor3fv(colour);
  glPushMatrix();
  glTranslatef(0.0f, 0.0f, top);
  DrawCone(12, head, 0.35f * size);
  glPopMatrix();
  auto* corners = static_cast<float*>(m_malloc(12 * sizeof(float), mem__Unknown));
  if (corners != nullptr) {
    for (int k = 0; k < 6; ++k) {
      corners[2 * k] = static_cast<float>(std::cos(k * kPi / 3.0));
      corners[2 * k + 1] = static_cast<float>(std::sin(k * kPi / 3.0));
    }
    DrawHalfRing(size, corners, colour);
    m_free(&corners);
  }
  glPopMatrix();
  glPopAttrib();
  return true;
}
