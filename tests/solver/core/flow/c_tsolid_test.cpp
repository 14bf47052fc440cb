// Conductivities and face conductances of solid cells on small solid boxes:
// walls, contact faces between two materials, resistances that stop the
// heat, and faces of the wrong kind.
#include "solver/core/flow/c_tsolid.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "blockfile/test_support.h"
#include "common/results/b_io_old_solids.h"
#include "solver/core/alloc_fault_run.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/cv_geom_init.h"
#include "solver/core/multigrid/ff_mg_free_mem.h"
#include "solver/core/multigrid/ff_mg_t_sweep_tools.h"
#include "solver/core/multigrid/mg_core.h"
#include "solver/core/solid_box.h"

namespace {

using coretest::SolidBox;
using coretest::SSolidBoxSetup;

double g_resistance = 0.0;

class TSolidTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    g_resistance = 0.0;
    FlowServices.face_thermal_resistance = [](const FACE_W*) { return g_resistance; };
  }
  void TearDown() override {
    FlowServices.face_thermal_resistance = nullptr;
    box_.reset();
    LogTest::TearDown();
  }
  // Two x layers of 0.05 m: aluminium (237) then steel (16), joined by
  // contact faces; walls of a given temperature at both x ends.
  SolidBox& TwoMaterials() {
    SSolidBoxSetup s;
    s.n[0] = 2;
    s.size[0] = 0.05, s.size[1] = s.size[2] = 0.1;
    s.side_kind[0] = s.side_kind[1] = TS_WALL_TEMPERATURE;
    s.materials = {{237.0, 2700.0, 900.0}, {16.0, 7900.0, 500.0}};
    s.material_of_x = {0, 1};
    s.contact_plane = 1;
    box_.reset();
    box_ = std::make_unique<SolidBox>(s);
    return *box_;
  }

  std::unique_ptr<SolidBox> box_;
};

TEST_F(TSolidTest, ConductivitiesOfAnIsotropicCellAreThePlainValue) {
  SSolidBoxSetup s;
  s.n[0] = 3;
  box_ = std::make_unique<SolidBox>(s);
  const CV* cell = box_->cell(1, 0, 0);
  const FACE_A* face = cell->fa[cell->side_start[1]];
  EXPECT_DOUBLE_EQ(lambda_aface(face), 237.0);
  const double d[3] = {0.6, 0.8, 0.0};
  double pair[2];
  lambda_dir(face, d, pair);
  EXPECT_DOUBLE_EQ(pair[0], 237.0);
  EXPECT_DOUBLE_EQ(pair[1], 237.0);
  lambda_cell_axes(cell, d, pair);
  EXPECT_DOUBLE_EQ(pair[0], 237.0);
  EXPECT_DOUBLE_EQ(pair[1], 237.0);
  const FACE_W* wall = box_->side_face(cell, 2);
  ASSERT_NE(wall, nullptr);
  EXPECT_DOUBLE_EQ(lambda_wface(wall, 0), 237.0);
  EXPECT_DOUBLE_EQ(lambda_wface(wall, 1), 0.0);  // no cell on that side
  EXPECT_DOUBLE_EQ(lambda_cell_face(cell, wall), 237.0);
  EXPECT_DOUBLE_EQ(lambda_cell_face(cell, nullptr), 0.0);
}

struct SConductanceCase {
  const char* id;
  double R;
  double wall_conductance;  // of the x- wall of the aluminium cell
  double h_dc_wall;
  double contact;           // ss_contact_coeff of the contact face
  double h_dc_contact;
};

TEST_F(TSolidTest, ConductancesCombineTheSidesAndTheResistance) {
  // delta = 0.025 on both sides, A = 0.01.
  const double ra = 0.025 / 237.0, rs = 0.025 / 16.0;
  const SConductanceCase cases[] = {
      {"no resistance", 0.0, 1.0 / ra, 0.025 / ra, 0.01 / (rs + ra), 0.05 / (rs + ra)},
      {"contact resistance", 1e-3, 1.0 / (1e-3 + ra), 0.025 / (1e-3 + ra), 0.01 / (1e-3 + rs + ra),
       0.05 / (1e-3 + rs + ra)},
      {"insulating", 2e20, 0.0, 0.025 / (2e20 + ra), 0.0, 0.05 / (2e20 + rs + ra)},
  };
  SolidBox& box = TwoMaterials();
  const CV* alu = box.cell(0, 0, 0);
  const FACE_W* wall = box.side_face(alu, 0);
  const FACE_W* contact = box.contact_face(alu);
  ASSERT_NE(wall, nullptr);
  ASSERT_NE(contact, nullptr);
  for (const SConductanceCase& c : cases) {
    SCOPED_TRACE(c.id);
    g_resistance = c.R;
    EXPECT_NEAR(wall_conductance(wall), c.wall_conductance, 1e-9 * (1.0 + c.wall_conductance));
    EXPECT_NEAR(get_h_dc(wall), c.h_dc_wall, 1e-12 * (1.0 + c.h_dc_wall));
    EXPECT_NEAR(ss_contact_coeff(contact), c.contact, 1e-12 * (1.0 + c.contact));
    EXPECT_NEAR(get_h_dc(contact), c.h_dc_contact, 1e-12 * (1.0 + c.h_dc_contact));
  }
  g_resistance = 0.0;
  EXPECT_NEAR(wall_coeff(wall), 237.0 * 0.01 / 0.025, 1e-9);
}

TEST_F(TSolidTest, FacesOfTheWrongKindContributeNothingAndSaySo) {
  SolidBox& box = TwoMaterials();
  const CV* alu = box.cell(0, 0, 0);
  EXPECT_EQ(wall_coeff(box.contact_face(alu)), 0.0);
  EXPECT_EQ(ss_contact_coeff(box.side_face(alu, 0)), 0.0);
  EXPECT_EQ(ts_face_kind(box.side_face(alu, 2)), 0);
  const std::string log = log_text();
  EXPECT_NE(log.find("Error source/SOLVER/solver/c_tsolid("), std::string::npos);
}

