// The per-ring decisions of the ring exchange: the pressure relaxation
// ramp, the upstream side with its special case, the exchanged values and
// the mass flows of the rings' sides.
#include "solver/core/loop/b_par_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_brick.h"
#include "common/flowpar/v_flow_data.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/3d_rs_rings.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_bc.h"
#include "solver/core/flow/c_init_cond.h"

namespace {

TEST(BParRing, AutomaticPressureRelaxationRamp) {
  struct Case {
    double setting;
    int32_t it;
    double relax;
  } cases[] = {
      {-1.0, 0, 0.9},  {-1.0, 20, 0.9},  {-1.0, 45, 0.1 + (1.0 - std::sin(-0.25 * std::numbers::pi)) * 0.4},
      {-1.0, 70, 0.5}, {-1.0, 120, 0.1}, {-1.0, 500, 0.1},
      {0.05, 70, 0.05}, {0.0, 3, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.it);
    EXPECT_NEAR(ring_relax_pressure(c.setting, c.it), c.relax, 1e-15);
  }
}

TEST(BParRing, UpstreamSideAndSpecialCase) {
  struct Case {
    double F0, F1;
    int32_t D;
    int32_t side, special;
    const char* line;
  } cases[] = {
      {1, 2, 0, 0, 0, "                          --->                      --->\n"},
      {1, 2, 1, 1, 0, "                          <---                      <---\n"},
      {-1, -2, 0, 1, 0, "                          <---                      <---\n"},
      {-1, -2, 1, 0, 0, "                          --->                      --->\n"},
      {-1, 2, 0, 0, 1, "                          <-                       ---> (special case)\n"},
      {-3, 2, 0, 1, 1, "                          <---                     ->   (special case)\n"},
      {-1, 2, 1, 1, 0, "                          ->                       <---\n"},
      {3, -2, 1, 1, 1, "                          <---                     ->   (special case)\n"},
      {2, -3, 1, 0, 1, "                          <-                       ---> (special case)\n"},
      {3, -2, 0, 0, 0, "                          --->                     <-\n"},
      {0, -2, 0, 1, 0, "                          <---                      <---\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.F0 << " " << c.F1 << " D=" << c.D);
    const SRingUpstream u = ring_upstream_side(c.F0, c.F1, c.D);
    EXPECT_EQ(u.side, c.side);
    EXPECT_EQ(u.special, c.special);
    EXPECT_STREQ(u.line, c.line);
  }
}

class RingParTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    ring_.n = 6;
    ring_.Ring_Par = par_.data();
    for (int i = 0; i < 6; ++i) {
      mean_[0][i] = 10.0 + i;
      mean_[1][i] = 20.0 + i;
    }
  }
  SRing ring_{};
  std::vector<double> par_ = std::vector<double>(6, -1.0);
  double mean_[2][RING_VARIABLES] = {};
};

TEST_F(RingParTest, PressureFromDownstreamTheRestFromUpstream) {
  fill_ring_par(ring_, 0, mean_, 1, false);
  EXPECT_EQ(par_, (std::vector<double>{10, 21, 22, 23, 24, 25}));
  EXPECT_EQ(ring_.flag, 0);
}

TEST_F(RingParTest, FlowFromBothSidesBlendsByTheTargetMassFlows) {
  ring_.TMF[0] = 1.0;
  ring_.TMF[1] = 3.0;  // K = |TMF[1 - c]| / 4 = 0.75 with c = 0
  fill_ring_par(ring_, 0, mean_, 0, true);
  EXPECT_EQ(par_, (std::vector<double>{17.5, 18.5, 14.5, 20.5, 16.5, 17.5}));
  EXPECT_EQ(ring_.flag, 1);
  EXPECT_EQ(log_text(), "");
}

TEST_F(RingParTest, WrongSpecialCaseIsReportedAndZeroFlowsBlendEvenly) {
  ring_.TMF[0] = ring_.TMF[1] = 0.0;
  fill_ring_par(ring_, 4, mean_, 1, true);
  EXPECT_EQ(par_[0], 15.0);
  ring_.TMF[1] = -2.0;
  fill_ring_par(ring_, 4, mean_, 1, true);
  EXPECT_NE(log_text().find("ERROR: update_ParRing(): diagnosis of specialcase is wrong, nRing=4\n"),
            std::string::npos);
}

