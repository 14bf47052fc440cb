// The boundary-condition codes of the w-faces on two cells of air in a
// row: the set-up of the codes, rows and opening data from the faces'
// conditions, the per-step conversion of the openings, the adaptation to
// the corrected fluxes and the cell properties.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_utils3.h"
#include "solver/core/loop/3d_gap.h"
#include "solver/core/air_cells_fixture.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/v_wall_functions.h"
#include "solver/core/models/v_wall_layer.h"

namespace {

// The condition of each domain side (0 x-, 1 x+, ...): code and values.
struct SSideCondition {
  int32_t code = 0;
  double values[FACE_BC_VALUES] = {};
};
SSideCondition g_sides[6];

int32_t side_condition(const FACE_W* face, double values[FACE_BC_VALUES]) {
  const SSideCondition& c = g_sides[face->get_brick_side()];
  std::copy(c.values, c.values + FACE_BC_VALUES, values);
  return c.code;
}

double outer_pressure(const FACE_W*) { return 5.0; }
double fan_flow(const FACE_W*, double dp) { return 10.0 - dp; }
double fan_rise(const FACE_W*, double q) { return 10.0 - q; }
double fan_table(const FACE_W*, double x) { return 2.0 * x; }

int wall_layer_record(const FACE_W*, int32_t, double*, double*, double record[9]) {
  record[0] = 7.0;
  return 1;
}

void wall_moving_along_x(const FACE_W*, double v[3]) {
  v[0] = 1.0;
  v[1] = v[2] = 0.0;
}

void still_wall(const FACE_W*, double v[3]) { v[0] = v[1] = v[2] = 0.0; }
void wall_moving_with_the_flow(const FACE_W*, double v[3]) {
  v[0] = 3.0;
  v[1] = v[2] = 0.0;
}

class BcCodesTest : public coretest::AirCells {
 protected:
  void SetUp() override {
    clear_log();
    values_per_cell_ = 16;
    AirCells::SetUp();
    SUBDOMAIN& sd = cells_->record(0);
    sd.slot_energy = 5;
    sd.n_total = 8;
    sd.rho_ref = 1.2;
    for (SSideCondition& c : g_sides) c = SSideCondition{};
    FlowServices.face_bc_values = side_condition;
    FlowServices.fan_outer_pressure = outer_pressure;
    FlowServices.fan_flow_at_dp = fan_flow;
    FlowServices.fan_dp_at_flow = fan_rise;
    FlowServices.fan_value_at = fan_table;
    BcModelKernels = {};  // an earlier run may have bound the wall layer's kernels
    CurrentIteration = 0;
    Flag_ReMeshering = 0;
    for (int32_t i = 0; i < nFCV; ++i) {
      pFCV[i]->U[4] = 1.2;
      pFCV[i]->U[5] = 1.2 * 1005.0 * 293.0;
    }
  }
  void TearDown() override {
    UnlinkWalls();
    free_bc_arrays();
    free_flow_u();  // the opening and wall rows the set-up made
    free_wall_function_arrays();
    free_gap_arrays();
    m_free(&wall_dist);
    flow_data_reset();
    BcModelKernels = {};
    CurrentIteration = 0;
    AirCells::TearDown();
    slv_log_reset();
  }
  // The solver log of the test, in a private folder.
  void clear_log() {
    slv_log_reset();
    std::filesystem::remove(log_path_);
    slv_log_set_run_path(std::wstring(log_path_.begin(), log_path_.end()));
  }
  std::string log_text() const { return testsupport::read_file(log_path_); }
  testsupport::TempDir dir_;
  std::string log_path_ = dir_.file("run.stdout");

