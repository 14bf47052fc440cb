// The trajectory request, the glyph detail and the six trajectory styles.
#include "post/render/TrajectoryDisplay.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "common/runtime/qvutil_settings.h"
#include "platform/win/qv_rand.h"
#include "post/geometry/VectorMath.h"
#include "post/render/GlyphPrimitives.h"
#include "post/render/PlotColours.h"

// --- the request ---

void CTrajectoryRequest::SetStarts(const float* points, int32_t count) {
  // A negative count is treated as zero, so the record ends up with a null start pointer and a
  // zero count.
  starts.assign(static_cast<size_t>(std::max(count, 0)), FP_START{});
  for (size_t i = 0; i < starts.size(); ++i)
    for (size_t c = 0; c < 3; ++c) starts[i].position[c] = points[3 * i + c];
  // The record borrows the vector's storage. Anything that resizes starts afterwards has to set
  // this pointer again.
  path.starts = starts.empty() ? nullptr : starts.data();
  path.start_count = static_cast<int32_t>(starts.size());
}

// Trace calls this itself just before the library runs, so names added after an earlier Bind still
// reach the record.
void CTrajectoryRequest::Bind() {
  m_ids.clear();
  m_idPointers.clear();
  for (const std::wstring& name : parameterNames) m_ids.emplace_back(name.begin(), name.end());
  // The pointers are taken in a second pass, once m_ids is complete. Taken while it was still
  // growing, they could dangle, because a reallocation moves the strings and short ones keep their
  // characters inside the object.
  for (const std::u16string& id : m_ids) m_idPointers.push_back(id.c_str());
  path.options.param_guid_count = static_cast<int32_t>(m_idPointers.size());
  path.options.param_guids = m_idPointers.empty() ? nullptr : m_idPointers.data();
  m_pathFile16.assign(pathFile.begin(), pathFile.end());
  path.file_path = m_pathFile16.c_str();
}

int32_t CTrajectoryRequest::Trace(PFN_FlowPath_mt trace, PFN_FREE_FlowPath_mt release) {
  if (trace == nullptr || release == nullptr) return 0;
  Bind();
  // Set before the library runs, so whatever a failing trace leaves in the record is also handed
  // back by Release.
  m_release = release;
  return trace(&path);
}

void CTrajectoryRequest::Release() {
  // The library gets the record while its names and pointers are still intact; they are cleared
  // afterwards. Nulling m_release makes a second call, such as the destructor's after an explicit
  // Release, skip the library.
  if (m_release != nullptr) m_release(&path);
  m_release = nullptr;
  path.trajectories = nullptr;
  parameterNames.clear();
  m_ids.clear();
  m_idPointers.clear();
  path.options.param_guids = nullptr;
  path.options.param_guid_count = 0;
}

void InitTrajectoryRequest(CTrajectoryRequest* request) {
  request->path.options = FP_OPTIONS{};
  // Zero would select the first parameter of the list, so -1 stands for no colouring.
  request->path.options.colour_param = -1;
  request->parameterNames.clear();
  request->segments = 0;
}

// --- glyph detail ---

STrajectoryGlyphDetail TrajectoryGlyphDetail(int32_t resolution) {
  const double f = std::clamp(resolution, 1, 100) * 0.01;
  STrajectoryGlyphDetail detail;
  // Adding 0.5 before the floor rounds to nearest. Resolution 30 gives floor(6.3 + 0.5) + 4 = 10
  // facets and, below, floor(2.7 + 0.5) + 1 = 4 for the spheres.
  detail.facets = static_cast<int32_t>(std::floor(21.0 * f + 0.5)) + 4;
  detail.sphereDetail = static_cast<int32_t>(std::floor(9.0 * f + 0.5)) + 1;
  return detail;
}

STrajectoryGlyphDetail UserTrajectoryGlyphDetail() { return TrajectoryGlyphDetail(GetGlyphResolution()); }

// --- the styles ---

