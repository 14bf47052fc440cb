/*
 * Turns plot geometry into shell lists and curve lists of an eDBody. Flat arrays, paged block
 * lists and face pieces are all gathered facet by facet in a CFacetBuilder, which hands its arrays
 * to the toolkit in one InsertFacets call; segments go through CurveLines instead. A normal mode
 * runs through the facet functions: 1 takes supplied normals, 2 computes them and 0 sends none.
 * AddColourBands applies these functions to each level of a section with that level's colour, and
 * AddArrowSolid generates its own vertices and normals first. A null body makes the functions do
 * nothing.
 */
#include "post/export/EDrawingsFacets.h"

#include <cmath>

#include "post/export/EDrawingsExport.h"
#include "post/geometry/VectorMath.h"
#include "post/render/BlockListCursor.h"
#include "post/render/CMediaData.h"
#include "post/render/CTessData.h"
#include "post/render/PlotColours.h"
#include "viewer/section_records.h"

namespace {

const float kBlack[3] = {0.0f, 0.0f, 0.0f};

eDPt3d Point(const float* p) { return eDPt3d{p[0], p[1], p[2]}; }

// The arrays of one shell list, filled facet by facet and handed to the
// toolkit whole.
class CFacetBuilder {
 public:
  // The index count must allow for one leading corner count per facet besides its corners. These
  // are only reservations, so a low estimate costs a reallocation and nothing else.
  void Reserve(size_t points, size_t indices) {
    m_points.reserve(points);
    m_normals.reserve(points);
    m_indices.reserve(indices);
  }
  // One facet of `n` vertices; `normal` (one for all) or `vertexNormals`
  // (one each) or neither.
  void Facet(const float* vertices, int32_t n, const float* normal, const float* vertexNormals) {
    // Each facet is stored as its corner count followed by its point numbers, and corners are not
    // shared between facets: two triangles give 3, 0, 1, 2, 3, 3, 4, 5.
    m_indices.push_back(n);
    for (int32_t v = 0; v < n; ++v) {
      m_indices.push_back(static_cast<int32_t>(m_points.size()));
      m_points.push_back(Point(vertices + 3 * v));
      // Vertex normals win when both kinds are given. A single normal is repeated for each corner,
      // to keep m_normals parallel to m_points.
      if (vertexNormals != nullptr) m_normals.push_back(Point(vertexNormals + 3 * v));
      else if (normal != nullptr) m_normals.push_back(Point(normal));
    }
  }
  void Write(eDBody* body, const float rgb[3]) const {
    // Leaves before CreateShellList, so that empty input adds no empty list to the body.
    if (body == nullptr || m_points.empty()) return;
    eDShellList* list = nullptr;
    body->CreateShellList(FacetAppearance(rgb), &list);
    if (list == nullptr) return;
    eDFacets facets;
    facets.pointCount = static_cast<int32_t>(m_points.size());
    facets.points = m_points.data();
    facets.indexCount = static_cast<int32_t>(m_indices.size());
    facets.indices = m_indices.data();
    // Normals are passed only when there is one per point. If just some facets had them, the
    // arrays would no longer line up, and all normals are withheld.
    facets.normals = m_normals.size() == m_points.size() ? m_normals.data() : nullptr;
    list->InsertFacets(facets);
  }