// The multigrid levels of the solid cells with their coefficients from
// MatT; released with the object.
struct SolidLevels {
  SolidLevels() = default;
  SolidLevels(const SolidLevels&) = delete;
  SolidLevels& operator=(const SolidLevels&) = delete;
  ~SolidLevels() {
    MG_make_level_matrices(low, finest, state, MG_RELEASE, nullptr, nullptr, nullptr, &set, set.mgas, set.j_imposed,
                           false);
    MG_make_levels(MG_SOLID, 0, &low, &finest, state, MG_RELEASE, nullptr, nullptr, &set);
  }
  // True when there are coarse levels and their coefficients.
  bool Build() {
    low = MG_make_levels(MG_SOLID, static_cast<uint32_t>(nSCV), &low, &finest, state, MG_BUILD, jT, kT, &set);
    return low > 0 && low < finest &&
           MG_make_level_matrices(low, finest, state, MG_RESTRICT, MatT, kT, kDT, &set, set.mgas, set.j_imposed,
                                  false) == 1;
  }
  MGLevelSet set{};
  uint8_t state[MG_STATE_BYTES] = {};
  int8_t low = 1, finest = 31;
};

// The system of a row of cells along x between walls, solved to round-off
// by Gauss-Seidel: the assembled matrix, not a solver, is under test.
class MatTTest : public TSolidTest {
 protected:
  // A steady run of heat conduction only: no pseudo-time term to speak of.
  void SetUp() override {
    TSolidTest::SetUp();
    SolidOnlyRun = CHTRun = 1;
  }
  void TearDown() override {
    SolidOnlyRun = CHTRun = TransientRun = 0;
    I_arr[97] = I_arr[99] = 0;
    TimeStep = 0.0;
    CurrentIteration = 0;
    free_MatT_system();
    MG_free_mem();  // the solid levels of the set-up
    fw_U = nullptr;
    FlowServices.volume_heat_law = nullptr;
    FlowServices.volume_source_value = nullptr;
    TSolidTest::TearDown();
  }
  // n cells of dx along x; the end walls get their kinds and first values.
  void Row(int32_t n, double dx, int8_t kind_low, double value_low, int8_t kind_high, double value_high,
           int32_t contact_plane = -1, double lambda = 237.0) {
    SSolidBoxSetup s;
    s.n[0] = n;
    s.size[0] = dx, s.size[1] = s.size[2] = 0.01;
    s.side_kind[0] = kind_low, s.side_kind[1] = kind_high;
    s.materials = {{lambda, 2700.0, 900.0}};
    s.contact_plane = contact_plane;
    s.regions = regions_;
    box_.reset();  // one mesh at a time
    box_ = std::make_unique<SolidBox>(s);
    rows_.assign(static_cast<size_t>(nFw_total), {0.0, 0.0});
    table_.assign(static_cast<size_t>(nFw_total), nullptr);
    for (int32_t f = 0; f < nFw_total; ++f) table_[f] = rows_[f].data();
    rows_[box_->side_face(box_->cell(0, 0, 0), 0)->fid][0] = value_low;
    rows_[box_->side_face(box_->cell(n - 1, 0, 0), 1)->fid][0] = value_high;
    fw_U = table_.data();
  }
  // An aluminium cube of n^3 cells of side 1 m between walls at 300 K (x-)
  // and 400 K (x+), its cells numbered in the octree walk as the solver
  // numbers them.
  void Cube(int32_t n) {
    SSolidBoxSetup s;
    s.n[0] = s.n[1] = s.n[2] = n;
    s.size[0] = s.size[1] = s.size[2] = 1.0 / n;
    s.side_kind[0] = s.side_kind[1] = TS_WALL_TEMPERATURE;
    box_.reset();
    box_ = std::make_unique<SolidBox>(s);
    ASSERT_EQ(numerate_base_grid(NUMBER_SOLID), 1);
    rows_.assign(static_cast<size_t>(nFw_total), {0.0, 0.0});
    table_.assign(static_cast<size_t>(nFw_total), nullptr);
    for (int32_t f = 0; f < nFw_total; ++f) {
      table_[f] = rows_[f].data();
      if (Fw_total[f].type == FW_SE + 0) rows_[f][0] = 300.0;
      if (Fw_total[f].type == FW_SE + 1) rows_[f][0] = 400.0;
    }
    fw_U = table_.data();
  }
  // The 20-cell aluminium slab between 300 and 400 K, its MatT and the
  // multigrid levels of its cells.
  void SlabOnLevels(SolidLevels* levels) {
    Row(20, 0.005, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0);
    ASSERT_EQ(build_MatT(), 1);
    ASSERT_TRUE(levels->Build());
  }
  // Gauss-Seidel on MatT and the couplings between solid regions.
  std::vector<double> Solve() {
    std::vector<double> T(Temp_solid, Temp_solid + nSCV);
    for (int sweep = 0; sweep < 40000; ++sweep)
      for (int32_t i = 0, at = 0, row = 0; i < nSCV; ++i) {
        double s = rhs_solid[i];
        for (int k = 1; k < kT[i]; ++k) s -= MatT[i][k] * T[jT[i][k]];
        if (part_SS != nullptr && part_SS[i] != 0) {
          for (int k = 0; k < kss[row]; ++k) s -= ass[at + k] * T[iss[at + k]];
          at += kss[row++];
        }
        T[i] = s / MatT[i][0];
      }
    return T;
  }
  bool regions_ = false;  // the contact plane divides two solid regions

  std::vector<std::array<double, 2>> rows_;
  std::vector<double*> table_;
};

TEST_F(MatTTest, AluminiumSlabBetweenTwoWallTemperaturesIsLinear) {
  Row(20, 0.005, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0);
  ASSERT_EQ(build_MatT(), 1);
  for (int32_t i = 0; i < nSCV; ++i) {
    EXPECT_EQ(kDT[i], 0);
    EXPECT_EQ(jT[i][0], i);
    for (int k = 2; k < kT[i]; ++k) EXPECT_LT(jT[i][k - 1], jT[i][k]) << "lower columns, then upper";
  }
  const std::vector<double> T = Solve();
  for (int32_t i = 0; i < 20; ++i) EXPECT_NEAR(T[i], 300.0 + 5.0 * (i + 0.5), 0.05) << i;
  for (int32_t i = 0; i + 1 < 20; ++i) EXPECT_NEAR(-237.0 * (T[i + 1] - T[i]) / 0.005, -2.37e5, 2.37e2) << i;
  EXPECT_NEAR(RefMatTS[0], (2 * 237.0 * 1e-4 / 0.005 * 19 + 2 * 237.0 * 1e-4 / 0.0025) / 20, 1e-9);
  const std::string log = log_text();
  EXPECT_NE(log.find("\n\nMatT statistics-----"), std::string::npos);
  EXPECT_NE(log.find("\tsum(a[i,j]))\t\t\t\t="), std::string::npos);
}

