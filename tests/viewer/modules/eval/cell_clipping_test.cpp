// The plot builders' geometry kernel: normals, ordering by angle with and
// without duplicates, interpolation over a triangle (degenerate ones
// included) and the clipping of a triangle by a box.
#include "viewer/eval/cell_clipping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "loaded_cube_in_process.h"
#include "results/interp_fixture.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/w_main.h"
#include "viewer/load/w_r_ort2.h"
#include "wall_store.h"

namespace {

TEST(CellClipping, NormalsOfPolygonsAndTriangles) {
  const double square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  double n[3];
  polygon_unit_normal(square, 4, n);
  EXPECT_DOUBLE_EQ(n[2], 1.0);
  const double line[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  polygon_unit_normal(line, 3, n);
  EXPECT_EQ(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 0.0);
  EXPECT_EQ(triangle_unit_normal(line, n), 0);
  const double tri[9] = {0, 0, 0, 0, 2, 0, 0, 0, 2};
  ASSERT_EQ(triangle_unit_normal(tri, n), 1);
  EXPECT_DOUBLE_EQ(n[0], 1.0);
}

TEST(CellClipping, SortingByAngleAppendsTheCentreOnlyBeyondATriangle) {
  double tri[12] = {1, 0, 0, 0, 1, 0, -1, -1, 0};
  int count = 3;
  sort_polygon_points_by_angle(tri, &count, nullptr, 2, false);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(tri[9], 0.0);
  // Five points about the centroid (0.2, 2e-5): (1, 0) and the point 1e-4
  // rad above it lie 1.25e-4 rad apart; (-1, 0) lies just below -pi.
  const double close = 1e-4;
  const double pts[15] = {-1, 0, 0, 0, -1, 0, 1, 0, 0, std::cos(close), std::sin(close), 0, 0, 1, 0};
  for (bool dedupe : {false, true}) {
    SCOPED_TRACE(dedupe);
    double p[18] = {};
    std::copy(pts, pts + 15, p);
    int n = 5, idx[5] = {};
    sort_polygon_points_by_angle(p, &n, idx, 2, dedupe);
    const std::vector<int> order(idx, idx + n);
    EXPECT_EQ(order, dedupe ? std::vector<int>({0, 1, 2, 4}) : std::vector<int>({0, 1, 2, 3, 4}));
    // The centroid of the points kept follows them.
    double cx = 0.0;
    for (int i = 0; i < n; ++i) cx += p[3 * i] / n;
    EXPECT_DOUBLE_EQ(p[3 * n], cx);
  }
}

struct TriangleCase {
  const char* id;
  double points[9];
  double x[3];
  double expected;
};

TEST(CellClipping, InterpolationOnTriangles) {
  const double values[3] = {1.0, 4.0, 7.0};
  const TriangleCase cases[] = {
      {"vertex 1", {0, 0, 0, 2, 0, 0, 0, 3, 0}, {2, 0, 0}, 4.0},
      {"vertex 2", {0, 0, 0, 2, 0, 0, 0, 3, 0}, {0, 3, 0}, 7.0},
      {"inside", {0, 0, 0, 2, 0, 0, 0, 3, 0}, {1, 1.5, 0}, 1.0 + 1.5 + 3.0},
      {"skew", {0, 0, 0, 2, 0, 0, 1, 1, 0}, {1, 0.5, 0}, 1.0 + 3.0 * 0.25 + 6.0 * 0.5},
      // No area: the vertex mean instead of a division by zero.
      {"zero edge from P0", {0, 0, 0, 0, 0, 0, 0, 3, 0}, {0, 1, 0}, 4.0},
      {"collinear", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {0.5, 0, 0}, 4.0},
      {"opposite", {0, 0, 0, 1, 0, 0, -2, 0, 0}, {0.5, 0, 0}, 4.0},
  };
  for (const TriangleCase& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_NEAR(interpolate_on_triangle(c.points, values, c.x), c.expected, 1e-12);
  }
}

TEST(CellClipping, MediumFilterByMode) {
  CV fluid{}, solid{}, dummy{};
  solid.flags = dummy.flags = CV_SOLID;
  dummy.id = -1;
  EXPECT_EQ(cv_matches_medium(&fluid, nullptr, 0), 1);
  EXPECT_EQ(cv_matches_medium(&fluid, nullptr, 2), 1);
  EXPECT_EQ(cv_matches_medium(&solid, nullptr, 0), 0);
  EXPECT_EQ(cv_matches_medium(&solid, nullptr, 1), 1);
  EXPECT_EQ(cv_matches_medium(&dummy, nullptr, 1), 0);
  EXPECT_EQ(cv_matches_medium(&fluid, nullptr, 3), 0);
}

struct Collected {
  std::vector<std::vector<double>> triangles;
  std::vector<std::vector<double>> values;
};

void collect(const double* p, const double* v, void* context) {
  auto* c = static_cast<Collected*>(context);
  c->triangles.emplace_back(p, p + 9);
  if (v != nullptr) c->values.emplace_back(v, v + 3);
}

double area(const std::vector<double>& t) {
  const double a[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]}, b[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
  const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

TEST(CellClipping, TriangleClippedByABox) {
  const double box[6] = {0, 1, 0, 1, 0, 1};
  const double values[3] = {0.0, 2.0, 2.0};
  {
    SCOPED_TRACE("inside: unchanged, once");
    const double tri[9] = {0.1, 0.1, 0.5, 0.9, 0.1, 0.5, 0.1, 0.9, 0.5};
    Collected c;
    clip_triangle_by_box(collect, tri, nullptr, box, values, &c);
    ASSERT_EQ(c.triangles.size(), 1u);
    EXPECT_EQ(c.triangles[0], std::vector<double>(tri, tri + 9));
    EXPECT_EQ(c.values[0], std::vector<double>(values, values + 3));
  }
  {
    SCOPED_TRACE("half out: the part inside, values linear in x");
    const double tri[9] = {0, 0, 0.5, 2, 0, 0.5, 0, 2, 0.5};  // value = x + y
    Collected c;
    clip_triangle_by_box(collect, tri, nullptr, box, values, &c);
    double total = 0.0;
    for (const auto& t : c.triangles) total += area(t);
    EXPECT_NEAR(total, 1.0, 1e-12);  // x + y <= 2 covers the whole unit square
    for (size_t i = 0; i < c.values.size(); ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(c.values[i][size_t(k)], c.triangles[i][size_t(3 * k)] + c.triangles[i][size_t(3 * k + 1)], 1e-12);
  }
  {
    SCOPED_TRACE("touching in one point: nothing");
    const double tri[9] = {1, 1, 0.5, 2, 1, 0.5, 1, 2, 0.5};
    Collected c;
    clip_triangle_by_box(collect, tri, nullptr, box, values, &c);
    EXPECT_TRUE(c.triangles.empty());
  }
}

}  // namespace

namespace {

// A plane w-face x = 0.3 in base brick (0, 0, 0) of a 2^3 mesh of unit
// bricks, its second cv on the +x side; neighbour (0, 1, 0) refined on
// request.
class PlaneWall {
 public:
  explicit PlaneWall(bool refineAcrossYHigh)
      : m_mesh(2, 1.0, refineAcrossYHigh ? std::vector<std::array<int, 3>>{{0, 1, 0}}
                                         : std::vector<std::array<int, 3>>{}) {
    m_types.fill(0);
    m_fractions.fill(0.0);
    for (int e : {4, 5, 6, 7}) m_types[size_t(e)] = 2, m_fractions[size_t(e)] = 0.7;  // x = 1 - 0.7
    for (int e : {2, 3, 9, 11}) m_types[size_t(e)] = 1;                               // edges at x = 1
    Ntyp_fw = m_types.data();
    Sedg_fw = m_fractions.data();
    m_face.fid = 0;
    m_face.r_cv = &base_brick(0, 0, 0)->cv[0];
    m_face.normal[0] = 1.0;
    m_face.crd[0] = 0.3, m_face.crd[1] = 0.5, m_face.crd[2] = 0.5;
    m_face.type = FW_FS;
  }
  ~PlaneWall() {
    Ntyp_fw = nullptr;
    Sedg_fw = nullptr;
  }
  const FACE_W* face() const { return &m_face; }

 private:
  interptest::UniformMesh m_mesh;
  std::array<int8_t, 12> m_types;
  std::array<double, 12> m_fractions;
  FACE_W m_face{};
};

const double kUnitBox[6] = {0, 1, 0, 1, 0, 1};

double polygon_area_xy(const double* p, int n) {
  double a = 0.0;
  for (int i = 0; i < n; ++i) {
    const double* q = p + 3 * ((i + 1) % n);
    a += p[3 * i] * q[1] - q[0] * p[3 * i + 1];
  }
  return std::fabs(a) / 2;
}

TEST(CellClipping, WallFacePolygonGainsTheMidLinesBesideARefinedNeighbour) {
  for (bool refined : {false, true}) {
    SCOPED_TRACE(refined);
    PlaneWall wall(refined);
    double p[3 * kWallPolygonMax];
    EXPECT_EQ(build_wall_face_polygon(wall.face(), p, kUnitBox, false), 4);
    const int n = build_wall_face_polygon(wall.face(), p, kUnitBox, true);
    ASSERT_EQ(n, refined ? 5 : 4);
    bool midpoint = false;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(p[3 * i], 0.3, 1e-15);
      midpoint = midpoint || (p[3 * i + 1] == 1.0 && p[3 * i + 2] == 0.5);
    }
    EXPECT_EQ(midpoint, refined);
  }
}

// Once a results file is bound, the flow services hand out a wall face's
// outline in its own brick (the wall reference parameters box the face by
// it); a caller with room for fewer points gets none, and after the
// results are released the service is gone again.
TEST(CellClipping, WallFaceOutlineReachesTheFlowServices) {
  PlaneWall wall(false);
  bind_field_flow_data();
  double points[8][3];
  ASSERT_EQ(get_face_polygon(wall.face(), points, 8), 4);
  double y_low = 1.0, y_high = 0.0;  // the outline spans the brick across the wall
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(points[i][0], 0.3, 1e-15) << i;
    y_low = std::min(y_low, points[i][1]);
    y_high = std::max(y_high, points[i][1]);
  }
  EXPECT_EQ(y_low, 0.0);
  EXPECT_EQ(y_high, 1.0);
  EXPECT_EQ(get_face_polygon(wall.face(), points, 3), 0);
  release_results_part();
  EXPECT_EQ(FlowServices.face_polygon, nullptr);
  flow_data_reset();
}

void add_area(const double* t, void* context) {
  const double a[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]}, b[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
  const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  *static_cast<double*>(context) += 0.5 * std::sqrt(x * x + y * y + z * z);
}

TEST(CellClipping, WallFaceFanCoversTheFace) {
  PlaneWall wall(false);
  double area = 0.0;
  triangulate_wall_face(add_area, wall.face(), kUnitBox, &area);
  EXPECT_NEAR(area, 1.0, 1e-12);
  area = 0.0;
  triangulate_wall_face(add_area, nullptr, kUnitBox, &area);
  EXPECT_EQ(area, 0.0);
}

TEST(CellClipping, SectionClippedByAWallKeepsOneSideAndTheTrace) {
  PlaneWall wall(false);
  const struct {
    const char* id;
    double points[12];
    int codes[4];
    int flip;
    int count;
    double area;
  } cases[] = {
      // The section z = 0.5 through the four z edges.
      {"second cv's side", {0, 0, .5, 0, 1, .5, 1, 0, .5, 1, 1, .5}, {0, 1, 2, 3}, 0, 4, 0.7},
      {"first cv's side", {0, 0, .5, 0, 1, .5, 1, 0, .5, 1, 1, .5}, {0, 1, 2, 3}, 1, 4, 0.3},
      // A section whose left points lie on the trace keeps them either way.
      {"trace, second side", {.3, 0, .5, 1, 0, .5, 1, 1, .5, .3, 1, .5}, {-3, 2, 3, -4}, 0, 4, 0.7},
      {"trace, first side", {.3, 0, .5, 1, 0, .5, 1, 1, .5, .3, 1, .5}, {-3, 2, 3, -4}, 1, 2, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    double points[15];
    std::copy(c.points, c.points + 12, points);
    int codes[4];
    std::copy(c.codes, c.codes + 4, codes);
    double out[3 * 8];
    int n = -1, outCodes[8];
    clip_section_by_wall_face(wall.face(), kUnitBox, points, 4, codes, 2, c.flip, out, &n, outCodes);
    ASSERT_EQ(n, c.count);
    EXPECT_NEAR(polygon_area_xy(out, n), c.area, 1e-12);
    for (int i = 0; i < n; ++i) {
      if (outCodes[i] < 0) {
        EXPECT_NEAR(out[3 * i], 0.3, 1e-12);  // points on sides lie on the trace
      }
    }
  }
}

}  // namespace

namespace {

TEST(CellClipping, SectionClippedByTheWallsOfACv) {
  PlaneWall wall(false);
  CV* own = wall.face()->r_cv;
  FACE_W* face = const_cast<FACE_W*>(wall.face());
  FACE_W* list[1] = {face};
  CV other{};  // the cv on the face's first side
  other.partial = 1;
  other.brick = own->brick;
  SBrickSection section{};
  const double points[12] = {0, 0, .5, 0, 1, .5, 1, 0, .5, 1, 1, .5};
  std::copy(points, points + 12, section.points);
  section.count = 4;
  std::fill(section.edgePoint, section.edgePoint + 12, -1);
  for (int e = 0; e < 4; ++e) section.edgePoint[e] = e;  // the z edges 0..3 hold points 0..3
  std::copy(kUnitBox, kUnitBox + 6, section.box);
  section.plane = 2;
  double out[3 * (kClipMaxPoints + 1)];
  int n = -1;
  // A whole-brick cv has no walls.
  EXPECT_EQ(clip_section_by_cv_walls(section, out, &n, own), 0);
  own->partial = 0;
  own->fw = list;
  own->n_fw = 1;
  other.fw = list;
  other.n_fw = 1;
  const struct {
    const char* id;
    const CV* cv;
    double area;
  } cases[] = {{"second cv", own, 0.7}, {"first cv", &other, 0.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(clip_section_by_cv_walls(section, out, &n, c.cv), 1);
    ASSERT_EQ(n, 4);
    EXPECT_NEAR(polygon_area_xy(out, n), c.area, 1e-12);
    double cx = 0.0;
    for (int i = 0; i < n; ++i) cx += out[3 * i] / n;
    EXPECT_DOUBLE_EQ(out[3 * n], cx);  // the centroid follows the points
  }
  // A face of a kind that clips nothing leaves the section to the caller.
  face->type = FW_BB_FS;
  EXPECT_EQ(clip_section_by_cv_walls(section, out, &n, own), 0);
  face->type = FW_FS;
  own->fw = nullptr;
  own->n_fw = 0;
  own->partial = -1;
}

}  // namespace

namespace {

// The section polygon of a cv: the cell's rectangle in the plane, cut by
// the cv's walls; domain side faces and repeated faces across to the same
// cv leave it alone.
TEST(CellClipping, SectionPolygonOfACv) {
  PlaneWall wall(false);
  CV* own = wall.face()->r_cv;
  FACE_W* face = const_cast<FACE_W*>(wall.face());
  CV other{};  // the cv on the face's first side
  other.brick = own->brick;
  other.number = 7;
  face->l_cv = &other;
  SViewerState state;
  state.section_axis = 2;
  state.section_position = 0.5;
  double out[3 * kSectionPolygonMax];
  int n = -1;
  section_polygon_of_cv(state, out, &n, own, kUnitBox);
  ASSERT_EQ(n, 4);  // no face list: the whole rectangle
  EXPECT_NEAR(polygon_area_xy(out, n), 1.0, 1e-12);
  for (int i = 0; i < n; ++i) EXPECT_EQ(out[3 * i + 2], 0.5);

  FACE_W side{};
  side.type = FW_FE + 1;
  FACE_W repeated = *face;
  FACE_W* list[3] = {&side, face, &repeated};
  own->fw = list;
  own->n_fw = 3;
  other.fw = list;
  other.n_fw = 3;
  const struct {
    const char* id;
    const CV* cv;
    int8_t type;
    double area;
  } cases[] = {
      {"second cv", own, FW_FS, 0.7},
      {"first cv", &other, FW_FS, 0.3},
      {"type d, second cv", own, FW_D, 0.7},
      {"fluid-fluid, first cv", &other, FW_FF, 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    face->type = c.type;
    section_polygon_of_cv(state, out, &n, c.cv, kUnitBox);
    ASSERT_GE(n, 3);
    EXPECT_NEAR(polygon_area_xy(out, n), c.area, 1e-12);
  }
  // The same wall seen from the other side leaves only the trace: no
  // polygon. As a second type-d face across to the same cv it is skipped.
  face->type = FW_D;
  repeated = *face;
  repeated.l_cv = own;
  repeated.r_cv = &other;
  section_polygon_of_cv(state, out, &n, own, kUnitBox);
  EXPECT_NEAR(polygon_area_xy(out, n), 0.7, 1e-12);
  repeated.type = FW_FS;
  section_polygon_of_cv(state, out, &n, own, kUnitBox);
  EXPECT_EQ(n, 0);
  face->type = FW_FS;
  face->l_cv = nullptr;
  own->fw = nullptr;
  own->n_fw = 0;
}

}  // namespace

namespace {

// The model walls of the loaded cube's middle brick put into the wall
// store, and that brick's one fluid cv made partial with one flat wall
// face across the corner the walls make.
class ModelWallSection : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    evaltest::CubeInProcess::SetUp();
    if (HasFatalFailure()) return;
    const double p[3] = {0.5, 0.5, 0.5};
    brick_ = find_brick_by_point(p, nullptr);
    ASSERT_NE(brick_, nullptr);
    ASSERT_EQ(brick_->n_fluid, 1);
    brick_->get_bounds(box_);
    cv_ = &brick_->cv[0];
    saved_ = *cv_;
    mesh_wall_.type = FW_FS;
    mesh_wall_.r_cv = cv_;
    const double s = std::sqrt(0.5);
    mesh_wall_.normal[0] = mesh_wall_.normal[1] = s;
    for (int a = 0; a < 3; ++a) mesh_wall_.crd[a] = 0.5 * (box_[2 * a] + box_[2 * a + 1]);
    walls_[0] = &mesh_wall_;
    cv_->partial = 0;
    cv_->fw = walls_;
    cv_->n_fw = 1;
  }
  void TearDown() override {
    if (cv_ != nullptr) *cv_ = saved_;
    BLData.Free();
    evaltest::CubeInProcess::TearDown();
  }
  // The brick's section at its middle height, as a convex polygon.
  int Section(double* poly) const {
    const double z = 0.5 * (box_[4] + box_[5]);
    const double pts[12] = {box_[0], box_[2], z, box_[1], box_[2], z, box_[1], box_[3], z, box_[0], box_[3], z};
    std::copy(pts, pts + 12, poly);
    return 4;
  }
  // The wall x = `at` (normal +x) for y in [from, to], or y = `at` (normal
  // +y) for x in [from, to], as two triangles.
  static std::vector<evaltest::STestTriangle> Plane(int axis, float at, bool flipped, float from, float to) {
    auto corner = [&](float u, float w, float* out) {
      out[axis] = at;
      out[1 - axis] = u;
      out[2] = w;
    };
    evaltest::STestTriangle a{}, b{};
    corner(from, -1, a.corners);
    corner(to, -1, a.corners + 3);
    corner(from, 2, a.corners + 6);
    corner(to, 2, b.corners);
    corner(from, 2, b.corners + 3);
    corner(to, -1, b.corners + 6);
    // Counter-clockwise about +x seen from the fluid: the normal is +x for
    // axis 0; axis 1 mirrors the order.
    if (flipped != (axis == 1))
      for (auto* t : {&a, &b})
        for (int k = 0; k < 3; ++k) std::swap(t->corners[3 + k], t->corners[6 + k]);
    return {a, b};
  }
  BRICK* brick_ = nullptr;
  CV* cv_ = nullptr;
  CV saved_{};
  FACE_W mesh_wall_{};
  FACE_W* walls_[1] = {};
  double box_[6] = {};
};

double polygon_area(const double* p, int n) {
  double a = 0.0;
  for (int i = 0; i < n; ++i) {
    const double* u = p + 3 * i;
    const double* v = p + 3 * ((i + 1) % n);
    a += u[0] * v[1] - v[0] * u[1];
  }
  return 0.5 * std::fabs(a);
}

// Where the model walls meet at an edge in the brick, the fluid's section
// is cut by each wall's plane on the side the cv's own wall faces (so the
// walls' stored orientation does not matter); one plane, a concave meeting
// or a solid cell leave the cut to the cv's own faces.
TEST_F(ModelWallSection, ACornerOfTwoWallsCutsTheSectionByEachWall) {
  const float X = float(box_[0] + 0.25 * (box_[1] - box_[0]));
  const float Y = float(box_[2] + 0.25 * (box_[3] - box_[2]));
  const double corner_area = (box_[1] - X) * (box_[3] - Y);
  auto both = [](std::vector<evaltest::STestTriangle> a, const std::vector<evaltest::STestTriangle>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* id;
    std::vector<evaltest::STestTriangle> walls;
    int count;  // -1: the mesh cut stays
    double area;
  } cases[] = {
      {"corner", both(Plane(0, X, false, Y, 2), Plane(1, Y, false, X, 2)), 4, corner_area},
      {"corner, walls stored the other way", both(Plane(0, X, true, Y, 2), Plane(1, Y, true, X, 2)), 4, corner_area},
      {"one plane", Plane(0, X, false, -1, 2), -1, 0.0},
      // A solid corner: the walls end where they meet and the fluid is the
      // union of their sides, which a cut by each plane would lose.
      {"concave", both(Plane(0, X, false, -1, Y), Plane(1, Y, false, -1, X)), -1, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    evaltest::fill_wall_store(c.walls);
    double poly[3 * 64];
    const int n = clip_polygon_by_model_walls(cv_, poly, Section(poly), 63);
    ASSERT_EQ(n, c.count);
    if (n > 0) {
      EXPECT_NEAR(polygon_area(poly, n), c.area, 1e-9 * corner_area);
    }
  }
  evaltest::fill_wall_store(both(Plane(0, X, false, Y, 2), Plane(1, Y, false, X, 2)));
  double poly[3 * 64];
  cv_->flags |= CV_SOLID;
  EXPECT_EQ(clip_polygon_by_model_walls(cv_, poly, Section(poly), 63), -1);
  cv_->flags = saved_.flags;
  cv_->n_fw = 0;  // no wall face tells the fluid side
  EXPECT_EQ(clip_polygon_by_model_walls(cv_, poly, Section(poly), 63), -1);
}

}  // namespace
