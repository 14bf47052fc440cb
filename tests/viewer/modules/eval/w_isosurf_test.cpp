// Isosurfaces on the fixture cube (u = -3y, v = 3x, T = 300 + 10x + 20y +
// 30z in 4 x 4 x 4 cells) and on a 2 x 2 x 2 variant with one base brick
// refined: the planes of linear fields with their areas and orientation,
// colour bands, lines, the requests that are refused or give nothing, and
// a surface without cracks at a refinement interface.
#include "viewer/eval/w_isosurf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "support/box_mesh.h"
#include "support/field_fixture.h"
#include "loaded_cube_in_process.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/viewer_fixture.h"

extern "C" {
int32_t InitUserDLL3();
int32_t LoadFlowField(const void* path);
int32_t set_v_int_arr(int32_t index, int32_t value);
int32_t SetProjectData(IUnknown* project);
void FreeMemory();
}

namespace {

constexpr int32_t kVx = 6, kVy = 7, kTemperature = 3;

double tri_area(const float* t) {
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = double(t[3 + k]) - t[k];
    v[k] = double(t[6 + k]) - t[k];
  }
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// (Q1 - Q0) x (Q2 - Q1) of a stored triangle.
std::array<double, 3> turn(const float* t) {
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = double(t[3 + k]) - t[k];
    v[k] = double(t[6 + k]) - t[3 + k];
  }
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

double level_area(const ISO_LEVEL_RESULT& r) {
  double s = 0;
  for (int32_t i = 0; i < r.triangle_count; ++i) s += tri_area(r.triangles + 9 * i);
  return s;
}

// The area of a band list: quadrilaterals as two triangles.
double band_area(const ISO_BAND_LIST& b) {
  double s = 0;
  for (int32_t i = 0; i + 3 < b.point_count; i += 4) {
    const float* q = b.points + 3 * i;
    float t1[9], t2[9];
    std::memcpy(t1, q, 9 * sizeof(float));
    std::memcpy(t2, q, 3 * sizeof(float));
    std::memcpy(t2 + 3, q + 6, 6 * sizeof(float));
    s += tri_area(t1) + tri_area(t2);
  }
  return s;
}

double segment_length(const ISO_LEVEL_RESULT& r) {
  double s = 0;
  for (int32_t i = 0; i < r.segment_count; ++i) {
    const float* p = r.segments + 6 * i;
    s += std::sqrt(double(p[3] - p[0]) * (p[3] - p[0]) + double(p[4] - p[1]) * (p[4] - p[1]) +
                   double(p[5] - p[2]) * (p[5] - p[2]));
  }
  return s;
}

class Isosurface : public ::testing::Test {
 protected:
  void Load(const testsupport::SFieldSetup& setup = testsupport::default_field()) {
    char tmpl[] = "/tmp/qv_iso_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const std::string field = testsupport::write_field_file((dir_ / "cube.fld").string(), setup);
    ASSERT_FALSE(field.empty());
    project_ = new viewertest::FolderProject(dir_.string());
    SetProjectData(project_);
    ASSERT_EQ(InitUserDLL3(), 1);
    set_v_int_arr(106, 1);
    const std::u16string wide(field.begin(), field.end());
    ASSERT_EQ(LoadFlowField(wide.c_str()), 1);
    // The fixture's writer leaves the region's temperature slot unset.
    for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain->slot_T = testsupport::FIELD_SLOT_T;
    loaded_ = true;
  }
  void TearDown() override {
    FREE_isosurface(&r_);
    if (!loaded_) return;
    FreeMemory();
    SetProjectData(nullptr);
    project_->Release();
    std::filesystem::remove_all(dir_);
  }

  const char16_t* Guid(int32_t id) {
    const CVisualizationParameter* p = VisParams != nullptr ? VisParams->FindByID(id, false) : nullptr;
    if (p == nullptr) return u"";
    std::u16string& g = guids_[id];
    g.assign(p->m_guidText.begin(), p->m_guidText.end());
    return g.c_str();
  }

