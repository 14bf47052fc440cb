// Faces and surfaces of the stand-in host: type codes, evaluation,
// parameters of points, closest points and curvatures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepExtrema_DistShapeShape.hxx>

#include "host/cad/com_object.h"
#include "host/cad/host_face.h"
#include "host_fixtures.h"

namespace qvhost {
namespace {

using test::BoxModel;
using test::CylinderModel;
using test::SphereModel;

// The first face of a model whose surface has the given type.
ComPtr<IQVSurface> SurfaceOfType(const std::shared_ptr<CHostModel>& model, int32_t type, ComPtr<IModelFace>* face) {
  for (size_t i = 0; i < model->Faces().size(); ++i) {
    auto f = ComPtr<IModelFace>::attach(CreateModelFace(model, static_cast<int32_t>(i)));
    ComPtr<IQVSurface> s;
    int32_t t = 0;
    if (f->GetSurface(s.out()) == S_OK && s->GetType(&t) == S_OK && t == type) {
      if (face) *face = f;
      return s;
    }
  }
  return {};
}

TEST(HostSurface, SphereCurvatureIsOneOverRadiusEverywhere) {
  auto model = SphereModel();
  ASSERT_TRUE(model);
  ComPtr<IQVSurface> sphere = SurfaceOfType(model, QV_SURFACE_SPHERE, nullptr);
  ASSERT_TRUE(sphere);
  const double points[][3] = {{3, 1, 1}, {1, 1, 3}, {1, -1, 1}, {1 + std::sqrt(2.0), 1 + std::sqrt(2.0), 1}};
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << p[0] << "," << p[1] << "," << p[2]);
    SSurfaceCurvature c;
    ASSERT_EQ(sphere->GetCurvature(p, &c), S_OK);
    EXPECT_NEAR(c.values[3], 0.5, 1e-9);
    EXPECT_NEAR(c.values[4], 0.5, 1e-9);
    // both readings of the answer find the same curvatures and direction
    EXPECT_EQ(c.values[9], c.values[3]);
    EXPECT_EQ(c.values[10], c.values[4]);
    EXPECT_EQ(c.values[6], c.values[0]);
    EXPECT_NEAR(std::hypot(c.values[0], c.values[1], c.values[2]), 1.0, 1e-9);
  }
}

TEST(HostSurface, CylinderCurvatureIsOneOverRadiusAndZero) {
  auto model = CylinderModel();
  ASSERT_TRUE(model);
  ComPtr<IQVSurface> cylinder = SurfaceOfType(model, QV_SURFACE_CYLINDER, nullptr);
  ASSERT_TRUE(cylinder);
  const double p[3] = {0.5, 0.0, 1.0};
  SSurfaceCurvature c;
  ASSERT_EQ(cylinder->GetCurvature(p, &c), S_OK);
  EXPECT_NEAR(c.values[3], 2.0, 1e-9);
  EXPECT_NEAR(c.values[4], 0.0, 1e-9);
  // the direction of the larger curvature runs round the axis
  EXPECT_NEAR(c.values[2], 0.0, 1e-9);
  EXPECT_NEAR(std::abs(c.values[1]), 1.0, 1e-9);
}

TEST(HostSurface, PlaneHasNoCurvature) {
  auto model = BoxModel();
  ComPtr<IQVSurface> plane = SurfaceOfType(model, QV_SURFACE_PLANE, nullptr);
  ASSERT_TRUE(plane);
  const double p[3] = {0.0, 1.0, 1.0};
  SSurfaceCurvature c;
  ASSERT_EQ(plane->GetCurvature(p, &c), S_OK);
  EXPECT_EQ(c.values[3], 0.0);
  EXPECT_EQ(c.values[4], 0.0);
}