// A face that loses h (T - 300), h = 50 W/m^2 K, taken at the cell
// temperature, by radiation or by the heat law of its condition: the slab
// of 10 cells of 0.01 m (lambda 237) under a 400 K wall carries 100 K over
// (L - dx/2)/lambda + 1/h.
TEST_F(MatTTest, FaceLawsLoseHeatToTheSurroundings) {
  for (const bool radiation : {true, false}) {
    SCOPED_TRACE(radiation ? "radiation" : "heat law");
    free_MatT_system();
    Row(10, 0.01, TS_WALL_TEMPERATURE, 400.0, TS_WALL_FLUX, 0.0);
    if (radiation) {
      FlowServices.radiation_law = [](const FACE_W* face, double, double* a, double* b) {
        if (ts_face_kind(face) != TS_WALL_FLUX) return 0;
        *a = 50.0 * 300.0, *b = 50.0;
        return 1;
      };
    } else {
      FlowServices.face_heat_law = [](const FACE_W* face, double* a, double* b) {
        if (ts_face_kind(face) != TS_WALL_FLUX) return 0;
        *a = 50.0 * 300.0, *b = 50.0;
        return 1;
      };
    }
    ASSERT_EQ(build_MatT(), 1);
    const std::vector<double> T = Solve();
    FlowServices.radiation_law = nullptr;
    FlowServices.face_heat_law = nullptr;
    const double q = 100.0 / (0.095 / 237.0 + 1.0 / 50.0);
    EXPECT_NEAR(T[9], 300.0 + q / 50.0, 1e-3);
    EXPECT_NEAR(237.0 * (T[0] - T[9]) / 0.09, q, 1e-3 * q);
  }
}

// A law that stiffens with temperature limits the local pseudo-time step:
// C/dt grows by C/(C L) beyond the conduction step, L = 0.1/D.
TEST_F(MatTTest, StiffRadiationShortensThePseudoTimeStep) {
  SolidOnlyRun = 0;
  Row(1, 0.01, TS_WALL_FLUX, 0.0, TS_WALL_FLUX, 0.0);
  box_->cell(0, 0, 0)->U[0] = 300.0;
  CurrentIteration = 300;  // the conduction step is 1e35 by now
  ASSERT_EQ(build_MatT(), 1);
  const double plain = MatT[0][0];
  free_MatT_system();
  FlowServices.radiation_law = [](const FACE_W*, double T, double* a, double* b) {
    *a = 0.0, *b = 1e-6 * T * T * T;
    return 1;
  };
  Row(1, 0.01, TS_WALL_FLUX, 0.0, TS_WALL_FLUX, 0.0);
  box_->cell(0, 0, 0)->U[0] = 300.0;
  ASSERT_EQ(build_MatT(), 1);
  FlowServices.radiation_law = nullptr;
  const double T = 300.0, A = 1e-4, b = 1e-6 * T * T * T, D = 4.0 * A * (1e-6 * std::pow(1.25 * T, 3) - b);
  EXPECT_NEAR(MatT[0][0], plain + 2.0 * b * A + 1.0 / (0.1 / D), 1e-9 * MatT[0][0]);
}

// Three cells in a row; the middle row is rewritten with the diagonal
// share r of its two neighbours' magnitudes (1 in all).
struct SCorrectionCase {
  double share;
  double lambda;
  const char* corrected;  // the share of rows the log reports
  double k;               // the blend its faces get
};

TEST_F(MatTTest, RowsAtTheBoundAreCorrectedAndAnUndefinedBlendCountsAsFull) {
  const SCorrectionCase cases[] = {
      {0.67, 237.0, "\t33.3333 % of solid cv's is corrected\n", 0.0},
      {0.6701, 237.0, "\t0 % of solid cv's is corrected\n", 0.0},
      // Faces that conduct nothing leave k = 0/0: the full blend.
      {0.67, 0.0, "\t33.3333 % of solid cv's is corrected\n", 1.0},
  };
  for (const SCorrectionCase& c : cases) {
    SCOPED_TRACE(c.share);
    restart();
    free_MatT_system();
    Row(3, 0.01, TS_WALL_FLUX, 0.0, TS_WALL_FLUX, 0.0, -1, c.lambda);
    ASSERT_EQ(build_MatT(), 1);
    for (int k = 0; k < kT[1]; ++k) MatT[1][k] = jT[1][k] == 1 ? c.share : -0.5;
    ASSERT_EQ(correct_MatT(1), 1);
    EXPECT_NE(log_text().find(c.corrected), std::string::npos);
    const FACE_A* face = box_->cell(1, 0, 0)->fa[0];
    EXPECT_EQ(fa_coeffs[face->get_index()], c.k);
    for (int32_t i = 0; i < nSCV; ++i)
      for (int k = 0; k < kT[i]; ++k) EXPECT_TRUE(std::isfinite(MatT[i][k])) << i << " " << k;
  }
}

struct SContactCase {
  const char* id;
  double R;
  double flux;  // magnitude through the pair, W/m^2
  double jump;  // temperature jump at the contact, K
};

TEST_F(MatTTest, ContactResistanceMakesAJumpAtTheInterface) {
  const SContactCase cases[] = {
      {"contact resistance 1e-3", 1e-3, 70326.0, 70.33},
      {"no resistance", 0.0, 237.0 * 100.0 / 0.1, 0.0},
      {"insulating", 2e20, 0.0, 100.0},
  };
  // Within one solid region the contact sits in MatT; between two regions
  // it couples their rows through the solid-solid lists.
  for (const bool regions : {false, true}) {
    for (const SContactCase& c : cases) {
      SCOPED_TRACE(c.id);
      SCOPED_TRACE(regions ? "two solid regions" : "one solid region");
      regions_ = regions;
      Row(20, 0.005, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0, 10);
      g_resistance = c.R;
      ASSERT_EQ(build_MatT(), 1);
      EXPECT_EQ(n_ass, regions ? 2 : 0);
      const std::vector<double> T = Solve();
      const double grad = (T[9] - T[8]) / 0.005;
      EXPECT_NEAR(237.0 * grad, c.flux, 0.002 * c.flux + 1e-6);
      const double left = T[9] + 0.5 * 0.005 * grad, right = T[10] - 0.5 * 0.005 * grad;
      EXPECT_NEAR(right - left, c.jump, 0.01);
      free_MatT_system();
      box_.reset();
    }
  }
  regions_ = false;
}