namespace {

// Bundles the two arguments of a draw call and supplies a fallback for each optional array. It
// holds references, so it must not outlive the call that built it.
struct SStyleContext {
  const STrajectoryPoints& t;
  const STrajectoryLook& look;
  const float* P(int32_t i) const { return t.points + 3 * i; }
  // A nonzero flag joins point i to point i - 1; zero starts a new piece there. Without a flag
  // array the whole trajectory is one piece.
  bool F(int32_t i) const { return t.flags == nullptr || t.flags[i] != 0; }
  // Without lengths every distance reads as zero, so for a positive width no spacing is ever
  // exceeded and just the last sphere of the sphere style remains.
  float L(int32_t i) const { return t.lengths != nullptr ? t.lengths[i] : 0.0f; }
  void Colour(int32_t i) const {
    if (t.colours != nullptr) glColor3fv(t.colours + 3 * i);
  }
  // Reads point i + 1, so i must stay below count - 1.
  void Segment(int32_t i, float out[3]) const {
    for (int c = 0; c < 3; ++c) out[c] = P(i + 1)[c] - P(i)[c];
  }
};

void Difference(const float* a, const float* b, float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = a[c] - b[c];
}

void LineStrips(const SStyleContext& s) {
  // If the flag says a primitive is already open, the vertices continue it. Either way the closing
  // glEnd ends it and clears the flag.
  if (!g_glPrimitiveOpen) {
    glBegin(GL_LINE_STRIP);
    g_glPrimitiveOpen = true;
  }
  for (int32_t i = 0; i < s.t.count; ++i) {
    // A zero flag on the first point merely closes an empty strip, which draws nothing.
    if (!s.F(i)) {
      glEnd();
      glBegin(GL_LINE_STRIP);
    }
    s.Colour(i);
    glVertex3fv(s.P(i));
  }
  glEnd();
  g_glPrimitiveOpen = false;
}

void Lines(const SStyleContext& s) {
  // The line width is saved and restored around the strips, so later lines keep their own.
  glPushAttrib(GL_LINE_BIT);
  glLineWidth(s.look.lineWidth);
  LineStrips(s);
  glPopAttrib();
}

// Builds a ribbon from two vertices per point, half the width to either side. The side vector is
// carried from point to point and turned a little at each bend, so the ribbon twists gradually
// instead of picking a new orientation at every point.
void Bands(const SStyleContext& s) {
  const int32_t n = s.t.count;
  const float h = static_cast<float>(s.look.width * 0.5);
  float side[3] = {1.0f, 0.0f, 0.0f}, d[3] = {0.0f, 0.0f, 1.0f};
  glBegin(GL_TRIANGLE_STRIP);
  for (int32_t i = 0; i < n; ++i) {
    // The first point needs a side vector whatever its flag says; later pieces get a fresh one
    // because nothing ties them to the piece before.
    if (i == 0 || !s.F(i)) {
      if (i + 1 < n) s.Segment(i, d);
      else Difference(s.P(i), s.P(i - 1), d);
      PerpendicularUnitVector(d, side);
      if (!s.F(i)) {
        glEnd();
        glBegin(GL_TRIANGLE_STRIP);
      }
    }
    // The next flag is tested too, since the segment to a new piece would span the gap. The last
    // point of a piece therefore reuses the direction and side of the point before it.
    if (i > 0 && i < n - 1 && s.F(i) && s.F(i + 1)) {
      float before[3], bend[3], turned[3];
      s.Segment(i, d);
      Difference(s.P(i), s.P(i - 1), before);
      UnitCrossProduct3f(d, before, bend);
      const float sine = std::sqrt(bend[0] * bend[0] + bend[1] * bend[1] + bend[2] * bend[2]);
      // The turn is about the current segment, by three times the length of the cross product of
      // the two neighbouring segments.
      RotatePointAboutAxis(side, d, 3.0f * sine, turned);
      std::copy(turned, turned + 3, side);
    }
    float normal[3];
    CrossProduct3f(d, side, normal);
    glNormal3fv(normal);
    s.Colour(i);
    const float* p = s.P(i);
    glVertex3f(p[0] + h * side[0], p[1] + h * side[1], p[2] + h * side[2]);
    glVertex3f(p[0] - h * side[0], p[1] - h * side[1], p[2] - h * side[2]);
  }
  glEnd();
}

void LinesWithArrows(const SStyleContext& s) {
  LineStrips(s);
  const double spacing = 30.0 * s.look.width;
  // Starting at the full spacing lets the first arrow appear after any further distance, instead
  // of a whole spacing into the trajectory.
  double travelled = spacing;
  for (int32_t i = 0; i + 1 < s.t.count; ++i) {
    // The absolute difference also counts lengths that fall along the trajectory. Gaps between
    // pieces add nothing.
    if (i > 0 && s.F(i)) travelled += std::fabs(s.L(i - 1) - s.L(i));
    // Drawn for every segment, even where no arrow could go, so the sequence depends on the
    // segment count alone and one seed repeats one picture. About one draw in ten passes the test
    // below.
    const int r = qv_rand();
    if (r < 0.1 * QV_RAND_MAX && spacing < travelled && s.F(i) && s.F(i + 1)) {
      float v[3];
      s.Segment(i, v);
      if (s.look.reversed)
        for (float& c : v) c = -c;
      s.Colour(i);
      DrawArrowHeads(1, s.P(i), v, static_cast<float>(s.look.width), 6);
      travelled = 0.0;
    }
  }
}

void ArrowGlyph(const float at[3], const float direction[3], float r, int32_t facets) {
  glPushMatrix();
  // The translation comes before the frame, so the arrow is oriented about its own origin and then
  // moved to the point.
  glTranslatef(at[0], at[1], at[2]);
  MultFrameAlongDirection(direction);
  DrawArrow(facets, r, 7.0f * r, 3.0f, 1, 0.25f);
  glPopMatrix();
}

// Places arrows in two ways: at points, once the length since the last such arrow exceeds the
// spacing, and at even steps inside segments long enough to hold several.
void Arrows(const SStyleContext& s) {
  const float r = static_cast<float>(s.look.width * 0.5);
  const float spacing = 10.0f * r;
  int32_t last = 0;
  for (int32_t i = 0; i + 1 < s.t.count; ++i) {
    if (s.F(i + 1)) {
      s.Colour(i);
      float v[3], a[3];
      s.Segment(i, v);
      for (int c = 0; c < 3; ++c) a[c] = s.look.reversed ? -v[c] : v[c];
      if (i > 0 && s.F(i) && std::fabs(s.L(i) - s.L(last)) > spacing) {
        ArrowGlyph(s.P(i), a, r, s.look.detail.facets);
        last = i;
      }
      // With width 2 the radius is 1 and the spacing 10, so a segment of length 35 gives k = 3 and
      // arrows at one and two thirds of it. Anything under two spacings gets none, and the ends
      // are left to the test above.
      const int32_t k = static_cast<int32_t>(std::fabs(s.L(i + 1) - s.L(i)) / spacing);
      for (int32_t m = 1; m < k; ++m) {
        float at[3];
        for (int c = 0; c < 3; ++c) at[c] = s.P(i)[c] + static_cast<float>(m) * v[c] / static_cast<float>(k);
        ArrowGlyph(at, a, r, s.look.detail.facets);
      }
    }
    // Restarts the distance at a new piece, outside the test above so that a piece of a single
    // point counts as well.
    if (!s.F(i)) last = i;
  }
}

void Spheres(const SStyleContext& s) {
  const int32_t n = s.t.count;
  const float r = static_cast<float>(s.look.width * 0.5);
  const float spacing = 6.0f * r;
  int32_t last = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The last index is tested first, which keeps the flag read inside the array.
    const bool nextJoined = i == n - 1 || s.F(i + 1);
    if (nextJoined) {
      s.Colour(i);
      const float* p = s.P(i);
      // The end of the trajectory gets its sphere regardless of spacing, with a detail of its own.
      if (i == n - 1) {
        glPushMatrix();
        glTranslatef(p[0], p[1], p[2]);
        DrawSphere(r, s.look.lastSphereDetail);
        glPopMatrix();
      } else {
        // Records whether the matrix was pushed, so the point's sphere and those along the segment
        // share one push and one pop.
        bool pushed = false;
        if (i > 0 && s.F(i) && std::fabs(s.L(i) - s.L(last)) > spacing) {
          glPushMatrix();
          glTranslatef(p[0], p[1], p[2]);
          DrawSphere(r, s.look.detail.sphereDetail);
          pushed = true;
          last = i;
        }
        const int32_t k = static_cast<int32_t>(std::fabs(s.L(i + 1) - s.L(i)) / spacing);
        if (k > 1) {
          if (!pushed) {
            glPushMatrix();
            glTranslatef(p[0], p[1], p[2]);
            pushed = true;
          }
          float v[3];
          s.Segment(i, v);
          for (int32_t m = 1; m < k; ++m) {
            // The translations accumulate: each moves one k-th of the segment on from the previous
            // sphere, so the matrix has to start at point i.
            glTranslatef(v[0] / static_cast<float>(k), v[1] / static_cast<float>(k), v[2] / static_cast<float>(k));
            DrawSphere(r, s.look.detail.sphereDetail);
          }
        }
        if (pushed) glPopMatrix();
      }
    }
    if (!s.F(i)) last = i;
  }
}

