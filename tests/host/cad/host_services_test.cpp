// Ray intersection and tessellation of the stand-in host.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <tuple>

#include "host/cad/com_object.h"
#include "host/cad/geometry_db.h"
#include "host/cad/host_body.h"
#include "host/cad/host_face.h"
#include "host/addin/host_model_interface.h"
#include "host/cad/host_services.h"
#include "host/addin/qv_project.h"
#include "host_fixtures.h"
#include "platform/com/safearray.h"

namespace qvhost {
namespace {

using test::BoxModel;
using test::SphereModel;

// Crossings of the box (0..1, 0..2, 0..3) through the ray service, as the
// solver's host path calls it.
std::vector<double> BoxHits(const double origin[3], const double direction[3], int32_t* count) {
  auto model = BoxModel();
  auto rays = ComPtr<IRayService>::attach(CreateRayService(model));
  auto body = ComPtr<IHostBody>::attach(CreateHostBody(model, 0));
  std::vector<IUnknown*> bodies = {body.get()};
  std::vector<double> hits;
  EXPECT_EQ(rays->IntersectLine(bodies, 1, origin, direction, 1, 4, 1e-12, 1e-12, count, &hits), S_OK);
  return hits;
}

TEST(HostRay, LineThroughBoxEntersThenLeaves) {
  struct Case {
    const char* id;
    double origin[3];
    double direction[3];
    double tEntry, tExit;
  } cases[] = {
      {"along x through the middle", {-1e10, 1.0, 1.5}, {1, 0, 0}, 1e10, 1e10 + 1},
      {"along z, origin inside", {0.5, 0.5, 1.0}, {0, 0, 1}, -1.0, 2.0},
      {"along -y", {0.25, 5.0, 2.0}, {0, -1, 0}, 3.0, 5.0},
      {"through an edge of the box", {-2.0, 0.0, 1.0}, {1, 0, 0}, 2.0, 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    int32_t count = -1;
    std::vector<double> hits = BoxHits(c.origin, c.direction, &count);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(hits.size(), 2u * QV_RAY_HIT_DOUBLES);
    EXPECT_EQ(static_cast<int32_t>(hits[8]), QV_RAY_HIT | QV_RAY_ENTRY);
    EXPECT_EQ(static_cast<int32_t>(hits[9 + 8]), QV_RAY_HIT | QV_RAY_EXIT);
    EXPECT_NEAR(hits[6], c.tEntry, 1e-6 * std::max(1.0, std::abs(c.tEntry)));
    EXPECT_NEAR(hits[9 + 6], c.tExit, 1e-6 * std::max(1.0, std::abs(c.tExit)));
    // the outward normal points against the line at the entry
    const double dot = hits[3] * c.direction[0] + hits[4] * c.direction[1] + hits[5] * c.direction[2];
    EXPECT_LT(dot, 0.0);
  }
}

TEST(HostRay, LineMissingOrGrazingTheBodyGivesNothing) {
  auto sphere = SphereModel();  // radius 2 at (1, 1, 1)
  struct Case {
    const char* id;
    double origin[3];
    double direction[3];
  } cases[] = {
      {"tangent to the sphere", {3.0, 1.0, -10.0}, {0, 0, 1}},
      {"tangent at the pole", {-5.0, 1.0, 3.0}, {1, 0, 0}},
      {"passing beside", {3.5, 1.0, -10.0}, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<SRayCrossing> crossings;
    ASSERT_TRUE(IntersectLine(*sphere, {0}, c.origin, c.direction, true, 1e-12, 1e-12, &crossings));
    EXPECT_TRUE(crossings.empty()) << crossings.size() << " crossings, first t " << crossings[0].t;
  }
  // a line just inside the tangent one crosses twice
  std::vector<SRayCrossing> crossings;
  const double origin[3] = {2.9, 1.0, -10.0}, direction[3] = {0, 0, 1};
  ASSERT_TRUE(IntersectLine(*sphere, {0}, origin, direction, true, 1e-12, 1e-12, &crossings));
  ASSERT_EQ(crossings.size(), 2u);
  EXPECT_TRUE(crossings[0].entry);
  EXPECT_FALSE(crossings[1].entry);
}

TEST(HostRay, HalfLineKeepsCrossingsAheadOnly) {
  auto box = BoxModel();
  const double origin[3] = {0.5, 1.0, 1.0}, direction[3] = {0, 0, 2};  // t counts in direction lengths
  std::vector<SRayCrossing> crossings;
  ASSERT_TRUE(IntersectLine(*box, {0}, origin, direction, false, 1e-12, 1e-12, &crossings));
  ASSERT_EQ(crossings.size(), 1u);
  EXPECT_FALSE(crossings[0].entry);
  EXPECT_NEAR(crossings[0].t, 1.0, 1e-9);
}

TEST(HostRay, PipeWallIsCrossedFourTimes) {
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/pipe", nullptr, &error));
  ASSERT_TRUE(project) << error;
  // across the tube at mid length: wall, cavity, wall
  const double origin[3] = {-1.0, 0.0, 0.05}, direction[3] = {1, 0, 0};
  std::vector<SRayCrossing> crossings;
  ASSERT_TRUE(IntersectLine(*project->Model(), {0}, origin, direction, true, 1e-12, 1e-12, &crossings));
  ASSERT_EQ(crossings.size(), 4u);
  const double x[4] = {-0.012, -0.010, 0.010, 0.012};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(crossings[i].point[0], x[i], 1e-9);
    EXPECT_EQ(crossings[i].entry, i % 2 == 0);
  }
}

// The pipe's internal fluid as the capture gets it: one region object.
struct SPipeRegion {
  ComPtr<CQVProject> project;
  ComPtr<IHostBody> region;
};

SPipeRegion PipeRegion() {
  std::string error;
  SPipeRegion pipe;
  pipe.project = ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/pipe", nullptr, &error));
  EXPECT_TRUE(pipe.project) << error;
  if (!pipe.project) return pipe;
  const SGeometryDef& fluid = pipe.project->Geometries()[0];
  EXPECT_TRUE(fluid.enclosed);
  pipe.region = ComPtr<IHostBody>::attach(
      CreateEnclosedRegion(pipe.project->Model(), {fluid.bodies, fluid.boundary, fluid.bound, {}}));
  return pipe;
}

// The solid side of the pipe's fluid is everything but the cavity (radius
// 10 mm, z 5 to 105 mm): rays in the wall or outside the pipe stay solid
// from end to end, and the outer cylinder is no crossing.
TEST(HostRay, InternalFluidRegionIsSolidOutsideTheCavity) {
  SPipeRegion pipe = PipeRegion();
  ASSERT_TRUE(pipe.region);
  auto rays = ComPtr<IRayService>::attach(CreateRayService(pipe.project->Model()));
  const double up[3] = {0, 0, 1}, across[3] = {1, 0, 0};
  const struct {
    double origin[3];
    const double* direction;
    int32_t whole;
    std::vector<double> coordinates;  // along the line's axis; nan for the far ends
    int axis;
  } cases[] = {
      {{0, 0, -1}, up, 1, {NAN, 0.005, 0.105, NAN}, 2},       // along the axis
      {{0.011, 0, -1}, up, 1, {NAN, NAN}, 2},                 // in the wall
      {{-1, 0.0115, 0.05}, across, 1, {NAN, NAN}, 0},         // in the wall, across
      {{-1, 0, 0.05}, across, 1, {NAN, -0.010, 0.010, NAN}, 0},
      {{0, 0, 0.05}, up, 0, {0.105, NAN}, 2},                 // from inside the cavity
      {{0, 0, -1}, up, 0, {-1, 0.005, 0.105, NAN}, 2},        // from below: solid at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.origin[0] << " " << c.origin[1] << " " << c.origin[2]);
    std::vector<IUnknown*> bodies = {pipe.region.get()};
    int32_t count = -1;
    std::vector<double> hits;
    ASSERT_EQ(rays->IntersectLine(bodies, 1, c.origin, c.direction, c.whole, 4, 1e-12, 1e-12, &count, &hits), S_OK);
    ASSERT_EQ(count, static_cast<int32_t>(c.coordinates.size()));
    for (int32_t i = 0; i < count; ++i) {
      const double* hit = &hits[static_cast<size_t>(9 * i)];
      EXPECT_EQ(static_cast<int32_t>(hit[8]), QV_RAY_HIT | (i % 2 == 0 ? QV_RAY_ENTRY : QV_RAY_EXIT)) << i;
      EXPECT_EQ(hit[7], 0.0);
      if (std::isnan(c.coordinates[i]))
        EXPECT_GT(std::abs(hit[c.axis]), 1.0) << i;
      else
        EXPECT_NEAR(hit[c.axis], c.coordinates[i], 1e-9) << i;
    }
  }
}

// One service casts many lines with the intersector it loaded once per
// body; every answer is the one a freshly loaded intersector gives.
TEST(HostRay, ServiceReusesItsLoadedIntersectorLineAfterLine) {
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/pipe", nullptr, &error));
  ASSERT_TRUE(project) << error;
  auto rays = ComPtr<IRayService>::attach(CreateRayService(project->Model()));
  auto body = ComPtr<IHostBody>::attach(CreateHostBody(project->Model(), 0));
  std::vector<IUnknown*> bodies = {body.get()};
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    const double origin[3] = {-1.0, 0.002 * (k - 6), 0.0095 * k}, direction[3] = {1, 0, 0};
    int32_t count = -1;
    std::vector<double> hits;
    ASSERT_EQ(rays->IntersectLine(bodies, 1, origin, direction, 1, 4, 1e-12, 1e-12, &count, &hits), S_OK);
    std::vector<SRayCrossing> fresh;
    ASSERT_TRUE(IntersectLine(*project->Model(), {0}, origin, direction, true, 1e-12, 1e-12, &fresh));
    ASSERT_EQ(static_cast<size_t>(count), fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
      EXPECT_EQ(hits[i * QV_RAY_HIT_DOUBLES + 0], fresh[i].point[0]);
      EXPECT_EQ(hits[i * QV_RAY_HIT_DOUBLES + 6], fresh[i].t);
    }
  }
}

TEST(HostRay, ForeignBodiesAndBadCountsAreRefused) {
  auto model = BoxModel();
  auto rays = ComPtr<IRayService>::attach(CreateRayService(model));
  const double origin[3] = {0, 0, 0}, direction[3] = {1, 0, 0};
  int32_t count;
  std::vector<double> hits;
  std::vector<IUnknown*> none;
  EXPECT_EQ(rays->IntersectLine(none, 1, origin, direction, 1, 4, 1e-12, 1e-12, &count, &hits), E_INVALIDARG);
  auto notABody = ComPtr<IQVCollection>::attach(CreateCollection({}));
  std::vector<IUnknown*> wrong = {notABody.get()};
  EXPECT_EQ(rays->IntersectLine(wrong, 1, origin, direction, 1, 4, 1e-12, 1e-12, &count, &hits), E_INVALIDARG);
  const double zero[3] = {0, 0, 0};
  std::vector<SRayCrossing> crossings;
  EXPECT_FALSE(IntersectLine(*model, {0}, origin, zero, true, 1e-12, 1e-12, &crossings));
}

// Signed volume of a closed triangulation (divergence theorem), and whether
// every edge is matched by exactly one edge running the other way.
struct MeshCheck {
  double volume = 0.0;
  bool closed = true;
};

MeshCheck CheckTriangles(const std::vector<float>& t) {
  MeshCheck check;
  using Point = std::array<float, 3>;
  std::map<std::pair<Point, Point>, int> edges;
  for (size_t i = 0; i + 9 <= t.size(); i += 9) {
    double a[3] = {t[i], t[i + 1], t[i + 2]}, b[3] = {t[i + 3], t[i + 4], t[i + 5]}, c[3] = {t[i + 6], t[i + 7], t[i + 8]};
    check.volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                     a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0;
    Point p[3] = {{t[i], t[i + 1], t[i + 2]}, {t[i + 3], t[i + 4], t[i + 5]}, {t[i + 6], t[i + 7], t[i + 8]}};
    for (int k = 0; k < 3; ++k) ++edges[{p[k], p[(k + 1) % 3]}];
  }
  for (const auto& [edge, n] : edges) {
    auto reverse = edges.find({edge.second, edge.first});
    if (n != 1 || reverse == edges.end() || reverse->second != 1) check.closed = false;
  }
  return check;
}

TEST(HostTessellation, ExampleBodiesAreClosedAndKeepTheirVolume) {
  for (const char* example : {"pipe", "channel"}) {
    SCOPED_TRACE(example);
    std::string error;
    auto project = ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/" + example, nullptr, &error));
    ASSERT_TRUE(project) << error;
    const auto& model = project->Model();
    ComPtr<IGeometryService> service;
    ASSERT_EQ(project->GetGeometryService(service.out()), S_OK);
    for (size_t b = 0; b < model->Bodies().size(); ++b) {
      const SHostBody& body = model->Bodies()[b];
      SCOPED_TRACE(testing::Message() << "body " << b);
      auto hostBody = ComPtr<IHostBody>::attach(CreateHostBody(model, static_cast<int32_t>(b)));
      ComPtr<IHostTessellation> tessellation;
      ASSERT_EQ(service->Tessellate({hostBody.get()}, 1, tessellation.out()), S_OK);
      ASSERT_EQ(tessellation->SetOptions(1, 1), S_OK);
      int32_t count = 0;
      ASSERT_EQ(tessellation->GetTriangleCount(&count), S_OK);
      std::vector<float> triangles, normals;
      ASSERT_EQ(tessellation->GetTriangles(&triangles, &normals), S_OK);
      ASSERT_EQ(triangles.size(), 9u * count);
      ASSERT_EQ(normals.size(), 3u * count);
      MeshCheck check = CheckTriangles(triangles);
      EXPECT_TRUE(check.closed);
      // The triangles stay within the chord tolerance of the surface, so the
      // volume between them and the surface is at most area x tolerance.
      EXPECT_NEAR(check.volume, body.volume, body.area * model->Tolerance());
      EXPECT_GT(check.volume, 0.0);
    }
  }
}

// The box that the bound faces of an internal problem close.
double BoundBoxVolume(const CQVProject& project) {
  const auto& d = project.Domain();
  const double margin = 0.1 * std::sqrt((d[1] - d[0]) * (d[1] - d[0]) + (d[3] - d[2]) * (d[3] - d[2]) +
                                        (d[5] - d[4]) * (d[5] - d[4]));
  return (d[1] - d[0] + 2 * margin) * (d[3] - d[2] + 2 * margin) * (d[5] - d[4] + 2 * margin);
}

// The region's faces close its solid side: the bound box less the cavity.
TEST(HostTessellation, InternalFluidRegionTrianglesCloseItsSolidSide) {
  SPipeRegion pipe = PipeRegion();
  ASSERT_TRUE(pipe.region);
  const auto& model = pipe.project->Model();
  ComPtr<IGeometryService> service;
  ASSERT_EQ(pipe.project->GetGeometryService(service.out()), S_OK);
  ComPtr<IHostTessellation> tessellation;
  ASSERT_EQ(service->Tessellate({pipe.region.get()}, 1, tessellation.out()), S_OK);
  ASSERT_EQ(tessellation->SetOptions(1, 1), S_OK);
  std::vector<float> triangles, normals;
  ASSERT_EQ(tessellation->GetTriangles(&triangles, &normals), S_OK);
  MeshCheck check = CheckTriangles(triangles);
  EXPECT_TRUE(check.closed);
  const double cavity = 3.14159265358979 * 0.010 * 0.010 * 0.100;
  EXPECT_NEAR(check.volume, BoundBoxVolume(*pipe.project.get()) - cavity, model->Bodies()[0].area * model->Tolerance());
}

std::vector<double> LineHitsAlong(IRayService* rays, const std::vector<IUnknown*>& objects, const double origin[3],
                                  const double direction[3], int axis) {
  int32_t count = -1;
  std::vector<double> hits, along;
  EXPECT_EQ(rays->IntersectLine(objects, static_cast<int32_t>(objects.size()), origin, direction, 1, 4, 1e-12, 1e-12,
                                &count, &hits),
            S_OK);
  for (int32_t i = 0; i < count; ++i) {
    const double* hit = &hits[static_cast<size_t>(9 * i)];
    EXPECT_EQ(static_cast<int32_t>(hit[8]), QV_RAY_HIT | (i % 2 == 0 ? QV_RAY_ENTRY : QV_RAY_EXIT)) << i;
    along.push_back(std::abs(hit[axis]) > 1.0 ? NAN : hit[axis]);
  }
  return along;
}

std::vector<float> GeometryFaceTriangles(IGeometryDB* db, const SGeometryRecord& record) {
  std::vector<float> all;
  for (IModelFace* face : record.faces) {
    SFaceTriangles t;
    EXPECT_EQ(db->GetFaceTriangles(face, &t), S_OK);
    all.insert(all.end(), t.triangles.begin(), t.triangles.end());
  }
  return all;
}

// The channel's geometries as the database hands them to the capture: the
// fluid side of each is the space of the geometries up to it (the cavity,
// then the walls too, then the block too), so that a brick's state in
// geometry g tells whether it lies in geometries 0 to g. A line up through
// the block (x 50, y 20 mm) crosses the bounds of these spaces; the region's
// triangles, from the region object and from the record's faces alike,
// close its solid side.
TEST(HostRay, SolidGeometriesClaimTheSpaceOfTheGeometriesUpToThem) {
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/channel", nullptr, &error));
  ASSERT_TRUE(project) << error;
  const auto& model = project->Model();
  ASSERT_EQ(project->Geometries().size(), 4u);
  auto db = ComPtr<IGeometryDB>::attach(CreateGeometryDB(model, project->Geometries()));
  auto rays = ComPtr<IRayService>::attach(CreateRayService(model));
  ComPtr<IGeometryService> service;
  ASSERT_EQ(project->GetGeometryService(service.out()), S_OK);
  const double block = 0.020 * 0.016 * 0.010, outer = 0.100 * 0.040 * 0.040, cavity = 0.096 * 0.036 * 0.036;
  const struct {
    std::vector<double> z;
    double claimed;
  } cases[] = {{{NAN, 0.002, 0.006, 0.016, 0.038, NAN}, cavity - block},
               {{NAN, 0.0, 0.006, 0.016, 0.040, NAN}, outer - block},
               {{NAN, 0.0, 0.040, NAN}, outer}};
  const double origin[3] = {0.050, 0.020, -1.0}, up[3] = {0, 0, 1};
  const double slack = (model->Bodies()[0].area + model->Bodies()[1].area) * model->Tolerance();
  for (int32_t g = 0; g < 3; ++g) {
    SCOPED_TRACE(testing::Message() << "geometry " << g);
    SGeometryRecord record;
    ASSERT_EQ(db->GetGeometry(g, &record), S_OK);
    ASSERT_EQ(record.bodies.size(), 1u);
    const std::vector<double> z = LineHitsAlong(rays.get(), {record.bodies[0]}, origin, up, 2);
    ASSERT_EQ(z.size(), cases[g].z.size());
    for (size_t i = 0; i < z.size(); ++i)
      if (std::isnan(cases[g].z[i]))
        EXPECT_TRUE(std::isnan(z[i])) << i;
      else
        EXPECT_NEAR(z[i], cases[g].z[i], 1e-9) << i;
    double volume = 0.0;
    ASSERT_EQ(record.bodies[0]->GetVolume(&volume), S_OK);
    EXPECT_NEAR(volume, cases[g].claimed, 1e-9);
    ComPtr<IHostTessellation> tessellation;
    ASSERT_EQ(service->Tessellate({record.bodies[0]}, 1, tessellation.out()), S_OK);
    std::vector<float> triangles, normals;
    ASSERT_EQ(tessellation->GetTriangles(&triangles, &normals), S_OK);
    for (const auto& t : {triangles, GeometryFaceTriangles(db.get(), record)}) {
      MeshCheck check = CheckTriangles(t);
      EXPECT_TRUE(check.closed);
      EXPECT_NEAR(check.volume, BoundBoxVolume(*project.get()) - cases[g].claimed, slack);
    }
    ReleaseGeometryRecord(record);
  }
}

// The slot's two plates as the solids of an external problem: the fluid
// is the space around them, the first plate's geometry the space that the
// fluid and that plate leave (the other plate), and the last plate's, with
// nothing left, a space beyond the domain: its triangles are a box facing
// into the domain, so that the capture gets a closed geometry whose every
// cell lies on its fluid side. A line up through both plates (x, y 30 mm)
// crosses each geometry's solid side where it should.
TEST(HostRay, LastSolidOfAnExternalProblemLiesBeyondTheDomain) {
  test::TempFolder folder;
  std::filesystem::copy_file(test::ExamplesDir() + "/slot/slot.step", folder.Path() / "slot.step");
  folder.Write("project.json", R"({"version": 1, "model": "slot.step", "problem": "external",
    "heat_conduction_in_solids": true,
    "solids": [{"body": "Lower", "material": "Aluminum"}, {"body": "Upper", "material": "Aluminum"}],
    "domain": {"min": [0.01, 0.01, 0.005], "max": [0.05, 0.05, 0.035]}})");
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(folder.Path().string(), nullptr, &error));
  ASSERT_TRUE(project) << error;
  ASSERT_EQ(project->Geometries().size(), 4u);
  auto db = ComPtr<IGeometryDB>::attach(CreateGeometryDB(project->Model(), project->Geometries()));
  auto rays = ComPtr<IRayService>::attach(CreateRayService(project->Model()));
  const double plate = 0.06 * 0.06 * 0.015;
  const struct {
    std::vector<double> z;
    double solidVolume;  // signed: a solid side beyond the box counts its volume negative
  } cases[] = {{{0.0, 0.015, 0.025, 0.040}, 2 * plate},
               {{0.025, 0.040}, plate},
               {{}, -BoundBoxVolume(*project.get())}};
  const double origin[3] = {0.030, 0.030, -1.0}, up[3] = {0, 0, 1};
  for (int32_t g = 0; g < 3; ++g) {
    SCOPED_TRACE(testing::Message() << "geometry " << g);
    SGeometryRecord record;
    ASSERT_EQ(db->GetGeometry(g, &record), S_OK);
    const std::vector<IUnknown*> objects(record.bodies.begin(), record.bodies.end());
    const std::vector<double> z = LineHitsAlong(rays.get(), objects, origin, up, 2);
    ASSERT_EQ(z.size(), cases[g].z.size());
    for (size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], cases[g].z[i], 1e-9) << i;
    const MeshCheck check = CheckTriangles(GeometryFaceTriangles(db.get(), record));
    EXPECT_TRUE(check.closed);
    EXPECT_NEAR(check.volume, cases[g].solidVolume, 1e-9);
    ReleaseGeometryRecord(record);
  }
}

