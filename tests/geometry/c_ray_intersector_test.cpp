#include "common/geometry/c_ray_intersector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/geom_model.h"
#include "platform/win/qv_rand.h"

namespace {

using geomtest::Model;

struct Ray {
  int ok;
  std::vector<SRayCrossing> crossings;
};

Ray cast(const double* point, int axis, int mode = 0) {
  CRayIntersector ray;
  ray.mode = mode;
  int32_t count = -1;
  Ray result{ray.Intersect(point, axis, &count), {}};
  for (int32_t i = 0; i < count; ++i) result.crossings.push_back(ray.Accepted(i));
  return result;
}

TEST(CRayIntersector, RayThroughABoxCrossesTwiceEntryThenExit) {
  Model model;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
  model.add_box(lo, hi, 3);
  ASSERT_EQ(model.build(), 1) << geomtest::model_log();
  struct Case {
    const char* id;
    double point[3];
    int axis;
    double entry, exit;
  } cases[] = {
      {"x", {0, 0.7, 1.3}, 0, 0, 1},
      {"y", {0.3, -5, 2.9}, 1, 0, 2},
      {"z", {0.9, 1.1, 0}, 2, 0, 3},
      // Through the diagonal shared by two triangles of each face.
      {"shared edge", {0, 2.0 / 3.0, 1.0}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    for (int mode : {0, 1}) {
      Ray r = cast(c.point, c.axis, mode);
      ASSERT_EQ(r.ok, 1);
      ASSERT_EQ(r.crossings.size(), 2u) << "mode " << mode;
      EXPECT_NEAR(r.crossings[0].t, c.entry, 1e-12);
      EXPECT_EQ(r.crossings[0].outward, 0);
      EXPECT_NEAR(r.crossings[1].t, c.exit, 1e-12);
      EXPECT_EQ(r.crossings[1].outward, 1);
    }
  }
  const double outside[3] = {0, 5, 5};
  EXPECT_TRUE(cast(outside, 0).crossings.empty());
}

TEST(CRayIntersector, RayThroughASphereLandsOnTheExactSurface) {
  Model model;
  const double centre[3] = {0.5, -0.25, 2.0};
  model.add_sphere(centre, 1.5, 2);
  ASSERT_EQ(model.build(), 1) << geomtest::model_log();
  const double d = 0.4;
  const double point[3] = {centre[0] + d, centre[1] + 0.3, 0};
  for (int mode : {0, 1}) {
    Ray r = cast(point, 2, mode);
    ASSERT_EQ(r.crossings.size(), 2u) << "mode " << mode;
    const double half = std::sqrt(1.5 * 1.5 - d * d - 0.09);
    EXPECT_NEAR(r.crossings[0].t, centre[2] - half, 1e-10);
    EXPECT_NEAR(r.crossings[1].t, centre[2] + half, 1e-10);
    EXPECT_EQ(r.crossings[0].outward, 0);
    EXPECT_EQ(r.crossings[1].outward, 1);
  }
}

TEST(CRayIntersector, RayTangentToASphereHasNoCrossing) {
  Model model;
  const double centre[3] = {0, 0, 0};
  model.add_sphere(centre, 1.0, 2);
  ASSERT_EQ(model.build(), 1);
  // (0, 1, 0) is a vertex of the tessellation: the line along x touches
  // the triangles around it and the sphere only there.
  const double point[3] = {-3, 1.0, 0};
  for (int mode : {0, 1}) {
    Ray r = cast(point, 0, mode);
    EXPECT_EQ(r.ok, 1);
    EXPECT_TRUE(r.crossings.empty()) << "mode " << mode;
  }
}

// A box with a stray fin inside: a square at x = 0.5 facing +x, so a ray
// along x meets entry, exit, exit.
void add_box_with_fin(Model& model) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  model.add_box(lo, hi, 2);
  auto surface = std::make_unique<geomtest::FakeSurface>();
  surface->origin[0] = 0.5;
  surface->e1[0] = 0, surface->e1[1] = 1, surface->e1[2] = 0;
  surface->e2[0] = 0, surface->e2[1] = 0, surface->e2[2] = 1;
  geomtest::FakeFace* fin = model.add_face(
      std::move(surface), {0.5, 0.2, 0.2, 0.5, 0.8, 0.2, 0.5, 0.8, 0.8, 0.5, 0.2, 0.2, 0.5, 0.8, 0.8, 0.5, 0.2, 0.8});
  fin->range[0] = fin->range[2] = 0.2;
  fin->range[1] = fin->range[3] = 0.8;
  const double box[6] = {0.5, 0.2, 0.2, 0.5, 0.8, 0.8};
  std::copy(box, box + 6, fin->box);
}

TEST(CRayIntersector, TwoExitsInARowAreResolvedByATestRay) {
  Model model;
  add_box_with_fin(model);
  ASSERT_EQ(model.build(), 1);
  qv_srand(7);
  const double point[3] = {-1, 0.45, 0.55};
  for (int mode : {0, 1}) {
    Ray r = cast(point, 0, mode);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.crossings.size(), 2u) << "mode " << mode;
    EXPECT_NEAR(r.crossings[0].t, 0.0, 1e-12);
    EXPECT_NEAR(r.crossings[1].t, 1.0, 1e-12);
  }
  // A strict intersector rejects the broken alternation instead.
  CRayIntersector strict;
  strict.strict = 1;
  int32_t count = 0;
  EXPECT_EQ(strict.Intersect(point, 0, &count), 0);
}