TEST_F(MatTTest, GivenFluxEntersTheRightHandSide) {
  // Heat of 1e4 W/m^2 enters at x+ (an outward flux of -1e4).
  Row(10, 0.01, TS_WALL_TEMPERATURE, 300.0, TS_WALL_FLUX, -1e4);
  ASSERT_EQ(build_MatT(), 1);
  const std::vector<double> T = Solve();
  for (int32_t i = 0; i < 10; ++i) EXPECT_NEAR(T[i], 300.0 + 1e4 / 237.0 * 0.01 * (i + 0.5), 1e-6) << i;
}

TEST_F(MatTTest, StatisticsAreLoggedOnce) {
  Row(4, 0.01, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0);
  ASSERT_EQ(build_MatT(), 1);
  ASSERT_EQ(build_MatT(), 1);
  const std::string log = log_text();
  EXPECT_EQ(log.find("MatT statistics"), log.rfind("MatT statistics"));
}

// A wall-layer exchange face (kind -4) passes heat to its given temperature
// (second stored value, 300 K) through the wall kernel's coefficient h =
// 50 W/m^2 K in series with the half cell: the slab of 10 cells of 0.01 m
// under a 400 K wall carries 100 K over L/lambda + 1/h.
TEST_F(MatTTest, WallLayerExchangeFaceCouplesToItsGivenTemperature) {
  Row(10, 0.01, TS_WALL_EXCHANGE, 0.0, TS_WALL_TEMPERATURE, 400.0);
  const FACE_W* low = box_->side_face(box_->cell(0, 0, 0), 0);
  rows_[low->fid][1] = 300.0;
  std::vector<int32_t> slots(static_cast<size_t>(nFw_total), -1);
  slots[low->fid] = 0;
  double h[1] = {50.0};
  Face_frw.fid_map = slots.data();
  alpha_frw[0] = h;
  const int built = build_MatT();
  const double kappa = fs_face_coeff(low);
  std::vector<double> T;
  if (built == 1) T = Solve();
  Face_frw.fid_map = nullptr;
  alpha_frw[0] = nullptr;
  ASSERT_EQ(built, 1);
  EXPECT_NEAR(kappa, 1e-4 / (0.005 / 237.0 + 1.0 / 50.0), 1e-12);
  const double q = 100.0 / (0.1 / 237.0 + 1.0 / 50.0);
  EXPECT_NEAR(T[0], 300.0 + q * (0.005 / 237.0 + 1.0 / 50.0), 1e-3);
  EXPECT_NEAR(237.0 * (T[9] - T[0]) / 0.09, q, 1e-3 * q);
  EXPECT_EQ(log_text().find("not available"), std::string::npos);
}

// A solid's outer wall exchanging heat with the outside (kind -4, no fluid
// beyond and no wall-layer coefficient) takes the coefficient its
// condition gives, its first stored value: the same series resistance.
TEST_F(MatTTest, OuterWallExchangeFaceTakesItsGivenCoefficient) {
  Row(10, 0.01, TS_WALL_EXCHANGE, 50.0, TS_WALL_TEMPERATURE, 400.0);
  const FACE_W* low = box_->side_face(box_->cell(0, 0, 0), 0);
  rows_[low->fid][1] = 300.0;
  ASSERT_EQ(build_MatT(), 1);
  EXPECT_NEAR(fs_face_coeff(low), 1e-4 / (0.005 / 237.0 + 1.0 / 50.0), 1e-12);
  const std::vector<double> T = Solve();
  const double q = 100.0 / (0.1 / 237.0 + 1.0 / 50.0);
  EXPECT_NEAR(T[0], 300.0 + q * (0.005 / 237.0 + 1.0 / 50.0), 1e-3);
  EXPECT_NEAR(237.0 * (T[9] - T[0]) / 0.09, q, 1e-3 * q);
}

// A uniform volume source of 1e6 W/m^3 in a 0.02 m plate (lambda 10) with
// both faces at 300 K: the parabola peaks 5 K above the walls.
TEST_F(MatTTest, VolumeSourceHeatsThePlateToAParabola) {
  Row(20, 0.001, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 300.0, -1, 10.0);
  FlowServices.volume_heat_law = [](const CV* cv, double, double* a, double* b) {
    *a = 1e6 / get_cv_solid_heat_capacity(cv);
    *b = 0.0;
    return 1;
  };
  ASSERT_EQ(build_MatT(), 1);
  const std::vector<double> T = Solve();
  EXPECT_NEAR(T[9], 305.0, 0.01);
  EXPECT_NEAR(T[10], 305.0, 0.01);
  for (int32_t i = 0; i < 10; ++i) EXPECT_NEAR(T[i], T[19 - i], 1e-9) << i;
  EXPECT_NEAR(T[0], 300.5, 1e-6) << "half the plate's heat leaves through each wall";
}

// A law a + b T enters as diagonal += b rho c V and rhs += a rho c V.
TEST_F(MatTTest, VolumeSourceLawEntersDiagonalAndRightHandSide) {
  Row(3, 0.01, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0);
  ASSERT_EQ(build_MatT(), 1);
  const std::vector<double> diag = {MatT[0][0], MatT[1][0], MatT[2][0]};
  const std::vector<double> rhs(rhs_solid, rhs_solid + 3);
  free_MatT_system();
  FlowServices.volume_heat_law = [](const CV* cv, double, double* a, double* b) {
    *a = cv->id == 1 ? 2.0 : 0.0;
    *b = cv->id == 1 ? 0.5 : 0.0;
    return cv->id == 1 ? 1 : 0;
  };
  ASSERT_EQ(build_MatT(), 1);
  const double C = get_cv_solid_heat_capacity(pSCV[1]) * pSCV[1]->get_volume();
  EXPECT_NEAR(MatT[1][0] - diag[1], 0.5 * C, 1e-9 * C);
  EXPECT_NEAR(rhs_solid[1] - rhs[1], 2.0 * C, 1e-9 * C);
  EXPECT_DOUBLE_EQ(MatT[0][0], diag[0]);
  EXPECT_DOUBLE_EQ(rhs_solid[2], rhs[2]);
}