// One ring on the interface x = 2 of a 4 x 4 x 4 box whose cells from
// x = 2 on rotate about the x axis through (y, z) = (2, 2). Faces 0-7 are
// listed by their rotating cell (side 0), faces 8-15, turned, by their
// stationary cell (side 1). Pressure, momentum and density only.
class RingExchangeTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    coretest::SBoxCellsSetup s;
    s.n[0] = s.n[1] = s.n[2] = 4;
    s.ff_plane = 2;
    mesh_ = std::make_unique<coretest::BoxCells>(s);
    SUBDOMAIN& rotor = mesh_->record(1);
    rotor.rotating = 1;
    rotor.axis_origin[1] = rotor.axis_origin[2] = 2.0;
    rotor.axis_dir[0] = 1.0;
    mesh_->record(0).n_active = rotor.n_active = 5;
    fill_cells(0, {100.0, 2.0, 0.0, 0.0, 1.2});
    fill_cells(1, {50.0, 3.0, 0.0, 0.0, 1.0});
    ASSERT_EQ(fw_kind_count(FW_KIND_FF), 16);
    for (int32_t f = 8; f < 16; ++f) coretest::turn_ff_face(f);
    nRing = 1;
    alloc_Ring();
    nRing_ff = static_cast<int32_t*>(m_calloc(16, sizeof(int32_t), mem__3d_rs_rings__nRing_ff));
    ASSERT_EQ(alloc_ring_parameters(1), 1);
    calc_ring_normal(0);  // the axis: the faces of side 0 point along it
    RingPressureRelaxation = -1.0;
    I_arr[78] = 0;
    RingSideCentres.clear();
    // A run's first iteration, whatever the tests before left behind.
    CurrentIteration = Flag_ReMeshering = 0;
    a_arr[251] = 0.0;
  }
  void TearDown() override {
    free_Ring();
    RingSideCentres.clear();
    CurrentIteration = Flag_ReMeshering = 0;
    a_arr[251] = 0.0;
    I_arr[78] = I_arr[80] = 0;
    RingPressureRelaxation = 0.0;
    GravityMode = 0;
    mesh_.reset();
    LogTest::TearDown();
  }
  static void fill_cells(int32_t subdomain, const std::vector<double>& q) {
    for (int32_t i = 0; i < nFCV; ++i)
      if (pFCV[i]->subdomain->index == subdomain) std::copy(q.begin(), q.end(), pFCV[i]->U);
  }
  static FACE_W* ff(int32_t f) { return &Fw_total[fw_kind_start(FW_KIND_FF) + f]; }
  static std::vector<double> par() { return {Ring[0].Ring_Par, Ring[0].Ring_Par + Ring[0].n}; }
  static void expect_values(const double* got, const std::vector<double>& want) {
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "slot " << i;
  }
  // The normal mass flow through the faces of one side with the exchanged values.
  static double side_flow(int32_t first, int32_t last) {
    double sum = 0.0, values[RING_VARIABLES], flux = 0.0;
    for (int32_t f = first; f <= last; ++f) {
      get_ring_face_values(ff(f), values, &flux);
      sum += flux * ff(f)->area;
    }
    return sum;
  }

  std::unique_ptr<coretest::BoxCells> mesh_;
};

TEST_F(RingExchangeTest, FirstStepTakesTheUpstreamSideAndTheDownstreamPressure) {
  // The flow goes along +x from the stationary side (1) into the rotor (0).
  update_ParRing();
  expect_values(Ring[0].Ring_Par, {50.0, 0.0, 0.0, 2.0, 1.2});
  expect_values(Ring[0].a, {50.0, 0.0, 0.0, 3.0, 1.0});
  expect_values(Ring[0].b, {100.0, 0.0, 0.0, 2.0, 1.2});
  EXPECT_EQ(Ring[0].flag, 0);
  EXPECT_EQ(log_text(),
            "Relaxation procedure on Rings: relax(pressure)=0.9\n"
            "                               relax(others)  =1\n");
}