  // A request for one level of a parameter in the box [lo, hi]^3, clipped.
  ISO_SURFACE& Request(int32_t id, double level, float lo = 0.25f, float hi = 0.75f) {
    r_ = ISO_SURFACE{};
    r_.param_guid = Guid(id);
    r_.levels[0] = level;
    r_.level_count = 1;
    r_.clip_to_box = 1;
    for (int a = 0; a < 3; ++a) {
      r_.box[2 * a] = lo;
      r_.box[2 * a + 1] = hi;
    }
    return r_;
  }

  // Prepare, every slab, and the slab count; `collected` of each slab.
  int32_t Build(std::vector<bool>* collected = nullptr) {
    const int32_t n = get_isosurface_prepare(&r_);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(get_isosurface_loop(i), 1);
      if (collected != nullptr) collected->push_back(IsoSurfaceBuilder.collected);
    }
    return n;
  }

  std::filesystem::path dir_;
  viewertest::FolderProject* project_ = nullptr;
  bool loaded_ = false;
  ISO_SURFACE r_{};
  std::map<int32_t, std::u16string> guids_;
};

TEST_F(Isosurface, YVelocityPlaneInTheBoxFacesRisingValues) {
  Load();
  ISO_SURFACE& r = Request(kVy, 1.2);
  r.draw_lines = 1;
  r.lines_by_spacing = 1;
  r.line_spacing = 0.1f;
  ASSERT_EQ(Build(), 1);
  ASSERT_NE(r.results, nullptr);
  const ISO_LEVEL_RESULT& res = r.results[0];
  ASSERT_GT(res.triangle_count, 0);
  EXPECT_EQ(res.bands, nullptr);
  for (int32_t i = 0; i < res.triangle_count; ++i) {
    const float* t = res.triangles + 9 * i;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t[3 * k], 0.4, 1e-6);
    const auto g = turn(t);
    EXPECT_GT(g[0], 0) << "triangle " << i;
  }
  EXPECT_NEAR(level_area(res), 0.25, 1e-6);
  // Five y-planes and five z-planes of 0.5 each; the plane x = 0.4 itself
  // lies on no line plane's upper side only.
  EXPECT_NEAR(segment_length(res), 5.0, 1e-5);
  for (int32_t i = 0; i < res.segment_count; ++i) {
    EXPECT_NEAR(res.segment_normals[3 * i], 1.0, 1e-6);
    EXPECT_NEAR(res.segment_normals[3 * i + 1], 0.0, 1e-6);
    EXPECT_NEAR(res.segment_normals[3 * i + 2], 0.0, 1e-6);
  }
}

// The same plane when the solver's unknowns are numbered otherwise than the
// mesh's cvs: the per-cv extremes of the reject test go by the unknown.
TEST_F(Isosurface, YVelocityPlaneWithUnknownsInAnotherOrder) {
  testsupport::SFieldSetup setup = testsupport::default_field();
  setup.reverse_ids = true;
  Load(setup);
  ASSERT_NE(CV_arr[0]->id, CV_arr[0]->number);
  Request(kVy, 1.2);
  ASSERT_EQ(Build(), 1);
  EXPECT_NEAR(level_area(r_.results[0]), 0.25, 1e-6);
}

TEST_F(Isosurface, TemperatureObliquePlane) {
  Load();
  Request(kTemperature, 330.0);
  ASSERT_EQ(Build(), 1);
  const ISO_LEVEL_RESULT& res = r_.results[0];
  EXPECT_NEAR(level_area(res), std::sqrt(14.0) / 12.0, 1e-6);
  const double s14 = std::sqrt(14.0);
  for (int32_t i = 0; i < res.triangle_count; ++i) {
    const float* t = res.triangles + 9 * i;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t[3 * k] + 2.0 * t[3 * k + 1] + 3.0 * t[3 * k + 2], 3.0, 1e-5);
    // The plane passes through sample points of the bricks (value equal to
    // the level): tetrahedra there give triangles without area or normal.
    if (tri_area(t) < 1e-12) continue;
    auto g = turn(t);
    const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    EXPECT_NEAR(g[0] / len, 1 / s14, 1e-4);
    EXPECT_NEAR(g[1] / len, 2 / s14, 1e-4);
    EXPECT_NEAR(g[2] / len, 3 / s14, 1e-4);
  }
}