// The slab system solved by the multigrid engine over the solid levels.
TEST_F(MatTTest, SlabSolvedByTheEngineOverSolidLevels) {
  SolidLevels levels;
  ASSERT_NO_FATAL_FAILURE(SlabOnLevels(&levels));
  const MGLevelSet& set = levels.set;
  const int8_t low = levels.low, finest = levels.finest;
  const double tol[] = {1e-9};
  double res0 = 0.0, res = 0.0;
  EXPECT_GE(MG_engine(MG_SOLID, &set, low, finest, 2, {MatT, jT, kT, kDT}, set.mgas, set.j_imposed, rhs_solid, tol,
                      Temp_solid, &res0, &res),
            1);
  for (int32_t i = 0; i < 20; ++i) EXPECT_NEAR(Temp_solid[i], 300.0 + 5.0 * (i + 0.5), 0.05) << i;
  for (int32_t i = 0; i + 1 < 20; ++i)
    EXPECT_NEAR(-237.0 * (Temp_solid[i + 1] - Temp_solid[i]) / 0.005, -2.37e5, 2.37e2) << i;
  MG_engine(MG_SOLID, &set, low, finest, MG_RELEASE, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr);
}

// The solid engine on the slab with each of its allocations failing in turn.
TEST_F(MatTTest, SolidEngineAllocationFailuresNameTheirLinesAndKeepNothing) {
  SolidLevels levels;
  ASSERT_NO_FATAL_FAILURE(SlabOnLevels(&levels));
  const MGLevelSet& set = levels.set;
  const int8_t low = levels.low, finest = levels.finest;
  const SMgtMedium solid{&set, low, {MatT, jT, kT, kDT}, set.mgas, set.j_imposed, static_cast<uint32_t>(nSCV), nullptr};
  const double tol[] = {1e-9};
  const std::vector<double> start(Temp_solid, Temp_solid + nSCV);
  double res0 = 0.0, res = 0.0;
  const auto solve = [&] {
    std::copy(start.begin(), start.end(), Temp_solid);
    return MG_engine_MI(solid, nullptr, finest, 2, Temp_solid, rhs_solid, tol, &res0, &res);
  };
  const std::set<int> lines = coretest::failed_allocation_lines(
      solve, [&] { return log_text(); }, [&] { restart(); }, MG_SOLVE_OUT_OF_MEMORY,
      "mg(): ERROR: Can not allocate memory source/SOLVER/solver/mg_core (");
  for (int32_t i = 0; i < 20; ++i) EXPECT_NEAR(Temp_solid[i], 300.0 + 5.0 * (i + 0.5), 0.05) << i;
  for (int line : {2120, 2160, 2162, 2164, 2166, 2398, 2400}) EXPECT_EQ(lines.count(line), 1u) << line;
}

struct SNeumannCase {
  const char* id;
  double q_low, q_high;  // outward fluxes at the x ends
  bool warning;
};

// A block whose ends carry only given fluxes: no boundary fixes its level.
TEST_F(MatTTest, NeumannBlockIsPinnedAtItsFirstCellAndWarnsOfANetInput) {
  const SNeumannCase cases[] = {
      {"zero net heat", 1e4, -1e4, false},
      {"net input", 0.0, -1e4, true},
  };
  for (const SNeumannCase& c : cases) {
    SCOPED_TRACE(c.id);
    restart();
    free_MatT_system();
    Row(10, 0.01, TS_WALL_FLUX, c.q_low, TS_WALL_FLUX, c.q_high);
    box_->record().index = 1;  // subdomain 0 has no cell and is left alone
    for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 350.0;
    ASSERT_EQ(build_MatT(), 1);
    ASSERT_EQ(nRefMatTS, 2);
    ASSERT_EQ(neumann_subdomains(Temp_solid, rhs_solid), 1);
    EXPECT_EQ(Neumann_Subdom_S[1], 1);
    EXPECT_DOUBLE_EQ(MatT[0][kDT[0]], RefMatTS[1]);  // the pinned row takes the row scale
    const std::vector<double> T = Solve();
    EXPECT_NEAR(T[0], 350.0, 1e-9);
    const std::string log = log_text();
    EXPECT_EQ(log.find("Warning: non-compatibility in a Neumann subdomain 1\nin CHT problem setting \n") !=
                  std::string::npos,
              c.warning);
    if (c.warning) continue;
    for (int32_t i = 0; i < 10; ++i) EXPECT_NEAR(T[i], 350.0 + 1e4 / 237.0 * 0.01 * i, 1e-6) << i;
  }
}

TEST_F(MatTTest, TolerancesFollowTheTemperatureRange) {
  Row(4, 0.01, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0);
  ASSERT_EQ(build_MatT(), 1);
  const double wide[4] = {300.0, 350.0, 320.0, 400.0}, narrow[4] = {300.0, 300.5, 300.2, 300.1};
  const double ref[1] = {50.0};
  double eps[1], range[1];
  solid_tolerances(wide, ref, eps, range);
  EXPECT_DOUBLE_EQ(range[0], 100.0);
  EXPECT_DOUBLE_EQ(eps[0], 0.001 * 100.0 * 50.0);
  solid_tolerances(narrow, ref, eps, range);
  EXPECT_DOUBLE_EQ(range[0], 0.5);
  EXPECT_DOUBLE_EQ(eps[0], 0.001 * 50.0);
}

// An adiabatic block heated at one end and cooled as much at the other
// keeps its heat content through the solve: the restoration shifts the
// pinned level back.
TEST_F(MatTTest, NeumannBlockKeepsItsHeatContent) {
  Row(10, 0.01, TS_WALL_FLUX, 1e4, TS_WALL_FLUX, -1e4);
  for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 350.0;
  ASSERT_EQ(build_MatT(), 1);
  ASSERT_EQ(neumann_subdomains(Temp_solid, rhs_solid), 1);
  const auto content = [](const std::vector<double>& T) {
    double sum = 0.0;
    for (int32_t i = 0; i < nSCV; ++i) sum += 2700.0 * 900.0 * pSCV[i]->get_volume() * T[i];
    return sum;
  };
  const double before = content(std::vector<double>(static_cast<size_t>(nSCV), 350.0));
  EXPECT_NEAR(RefValue_Subdom_S[0], before, 1e-12 * before);
  std::vector<double> T = Solve();
  EXPECT_GT(std::fabs(content(T) - before), 1.0);  // pinned at the first cell, the level moved
  ASSERT_EQ(restore_heat_content(T.data()), 1);
  EXPECT_NEAR(content(T), before, 1e-12 * before);
  for (int32_t i = 0; i + 1 < 10; ++i) EXPECT_NEAR(T[i + 1] - T[i], 1e4 / 237.0 * 0.01, 1e-6);
}

}  // namespace