TEST_F(RingExchangeTest, FirstStepFlowFromBothSidesKeepsOnlyTheMomentumAlongTheRing) {
  fill_cells(0, {100.0, -2.0, 0.0, 0.0, 1.2});  // both sides flow away from the interface
  update_ParRing();
  expect_values(Ring[0].Ring_Par, {50.0, 0.0, 0.0, 0.0, 1.2});
  EXPECT_EQ(Ring[0].flag, 1);
  EXPECT_NE(log_text().find("WARNING! Special case on rings. source/SOLVER/solver/b_par_ring(640)\n"),
            std::string::npos);
}

TEST_F(RingExchangeTest, LaterStepRelaxesThePressureAndMatchesTheTargetMassFlow) {
  CurrentIteration = 70;  // relax(pressure) = 0.5
  Ring[0].a[0] = 40.0;
  Ring[0].b[0] = 90.0;
  Ring[0].a[3] = Ring[0].b[3] = -7.0;  // momenta are not relaxed
  Ring[0].TMF[0] = 4.0;
  Ring[0].TMF[1] = -4.0;
  update_ParRing();
  EXPECT_NEAR(Ring[0].a[0], 45.0, 1e-12);
  EXPECT_NEAR(Ring[0].b[0], 95.0, 1e-12);
  EXPECT_NEAR(Ring[0].a[3], 3.0, 1e-12);
  EXPECT_NEAR(Ring[0].Ring_Par[0], 45.0, 1e-12);
  // the downstream side's faces carry the upstream side's target mass flow
  EXPECT_NEAR(side_flow(0, 7), -Ring[0].TMF[1], 1e-12);
  EXPECT_NEAR(Ring[0].Ring_Par[3], 0.5, 1e-12);
  EXPECT_EQ(log_text(), "");
}

TEST_F(RingExchangeTest, NoCorrectionWhenTheRingNormalCarriesNoFlowThroughTheFaces) {
  const std::vector<double> before = {50.0, 1.0, 2.0, 3.0, 1.2};
  std::copy(before.begin(), before.end(), Ring[0].Ring_Par);
  Ring[0].TMF[1] = 5.0;
  Ring[0].c[0] = 1.0;  // radial: across the flat interface's normals
  Ring[0].c[2] = 0.0;
  modify_ParRing_by_TMF(0, 1, 1, 0);
  EXPECT_EQ(par(), before);
  // the same when the downstream side has no faces: only the rotor's faces stay
  Ring[0].c[0] = 0.0;
  Ring[0].c[2] = 1.0;
  for (int32_t f = 8; f < 16; ++f) nRing_ff[f] = 5;
  modify_ParRing_by_TMF(0, 0, 1, 0);
  EXPECT_EQ(par(), before);
}

TEST_F(RingExchangeTest, MeansIncludeTheFrameMomentumOfTheRotor) {
  for (int32_t f = 8; f < 16; ++f) coretest::turn_ff_face(f);  // all faces on the rotor's side
  mesh_->record(1).omega = 2.0;
  double mean[2][RING_VARIABLES] = {};
  EXPECT_EQ(average_ring_sides(0, mean), 1);
  // radii of the 16 face centres about (2, 2): 4 at sqrt .5, 8 at sqrt 2.5, 4 at sqrt 4.5
  const double mean_r = (4.0 * std::sqrt(0.5) + 8.0 * std::sqrt(2.5) + 4.0 * std::sqrt(4.5)) / 16.0;
  expect_values(mean[0], {50.0, 0.0, 2.0 * mean_r, 3.0, 1.0});
  expect_values(mean[1], {0.0, 0.0, 0.0, 0.0, 0.0});
}