// A flat square face of the model in the plane normal to `axis` at `at`,
// spanning [lo, hi] on the other two axes; a test ray along `axis` crosses
// it once.
void add_square(Model& model, int axis, double at, const double lo[2], const double hi[2]) {
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  auto surface = std::make_unique<geomtest::FakeSurface>();
  surface->origin[axis] = at;
  std::fill(surface->e1, surface->e1 + 3, 0.0);
  std::fill(surface->e2, surface->e2 + 3, 0.0);
  surface->e1[u] = 1;
  surface->e2[v] = 1;
  std::vector<double> tris(18, at);
  const double corners[6][2] = {{lo[0], lo[1]}, {hi[0], lo[1]}, {hi[0], hi[1]},
                                {lo[0], lo[1]}, {hi[0], hi[1]}, {lo[0], hi[1]}};
  for (int c = 0; c < 6; ++c) {
    tris[3 * size_t(c) + size_t(u)] = corners[c][0];
    tris[3 * size_t(c) + size_t(v)] = corners[c][1];
  }
  geomtest::FakeFace* face = model.add_face(std::move(surface), tris);
  face->range[0] = lo[0], face->range[1] = hi[0], face->range[2] = lo[1], face->range[3] = hi[1];
  for (int k = 0; k < 3; ++k) face->box[k] = face->box[3 + k] = at;
  face->box[u] = lo[0], face->box[3 + u] = hi[0], face->box[v] = lo[1], face->box[3 + v] = hi[1];
}

// Which of two exits in a row stays, decided before or after the test rays:
// the box's exit at x = 1 (B) competes with the fin's exit at x = 0.5 (A).
// In every case a test ray would let B win, so A staying shows the rule.
TEST(CRayIntersector, TwoExitsInARowDecidedByFaceKindCheckOrFallback) {
  constexpr int kBoxPlusX = 1, kFin = 6;
  struct Case {
    const char* id;
    bool boxGeneral, finGeneral;  // faces of a type beyond the analytic ones
    bool failPlusX, failFin;      // the face cannot give its closest point
    double plusXShift;            // uv difference of the box's exit face
    bool blockTestRays;           // faces that give every test ray odd parity
    double exit;
  } cases[] = {
      {"step 1: only the fin is analytic", true, false, false, false, 0, false, 0.5},
      {"step 1: only the box is analytic", false, true, false, false, 0, false, 1.0},
      {"step 2: only the fin is on its face", true, true, true, false, 0, false, 0.5},
      {"step 3: a test ray", true, true, false, false, 0, false, 1.0},
      {"step 4: the smaller uv difference", true, true, false, false, 1e-3, true, 0.5},
      {"step 4: equal checks, B wins", true, true, false, false, 0, true, 1.0},
      {"step 4: the larger projected triangle", true, true, true, true, 0, true, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Model model;
    add_box_with_fin(model);
    if (c.blockTestRays) {
      const double lo[2] = {0.0, 0.5}, hi[2] = {1.0, 1.0};
      add_square(model, 1, 0.7, lo, hi);   // z then x: across y-rays
      const double lo2[2] = {0.5, 0.0}, hi2[2] = {1.0, 1.0};
      add_square(model, 2, 0.3, lo2, hi2);  // x then y: across z-rays
    }
    for (int s = 0; s < 6; ++s)
      if (c.boxGeneral) model.surfaces[size_t(s)]->type = QV_SURFACE_GENERAL;
    if (c.finGeneral) model.surfaces[kFin]->type = QV_SURFACE_GENERAL;
    model.faces[kBoxPlusX]->failClosest = c.failPlusX;
    model.faces[kFin]->failClosest = c.failFin;
    model.surfaces[kBoxPlusX]->uvShift = c.plusXShift;
    ASSERT_EQ(model.build(), 1) << geomtest::model_log();
    qv_srand(7);
    const double point[3] = {-1, 0.45, 0.55};
    Ray r = cast(point, 0);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.crossings.size(), 2u);
    EXPECT_NEAR(r.crossings[0].t, 0.0, 1e-9);
    EXPECT_NEAR(r.crossings[1].t, c.exit, 1e-9);
  }
}

