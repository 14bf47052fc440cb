// Reference faces from the host triangulation: the areas a face's
// triangles leave in the cut bricks, the filling of holes, and the
// geometries the collection walks.
#include "common/mesh/3d_ref_faces.h"

#include <gtest/gtest.h>

#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_stored_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/runtime/m_alloc.h"
#include "mesh/mesh_db_fake.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

// Two triangles covering the square x = c, 0 <= y, z <= 1.
std::vector<float> square_at_x(float c) {
  return {c, 0, 0, c, 1, 0, c, 1, 1, c, 0, 0, c, 1, 1, c, 0, 1};
}

class RefFaces : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    build_grid(2, 1, 1);
    rfd_set_geometry_db(&db_);
    db_.ids = {{&a_, 7}, {&b_, 8}};
    db_.geometry_of = {{7, 0}, {8, 0}};
  }
  void TearDown() override {
    rfd_set_geometry_db(nullptr);
    MeshTest::TearDown();
  }
  // Cuts brick i by the plane x = i + 0.5.
  static void cut(int i) {
    MFW item{};
    const double sides[6] = {1, 0, 0.5, 0.5, 0.5, 0.5};
    for (int s = 0; s < 6; ++s) item.side[s] = sides[s];
    item.normal[0] = 1;
    ASSERT_EQ(add_md_mr(base_brick(i, 0, 0), item, 1, 0), 1);
  }
  static const RefFaceData& record(int i) { return base_brick(i, 0, 0)->md->mr->items[0].rf; }

  meshtest::MeshFakeDB db_;
  geomtest::FakeFace a_, b_;
};

TEST_F(RefFaces, ACutCrossedByAFaceGetsItWithTheCutArea) {
  cut(0);
  db_.triangles[&a_] = square_at_x(0.5f);
  db_.geometries = {{&a_}, {}};
  ASSERT_EQ(collect_reference_faces(), 1) << log();
  ASSERT_EQ(record(0).n, 1);
  EXPECT_EQ(record(0).ind[0], 7);
  EXPECT_NEAR(record(0).ds[0], 1.0, 1e-12);
  EXPECT_NE(log().find("\t1 Reference face.\n"), std::string::npos);
  EXPECT_NE(log().find("No holes. OK.\n"), std::string::npos) << log();
  EXPECT_EQ(log().find("Geometry (1):"), std::string::npos);
  EXPECT_EQ(a_.refs, 1u);  // the face references were given back
}

TEST_F(RefFaces, HolesTakeANeighboursFaceOrTheNearestOfTheGeometry) {
  cut(0);
  cut(1);
  db_.triangles[&a_] = square_at_x(0.5f);
  db_.triangles[&b_] = square_at_x(-3.0f);  // outside the mesh: crosses nothing
  db_.geometries = {{&a_, &b_}, {}};
  ASSERT_EQ(collect_reference_faces(), 1) << log();
  ASSERT_EQ(record(1).n, 1);
  EXPECT_EQ(record(1).ind[0], 7);  // from brick 0 across the shared side
  EXPECT_NEAR(record(1).ds[0], 1.0, 1e-12);
  EXPECT_NE(log().find("\t\t1 neighbours scan.\n\t\t0 full scan.\n"), std::string::npos) << log();

  // alone, the same hole takes the nearest face of the whole geometry
  base_brick(0, 0, 0)->free_md();
  base_brick(1, 0, 0)->free_md();
  cut(1);
  meshtest::captured_log().clear();
  ASSERT_EQ(collect_reference_faces(), 1) << log();
  ASSERT_EQ(record(1).n, 1);
  EXPECT_EQ(record(1).ind[0], 7);  // x = 0.5 is nearer to the cut than x = -3
  EXPECT_NE(log().find("\t\t0 neighbours scan.\n\t\t1 full scan.\n"), std::string::npos) << log();
}

TEST_F(RefFaces, AFilledRecordIsLeftAlone) {
  cut(0);
  MFW& item = base_brick(0, 0, 0)->md->mr->items[0];
  ASSERT_EQ(item.rf.Add(99, 0.25), 1);
  db_.triangles[&a_] = square_at_x(0.5f);
  db_.geometries = {{&a_}, {}};
  ASSERT_EQ(collect_reference_faces(), 1);
  ASSERT_EQ(record(0).n, 1);
  EXPECT_EQ(record(0).ind[0], 99);
  EXPECT_DOUBLE_EQ(record(0).ds[0], 0.25);
}