// The solid step of a run that computes heat conduction only: assembly,
// the engine's solve and the temperatures written back into the cells.
class SolidStepTest : public MatTTest {
 protected:
  // The driver's steps keep structures between steps; they go with the run,
  // before the next test's mesh.
  void TearDown() override {
    scns_inc_reset();
    MatTTest::TearDown();
  }
  static double CellT(int32_t i) { return pSCV[i]->U[SOLID_TEMPERATURE_SLOT]; }
  // One solid step with the end of the main loop's iteration: the step
  // writes the new values, which the shift carries into the cells' values.
  static int Step() { return Shifted(solid_T_step()); }
  static int DriverStep() { return Shifted(Calculate_inc()); }
  static int Shifted(int result) {
    for (int32_t i = 0; result == 1 && i < nSCV; ++i)
      pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = pSCV[i]->Us[SOLID_TEMPERATURE_SLOT];
    return result;
  }
};

struct SSlabStepCase {
  const char* id;
  int32_t n;
  double dx, lambda, t_high, source;  // source in W/m^3
  double tolerance;
};

// T_i of the discrete solution: the parabola of the source (exact between
// cells) lifted by the half-cell wall distance, plus the linear part.
double slab_temperature(const SSlabStepCase& c, int32_t i) {
  const double L = c.n * c.dx, x = (i + 0.5) * c.dx;
  return 300.0 + (c.t_high - 300.0) * x / L + c.source / (2.0 * c.lambda) * x * (L - x) +
         c.source * c.dx * c.dx / (8.0 * c.lambda);
}

double g_source = 0.0;

TEST_F(SolidStepTest, HeatConductionRunSolvesTheSlabAndLogsTheEngine) {
  const SSlabStepCase cases[] = {
      {"aluminium between 300 and 400 K", 20, 0.005, 237.0, 400.0, 0.0, 0.05},
      {"heated plate between two 300 K walls", 20, 0.001, 10.0, 300.0, 1e6, 0.01},
  };
  FlowServices.volume_heat_law = [](const CV* cv, double, double* a, double* b) {
    *a = g_source / get_cv_solid_heat_capacity(cv);
    *b = 0.0;
    return 1;
  };
  for (const SSlabStepCase& c : cases) {
    SCOPED_TRACE(c.id);
    restart();
    free_MatT_system();
    g_source = c.source;
    Row(c.n, c.dx, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, c.t_high, -1, c.lambda);
    for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 300.0;
    // Each step solves to the engine's tolerance from the last temperatures.
    for (CurrentIteration = 0; CurrentIteration < 5; ++CurrentIteration) ASSERT_EQ(Step(), 1);
    for (int32_t i = 0; i < c.n; ++i) EXPECT_NEAR(CellT(i), slab_temperature(c, i), c.tolerance) << i;
    const std::string log = log_text();
    EXPECT_NE(log.find("construct mg level matrices\n"), std::string::npos);
    EXPECT_NE(log.find("mgT="), std::string::npos);
    EXPECT_EQ(MatT, nullptr) << "the coefficients are released after the solve";
  }
  EXPECT_NEAR(CellT(9), 305.0, 0.01);
  EXPECT_NEAR(CellT(10), 305.0, 0.01);
}

// A cell an older file leaves unsolved in the middle of a row between
// walls at 300 and 400 K: its two a-faces keep only their solved sides, the
// numbering leaves the cell out, and no heat crosses those faces, so each
// part of the row takes its own wall's temperature. Left solved, the row
// carries the wall-to-wall line.
TEST_F(SolidStepTest, FacesBesideAnUnsolvedCellPassNoHeat) {
  for (const bool unsolved : {false, true}) {
    SCOPED_TRACE(unsolved);
    restart();
    free_MatT_system();
    Row(10, 0.005, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0);
    CV* middle = box_->cell(5, 0, 0);
    const FACE_A* low = middle->fa[middle->side_start[0]];
    const FACE_A* high = middle->fa[middle->side_start[1]];
    const double area = low->get_area();
    if (unsolved) middle->id = -1;
    fix_solid_face_sides();
    EXPECT_EQ(low->cv1 == nullptr, unsolved);
    EXPECT_EQ(high->cv0 == nullptr, unsolved);
    EXPECT_EQ(solid_aface_conducts(low), unsolved ? 0 : 1);
    EXPECT_EQ(low->get_area(), area);
    EXPECT_EQ(middle->n_fa(), unsolved ? 0 : 2);
    pSCV = nullptr;  // the box's own table stays with the box
    ASSERT_EQ(numerate_solid_cvs(), 1);
    CV** numbered = pSCV;
    EXPECT_EQ(nSCV, unsolved ? 9 : 10);
    EXPECT_EQ(middle->id < 0, unsolved);
    for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 350.0;
    for (CurrentIteration = 0; CurrentIteration < 5; ++CurrentIteration) ASSERT_EQ(Step(), 1);
    for (int32_t x = 0; x < 10; ++x) {
      if (unsolved && x == 5) continue;
      const double T = box_->cell(x, 0, 0)->U[SOLID_TEMPERATURE_SLOT];
      const double expected = !unsolved ? 300.0 + 100.0 * (x + 0.5) / 10.0 : x < 5 ? 300.0 : 400.0;
      EXPECT_NEAR(T, expected, 0.05) << x;
    }
    free_MatT_system();
    MG_free_mem();
    m_free(&numbered);
    pSCV = nullptr;
    nSCV = 0;
  }
}

// An adiabatic block with sources: a balanced pair keeps the heat content
// to round-off, a net input is reported as incompatible.
TEST_F(SolidStepTest, AdiabaticBlockKeepsItsHeatContentOrWarnsOfANetSource) {
  struct SCase {
    const char* id;
    double hot, cold;  // W/m^3 in the low and the high half
    bool warning;
  };
  const SCase cases[] = {{"balanced sources", 1e5, -1e5, false}, {"net source", 1e5, 0.0, true}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    restart();
    free_MatT_system();
    Row(10, 0.01, 0, 0.0, 0, 0.0);
    static double hot, cold;
    hot = c.hot, cold = c.cold;
    FlowServices.volume_heat_law = [](const CV* cv, double, double* a, double* b) {
      *a = (cv->id < 5 ? hot : cold) / get_cv_solid_heat_capacity(cv);
      *b = 0.0;
      return 1;
    };
    double before = 0.0;
    for (int32_t i = 0; i < nSCV; ++i) {
      pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 300.0 + 7.0 * i;
      before += get_cv_solid_heat_capacity(pSCV[i]) * pSCV[i]->get_volume() * CellT(i);
    }
    ASSERT_EQ(Step(), 1);
    double after = 0.0;
    for (int32_t i = 0; i < nSCV; ++i) after += get_cv_solid_heat_capacity(pSCV[i]) * pSCV[i]->get_volume() * CellT(i);
    EXPECT_NEAR(after, before, 1e-12 * before);
    const std::string log = log_text();
    EXPECT_EQ(log.find("Warning: non-compatibility in a Neumann subdomain 0\n") != std::string::npos, c.warning);
    if (!c.warning) {
      EXPECT_GT(CellT(0), CellT(9)) << "heat flows from the heated half to the cooled one";
    }
  }
}

