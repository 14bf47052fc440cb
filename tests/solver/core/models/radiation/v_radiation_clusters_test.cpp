// Radiative properties of faces and surroundings from the project's
// records, the clusters of a scope, the refinement levels and the filter
// of suspicious clusters.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/results/b_io_2005.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/rad_plates.h"
#include "solver/core/models/radiation/v_radiation_run.h"
#include "solver/dll/c_projectstructures.h"

namespace {

using coretest::RadPlates;
using coretest::SRadPlatesSetup;

class RadiationClustersTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    plates_.reset();
    LogTest::TearDown();
  }
  void Plates(const SRadPlatesSetup& s) {
    plates_.reset();
    plates_ = std::make_unique<RadPlates>(s);
  }
  CRadiativeSurfaceType& surface(int32_t i = 0) { return g_pProjectData->radiativeSurfaceTypes[i]; }
  CRadScope& Scoped() { return plates_->Scoped(); }

  std::unique_ptr<RadPlates> plates_;
};

TEST_F(RadiationClustersTest, RecordKindsGiveSurfaceCodes) {
  Plates({});
  const struct {
    int32_t kind, code;
    double emissivity, reflectivity;
  } cases[] = {{0, RAD_WALL, 0.8, 0.2},   {1, RAD_OPENING, 0.8, 0.0}, {2, RAD_ABSORBER, 0.0, 0.0},
               {3, RAD_REFLECT, 0.0, 0.0}, {4, RAD_VOID, 0.0, 0.0},    {5, RAD_AMBIENT, 0.8, 0.0},
               {6, RAD_SOLAR, 0.0, 0.0},   {9, RAD_VOID, 0.0, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    surface().kind = c.kind;
    surface().constant = 0.8;
    SRadFaceProps p;
    ASSERT_EQ(get_face_rad_properties(plates_->plate_face(0, 0, false), &p), 1);
    EXPECT_EQ(p.code, c.code);
    EXPECT_DOUBLE_EQ(p.emissivity, c.emissivity);
    EXPECT_DOUBLE_EQ(p.reflectivity, c.reflectivity);
    EXPECT_EQ(p.temperature, c.code == RAD_WALL || c.code == RAD_AMBIENT ? 400.0 : 0.0);
  }
  // A wall face without its first cell keeps its code and zero values.
  surface().kind = 0;
  FACE_W* face = plates_->plate_face(0, 0, false);
  CV* first = face->l_cv;
  face->l_cv = nullptr;
  SRadFaceProps p;
  EXPECT_EQ(get_face_rad_properties(face, &p), 1);
  face->l_cv = first;
  EXPECT_EQ(p.code, RAD_WALL);
  EXPECT_EQ(p.emissivity, 0.0);
  EXPECT_EQ(p.temperature, 0.0);
}

// The emissivity table is looked up by the wall temperature, linear
// between points and clamped at both ends.
TEST_F(RadiationClustersTest, EmissivityTableByWallTemperature) {
  Plates({});
  surface().pointCount = 2;
  surface().arguments = {300.0, 400.0};
  surface().values = {0.2, 0.6};
  const struct {
    double T, emissivity;
  } cases[] = {{350.0, 0.4}, {250.0, 0.2}, {500.0, 0.6}, {400.0, 0.6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.T);
    plates_->cell(0, 0, 0)->U[0] = c.T;
    SRadFaceProps p;
    get_face_rad_properties(plates_->plate_face(0, 0, false), &p);
    EXPECT_DOUBLE_EQ(p.emissivity, c.emissivity);
    EXPECT_DOUBLE_EQ(p.reflectivity, 1.0 - c.emissivity);
  }
}

// A radiation condition on a face chooses its surface; one that lost its
// surface is refused with the system's message.
TEST_F(RadiationClustersTest, ConditionOnAFaceChoosesItsSurface) {
  Plates({});
  g_pProjectData->radiativeSurfaceTypes.Create(2);
  surface(0).constant = 0.9;
  surface(1).kind = 2;
  g_pProjectData->radiationConditions.Create(1);
  CRadiationCondition& condition = g_pProjectData->radiationConditions[0];
  ASSERT_TRUE(g_pProjectData->faceConditions.Append(plates_->plate_face(0, 0, true)->fid, &condition, 0, 0));
  SRadFaceProps p;
  condition.surfaceTypeIndex = 1;
  ASSERT_EQ(get_face_rad_properties(plates_->plate_face(0, 0, true), &p), 1);
  EXPECT_EQ(p.code, RAD_ABSORBER);
  ASSERT_EQ(get_face_rad_properties(plates_->plate_face(0, 0, false), &p), 1);
  EXPECT_EQ(p.code, RAD_WALL);
  EXPECT_DOUBLE_EQ(p.emissivity, 0.9);
  condition.surfaceTypeIndex = -1;
  EXPECT_EQ(get_face_rad_properties(plates_->plate_face(0, 0, true), &p), 0);
  EXPECT_NE(log_text().find("ERROR Radiative feature lost Radiative media.\n"), std::string::npos);
}

// The environment is a black body at its temperature when the default
// condition has one; the sun gives the temperature of its intensity.
TEST_F(RadiationClustersTest, EnvironmentAndSun) {
  Plates({});
  int32_t code = 0;
  double e = 0.0, T = 0.0, dir[3];
  bool timeDependent = true;
  get_outer_rad_properties(&code, &e, &T);
  EXPECT_EQ(code, RAD_VOID);
  g_pProjectData->defaultRadiation.Create(1);
  g_pProjectData->defaultRadiation[0].value402 = 293.2;
  g_pProjectData->defaultRadiation[0].surfaceTypeIndex = 0;
  get_outer_rad_properties(&code, &e, &T);
  EXPECT_EQ(code, RAD_OPENING);
  EXPECT_EQ(T, 293.2);
  EXPECT_EQ(e, 1.0);
  get_sun(&code, &e, &T, dir, &timeDependent);
  EXPECT_EQ(code, RAD_VOID);
  EXPECT_FALSE(timeDependent);
  g_pProjectData->solarOn = 1;
  g_pProjectData->solarFlux.constant = 1000.0;
  g_pProjectData->solarDirection[2].constant = -2.0;
  get_sun(&code, &e, &T, dir, &timeDependent);
  EXPECT_EQ(code, RAD_SOLAR);
  EXPECT_NEAR(T, std::pow(1000.0 / 5.66961e-8, 0.25), 1e-9);
  EXPECT_EQ(dir[2], -1.0);
}

// Small faces join the neighbouring seed whose cluster takes them; faces
// of their own size seed clusters of their own.
TEST_F(RadiationClustersTest, SmallFacesJoinANeighbouringSeed) {
  SRadPlatesSetup s;
  s.n[0] = 3;
  Plates(s);
  plates_->link_plate_neighbours();
  plates_->plate_face(1, 0, false)->area = 0.1;
  CRadScope& scope = Scoped();
  ASSERT_EQ(BuildClusters(RadSolver, scope), 1);
  EXPECT_EQ(scope.nReal, 5);
  const int32_t first = scope.face2cluster[0];
  EXPECT_EQ(scope.face2cluster[1], first);
  EXPECT_EQ(scope.clusters[first].members, (std::vector<int32_t>{0, 1}));
  EXPECT_DOUBLE_EQ(scope.clusters[first].area, 1.1);
  EXPECT_NE(scope.face2cluster[2], first);
  EXPECT_NE(log_text().find("RADIATION: 6 faces in scope; 5 real clusters; 5 total clusters\n"), std::string::npos);
  EXPECT_NE(log_text().find("faces per cluster destribution: 4 1 0 0\n"), std::string::npos);
}

// A seed fraction above 1 leaves no face large enough to seed: the largest
// free face seeds all the same, so that clustering ends.
TEST_F(RadiationClustersTest, LargestFaceSeedsWhateverTheSeedFraction) {
  SRadPlatesSetup s;
  s.n[0] = 2;
  Plates(s);
  CRadScope& scope = Scoped();
  RadSolver.Rad_a.a[8] = 2.0;
  ASSERT_EQ(BuildClusters(RadSolver, scope), 1);
  EXPECT_EQ(scope.nReal, 4);
}

// In two dimensions the clusters grow from the first layer along the flat
// axis: each takes the faces behind its members, the same wall.
TEST_F(RadiationClustersTest, TwoDimensionalClustersTakeTheFacesBehind) {
  SRadPlatesSetup s;
  s.n[0] = 2;
  s.n[1] = 3;
  Plates(s);
  I_arr[93] = 2;  // flat along y
  CRadScope& scope = Scoped();
  ASSERT_EQ(BuildClusters(RadSolver, scope), 1);
  I_arr[93] = 0;
  EXPECT_EQ(scope.nReal, 4);
  for (int32_t c = 0; c < scope.nReal; ++c) {
    EXPECT_EQ(scope.clusters[c].members.size(), 3u);
    EXPECT_DOUBLE_EQ(scope.clusters[c].area, 3.0);
  }
  const int32_t first = scope.face2cluster[RadSolver.radiating(plates_->plate_face(1, 0, true))];
  EXPECT_EQ(scope.face2cluster[RadSolver.radiating(plates_->plate_face(1, 2, true))], first);
}

// Reflect faces receive nothing; an ambient surface inside a closed scope
// becomes void; without any receiving face the scope has no clusters.
TEST_F(RadiationClustersTest, FacesThatReceiveNothing) {
  Plates({});
  CRadScope& scope = Scoped();
  surface().kind = 3;
  EXPECT_EQ(BuildClusters(RadSolver, scope), 0);
  EXPECT_EQ(scope.face2cluster, (std::vector<int32_t>{RAD_REFLECTING, RAD_REFLECTING}));
  surface().kind = 5;
  EXPECT_EQ(BuildClusters(RadSolver, scope), 0);
  EXPECT_EQ(scope.face2cluster, (std::vector<int32_t>{RAD_NO_CLUSTER, RAD_NO_CLUSTER}));
  const std::string log = log_text();
  EXPECT_NE(log.find("RADIATION WARNING: v_radiation(2906) Ambient changed to void for internal scope\n"),
            std::string::npos);
  EXPECT_NE(log.find("RADIATION: 2 faces in scope; no receiving surfaces.\n"), std::string::npos);
}

// A scope open to the environment gets an outer cluster; escaping rays
// then count against it, weighted by the source's area. Its emission
// follows the environment.
TEST_F(RadiationClustersTest, OpenScopeHasAnOuterCluster) {
  SRadPlatesSetup s;
  s.topPlate = false;
  Plates(s);
  g_pProjectData->defaultRadiation.Create(1);
  g_pProjectData->defaultRadiation[0].value402 = 300.0;
  g_pProjectData->defaultRadiation[0].surfaceTypeIndex = 0;
  CRadScope& scope = Scoped();
  scope.outer = true;
  ASSERT_EQ(BuildClusters(RadSolver, scope), 1);
  ASSERT_EQ(scope.outerCluster, 1);
  SetupAngles(RadSolver, scope);
  TraceRays(RadSolver, scope, false);
  const int32_t at = scope.rows[0].find(scope.outerCluster);
  ASSERT_GE(at, 0);
  EXPECT_NEAR(scope.rows[0].values[at], -1.0, 1e-12);  // every ray escapes, times the area 1
  g_pProjectData->defaultRadiation[0].value402 = 400.0;  // the environment warms up
  UpdateClusterEmission(RadSolver, scope);
  EXPECT_NEAR(scope.right[scope.outerCluster], 5.66961e-8 * std::pow(400.0, 4), 1e-9);
}

// A scope open to the sun: the solar row of a plate facing it holds minus
// its area times the cosine; the rebuild follows a new direction and
// empties the column when the sun goes off.
TEST_F(RadiationClustersTest, SunOnAnOpenScope) {
  SRadPlatesSetup s;
  s.topPlate = false;
  Plates(s);
  g_pProjectData->solarOn = 1;
  g_pProjectData->solarFlux.constant = 1000.0;
  g_pProjectData->solarDirection[2].constant = -1.0;
  CRadScope& scope = Scoped();
  scope.outer = true;
  ASSERT_EQ(BuildClusters(RadSolver, scope), 1);
  ASSERT_EQ(scope.solarCluster, 1);
  EXPECT_EQ(scope.clusters[1].level, RAD_SUN_LEVEL);
  SetupAngles(RadSolver, scope);
  TraceRays(RadSolver, scope, true);
  const auto entry = [&scope]() {
    const int32_t at = scope.solarRows[0].find(scope.solarCluster);
    return at < 0 ? 0.0 : scope.solarRows[0].values[at];
  };
  EXPECT_NEAR(entry(), -1.0, 1e-12);
  g_pProjectData->solarDirection[0].constant = 0.6;
  g_pProjectData->solarDirection[2].constant = -0.8;
  RebuildSolar(RadSolver, scope);
  EXPECT_NEAR(entry(), -0.8, 1e-12);
  EXPECT_NEAR(scope.clusters[1].normal[0], -0.6, 1e-12);
  g_pProjectData->solarOn = 0;
  RebuildSolar(RadSolver, scope);
  EXPECT_TRUE(scope.solarRows[0].columns.empty());
  EXPECT_NE(log_text().find("Rebuilding solar radiation... OK\n"), std::string::npos);
}

// Bright clusters get finer ray tables: a cluster whose key exceeds a
// quarter of the largest gets the top level, and its set has more rays.
TEST_F(RadiationClustersTest, BrightClustersTraceMoreRays) {
  Plates({});
  CRadScope& scope = Scoped();
  ASSERT_EQ(BuildClusters(RadSolver, scope), 1);
  SetupAngles(RadSolver, scope);
  ASSERT_EQ(RadData.AllocValues(), 1);
  RadData.J[0] = 1000.0;
  RadData.J[1] = 10.0;
  SetRefinementLevels(RadSolver, scope);
  EXPECT_EQ(scope.clusters[scope.face2cluster[0]].level, 2);
  EXPECT_EQ(scope.clusters[scope.face2cluster[1]].level, 0);
  EXPECT_EQ(scope.traced, scope.tables[2].rays + scope.tables[0].rays);
  EXPECT_NE(log_text().find("Refinement distribution: 1 0 1\n"), std::string::npos);
}

// A cluster whose row holds fewer than 3 entries is a candidate: it shares
// its row with its largest neighbour facing its way, both rows becoming
// the column sums split by area (here 0.5 : 1). The top plate's two
// clusters do the same.
TEST_F(RadiationClustersTest, FilterSharesRowsWithTheNeighbour) {
  SRadPlatesSetup s;
  s.n[0] = 2;
  Plates(s);
  plates_->link_plate_neighbours();
  plates_->plate_face(0, 0, false)->area = 0.5;
  CRadScope& scope = Scoped();
  RadSolver.Rad_a.a[8] = 0.1;  // both bottom faces seed
  ASSERT_EQ(BuildClusters(RadSolver, scope), 1);
  SetupAngles(RadSolver, scope);
  TraceRays(RadSolver, scope, false);
  EXPECT_TRUE(FilterBadClusters(RadSolver, scope));
  const int32_t small = scope.face2cluster[0], large = scope.face2cluster[1];
  ASSERT_EQ(scope.rows[small].columns, scope.rows[large].columns);
  for (size_t k = 0; k < scope.rows[small].values.size(); ++k)
    EXPECT_NEAR(scope.rows[small].values[k] * 2.0, scope.rows[large].values[k], 1e-12);
  EXPECT_NE(log_text().find("RADIATION: filtering bad clusters...  4 filter candidates; 4 filtered\n"),
            std::string::npos) << log_text();
}

}  // namespace