// A cell's heat variable is its total energy density, whose kinetic part
// depends on the frame its subdomain is solved in; across the ring the
// sides exchange rho T, which the boundary energy of the face's cell turns
// back into that cell's own total energy. Here the flow enters the rotor
// from the stationary side, whose rho T the rotor's faces take whatever
// the rotor's speed.
TEST_F(RingExchangeTest, HeatVariableCrossesTheRingAsRhoTWhateverTheFrame) {
  for (int32_t g = 0; g < 2; ++g) {
    SUBDOMAIN& sd = mesh_->record(g);
    sd.n_active = 6;
    sd.slot_energy = 5;
    sd.slot_T = 6;
  }
  ASSERT_EQ(alloc_ring_parameters(1), 1);  // the ring takes the heat variable too
  fill_cells(0, {100.0, 2.0, 0.0, 0.0, 1.2, 4.0e5, 300.0});  // stationary, upstream
  fill_cells(1, {50.0, 3.0, 0.0, 0.0, 1.0, 9.0e5, 350.0});   // rotor
  for (const double omega : {0.0, 2.0}) {
    SCOPED_TRACE(omega);
    mesh_->record(1).omega = omega;
    update_ParRing();
    EXPECT_NEAR(Ring[0].Ring_Par[5], 1.2 * 300.0, 1e-9);
    EXPECT_NEAR(Ring[0].a[5], 1.0 * 350.0, 1e-9);  // the rotor's side
    EXPECT_NEAR(Ring[0].b[5], 1.2 * 300.0, 1e-9);
    double values[RING_VARIABLES], flux = 0.0;
    for (int32_t f : {0, 8}) {
      get_ring_face_values(ff(f), values, &flux);
      EXPECT_NEAR(values[5] / values[4], 300.0, 1e-9) << "face " << f;
    }
  }
}

