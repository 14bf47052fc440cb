// Wall reference values: what is collected from the project, when, and
// which values the getters give.
#include "flowpar/flow_fixture.h"
#include "flowpar/ref_project.h"
#include "common/mesh/sparse_x_stack.h"

namespace {

using flowtest::FlowTest;

class CRefParamsTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    make_faces(2, -1);
    list_faces();
    record(0)[BL_UE] = 10.0;
    refparams_set_project(&project_);
  }
  flowtest::RefProject project_;
};

TEST_F(CRefParamsTest, FirstGetterCollectsOnce) {
  project_.values.pressure = 101325.0;
  EXPECT_EQ(RefParams.GetTref(U()), 1.2);
  EXPECT_EQ(RefParams.GetWallTref(face(0)), 10.0);
  EXPECT_EQ(project_.requests, 1);
  EXPECT_EQ(RefParams.hasRefPressure, 1);
  EXPECT_EQ(RefParams.refPressure, 101325.0);
  RefParams.Free();
  RefParams.GetTref(U());
  EXPECT_EQ(project_.requests, 2);
}

TEST_F(CRefParamsTest, ConstantsReplaceLocalValuesOneByOne) {
  const struct {
    const char* name;
    std::optional<double> wall, density;
    double wall_value, density_value;
  } cases[] = {{"none", {}, {}, 10.0, 1.2},
               {"density only", {}, 2.0, 10.0, 2.0},
               {"wall only", 5.0, {}, 5.0, 1.2},
               {"both", 5.0, 2.0, 5.0, 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefParams.Free();
    project_.values.wallValue = c.wall;
    project_.values.density = c.density;
    EXPECT_EQ(RefParams.GetWallTref(face(0)), c.wall_value);
    EXPECT_EQ(RefParams.GetTref(U()), c.density_value);
  }
}

// A project without reference values is asked once, not at every face.
TEST_F(CRefParamsTest, WithoutReferenceObjectTheCollectionIsDone) {
  project_.has_object = false;
  EXPECT_EQ(RefParams.GetWallTref(face(0)), 10.0);
  EXPECT_EQ(RefParams.GetWallTref(face(1)), 0.0);
  EXPECT_EQ(project_.requests, 1);
  EXPECT_EQ(RefParams.stale, 0);
}

TEST_F(CRefParamsTest, WithoutProjectEveryCallTriesAgain) {
  refparams_set_project(nullptr);
  EXPECT_EQ(CollectRefParams(REFPAR_ALL), 0);
  EXPECT_EQ(RefParams.stale, 1);
  EXPECT_EQ(RefParams.GetTref(U()), 1.2);
}

// The results library's form: while no results are loaded the project is
// not asked and the record stays to be collected; with results the
// collection runs as the solver's does.
int32_t GateAnswer = 0;
int32_t gate() { return GateAnswer; }

TEST_F(CRefParamsTest, ResultsGateRefusesWhileNoResultsAreLoaded) {
  refparams_set_results_gate(gate);
  project_.values.pressure = 5.0;
  GateAnswer = 0;
  EXPECT_EQ(CollectRefParams(REFPAR_ALL), 0);
  EXPECT_EQ(project_.requests, 0);
  EXPECT_EQ(RefParams.stale, 1);
  EXPECT_EQ(log(), "");
  GateAnswer = 1;
  EXPECT_EQ(CollectRefParams(REFPAR_PRESSURE), 1);
  EXPECT_EQ(project_.requests, 1);
  EXPECT_EQ(RefParams.refPressure, 5.0);
  EXPECT_EQ(log(), " Collect WallTref... OK\n");
  refparams_set_results_gate(nullptr);
}

TEST_F(CRefParamsTest, FaceOutsideTheRealWallsHasNoRecord) {
  Face_frw.fid_map[1] = -1;
  EXPECT_EQ(RefParams.GetWallTref(face(1)), 0.0);
  FACE_W stray{};
  stray.fid = -1;
  EXPECT_EQ(RefParams.GetWallTref(&stray), 0.0);
}

TEST_F(CRefParamsTest, CollectionLogsItsLines) {
  EXPECT_EQ(CollectRefParams(REFPAR_ALL & ~REFPAR_FACES), 1);
  EXPECT_EQ(log(), " Collect WallTref... OK\n");
}

// The project evaluates a face from the box around its outline, widened by
// a tenth of brick size plus outline extent and kept within the brick
// widened by a hundredth; faces with fewer than 3 points are skipped.
TEST_F(CRefParamsTest, PerFaceValuesFromTheOutlineBox) {
  nBase[0] = nBase[1] = nBase[2] = 1;
  MaxLevel = 0;
  ASSERT_EQ(alloc_base_mesh(), 1);
  for (int a = 0; a < 3; ++a) BasePlanes[a][1] = 2.0;
  xsl.level = 0;
  ASSERT_EQ(xsl.BuildLines(), 1);
  cell(0)->brick = base_brick(0, 0, 0);
  FlowServices.face_polygon = [](const FACE_W* f, double (*pts)[3], int32_t) -> int32_t {
    if (f->fid != 0) return 2;
    const double square[4][3] = {{0.5, 0.1, 1.0}, {1.5, 0.1, 1.0}, {1.5, 1.1, 1.0}, {0.5, 1.1, 1.0}};
    for (int i = 0; i < 4; ++i)
      for (int a = 0; a < 3; ++a) pts[i][a] = square[i][a];
    return 4;
  };
  project_.values.faceValue = 7.0;
  ASSERT_EQ(CollectRefParams(REFPAR_FACES), 1);
  ASSERT_EQ(project_.queries.size(), 1u);
  const flowtest::SFaceQuery expected = {0.2, 1.8, -0.02, 1.4, 0.8, 1.2, 1.0, 0.6, 1.0};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(project_.queries[0][i], expected[i], 1e-15) << i;
  ASSERT_NE(RefParams.pdblWallTref, nullptr);
  EXPECT_EQ(RefParams.pdblWallTref[0], 7.0);
  EXPECT_EQ(RefParams.pdblWallTref[1], 0.0);
  cell(0)->brick = nullptr;
  // The base brick is a leaf: its array, the planes and the stack are all
  // there is (the fixture owns the faces and cells).
  m_free(&BaseBricks);
  for (int a = 0; a < 3; ++a) m_free(&BasePlanes[a]);
  xsl.Clear();
}

}  // namespace
