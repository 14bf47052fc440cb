// The goal evaluation pass over three fluid cells of pressure 100, 200 and
// 300 Pa and density 1, 2 and 3 kg/m^3 (volume 1 m^3 each): global goals
// by value kind, the domain statistics, volume goals through the cells'
// covered shares, goals that find nothing, and the goal step that runs it.
#include "solver/core/models/sw_goalscan_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/flowpar/v_flow_data.h"
#include "common/geometry/c_triangulated_geometries.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/v_solid_materials.h"
#include "common/results/b_io_utils3.h"
#include "common/results/c_preview.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/dll/solver_warnings.h"
#include "common/runtime/m_alloc.h"
#include "properties/prop_fixture.h"
#include "solver/core/models/sw_goal_conv.h"
#include "solver/core/models/sw_goals.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/fakes/fake_items.h"
#include "common/geometry/v_safe_arrays.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "solver/core/geometry_db_stub.h"
#include "solver/dll/sw_goalscan.h"

namespace {

constexpr double kPressures[3] = {100.0, 200.0, 300.0};

SProjectGoal pressure_goal(int32_t value_kind, int32_t type = 0) {
  SProjectGoal g;
  g.name = L"p" + std::to_wstring(value_kind);
  g.identifier = L"{p" + std::to_wstring(value_kind) + L"}";
  g.type = type;
  g.value_kind = value_kind;
  g.use_for_convergence = 1;
  return g;
}

class GoalPass : public proptest::PropTest {
 protected:
  void SetUp() override {
    PropTest::SetUp();
    flow_data_reset();
    Geometries.default_type = 0;
    make_substances(1);
    proptest::make_gas(&FSubst[0], 1.4, 0.02896, 1.8e-5, 0.026);
    for (int r = 0; r < 3; ++r) add_region({0});
    for (int r = 0; r < 3; ++r) {
      region(r).state_size = region(r).n_total;
      region(r).slot_extra = -1;
    }
    publish();
    for (int r = 0; r < 3; ++r) {
      state(r)[0] = kPressures[r];
      state(r)[4] = 1.0 + r;
    }
    clear_goal_state();
    g_pProjectData = new ProjectData();
    GoalEvaluation = scan_goals;
  }
  void TearDown() override {
    clear_goal_state();
    delete g_pProjectData;
    g_pProjectData = nullptr;
    free_intake_lists();
    Fw_total = nullptr;
    nFw_total = 0;
    fw_WType = nullptr;
    flow_data_reset();
    Geometries.default_type = 1;
    PropTest::TearDown();
  }
  static void clear_goal_state() {
    free_goals();
    for (auto& list : ProjectGoals) list.clear();
    GoalRun = SGoalRunSettings{};
    GoalDomainStats.clear();
    GoalEvaluation = nullptr;
  }
  static SGoalRecord& goal(size_t k) { return SolverGoals.goals[k]; }
  std::string RunLog() const { return log_.Text(); }

  intaketest::RunLog log_;
};

// A global pressure goal over the cells: mean, minimum, maximum and the
// mass-weighted mean (1 100 + 2 200 + 3 300) / 6.
TEST_F(GoalPass, GlobalGoalsByValueKind) {
  const struct {
    int32_t value_kind;
    double expected;
  } cases[] = {{0, 200.0}, {1, 100.0}, {100, 300.0}, {1000, 1400.0 / 6.0}};
  for (const auto& c : cases) ProjectGoals[0].push_back(pressure_goal(c.value_kind));
  ASSERT_EQ(init_goals(100), 1);
  ASSERT_EQ(scan_goals(1), 1);
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].value_kind);
    EXPECT_NEAR(goal(k).value, cases[k].expected, 1e-9);
    EXPECT_EQ(goal(k).invalid, 0);
  }
}