TEST(HostTessellation, FaceQueriesOfATessellation) {
  auto model = BoxModel();
  auto service = ComPtr<IGeometryService>::attach(CreateGeometryService(model));
  auto body = ComPtr<IHostBody>::attach(CreateHostBody(model, 0));
  ComPtr<IHostTessellation> tessellation;
  ASSERT_EQ(service->Tessellate({body.get()}, 1, tessellation.out()), S_OK);
  ASSERT_EQ(tessellation->SetOptions(0, 1), S_OK);
  auto face = ComPtr<IModelFace>::attach(CreateModelFace(model, 2));
  int32_t triangles = 0, nodes = 0;
  ASSERT_EQ(tessellation->GetFaceCounts(face.get(), &triangles, &nodes), S_OK);
  EXPECT_EQ(triangles, 2);
  EXPECT_EQ(nodes, 4);
  std::vector<float> values;
  int32_t flags = -1, count = 0;
  ASSERT_EQ(tessellation->GetFaceTriangles(face.get(), 0, &values, 0, &flags, &count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(values.size(), 18u);
  ComPtr<IPointSet> points;
  ASSERT_EQ(service->GetFacePoints(face.get(), points.out()), S_OK);
  std::vector<double> coordinates;
  ASSERT_EQ(points->GetPoints(&coordinates, &count), S_OK);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(coordinates.size(), 12u);
}

// The count that a tessellation reports is read from the mesh without
// making the triangles; it is the number of triangles the faces give, for
// model faces and bound faces alike, and 0 for an index that names none.
TEST(HostTessellation, TriangleCountIsTheFacesTriangles) {
  for (const auto& model : {BoxModel(), SphereModel()}) {
    ASSERT_FALSE(model->AddBoundFaces({-5.0, -5.0, -5.0, 5.0, 5.0, 5.0}).empty());
    int32_t total = 0;
    for (int32_t f = 0; f < model->FaceCount(); ++f) {
      EXPECT_EQ(model->FaceTriangleCount(f), model->FaceMesh(f).count) << f;
      EXPECT_GT(model->FaceTriangleCount(f), 0) << f;
      total += model->FaceMesh(f).count;
    }
    EXPECT_EQ(model->FaceTriangleCount(-1), 0);
    EXPECT_EQ(model->FaceTriangleCount(model->FaceCount()), 0);
    auto service = ComPtr<IGeometryService>::attach(CreateGeometryService(model));
    auto body = ComPtr<IHostBody>::attach(CreateHostBody(model, 0));
    ComPtr<IHostTessellation> tessellation;
    ASSERT_EQ(service->Tessellate({body.get()}, 1, tessellation.out()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(tessellation->GetTriangleCount(&count), S_OK);
    int32_t bodyTriangles = 0;
    for (int32_t f : model->Bodies()[0].faces) bodyTriangles += model->FaceMesh(f).count;
    EXPECT_EQ(count, bodyTriangles);
    EXPECT_LT(count, total);
  }
}

// A face handed over as one the model does not resolve: its identifier
// resolves into nothing, and for its own body the face itself comes back as
// the one face part, which the geometry object tessellates into the face's
// triangles seen from outside its body (turned).
TEST(HostModelInterface, AnUnresolvedFaceComesAsItsFacePart) {
  auto model = BoxModel();
  ASSERT_TRUE(model->Tessellate(0.01, nullptr));
  auto iface = ComPtr<IQVHostModel>::attach(CreateHostModelInterface(model));
  auto face = ComPtr<IModelFace>::attach(CreateUnresolvedFace(model, 2));
  ASSERT_TRUE(iface && face);
  EXPECT_EQ(FaceIndexOf(face.get()), 2);
  int32_t id = 0;
  ASSERT_EQ(face->GetId(&id), S_OK);
  EXPECT_EQ(id, -model->FaceAt(2).id);
  VARIANT refs, first, second;
  int16_t known = 1;
  ASSERT_EQ(iface->ResolveFace(id, &refs, &known), S_OK);
  EXPECT_EQ(known, 0);
  VariantClear(&refs);
  ASSERT_EQ(iface->GetFaceParts(face.get(), nullptr, 1, &first, &second), S_OK);
  EXPECT_EQ(V_VT(&first), VT_EMPTY);  // another body
  ASSERT_EQ(iface->GetFaceParts(face.get(), nullptr, 0, &first, &second), S_OK);
  EXPECT_EQ(V_VT(&second), VT_EMPTY);
  ASSERT_EQ(V_VT(&first), VT_ARRAY | VT_UNKNOWN);
  const LONG at = 0;
  IUnknown* object = nullptr;
  ASSERT_EQ(SafeArrayGetElement(V_ARRAY(&first), &at, &object), S_OK);
  VariantClear(&first);
  ComPtr<IHostBody> part;
  ASSERT_EQ(object->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(part.out())), S_OK);
  object->Release();
  auto service = ComPtr<IGeometryService>::attach(CreateGeometryService(model));
  ComPtr<IHostTessellation> tessellation;
  ASSERT_EQ(service->TessellateBody(part.get(), tessellation.out()), S_OK);
  int32_t count = 0;
  ASSERT_EQ(tessellation->SetOptions(0, 1), S_OK);
  ASSERT_EQ(tessellation->GetTriangleCount(&count), S_OK);
  std::vector<float> triangles, normals;
  ASSERT_EQ(tessellation->GetTriangles(&triangles, &normals), S_OK);
  SFaceMesh mesh = model->FaceMesh(2);
  TurnFaceMesh(&mesh);
  EXPECT_EQ(count, mesh.count);
  EXPECT_EQ(triangles, mesh.triangles);
}

}  // namespace
}  // namespace qvhost
