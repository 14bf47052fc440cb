// The shape writers of the VRML scene: face sets, the results library's
// blocked lists and colour bands, isolines, mesh lines, outlines and
// vector arrows. Point numbers, colours and colour indices count only
// what is written: an element, segment or vector with a coordinate that
// is not finite (a damaged results file) is left out without a trace.
#include <cmath>
#include <string>
#include <vector>

#include "post/export/CVRMLWriter.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ArrowHead.h"
#include "post/render/PlotColours.h"
#include "post/render/BlockListCursor.h"
#include "viewer/section_records.h"

namespace {

// Most segments in one Shape of mesh lines: 120 finite segments give Shapes of 50, 50 and 20.
constexpr int32_t kMeshSegmentsPerShape = 50;
// Vectors shorter than this are left out, which also keeps WriteVRMLVectors from dividing by a
// zero length when it clamps.
constexpr float kNoVector = 1e-15f;

// n counts floats, not points: a triangle needs 9, a segment 6. An n of 0 gives true, so an empty
// element has to be refused elsewhere, as PolygonPoints does.
bool Finite(const float* p, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

void AppendInt(std::string& text, int64_t value) { text += std::to_string(value); }

// " %d %d -1" for a and a + 1.
void AppendPair(std::string& text, int64_t a) {
  text += ' ';
  AppendInt(text, a);
  text += ' ';
  AppendInt(text, a + 1);
  // In VRML -1 ends a polyline, so each pair stays a segment of its own; a = 4 gives " 4 5 -1".
  text += " -1";
}

struct V3 {
  float x = 0, y = 0, z = 0;
  V3() = default;
  V3(float a, float b, float c) : x(a), y(b), z(c) {}
  explicit V3(const float* p) : x(p[0]), y(p[1]), z(p[2]) {}
  V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  V3 operator*(float s) const { return {x * s, y * s, z * s}; }
  float Dot(const V3& o) const { return x * o.x + y * o.y + z * o.z; }
  V3 Cross(const V3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  // The squares are taken in double: a component of 1e20 would overflow a float when squared but
  // stays finite here. A length that is not finite thus means a component that is not, which is
  // how WriteVRMLVectors tests its input.
  double Length() const { return std::sqrt(double(x) * x + double(y) * y + double(z) * z); }
  bool Zero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
};

}  // namespace

// ---- face sets ----

void CVRMLWriter::WriteVRMLFaceSet(const float* points, int32_t count, const float* colours, int32_t perFace,
                                   int32_t perFaceColour) {
  // A perFace below 1 would keep the loop over the faces from advancing.
  if (!IsOpen() || perFace < 1) return;
  // colorPerVertex FALSE makes colorIndex count faces instead of corners, and solid FALSE asks the
  // viewer to show both sides whatever the winding.
  Put("Shape {\ngeometry IndexedFaceSet {\ncolorPerVertex FALSE\nsolid FALSE\ncoord Coordinate {\npoint [");
  std::vector<int32_t> faces;  // the faces written, by their number in the input
  // count is in points, and a rest too small for a face is dropped: 10 points with perFace 4 give
  // the faces at 0 and 4. Null points still give a complete Shape with empty lists.
  for (int32_t f = 0; points != nullptr && f + perFace <= count; f += perFace) {
    const float* p = points + 3 * static_cast<size_t>(f);
    if (!Finite(p, 3 * perFace)) continue;
    for (int32_t v = 0; v < perFace; ++v) PutPoint(p + 3 * v, false);
    faces.push_back(f / perFace);
  }
  Put("]\n}\ncoordIndex [");
  std::string piece;
  for (size_t i = 0; i < faces.size(); ++i) {
    piece.clear();
    for (int32_t v = 0; v < perFace; ++v) {
      // Points are numbered as written: with triangles 0 and 2 kept, the second gets "3 4 5",
      // though its input points were 6 to 8.
      AppendInt(piece, static_cast<int64_t>(i) * perFace + v);
      piece += ' ';
    }
    piece += "-1 ";
    Put(piece);
  }
  Put("]\ncolor Color {  color [");
  // Per-face colours are looked up by the input number, so the array needs a triple also for the
  // faces left out. Otherwise its first triple serves the whole set and the indices are all 0.
  if (colours != nullptr && perFaceColour != 0) {
    for (int32_t f : faces) PutPoint(colours + 3 * static_cast<size_t>(f), false);
  } else if (colours != nullptr) {
    PutPoint(colours, false);
  }
  Put("]  }\ncolorIndex [");
  for (size_t i = 0; i < faces.size(); ++i) {
    if (perFaceColour != 0) {
      PutD(static_cast<int64_t>(i));
      Put(" ");
    } else {
      Put("0 ");
    }
  }
  Put("]\n}\n}\n");
}

namespace {

// How one blocked-list writer reads an element: its points (3 floats
// each) and their count, or false when it has none.
using ElementPoints = bool (*)(const void* element, const float** points, int32_t* count);

bool TrianglePoints(const void* e, const float** p, int32_t* n) {
  *p = static_cast<const float*>(e);
  *n = 3;
  return true;
}

bool QuadPoints(const void* e, const float** p, int32_t* n) {
  *p = static_cast<const float*>(e);
  *n = 4;
  return true;
}

bool PolygonPoints(const void* e, const float** p, int32_t* n) {
  // The element is a record that points to its vertices, unlike triangles and quads, whose floats
  // are the element itself; hence the null test.
  const auto* polygon = static_cast<const WHOLE_POLYGON*>(e);
  *p = polygon->poly;
  *n = polygon->vertex_count;
  return polygon->poly != nullptr && polygon->vertex_count >= 3;
}

}  // namespace

// The three list writers' one form: the points in the order of the
// backward walk, the index text gathered and written once, one colour.
static void WriteBlockList(CVRMLWriter& w, const block_list& list, size_t width, ElementPoints read,
                           const float colour[3]) {
  if (!w.IsOpen()) return;
  w.Put("Shape {\ngeometry IndexedFaceSet {\ncolorPerVertex FALSE\nsolid FALSE\ncoord Coordinate {\npoint [");
  // The coordinates must go out before the indices, so the index text is collected during the same
  // walk instead of walking the list twice.
  std::string indices;
  int64_t base = 0, elements = 0;
  CBackCursor cursor(list, width);
  while (const void* e = cursor.Previous()) {
    const float* p = nullptr;
    int32_t n = 0;
    // p and n mean something only after read succeeds, so it has to be tested before Finite.
    if (!read(e, &p, &n) || !Finite(p, 3 * n)) continue;
    for (int32_t v = 0; v < n; ++v) {
      w.PutPoint(p + 3 * v, false);
      AppendInt(indices, base + v);
      indices += ' ';
    }
    indices += "-1 ";
    // Polygons differ in size, so the base is a running sum: a pentagon and then a triangle give
    // "0 1 2 3 4 -1 5 6 7 -1 ".
    base += n;
    ++elements;
  }
  w.Put("]\n}\ncoordIndex [");
  w.Put(indices);
  w.Put("]\ncolor Color {  color [");
  w.PutPoint(colour, false, false);
  w.Put("]  }\ncolorIndex [");
  for (int64_t i = 0; i < elements; ++i) w.Put("0 ");
  w.Put("]\n}\n}\n");
}

void CVRMLWriter::WriteVRMLTriangleList(const block_list& list, const float colour[3]) {
  WriteBlockList(*this, list, 9 * sizeof(float), TrianglePoints, colour);
}

void CVRMLWriter::WriteVRMLQuadList(const block_list& list, const float colour[3]) {
  WriteBlockList(*this, list, 12 * sizeof(float), QuadPoints, colour);
}

void CVRMLWriter::WriteVRMLPolygonList(const block_list& list, const float colour[3]) {
  WriteBlockList(*this, list, sizeof(WHOLE_POLYGON), PolygonPoints, colour);
}

void CVRMLWriter::WriteVRMLFaces(const SECTION_PORTION* records, const SECTION_COORDINATES& request,
                                 int32_t byPalette, const float* levels, uint32_t colour) {
  // The bands run from 0 to fill_levels inclusive, so records must hold fill_levels + 1 entries; a
  // fill_levels of 0 still means one band.
  if (!IsOpen() || records == nullptr || request.fill_on == 0 || request.fill_levels < 0) return;
  Put("#faces\n");
  const int32_t n = request.fill_levels;
  const int32_t kind = viewSettings != nullptr ? viewSettings->contoursOption : 0;
  float fixed[3];
  ColorRefToRGB(colour, fixed);
  auto colourOf = [&](int32_t level, float rgb[3]) {
    if (byPalette == 0) {
      for (int a = 0; a < 3; ++a) rgb[a] = fixed[a];
      return;
    }
    LevelColor(level, n, levels, kind, rgb);
  };
  float rgb[3];
  // Each band with quads becomes a Shape of its own in one colour. The count is turned from quads
  // into points: 3 quads pass 12.
  for (int32_t b = 0; b <= n; ++b) {
    const c_array& quads = records[b].quads;
    if (quads.count <= 0 || quads.items == nullptr) continue;
    colourOf(b, rgb);
    WriteVRMLFaceSet(static_cast<const float*>(quads.items), 4 * quads.count, rgb, 4, 0);
  }
  for (int32_t b = 0; b <= n; ++b) {
    const c_array& triangles = records[b].triangles;
    if (triangles.count <= 0 || triangles.items == nullptr) continue;
    colourOf(b, rgb);
    WriteVRMLFaceSet(static_cast<const float*>(triangles.items), 3 * triangles.count, rgb, 3, 0);
  }
  using ListWriter = void (CVRMLWriter::*)(const block_list&, const float[3]);
  // Each list member is paired with the writer that knows its element layout; a wrong pairing
  // would read the blocks with the wrong width.
  const std::pair<block_list SECTION_PORTION::*, ListWriter> passes[] = {
      {&SECTION_PORTION::whole_quads, &CVRMLWriter::WriteVRMLQuadList},
      {&SECTION_PORTION::whole_triangles, &CVRMLWriter::WriteVRMLTriangleList},
      {&SECTION_PORTION::whole_polygons, &CVRMLWriter::WriteVRMLPolygonList},
  };
  for (const auto& [member, writer] : passes) {
    for (int32_t b = 0; b <= n; ++b) {
      const block_list& list = records[b].*member;
      if (CBackCursor::Empty(list)) continue;
      colourOf(b, rgb);
      (this->*writer)(list, rgb);
    }
  }
}

// ---- lines ----

namespace {

// The isolines' points (each finite segment, with an offset once on each
// side of the plane) and their index pairs; `pairs[i]` counts record i's.
struct SIsolineText {
  std::string indices;
  std::vector<int64_t> pairs;
};

// Writes the points at once but returns the index text, so it must be called between the opening
// and closing of the caller's point list, and the indices put afterwards.
SIsolineText WriteIsolinePoints(CVRMLWriter& w, const ISOLINE_PORTION* records, int32_t count, const float* offset) {
  SIsolineText text;
  int64_t r = 0;
  for (int32_t i = 0; records != nullptr && i < count; ++i) {
    const auto* p = static_cast<const float*>(records[i].points.items);
    // Two points make a segment and an odd last one is ignored: a point_count of 5 gives 2.
    const int32_t segments = p != nullptr && records[i].point_count > 0 ? records[i].point_count / 2 : 0;
    int64_t written = 0;
    for (int side = 0; side < (offset != nullptr ? 2 : 1); ++side) {
      const float s = side == 0 ? 1.0f : -1.0f;
      for (int32_t k = 0; k < segments; ++k) {
        const float* a = p + 6 * static_cast<size_t>(k);
        if (!Finite(a, 6)) continue;
        for (const float* v : {a, a + 3}) {
          if (offset == nullptr)
            w.PutPoint(v, true);
          else
            w.PutPoint(v[0] + s * offset[0], v[1] + s * offset[1], v[2] + s * offset[2], true);
        }
        // r runs on across sides and records, because they share one point list.
        AppendPair(text.indices, r);
        r += 2;
        ++written;
      }
    }
    // Pushed also when it is 0, so that a position in pairs stays the record's number, from which
    // the colour is derived.
    text.pairs.push_back(written);
  }
  return text;
}

}  // namespace

void CVRMLWriter::WriteVRMLIsolines(const ISOLINE_PORTION* records, int32_t count, const float* offset,
                                    const float colour[3]) {
  if (!IsOpen()) return;
  Put("Shape {\n");
  WriteVRMLAppearance(kVRMLIsolinesApp, &isolinesAppDefined, colour, nullptr, 1.0f);
  Put("geometry IndexedLineSet {\ncoord Coordinate {\npoint [");
  const SIsolineText text = WriteIsolinePoints(*this, records, count, offset);
  Put("]\n}\ncoordIndex [");
  Put(text.indices);
  Put("]\n}\n}\n");
}

void CVRMLWriter::WriteVRMLColouredIsolines(const ISOLINE_PORTION* records, int32_t count, const float* offset,
                                            int32_t levels, int32_t paletteKind) {
  if (!IsOpen()) return;
  Put("Shape {\ngeometry IndexedLineSet {\ncoord Coordinate {\npoint [");
  const SIsolineText text = WriteIsolinePoints(*this, records, count, offset);
  Put("]\n}\n");
  Put("coordIndex [");
  Put(text.indices);
  Put("]\ncolorPerVertex FALSE\ncolor Color {\ncolor [\n");
  for (size_t i = 0; i < text.pairs.size(); ++i) {
    if (text.pairs[i] == 0) continue;
    float rgb[3];
    // The record's own number sets the colour: with 10 levels record 3 takes the palette at 0.3,
    // even if record 2 wrote nothing.
    const float t = levels > 0 ? static_cast<float>(i) / static_cast<float>(levels) : 0.0f;
    PaletteColorAt(t, paletteKind, levels, rgb);
    PutPoint(rgb, true);
  }
  Put("]\n}\ncolorIndex [\n");
  std::string indices;
  // c numbers the colours written above, which pass over the same empty records: pairs of 2, 0 and
  // 1 give " 0 0 1", one index for each segment.
  int64_t c = -1;
  for (int64_t pairs : text.pairs) {
    if (pairs == 0) continue;
    ++c;
    for (int64_t j = 0; j < pairs; ++j) {
      indices += ' ';
      AppendInt(indices, c);
    }
  }
  Put(indices);
  Put("]\n}\n}\n");
}

void CVRMLWriter::WriteVRMLMeshLines(const MESH_LINE* first) {
  if (!IsOpen()) return;
  const MESH_LINE* line = first;
  // The inner loop moves the same pointer, so the next Shape goes on where the last one stopped.
  // It consumes at least one record each round, so the walk ends.
  while (line != nullptr) {
    Put("Shape {\n");
    WriteVRMLAppearance(kVRMLMeshApp, &meshAppDefined, nullptr, nullptr, 1.0f);
    Put("geometry IndexedLineSet {\ncoord Coordinate {\npoint [");
    // The indices restart at 0 here, because coordIndex refers to the points of its own Shape.
    std::string indices;
    // i counts points and grows only for a written segment; a skipped one still moves the list on
    // through the loop's step.
    for (int64_t i = 0; line != nullptr && i < 2 * kMeshSegmentsPerShape; line = line->next) {
      if (!Finite(line->p1, 3) || !Finite(line->p2, 3)) continue;
      PutPoint(line->p1, true);
      PutPoint(line->p2, true);
      AppendPair(indices, i);
      i += 2;
    }
    Put("]\n}\n");
    Put("coordIndex [");
    Put(indices);
    Put("]\n");
    Put("}\n}\n");
  }
}

void CVRMLWriter::WriteVRMLOutlines(const float* segments, int32_t count) {
  if (!IsOpen()) return;
  Put("# Outlines\nShape {\n");
  WriteVRMLAppearance(kVRMLMeshApp, &meshAppDefined, nullptr, nullptr, 1.0f);
  Put("geometry IndexedLineSet {\ncoord Coordinate {\npoint [");
  std::string indices;
  int64_t i = 0;
  for (int32_t k = 0; segments != nullptr && k < count; ++k) {
    // count is in segments here, each 6 floats for its two end points.
    const float* s = segments + 6 * static_cast<size_t>(k);
    if (!Finite(s, 6)) continue;
    PutPoint(s, true);
    PutPoint(s + 3, true);
    AppendPair(indices, i);
    i += 2;
  }
  Put("]\n}\ncoordIndex [");
  Put(indices);
  Put("]\n}\n}\n");
}

// ---- vectors ----

namespace {

// The head's half-width (ArrowHead.h); with no direction, no width at all
// (the wing points lie on the shaft).
V3 HeadHalfWidth(const V3& v, float length, const V3& normal, const float* edgeFrom) {
  const float d[3] = {v.x, v.y, v.z}, n[3] = {normal.x, normal.y, normal.z};
  float e[3] = {};
  // The edge is the first node minus the second; without nodes, null is passed on rather than a
  // zero edge.
  if (edgeFrom != nullptr)
    for (int k = 0; k < 3; ++k) e[k] = edgeFrom[k] - edgeFrom[3 + k];
  float h[3];
  return ArrowHeadHalfWidth(d, length, n, edgeFrom != nullptr ? e : nullptr, h) ? V3(h) : V3();
}

}  // namespace

void CVRMLWriter::WriteVRMLVectors(uint32_t colour, int32_t stride, const double* values, const float* origins,
                                   const int32_t* triangles, int32_t count, int32_t remaining, float offset,
                                   int32_t singleNormal, const float* normals, int32_t total, const float* nodes) {
  if (!IsOpen() || count < 1 || values == nullptr || origins == nullptr || normals == nullptr ||
      viewSettings == nullptr || ranges == nullptr)
    return;
  const bool coloured = viewSettings->vectorsFlag != 0;
  const bool bothSides = viewSettings->vectorsOption != 0;
  Put("Shape {\n");
  // Coloured vectors get no appearance here; their colours follow in the Color node at the end.
  if (!coloured) {
    float rgb[3];
    ColorRefToRGB(colour, rgb);
    WriteVRMLAppearance(kVRMLVectApp, &vectAppDefined, rgb, nullptr, 1.0f);
  }
  Put("geometry IndexedLineSet {\ncoord Coordinate {\npoint [");
  const float minimum = static_cast<float>(ranges->vectors[0]);
  const float maximum = static_cast<float>(ranges->vectors[1]);
  // The longest vector is drawn at vectorsSize: a size of 2 and a maximum of 50 give 0.04, so a
  // length of 10 is drawn as 0.4.
  const float scale = static_cast<float>(viewSettings->vectorsSize / maximum);
  std::vector<double> colourValues;
  // A maximum of 0 makes the scale infinite or NaN; no vector is written then, but the Shape is
  // still closed with empty lists.
  const bool scaled = std::isfinite(scale) && maximum > 0.0f && std::isfinite(minimum);
  for (int32_t i = 0; scaled && i < count; ++i) {
    // stride counts doubles: 0 to 2 are the vector, 3 its length and 4, when the stride is above
    // 4, the value for its colour.
    const double* record = values + static_cast<size_t>(stride) * i;
    V3 v(static_cast<float>(record[0]), static_cast<float>(record[1]), static_cast<float>(record[2]));
    float length = static_cast<float>(record[3]);
    const V3 origin(origins + 3 * static_cast<size_t>(i));
    // The negated comparison also refuses a NaN length.
    if (!(length >= kNoVector) || !std::isfinite(length) || !std::isfinite(v.Length()) ||
        !std::isfinite(origin.Length()))
      continue;
    // v and length are changed together so that they keep agreeing: a length of 80 with a maximum
    // of 50 multiplies v by 0.625.
    if (length > maximum) {
      v = v * (maximum / length);
      length = maximum;
    }
    if (length < minimum) {
      v = v * (minimum / length);
      length = minimum;
    }
    // node counts points, three to a triangle, with triangle numbers relative to the last
    // `remaining` points: triangle 7 with total 300 and remaining 240 starts at 81.
    const int64_t node = triangles != nullptr ? 3 * int64_t(triangles[i]) + total - remaining : -1;
    const bool nodeKnown = node >= 0 && node + 3 <= total;
    // Without a known node there is no normal to read, unless one normal serves all vectors.
    if (singleNormal == 0 && !nodeKnown) continue;
    const V3 n(singleNormal != 0 ? normals : normals + 3 * node);
    const float* edge = nodes != nullptr && nodeKnown ? nodes + 3 * node : nullptr;
    if (!bothSides) {
      if (v.Cross(n).Zero()) continue;
      const V3 h = HeadHalfWidth(v, length, n, edge);
      for (const V3& p : {origin, origin + v * scale, origin + (v * kArrowHeadBack + h) * scale,
                          origin + (v * kArrowHeadBack - h) * scale})
        PutPoint(p.x, p.y, p.z, true);
    } else {
      // The normal need not have unit length, so it is divided out: n = (0, 0, 2) and v = (1, 0,
      // 4) give n2 = 4 and a flattened v of (1, 0, 0), and e has the length of offset.
      const float n2 = n.Dot(n);
      if (!(n2 > 0.0f)) continue;
      v = v - n * (v.Dot(n) / n2);
      const V3 e = n * static_cast<float>(offset / std::sqrt(n2));
      const V3 h = HeadHalfWidth(v, static_cast<float>(v.Length()), n, edge);
      const V3 tip = origin + v * scale, w1 = origin + (v * kArrowHeadBack + h) * scale,
               w2 = origin + (v * kArrowHeadBack - h) * scale;
      // The copy on the normal's side comes first, and in each copy origin, tip and the two wings;
      // the indices below count on this order.
      for (const V3& shift : {e, e * -1.0f})
        for (const V3& p : {origin + shift, tip + shift, w1 + shift, w2 + shift}) PutPoint(p.x, p.y, p.z, true);
    }
    // Reached only after the vector's points are written, so the size of this list is the number
    // of vectors the indices must cover.
    colourValues.push_back(stride > 4 ? record[4] : 0.0);
  }
  Put("]\n}\ncoordIndex [");
  std::string text;
  const int copies = bothSides ? 2 : 1;
  for (size_t a = 0; a < colourValues.size(); ++a) {
    for (int copy = 0; copy < copies; ++copy) {
      // First point of the copy: on both sides, vector 2 with copy 1 gives 2 * 8 + 4 = 20, hence
      // the segments 20-21, 21-22 and 21-23.
      const int64_t b = static_cast<int64_t>(a) * 4 * copies + 4 * copy;
      AppendPair(text, b);
      AppendPair(text, b + 1);
      text += ' ';
      AppendInt(text, b + 1);
      text += ' ';
      AppendInt(text, b + 3);
      text += " -1";
    }
  }
  Put(text);
  if (coloured) {
    Put("]\ncolorPerVertex FALSE\ncolor Color {\ncolor [");
    for (double value : colourValues) {
      float rgb[1][3];
      // The colour range is that of the contours, not the vector range used for the lengths.
      ColorsFromValues(1, viewSettings->contoursLevels, viewSettings->contoursOption, &value, ranges->contours[0],
                       ranges->contours[1], rgb);
      PutPoint(rgb[0], true);
    }
    Put("]\n}\ncolorIndex [");
    text.clear();
    for (size_t a = 0; a < colourValues.size(); ++a)
      for (int k = 0; k < 3 * copies; ++k) {
        // One index for each polyline: a shaft and two wings make three, or six on both sides.
        text += ' ';
        AppendInt(text, static_cast<int64_t>(a));
      }
    Put(text);
  }
  // Closes whichever list is open, coordIndex for a single colour or colorIndex for coloured
  // vectors.
  Put("]\n}\n}\n");
}