struct SRing {
  double t[3];  // the ring's axis
  double r[3];  // its first radial vector
  double m[9];  // the rotation from one radial vector to the next
};

void Scaled(double v[3], double scale) {
  NormalizeVector3d(v);
  for (int c = 0; c < 3; ++c) v[c] *= scale;
}

void RingVertex(const SStyleContext& s, int32_t i, const double centre[3], const double radial[3]) {
  s.Colour(i);
  // The radial vector serves as offset and normal alike, which shades the flat facets as a round
  // surface.
  glNormal3dv(radial);
  glVertex3d(centre[0] + radial[0], centre[1] + radial[1], centre[2] + radial[2]);
}

// Each segment is one closed strip between two rings. At a bend the shared ring lies in the plane
// halfway between both directions, so neighbouring segments meet without a gap.
void Pipes(const SStyleContext& s) {
  const int32_t n = s.t.count;
  const int32_t facets = s.look.detail.facets;
  const float angle = static_cast<float>(2.0 * M_PI / facets);
  const double radius = s.look.width * 0.5;
  const double up[3] = {0.0, 1.0, 0.0};
  SRing start{};
  bool haveStart = false;
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (!s.F(i + 1)) continue;
    double a[3], b[3];
    for (int c = 0; c < 3; ++c) a[c] = s.P(i)[c], b[c] = s.P(i + 1)[c];
    if (!haveStart) {
      for (int c = 0; c < 3; ++c) start.t[c] = b[c] - a[c];
      NormalizeVector3d(start.t);
      // Each ring takes its first radial vector from the same fixed up direction, which keeps the
      // vertices of both ends paired instead of twisted.
      PerpendicularComponent(start.t, up, start.r);
      Scaled(start.r, radius);
      RotationMatrixAxisAngle(start.t, angle, start.m);
      haveStart = true;
    }
    SRing end{};
    double bisector[3];
    if (i + 2 < n) {
      double w[3];
      for (int c = 0; c < 3; ++c) end.t[c] = s.P(i + 2)[c] - b[c];
      NormalizeVector3d(end.t);
      for (int c = 0; c < 3; ++c) w[c] = end.t[c] - start.t[c];
      NormalizeVector3d(w);
      // Removing from the next direction its part along the change of direction leaves the
      // bisector. Directions (1,0,0) and (0,0,1) give (0.5,0,0.5) before normalizing.
      PerpendicularComponent(w, end.t, bisector);
      NormalizeVector3d(bisector);
    } else {
      // The last segment has no successor, so its end ring stands square to it.
      std::copy(start.t, start.t + 3, end.t);
      std::copy(start.t, start.t + 3, bisector);
    }
    PerpendicularComponent(bisector, up, end.r);
    Scaled(end.r, radius);
    RotationMatrixAxisAngle(bisector, angle, end.m);
    glBegin(GL_TRIANGLE_STRIP);
    RingVertex(s, i, a, start.r);
    RingVertex(s, i + 1, b, end.r);
    double q0[3], q1[3], next[3];
    std::copy(start.r, start.r + 3, q0);
    std::copy(end.r, end.r + 3, q1);
    for (int32_t k = 1; k < facets; ++k) {
      TransformVector3x3(start.m, q0, next);
      std::copy(next, next + 3, q0);
      RingVertex(s, i, a, q0);
      TransformVector3x3(end.m, q1, next);
      std::copy(next, next + 3, q1);
      RingVertex(s, i + 1, b, q1);
    }
    // The first pair is repeated from the original vectors, not from the rotated ones, so rounding
    // leaves no seam. Six facets take seven pairs, or 14 vertices.
    RingVertex(s, i, a, start.r);
    RingVertex(s, i + 1, b, end.r);
    glEnd();
    start = end;
  }
}

}  // namespace