// A line that passes just beside a triangle of a general face, within three
// times the geometry's tolerance of an edge, still finds the surface in the
// surface pass; the triangle pass of mode 0 takes only real hits.
TEST(CRayIntersector, LineNearATriangleEdgeFindsTheSurface) {
  const struct {
    double miss;
    size_t mode0, mode1;  // crossings found
  } cases[] = {{0.0, 2, 2}, {2e-6, 0, 2}, {2.9e-6, 0, 2}, {3.5e-6, 0, 0}, {1e-3, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.miss);
    Model model;
    for (int side = 0; side < 2; ++side) {
      const double x = 1.0 + side;
      auto surface = std::make_unique<geomtest::FakeSurface>();
      surface->type = QV_SURFACE_GENERAL;
      surface->origin[0] = x;
      // Entry face normal -x, exit face +x.
      surface->e1[0] = 0, surface->e1[1] = side ? 1 : 0, surface->e1[2] = side ? 0 : 1;
      surface->e2[0] = 0, surface->e2[1] = side ? 0 : 1, surface->e2[2] = side ? 1 : 0;
      std::vector<double> t = {x, 0, 0, x, 1, 0, x, 0, 1};
      if (side == 1) std::swap_ranges(t.begin() + 3, t.begin() + 6, t.begin() + 6);
      geomtest::FakeFace* face = model.add_face(std::move(surface), t);
      face->range[0] = face->range[2] = -1;
      face->range[1] = face->range[3] = 2;
      const double box[6] = {x, -1, -1, x, 2, 2};
      std::copy(box, box + 6, face->box);
    }
    ASSERT_EQ(model.build(), 1) << geomtest::model_log();
    GeometrySet.items[0].m_Tolerance = 1e-6;
    // Below the edge z = 0 of both triangles.
    const double point[3] = {0, 0.5, -c.miss};
    for (int mode : {0, 1}) {
      Ray r = cast(point, 0, mode);
      ASSERT_EQ(r.ok, 1);
      ASSERT_EQ(r.crossings.size(), mode == 0 ? c.mode0 : c.mode1) << "mode " << mode;
      if (r.crossings.empty()) continue;
      EXPECT_NEAR(r.crossings[0].t, 1.0, 1e-12);
      EXPECT_NEAR(r.crossings[1].t, 2.0, 1e-12);
      EXPECT_EQ(r.crossings[0].outward, 0);
      EXPECT_EQ(r.crossings[1].outward, 1);
    }
  }
}

// A plane's triangle gives its crossing directly only when its hit point
// lies within the tolerance of the line: a distance in the plane across the
// ray, not a test per coordinate. Far from the origin the hit of this
// triangle misses the line by 9.1e-13 on each axis (1.29e-12 in all), so
// the entry is placed on the exact plane instead (real u, v); the exit's
// triangle, wound the other way, hits the line exactly.
TEST(CRayIntersector, PlanarHitMustLieWithinTheToleranceOfTheLine) {
  Model model;
  const double tri[9] = {0, 5042.923828125, 5026.6533203125, 0, 5009.640625, 5037.92333984375,
                         0, 5054.7626953125, 5091.4443359375};
  for (int side = 0; side < 2; ++side) {
    const double x = 1.0 + side;
    auto surface = std::make_unique<geomtest::FakeSurface>();
    surface->origin[0] = x;
    // Entry face normal -x, exit face +x.
    surface->e1[0] = 0, surface->e1[1] = side ? 1 : 0, surface->e1[2] = side ? 0 : 1;
    surface->e2[0] = 0, surface->e2[1] = side ? 0 : 1, surface->e2[2] = side ? 1 : 0;
    std::vector<double> t(tri, tri + 9);
    for (int k = 0; k < 3; ++k) t[3 * k] = x;
    if (side == 1) std::swap_ranges(t.begin() + 3, t.begin() + 6, t.begin() + 6);
    geomtest::FakeFace* face = model.add_face(std::move(surface), t);
    face->range[0] = face->range[2] = 4900;
    face->range[1] = face->range[3] = 5200;
    const double box[6] = {x, 4900, 4900, x, 5200, 5200};
    std::copy(box, box + 6, face->box);
  }
  ASSERT_EQ(model.build(), 1) << geomtest::model_log();
  const double point[3] = {0, 5016.069, 5041.713};
  Ray r = cast(point, 0);
  ASSERT_EQ(r.ok, 1);
  ASSERT_EQ(r.crossings.size(), 2u);
  EXPECT_EQ(r.crossings[0].outward, 0);
  EXPECT_EQ(r.crossings[1].outward, 1);
  EXPECT_NE(r.crossings[0].u, 1000000.0);
  EXPECT_EQ(r.crossings[1].u, 1000000.0);
  EXPECT_NEAR(r.crossings[0].t, 1.0, 1e-9);
  EXPECT_NEAR(r.crossings[1].t, 2.0, 1e-9);
}