  // Side `side` gets a condition of `code` with mass-flux or direction
  // vector d, density 1.2 and the heat variable.
  static void Side(int side, int32_t code, double dx = 0.0, double p = 0.0) {
    g_sides[side].code = code;
    g_sides[side].values[0] = p;
    g_sides[side].values[1] = dx;
    g_sides[side].values[4] = 1.2;
    g_sides[side].values[5] = 1.2 * 1005.0 * 293.0;
  }
  static const FACE_W* Opening(int side) {
    for (int32_t o = 0; o < Face_fo.count; ++o)
      if (Face_fo.faces[o]->get_brick_side() == side) return Face_fo.faces[o];
    return nullptr;
  }
  static int32_t Slot(int side) { return Face_fo.fid_map[Opening(side)->fid]; }
  static int8_t Code(int side) { return fw_WType[Opening(side)->fid]; }
  static const double* Row(int side) { return fw_U[Opening(side)->fid]; }
  // Connection tables: the y- faces of the two cells see each other, and
  // the x+ face sees the y- face of its cell.
  // A real wall on the floor (side 2) and an adiabatic one across the flow
  // at x+, linked, with the wall-layer services bound; the region's
  // viscosity, Prandtl number and specific heat sit in slots 10 to 12.
  SUBDOMAIN& RealFloorWall() {
    for (int side = 0; side < 6; ++side) Side(side, side == 2 ? -1 : 0);
    Side(1, -4);
    LinkWalls();
    bind_wall_layer_services();
    SUBDOMAIN& sd = cells_->record(0);
    sd.slot_visc = 10, sd.slot_Pr = 11, sd.slot_Cp = 12;
    return sd;
  }
  void LinkWalls() {
    const FACE_W* x_high = nullptr;
    for (int32_t fid = 0; fid < nFw_total; ++fid) {
      FACE_W* f = &Fw_total[fid];
      if (f->get_brick_side() == 2) y_low_[f->r_cv->id] = f;
      if (f->get_brick_side() == 1) x_high = f;
    }
    links_[0][0] = y_low_[1];
    links_[1][0] = y_low_[0];
    links_[1][1] = const_cast<FACE_W*>(x_high);
    links_[2][0] = y_low_[x_high->r_cv->id];
    for (int k = 0; k < 2; ++k) y_low_[k]->n_nb = 1, y_low_[k]->nb_fw = links_[k];
    y_low_[x_high->r_cv->id]->n_nb = 2;
    linked_x_ = const_cast<FACE_W*>(x_high);
    linked_x_->n_nb = 1, linked_x_->nb_fw = links_[2];
    BcModelKernels.init_wall_layer = wall_layer_record;
  }
  void UnlinkWalls() {
    for (FACE_W* f : {y_low_[0], y_low_[1], linked_x_})
      if (f != nullptr) f->n_nb = 0, f->nb_fw = nullptr;
  }
  FACE_W* y_low_[2] = {nullptr, nullptr};
  FACE_W* linked_x_ = nullptr;
  FACE_W* links_[3][2] = {};
  static const FACE_W* SideFace(int side) {
    for (int32_t fid = 0; fid < nFw_total; ++fid)
      if (Fw_total[fid].get_brick_side() == side) return &Fw_total[fid];
    return nullptr;
  }
  static std::vector<int8_t> WallCodes() {
    std::vector<int8_t> codes;
    for (int32_t k = 0; k < Face_fw.count; ++k)
      if (Face_fw.faces[k]->get_brick_side() >= 2) codes.push_back(fw_WType[Face_fw.faces[k]->fid]);
    return codes;
  }
};

// A flux inlet, a pressure outlet without direction and real walls
// without a connection table (faces of one cell: no warning): the walls
// become plain walls, the outlet
// takes the face normal as direction and its opening coefficient.
TEST_F(BcCodesTest, InitialCodesRowsAndOpeningData) {
  Side(0, 3, 2.4);
  Side(1, 4);
  for (int side = 2; side < 6; ++side) Side(side, -1);
  ASSERT_EQ(init_bc_arrays(), 1);
  ASSERT_EQ(Face_fo.count, 2);
  EXPECT_EQ(Code(0), 3);
  EXPECT_EQ(Code(1), 4);
  EXPECT_EQ(WType_fo_orig[Slot(0)], 3);
  EXPECT_EQ(WType_fo_orig[Slot(1)], 4);
  for (int8_t c : WallCodes()) EXPECT_EQ(c, 0);
  EXPECT_EQ(Face_frw.count, 0);
  EXPECT_EQ(Row(0)[1], 2.4);
  EXPECT_EQ(Row(1)[1], -1.0);
  EXPECT_DOUBLE_EQ(hwn_fo[Slot(1)], 1.0);
  EXPECT_EQ(p_fo[Slot(1)][0], 0.0);
  EXPECT_EQ(PressureOpeningsPresent, 1);
  // The resting cell at the outlet got a tiny outflow for the first step.
  EXPECT_EQ(Opening(1)->r_cv->U[1], 1e-40);
  EXPECT_EQ(log_text().find("WARNING"), std::string::npos);
  EXPECT_NE(log_text().find("SOLVER TOPOLOGY DATA:"), std::string::npos);
}

// The tables built again for a changed face set (here an outlet where
// there was a wall), at the start or after a mesh change, serve the
// per-step update of the openings with rows for every opening; a changed
// face set without a mesh change is refused, not read through old rows.
TEST_F(BcCodesTest, TablesBuiltAgainForChangedFaces) {
  struct SRebuild {
    int32_t iteration;
    int32_t remeshed;
    int built;
  };
  for (const SRebuild r : {SRebuild{0, 0, 1}, SRebuild{5, 1, 1}, SRebuild{5, 0, 0}}) {
    SCOPED_TRACE(r.iteration * 10 + r.remeshed);
    CurrentIteration = 0;
    Flag_ReMeshering = 0;
    Side(0, 3, 2.4);
    for (int side = 1; side < 6; ++side) Side(side, -1);
    ASSERT_EQ(init_bc_arrays(), 1);
    ASSERT_EQ(Face_fo.count, 1);
    CurrentIteration = r.iteration;
    Flag_ReMeshering = r.remeshed;
    Side(1, 4);
    clear_log();
    ASSERT_EQ(init_bc_arrays(), r.built);
    if (r.built == 0) {
      EXPECT_NE(log_text().find("the boundary faces changed without a mesh change"), std::string::npos);
      continue;
    }
    ASSERT_EQ(Face_fo.count, 2);
    ASSERT_EQ(update_opening_bc(), 1);
    EXPECT_EQ(Code(0), 3);
    EXPECT_EQ(Row(0)[1], 2.4);
    ASSERT_NE(p_fo[Slot(1)], nullptr);
  }
  Flag_ReMeshering = 0;
}

TEST_F(BcCodesTest, ConnectedRealWallsNeedTheWallLayerKernel) {
  for (int side = 0; side < 6; ++side) Side(side, side == 2 ? -1 : 0);
  Side(1, -4);
  LinkWalls();
  BcModelKernels.init_wall_layer = nullptr;
  EXPECT_EQ(init_bc_arrays(), 0);
  EXPECT_NE(log_text().find("The wall-layer kernel is not available in this version of the solver"),
            std::string::npos);
  BcModelKernels.init_wall_layer = wall_layer_record;
  ASSERT_EQ(init_bc_arrays(), 1);
  ASSERT_EQ(Face_frw.count, 3);
  for (int32_t k = 0; k < Face_frw.count; ++k) EXPECT_EQ(p_frw[k][9], 7.0);
  EXPECT_EQ(fw_WType[y_low_[0]->fid], -1);
  EXPECT_EQ(fw_WType[linked_x_->fid], -4);

  Side(2, 0);
  clear_log();
  ASSERT_EQ(init_bc_arrays(), 1);
  EXPECT_EQ(fw_WType[linked_x_->fid], 0);
  EXPECT_NE(log_text().find("WARNING: real wall without neigbours"), std::string::npos);
}

// With the run's wall-layer kernels bound, connected real walls pass the
// set-up: each wall row gets the start record of its face (slot 0 of the
// default state is 0) and nothing is reported missing.
TEST_F(BcCodesTest, ConnectedRealWallsPassSetUpWithTheBoundKernels) {
  for (int side = 0; side < 6; ++side) Side(side, side == 2 ? -1 : 0);
  Side(1, -4);
  LinkWalls();
  BcModelKernels = {};
  bind_wall_layer_services();
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[1] = 1.2 * 3.0;
  ASSERT_EQ(init_bc_arrays(), 1);
  ASSERT_EQ(Face_frw.count, 3);
  for (int32_t k = 0; k < Face_frw.count; ++k) EXPECT_EQ(p_frw[k][9], 0.0);
  EXPECT_EQ(log_text().find("not available"), std::string::npos);
  EXPECT_EQ(fw_WType[linked_x_->fid], -4);

  // The per-step update fills the outer flow along the wall relative to
  // the wall: the y- wall sees the x motion of its cell, the x+ wall none.
  FlowServices.wall_velocity = wall_moving_along_x;
  ASSERT_EQ(update_opening_bc(), 1);
  const double* floor = p_frw[Face_frw.fid_map[y_low_[0]->fid]];
  EXPECT_NEAR(floor[0], 2.0, 1e-12);
  EXPECT_NEAR(floor[6], 2.0, 1e-12);
  EXPECT_NEAR(floor[7], 0.0, 1e-12);
  EXPECT_NEAR(floor[12], 1.2, 1e-12);
  EXPECT_NEAR(p_frw[Face_frw.fid_map[linked_x_->fid]][0], 0.0, 1e-12);
}

// The wall functions of the real walls: a laminar cell gets the viscous
// stress mu U / y along the wall and the laminar heat transfer; a wall
// across the flow gets none; a turbulent cell far from the viscous layer
// gets more; a wall moving with the flow none.
TEST_F(BcCodesTest, WallFunctionsOfTheRealWalls) {
  SUBDOMAIN& sd = RealFloorWall();
  const double mu = 1.8e-5, Pr = 0.7, Cp = 1005.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    double* U = pFCV[i]->U;
    U[1] = 1.2 * 3.0;
    U[10] = mu, U[11] = Pr, U[12] = Cp;
  }
  FlowServices.wall_velocity = still_wall;
  ASSERT_EQ(init_bc_arrays(), 1);
  ASSERT_EQ(update_wall_functions(), 1);
  ASSERT_EQ(WallFunction_frw[0].size(), 3u);
  const int32_t floor = Face_frw.fid_map[y_low_[0]->fid], across = Face_frw.fid_map[linked_x_->fid];
  const double y = y_low_[0]->get_dist_cv1();
  const double laminar[kWallFunctionArrays] = {mu * 3.0 / y, 1.0, 1.0, mu * Cp / Pr / y, 0.0, 0.0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(WallFunction_frw[i][floor], laminar[i], 1e-12 * (1 + laminar[i])) << i;
  EXPECT_EQ(WallFunction_frw[0][across], 0.0);

  sd.turb_model = 0;
  ASSERT_EQ(update_wall_functions(), 1);
  EXPECT_GT(WallFunction_frw[0][floor], 10.0 * laminar[0]);
  EXPECT_GT(WallFunction_frw[6][floor], 0.0);
  EXPECT_GT(WallFunction_frw[7][floor], 0.0);

  FlowServices.wall_velocity = wall_moving_with_the_flow;
  ASSERT_EQ(update_wall_functions(), 1);
  EXPECT_NEAR(WallFunction_frw[0][floor], 0.0, 1e-15);
  EXPECT_EQ(log_text().find("not available"), std::string::npos);
}

// The boundary-layer pass's step service on the floor wall: a start at
// 0.2 m from the leading edge and a continuation to 0.4 m follow the
// similarity solution of a laminar plate; the results go out in the
// pass's slot order (4, 5, 16, 2, 3, 13, 14), and iteration 0 gives none.
TEST_F(BcCodesTest, WallLayerStepServiceMarchesAPlate) {
  RealFloorWall();
  const double mu = 1.8e-5, rho = 1.2, ue = 3.0;
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[10] = mu, pFCV[i]->U[11] = 1.0, pFCV[i]->U[12] = 1005.0;
  ASSERT_EQ(init_bc_arrays(), 1);
  SWallLayerStep step{};
  step.face = y_low_[0];
  step.flag = 1;  // a streamline start
  step.dx = 0.2;
  step.ue[0] = step.ue[1] = ue;
  step.Te[0] = step.Te[1] = 293.0;
  step.theta[0] = step.theta[1] = 10.0 / 293.0;
  ASSERT_TRUE(init_wall_layer(y_low_[1], 1, step.up_psurf));
  CurrentIteration = 0;
  ASSERT_TRUE(integrate_wall_layer_step(&step));
  for (double r : step.results) EXPECT_EQ(r, 0.0);

  CurrentIteration = 3;
  ASSERT_TRUE(integrate_wall_layer_step(&step));
  auto check_blasius = [&](double x) {
    const double Re = rho * ue * x / mu;
    EXPECT_NEAR(step.results[0] / (0.5 * rho * ue * ue * 0.664 / std::sqrt(Re)), 1.0, 0.05) << x;
    EXPECT_NEAR(step.results[3] / (5.0 * x / std::sqrt(Re)), 1.0, 0.05) << x;
    EXPECT_GT(step.results[1], 0.0);                   // the warmer wall heats the flow
    EXPECT_NEAR(step.results[4] / step.results[3], 1.0 / 0.8235, 0.01);  // Pr = 1
  };
  check_blasius(0.2);
  const SWallLayerStep start = step;
  step.up_face = y_low_[1];
  step.flag = 0;
  std::copy(start.psurf, start.psurf + 9, step.up_psurf);
  ASSERT_TRUE(integrate_wall_layer_step(&step));
  check_blasius(0.4);
  EXPECT_EQ(log_text().find("not available"), std::string::npos);
}

// The run's binding of its condition services includes the wall layer.
TEST_F(BcCodesTest, ConditionServicesBindTheWallLayer) {
  BcModelKernels = {};
  bind_condition_services();
  EXPECT_NE(BcModelKernels.init_wall_layer, nullptr);
  EXPECT_NE(BcModelKernels.update_wall_layer, nullptr);
  EXPECT_NE(FlowServices.wall_layer_start, nullptr);
  EXPECT_NE(FlowServices.streamline_start_geometry, nullptr);
  EXPECT_NE(FlowServices.wall_layer_step, nullptr);
}

// The set-up repairs of the x+ face's code (a connected real wall).
TEST_F(BcCodesTest, RepairsOfTheSetUpCodes) {
  struct Case {
    const char* id;
    int32_t code;
    int porous;
    int32_t expected;
    const char* log;
  };
  const Case cases[] = {
      {"wall on a solid without the solid", -2, 0, -3, "WARNING: invalid WType from BodyBC()"},
      {"wall in a porous cell", -3, 1, 0, ""},
      {"invalid code kept", 2, 0, 2, "ERROR: invalid value of WType from BodyBC(): WType=2"},
  };
  Side(2, -1);
  LinkWalls();
  std::vector<double> porous(nFCV, 0.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    clear_log();
    Side(1, c.code, 0.0, 9.0);
    PorousRun = c.porous;
    Vol_porous = c.porous != 0 ? porous.data() : nullptr;
    ASSERT_EQ(init_bc_arrays(), 1);
    EXPECT_EQ(fw_WType[linked_x_->fid], c.expected);
    if (c.expected == -3) {
      EXPECT_EQ(fw_U[linked_x_->fid][0], 0.0);
    }
    EXPECT_NE(log_text().find(c.log), std::string::npos);
  }
  PorousRun = 0;
  Vol_porous = nullptr;
}

// A face on a rotating-region interface takes its state from the ring
// average of the other side: a pressure face gets its vector turned into
// the fluid, and its opening's set-up code is the interface's 10.
TEST_F(BcCodesTest, InterfaceFaceTakesTheRingState) {
  FACE_W* face = const_cast<FACE_W*>(SideFace(1));
  const int8_t type = face->type;
  face->type = FW_D;
  EXPECT_EQ(init_bc_arrays(), 0);
  EXPECT_NE(log_text().find("The ring state of rotating-region interfaces is not available"), std::string::npos);
  BcModelKernels.ring_face_bc = [](const FACE_W*, double* values, double*) {
    values[1] = 2.0;  // along +x: out of the fluid at x+
    return 0;
  };
  ASSERT_EQ(init_bc_arrays(), 1);
  EXPECT_EQ(fw_WType[face->fid], 4);
  EXPECT_EQ(WType_fo_orig[Face_fo.fid_map[face->fid]], 10);
  EXPECT_EQ(fw_U[face->fid][1], -1.0);  // normalised after the turn
  face->type = type;
}

// A porous volume above its cell's volume stops the set-up.
TEST_F(BcCodesTest, PorousVolumeLargerThanItsCellFails) {
  std::vector<double> porous(nFCV, 2.0);
  PorousRun = 1;
  Vol_porous = porous.data();
  EXPECT_EQ(init_bc_arrays(), 0);
  EXPECT_NE(log_text().find("ERROR in porous media geometry data\n"), std::string::npos);
  PorousRun = 0;
  Vol_porous = nullptr;
}

// The per-step codes and conversion of an opening at x- (normal +x, into
// the fluid) beside a cell of normal momentum m: consumers see codes 3, 4 and 5
// only, and the set-up code keeps what the condition said.
TEST_F(BcCodesTest, PerStepConversionOfTheOpenings) {
  struct Case {
    const char* id;
    int32_t code;
    double vx, m;
    int8_t code_after;
    double row_x, row_p, p_fo0;
    uint8_t replaced;
  };
  const Case cases[] = {
      {"11 without vector", 11, 0.0, 1.0, 4, 1.0, 0.0, 1.0, 1},
      {"11 with the flow", 11, 1.2, 0.5, 3, 1.2, 0.0, 0.5, 0},
      {"11 against the flow", 11, 1.2, -0.5, 4, 1.0, 0.0, 0.0, 0},
      {"40 with outflow", 40, 1.0, -0.5, 3, 0.0, 0.0, 0.0, 0},
      {"40 with inflow", 40, 2.0, 0.5, 4, 1.0, 0.0, 0.5, 0},
      {"41 as a pressure opening", 41, 2.0, 0.5, 4, 1.0, 0.0, 0.5, 0},
      {"4 with outflow", 4, 1.0, -0.5, 4, 1.0, 0.0, 0.0, 0},
      {"50 at its outer pressure", 50, 1.0, 0.5, 4, 1.0, 5.0, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Side(0, c.code, c.vx);
    for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[1] = c.m;
    ASSERT_EQ(init_bc_arrays(), 1);
    ASSERT_EQ(update_fw_WType(), 1);
    ASSERT_EQ(update_opening_bc(), 1);
    const int32_t o = Slot(0);
    EXPECT_EQ(Code(0), c.code_after);
    EXPECT_EQ(get_fw_setup_code(Opening(0)->fid), c.code);
    EXPECT_DOUBLE_EQ(Row(0)[1], c.row_x);
    EXPECT_EQ(Row(0)[0], c.row_p);
    if (c.code != 50) {
      EXPECT_DOUBLE_EQ(p_fo[o][0], c.p_fo0);
    }
    EXPECT_EQ(Replace_11_4[o], c.replaced);
    EXPECT_NE(Row(0)[5], 0.0) << "the boundary energy";
  }
}

// A fan at x- whose curve is dp + q = 10, directed into the fluid: its
// first flux from the kinetic-energy scale, then the relaxed operating
// point, a stop when the relaxed flux changes sign, and a pressure opening
// at its pressure rise when its flow runs backwards.
TEST_F(BcCodesTest, FanOperatingPointPerStep) {
  struct Case {
    const char* id;
    int32_t iteration;
    double p, m, before[6];
    int8_t code;
    double q, r, row_p;
  };
  const Case cases[] = {
      {"first step", 0, 0.0, 0.0, {0, 0, 0, 0, 0, 0}, 5, 1.0, 9.0, 0.0},
      {"relaxed operating point", 2, 2.0, 3.0, {1, 9, 2, 3, 1, 1}, 5, 3.25, 6.75, 0.0},
      {"flux changed sign", 2, 2.0, 3.0, {-1, 11, 2, 3, 1, 1}, 5, 0.0, 10.0, 0.0},
      {"backward flow", 2, 14.0, -4.0, {-4, 14, 14, -4, 1, 1}, 4, -4.0, 14.0, 14.0},
  };
  std::vector<double> scale{1.0 / 0.6};  // 0.5 sqrt(2 x 1.2 scale) = 1
  Var_KinE = scale.data();
  Side(0, 5, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CurrentIteration = 0;
    ASSERT_EQ(init_bc_arrays(), 1);
    const int32_t o = Slot(0);
    CV* cv = Opening(0)->r_cv;
    cv->U[0] = c.p, cv->U[1] = c.m;
    std::copy(c.before, c.before + 6, p_fo[o]);
    CurrentIteration = c.iteration;
    ASSERT_EQ(update_fw_WType(), 1);
    ASSERT_EQ(FanType_fo[o], 1);
    ASSERT_EQ(update_opening_bc(), 1);
    EXPECT_EQ(Code(0), c.code);
    EXPECT_DOUBLE_EQ(p_fo[o][0], c.q);
    EXPECT_DOUBLE_EQ(p_fo[o][1], c.r);
    EXPECT_DOUBLE_EQ(Vnew_fo[o], c.q);
    EXPECT_DOUBLE_EQ(Row(0)[0], c.row_p);
    if (c.code == 5) {
      EXPECT_DOUBLE_EQ(hwn_fo[o], 2.0 * c.r);
    }
  }
  Var_KinE = nullptr;
}

// Real walls get their wall layer updated each step; without the kernel
// the step fails.
TEST_F(BcCodesTest, WallLayerUpdateNeedsItsKernel) {
  Side(2, -1);
  LinkWalls();
  ASSERT_EQ(init_bc_arrays(), 1);
  EXPECT_EQ(update_opening_bc(), 0);
  static int updates = 0;
  updates = 0;
  BcModelKernels.update_wall_layer = [](const FACE_W*, const double*) { ++updates; };
  EXPECT_EQ(update_opening_bc(), 1);
  EXPECT_EQ(updates, 2);
}

// The opening data follow the corrected normal flux u of the x- opening
// (normal +x): flux openings rescale their vector, pressure openings set
// their magnitude or flag, fans turn with the flow.
TEST_F(BcCodesTest, CorrectionToTheCorrectedFluxes) {
  struct Case {
    const char* id;
    int8_t code, setup;
    double vx, u;
    int8_t code_after;
    uint8_t inlet;
    double row_x, p_fo0, p_fo1;
  };
  const Case cases[] = {
      {"flux inlet doubled", 3, 3, 1.2, 2.4, 3, 1, 2.4, 0.0, 0.0},
      {"flux opening reversed", 3, 3, 1.2, -0.6, 3, 0, -0.6, 0.0, 0.0},
      {"pressure inlet", 4, 4, 0.5, 1.0, 4, 1, 0.5, 2.0, 0.0},
      {"pressure outlet", 4, 4, 1.0, -1.0, 4, 0, 1.0, 0.0, 0.0},
      {"fan reversed", 5, 5, 1.0, -2.0, 4, 0, 1.0, -2.0, -8.0},
      {"fan of the second kind to inflow", 4, 50, 1.0, 3.0, 5, 1, 1.0, 3.0, 0.0},
  };
  Side(0, 5, 1.0);
  ASSERT_EQ(init_bc_arrays(), 1);
  const int32_t o = Slot(0);
  const FACE_W* w = Opening(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    fw_WType[w->fid] = c.code;
    WType_fo_orig[o] = c.setup;
    fw_U[w->fid][1] = c.vx;
    Uwn_fo[o] = c.u;
    InletBC[o] = 0;
    FanType_fo[o] = 0;
    p_fo[o][0] = p_fo[o][1] = 0.0;
    Correct_InletBC_and_BC_data();
    EXPECT_EQ(fw_WType[w->fid], c.code_after);
    EXPECT_EQ(InletBC[o], c.inlet);
    EXPECT_DOUBLE_EQ(fw_U[w->fid][1], c.row_x);
    EXPECT_DOUBLE_EQ(p_fo[o][0], c.p_fo0);
    EXPECT_DOUBLE_EQ(p_fo[o][1], c.p_fo1);
  }
}

// A direction-dependent inlet turning to inflow takes its condition's
// vector again as a flux opening and is reported as filtered; an almost
// tangential direction is warned about.
TEST_F(BcCodesTest, FilteredInletsAndTangentialDirections) {
  Side(0, 11, 1.2);
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[1] = -0.5;
  ASSERT_EQ(init_bc_arrays(), 1);
  ASSERT_EQ(update_fw_WType(), 1);
  ASSERT_EQ(update_opening_bc(), 1);
  ASSERT_EQ(Code(0), 4);
  Uwn_fo[Slot(0)] = 0.7;
  Correct_InletBC_and_BC_data();
  EXPECT_EQ(Code(0), 3);
  EXPECT_EQ(Row(0)[1], 1.2);
  EXPECT_NE(log_text().find("Warning: for 1 w-faces BC data was filtered when\n"
                            "         replacing WType: 4 <-- 3 (momentum is filtered)\n"),
            std::string::npos);

  fw_WType[Opening(0)->fid] = 4;
  WType_fo_orig[Slot(0)] = 4;
  fw_U[Opening(0)->fid][1] = 0.005;
  Correct_InletBC_and_BC_data();
  EXPECT_NE(log_text().find("WARNING: Correct_InletBC_and_BC_data(): too small scalar product (m,n)=0.005\n"),
            std::string::npos);
  EXPECT_DOUBLE_EQ(p_fo[Slot(0)][0], 0.7 / 0.005);
}

// The stored properties of air cells from their state; a turbulent
// subdomain needs the wall-viscosity kernel.
TEST_F(BcCodesTest, CellPropertiesFromTheState) {
  SUBDOMAIN& sd = cells_->record(0);
  sd.n_total = 16;
  sd.n_copied = 16;
  sd.slot_T = 8, sd.slot_Cp = 9, sd.slot_visc = 10, sd.slot_Pr = 11;
  CInitialData& d = *g_pProjectData->initialData;
  d.thermoChoice = kGivenPressureTemperature;
  d.AddParam(new intaketest::Param(0, 0, 101325.0));
  d.AddParam(new intaketest::Param(1, 0, 293.2));
  ASSERT_EQ(set_initial_state(), 1);
  EXPECT_EQ(update_cell_properties(), nFCV);
  const double R = 8.3144 / coretest::kAirMolarMass;
  for (int32_t i = 0; i < nFCV; ++i) {
    const double* U = pFCV[i]->U;
    EXPECT_NEAR(U[8], 293.2, 1e-6);
    EXPECT_NEAR(U[9], 3.5 * R, 1e-6 * R);
    EXPECT_DOUBLE_EQ(U[10], 1.8e-5);
  }
  sd.turb_model = 0;
  turbulent_wall_viscosity = nullptr;  // as in a run whose services were never bound
  EXPECT_EQ(update_cell_properties(), -1);
  EXPECT_NE(log_text().find("The wall-distance viscosity of turbulent cells is not available"), std::string::npos);
  turbulent_wall_viscosity = [](const CV*, double mu) { return 10.0 * mu; };
  EXPECT_EQ(update_cell_properties(), nFCV);
  EXPECT_DOUBLE_EQ(pFCV[0]->U[10], 1.8e-4);
  turbulent_wall_viscosity = nullptr;
}

}  // namespace