void DrawTrajectory(const STrajectoryPoints& trajectory, const STrajectoryLook& look) {
  if (trajectory.count < 1 || trajectory.points == nullptr) return;
  const SStyleContext s{trajectory, look};
  switch (look.style) {
    case kTrajectoryLines: Lines(s); break;
    case kTrajectoryBands: Bands(s); break;
    case kTrajectoryLinesWithArrows: LinesWithArrows(s); break;
    case kTrajectoryArrows: Arrows(s); break;
    case kTrajectorySpheres: Spheres(s); break;
    case kTrajectoryPipes: Pipes(s); break;
    default: break;
  }
}

void DrawTrajectoryLineStrips(const STrajectoryPoints& trajectory) {
  if (trajectory.count < 1 || trajectory.points == nullptr) return;
  // The strips read nothing of the look; the context just needs one to refer to.
  const STrajectoryLook look;
  LineStrips(SStyleContext{trajectory, look});
}

std::vector<float> TrajectoryColours(int32_t count, const double* values, int32_t stride, int32_t index,
                                     int32_t levels, int32_t kind, double minimum, double maximum) {
  std::vector<float> colours(3 * static_cast<size_t>(std::max(count, 0)), 0.0f);
  // Missing input still yields a full-size array, all black, so callers can index it by point.
  if (count < 1 || values == nullptr || index < 0) return colours;
  std::vector<double> own(static_cast<size_t>(count));
  // With stride 4 and index 2, point 3 reads values[14]. The index is not compared with the stride
  // here, so callers check it.
  for (int32_t i = 0; i < count; ++i) own[i] = values[static_cast<size_t>(i) * stride + index];
  ColorsFromValues(count, levels, kind, own.data(), minimum, maximum, reinterpret_cast<float(*)[3]>(colours.data()));
  return colours;
}

