// The pieces of a virtual goal face per brick: area vectors and centres of
// triangles walked through a box mesh.
#include "solver/dll/sw_goalscan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVFeatureObject.h"
#include "platform/com/safearray.h"
#include "solver/core/geometry_db_stub.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/fakes/fake_items.h"
#include "support/box_mesh.h"

namespace {

// A 2 x 2 x 2 mesh over the box [0, 2]^3.
class VirtualFaces : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SBoxMeshSetup setup;
    for (int a = 0; a < 3; ++a) {
      setup.n[a] = 2;
      setup.box[2 * a + 1] = 2.0;
    }
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
  }
  void TearDown() override { testsupport::free_box_mesh(); }
};

void expect_near3(const double* got, const double (&want)[3]) {
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], 1e-12) << "component " << a;
}

TEST_F(VirtualFaces, ATriangleInsideOneBrick) {
  const std::vector<double> t = {0.2, 0.2, 0.5, 0.8, 0.2, 0.5, 0.2, 0.8, 0.5};
  std::vector<SVFaceBrickInfo> bricks;
  ASSERT_EQ(collect_virtual_face_bricks(t, &bricks), 1);
  ASSERT_EQ(bricks.size(), 2u);
  EXPECT_EQ(bricks[1].brick, -1);
  expect_near3(bricks[0].area, {0.0, 0.0, 0.18});
  expect_near3(bricks[0].centre, {0.4, 0.4, 0.5});
}

// A square at z = 0.5 over the whole mesh: one piece of 1 m^2 per lower brick.
TEST_F(VirtualFaces, APlaneAcrossFourBricks) {
  const std::vector<double> t = {0.0, 0.0, 0.5, 2.0, 0.0, 0.5, 2.0, 2.0, 0.5,
                                 0.0, 0.0, 0.5, 2.0, 2.0, 0.5, 0.0, 2.0, 0.5};
  std::vector<SVFaceBrickInfo> bricks;
  ASSERT_EQ(collect_virtual_face_bricks(t, &bricks), 1);
  ASSERT_EQ(bricks.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    expect_near3(bricks[i].area, {0.0, 0.0, 1.0});
    EXPECT_NEAR(bricks[i].centre[2], 0.5, 1e-12);
    if (i > 0) {
      EXPECT_LT(bricks[i - 1].brick, bricks[i].brick);
    }
  }
  EXPECT_EQ(bricks[4].brick, -1);
}

// Pieces of opposite orientation in one brick: the centre is the mean of
// the pieces by their areas, whatever the area vector sums to.
TEST_F(VirtualFaces, OppositePiecesWeighTheCentreByTheirAreas) {
  const std::vector<double> t = {
      0.1, 0.1, 0.2, 0.4, 0.1, 0.2, 0.1, 0.4, 0.2,  // up, centroid (0.2, 0.2, 0.2)
      0.5, 0.5, 0.5, 0.5, 0.8, 0.5, 0.8, 0.5, 0.5,  // down, centroid (0.6, 0.6, 0.5)
      0.1, 0.5, 0.8, 0.4, 0.5, 0.8, 0.1, 0.8, 0.8,  // up, centroid (0.2, 0.6, 0.8)
  };
  std::vector<SVFaceBrickInfo> bricks;
  ASSERT_EQ(collect_virtual_face_bricks(t, &bricks), 1);
  ASSERT_EQ(bricks.size(), 2u);
  expect_near3(bricks[0].area, {0.0, 0.0, 0.045});
  expect_near3(bricks[0].centre, {1.0 / 3.0, 1.4 / 3.0, 0.5});
}