// Two solid regions joined by contact faces (R = 1e-3) and solved by the
// solid engine with their couplings: the flux and the jump of the pair.
TEST_F(SolidStepTest, ContactBetweenRegionsPassesTheEngine) {
  regions_ = true;
  Row(20, 0.005, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0, 10);
  regions_ = false;
  g_resistance = 1e-3;
  for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 350.0;
  for (CurrentIteration = 0; CurrentIteration < 5; ++CurrentIteration) ASSERT_EQ(Step(), 1);
  const double grad = (CellT(9) - CellT(8)) / 0.005;
  EXPECT_NEAR(237.0 * grad, 70326.0, 0.002 * 70326.0);
  EXPECT_NEAR(CellT(10) - CellT(9) - 0.005 * grad, 70.33, 0.05);
  EXPECT_NE(log_text().find("MG_engine_MI inner it set to"), std::string::npos);
}

// Without heat conduction in solids nothing is built; a conjugate run
// leaves the assembled system to the temperature group solve.
TEST_F(SolidStepTest, RunsWithoutTheirOwnSolveLeaveTheCellsAlone) {
  struct SCase {
    const char* id;
    int32_t cht, solid_only;
    bool assembled;
  };
  const SCase cases[] = {{"no heat conduction in solids", 0, 0, false}, {"conjugate run", 1, 0, true}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    restart();
    free_MatT_system();
    Row(4, 0.01, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0);
    CHTRun = c.cht, SolidOnlyRun = c.solid_only;
    ASSERT_EQ(Step(), 1);
    EXPECT_EQ(MatT != nullptr, c.assembled);
    EXPECT_EQ(Temp_solid != nullptr, c.assembled);
    EXPECT_EQ(log_text().find("mgT="), std::string::npos);
    for (int32_t i = 0; i < nSCV; ++i) EXPECT_EQ(CellT(i), 0.0);
  }
}

struct SPseudoTimeCase {
  const char* id;
  int32_t solid_only, transient, mode99, flag97, iteration;
  double time_step;
  double stiffness;  // b = stiffness T of the cell's volume source; 0: none
  double dt;         // expected pseudo-time step; 0: the local one of the brick
};

double g_stiffness = 0.0;

// The pseudo-time term C/dt of every row, C = rho c V of the brick: the row
// before it is kept, the term itself follows the run's time-stepping mode.
TEST_F(MatTTest, PseudoTimeTermFollowsTheSteppingMode) {
  const double alpha = 237.0 / (2700.0 * 900.0), inv_h2 = 3.0 / (0.01 * 0.01);
  const double local3 = std::pow(1.5, 3) / (inv_h2 * alpha), local4 = std::pow(1.5, 4) / (inv_h2 * alpha);
  const double limit = 0.1 / (1e-3 * 350.0);
  const SPseudoTimeCase cases[] = {
      {"steady heat conduction only", 1, 0, 0, 0, 0, 0.0, 0.0, 1e35},
      {"transient heat conduction only", 1, 1, 0, 0, 5, 2.0, 0.0, 2.0},
      {"conjugate, iteration 3", 0, 0, 0, 0, 3, 0.0, 0.0, local3},
      {"conjugate, beyond the ramp", 0, 0, 0, 0, 201, 0.0, 0.0, 1e35},
      {"mode 1, transient with flag 97", 0, 1, 1, 1, 4, 2.0, 0.0, local4},
      {"mode 1, steady", 0, 0, 1, 0, 3, 0.5, 0.0, 0.5},
      {"mode 2", 0, 0, 2, 0, 3, 0.5, 0.0, 0.5},
      {"stiff source shortens the step", 0, 0, 0, 0, 3, 0.0, 1e-3, limit * local3 / (limit + local3)},
  };
  FlowServices.volume_heat_law = [](const CV*, double T, double* a, double* b) {
    *a = 0.0;
    *b = g_stiffness * T;
    return g_stiffness != 0.0 ? 1 : 0;
  };
  for (const SPseudoTimeCase& c : cases) {
    SCOPED_TRACE(c.id);
    free_MatT_system();
    Row(3, 0.01, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0);
    for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 350.0;
    SolidOnlyRun = c.solid_only, TransientRun = c.transient, I_arr[99] = c.mode99, I_arr[97] = c.flag97;
    CurrentIteration = c.iteration, TimeStep = c.time_step, g_stiffness = c.stiffness;
    ASSERT_EQ(build_MatT(), 1);
    const double C = 2700.0 * 900.0 * 1e-6;
    for (int32_t i = 0; i < nSCV; ++i) {
      // A 1e35 step leaves the row unchanged to round-off.
      EXPECT_NEAR(MatT[i][0] - diag_unsteady_term[i], C / c.dt, 1e-9 * C / c.dt + 1e-12 * MatT[i][0]) << i;
      EXPECT_NEAR(rhs_solid[i] - rhs_unsteady_term[i], C / c.dt * 350.0,
                  1e-9 * C / c.dt * 350.0 + 1e-12 * std::fabs(rhs_solid[i]))
          << i;
    }
  }
}

// With a large pseudo-time term the Neumann treatment still sees the
// steady rows: an adiabatic block is recognised and a net input reported.
TEST_F(MatTTest, NeumannTreatmentIgnoresThePseudoTimeTerm) {
  SolidOnlyRun = 0, CurrentIteration = 0;
  Row(10, 0.01, TS_WALL_FLUX, 0.0, TS_WALL_FLUX, -1e4);
  for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 350.0;
  ASSERT_EQ(build_MatT(), 1);
  ASSERT_EQ(neumann_subdomains(Temp_solid, rhs_solid), 1);
  EXPECT_EQ(Neumann_Subdom_S[0], 1);
  EXPECT_NE(log_text().find("Warning: non-compatibility in a Neumann subdomain 0\n"), std::string::npos);
}