 private:
  std::vector<eDPt3d> m_points;
  std::vector<eDPt3d> m_normals;
  std::vector<int32_t> m_indices;
};

// Fills the place of a missing normal, so that the normal count still matches the point count and
// Write does not withhold the others.
const float kZeroNormal[3] = {0.0f, 0.0f, 0.0f};

// Common body of the quad and triangle functions; corners is 4 or 3. In mode 1, normals holds one
// vector per facet, or one per vertex when perVertex is set.
void FlatFacets(eDBody* body, int32_t corners, int32_t vertexCount, const float* vertices, const float* normals,
                const float rgb[3], int32_t normalMode, bool perVertex) {
  if (body == nullptr || vertexCount <= 0 || vertices == nullptr) return;
  // Vertices that do not complete a facet are dropped: 10 vertices make two quads and the last 2
  // are ignored.
  const int32_t facets = vertexCount / corners;
  CFacetBuilder builder;
  builder.Reserve(static_cast<size_t>(facets) * corners, static_cast<size_t>(facets) * (corners + 1));
  for (int32_t f = 0; f < facets; ++f) {
    const float* v = vertices + 3 * corners * f;
    if (normalMode == 1 && normals == nullptr) {
      builder.Facet(v, corners, kZeroNormal, nullptr);
    } else if (normalMode == 1) {
      // The two layouts have different strides: for quad 2 a facet normal starts at float 3 * 2 =
      // 6, a vertex normal at float 3 * 4 * 2 = 24.
      builder.Facet(v, corners, perVertex ? nullptr : normals + 3 * f, perVertex ? normals + 3 * corners * f : nullptr);
    } else if (normalMode == 2) {
      float n[3];
      TriangleNormal(v, n);
      builder.Facet(v, corners, n, nullptr);
    } else {
      builder.Facet(v, corners, nullptr, nullptr);
    }
  }
  builder.Write(body, rgb);
}

// The element's normal for `mode`: the next of the normal list (mode 1),
// computed (mode 2) into `scratch`, or none.
const float* ElementNormal(int32_t mode, CBackCursor* normalCursor, const float* vertices, float scratch[3]) {
  // Every call in mode 1 takes one normal from the list, so it must be made exactly once per
  // element to keep both lists in step. Null comes back when the list has run out.
  if (mode == 1) return normalCursor != nullptr ? static_cast<const float*>(normalCursor->Previous()) : nullptr;
  if (mode != 2) return nullptr;
  TriangleNormal(vertices, scratch);
  return scratch;
}

void PagedFacets(eDBody* body, int32_t corners, const block_list& elements, const block_list* normals,
                 const float rgb[3], int32_t normalMode) {
  if (body == nullptr || CBackCursor::Empty(elements)) return;
  const bool useList = normalMode == 1 && normals != nullptr && !CBackCursor::Empty(*normals);
  // Mode 1 without a usable list falls back to no normals at all, whereas FlatFacets sends zero
  // normals in that case.
  const int32_t mode = normalMode == 1 && !useList ? 0 : normalMode;
  CBackCursor cursor(elements, sizeof(float) * 3 * static_cast<size_t>(corners));
  // Without a normal list this cursor is built over the elements merely to have something to refer
  // to; it is not read, since ElementNormal then gets null.
  CBackCursor normalCursor(useList ? *normals : elements, 3 * sizeof(float));
  CFacetBuilder builder;
  builder.Reserve(static_cast<size_t>(elements.count) * corners, static_cast<size_t>(elements.count) * (corners + 1));
  float scratch[3];
  while (const void* e = cursor.Previous()) {
    const auto* v = static_cast<const float*>(e);
    const float* n = ElementNormal(mode, useList ? &normalCursor : nullptr, v, scratch);
    // In mode 1 the list may end before the elements do; the remaining facets then get the zero
    // normal. In mode 0 the null is passed on and means no normals.
    builder.Facet(v, corners, mode != 0 && n == nullptr ? kZeroNormal : n, nullptr);
  }
  builder.Write(body, rgb);
}

void CurveLines(eDBody* body, const std::vector<eDPt3d>& points, const float rgb[3]) {
  if (body == nullptr || points.size() < 2) return;
  eDCurveList* list = nullptr;
  body->CreateCurveList(CurveAppearance(rgb), &list);
  if (list == nullptr) return;
  const eDLineStyle style;
  for (size_t i = 0; i + 1 < points.size(); i += 2) list->InsertLine(points[i], points[i + 1], style);
}

// Bands 0 to levelCount - 1 take their colour from the palette positions. Band levelCount, the
// extra one past the last level, gets the out-of-range colour, as does any band when there are no
// positions. Colour mode 0 ignores the band and uses the fixed colour.
void BandColour(int32_t b, int32_t levelCount, int32_t paletteKind, int32_t colourMode, const float* positions,
                uint32_t fixedColour, float rgb[3]) {
  if (colourMode == 0) {
    ColorRefToRGB(fixedColour, rgb);
  } else if (b < levelCount && positions != nullptr) {
    PaletteColorAt(positions[b], paletteKind, levelCount, rgb);
  } else {
    OutOfRangeColor(paletteKind, rgb);
  }
}

// A direction turned by the column-major frame `m`.
void Turn(const double m[16], float x, float y, float z, std::vector<float>* out) {
  out->insert(out->end(), {static_cast<float>(m[0] * x + m[4] * y + m[8] * z),
                           static_cast<float>(m[1] * x + m[5] * y + m[9] * z),
                           static_cast<float>(m[2] * x + m[6] * y + m[10] * z)});
}

// Column-major frame `m` applied to p, then moved to `origin`.
eDPt3d Place(const double m[16], const float origin[3], double x, double y, double z) {
  return eDPt3d{m[0] * x + m[4] * y + m[8] * z + origin[0], m[1] * x + m[5] * y + m[9] * z + origin[1],
                m[2] * x + m[6] * y + m[10] * z + origin[2]};
}

}  // namespace