TEST_F(Isosurface, ColourBandsOfTheXVelocityPerVertex) {
  Load();
  ISO_SURFACE& r = Request(kVy, 1.2);
  r.colour_by_param = 1;
  r.colour_per_vertex = 1;
  r.colour_guid = Guid(kVx);
  r.band_count = 3;
  r.colour_min = -2.25;
  r.colour_max = -0.75;
  ASSERT_EQ(Build(), 1);
  const ISO_LEVEL_RESULT& res = r.results[0];
  EXPECT_EQ(res.triangle_count, 0);
  ASSERT_NE(res.bands, nullptr);
  for (int b = 0; b < 3; ++b) EXPECT_NEAR(band_area(res.bands[b]), 1.0 / 12.0, 1e-6) << "band " << b;
  EXPECT_EQ(res.bands[3].point_count, 0);
  // Every piece runs counter-clockwise seen from +x (the side of higher Vy).
  for (int b = 0; b < 3; ++b)
    for (int32_t i = 0; i + 3 < res.bands[b].point_count; i += 4) EXPECT_GE(turn(res.bands[b].points + 3 * i)[0], 0);
}

TEST_F(Isosurface, ColourPerControlVolumeAndCollapsedRange) {
  Load();
  ISO_SURFACE& r = Request(kVy, 1.2);
  r.colour_by_param = 1;
  r.colour_guid = Guid(kVx);
  r.band_count = 3;
  r.colour_min = -2.25;
  r.colour_max = -0.75;
  ASSERT_EQ(Build(), 1);
  // One value per cv: the cells' own -3y, -1.125 at y = 0.375 (band 2) and
  // -1.875 at y = 0.625 (band 0), each cv's whole piece in one band.
  EXPECT_NEAR(band_area(r.results[0].bands[2]), 0.125, 1e-6);
  EXPECT_NEAR(band_area(r.results[0].bands[0]), 0.125, 1e-6);
  EXPECT_EQ(r.results[0].bands[1].point_count, 0);
  EXPECT_EQ(r.results[0].bands[3].point_count, 0);
  FREE_isosurface(&r);
  // A range of no width puts everything in band 0.
  r.colour_per_vertex = 1;
  r.colour_min = r.colour_max = -1.5;
  ASSERT_EQ(Build(), 1);
  EXPECT_NEAR(band_area(r.results[0].bands[0]), 0.25, 1e-6);
  for (int b = 1; b <= 3; ++b) EXPECT_EQ(r.results[0].bands[b].point_count, 0);
}

TEST_F(Isosurface, MeshLinesLieOnLowPlanesOfBaseCells) {
  Load();
  ISO_SURFACE& r = Request(kVy, 1.2);
  r.draw_lines = 1;
  r.lines_by_spacing = 0;
  ASSERT_EQ(Build(), 1);
  const ISO_LEVEL_RESULT& res = r.results[0];
  ASSERT_GT(res.segment_count, 0);
  auto on_low_plane = [](float a, float b) {
    for (double X : {0.25, 0.5})
      if (std::fabs(a - X) < 1e-6 && std::fabs(b - X) < 1e-6) return true;
    return false;
  };
  for (int32_t i = 0; i < res.segment_count; ++i) {
    const float* s = res.segments + 6 * i;
    EXPECT_TRUE(on_low_plane(s[1], s[4]) || on_low_plane(s[2], s[5])) << "segment " << i;
  }
  // The lines y = 0.25, 0.5 and z = 0.25, 0.5 across the plane's square.
  EXPECT_NEAR(segment_length(res), 2.0, 1e-5);
}