// A cell under a volume condition with an imposed temperature holds it; the
// others conduct between it and the walls.
TEST_F(SolidStepTest, ImposedTemperatureHoldsItsCell) {
  Row(5, 0.01, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0);
  FlowServices.volume_source_value = [](const CV* cv, double* value) {
    *value = 500.0;
    return cv->id == 2 ? 1 : 0;
  };
  ASSERT_EQ(build_MatT(), 1);
  fix_solid_temperature();
  for (int k = 0; k < kT[2]; ++k) EXPECT_EQ(MatT[2][k] != 0.0, k == kDT[2]) << k;
  EXPECT_DOUBLE_EQ(rhs_solid[2], MatT[2][kDT[2]] * 500.0);
  EXPECT_DOUBLE_EQ(Temp_solid[2], 500.0);
  free_MatT_system();
  for (CurrentIteration = 0; CurrentIteration < 5; ++CurrentIteration) ASSERT_EQ(Step(), 1);
  const double expected[5] = {340.0, 420.0, 500.0, 460.0, 420.0};
  for (int32_t i = 0; i < 5; ++i) EXPECT_NEAR(CellT(i), expected[i], 0.05) << i;
}

// The columns of the solid rows are built once for the mesh; later steps
// only refill the coefficients (no row-length table is released), and
// reach the temperatures that a structure built anew at every step gives,
// to the last bit.
int32_t g_row_tables_freed = 0;

TEST_F(SolidStepTest, StepsKeepTheStructureAndMatchANewOneBitForBit) {
  g_resistance = 1e-3;
  Row(20, 0.005, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0, 10);
  std::string lengths_owner = mem_owner_name(mem__c_tsolid__kT);
  lengths_owner.erase(lengths_owner.find_last_not_of(' ') + 1);
  static const std::string* owner = &lengths_owner;
  m_alloc_set_free_hook([](const char* name, const void*, uint32_t) {
    if (*owner == name) ++g_row_tables_freed;
  });
  // Tracked throughout, so that every block the steps make is known when
  // it goes.
  m_alloc_create_watcher();
  MemTrackingSwitch.store(1);
  const auto run = [](bool rebuild) {
    free_MatT_system();
    for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 350.0;
    for (CurrentIteration = 0; CurrentIteration < 4; ++CurrentIteration) {
      if (CurrentIteration == 1) g_row_tables_freed = 0;
      if (rebuild) free_MatT_system();
      EXPECT_EQ(Step(), 1);
    }
    std::vector<double> T(static_cast<size_t>(nSCV));
    for (int32_t i = 0; i < nSCV; ++i) T[i] = CellT(i);
    return T;
  };
  const std::vector<double> rebuilt = run(true);
  EXPECT_GT(g_row_tables_freed, 0) << "the hook sees a structure released";
  const std::vector<double> kept = run(false);
  EXPECT_EQ(g_row_tables_freed, 0) << "steps after the first keep the structures of MatT and MatT2";
  MemTrackingSwitch.store(0);
  m_alloc_set_free_hook(nullptr);
  m_alloc_destroy_watcher();
  for (int32_t i = 0; i < nSCV; ++i) EXPECT_EQ(kept[i], rebuilt[i]) << i;
  EXPECT_NEAR(kept[10] - kept[9], 70.33 + 0.005 * 70326.0 / 237.0, 0.05) << "the contact jump";
}

// A run of heat conduction only, step by step through the driver: the
// set-up makes the solid levels once, and the slab between walls at 300
// and 400 K takes the linear profile.
TEST_F(SolidStepTest, HeatConductionRunThroughTheDriver) {
  Row(20, 0.005, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0);
  for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 300.0;
  CompressibleRun = 1;
  CurrentIteration = 0;
  ASSERT_EQ(prepare_step(), 1);
  EXPECT_GT(lmgLow_S, 0) << "the set-up stage makes the solid levels";
  MG_free_mem();
  restart();
  for (CurrentIteration = 0; CurrentIteration < 5; ++CurrentIteration) ASSERT_EQ(DriverStep(), 1);
  CompressibleRun = 0;
  for (int32_t i = 0; i < nSCV; ++i) EXPECT_NEAR(CellT(i), 300.0 + 5.0 * (i + 0.5), 0.05) << i;
  const std::string log = log_text();
  const size_t setup = log.find("MG_make_levels for solid returned");
  ASSERT_NE(setup, std::string::npos);
  EXPECT_EQ(log.find("MG_make_levels for solid returned", setup + 1), std::string::npos);
  EXPECT_NE(log.find("mgT=", setup), std::string::npos);
}

// From a uniform start the whole temperature rise comes through the
// coarse levels: one pass of the engine brings the cube to the linear
// profile.
TEST_F(SolidStepTest, CubeFromAUniformStartConvergesInOnePass) {
  Cube(24);
  CurrentIteration = 300;  // past the pseudo-time ramp
  for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->U[SOLID_TEMPERATURE_SLOT] = 300.0;
  ASSERT_EQ(Step(), 1);
  const std::string log = log_text();
  const size_t at = log.rfind("mgT=");
  ASSERT_NE(at, std::string::npos);
  const int visits = std::atoi(log.c_str() + at + 4);
  EXPECT_GT(visits, 0);
  EXPECT_LE(visits, 20);
  EXPECT_EQ(log.find("REPEAT MG_engine"), std::string::npos);
  double worst = 0.0;
  for (int32_t i = 0; i < nSCV; ++i) {
    const double x = (pSCV[i]->brick->ix + 0.5) / 24.0;
    worst = std::max(worst, std::fabs(CellT(i) - (300.0 + 100.0 * x)));
  }
  EXPECT_LT(worst, 0.01);
}

// The steps solve on the solid levels of the multigrid set-up, made once
// for a mesh; after the solid cells change, levels built for the old
// count are not used: the set-up runs again.
TEST_F(SolidStepTest, NewCellCountRebuildsTheLevels) {
  for (const int32_t n : {20, 10}) {
    SCOPED_TRACE(n);
    restart();
    Row(n, 0.1 / n, TS_WALL_TEMPERATURE, 300.0, TS_WALL_TEMPERATURE, 400.0);
    for (CurrentIteration = 0; CurrentIteration < 5; ++CurrentIteration) ASSERT_EQ(Step(), 1);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(CellT(i), 300.0 + 100.0 * (i + 0.5) / n, 0.05) << i;
    const std::string log = log_text();
    const size_t first = log.find("MG_make_levels for solid returned");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("MG_make_levels for solid returned", first + 1), std::string::npos) << "set up once";
    EXPECT_GT(lmgLow_S, 0);
    EXPECT_EQ(mg_solid.nmult[lmgFinest_S], static_cast<uint32_t>(n));
  }
}