// The mesh generator's rules for holes against the solver's: once brick 1,
// which no face crosses, makes the step fill holes, a record of brick 0
// that held its face before the collection is filled too when its area is
// 0; and a hole that finds no face nearer than 1e6 keeps its area in an
// entry of face -1 instead of taking the first face tried.
TEST_F(RefFaces, CaptureRulesFillFilledHolesAndKeepAreasWithoutAFace) {
  struct Case {
    const char* id;
    int32_t capture_rules;
    bool filled_with_face;  // brick 0 holds face 7 at area 0 beforehand
    std::vector<float> triangles;
    int32_t face;
    double area;
  } cases[] = {
      {"solver, filled record", 0, true, square_at_x(0.5f), 7, 0.0},
      {"capture, filled record", 1, true, square_at_x(0.5f), 7, 1.0},
      {"solver, no face near", 0, false, {}, 7, 1.0},
      {"capture, no face near", 1, false, {}, -1, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    base_brick(0, 0, 0)->free_md();
    base_brick(1, 0, 0)->free_md();
    cut(0);
    cut(1);
    if (c.filled_with_face) {
      ASSERT_EQ(base_brick(0, 0, 0)->md->mr->items[0].rf.Add(7, 0.0), 1);
    }
    db_.triangles[&a_] = c.triangles;
    db_.geometries = {{&a_}, {}};
    ref_faces_capture_rules = c.capture_rules;
    EXPECT_EQ(collect_reference_faces(), 1) << log();
    ref_faces_capture_rules = 0;
    ASSERT_EQ(record(0).n, 1);
    EXPECT_EQ(record(0).ind[0], c.face);
    EXPECT_NEAR(record(0).ds[0], c.area, 1e-12);
  }
}

TEST_F(RefFaces, GeometriesWalkedAndHostFailures) {
  cut(0);
  db_.triangles[&a_] = square_at_x(0.5f);
  struct Case {
    const char* id;
    std::vector<std::vector<IModelFace*>> geometries;
    bool fail_init;
    int result;
    std::vector<const char*> present, absent;
  } cases[] = {
      {"three geometries: 0 and 1", {{&a_}, {&a_}, {}}, false, 1, {"Geometry (0):", "Geometry (1):"}, {"Geometry (2):"}},
      {"no faces", {{}, {}}, false, 1, {"\tWARNING! 0 Reference faces.\n"}, {"Allocating memory"}},
      {"initialisation fails", {{&a_}, {}}, true, 0, {"/Reference faces failed/, 3d_ref_faces(657)"}, {}},
      {"no geometry", {}, false, 0, {}, {"Number of geometries"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    meshtest::captured_log().clear();
    db_.geometries = c.geometries;
    db_.failInit = c.fail_init;
    EXPECT_EQ(collect_reference_faces(), c.result);
    for (const char* text : c.present) EXPECT_NE(log().find(text), std::string::npos) << log();
    for (const char* text : c.absent) EXPECT_EQ(log().find(text), std::string::npos) << log();
  }
}

// A run on an older file's mesh (the run-mode flag set and a stored-mesh
// record) leaves the cells the record marks alone, and of four geometries
// takes geometry 0 and, only when the record names a second geometry, the
// last of the range. Without the flag, or without a record, all is as for
// a mesh made today. The database is told the flag.
TEST_F(RefFaces, AStoredMeshRunKeepsToTheRecord) {
  struct Case {
    const char* id;
    int32_t flag, release, second;
    bool brick1_taken;
    const char* counts;
    std::vector<const char*> present, absent;
  } cases[] = {
      {"today's mesh", 1, 0, -1, true, "All=2,", {"Geometry (1):", "Geometry (2):"}, {}},
      {"no run-mode flag", 0, 2005, 1, true, "All=2,", {"Geometry (1):", "Geometry (2):"}, {}},
      {"run on the record", 1, 2005, -1, false, "All=1,", {"Geometry (0):"}, {"Geometry (1):", "Geometry (2):"}},
      {"second geometry named", 1, 2005, 1, false, "All=1,", {"Geometry (2):"}, {"Geometry (1):"}},
  };
  db_.triangles[&a_] = square_at_x(0.5f);
  db_.triangles[&b_] = square_at_x(1.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    for (int i = 0; i < 2; ++i) {
      base_brick(i, 0, 0)->free_md();
      base_brick(i, 0, 0)->cell = i;
      cut(i);
    }
    db_.geometries = {{&a_, &b_}, {}, {}, {}};
    run_mode_flag = c.flag;
    StoredMesh.release = c.release;
    StoredMesh.geometry[1] = c.second;
    StoredMesh.marked = {0, 0x02};  // brick 1 touches the domain's x+ side
    meshtest::captured_log().clear();
    EXPECT_EQ(collect_reference_faces(), 1) << log();
    EXPECT_EQ(db_.runMode, c.flag);
    run_mode_flag = 0;
    clear_stored_mesh();
    ASSERT_EQ(record(0).n, 1);
    EXPECT_EQ(record(0).ind[0], 7);
    EXPECT_NEAR(record(0).ds[0], 1.0, 1e-12);
    EXPECT_EQ(record(1).n, c.brick1_taken ? 1 : 0);
    EXPECT_NE(log().find(std::string("Faces: All=") + (c.counts + 4)), std::string::npos) << log();
    for (const char* text : c.present) EXPECT_NE(log().find(text), std::string::npos) << log();
    for (const char* text : c.absent) EXPECT_EQ(log().find(text), std::string::npos) << log();
  }
}

}  // namespace

namespace {

TEST_F(RefFaces, TheRadiationCopyDropsZeroAreasAndIsFreedWithTheRecords) {
  RefFacesData.items = static_cast<RefFaceData*>(m_calloc(2, sizeof(RefFaceData), mem__3d_msh_rfd_bcf__RefFacesData));
  RefFacesData.count = 2;
  ASSERT_EQ(RefFacesData.items[0].Add(1, 0.0), 1);
  ASSERT_EQ(RefFacesData.items[0].Add(2, 0.5), 1);
  ASSERT_EQ(RefFacesData.items[1].Add(3, 0.0), 1);
  make_RefFacesData_Rad();
  ASSERT_EQ(RefFacesData_Rad.count, 2);
  ASSERT_EQ(RefFacesData_Rad.items[0].n, 1);
  EXPECT_EQ(RefFacesData_Rad.items[0].ind[0], 2);
  EXPECT_EQ(RefFacesData_Rad.items[1].n, 0);
  EXPECT_EQ(RefFacesData_Rad.items[1].ind, nullptr);
  free_RefFacesData();
  EXPECT_EQ(RefFacesData.items, nullptr);
  EXPECT_EQ(RefFacesData_Rad.items, nullptr);
  EXPECT_EQ(RefFacesData.count + RefFacesData_Rad.count, 0);
}

}  // namespace