TEST(CRayIntersector, ASingleCrossingIsDropped) {
  Model model;
  auto surface = std::make_unique<geomtest::FakeSurface>();
  geomtest::FakeFace* face = model.add_face(std::move(surface), {0, 0, 0, 1, 0, 0, 0, 1, 0});
  face->box[3] = face->box[4] = 1;
  ASSERT_EQ(model.build(), 1);
  const double point[3] = {0.2, 0.2, -1};
  for (int mode : {0, 1}) {
    Ray r = cast(point, 2, mode);
    EXPECT_EQ(r.ok, 1);
    EXPECT_TRUE(r.crossings.empty());
  }
}

TEST(CRayIntersector, NoCurrentGeometryFails) {
  Model model;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  model.add_box(lo, hi, 1);
  ASSERT_EQ(model.build(), 1);
  Geometries.current = 3;
  const double point[3] = {0, 0.5, 0.5};
  EXPECT_EQ(cast(point, 0).ok, 0);
  Geometries.current = 0;
}

TEST(CRayIntersector, CastAxisRayReportsWhetherTheLineChanged) {
  Model model;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  model.add_box(lo, hi, 2);
  ASSERT_EQ(model.build(), 1);
  const int32_t savedFormat = xs_format;
  xs_format = 2;
  CRayIntersector ray;
  xs* line = nullptr;
  const double point[3] = {0.3, 0.6, -1};
  ASSERT_EQ(ray.CastAxisRay(point, 2, 1, &line), 1);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->n, 2);
  ASSERT_NE(line->tind, nullptr);
  EXPECT_GE(line->tind[0], 0);
  EXPECT_EQ(ray.CastAxisRay(point, 2, 1, &line), 0);  // unchanged
  const double miss[3] = {3, 3, 0};
  EXPECT_EQ(ray.CastAxisRay(miss, 2, 1, &line), 1);  // crossings gone
  EXPECT_EQ(line, nullptr);
  EXPECT_EQ(ray.CastAxisRay(miss, 2, 1, &line), 0);
  xs_format = savedFormat;
}

TEST(CRayIntersector, RayAtPointUsesTheGeometrySetOrTheSymmetryAxis) {
  Model model;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  model.add_box(lo, hi, 2);
  ASSERT_EQ(model.build(), 1);
  xs* line = nullptr;
  const double point[3] = {0.5, 0.25, 123.0};
  ASSERT_EQ(RayAtPoint(point, 2, &line), 1);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->n, 2);
  xs_destroy(line);
  line = reinterpret_cast<xs*>(0x1);  // untouched on the symmetry axis
  symmetry_2d_setting = 3;
  EXPECT_EQ(RayAtPoint(point, 2, &line), 1);
  EXPECT_EQ(line, reinterpret_cast<xs*>(0x1));
}