void AddQuadFacets(eDBody* body, int32_t vertexCount, const float* vertices, const float* normals,
                   const float rgb[3], int32_t normalMode, bool perVertex) {
  FlatFacets(body, 4, vertexCount, vertices, normals, rgb, normalMode, perVertex);
}

void AddTriangleFacets(eDBody* body, int32_t vertexCount, const float* vertices, const float* normals,
                       const float rgb[3], int32_t normalMode, bool perVertex) {
  FlatFacets(body, 3, vertexCount, vertices, normals, rgb, normalMode, perVertex);
}

void AddPagedQuadFacets(eDBody* body, const block_list& quads, const block_list* normals, const float rgb[3],
                        int32_t normalMode) {
  PagedFacets(body, 4, quads, normals, rgb, normalMode);
}

void AddPagedTriangleFacets(eDBody* body, const block_list& triangles, const block_list* normals,
                            const float rgb[3], int32_t normalMode) {
  PagedFacets(body, 3, triangles, normals, rgb, normalMode);
}

void AddPagedPolygonFacets(eDBody* body, const block_list& polygons, const block_list* normals, const float rgb[3],
                           int32_t normalMode) {
  if (body == nullptr || CBackCursor::Empty(polygons)) return;
  const bool useList = normalMode == 1 && normals != nullptr && !CBackCursor::Empty(*normals);
  const int32_t mode = normalMode == 1 && !useList ? 0 : normalMode;
  CBackCursor cursor(polygons, sizeof(WHOLE_POLYGON));
  CBackCursor normalCursor(useList ? *normals : polygons, 3 * sizeof(float));
  CFacetBuilder builder;
  // Five corners per polygon, plus one count entry in the indices, is only an estimate; larger
  // polygons make the arrays grow.
  builder.Reserve(5 * static_cast<size_t>(polygons.count), 6 * static_cast<size_t>(polygons.count));
  float scratch[3];
  while (const void* e = cursor.Previous()) {
    const auto* polygon = static_cast<const WHOLE_POLYGON*>(e);
    const float* n = ElementNormal(mode, useList ? &normalCursor : nullptr, polygon->poly, scratch);
    // Skipped only after its normal has been fetched. Testing first would leave that normal in the
    // list, and each later polygon would get its predecessor's.
    if (polygon->poly == nullptr || polygon->vertex_count < 3) continue;
    builder.Facet(polygon->poly, polygon->vertex_count, mode != 0 && n == nullptr ? kZeroNormal : n, nullptr);
  }
  builder.Write(body, rgb);
}

void AddFacePieceFacets(eDBody* body, const CMediaData& media, const float rgb[3]) {
  if (body == nullptr) return;
  CFacetBuilder builder;
  for (int32_t f = 0; f < media.GetFaceCount(); ++f) {
    const CFaceGeometry* piece = media.GetFace(f);
    if (piece == nullptr || piece->positions == nullptr) continue;
    // Vertex normals are used only when the piece has no face normal and actually carries an
    // array; otherwise the piece's single normal serves all its triangles.
    const bool own = piece->hasFaceNormal == 0 && piece->normals != nullptr;
    // Stops before an incomplete triangle: with 8 vertices t takes 0 and 3, and the last two are
    // left out. All faces go into one builder and so into one shell list.
    for (int32_t t = 0; t + 2 < piece->nVertices; t += 3)
      builder.Facet(piece->positions + 3 * t, 3, own ? nullptr : piece->normal, own ? piece->normals + 3 * t : nullptr);
  }
  builder.Write(body, rgb);
}