// The pass fills the domain statistics of the run: pressure over the cells
// by volume and by mass.
TEST_F(GoalPass, DomainStatistics) {
  ProjectGoals[0].push_back(pressure_goal(0));
  ASSERT_EQ(init_goals(100), 1);
  ASSERT_EQ(scan_goals(1), 1);
  const SDomainStats* p = find_domain_stats(0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_DOUBLE_EQ(p->min, 100.0);
  EXPECT_DOUBLE_EQ(p->max, 300.0);
  EXPECT_DOUBLE_EQ(p->weight, 3.0);
  EXPECT_NEAR(p->mean, 200.0, 1e-12);
  EXPECT_DOUBLE_EQ(p->mass, 6.0);
  EXPECT_NEAR(p->mass_mean, 1400.0 / 6.0, 1e-12);
}

// Goals made anew between passes are walked with their own requests: the
// second pass reads the new goals' list, not what the first pass found.
TEST_F(GoalPass, GoalsMadeAnewBetweenPassesTakeTheirOwnRequests) {
  ProjectGoals[0] = {pressure_goal(0)};
  ASSERT_EQ(init_goals(100), 1);
  ASSERT_EQ(scan_goals(1), 1);
  EXPECT_NEAR(goal(0).value, 200.0, 1e-9);
  ProjectGoals[0] = {pressure_goal(100), pressure_goal(1)};
  ASSERT_EQ(init_goals(100), 1);
  ASSERT_EQ(scan_goals(1), 1);
  EXPECT_NEAR(goal(0).value, 300.0, 1e-9);
  EXPECT_NEAR(goal(1).value, 100.0, 1e-9);
  const SDomainStats* p = find_domain_stats(0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_DOUBLE_EQ(p->max, 300.0);
  EXPECT_DOUBLE_EQ(p->weight, 3.0);
}

// A volume goal takes the cells its body covers, each by its covered
// share; a volume goal whose body covers no cell, and a solid-temperature
// goal without heat conduction in solids, find nothing and are invalid.
TEST_F(GoalPass, VolumeGoalsAndEmptyGoals) {
  ProjectGoals[0].push_back(pressure_goal(1, 11));
  ProjectGoals[2] = {pressure_goal(0), pressure_goal(1), pressure_goal(1)};
  VolumeGoalBodies.Create(2);
  VolumeGoalBodies[0].id = {0, 1};
  VolumeGoalBodies[1].id = {2};
  auto** lists = static_cast<VOLUME_ID**>(m_calloc(3, sizeof(VOLUME_ID*), mem__c_triangulated_geometries__vd_vid));
  ASSERT_NE(lists, nullptr);
  ASSERT_TRUE(append_volume_entry(&lists[1], 0, 1.0));
  ASSERT_TRUE(append_volume_entry(&lists[2], 0, 0.5));
  ASSERT_TRUE(g_pProjectData->volumeGoalMap.Build(lists, 3, false));
  free_VOLUME_ID_array(lists, 3);
  ASSERT_EQ(init_goals(100), 1);
  ASSERT_EQ(scan_goals(1), 1);
  EXPECT_EQ(goal(0).invalid, 1);  // solid temperature without solids
  EXPECT_NEAR(goal(1).value, (200.0 * 1.0 + 300.0 * 0.5) / 1.5, 1e-9);
  EXPECT_EQ(goal(1).invalid, 0);
  EXPECT_DOUBLE_EQ(goal(2).value, 200.0);
  EXPECT_EQ(goal(3).invalid, 1);  // its body covers nothing
}

// The goal step runs the pass: no missing stage, and the goal's value and
// its first history row follow the cells.
TEST_F(GoalPass, GoalStepRunsThePass) {
  ProjectGoals[0].push_back(pressure_goal(100));
  ASSERT_EQ(init_goals(100), 1);
  EXPECT_EQ(goals_step(1), 1);
  EXPECT_DOUBLE_EQ(goal(0).value, 300.0);
  EXPECT_DOUBLE_EQ(goal(0).goals_Values[0], 300.0);
  state(2)[0] = 50.0;
  EXPECT_EQ(goals_step(1), 1);
  EXPECT_DOUBLE_EQ(goal(0).value, 200.0);
  EXPECT_EQ(RunLog().find("is not available"), std::string::npos) << RunLog();
}

// A surface goal whose surface holds no wall face of the mesh finds
// nothing: it is invalid, and the pass goes on without a message.
TEST_F(GoalPass, SurfaceGoalWithoutFacesIsInvalid) {
  ProjectGoals[1].push_back(pressure_goal(0));
  ASSERT_EQ(init_goals(100), 1);
  scan_goals(1);
  EXPECT_EQ(goal(0).invalid, 1);
  EXPECT_EQ(RunLog().find("is not available"), std::string::npos) << RunLog();
}

}  // namespace

namespace {

// Model face 30 and 31 lie in volume 1.
class OneVolumeDb : public coretest::GeometryDbStub {
 public:
  HRESULT GetFaceVolumeIds(const VARIANT* faces, VARIANT* volumes) override {
    const std::vector<int32_t> ids = variant_ints(faces);
    const std::vector<int32_t> ones(ids.size(), 1);
    return MakeIntSafeArray(&ones, volumes);
  }
};

// Two faces of 2 m^2, opening faces of kind `kind` of the cell 0, with
// mass fluxes 0.5 and -0.25 kg/(m^2 s).
class GoalPassFaces : public GoalPass {
 protected:
  void MakeFaces(int8_t kind) {
    for (int32_t f = 0; f < 2; ++f) {
      faces_[f] = FACE_W{};
      faces_[f].fid = f;
      faces_[f].r_cv = cell(0);
      faces_[f].area = 2.0;
      faces_[f].normal[0] = 1.0;
      faces_[f].type = FW_FS;
      kinds_[f] = kind;
    }
    Fw_total = faces_;
    nFw_total = 2;
    fw_WType = kinds_;
    ScanFlow.open_values = flows_;
    ScanFlow.open_num = numbers_;
  }
  FACE_W faces_[2];
  int8_t kinds_[2] = {};
  int32_t numbers_[2] = {0, 1};
  double flows_[4] = {0.0, 0.5, 0.0, -0.25};
};

// The flows through a pressure opening's faces are summed by direction for
// the warnings, per boundary condition.
TEST_F(GoalPassFaces, OpeningFlowsForTheWarnings) {
  MakeFaces(4);
  g_pProjectData->boundaryConditions.Create(2);
  g_pProjectData->boundaryConditions[1].name = L"outlet";
  for (int32_t f = 0; f < 2; ++f)
    ASSERT_TRUE(g_pProjectData->faceConditions.Append(f, &g_pProjectData->boundaryConditions[1], 0, 4));
  ProjectGoals[0].push_back(pressure_goal(0));
  ASSERT_EQ(init_goals(100), 1);
  ASSERT_EQ(scan_goals(1), 1);
  ASSERT_EQ(OpeningFlows.size(), 2u);
  EXPECT_EQ(OpeningFlows[1].name, L"outlet");
  EXPECT_DOUBLE_EQ(OpeningFlows[1].positive, 1.0);
  EXPECT_DOUBLE_EQ(OpeningFlows[1].negative, -0.5);
  EXPECT_DOUBLE_EQ(OpeningFlows[0].positive, 0.0);
  OpeningFlows.clear();
}

// A surface goal on model face 30 takes its wall faces by their shares on
// it: face 0 lies wholly on it, face 1 half on it and half on face 31. The
// mean pressure weighs the 100 Pa beside face 0 and the 200 Pa beside
// face 1 by 2 m^2 and 1 m^2. The flows (1.0 and -0.5 kg/s) pass through
// the opening part of a face only: face 1's is the goal's whole when its
// condition lies on face 30 (listed first), and none of it when on face
// 31. A face on the domain's outer boundary is left out.
TEST_F(GoalPassFaces, SurfaceGoalsTakeTheirFacesByTheirShares) {
  MakeFaces(3);
  faces_[1].r_cv = cell(1);
  ProjectGoals[0].push_back(pressure_goal(0, 3));  // the whole flow, for comparison
  ProjectGoals[1].push_back(pressure_goal(0, 3));
  ProjectGoals[1].push_back(pressure_goal(10));
  ASSERT_EQ(init_goals(100), 1);
  const struct {
    const char* id;
    int8_t second_kind;
    int32_t second_list[2];
    double flow, pressure;
  } cases[] = {
      {"condition on the goal's face", 3, {30, 31}, 0.5, 400.0 / 3.0},
      {"condition on the other face", 3, {31, 30}, 1.0, 400.0 / 3.0},
      {"outer boundary", 11, {30, 31}, 1.0, 100.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    int32_t ids[2][2] = {{30, 0}, {c.second_list[0], c.second_list[1]}};
    double shares[2][2] = {{2.0, 0.0}, {1.0, 1.0}};
    RefFaceData refs[2] = {};
    for (int32_t f = 0; f < 2; ++f) refs[f].ind = ids[f], refs[f].ds = shares[f], refs[f].n = f + 1;
    RefFacesData = SRefFacesSet{refs, 2};
    OneVolumeDb* db = new OneVolumeDb;
    WallGoalFaces.Collect(db, {SWallGoalSurface{{30}, {1}, {0, 1}}});
    db->Release();
    RefFacesData = SRefFacesSet{};
    kinds_[1] = c.second_kind;
    ASSERT_EQ(scan_goals(1), 1);
    EXPECT_NEAR(goal(1).value, c.flow, 1e-12);
    EXPECT_NEAR(goal(2).value, c.pressure, 1e-9);
    EXPECT_EQ(goal(2).invalid, 0);
  }
  EXPECT_NEAR(goal(0).value, 0.5, 1e-12) << "the global goal keeps the second face whole";
  release_goal_scan();
}

// A global mass-flow goal sums the flows through the opening faces: two
// faces of 2 m^2 with mass fluxes 0.5 and -0.25 kg/(m^2 s) pass 0.5 kg/s.
// The flows already hold the faces' areas, so the integral counts them
// once.
TEST_F(GoalPassFaces, MassFlowThroughOpenings) {
  MakeFaces(3);
  ProjectGoals[0].push_back(pressure_goal(0, 3));
  ASSERT_EQ(init_goals(100), 1);
  ASSERT_EQ(scan_goals(1), 1);
  EXPECT_NEAR(goal(0).value, 0.5, 1e-12);
  EXPECT_EQ(goal(0).invalid, 0);
}

// In a run the pass reads the opening rows the step stores (FlowU_fo,
// two values per opening in Face_fo order, here the reverse of the face
// ids) and lets go of them after: the same two faces pass 0.5 kg/s.
TEST_F(GoalPassFaces, MassFlowFromTheStepsOpeningRows) {
  MakeFaces(3);
  ScanFlow.open_values = nullptr;
  ScanFlow.open_num = nullptr;
  FACE_W* listed[2] = {&faces_[1], &faces_[0]};
  int32_t place_of_fid[2] = {1, 0};
  double rows[4] = {0.0, -0.25, 0.0, 0.5};
  Face_fo = SFaceList{listed, 2, place_of_fid};
  FlowU_fo = rows;
  FlowU_count[FLOWU_FO] = 4;
  ProjectGoals[0].push_back(pressure_goal(0, 3));
  ASSERT_EQ(init_goals(100), 1);
  ASSERT_EQ(scan_goals(1), 1);
  EXPECT_NEAR(goal(0).value, 0.5, 1e-12);
  EXPECT_EQ(ScanFlow.open_values, nullptr);
  // Rows that do not cover every opening are not read past their end.
  FlowU_count[FLOWU_FO] = 3;
  ASSERT_EQ(scan_goals(1), 1);
  EXPECT_EQ(goal(0).value, 0.0);
  FlowU_fo = nullptr;
  FlowU_count[FLOWU_FO] = 0;
  Face_fo = SFaceList{};
}

// The statistics of faces: the mass flow (1.0 and -0.5 kg/s through the
// two faces of 2 m^2) takes both faces by their areas, the volume flow in
// leaves out the face it is zero at. A face has no mass, so the records'
// mass sums stay at zero.
TEST_F(GoalPassFaces, FaceStatisticsByAreaWithoutMass) {
  MakeFaces(3);
  ProjectGoals[0].push_back(pressure_goal(0, 3));
  ASSERT_EQ(init_goals(100), 1);
  ASSERT_EQ(scan_goals(1), 1);
  const struct {
    int32_t param;
    SDomainStats expected;
  } cases[] = {
      {200, {-0.5, 1.0, 0.25, 4.0, 0.0, 0.0}},
      {219, {1.0, 1.0, 1.0, 2.0, 0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    const SDomainStats* s = find_domain_stats(c.param, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_DOUBLE_EQ(s->min, c.expected.min);
    EXPECT_DOUBLE_EQ(s->max, c.expected.max);
    EXPECT_DOUBLE_EQ(s->mean, c.expected.mean);
    EXPECT_DOUBLE_EQ(s->weight, c.expected.weight);
    EXPECT_EQ(s->mass, 0.0);
    EXPECT_EQ(s->mass_mean, 0.0);
    EXPECT_FALSE(std::signbit(s->mass) || std::signbit(s->mass_mean));
  }
}

// The preview table's ranges: the pressure row takes the three cells'
// values, the mass-flow row the two opening faces' flows (1.0 and -0.5
// kg/s), which the faces alone give.
TEST_F(GoalPassFaces, PreviewRangesTakeTheCellsAndTheFacesValues) {
  MakeFaces(3);
  CPreviewParamTable table;
  table.Set(1, 0, L"Pressure", 0, 0.0, 0.0);
  table.Set(2, 200, L"Mass flow", 0, 0.0, 0.0);
  table.BuildIdMap();
  uint8_t flags[3] = {};
  PreviewData.Free();  // what an earlier run's set-up made goes before the test's own take its place
  PreviewData.table = &table;
  PreviewData.flags = flags;
  PreviewData.count = 3;
  ASSERT_EQ(init_goals(100), 1);
  const int scanned = scan_goals(1);
  PreviewData.table = nullptr;
  PreviewData.flags = nullptr;
  PreviewData.count = 0;
  ASSERT_EQ(scanned, 1);
  const struct {
    int32_t row;
    double lo, hi;
  } cases[] = {{1, 100.0, 300.0}, {2, -0.5, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    double lo = 0.0, hi = 0.0;
    ASSERT_EQ(table.GetRange(c.row, &lo, &hi), 1);
    EXPECT_DOUBLE_EQ(lo, c.lo);
    EXPECT_DOUBLE_EQ(hi, c.hi);
  }
}

}  // namespace