TEST_F(Isosurface, BadSpacingDrawsNoLines) {
  Load();
  for (float spacing : {0.0f, -0.1f, 1e-7f}) {
    ISO_SURFACE& r = Request(kVy, 1.2);
    r.draw_lines = 1;
    r.lines_by_spacing = 1;
    r.line_spacing = spacing;
    ASSERT_EQ(Build(), 1);
    EXPECT_GT(r.results[0].triangle_count, 0);
    EXPECT_EQ(r.results[0].segment_count, 0) << spacing;
    FREE_isosurface(&r);
  }
}

TEST_F(Isosurface, RefusedRequests) {
  Load();
  struct SCase {
    const char* what;
    void (*edit)(ISO_SURFACE&);
  };
  const SCase cases[] = {
      {"17 levels", [](ISO_SURFACE& r) { r.level_count = 17; }},
      {"no level", [](ISO_SURFACE& r) { r.level_count = 0; }},
      {"0 bands", [](ISO_SURFACE& r) { r.colour_by_param = 1; r.band_count = 0; }},
      {"256 bands", [](ISO_SURFACE& r) { r.colour_by_param = 1; r.band_count = 256; }},
      {"unknown parameter", [](ISO_SURFACE& r) { r.param_guid = u"00000000-0000-0000-0000-000000000000"; }},
      {"box beside the mesh", [](ISO_SURFACE& r) { r.box[0] = 2.0f; r.box[1] = 3.0f; }},
      {"box of NaN", [](ISO_SURFACE& r) { r.box[2] = std::nanf(""); }},
  };
  for (const SCase& c : cases) {
    ISO_SURFACE& r = Request(kVy, 1.2);
    r.colour_guid = Guid(kVx);
    r.band_count = 3;
    c.edit(r);
    EXPECT_EQ(get_isosurface_prepare(&r), 0) << c.what;
    EXPECT_EQ(r.results, nullptr) << c.what;
    EXPECT_EQ(get_isosurface_loop(0), 0) << c.what;
  }
  // A box wholly outside after a good request does not re-use its range.
  Request(kVy, 1.2, 0.0f, 1.0f);
  ASSERT_EQ(get_isosurface_prepare(&r_), 1);
  FREE_isosurface(&r_);
  r_.box[4] = 5.0f;
  r_.box[5] = 6.0f;
  EXPECT_EQ(get_isosurface_prepare(&r_), 0);
  // Slabs outside the count, and free with nothing or twice.
  Request(kVy, 1.2);
  ASSERT_EQ(get_isosurface_prepare(&r_), 1);
  EXPECT_EQ(get_isosurface_loop(-1), 0);
  EXPECT_EQ(get_isosurface_loop(1), 0);
  EXPECT_EQ(get_isosurface_loop(0), 1);
  FREE_isosurface(nullptr);
  FREE_isosurface(&r_);
  EXPECT_EQ(r_.results, nullptr);
  FREE_isosurface(&r_);
  EXPECT_EQ(get_isosurface_loop(0), 0);
}

TEST_F(Isosurface, ALevelAboveTheFieldCollectsNothing) {
  Load();
  Request(kVy, 10.0, 0.0f, 1.0f);
  r_.levels[1] = 1.2;  // a second level that the field has, for contrast
  r_.level_count = 2;
  std::vector<bool> collected;
  ASSERT_EQ(Build(&collected), 1);
  EXPECT_EQ(r_.results[0].triangle_count, 0);
  EXPECT_GT(r_.results[1].triangle_count, 0);
  FREE_isosurface(&r_);
  r_.level_count = 1;
  collected.clear();
  ASSERT_EQ(Build(&collected), 1);
  EXPECT_EQ(r_.results[0].triangle_count, 0);
  for (bool c : collected) EXPECT_FALSE(c);
}