void AddSegmentLines(eDBody* body, int32_t pointCount, const float* points, const float rgb[3]) {
  if (pointCount < 2 || points == nullptr) return;
  std::vector<eDPt3d> pairs;
  pairs.reserve(static_cast<size_t>(pointCount));
  // Copies pairs only, so an odd last point is left out here: 5 points give 4 entries, that is two
  // lines.
  for (int32_t i = 0; i + 1 < pointCount; i += 2) {
    pairs.push_back(Point(points + 3 * i));
    pairs.push_back(Point(points + 3 * i + 3));
  }
  CurveLines(body, pairs, rgb);
}

void AddPointPairLines(eDBody* body, const std::vector<eDPt3d>& points, const float rgb[3]) {
  CurveLines(body, points, rgb);
}

void AddSegmentListLines(const MESH_LINE* first, eDBody* body) {
  for (const MESH_LINE* line = first; line != nullptr; line = line->next) {
    // The end points are joined in one array because AddSegmentLines reads consecutive points.
    // Each segment thus becomes a curve list of its own, in black.
    const float pair[6] = {line->p1[0], line->p1[1], line->p1[2], line->p2[0], line->p2[1], line->p2[2]};
    AddSegmentLines(body, 2, pair, kBlack);
  }
}

// The levels array must hold levelCount + 1 entries, because every loop includes b == levelCount,
// the out-of-range band; levelCount 0 therefore still draws one band. The loops run by facet kind,
// not by band: all flat quads come first, then flat triangles, then the paged quads, triangles and
// polygons.
void AddColourBands(eDBody* body, const SECTION_PORTION* levels, bool on, int32_t levelCount, int32_t paletteKind,
                    int32_t colourMode, const float* palettePositions, uint32_t fixedColour, int32_t normalMode) {
  if (body == nullptr || levels == nullptr || !on || levelCount < 0) return;
  auto colour = [&](int32_t b, float rgb[3]) {
    BandColour(b, levelCount, paletteKind, colourMode, palettePositions, fixedColour, rgb);
  };
  // A normal mode outside 0 to 2 leaves out the flat arrays only; the paged lists below are still
  // written.
  const bool flat = normalMode >= 0 && normalMode <= 2;
  const auto flatNormals = [&](const c_array& n) { return normalMode == 1 ? static_cast<const float*>(n.items) : nullptr; };
  float rgb[3];
  for (int32_t b = 0; flat && b <= levelCount; ++b) {
    const SECTION_PORTION& l = levels[b];
    if (l.quads.count <= 0 || l.quads.items == nullptr) continue;
    colour(b, rgb);
    // The count is in quads while the callee expects vertices, hence the factor 4. The normals are
    // one per quad, so perVertex is false.
    AddQuadFacets(body, 4 * l.quads.count, static_cast<const float*>(l.quads.items), flatNormals(l.quad_normals),
                  rgb, normalMode, false);
  }
  for (int32_t b = 0; flat && b <= levelCount; ++b) {
    const SECTION_PORTION& l = levels[b];
    if (l.triangles.count <= 0 || l.triangles.items == nullptr) continue;
    colour(b, rgb);
    AddTriangleFacets(body, 3 * l.triangles.count, static_cast<const float*>(l.triangles.items),
                      flatNormals(l.triangle_normals), rgb, normalMode, false);
  }
  for (int32_t b = 0; b <= levelCount; ++b) {
    colour(b, rgb);
    // No count is tested here, because the paged functions return by themselves on an empty list.
    AddPagedQuadFacets(body, levels[b].whole_quads, &levels[b].whole_quad_normals, rgb, normalMode);
  }
  for (int32_t b = 0; b <= levelCount; ++b) {
    colour(b, rgb);
    AddPagedTriangleFacets(body, levels[b].whole_triangles, &levels[b].whole_triangle_normals, rgb, normalMode);
  }
  for (int32_t b = 0; b <= levelCount; ++b) {
    colour(b, rgb);
    AddPagedPolygonFacets(body, levels[b].whole_polygons, &levels[b].whole_polygon_normals, rgb, normalMode);
  }
}

