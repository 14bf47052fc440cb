/*
 * Draws a vector plot's arrows, either as OpenGL immediate-mode primitives or as curves and solids
 * in an export body; `mode` picks the branch in every primitive. DrawVectorPlot walks the faces,
 * DrawFacePortions cuts each into portions and has the document's tess object build vector
 * records, and DrawLineArrows or DrawArrowGlyphs turns these into arrows. Both pass each record
 * through TakeVector, which filters and clamps it, and both add to the same counters. An export
 * needs SetExportTarget first. The free functions at the end manage display-list ids and rebuild
 * flags in a record map; those that delete lists need the lists' OpenGL context current.
 */
#include "post/render/CPlotDrawTarget.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/runtime/m_alloc.h"
#include "platform/com/bstr.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/export/EDrawingsExport.h"
#include "post/export/EDrawingsFacets.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ArrowHead.h"
#include "post/render/CMediaData.h"
#include "post/render/CTess.h"
#include "post/render/GlyphPrimitives.h"
#include "post/render/PlotColours.h"

namespace {

// Mode numbers that SelectParameter hands to the field link, set before each BuildVectors3 call
// and reset with a null name after it.
constexpr int32_t kColourParameterMode = 14;
constexpr int32_t kVectorParameterMode = 15;
constexpr int32_t kReleaseWorkArrays = 8;
// Doubles per vector record: 0 to 2 the components, 3 the magnitude, 4 the value ValueColour turns
// into a colour. TakeVector and both arrow loops index by this layout, so a change here must be
// made there too.
constexpr int32_t kRecordStride = 5;

// Magnitudes below these limits draw no arrow. Being positive, they also keep TakeVector's
// divisions by the magnitude away from zero.
constexpr float kSkipLine = 1e-15f;
constexpr float kSkipGlyph = 1e-8f;
constexpr float kGlyphHead = 0.2f;

struct Vec3 {
  float x = 0, y = 0, z = 0;
  Vec3() = default;
  Vec3(float a, float b, float c) : x(a), y(b), z(c) {}
  explicit Vec3(const float* p) : x(p[0]), y(p[1]), z(p[2]) {}
  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  float Dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3 Cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  // Summed in double so that small components survive squaring: 1e-25f squared would be zero in
  // float, but not here.
  double Length() const { return std::sqrt(double(x) * x + double(y) * y + double(z) * z); }
  bool Finite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

// One vector of a portion as the arrows take it: clamped into [min, max]
// (the direction kept), with its normal and the triangle's first edge.
struct SArrow {
  Vec3 origin, v, normal, edge;
  float magnitude = 0;
  // False while no vertices were given; HeadOffset then passes a null edge instead of the zero
  // vector.
  bool hasEdge = false;
};

// The vector's normal source and edge; false when its triangle lies
// outside the face.
bool FaceGeometryAt(int32_t triangle, int32_t done, int32_t planar, const float* normals, int32_t vertexCount,
                    const float* vertices, SArrow* arrow) {
  // `triangle` counts from the start of the portion and `done` is the number of face vertices
  // before it, so with done = 300, triangle 2 begins at vertex 306. The 64-bit product cannot
  // overflow for a large index.
  const int64_t j = int64_t(triangle) * 3 + done;
  if (triangle < 0 || j < 0 || j + 3 > vertexCount) return false;
  // A planar face has one shared normal, others one per vertex, of which the triangle's first is
  // taken. Without normals the arrow's normal stays zero, which InPlane treats as nothing to
  // project on.
  if (normals != nullptr) arrow->normal = planar != 0 ? Vec3(normals) : Vec3(normals + 3 * j);
  if (vertices != nullptr) {
    arrow->edge = Vec3(vertices + 3 * j) - Vec3(vertices + 3 * (j + 1));
    arrow->hasEdge = true;
  }
  return true;
}

// The head's half-width direction h (ArrowHead.h); false for no head.
bool HeadOffset(const Vec3& v, float magnitude, const SArrow& arrow, Vec3* h) {
  const float d[3] = {v.x, v.y, v.z}, n[3] = {arrow.normal.x, arrow.normal.y, arrow.normal.z};
  const float e[3] = {arrow.edge.x, arrow.edge.y, arrow.edge.z};
  float out[3];
  if (!ArrowHeadHalfWidth(d, magnitude, n, arrow.hasEdge ? e : nullptr, out)) return false;
  *h = Vec3(out);
  return true;
}

// The part of v in the plane of the normal n.
Vec3 InPlane(const Vec3& v, const Vec3& n) {
  // Dividing by n·n means the normal need not have unit length: v = (1, 2, 3) and n = (0, 0, 2)
  // give 6 / 4 = 1.5 and the result (1, 2, 0). A zero or NaN normal returns v unchanged.
  const float n2 = n.Dot(n);
  if (!(n2 > 0.0f)) return v;
  return v - n * (v.Dot(n) / n2);
}

}  // namespace

CPlotDrawTarget::CPlotDrawTarget(CDoc* document, CModelView* modelView) : doc(document), view(modelView) {}

void CPlotDrawTarget::SetExportTarget(EDrawingsExport* exporterObject, eDBody* exportBody) {
  // With either pointer null the target keeps its earlier mode, so export mode set here implies
  // both an exporter and a body.
  if (exporterObject == nullptr || exportBody == nullptr) return;
  exporter = exporterObject;
  body = exportBody;
  mode = kModeExport;
}

// In an export the colour belongs to the curve list, so a change of colour means a new list; later
// AddLine calls go into whatever `curves` then points to.
void CPlotDrawTarget::NewCurveList(const float rgb[3]) {
  // A list the toolkit did not make leaves `curves` as the toolkit left it.
  if (body != nullptr) body->CreateCurveList(CurveAppearance(rgb), &curves);
}

void CPlotDrawTarget::BeginLines(uint32_t colour) {
  if (mode == kModeOpenGL) {
    // Opens a primitive that EndLines must close. Until then only vertex-type calls such as
    // glVertex and glColor are legal, so a caller must not return early in between.
    glBegin(GL_LINES);
  } else if (mode == kModeExport && !ColoursByValue()) {
    // When arrows are coloured by value no list is made here, because SetLineColor makes one for
    // each arrow.
    float rgb[3];
    ColorRefToRGB(colour, rgb);
    NewCurveList(rgb);
  }
}

void CPlotDrawTarget::SetLineColor(const float rgb[3]) {
  if (mode == kModeOpenGL) glColor3fv(rgb);
  else if (mode == kModeExport) NewCurveList(rgb);
}

void CPlotDrawTarget::AddLine(float x1, float y1, float z1, float x2, float y2, float z2) {
  if (mode == kModeOpenGL) {
    glVertex3f(x1, y1, z1);
    glVertex3f(x2, y2, z2);
  } else if (mode == kModeExport && curves != nullptr) {
    curves->InsertLine(eDPt3d{x1, y1, z1}, eDPt3d{x2, y2, z2}, eDLineStyle{});
  }
}

void CPlotDrawTarget::EndLines() {
  if (mode == kModeOpenGL) glEnd();
}

void CPlotDrawTarget::AddArrowGlyph(const float origin[3], const float direction[3], float length, float headSize,
                                    const float rgb[3]) {
  if (mode == kModeOpenGL) {
    // With a single plot colour nothing is set here: DrawFacePortions has already made it current.
    // The export branch takes `rgb` with every arrow instead.
    if (ColoursByValue()) glColor3fv(rgb);
    DrawArrowAt(origin, direction, length, headSize);
  } else if (mode == kModeExport) {
    AddArrowSolid(body, origin, direction, length, headSize, rgb);
  }
}

// ---- settings of the view ----

bool CPlotDrawTarget::ColoursByValue() const { return view != nullptr && view->Settings().vectorsFlag != 0; }

bool CPlotDrawTarget::Projects() const { return view != nullptr && view->Settings().vectorsOption != 0; }

void CPlotDrawTarget::ValueColour(double value, float rgb[3]) const {
  // Reads the view without a null test; callers get here only after ColoursByValue, which is false
  // without a view.
  const CQVPostViewSettings& s = view->Settings();
  float out[1][3];
  ColorsFromValues(1, s.contoursLevels, s.contoursOption, &value, view->GetContoursMin(), view->GetContoursMax(), out);
  std::copy(out[0], out[0] + 3, rgb);
}

// The scale turns a magnitude into a model length so that the range's maximum gets the length
// vectorsSize: size 0.05 and maximum 10 give 0.005, and a magnitude of 4 is drawn 0.02 long. On
// false the outputs may be partly written and must not be used.
bool CPlotDrawTarget::ArrowScale(float* minimum, float* maximum, double* scale) const {
  if (view == nullptr) return false;
  *maximum = static_cast<float>(view->GetVectorsMax());
  *minimum = static_cast<float>(view->GetVectorsMin());
  // A range without a positive finite maximum gives no arrow length.
  if (!(*maximum > 0.0f) || !std::isfinite(*maximum) || !std::isfinite(*minimum)) return false;
  *scale = view->Settings().vectorsSize / *maximum;
  return std::isfinite(*scale);
}

// ---- the vector records ----

bool CPlotDrawTarget::TakeVector(const double* record, const float* origin, float skipBelow, float minimum,
                                 float maximum, SArrowInput* out) const {
  if (!std::isfinite(record[0]) || !std::isfinite(record[1]) || !std::isfinite(record[2]) ||
      !std::isfinite(record[3]))
    return false;
  // The fifth double matters only when it supplies the colour, so a bad value there does not drop
  // an arrow of fixed colour.
  if (ColoursByValue() && !std::isfinite(record[4])) return false;
  Vec3 v(static_cast<float>(record[0]), static_cast<float>(record[1]), static_cast<float>(record[2]));
  float m = static_cast<float>(record[3]);
  const Vec3 p(origin);
  // Written as a negated comparison so that a NaN magnitude is rejected as well.
  if (!p.Finite() || !(m >= skipBelow)) return false;
  // Scaling the vector by the same ratio as its magnitude keeps the direction: with maximum 10,
  // (0, 0, 20) becomes (0, 0, 10). Magnitudes under the minimum are lengthened likewise, so weak
  // vectors stay visible at the range's lower end.
  if (m > maximum) {
    v = v * (maximum / m);
    m = maximum;
  }
  if (m < minimum) {
    v = v * (minimum / m);
    m = minimum;
  }
  std::copy(origin, origin + 3, out->origin);
  out->v[0] = v.x;
  out->v[1] = v.y;
  out->v[2] = v.z;
  out->magnitude = m;
  return true;
}

// Draws each arrow as a shaft and two head strokes, all plain line segments. Returns 0 only when
// there is no input; a range that gives no scale draws nothing and still returns 1.
int32_t CPlotDrawTarget::DrawLineArrows(uint32_t colour, int32_t stride, const double* records, const float* origins,
                                        const int32_t* triangles, int32_t count, int32_t remaining, float offset,
                                        int32_t planar, const float* normals, int32_t twoSided, int32_t vertexCount,
                                        const float* vertices) {
  if (count < 1 || records == nullptr || origins == nullptr || triangles == nullptr) return 0;
  BeginLines(colour);
  float minimum = 0, maximum = 0;
  double scale = 0;
  const bool scaled = ArrowScale(&minimum, &maximum, &scale);
  // `remaining` includes the current portion, so the difference is what earlier portions covered:
  // 900 vertices with 600 remaining give 300.
  const int32_t done = vertexCount - remaining;
  const float s = static_cast<float>(scale);
  // `scaled` is tested in the loop condition rather than by a return, so that EndLines always
  // closes what BeginLines opened.
  for (int32_t i = 0; scaled && i < count; ++i) {
    SArrowInput in;
    if (!TakeVector(records + int64_t(stride) * i, origins + 3 * i, kSkipLine, minimum, maximum, &in)) continue;
    SArrow arrow;
    if (!FaceGeometryAt(triangles[i], done, planar, normals, vertexCount, vertices, &arrow)) continue;
    if (ColoursByValue()) {
      float rgb[3];
      ValueColour(records[int64_t(stride) * i + 4], rgb);
      SetLineColor(rgb);
    }
    const Vec3 p(in.origin);
    Vec3 v(in.v);
    float m = in.magnitude;
    Vec3 o;
    const bool project = Projects();
    if (project) {
      const double n = arrow.normal.Length();
      // Dividing by the normal's length makes the shift exactly `offset` long: normal (0, 0, 2)
      // and offset 0.01 give (0, 0, 0.01). A zero normal leaves no shift.
      if (n > 0.0) o = arrow.normal * static_cast<float>(offset / n);
      v = InPlane(v, arrow.normal);
      // The projected vector is shorter, so its magnitude is taken again before the head is sized
      // from it.
      m = static_cast<float>(v.Length());
    }
    Vec3 h;
    const bool head = HeadOffset(v, m, arrow, &h);
    const Vec3 tip = p + v * s;
    // A projected arrow lies in the face, so for two-sided drawing it is drawn twice, shifted to
    // either side along the normal. In the other cases there is one copy with no shift.
    const int sides = project && twoSided != 0 ? 2 : 1;
    for (int side = 0; side < sides && head; ++side) {
      const Vec3 d = project && twoSided != 0 ? (side == 0 ? o : o * -1.0f) : Vec3();
      // Head strokes run from the tip back to the points at kArrowHeadBack along the vector, h to
      // either side. v and h are both in vector units, hence the common factor s.
      const Vec3 a = tip + d, b1 = p + (v * kArrowHeadBack + h) * s + d, b2 = p + (v * kArrowHeadBack - h) * s + d;
      AddLine(a.x, a.y, a.z, b1.x, b1.y, b1.z);
      AddLine(a.x, a.y, a.z, b2.x, b2.y, b2.z);
    }
    for (int side = 0; side < sides; ++side) {
      const Vec3 d = project && twoSided != 0 ? (side == 0 ? o : o * -1.0f) : Vec3();
      const Vec3 a = p + d, b = tip + d;
      AddLine(a.x, a.y, a.z, b.x, b.y, b.z);
    }
    // Counted once per vector, whatever the number of shifted copies.
    longestArrow = std::max(longestArrow, static_cast<float>((v * s).Length()));
    ++vectorsDrawn;
  }
  EndLines();
  return 1;
}

void CPlotDrawTarget::DrawArrowGlyphs(uint32_t colour, int32_t stride, const double* records, const float* origins,
                                      const int32_t* triangles, int32_t count, int32_t remaining, int32_t planar,
                                      const float* normals, int32_t vertexCount) {
  if (count < 1 || records == nullptr || origins == nullptr || triangles == nullptr) return;
  float minimum = 0, maximum = 0;
  double scale = 0;
  if (!ArrowScale(&minimum, &maximum, &scale)) return;
  float rgb[3] = {0, 0, 0};
  if (!ColoursByValue()) ColorRefToRGB(colour, rgb);
  const int32_t done = vertexCount - remaining;
  for (int32_t i = 0; i < count; ++i) {
    SArrowInput in;
    if (!TakeVector(records + int64_t(stride) * i, origins + 3 * i, kSkipGlyph, minimum, maximum, &in)) continue;
    Vec3 direction(in.v);
    if (Projects()) {
      SArrow arrow;
      // No vertices are passed because a glyph does not use the triangle's edge. The lookup is
      // made only for projection, so without it the triangle index is not checked.
      if (!FaceGeometryAt(triangles[i], done, planar, normals, vertexCount, nullptr, &arrow)) continue;
      direction = InPlane(direction, arrow.normal);
      // A vector almost along the normal has no usable direction left in the plane and is skipped.
      if (direction.Length() < kSkipGlyph) continue;
    }
    if (ColoursByValue()) ValueColour(records[int64_t(stride) * i + 4], rgb);
    const float d[3] = {direction.x, direction.y, direction.z};
    // The length comes from the clamped magnitude, not the projected vector, so projection turns a
    // glyph without shortening it. A length of 0.05 gets a head of 0.01.
    const float length = static_cast<float>(in.magnitude * scale);
    AddArrowGlyph(in.origin, d, length, kGlyphHead * length, rgb);
    longestArrow = std::max(longestArrow, length);
    ++vectorsDrawn;
  }
}

// ---- the vector plot ----

int32_t CPlotDrawTarget::DrawVectorPlot(const CMediaData* media, const SVectorPlotRecord& plot, int32_t regionKey,
                                        float offset, int32_t twoSided, int32_t portionSize, uint8_t* lighting,
                                        int32_t result) {
  // An unusable target answers 0, while a plot with nothing to draw or a cancelled one hands back
  // the caller's `result` unchanged.
  if (mode == kModeNone || (mode == kModeExport && (exporter == nullptr || body == nullptr))) return 0;
  if (media == nullptr || Cancelled() || media->PlotMode[CMediaData::kVectors] == 0 || plot.vectorsShown == 0)
    return result;
  const int32_t style = ArrowStyle();
  ShowProgress(L"Vector Plot", 0);
  // Line arrows are drawn unlit. The caller's flag is cleared together with the OpenGL state so
  // that the two stay in step; glyphs keep the lighting.
  if (mode == kModeOpenGL && lighting != nullptr && *lighting != 0 && style == 0) {
    glDisable(GL_LIGHTING);
    *lighting = 0;
  }
  // Whole triangles only: a portion is a positive multiple of three vertices.
  const int32_t portion = std::max(3, portionSize - portionSize % 3);
  for (int32_t f = 0; f < media->GetFaceCount(); ++f) {
    const CFaceGeometry* face = media->GetFace(f);
    if (face == nullptr) continue;
    DrawFacePortions(*face, plot, regionKey, offset, twoSided, portion, style, &result);
    // Done after each face, once its portions have been built and drawn.
    ReleaseWorkArrays();
  }
  return result;
}

void CPlotDrawTarget::DrawFacePortions(const CFaceGeometry& face, const SVectorPlotRecord& plot, int32_t regionKey,
                                       float offset, int32_t twoSided, int32_t portion, int32_t style,
                                       int32_t* result) {
  CTess* tess = Tess();
  if (tess == nullptr) return;
  const int32_t planar = face.hasFaceNormal != 0 ? 1 : 0;
  // One normal for a planar face, otherwise an array with three floats per vertex. The same
  // `planar` flag must go with this pointer into every later call.
  const float* normals = planar ? face.normal : face.normals;
  const int32_t total = face.nVertices;
  *result |= tess->PrepareVectors(total, face.positions, planar, normals, regionKey, plot.settings);
  if (mode == kModeOpenGL && !ColoursByValue()) GLColorRef(plot.arrowColour);
  const std::wstring contours = view != nullptr ? view->Settings().contoursParam : std::wstring();
  const std::wstring vectors = view != nullptr ? view->Settings().vectorsParam : std::wstring();
  // Cancelling is tested before each portion, so a portion already begun is finished and its
  // arrays freed. The last portion may be smaller: 1000 triangles in portions of 300 end with one
  // of 100.
  for (int32_t remaining = total, k = 1; !Cancelled() && remaining > 0; ++k) {
    const int32_t n = std::min(remaining, portion), done = total - remaining;
    wchar_t text[160];
    std::swprintf(text, 160, L"%d: Portion of %d triangles [%d, %d] from %d", k, n / 3, done / 3, (done + n) / 3,
                  total / 3);
    ShowProgress(text, 0);
    const std::wstring origin = L"\tVectors origin...";
    ShowProgress(origin, 0);
    if (ColoursByValue()) SelectParameter(kColourParameterMode, &contours);
    SelectParameter(kVectorParameterMode, &vectors);
    // Start as zero and null so that the tests and frees below have defined values even if the
    // builder sets nothing.
    int32_t count = 0, *triangles = nullptr;
    float* origins = nullptr;
    double* records = nullptr;
    // Per-vertex normals advance with the portion, while a planar face's single normal must not.
    // The drawing calls below get the unshifted arrays, since FaceGeometryAt adds the portion's
    // start itself.
    const float* portionNormals = planar || normals == nullptr ? normals : normals + 3 * done;
    // The face's trailing fields (its index list: a count, then the
    // values) are what the library reads as its list of reference faces.
    const int32_t built = tess->BuildVectors3(n, face.positions + 3 * done, planar, portionNormals, &count, &origins,
                                              &records, kRecordStride, &triangles, regionKey, 0, plot.settings,
                                              plot.settingsSwitch, 0, &face.indexes);
    *result = *result != 0 || built != 0 ? 1 : 0;
    SelectParameter(kColourParameterMode, nullptr);
    SelectParameter(kVectorParameterMode, nullptr);
    if (built != 0) {
      std::swprintf(text, 160, L"%ls   done. %d Origins.", origin.c_str(), count);
      ShowProgress(text, 1);
    } else {
      ShowProgress(origin + L"   failed.", 1);
    }
    // Drawing depends on the number of origins, not on `built`, which only chooses the progress
    // text and feeds `*result`.
    if (count != 0 && style != 0)
      DrawArrowGlyphs(plot.arrowColour, kRecordStride, records, origins, triangles, count, remaining, planar, normals,
                      total);
    else if (count != 0)
      DrawLineArrows(plot.arrowColour, kRecordStride, records, origins, triangles, count, remaining, offset, planar,
                     normals, twoSided, total, face.positions);
    // The arrays belong to this portion and are freed before the next one fetches its own.
    m_free(&origins);
    m_free(&records);
    m_free(&triangles);
    remaining -= n;
  }
}

// ---- what the vector plot asks of the document ----

bool CPlotDrawTarget::Cancelled() { return doc != nullptr && doc->IsCancelled() != 0; }

void CPlotDrawTarget::ShowProgress(const std::wstring& text, int32_t endsStep) {
  if (doc != nullptr) static_cast<CComponent*>(doc)->SetProgressText(text, endsStep);
}

CTess* CPlotDrawTarget::Tess() { return doc != nullptr ? &doc->m_tess : nullptr; }

void CPlotDrawTarget::SelectParameter(int32_t modeNumber, const std::wstring* name) {
  CFieldLink* link = doc != nullptr ? doc->GetFieldLink() : nullptr;
  if (link == nullptr || link->set_mode_and_params == nullptr) return;
  // A null name passes a null parameter for the mode; an empty string is still converted and
  // passed as a name.
  if (name == nullptr) {
    link->set_mode_and_params(modeNumber, nullptr);
    return;
  }
  qv::Bstr text(*name);
  link->set_mode_and_params(modeNumber, text.get());
}

void CPlotDrawTarget::ReleaseWorkArrays() {
  CFieldLink* link = doc != nullptr ? doc->GetFieldLink() : nullptr;
  if (link != nullptr && link->Free_List != nullptr) link->Free_List(nullptr, kReleaseWorkArrays);
}

int32_t CPlotDrawTarget::ArrowStyle() { return theApp.GetArrowStyle(); }

// ---- display-record maps ----

void DeleteDirtyDisplayLists(CMapStringToDisplayRec& map) {
  map.ForEach([](const std::wstring&, TFeatureDisplayRec& rec) {
    // The rebuild flag stays set, so the record is still marked for compiling. Zeroing the id
    // keeps a later pass from deleting or calling a list that is gone.
    if (rec.rebuild == 0 || rec.list == 0) return;
    glDeleteLists(rec.list, 1);
    rec.list = 0;
  });
}

void ClearRebuildFlags(CMapStringToDisplayRec& map) {
  map.ForEach([](const std::wstring&, TFeatureDisplayRec& rec) {
    // Hidden or unavailable records keep their flag, so they are still marked for rebuilding when
    // they are shown later.
    if (rec.hidden == 0 && rec.available != 0) rec.rebuild = 0;
  });
}

void SetAllRebuildFlags(CMapStringToDisplayRec& map, int32_t value) {
  map.ForEach([value](const std::wstring&, TFeatureDisplayRec& rec) { rec.rebuild = value; });
}

int32_t SetRebuildFlag(CMapStringToDisplayRec& map, const std::wstring& name, int32_t value) {
  TFeatureDisplayRec* rec = map.Lookup(name);
  // An unknown name is reported with 0 and adds no record to the map.
  if (rec == nullptr) return 0;
  rec->rebuild = value;
  return 1;
}

void DeleteAllDisplayLists(CMapStringToDisplayRec& map) {
  map.ForEach([](const std::wstring&, const TFeatureDisplayRec& rec) {
    // Must run before RemoveAll, which drops the ids; lists not deleted by then could no longer be
    // freed through this map.
    if (rec.list != 0) glDeleteLists(rec.list, 1);
  });
  map.RemoveAll();
}

int32_t HasNoDisplayLists(const CMapStringToDisplayRec& map) {
  // An empty map also counts as having no lists and answers 1.
  bool none = true;
  map.ForEach([&none](const std::wstring&, const TFeatureDisplayRec& rec) {
    if (rec.list != 0) none = false;
  });
  return none ? 1 : 0;
}