TEST(HostSurface, EvaluationAndParametersOfAPointAgree) {
  auto model = SphereModel();
  ComPtr<IQVSurface> sphere = SurfaceOfType(model, QV_SURFACE_SPHERE, nullptr);
  ASSERT_TRUE(sphere);
  SSurfaceEvaluation e;
  ASSERT_EQ(sphere->Evaluate(0.7, 0.3, 1, &e), S_OK);
  ASSERT_EQ(e.count, 15);
  const double p[3] = {e.values[0], e.values[1], e.values[2]};
  EXPECT_NEAR(std::hypot(p[0] - 1, p[1] - 1, p[2] - 1), 2.0, 1e-12);
  // the normal is the unit radial direction and is orthogonal to both derivatives
  const double* n = &e.values[12];
  EXPECT_NEAR((p[0] - 1) / 2 * n[0] + (p[1] - 1) / 2 * n[1] + (p[2] - 1) / 2 * n[2], 1.0, 1e-12);
  EXPECT_NEAR(n[0] * e.values[3] + n[1] * e.values[4] + n[2] * e.values[5], 0.0, 1e-12);
  EXPECT_NEAR(n[0] * e.values[6] + n[1] * e.values[7] + n[2] * e.values[8], 0.0, 1e-12);
  double u, v;
  ASSERT_EQ(sphere->GetUV(p, &u, &v), S_OK);
  EXPECT_NEAR(u, 0.7, 1e-9);
  EXPECT_NEAR(v, 0.3, 1e-9);
  SSurfaceEvaluation plain;
  ASSERT_EQ(sphere->Evaluate(0.7, 0.3, 0, &plain), S_OK);
  EXPECT_EQ(plain.count, 6);
  EXPECT_NEAR(plain.values[3], n[0], 1e-12);
  // a point off the surface has no direct parameters, but a closest point
  const double off[3] = {1.0, 1.0, 4.0};
  EXPECT_NE(sphere->GetUV(off, &u, &v), S_OK);
  double closest[5];
  ASSERT_EQ(sphere->GetClosestPointOn(off, closest), S_OK);
  EXPECT_NEAR(closest[2], 3.0, 1e-9);
}

TEST(HostSurface, TypesAndAnalyticDefinitions) {
  struct Case {
    const char* id;
    std::shared_ptr<CHostModel> model;
    int32_t type;
    int32_t count;
  } cases[] = {
      {"box plane", BoxModel(), QV_SURFACE_PLANE, 6},
      {"cylinder side", CylinderModel(), QV_SURFACE_CYLINDER, 7},
      {"sphere", SphereModel(), QV_SURFACE_SPHERE, 4},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(c.model);
    ComPtr<IQVSurface> s = SurfaceOfType(c.model, c.type, nullptr);
    ASSERT_TRUE(s);
    SAnalyticSurface def;
    ASSERT_EQ(s->GetAnalyticDefinition(&def), S_OK);
    EXPECT_EQ(def.count, c.count);
  }
  auto sphere = SphereModel();
  SAnalyticSurface def;
  ASSERT_EQ(SurfaceOfType(sphere, QV_SURFACE_SPHERE, nullptr)->GetAnalyticDefinition(&def), S_OK);
  EXPECT_DOUBLE_EQ(def.values[0], 1.0);
  EXPECT_DOUBLE_EQ(def.values[3], 2.0);
}

TEST(HostSurface, SphereDescriptionMarksPolesAndPeriodicU) {
  auto model = SphereModel();
  ComPtr<IQVSurface> sphere = SurfaceOfType(model, QV_SURFACE_SPHERE, nullptr);
  SSurfaceData data;
  ASSERT_EQ(sphere->GetSurfaceData(&data), S_OK);
  EXPECT_NEAR(data.values[1] - data.values[0], 2 * M_PI, 1e-12);
  EXPECT_EQ(SurfaceCode(data, 6, 0), QV_DIRECTION_PERIODIC);
  EXPECT_EQ(SurfaceCode(data, 8, 0), 0);
  EXPECT_EQ(SurfaceCode(data, 4, 0), 0);                   // u start
  EXPECT_EQ(SurfaceCode(data, 4, 2), QV_SIDE_DEGENERATE);  // v start: south pole
  EXPECT_EQ(SurfaceCode(data, 4, 3), QV_SIDE_DEGENERATE);  // v end: north pole
}