// The arrow is modelled along the local z axis from the origin and then placed by the frame made
// from direction. Shaft and head together measure length, and size is the radius of the head's
// base.
void AddArrowSolid(eDBody* body, const float origin[3], const float direction[3], float length, float size,
                   const float rgb[3]) {
  if (body == nullptr || origin == nullptr || direction == nullptr) return;
  double frame[16] = {};
  BuildFrameMatrix(frame, direction, nullptr, nullptr);
  const float pi = 3.14159265358979f;
  // Shaft: five flat sides, each point with its outward radial normal;
  // normals turn with the arrow, so that lighting sees the placed shape.
  const float r = 0.25f * size, h = length - 2.5f * size;
  std::vector<float> shaft, shaftNormals;
  float a = 0.0f;
  for (int k = 0; k < 5; ++k) {
    const float b = a + 2.0f * pi / 5.0f;
    const float side[12] = {r * std::cos(a), r * std::sin(a), 0.0f, r * std::cos(a), r * std::sin(a), h,
                            r * std::cos(b), r * std::sin(b), h,    r * std::cos(b), r * std::sin(b), 0.0f};
    for (int v = 0; v < 4; ++v) {
      const eDPt3d p = Place(frame, origin, side[3 * v], side[3 * v + 1], side[3 * v + 2]);
      shaft.insert(shaft.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
      // The shaft's axis is the local z axis, so a corner's own x and y already point outward; z
      // is 0 because the sides run parallel to the axis.
      Turn(frame, side[3 * v], side[3 * v + 1], 0.0f, &shaftNormals);
    }
    // The next side starts at exactly the angle where this one ended, so neighbouring sides meet
    // without a gap.
    a = b;
  }
  // Five sides of four corners make the 20 vertices, each with its own normal, as perVertex
  // requires.
  AddQuadFacets(body, 20, shaft.data(), shaftNormals.data(), rgb, 1, true);
  // Head: a side and a base triangle per segment, lifted by the shaft.
  const float height = 2.5f * size;
  std::vector<float> head, headNormals;
  // Adds a vertex and its normal together, which keeps the two arrays parallel. Only the position
  // is raised by h; the normal is just turned.
  auto put = [&](float x, float y, float z, float nx, float ny, float nz) {
    const eDPt3d p = Place(frame, origin, x, y, z + h);
    head.insert(head.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    Turn(frame, nx, ny, nz, &headNormals);
  };
  const float slope = size * size / height;
  for (int k = 0; k < 7; ++k) {
    const float a0 = -2.0f * pi * k / 7.0f, a1 = -2.0f * pi * (k + 1) / 7.0f;
    const float x0 = size * std::cos(a0), y0 = size * std::sin(a0), x1 = size * std::cos(a1), y1 = size * std::sin(a1);
    put(x0, y0, 0.0f, std::cos(a0), std::sin(a0), slope);
    // The tip belongs to all seven segments and has no single normal, so each segment uses the
    // mean of its two edge directions there.
    put(0.0f, 0.0f, height, 0.5f * (std::cos(a0) + std::cos(a1)), 0.5f * (std::sin(a0) + std::sin(a1)), slope);
    put(x1, y1, 0.0f, std::cos(a1), std::sin(a1), slope);
    // The base repeats the rim points instead of sharing them, because there they need a normal
    // along the axis, pointing back toward the shaft.
    put(x0, y0, 0.0f, 0.0f, 0.0f, -1.0f);
    put(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f);
    put(x1, y1, 0.0f, 0.0f, 0.0f, -1.0f);
  }
  // Seven segments of two triangles make 7 * 6 = 42 vertices; a different segment count must
  // change this number too.
  AddTriangleFacets(body, 42, head.data(), headNormals.data(), rgb, 1, true);
}