TEST_F(Isosurface, SlabsAlongTheLongestAxis) {
  testsupport::SFieldSetup setup = testsupport::default_field();
  setup.cells[0] = 3;
  setup.cells[1] = 9;
  setup.cells[2] = 9;
  Load(setup);
  Request(kVy, 1.2, 0.0f, 1.0f);
  // nine cells on y and z: three slabs of four layers, cut along y.
  EXPECT_EQ(Build(), 3);
  EXPECT_EQ(IsoSurfaceBuilder.sweep_axis, 1);
  EXPECT_GT(r_.results[0].triangle_count, 0);
}

TEST_F(Isosurface, TetrahedronAtTheLevelGivesNothing) {
  Load();
  Request(kVy, 1.0);
  ASSERT_EQ(get_isosurface_prepare(&r_), 1);
  IsoSurfaceBuilder.current_cv = nullptr;
  const double P[4][3] = {{0.4, 0.4, 0.4}, {0.6, 0.4, 0.4}, {0.4, 0.6, 0.4}, {0.4, 0.4, 0.6}};
  const double C[4] = {0, 0, 0, 0};
  struct SCase {
    double V[4];
    int32_t triangles;
  };
  const SCase cases[] = {
      {{0.2, 0.5, 1.0, 0.7}, 0},                // largest value equals the level: below
      {{0.2, 0.5, 1.5, 0.7}, 1},                // one corner above
      {{0.2, 1.5, 1.5, 0.7}, 2},                // two corners above
      {{0.2, 1.5, std::nan(""), 0.7}, 0},       // a value that is not a number
      {{2.0, 2.0, 2.0, 2.0}, 0},                // all above
  };
  for (const SCase& c : cases) {
    const int32_t before = r_.results[0].triangle_count;
    IsoSurfaceBuilder.March(P, c.V, C, 0);
    EXPECT_EQ(r_.results[0].triangle_count - before, c.triangles) << c.V[0] << " " << c.V[1] << " " << c.V[2];
  }
}

TEST_F(Isosurface, RefinementFaceTriangulations) {
  testsupport::SFieldSetup setup = testsupport::default_field();
  setup.cells[0] = setup.cells[1] = setup.cells[2] = 2;
  setup.refined = {{0, 0, 0}};
  Load(setup);
  Request(kTemperature, 330.0, 0.0f, 1.0f);
  ASSERT_EQ(get_isosurface_prepare(&r_), 1);
  CIsoSurfaceBuilder& b = IsoSurfaceBuilder;
  uint8_t tris[8][3];
  // The base brick (1, 0, 0) has the refined brick across x-.
  BRICK* coarse = testsupport::box_brick(1, 0, 0);
  testsupport::brick_key(coarse, b.key);
  b.AnalyseNeighbours(coarse);
  EXPECT_EQ(b.FaceTriangles(0, 0, tris), 8);
  EXPECT_EQ(b.FaceTriangles(0, 1, tris), 2);
  // The four faces that share an edge with x- carry its midpoint: one split
  // edge each, three triangles.
  for (int a : {1, 2}) EXPECT_EQ(b.FaceTriangles(a, 0, tris), 3) << a;
  // The low-low quarter of x+ on the fine side splits along R2-R6, the
  // low-high quarter along R0-R4.
  BRICK* fine = &testsupport::box_brick(0, 0, 0)->next[1];  // x high, y low, z low
  testsupport::brick_key(fine, b.key);
  b.AnalyseNeighbours(fine);
  ASSERT_EQ(b.FaceTriangles(0, 1, tris), 2);
  EXPECT_EQ(b.diagonal[1], 0);
  BRICK* fine_y = &testsupport::box_brick(0, 0, 0)->next[1 + 2];  // x high, y high, z low
  testsupport::brick_key(fine_y, b.key);
  b.AnalyseNeighbours(fine_y);
  EXPECT_EQ(b.diagonal[1], 1);
}