TEST_F(RingExchangeTest, PrintOutNamesTheSidesAndTheirFaces) {
  I_arr[80] = 1;
  Ring[0].TMF[0] = 1.5;
  update_ParRing();
  const std::string log = log_text();
  for (const char* line : {
           "---------------------------------------------------------------\n"
           "FF=000  Ring=000:         nsd      =       1        nsd      =       0\n"
           "                          I[87]    =       1        I[87]    =       0\n"
           "                          TMF      =1.50000000        TMF   =0.00000000        \n",
           "                          ff-count =       8        ff-count =       8\n"
           "                          <---                      <---\n",
           "Par[3]=2.00000000         U[3]=3.00000000           U[3]=2.00000000         \n"
           "Uwn   =1.66666667        \n\n",
       }) {
    SCOPED_TRACE(line);
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
}

TEST_F(RingExchangeTest, FaceValuesAndInletDecision) {
  const std::vector<double> exchanged = {50.0, 0.0, 0.0, 2.0, 1.2};
  std::copy(exchanged.begin(), exchanged.end(), Ring[0].Ring_Par);
  struct Case {
    const char* id;
    int32_t face;        // 0: listed by the rotor, 8: by the stationary cell
    int32_t iteration;   // 0: first step
    double TMF[2];
    uint8_t flag;
    int inlet;
  } cases[] = {
      {"first step, flow into the cell", 0, 0, {0, 0}, 0, 1},
      {"first step, flow out of the cell", 8, 0, {0, 0}, 0, 0},
      {"special case", 8, 0, {0, 0}, 1, 1},
      {"later step, own side takes mass", 0, 9, {1, -1}, 0, 1},
      {"later step, other side gives more", 0, 9, {-1, -3}, 0, 1},
      {"later step, own side gives", 0, 9, {-3, -1}, 0, 0},
      {"later step, side 1", 8, 9, {-3, 2}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CurrentIteration = c.iteration;
    Ring[0].TMF[0] = c.TMF[0];
    Ring[0].TMF[1] = c.TMF[1];
    Ring[0].flag = c.flag;
    double values[RING_VARIABLES], flux = 0.0;
    EXPECT_EQ(get_ring_face_values(ff(c.face), values, &flux), c.inlet);
    expect_values(values, {50.0, 2.0, 0.0, 0.0, 1.2});
    EXPECT_NEAR(flux, ff(c.face)->normal[0] * 2.0, 1e-12);
  }
}

// A ring piece's shear acts towards the velocity half-way between its own
// cell and the other side's mean, whatever its own side's mean, while the
// sides' centres are not known: the rotor's mean here lags its cells
// (x-momentum 1 against their 3).
TEST_F(RingExchangeTest, ShearOfAPieceActsTowardsHalfWayToTheOtherSide) {
  const double rotor_mean[5] = {0.0, 0.0, 0.0, 1.0, 1.0}, stationary_mean[5] = {0.0, 0.0, 0.0, 2.4, 1.2};
  std::copy(rotor_mean, rotor_mean + 5, Ring[0].a);
  std::copy(stationary_mean, stationary_mean + 5, Ring[0].b);
  struct Case {
    const char* id;
    int32_t face;  // 0: listed by the rotor (x-momentum 3, rho 1), 8: by the stationary cell (2, 1.2)
    double u;      // along the axis
  } cases[] = {
      {"the rotor's piece", 0, (3.0 + 2.4) / (1.0 + 1.2)},
      {"the stationary piece", 8, (2.0 + 1.0) / (1.2 + 1.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    double u[3] = {-1.0, -1.0, -1.0};
    get_ring_face_shear_velocity(ff(c.face), u);
    expect_values(u, {c.u, 0.0, 0.0});
  }
}

// With the sides' centres known, the velocity lies on the line from the own
// centre to the other side's centres where that line meets the face: the
// other side's state at its centres (not its ring mean) weighted by the own
// distance over the whole distance between the centres. An own centre
// close to the face (a cut cell) takes nearly its own velocity, so that
// the shear stays the jump over the distance between the sides.
TEST_F(RingExchangeTest, ShearOfAPieceWeighsTheOtherSideByTheDistancesOfTheCentres) {
  const double rotor_mean[5] = {0.0, 0.0, 0.0, 1.0, 1.0}, stationary_mean[5] = {0.0, 0.0, 0.0, 2.4, 1.2};
  std::copy(rotor_mean, rotor_mean + 5, Ring[0].a);
  std::copy(stationary_mean, stationary_mean + 5, Ring[0].b);
  const double d0 = ff(0)->get_dist_cv1(), d8 = ff(8)->get_dist_cv1();
  ASSERT_GT(d0, 0.0);
  ASSERT_GT(d8, 0.0);
  RingSideCentres.assign(1, {});
  // The sides' states at their centres differ from their ring means.
  RingSideCentres[0][0] = {d8 / 4.0, {0.0, 0.0, 0.0, 5.0, 1.0}};   // rotor side, x-momentum 5
  RingSideCentres[0][1] = {3.0 * d0, {0.0, 0.0, 0.0, 1.2, 1.2}};  // stationary side, x-momentum 1.2
  struct Case {
    const char* id;
    int32_t face;
    double own[2];  // x-momentum, rho of the piece's cell
    double other[2];
    double w;       // own distance / (own + other side's)
  } cases[] = {
      {"the rotor's piece, the other side three times as far", 0, {3.0, 1.0}, {1.2, 1.2}, 0.25},
      {"the stationary piece, the other side a quarter as far", 8, {2.0, 1.2}, {5.0, 1.0}, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    double u[3] = {-1.0, -1.0, -1.0};
    get_ring_face_shear_velocity(ff(c.face), u);
    const double m = c.own[0] + c.w * (c.other[0] - c.own[0]), rho = c.own[1] + c.w * (c.other[1] - c.own[1]);
    expect_values(u, {m / rho, 0.0, 0.0});
  }
}

// Bound for the run, the interface faces of the boundary set-up take the
// ring state: the face the flow enters its cell through takes the given
// velocity (code 3), the face it leaves through is a pressure face (4).
TEST_F(RingExchangeTest, InterfaceFacesOfTheBoundarySetUpTakeTheRingState) {
  BcModelKernels.ring_face_bc = nullptr;
  bind_ring_services();
  const std::vector<double> exchanged = {50.0, 0.0, 0.0, 2.0, 1.2};
  std::copy(exchanged.begin(), exchanged.end(), Ring[0].Ring_Par);
  const int8_t types[2] = {ff(0)->type, ff(8)->type};
  ff(0)->type = ff(8)->type = FW_D;
  double values[FACE_BC_VALUES] = {};
  int32_t code = 0;
  ASSERT_EQ(define_face_WType(ff(0), values, &code), 1);
  EXPECT_EQ(code, 3);
  EXPECT_NEAR(values[1], 2.0, 1e-12);
  ASSERT_EQ(define_face_WType(ff(8), values, &code), 1);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(log_text().find("not available"), std::string::npos);
  ff(0)->type = types[0];
  ff(8)->type = types[1];
  BcModelKernels.ring_face_bc = nullptr;
}

TEST_F(RingExchangeTest, FaceValuesTakeNoMoreThanTheRingHolds) {
  GravityMode = 1;
  Gravity[2] = -10.0;
  mesh_->record(1).rho_ref = 1.5;
  mesh_->record(1).n_active = 7;  // more than the ring was sized for
  std::fill(Ring[0].Ring_Par, Ring[0].Ring_Par + 5, 1.0);
  double values[RING_VARIABLES], flux = 0.0;
  std::fill(values, values + RING_VARIABLES, -9.0);
  get_ring_face_values(ff(0), values, &flux);
  EXPECT_NEAR(values[0], 1.0 + 10.0 * ff(0)->crd[2] * 1.5, 1e-12);
  EXPECT_EQ(values[4], 1.0);
  EXPECT_EQ(values[5], -9.0);
}

// The ring pieces as openings of the step (flux code 3) with the normal
// inflow per unit area `inflow(f)` of ff face f, and the tables that the
// flux through an opening reads.
class RingOpenings {
 public:
  template <class Inflow>
  explicit RingOpenings(Inflow inflow) {
    const int32_t first = fw_kind_start(FW_KIND_FF);
    for (int32_t f = 0; f < 16; ++f) fw_WType[first + f] = 3;
    make_Face_fo_frw();
    const auto n = static_cast<size_t>(Face_fo.count);
    uwn_.assign(n, 0.0), vnew_.assign(n, 0.0), inlet_.assign(n, 0);
    rows_.assign(static_cast<size_t>(nFw_total), std::vector<double>(8, 0.0));
    for (auto& r : rows_) row_ptrs_.push_back(r.data());
    for (int32_t f = 0; f < 16; ++f) uwn_[static_cast<size_t>(Face_fo.fid_map[first + f])] = inflow(f);
    Uwn_fo = uwn_.data(), Vnew_fo = vnew_.data(), InletBC = inlet_.data(), fw_U = row_ptrs_.data();
  }
  ~RingOpenings() {
    Uwn_fo = Vnew_fo = nullptr;
    InletBC = nullptr;
    fw_U = nullptr;
  }

 private:
  std::vector<double> uwn_, vnew_;
  std::vector<uint8_t> inlet_;
  std::vector<std::vector<double>> rows_;
  std::vector<double*> row_ptrs_;
};

// The flow crosses the interface into the rotor: 2 per unit area enters
// every rotor face (side 0) and leaves every stationary face (side 1);
// a ninth rotor face of another ring does not count.
TEST_F(RingExchangeTest, MassFlowsOfTheSidesHaveOppositeSigns) {
  RingOpenings openings([](int32_t f) { return f < 8 ? 2.0 : -2.0; });
  nRing_ff[7] = 5;  // no longer a piece of ring 0
  I_arr[80] = 1;
  EXPECT_EQ(calc_ring_mass_flows(), 0);
  EXPECT_NEAR(Ring[0].TMF[0], 7 * 2.0, 1e-12);
  EXPECT_NEAR(Ring[0].TMF[1], -8 * 2.0, 1e-12);
  EXPECT_EQ(log_text(),
            "---------------------------------------------------------------\n"
            "FF=0  Ring= 0:       nsd   =       1                nsd   =       0\n"
            "                     I[87] =       1                I[87] =       0\n"
            "                     bmf   =-14.00000000            bmf   =16.00000000       \n"
            "                     dS    =7.00000000              dS    =8.00000000        \n"
            "\n"
            "FF=0                 BMF    =-14.00000000           BMF   =16.00000000       \n"
            "---------------------------------------------------------------\n\n");

  for (int32_t f = 0; f < 16; ++f) nRing_ff[f] = 5;
  restart();
  EXPECT_EQ(calc_ring_mass_flows(), 0);
  EXPECT_EQ(Ring[0].TMF[0], 0.0);
  EXPECT_NE(log_text().find("FF=0  Ring= 0:        no ff-faces.\n\n"), std::string::npos) << log_text();

  free_Ring();
  EXPECT_EQ(calc_ring_mass_flows(), -1);
}

// Water at rest in the tank's frame around a rotor that turns about z
// through (-3, 2): the interface x = 2 stands for a piece of the rotor's
// side, each face turned to the radial direction at its centre, so the
// frame's velocity there runs along it, while at the rotor cells' centres
// (half a cell further out) it crosses it. The rotor's cells hold the
// frame momentum (at rest seen from the frame), the outer ones nothing;
// the rotor's faces are outlets of the step, the outer ones inflows. No
// water crosses the interface: neither side has a mass flow, and a later
// step's exchange gives no piece a normal momentum.
TEST_F(RingExchangeTest, WaterAtRestCrossesNoPieceOfTheRotorsSide) {
  SUBDOMAIN& rotor = mesh_->record(1);
  rotor.omega = 2.0;
  rotor.axis_dir[0] = 0.0, rotor.axis_dir[2] = 1.0;
  rotor.axis_origin[0] = -3.0, rotor.axis_origin[1] = 2.0, rotor.axis_origin[2] = 0.0;
  for (int32_t f = 0; f < 16; ++f) {
    FACE_W* face = ff(f);
    const double d[2] = {face->crd[0] + 3.0, face->crd[1] - 2.0};
    const double r = std::hypot(d[0], d[1]), sign = f < 8 ? 1.0 : -1.0;
    face->normal[0] = sign * d[0] / r, face->normal[1] = sign * d[1] / r, face->normal[2] = 0.0;
  }
  calc_ring_normal(0);
  fill_cells(0, {50.0, 0.0, 0.0, 0.0, 1.0});
  fill_cells(1, {50.0, 0.0, 0.0, 0.0, 1.0});
  for (int32_t i = 0; i < nFCV; ++i) {
    CV* cv = pFCV[i];
    if (cv->subdomain->rotating != 0) calc_Urot(nullptr, cv, cv->U[4], cv->U + 1);
    std::copy(cv->U, cv->U + 5, cv->Us);
  }
  RingOpenings openings([](int32_t) { return 0.0; });
  for (int32_t f = 0; f < 8; ++f) fw_WType[ff(f)->fid] = 4;
  // The frame's velocity at the cells' centres does cross the faces.
  double crossing = 0.0;
  for (int32_t f = 0; f < 8; ++f) {
    double U_W[3];
    calc_Urot(nullptr, ff(f)->r_cv, 1.0, U_W);
    crossing += std::fabs(U_W[0] * ff(f)->normal[0] + U_W[1] * ff(f)->normal[1]) * ff(f)->area;
  }
  ASSERT_GT(crossing, 1.0);

  calc_ring_mass_flows();
  EXPECT_NEAR(Ring[0].TMF[0], 0.0, 1e-12);
  EXPECT_NEAR(Ring[0].TMF[1], 0.0, 1e-12);
  for (int32_t iteration : {0, 70}) {
    SCOPED_TRACE(iteration);
    CurrentIteration = iteration;
    update_ParRing();
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(Ring[0].Ring_Par[j], 0.0, 1e-12) << j;
    for (int32_t f = 0; f < 16; ++f) {
      double values[RING_VARIABLES], flux = 1.0;
      get_ring_face_values(ff(f), values, &flux);
      EXPECT_NEAR(flux, 0.0, 1e-12) << "face " << f;
    }
  }
}

TEST_F(RingExchangeTest, FaceValuesKeepTheMomentumPerOpening) {
  RingOpenings openings([](int32_t) { return 0.0; });
  const std::vector<double> exchanged = {50.0, 0.0, 0.5, 2.0, 1.2};
  std::copy(exchanged.begin(), exchanged.end(), Ring[0].Ring_Par);
  std::vector<std::vector<double>> kept(3, std::vector<double>(static_cast<size_t>(Face_fo.count), -1.0));
  for (int k = 0; k < 3; ++k) RingFaceMomentum[k] = kept[static_cast<size_t>(k)].data();
  double values[RING_VARIABLES], flux = 0.0;
  for (int32_t f : {0, 9}) {
    get_ring_face_values(ff(f), values, &flux);
    const auto slot = static_cast<size_t>(Face_fo.fid_map[ff(f)->fid]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(kept[static_cast<size_t>(k)][slot], values[1 + k]) << f << " " << k;
  }
  EXPECT_EQ(kept[0][static_cast<size_t>(Face_fo.fid_map[ff(1)->fid])], -1.0);
  for (double*& a : RingFaceMomentum) a = nullptr;
}

}  // namespace