// The face nearest a point is the first face of least exact distance,
// whatever the order the search takes the faces in: on a face, on an edge
// and a corner (faces at equal distance), inside, and far outside; with
// the search kept to one body, a point nearer another body's face.
TEST(HostFace, NearestFaceIsTheFirstOfLeastDistance) {
  const TopoDS_Shape far = BRepPrimAPI_MakeBox(gp_Pnt(5, 0, 0), gp_Pnt(6, 1, 1)).Shape();
  std::string error;
  auto model = CHostModel::FromShapes(
      {{L"Box", BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 2, 3)).Shape()}, {L"Far", far}}, "test", &error);
  ASSERT_TRUE(model) << error;
  const struct {
    double at[3];
    int32_t body;
  } cases[] = {{{0.0, 1.0, 1.5}, -1}, {{0.0, 0.0, 1.5}, -1},  {{0.0, 0.0, 0.0}, -1}, {{1.0, 2.0, 3.0}, -1},
               {{0.5, 1.0, 1.5}, -1}, {{-7.0, 9.0, -4.0}, -1}, {{4.0, 0.5, 0.5}, -1}, {{4.0, 0.5, 0.5}, 0},
               {{5.5, 0.5, 0.5}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at[0] << "," << c.at[1] << "," << c.at[2] << " body " << c.body);
    int32_t expected = -1;
    double least = std::numeric_limits<double>::max();
    const TopoDS_Shape vertex = BRepBuilderAPI_MakeVertex(gp_Pnt(c.at[0], c.at[1], c.at[2])).Shape();
    for (size_t i = 0; i < model->Faces().size(); ++i) {
      if (c.body >= 0 && model->Faces()[i].body != c.body) continue;
      BRepExtrema_DistShapeShape extrema(vertex, model->Faces()[i].face);
      if (extrema.IsDone() && extrema.Value() < least) least = extrema.Value(), expected = static_cast<int32_t>(i);
    }
    double distance = -1.0;
    EXPECT_EQ(model->NearestFace(c.at, c.body, &distance), expected);
    EXPECT_EQ(distance, least);
  }
}

TEST(HostFace, BoxClosestPointFlagAndRange) {
  auto model = BoxModel();
  ASSERT_TRUE(model);
  // the face at x = 0
  double distance;
  const double onFace[3] = {0.0, 1.0, 1.5};
  int32_t index = model->NearestFace(onFace, -1, &distance);
  ASSERT_GE(index, 0);
  EXPECT_NEAR(distance, 0.0, 1e-12);
  auto face = ComPtr<IModelFace>::attach(CreateModelFace(model, index));
  const double away[3] = {-3.0, 0.5, 2.5};
  SFaceClosestPoint cp;
  ASSERT_EQ(face->GetClosestPoint(away, &cp), S_OK);
  EXPECT_NEAR(cp.point[0], 0.0, 1e-12);
  EXPECT_NEAR(cp.point[1], 0.5, 1e-12);
  EXPECT_NEAR(cp.point[2], 2.5, 1e-12);
  EXPECT_EQ(cp.status, 0);
  const double beyond[3] = {-1.0, 5.0, 1.0};  // nearest to the face's edge y = 2
  ASSERT_EQ(face->GetClosestPoint(beyond, &cp), S_OK);
  EXPECT_NEAR(cp.point[1], 2.0, 1e-12);
  EXPECT_EQ(cp.status, 1);
  // the outward normal of the face at x = 0 points to -x: evaluation of the
  // surface times the face flag says so
  ComPtr<IQVSurface> surface;
  ASSERT_EQ(face->GetSurface(surface.out()), S_OK);
  SSurfaceEvaluation e;
  ASSERT_EQ(surface->Evaluate(cp.u, cp.v, 0, &e), S_OK);
  int16_t reversed = 0;
  ASSERT_EQ(face->GetReversed(&reversed), S_OK);
  EXPECT_DOUBLE_EQ(reversed ? -e.values[3] : e.values[3], -1.0);
  SFaceBox box;
  ASSERT_EQ(face->GetBox(&box), S_OK);
  EXPECT_NEAR(box.max[2], 3.0, 1e-6);
  int32_t id = 0;
  ASSERT_EQ(face->GetId(&id), S_OK);
  EXPECT_EQ(id, index + 1);
}

TEST(HostFace, NullArgumentsAreRefused) {
  auto model = BoxModel();
  auto face = ComPtr<IModelFace>::attach(CreateModelFace(model, 0));
  EXPECT_EQ(face->GetBox(nullptr), E_POINTER);
  EXPECT_EQ(face->GetSurface(nullptr), E_POINTER);
  EXPECT_EQ(CreateModelFace(model, 99), nullptr);
  EXPECT_EQ(FaceIndexOf(nullptr), -1);
  EXPECT_EQ(FaceIndexOf(face.get()), 0);
}

}  // namespace
}  // namespace qvhost