// Triangles of the refined box, welded at 1e-7: every edge inside the box
// belongs to exactly two triangles.
TEST_F(Isosurface, NoCrackAtARefinementInterface) {
  testsupport::SFieldSetup setup = testsupport::default_field();
  setup.cells[0] = setup.cells[1] = setup.cells[2] = 2;
  setup.refined = {{0, 1, 0}};  // the plane x + 2y + 3z = 3 crosses it and its neighbours
  Load(setup);
  const float lo = 0.15f, hi = 0.85f;
  Request(kTemperature, 330.0, lo, hi);
  ASSERT_EQ(Build(), 1);
  const ISO_LEVEL_RESULT& res = r_.results[0];
  ASSERT_GT(res.triangle_count, 0);
  std::vector<std::array<double, 3>> vertices;
  auto weld = [&](const float* p) {
    for (size_t i = 0; i < vertices.size(); ++i)
      if (std::fabs(vertices[i][0] - p[0]) < 1e-7 && std::fabs(vertices[i][1] - p[1]) < 1e-7 &&
          std::fabs(vertices[i][2] - p[2]) < 1e-7)
        return i;
    vertices.push_back({p[0], p[1], p[2]});
    return vertices.size() - 1;
  };
  std::map<std::pair<size_t, size_t>, int> edges;
  for (int32_t t = 0; t < res.triangle_count; ++t) {
    size_t v[3];
    for (int k = 0; k < 3; ++k) v[k] = weld(res.triangles + 9 * t + 3 * k);
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;  // collapsed by the weld
    for (int k = 0; k < 3; ++k) ++edges[{std::min(v[k], v[(k + 1) % 3]), std::max(v[k], v[(k + 1) % 3])}];
  }
  auto box_sides = [&](size_t i) {
    int sides = 0;
    for (int a = 0; a < 3; ++a) {
      if (std::fabs(vertices[i][a] - lo) < 1e-6) sides |= 1 << (2 * a);
      if (std::fabs(vertices[i][a] - hi) < 1e-6) sides |= 2 << (2 * a);
    }
    return sides;
  };
  int inner = 0;
  for (const auto& [e, n] : edges) {
    if (box_sides(e.first) & box_sides(e.second)) continue;  // an edge along the box's boundary
    ++inner;
    EXPECT_EQ(n, 2) << "edge (" << vertices[e.first][0] << "," << vertices[e.first][1] << "," << vertices[e.first][2]
                    << ")-(" << vertices[e.second][0] << "," << vertices[e.second][1] << ","
                    << vertices[e.second][2] << ")";
  }
  EXPECT_GT(inner, 20);
}

}  // namespace