// A square of side 2 across the box at x = 2.5 or z = -0.5 lies beyond
// the domain and meets no brick; one on the domain's top face still
// counts, in the bricks below it.
TEST_F(VirtualFaces, AFaceBeyondTheDomainMeetsNoBrick) {
  const struct {
    const char* what;
    int axis;
    double at;
    size_t bricks;
  } cases[] = {{"beyond x", 0, 2.5, 0}, {"beyond z", 2, -0.5, 0}, {"on the top face", 2, 2.0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int u = (c.axis + 1) % 3, v = (c.axis + 2) % 3;
    const double corners[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    std::vector<double> t;
    for (int k : {0, 1, 2, 0, 2, 3}) {
      double p[3];
      p[c.axis] = c.at, p[u] = corners[k][0], p[v] = corners[k][1];
      t.insert(t.end(), p, p + 3);
    }
    std::vector<SVFaceBrickInfo> bricks;
    ASSERT_EQ(collect_virtual_face_bricks(t, &bricks), 1);
    EXPECT_EQ(bricks.size(), c.bricks + 1);
  }
}

// ---- goals on surfaces that are no model faces ----

class PlainFace : public qv::ComObject<IModelFace> {
 public:
  HRESULT GetClosestPoint(const double*, SFaceClosestPoint*) override { return E_NOTIMPL; }
  HRESULT GetReversed(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetBox(SFaceBox*) override { return E_NOTIMPL; }
  HRESULT GetSurface(IQVSurface**) override { return E_NOTIMPL; }
  HRESULT GetUVRange(SFaceUVRange*) override { return E_NOTIMPL; }
  HRESULT GetId(int32_t*) override { return E_NOTIMPL; }
};

class Feature : public qv::ComObject<IQVFeatureObject> {
 public:
  explicit Feature(int32_t id) : id_(id) {}
  HRESULT GetNormalMode(double*, int16_t*) override { return E_NOTIMPL; }
  HRESULT GetSurface(IQVFeatureSurface**) override { return E_NOTIMPL; }
  HRESULT GetFeatureId(int32_t* id) override { return id_ > 0 ? (*id = id_, S_OK) : E_FAIL; }

 private:
  int32_t id_;
};

HRESULT put_faces(int32_t n, VARIANT* faces) {
  if (n == 0) return S_OK;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(n));
  for (LONG i = 0; i < n; ++i) {
    IModelFace* face = new PlainFace();
    SafeArrayPutElement(array, &i, static_cast<IUnknown*>(face));
    face->Release();
  }
  V_VT(faces) = VT_ARRAY | VT_UNKNOWN;
  V_ARRAY(faces) = array;
  return S_OK;
}

// A database that lists no model face of any goal and hands out, in every
// geometry, `first` faces in its first list and `second` in its second,
// each the square [0, 2]^2 at height z; it counts the geometries asked.
class PlaneDB : public coretest::GeometryDbStub {
 public:
  PlaneDB(std::vector<int32_t> statuses, double z, int32_t first, int32_t second)
      : statuses_(std::move(statuses)), z_(z), first_(first), second_(second) {}
  HRESULT GetGeometryCount(int32_t* count) override { return *count = int32_t(statuses_.size()), S_OK; }
  HRESULT GetGeometryStatus(int32_t g, int32_t* status) override { return *status = statuses_[size_t(g)], S_OK; }
  HRESULT GetFeatureFaces(int32_t, VARIANT* faces, int16_t* found) override {
    VariantInit(faces);
    *found = 0;
    return S_OK;
  }
  HRESULT GetFeatureGeometryFaces(IUnknown*, IUnknown*, int32_t g, VARIANT* faces, VARIANT* second) override {
    VariantInit(faces);
    VariantInit(second);
    asked.push_back(g);
    put_faces(first_, faces);
    return put_faces(second_, second);
  }
  HRESULT GetFaceTriangles(IModelFace*, SFaceTriangles* triangles) override {
    const float z = static_cast<float>(z_);
    triangles->triangles = {0, 0, z, 2, 0, z, 2, 2, z, 0, 0, z, 2, 2, z, 0, 2, z};
    triangles->count = 2;
    return S_OK;
  }
  std::vector<int32_t> asked;

 private:
  std::vector<int32_t> statuses_;
  double z_;
  int32_t first_, second_;
};

class VirtualGoals : public VirtualFaces {
 protected:
  void SetUp() override {
    VirtualFaces::SetUp();
    GoalLists[1].Create(2);
    SurfaceGoalSurfaces.Create(1);
    SurfaceGoalSurfaces[0].subInterface = new Feature(30);
    SurfaceGoalSurfaces[0].identifier = 1;
  }
  void TearDown() override {
    release_goal_scan();
    free_intake_lists();
    VirtualFaces::TearDown();
  }
  intaketest::RunLog log_;
};

// A plane across the mesh feeds its goal with one piece per brick it
// crosses: geometries of status 2 are not asked; the second list counts
// only for a geometry of status 0, its faces of kind 2.
TEST_F(VirtualGoals, APlaneAcrossTheMeshFeedsItsGoal) {
  const struct {
    std::vector<int32_t> statuses;
    int32_t second;
    std::vector<int32_t> kinds, asked;
  } cases[] = {
      {{0}, 0, {0}, {0}},
      {{0, 2, 1}, 0, {0, 1}, {0, 2}},
      {{1, 0}, 1, {1, 0, 2}, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "geometries " << c.statuses.size() << " second " << c.second);
    PlaneDB* db = new PlaneDB(c.statuses, 0.5, 1, c.second);
    ASSERT_EQ(CollectSurfaceGoals(db), 1);
    EXPECT_EQ(db->asked, c.asked);
    db->Release();
    ASSERT_EQ(VirtualFaceCells.Count(), int32_t(c.kinds.size()));
    for (int32_t k = 0; k < VirtualFaceCells.Count(); ++k) {
      const SVirtualFace& face = VirtualFaceCells[k];
      EXPECT_EQ(face.kind, c.kinds[size_t(k)]);
      EXPECT_EQ(face.goals, std::vector<int32_t>{1});
      ASSERT_EQ(face.bricks.size(), 5u);
      EXPECT_EQ(face.bricks.back().brick, -1);
      double area = 0.0;
      for (size_t b = 0; b < 4; ++b) {
        area += face.bricks[b].area[2];
        ASSERT_NE(VirtualFaceCells.Brick(face.bricks[b].brick), nullptr);
        EXPECT_EQ(VirtualFaceCells.Brick(face.bricks[b].brick)->cell, face.bricks[b].brick);
      }
      EXPECT_NEAR(area, 4.0, 1e-6);
    }
    EXPECT_EQ(GoalLists[1][1].count, 4 * VirtualFaceCells.Count());
    EXPECT_EQ(GoalLists[1][0].count, 0);
  }
  EXPECT_NE(log_.Text().find("Received 0 wall face(s) and 1 virtual face(s)...\n OK\n"), std::string::npos)
      << log_.Text();
  release_goal_scan();
  EXPECT_EQ(VirtualFaceCells.Count(), 0);
  EXPECT_EQ(VirtualFaceCells.Brick(0), nullptr);
}

// A plane outside the domain, or a surface the database hands out in no
// geometry, crosses no brick: the collection says so by the goal's number
// and goes on, and the goal gets nothing to evaluate.
TEST_F(VirtualGoals, ASurfaceThatCrossesNoCellIsReported) {
  const struct {
    const char* what;
    double z;
    int32_t faces;
  } cases[] = {{"outside the domain", 5.0, 1}, {"no faces", 0.5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlaneDB* db = new PlaneDB({0}, c.z, c.faces, 0);
    ASSERT_EQ(CollectSurfaceGoals(db), 1);
    db->Release();
    EXPECT_EQ(GoalLists[1][1].count, 0);
    EXPECT_NE(log_.Text().find("ERROR: Virtual face 0 has no intersections with geometries\n"), std::string::npos)
        << log_.Text();
  }
}

}  // namespace