// The threads' half of RayAtPoint: a line whose crossings all lie on
// planes' triangles and alternate gives the crossings RayAtPoint would
// store; a line that needs the exact surface or a pair decision is left to
// RayAtPoint without drawing from the random sequence.
TEST(CRayIntersector, CrossingsOnPlanesMakeRayAtPointsLineOrLeaveItTheLine) {
  Model model;
  add_box_with_fin(model);
  const double centre[3] = {3, 0.5, 3};
  model.add_sphere(centre, 0.5, 2);
  ASSERT_EQ(model.build(), 1) << geomtest::model_log();
  const int32_t savedFormat = xs_format;
  xs_format = 2;
  qv_srand(7);
  const int first_random = qv_rand();
  struct Case {
    const char* id;
    double point[3];
    int axis;
    int kind;
  } cases[] = {
      {"box", {0.3, 0.6, -1}, 2, kRayCrossings},
      {"box beside the fin", {-1, 0.1, 0.9}, 0, kRayCrossings},
      {"miss", {5, 5, 0}, 2, kRayNoLine},
      {"pair decision", {-1, 0.45, 0.55}, 0, kRayInOrder},
      {"exact surface", {3.1, 0.45, 0}, 2, kRayInOrder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CRayIntersector own;
    qv_srand(7);
    ASSERT_EQ(RayCrossingsOnPlanes(&own, c.point, c.axis), c.kind);
    EXPECT_EQ(qv_rand(), first_random);
    if (c.kind == kRayInOrder) continue;
    std::vector<SRayCrossing> found;
    for (int32_t i = 0; i < own.AcceptedCount(); ++i) found.push_back(own.Accepted(i));
    xs* made = nullptr;
    if (!found.empty()) {
      ASSERT_EQ(MakeCrossingLine(found.data(), int32_t(found.size()), &made, -1), 1);
    }
    xs* cast_line = nullptr;
    ASSERT_EQ(RayAtPoint(c.point, c.axis, &cast_line), 1);
    ASSERT_EQ(made == nullptr, cast_line == nullptr);
    if (made == nullptr) continue;
    ASSERT_EQ(made->n, cast_line->n);
    for (int32_t i = 0; i < made->n; ++i) {
      EXPECT_EQ(made->x[i], cast_line->x[i]);
      EXPECT_EQ(made->tind[i], cast_line->tind[i]);
      EXPECT_EQ(xs_uv(made, 2 * i), xs_uv(cast_line, 2 * i));
      EXPECT_EQ(xs_uv(made, 2 * i + 1), xs_uv(cast_line, 2 * i + 1));
    }
    xs_destroy(made);
    xs_destroy(cast_line);
  }
  xs_format = savedFormat;
}

// A host ray service that answers with fixed hits.
class FakeRayService : public geomtest::RefCounted<IRayService> {
 public:
  std::vector<double> hits;
  int32_t reportedCount = 0;
  HRESULT IntersectLine(const std::vector<IUnknown*>&, int32_t, const double*, const double*, int32_t, int32_t,
                        double, double, int32_t* count, std::vector<double>* out) override {
    *count = reportedCount;
    *out = hits;
    return S_OK;
  }
};

TEST(CRayIntersector, HostPathKeepsHitsSortedAndChecksTheCount) {
  noGeometryItems = 1;
  FakeRayService service;
  host_ray_path().service = &service;
  // Two hits out of order and one record that is not a crossing.
  service.hits = {0, 0, 4.0, 0, 0, 1, 0, 0, 0x21,  //
                  0, 0, 1.0, 0, 0, -1, 0, 0, 0x11,  //
                  0, 0, 2.0, 0, 0, 1, 0, 0, 0x00};
  service.reportedCount = 3;
  xs* line = nullptr;
  const double point[3] = {0, 0, 0};
  ASSERT_EQ(RayAtPoint(point, 2, &line), 1);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->n, 2);
  EXPECT_EQ(line->x[0], 1.0);
  EXPECT_EQ(line->x[1], 4.0);
  xs_destroy(line);
  // A count beyond the hit data is refused, not read past the end.
  service.reportedCount = 50;
  line = nullptr;
  EXPECT_EQ(RayAtPoint(point, 2, &line), 0);
  EXPECT_EQ(line, nullptr);
  host_ray_path().service = nullptr;
  EXPECT_EQ(RayAtPoint(point, 2, &line), 0);
}

TEST(CRayIntersector, RandomHelperStaysInFifteenBits) {
  qv_srand(12345);
  int largest = 0;
  for (int i = 0; i < 100000; ++i) {
    const int r = qv_rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    largest = std::max(largest, r);
    // The test point of a pair decision stays strictly between the two crossings.
    const double x = (r + 1) / 32769.0;
    ASSERT_GT(x, 0.0);
    ASSERT_LT(x, 1.0);
  }
  EXPECT_GT(largest, 30000);
}

}  // namespace