namespace {

// The walls of a control volume clip each triangle: a table of walls of a
// stand-in cv and the area kept of the triangle (0,0,0), (1,0,0), (0,1,0).
TEST_F(Isosurface, WallsOfTheControlVolumeClipTheTriangle) {
  Load();
  Request(kVy, 1.2, 0.0f, 1.0f);
  r_.clip_to_box = 0;
  ASSERT_EQ(get_isosurface_prepare(&r_), 1);
  // A wall's normal points from its l_cv into its r_cv; `inward` points
  // into the cv whichever side it is on.
  struct SWall {
    int8_t type;
    double crd[3];
    double inward[3];
    bool cv_is_r;  // the cv is the wall's r_cv
  };
  struct SCase {
    const char* what;
    std::vector<SWall> walls;
    double area;
    int32_t triangles;
  };
  const SCase cases[] = {
      {"no eligible wall", {{2, {0.5, 0, 0}, {1, 0, 0}, false}}, 0.5, 1},
      {"wholly inside the first wall, a later one not tested",
       {{0, {-1, 0, 0}, {1, 0, 0}, false}, {1, {0.5, 0, 0}, {1, 0, 0}, false}},
       0.5,
       1},
      {"wholly outside", {{3, {2, 0, 0}, {1, 0, 0}, false}}, 0.0, 0},
      {"one corner inside", {{0, {0.25, 0, 0}, {1, 0, 0}, false}}, 0.28125, 1},
      {"one corner outside: two pieces", {{1, {0.5, 0, 0}, {-1, 0, 0}, false}}, 0.375, 2},
      {"the cv on the wall's r_cv side", {{0, {0.5, 0, 0}, {-1, 0, 0}, true}}, 0.375, 2},
      // x < 0.5 leaves (0.5,0.5)-(0.5,0)-(0,0), cut again by x > 0.25 into
      // two, and (0.5,0.5)-(0,0)-(0,1), which comes after the cursor passed
      // the second wall and is stored whole.
      {"the second piece sees only the walls after the first's",
       {{2, {9, 9, 9}, {1, 0, 0}, false}, {0, {0.5, 0, 0}, {-1, 0, 0}, false}, {60, {0.25, 0, 0}, {1, 0, 0}, false}},
       0.125 - 0.03125 + 0.25,
       3},
  };
  const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float n[3] = {0, 0, 1};
  const double colours[3] = {0, 0, 0};
  for (const SCase& c : cases) {
    CV cv{};
    CV other{};
    std::vector<FACE_W> faces(c.walls.size());
    std::vector<FACE_W*> list;
    for (size_t i = 0; i < c.walls.size(); ++i) {
      FACE_W& f = faces[i];
      f = FACE_W{};
      f.type = c.walls[i].type;
      std::memcpy(f.crd, c.walls[i].crd, sizeof f.crd);
      for (int k = 0; k < 3; ++k) f.normal[k] = c.walls[i].cv_is_r ? c.walls[i].inward[k] : -c.walls[i].inward[k];
      f.l_cv = c.walls[i].cv_is_r ? &other : &cv;
      f.r_cv = c.walls[i].cv_is_r ? &cv : &other;
      list.push_back(&f);
    }
    cv.n_fw = uint8_t(list.size());
    cv.fw = list.data();
    FREE_isosurface(&r_);
    ASSERT_EQ(get_isosurface_prepare(&r_), 1);
    IsoSurfaceBuilder.current_cv = &cv;
    IsoSurfaceBuilder.wall_cursor = -1;
    IsoSurfaceBuilder.ClipAndStore(tri, colours, 0, false, n);
    IsoSurfaceBuilder.current_cv = nullptr;
    EXPECT_EQ(r_.results[0].triangle_count, c.triangles) << c.what;
    EXPECT_NEAR(level_area(r_.results[0]), c.area, 1e-7) << c.what;
  }
}

}  // namespace

namespace {

// The pool hands out records from blocks of 100 until 6400, then blocks of
// a sixty-fourth of the capacity; ids outside the index get nothing.
TEST(IsoPool, BlocksIdsAndReset) {
  CIsoPool<ISO_POINT_GROUP> pool;
  ASSERT_TRUE(pool.Init(20000));
  EXPECT_EQ(pool.Capacity(), 100);
  EXPECT_EQ(pool.Take(20000), nullptr);
  EXPECT_EQ(pool.Take(-1), nullptr);
  for (int32_t id = 0; id < 6500; ++id) ASSERT_NE(pool.Take(id), nullptr) << id;
  // 100 per block up to 6500, then 6500 + 6500 / 64.
  EXPECT_EQ(pool.Capacity(), 6500);
  EXPECT_EQ(pool.Blocks(), 65);
  ISO_POINT_GROUP* last = pool.Take(6500);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(pool.Capacity(), 6500 + 6500 / 64);
  EXPECT_EQ(pool.Take(6500), last);
  EXPECT_EQ(pool.Find(6500), last);
  const double p[3] = {1, 2, 3};
  for (int k = 0; k < 40; ++k) ASSERT_TRUE(last->Append(6500, uint8_t(k % 27), p));
  EXPECT_EQ(last->count, 40);
  EXPECT_EQ(last->entries.count, 0);
  EXPECT_GE(last->entries.allocated, 40);
  ASSERT_TRUE(pool.Reset());
  EXPECT_EQ(pool.Find(6500), nullptr);
  EXPECT_EQ(pool.Capacity(), 100);
  pool.Free();
  EXPECT_FALSE(pool.Ready());
  EXPECT_EQ(pool.Take(0), nullptr);
}

TEST_F(Isosurface, ASecondPrepareReplacesTheFirstResults) {
  Load();
  Request(kVy, 1.2);
  ASSERT_EQ(Build(), 1);
  const int32_t first = r_.results[0].triangle_count;
  ASSERT_GT(first, 0);
  // Without free: the record's results go back to the library first.
  ASSERT_EQ(Build(), 1);
  EXPECT_EQ(r_.results[0].triangle_count, first);
}

}  // namespace

