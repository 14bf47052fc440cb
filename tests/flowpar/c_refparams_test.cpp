// Wall reference values: what is collected from the project, when, and
// which values the getters give.
#include "flowpar/flow_fixture.h"
#include "flowpar/ref_project.h"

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

}  // namespace