// --- particle-study tables ---

int32_t STrajectoryTable::FindColumn(const std::wstring& name) const {
  // Sizes are compared first because std::equal reads as many characters of the name as the column
  // has.
  auto same = [&name](const std::wstring& column) {
    return column.size() == name.size() &&
           std::equal(column.begin(), column.end(), name.begin(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
  };
  for (int32_t c = static_cast<int32_t>(columns.size()) - 1; c >= 0; --c)
    if (same(columns[c])) return c;
  return -1;
}

int32_t DrawStudyTrajectories(const std::vector<STrajectoryTable>& tables, const SStudyTrajectoryDraw& draw) {
  const bool needsLength = draw.look.style >= kTrajectoryLinesWithArrows && draw.look.style <= kTrajectorySpheres;
  int32_t drawn = 0;
  for (const STrajectoryTable& table : tables) {
    if (table.rows < 2 || table.flags.size() < static_cast<size_t>(table.rows)) continue;
    // Together with the flag test this guarantees that every column and flag read below stays
    // inside its vector.
    if (table.values.size() < table.columns.size() * static_cast<size_t>(table.rows)) continue;
    const int32_t x = table.FindColumn(draw.xName), y = table.FindColumn(draw.yName), z = table.FindColumn(draw.zName);
    if (x < 0 || y < 0 || z < 0) continue;
    std::vector<float> points(3 * static_cast<size_t>(table.rows)), lengths;
    for (int32_t r = 0; r < table.rows; ++r) {
      points[3 * r] = static_cast<float>(table.Column(x)[r]);
      points[3 * r + 1] = static_cast<float>(table.Column(y)[r]);
      points[3 * r + 2] = static_cast<float>(table.Column(z)[r]);
    }
    if (needsLength) {
      const int32_t l = table.FindColumn(draw.lengthName);
      // Styles that space glyphs by length skip a table that lacks the column.
      if (l < 0) continue;
      lengths.resize(static_cast<size_t>(table.rows));
      std::transform(table.Column(l), table.Column(l) + table.rows, lengths.begin(),
                     [](double v) { return static_cast<float>(v); });
    }
    // Seeding per table makes the arrows of one table independent of the tables drawn before it.
    qv_srand(0);
    std::vector<float> colours;
    if (draw.colourByParameter) {
      const int32_t c = table.FindColumn(draw.colourParameter);
      // If the colour column is absent, the table is still drawn, in the current GL colour.
      if (c >= 0)
        colours = TrajectoryColours(table.rows, table.Column(c), 1, 0, draw.levels, draw.paletteKind, draw.minimum,
                                    draw.maximum);
    }
    STrajectoryPoints t;
    t.count = table.rows;
    t.points = points.data();
    t.lengths = lengths.empty() ? nullptr : lengths.data();
    t.flags = table.flags.data();
    t.colours = colours.empty() ? nullptr : colours.data();
    DrawTrajectory(t, draw.look);
    ++drawn;
  }
  return drawn;
}