namespace {

// The cube with its two high-x layers of base cells (x in [0.5, 1]) a
// conducting solid whose temperature is 400 + 100x at the cv centres,
// written and loaded with its solids (the fluid stays 300 .. 360 K).
testsupport::SFieldSetup solid_half_field() {
  testsupport::SFieldSetup setup = testsupport::default_field();
  for (int32_t i = 2; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t k = 0; k < 4; ++k) setup.solid.push_back({i, j, k});
  setup.solid_temperature = [](const double* c) { return 400.0 + 100.0 * c[0]; };
  return setup;
}

constexpr int32_t kSolidTemperature = 75;

// The solid pass: 480 K lies inside the solid only (the fluid stays below
// 360 K), where the solid's interpolated temperature varies along x alone.
// Both the solid's own parameter and Temperature (fluid and solid) give one
// plane across the whole cross-section, facing +x, on which the field
// evaluated at every vertex is the level.
TEST_F(Isosurface, SolidPassFindsTheLevelInAConductingSolid) {
  Load(solid_half_field());
  ASSERT_GT(nCV_solid, 0);
  ASSERT_NE(solid_conduction_flag, 0);
  for (int32_t id : {kSolidTemperature, kTemperature}) {
    SCOPED_TRACE(id);
    Request(id, 480.0, 0.0f, 1.0f);
    ASSERT_EQ(Build(), 1);
    EXPECT_EQ(r_.solid_pass, 1);
    const ISO_LEVEL_RESULT& res = r_.results[0];
    ASSERT_GT(res.triangle_count, 0);
    const double x0 = res.triangles[0];
    EXPECT_GT(x0, 0.5);
    EXPECT_LT(x0, 1.0);
    for (int32_t i = 0; i < res.triangle_count; ++i) {
      const float* t = res.triangles + 9 * i;
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(t[3 * k], x0, 1e-6) << "triangle " << i;
        const double p[3] = {t[3 * k], t[3 * k + 1], t[3 * k + 2]};
        double value = 0.0;
        ASSERT_TRUE(evaltest::solid_temperature_at(p, &value)) << "triangle " << i;
        EXPECT_NEAR(value, 480.0, 1e-4) << "triangle " << i;
      }
      EXPECT_GT(turn(t)[0], 0) << "triangle " << i;
    }
    EXPECT_NEAR(level_area(res), 1.0, 1e-6);
    FREE_isosurface(&r_);
  }
  // A level of the fluid only (Temperature 330): the solid pass adds nothing.
  Request(kTemperature, 330.0, 0.0f, 1.0f);
  ASSERT_EQ(Build(), 1);
  const ISO_LEVEL_RESULT& fluid = r_.results[0];
  ASSERT_GT(fluid.triangle_count, 0);
  for (int32_t i = 0; i < fluid.triangle_count; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_LE(fluid.triangles[9 * i + 3 * k], 0.5 + 1e-6) << "triangle " << i;
}

}  // namespace
