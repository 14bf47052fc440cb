// The divergence-gradient matrix on a row of three unit cells between
// walls, with gradient rows of the two-point face average: the wide rows,
// the blending with the two-point coefficient, the right-hand side, the
// compact matrix and the logged statistics; and on a box large enough for
// the rows to be summed on the threads, the same rows on any thread count.
#include "solver/core/flow/c_dvgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_brick.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/face_window_rows.h"
#include "solver/core/opening_box.h"
#include "support/thread_count.h"

namespace {

using coretest::OpeningBox;
using coretest::SBoxCellsSetup;

class DvGrTest : public testsupport::LogTest {
 protected:
  // With `face_average`, gradient rows of the two-point face average;
  // else zero rows for calc_Gr_terms to fill.
  void Build(int32_t n, bool face_average = true, int8_t high_x_side = -1) {
    SBoxCellsSetup s;
    s.n[0] = n;
    s.side_type[1] = high_x_side;
    BuildBox(s, face_average);
  }
  // Build on any box; the two-point rows only along a row of cells.
  void BuildBox(const SBoxCellsSetup& s, bool face_average) {
    const int32_t n = s.n[0];
    box_ = std::make_unique<OpeningBox>(s);
    ASSERT_EQ(alloc_mem_n_def_Gr(), 1);
    ASSERT_EQ(alloc_Gr(), 1);
    for (int a = 0; a < 3; ++a) ASSERT_EQ(dV_Gr[a].Alloc(static_cast<uint32_t>(nFCV), 0), 1);
    if (face_average) {
      // The gradient of the two-point face average, the walls taking the
      // cell's own value: every row annihilates a constant field.
      for (int32_t f = 0; f < Fa_fluid.count; ++f) {
        const int32_t L = Fa_fluid.faces[f].cv0->id, R = Fa_fluid.faces[f].cv1->id;
        for (int32_t col : {L, R}) AddGr(L, col, -0.5), AddGr(R, col, 0.5);
      }
      AddGr(0, 0, 1.0);
      AddGr(n - 1, n - 1, -1.0);
    }
    tau_.assign(nFCV, TimeStep);
    rhs_.assign(nFCV, 0.0);
    tau = tau_.data();
    rhs = rhs_.data();
    const auto faces = static_cast<size_t>(Fa_fluid.count);
    case_.assign(faces, FACE_FROM_LOW);
    done_.assign(face_mark_words(static_cast<int32_t>(faces)), 0);
    nCase = case_.data();
    fa_done = done_.data();
  }
  void TearDown() override {
    Release();
    LogTest::TearDown();
  }
  // Everything Build made, so that a test may build again.
  void Release() {
    free_Gr();
    for (int a = 0; a < 3; ++a) free_array2d(&dV_Gr[a]);
    c_rows.Free(), jc_rows.Free();
    m_free(&c), m_free(&jc), m_free(&kcc);
    free_MatB();
    free_kB_kDB();
    free_jGr_all();
    tau = rhs = nullptr;
    nCase = nullptr;
    fa_done = nullptr;
    box_.reset();
  }
  static void AddGr(int32_t row, int32_t col, double v) {
    for (int e = 0; e < kGr[0][row]; ++e)
      if (jGr[0][row][e] == col) {
        Gr[0][row][e] += v;
        return;
      }
    FAIL() << row << " " << col;
  }
  // The coefficient of column `col` in wide row `row` (0 when absent).
  static double Wide(int32_t row, int32_t col) {
    double sum = 0.0;
    for (int e = 0; e < kcc[row]; ++e)
      if (jc[row][e] == col) sum += c[row][e];
    return sum;
  }
  static double GrAt(int a, int32_t row, int32_t col) {
    double sum = 0.0;
    for (int e = 0; e < kGr[a][row]; ++e)
      if (jGr[a][row][e] == col) sum += Gr[a][row][e];
    return sum;
  }
  static double Compact(int32_t row, int32_t col) {
    for (int e = 0; e < kB[row]; ++e)
      if (jB[row][e] == col) return MatB[row][e];
    return 0.0;
  }

  std::unique_ptr<OpeningBox> box_;
  std::vector<double> tau_, rhs_;
  std::vector<int8_t> case_;
  std::vector<uint64_t> done_;
};

// The face momentum is the downwind side's row (flow along +x: the high
// cell's side), so the rows are those of the mirrored flow: face 1-2 gives
// a two-point-like n-point row and stays uncorrected; face 0-1 (three
// cells) gives d = 0.4 and is blended with alpha = 0.5.
TEST_F(DvGrTest, ThreeCellRowBlendsOnlyTheFaceThatNeedsIt) {
  Build(3);
  const double u[] = {6.0, 12.0, 18.0};
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->Us[1] = u[i];
  ASSERT_EQ(def_DvGr(), 1);

  const std::vector<std::vector<double>> wide = {
      {5.0 / 6, -5.0 / 8, -5.0 / 24}, {-0.75, 25.0 / 24, -7.0 / 24}, {-1.0 / 12, -5.0 / 12, 0.5}};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(jc[i][0], i);
    for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(Wide(i, j), wide[i][j], 1e-7) << i << " " << j;
  }
  const double want_rhs[] = {-18.0, -16.0, 34.0};
  const double compact[3][3] = {{1, -1, 0}, {-1, 2, -1}, {0, -1, 1}};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(rhs[i], want_rhs[i], 1e-7) << i;
    for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(Compact(i, j), compact[i][j], 1e-12) << i << " " << j;
  }
  const std::string log = log_text();
  EXPECT_NE(log.find("Matrix DvGr: statistics on corrections of a-face approximations\n"
                     "             min alpha==0.5 (i=0)\n"
                     "                    alpha < 0.2 : 0 per cent\n"
                     "             0.2 <= alpha < 0.4 : 0         \n"
                     "             0.4 <= alpha < 0.6 : 50         \n"
                     "             0.6 <= alpha < 0.8 : 0         \n"
                     "             0.8 <= alpha       : 0         \n"
                     "             without correction : 50         \n\n"
                     "Matrix DvGr: r=min(a[i,i]/sum|a[i,j]|_{i!=j})=1 (i=0)\n"),
            std::string::npos)
      << log;
}

// A pressure outlet on x+ adds tau g A |n|/h to the compact diagonal, its
// area times the cell's gradient row to the wide row, and the outflow of
// the cell's momentum to the right-hand side. The same share goes on the
// wide diagonal, with the share times how far the cell's pressure carried
// to the face stands above the opening's taken off the right-hand side: at
// pressures 3 and 1 the row's force on cell 1 is 1.5 - 0.5 = 1, so its
// pressure carried half a cell on is 0.5, which stands 0.5 above the
// opening's 0 and owes 0.5 x 0.5 of outflow. A rotating region's ring
// piece takes code 4 as well but holds no pressure of its own, and the
// momentum of a gas leaving faster than sound takes no pressure from its
// outlet: their cells get no such term. A gas (sound speed 10, density 1)
// also adds its compressibility, 0.04, to the wide diagonal.
TEST_F(DvGrTest, PressureOutletTerms) {
  struct Case {
    const char* name;
    bool ring_piece;
    double gas_momentum;  // 0: a liquid
    double wide_diagonal, rhs;
  };
  constexpr double kHeld = 2.0 * (11.0 - 12.0 - 0.25), kFree = 2.0 * (11.0 - 12.0);
  const Case cases[] = {
      {"pressure outlet", false, 0.0, 1.0, kHeld},
      {"ring piece", true, 0.0, 0.0, kFree},
      {"subsonic gas outlet", false, 5.0, 1.04, kHeld},
      {"supersonic gas outlet", false, 20.0, 0.04, kFree},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Build(2, true, 4);
    const int32_t o = OpeningBox::slot(1);
    ASSERT_GE(o, 0);
    if (k.ring_piece) OpeningBox::face(o)->type = FW_D;
    const bool gas = k.gas_momentum > 0.0;
    if (gas) box_->record().LC = 1, box_->record().slot_sound = 5;
    const double u[] = {6.0, 12.0}, p[] = {3.0, 1.0};
    for (int32_t i = 0; i < nFCV; ++i) {
      pFCV[i]->Us[1] = u[i], pFCV[i]->U[0] = p[i];
      if (gas) pFCV[i]->U[1] = k.gas_momentum, pFCV[i]->U[4] = 1.0, pFCV[i]->U[5] = 10.0;
    }
    I_arr[85] = gas ? 1 : 0;  // no Mach blend: 1/c^2
    const int ok = def_DvGr();
    I_arr[85] = 0;
    ASSERT_EQ(ok, 1);
    const double compressibility = gas ? 0.04 : 0.0;
    EXPECT_NEAR(Compact(1, 1), 2.0 + compressibility, 1e-12);
    EXPECT_NEAR(Compact(1, 0), -1.0, 1e-12);
    EXPECT_NEAR(Wide(1, 1), k.wide_diagonal, 1e-12);
    EXPECT_NEAR(Wide(1, 0), 0.0, 1e-12);
    // The downwind row, no wall beyond cell 1: 1/6 of cell 0's momentum and
    // 5/6 of cell 1's.
    EXPECT_NEAR(rhs[0], -2.0 * 11.0, 1e-7);
    EXPECT_NEAR(rhs[1], k.rhs, 1e-7);
    Release();
  }
}

// An inlet fan whose boundary flux points out of the fluid logs
// "Error 1012" and still adds -|q| hwn g to the diagonals.
TEST_F(DvGrTest, InletFanWithOutwardFluxLogsAndContributes) {
  Build(2, true, 5);
  const int32_t o = OpeningBox::slot(1);
  ASSERT_GE(o, 0);
  box_->inlet(o) = 1;
  hwn_fo[o] = 0.5;
  box_->fw_row(o)[1] = 1.0;  // along +x, the face normal is -x: q = -1
  ASSERT_EQ(def_DvGr(), 1);
  EXPECT_NE(log_text().find("Error 1012\n"), std::string::npos);
  EXPECT_NEAR(Compact(1, 1), 1.0 - 1.0, 1e-12);
  EXPECT_NEAR(Wide(1, 1), 0.5 - 1.0, 1e-12);
}

// With face_ns set, the wall-mirror weight 2/3 of the downwind cell, the
// wall beyond it, joins its weight 1/6 (5/6 for the other cell) in the
// face's right-hand-side term.
TEST_F(DvGrTest, WallMirrorJoinsTheStencilWhereTheFaceAsks) {
  Build(2);
  std::vector<uint8_t> ns(static_cast<size_t>(Fa_fluid.count), 1);
  face_ns = ns.data();
  const double u[] = {6.0, 12.0};
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->Us[1] = u[i];
  const int ok = def_DvGr();
  face_ns = nullptr;
  ASSERT_EQ(ok, 1);
  // (the limiter's fixed weight is 0.33333333, not 1/3)
  EXPECT_NEAR(rhs[0], -2.0 * (5.0 / 6 * 6.0 + (1.0 / 6 + 2.0 / 3) * 12.0), 1e-6);
  EXPECT_NEAR(rhs[1], 2.0 * (5.0 / 6 * 6.0 + (1.0 / 6 + 2.0 / 3) * 12.0), 1e-6);
}

// A compressible region adds V g / (c^2 tau) to both diagonals, which the
// dominance ratio of the log shows.
TEST_F(DvGrTest, CompressibilityOnTheDiagonals) {
  Build(2);
  SUBDOMAIN& sd = box_->record();
  sd.LC = 1, sd.slot_sound = 5;
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[4] = 1.0, pFCV[i]->U[5] = 10.0;
  I_arr[85] = 1;  // no Mach blend: 1/c^2
  const int ok = def_DvGr();
  I_arr[85] = 0;
  ASSERT_EQ(ok, 1);
  const double a = 0.01 * 2.0 * 1.0 / 0.5;
  EXPECT_NEAR(Wide(0, 0), 0.5 + a, 1e-12);
  EXPECT_NEAR(Compact(0, 0), 1.0 + a, 1e-12);
  EXPECT_NEAR(Compact(1, 1), 1.0 + a, 1e-12);
  EXPECT_NE(log_text().find("r=min(a[i,i]/sum|a[i,j]|_{i!=j})=1.08 (i=0)\n"), std::string::npos) << log_text();
}

// The gradient rows come out scaled by tau / (V dt); with tau = 2 dt the
// wide rows and the two-point coefficients double, alpha stays.
TEST_F(DvGrTest, GradientRowsScaledByTheLocalStep) {
  Build(2);
  for (double& t : tau_) t = 2.0 * TimeStep;
  ASSERT_EQ(def_DvGr(), 1);
  EXPECT_NEAR(Gr[0][0][0], 2.0 * 0.5, 1e-12);
  EXPECT_NEAR(Wide(0, 0), 1.0, 1e-12);
  EXPECT_NEAR(Wide(0, 1), -1.0, 1e-12);
  EXPECT_NEAR(Compact(0, 0), 2.0, 1e-12);
  EXPECT_NE(log_text().find("without correction : 100 "), std::string::npos);
}

// Each cell's rows along the three axes are its own: a value written to
// one entry is read back from that entry only. A cell whose three rows
// together do not fit a row of the store is refused with the module's
// error, and no rows are left made.
TEST_F(DvGrTest, GradientRowsOfEachAxisAreApartAndOverlongCellsAreRefused) {
  Build(3, false);
  const auto value = [](int a, int32_t i, int e) { return 100.0 * a + 10.0 * i + e; };
  for (int a = 0; a < 3; ++a)
    for (int32_t i = 0; i < nFCV; ++i)
      for (int e = 0; e < kGr[a][i]; ++e) Gr[a][i][e] = value(a, i, e);
  for (int a = 0; a < 3; ++a)
    for (int32_t i = 0; i < nFCV; ++i)
      for (int e = 0; e < kGr[a][i]; ++e) ASSERT_EQ(Gr[a][i][e], value(a, i, e)) << a << " " << i << " " << e;

  free_Gr();
  const uint16_t kept[3] = {kGr[0][1], kGr[1][1], kGr[2][1]};
  kGr[0][1] = kGr[1][1] = 30000, kGr[2][1] = 6000;
  EXPECT_EQ(alloc_Gr(), 0);
  EXPECT_EQ(Gr[0], nullptr);
  EXPECT_NE(log_text().find("ERROR: alloc_Gr(): cell 1 has 66000 gradient coefficients, more than 65535\n"),
            std::string::npos)
      << log_text();
  for (int a = 0; a < 3; ++a) kGr[a][1] = kept[a];
  EXPECT_EQ(alloc_Gr(), 1);
}

// In a rotating region the right-hand side is minus the new state's net
// outflow over dtG plus the frame's divergence: uniform flow between walls
// leaves the first cell and enters the last.
TEST_F(DvGrTest, RotatingRegionTakesTheNewStateRightHandSide) {
  Build(3);
  box_->record().rotating = 1;
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->Us[1] = pFCV[i]->U[1] = 1.0, pFCV[i]->U[4] = 1.0;
  std::vector<double> w(nFCV, 0.5), div{0.0, 2.0, 0.0};
  weight_WR = w.data();
  div_Mf_WR = div.data();
  EXPECT_EQ(def_DvGr(), 1);
  EXPECT_NEAR(rhs[0], -1.0 / TimeStep, 1e-12);
  EXPECT_NEAR(rhs[1], 0.5 * 2.0 / TimeStep, 1e-12);
  EXPECT_NEAR(rhs[2], 1.0 / TimeStep, 1e-12);
  EXPECT_NE(log_text().find("PRESSURE SOLVER: rhs for dp:"), std::string::npos);
  weight_WR = div_Mf_WR = nullptr;
}

// The gradient rows from the face stencils (5/6, 1/6 at the first face;
// -1/3, 7/6, 1/6 at the second) and the wall extrapolation (4/3, -1/3);
// with a linear pressure the force and the consistent volume follow.
TEST_F(DvGrTest, GradientRowsFromFaceStencilsAndWalls) {
  Build(3, false);
  const double x[] = {0.5, 1.5, 2.5};
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[0] = x[i];
  calc_Gr_terms();
  const double rows[3][3] = {{0.5, -0.5, 0.0}, {7.0 / 6, -1.0, -1.0 / 6}, {-1.0 / 3, 1.5, -7.0 / 6}};
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(GrAt(0, i, j), rows[i][j], 1e-7) << i << " " << j;
  EXPECT_EQ(GrStencilPoints, 5);
  const double force[] = {-0.5, -4.0 / 3, -5.0 / 6};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(pFCV[i]->Us[1], force[i], 1e-7) << i;
    EXPECT_NEAR(dV_Gr[0][static_cast<uint32_t>(i)], -force[i], 1e-7) << i;
    EXPECT_NEAR(dV_Gr[1][static_cast<uint32_t>(i)], 0.0, 1e-12) << i;
  }
}

// Water at rest in the tank's frame (weight 1) feels the centrifugal
// force of its own volume at its own centre, which the frame momentum's
// Coriolis and convection terms balance: the rows of this row of cells see
// gradient volumes of 1/2, 4/3 and 5/6 along x, and the force on those
// pushed the water outwards or let it fall in. Axis along z through
// (-1, 0.5), omega 2, density 1.5: F = 6 (x + 1) along x.
TEST_F(DvGrTest, WaterAtRestInTheTankFeelsTheCentrifugalForceOfItsOwnVolume) {
  Build(3, false);
  SUBDOMAIN& r = box_->record();
  r.rotating = 1, r.omega = 2.0, r.axis_dir[2] = 1.0, r.axis_origin[0] = -1.0, r.axis_origin[1] = 0.5;
  std::vector<double> weight(static_cast<size_t>(nFCV), 1.0);
  weight_WR = weight.data();
  for (int a = 0; a < 3; ++a) ASSERT_EQ(W2r_dV[a].Alloc(static_cast<uint32_t>(nFCV), 0), 1);
  const double x[] = {0.5, 1.5, 2.5};
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[4] = 1.5;
  calc_Gr_terms();
  for (int32_t i = 0; i < nFCV; ++i) {
    EXPECT_NEAR(W2r_dV[0][static_cast<uint32_t>(i)], 6.0 * (x[i] + 1.0), 1e-9) << i;
    EXPECT_NEAR(W2r_dV[1][static_cast<uint32_t>(i)], 0.0, 1e-12) << i;
    EXPECT_NEAR(W2r_dV[2][static_cast<uint32_t>(i)], 0.0, 1e-12) << i;
  }
  EXPECT_NEAR(dV_Gr[0][0], 0.5, 1e-7);  // the volume the force is no longer taken on
  weight_WR = nullptr;
  for (int a = 0; a < 3; ++a) free_array2d(&W2r_dV[a]);
}

// A pressure outlet on x+ adds its pressure force and area to the last
// cell instead of the wall extrapolation: that cell's gradient volume is
// then exactly its volume.
TEST_F(DvGrTest, PressureOutletAddsItsForceAndArea) {
  Build(3, false, 4);
  const int32_t o = OpeningBox::slot(1);
  ASSERT_GE(o, 0);
  box_->fw_row(o)[0] = 10.0;
  const double x[] = {0.5, 1.5, 2.5};
  for (int32_t i = 0; i < nFCV; ++i) pFCV[i]->U[0] = x[i];
  calc_Gr_terms();
  EXPECT_NEAR(GrAt(0, 2, 2), 1.0 / 6, 1e-7);
  EXPECT_NEAR(pFCV[2]->Us[1], -10.0 + 2.0, 1e-7);
  EXPECT_NEAR(dV_Gr[0][2], 1.0, 1e-7);
}

// A box large enough for its rows to be made on the threads, whose rows
// get several terms in the same columns: upwind stencils of both
// directions, irregular cell sizes and pressures, walls and a pressure
// outlet, and periodic sides across which the last layer's high faces
// reach the first layer's rows, where the first layer's walls extrapolate
// too. The rows start from irregular values, so that the order of the
// terms shows in the last bits.
class DvGrThreadsTest : public DvGrTest {
 protected:
  void BuildThreadedBox(int32_t layers = 5, bool periodic = true) {
    SBoxCellsSetup s;
    s.n[0] = 9, s.n[1] = 7, s.n[2] = layers;
    s.size[0] = 0.3, s.size[1] = 0.7, s.size[2] = 1.1;
    s.side_type[1] = 4;
    s.periodic[2] = periodic ? 1 : 0;
    for (int32_t cell = 0; cell < s.n[0] * s.n[1]; ++cell) s.inner.push_back({cell, 2, 1, 0});
    BuildBox(s, false);
    ASSERT_GE(nFCV, kThreadedItemsMin);
    for (int32_t f = 0; f < Fa_fluid.count; ++f)
      case_[static_cast<size_t>(f)] = f % 3 == 0 ? FACE_FROM_HIGH : FACE_FROM_LOW;
    for (int32_t i = 0; i < nFCV; ++i) {
      pFCV[i]->U[0] = std::sin(0.37 * i) + 0.01 * i;
      for (int a = 0; a < 3; ++a) pFCV[i]->Us[1 + a] = std::cos(0.11 * i + a);
    }
    for (int a = 0; a < 3; ++a)
      for (int32_t i = 0; i < nFCV; ++i)
        for (int e = 0; e < kGr[a][i]; ++e) Gr[a][i][e] = 0.1 * std::cos(1.3 * i + 0.7 * e + a);
  }
  static bool Same(const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
  }
};

// The gradient rows, forces and volumes: the same bits on 1, 2 and 8
// threads.
TEST_F(DvGrThreadsTest, GradientRowsAreTheSameOnAnyThreadCount) {
  struct SRun {
    std::vector<double> rows, force, volume;
    int64_t points = 0;
  };
  std::vector<SRun> runs;
  for (const char* threads : {"1", "2", "8"}) {
    testsupport::ThreadCount count(threads);
    BuildThreadedBox();
    ASSERT_EQ(calc_Gr_terms(), 1);
    SRun run;
    run.points = GrStencilPoints;
    for (int a = 0; a < 3; ++a)
      for (int32_t i = 0; i < nFCV; ++i) {
        run.rows.insert(run.rows.end(), Gr[a][i], Gr[a][i] + kGr[a][i]);
        run.force.push_back(pFCV[i]->Us[1 + a]);
        run.volume.push_back(dV_Gr[a][static_cast<uint32_t>(i)]);
      }
    runs.push_back(run);
    Release();
  }
  for (size_t r = 1; r < runs.size(); ++r) {
    EXPECT_TRUE(Same(runs[r].rows, runs[0].rows)) << r;
    EXPECT_TRUE(Same(runs[r].force, runs[0].force)) << r;
    EXPECT_TRUE(Same(runs[r].volume, runs[0].volume)) << r;
    EXPECT_EQ(runs[r].points, runs[0].points) << r;
  }
}

// The pressure rows, their right-hand side, the compact matrix and the
// logged blending statistics: the same bits on 1, 2 and 8 threads (and on 8
// with the faces made a small window at a time), the
// rows with their columns in the same order. One thread sums the rows in
// place and counts their room on its own: each row has the same room too.
// The larger box's rows are finished by several runs of rows on the
// threads, whose smallest diagonal ratios are taken in row order.
class DvGrThreadsBoxTest : public DvGrThreadsTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(DvGrThreadsBoxTest, PressureRowsAreTheSameOnAnyThreadCount) {
  struct SRun {
    std::vector<double> wide, rhs, compact;
    std::vector<int32_t> columns;
    std::vector<ptrdiff_t> room;
    std::string log;
  };
  // The last run makes the faces a small window at a time (chunks of 20
  // rows), as a large mesh does; without the periodic layers a cell's rows
  // read faces a layer of cells apart, which such a window holds.
  const struct {
    const char* threads;
    int32_t window_rows;
  } counts[] = {{"1", kFaceWindowRowsMin}, {"2", kFaceWindowRowsMin}, {"8", kFaceWindowRowsMin}, {"8", 20}};
  for (const bool periodic : {true, false}) {
    std::vector<SRun> runs;
    for (const auto& [threads, window_rows] : counts) {
      testsupport::ThreadCount count(threads);
      const CFaceWindowRows window(window_rows);
      restart();
      BuildThreadedBox(GetParam(), periodic);
      const int32_t o = OpeningBox::slot(1);
      ASSERT_GE(o, 0);
      box_->fw_row(o)[0] = 10.0;
      ASSERT_EQ(def_DvGr(), 1);
      SRun run;
      for (int32_t i = 0; i < nFCV; ++i) {
        run.wide.insert(run.wide.end(), c[i], c[i] + kcc[i]);
        run.columns.insert(run.columns.end(), jc[i], jc[i] + kcc[i]);
        run.compact.insert(run.compact.end(), MatB[i], MatB[i] + kB[i]);
      }
      // The rows lie back to back in the store's blocks.
      for (int32_t i = 0; i + 1 < nFCV; ++i) run.room.push_back(c[i + 1] - c[i]);
      run.rhs.assign(rhs, rhs + nFCV);
      run.log = log_text();
      ASSERT_NE(run.log.find("Matrix DvGr: statistics"), std::string::npos);
      runs.push_back(run);
      Release();
    }
    for (size_t r = 1; r < runs.size(); ++r) {
      EXPECT_TRUE(Same(runs[r].wide, runs[0].wide)) << periodic << " " << r;
      EXPECT_EQ(runs[r].columns, runs[0].columns) << periodic << " " << r;
      EXPECT_TRUE(Same(runs[r].rhs, runs[0].rhs)) << periodic << " " << r;
      EXPECT_TRUE(Same(runs[r].compact, runs[0].compact)) << periodic << " " << r;
      EXPECT_EQ(runs[r].room, runs[0].room) << periodic << " " << r;
      EXPECT_EQ(runs[r].log, runs[0].log) << periodic << " " << r;
    }
  }
}

// 315 and 756 cells.
INSTANTIATE_TEST_SUITE_P(Layers, DvGrThreadsBoxTest, ::testing::Values(5, 12));

// With the mesh's structures kept between steps, the rows of the same
// mesh reuse structure B, the gradient structure, the wide rows'
// capacities and the face lists of both stages, and those of another mesh
// are made again: the gradient rows, pressure rows (values and columns),
// right-hand side and compact matrix are those made from scratch, bit for
// bit.
TEST_F(DvGrThreadsTest, KeptStructuresServeTheirMeshAndAreMadeAgainForAnother) {
  const auto rows = [] {
    std::vector<double> out;
    if (calc_Gr_terms() != 1) return out;
    for (int a = 0; a < 3; ++a)
      for (int32_t i = 0; i < nFCV; ++i) out.insert(out.end(), Gr[a][i], Gr[a][i] + kGr[a][i]);
    if (def_DvGr() != 1) return std::vector<double>{};
    for (int32_t i = 0; i < nFCV; ++i) out.insert(out.end(), c[i], c[i] + kcc[i]);
    for (int32_t i = 0; i < nFCV; ++i)
      for (int e = 0; e < kcc[i]; ++e) out.push_back(jc[i][e]);
    out.insert(out.end(), rhs, rhs + nFCV);
    for (int32_t i = 0; i < nFCV; ++i) out.insert(out.end(), MatB[i], MatB[i] + kB[i]);
    return out;
  };
  const auto assemble = [this, &rows](int32_t layers) {
    BuildThreadedBox(layers);
    box_->fw_row(OpeningBox::slot(1))[0] = 10.0;
    return rows();
  };
  testsupport::ThreadCount count("8");
  const std::vector<double> fresh = assemble(5);
  ASSERT_FALSE(fresh.empty());
  Release();

  struct SKeepScope {
    SKeepScope() { keep_mesh_structures(true); }
    ~SKeepScope() { keep_mesh_structures(false); }
  } keep;
  // Another mesh first, of more cells, whose structures stay kept.
  ASSERT_FALSE(assemble(6).empty());
  Release();
  ASSERT_NE(kB, nullptr);
  ASSERT_NE(jGrCells, nullptr);
  note_mesh_change();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(Same(assemble(5), fresh));
    Release();
    EXPECT_NE(jB, nullptr) << "kept for the next step";
  }
  keep_mesh_structures(false);
  EXPECT_EQ(kB, nullptr);
  EXPECT_EQ(jB, nullptr);
  EXPECT_EQ(kGr[0], nullptr);
  EXPECT_EQ(jGrCells, nullptr);
}

// The wide rows and their tables are taken without a zero-fill: every
// entry that is read must have been written. Made again in the same step
// from the block that the first making's rows handed back, with every
// place of it spoiled (and of the columns' and the tables' blocks, which
// may serve other arrays the second time), they are the first making's,
// bit for bit. A making that memory refuses leaves no row table without
// its rows, and every row it leaves is whole up to its length.
TEST_F(DvGrThreadsTest, WideRowsMadeFromSpoiledBlocksAreTheFreshOnes) {
  testsupport::ThreadCount count("1");
  const auto gradient_rows = [] {
    ASSERT_EQ(alloc_mem_n_def_Gr(), 1);
    ASSERT_EQ(alloc_Gr(), 1);
    for (int a = 0; a < 3; ++a)
      for (int32_t i = 0; i < nFCV; ++i)
        for (int e = 0; e < kGr[a][i]; ++e) Gr[a][i][e] = 0.1 * std::cos(1.3 * i + 0.7 * e + a);
  };
  const auto wide_rows = [] {
    std::vector<double> out;
    for (int32_t i = 0; i < nFCV; ++i) {
      out.insert(out.end(), c[i], c[i] + kcc[i]);
      for (int e = 0; e < kcc[i]; ++e) out.push_back(jc[i][e]);
    }
    out.insert(out.end(), rhs, rhs + nFCV);
    for (int32_t i = 0; i < nFCV; ++i) out.insert(out.end(), MatB[i], MatB[i] + kB[i]);
    return out;
  };
  scratch_open_step();
  BuildThreadedBox();
  box_->fw_row(OpeningBox::slot(1))[0] = 10.0;
  ASSERT_EQ(def_DvGr(), 1);
  const std::vector<double> fresh = wide_rows();
  // Every row's places up to the next row's start (the last row's up to its
  // length), and both tables.
  const double* const c_block = c[0];
  for (int32_t i = 0; i < nFCV; ++i) {
    const ptrdiff_t places = i + 1 < nFCV ? c[i + 1] - c[i] : kcc[i];
    ASSERT_GE(places, kcc[i]);
    std::fill(c[i], c[i] + places, std::numeric_limits<double>::quiet_NaN());
    std::fill(jc[i], jc[i] + places, nFCV - 1 - i);
  }
  double** const c_table = c;
  int32_t** const jc_table = jc;
  free_dvgr_matrices();
  std::fill(reinterpret_cast<uint8_t*>(c_table), reinterpret_cast<uint8_t*>(c_table + nFCV), uint8_t{0xA5});
  std::fill(reinterpret_cast<uint8_t*>(jc_table), reinterpret_cast<uint8_t*>(jc_table + nFCV), uint8_t{0xA5});
  free_MatB();
  gradient_rows();
  ASSERT_EQ(def_DvGr(), 1);
  EXPECT_EQ(static_cast<const double*>(c[0]), c_block) << "the spoiled block serves the rows";
  EXPECT_TRUE(Same(wide_rows(), fresh));
  free_dvgr_matrices();
  free_MatB();
  scratch_close_step();
  scratch_drop();

  // Outside a step every take asks the heap, which refuses in turn.
  int failed = 0;
  for (int32_t skip = 0; skip < 60; ++skip) {
    gradient_rows();
    m_alloc_fail_after(skip);
    const int ok = def_DvGr();
    m_alloc_fail_after(-1);
    if (ok == 1) {
      EXPECT_TRUE(Same(wide_rows(), fresh)) << skip;
    } else {
      ++failed;
      EXPECT_TRUE(c == nullptr || jc != nullptr) << skip;
      for (int32_t i = 0; c != nullptr && i < nFCV; ++i)
        for (int e = 0; e < kcc[i]; ++e) EXPECT_TRUE(std::isfinite(c[i][e])) << skip << ": " << i << "," << e;
    }
    free_dvgr_matrices();
    free_MatB();
  }
  EXPECT_GT(failed, 0);
  Release();
}

// A heap request that fails anywhere in the gradient, pressure and compact
// rows on 8 threads either fails the stage (reported as a failure) or,
// where it hits the threads' own lists and accumulators, leaves the stage
// to the calling thread: the rows are then the one-thread run's, bit for
// bit.
TEST_F(DvGrThreadsTest, RowsFallBackToOneThreadOrFailWhenMemoryRunsShort) {
  // The gradient rows are read before the pressure stage hands them back.
  const auto gradient_rows = [] {
    std::vector<double> out;
    for (int a = 0; a < 3; ++a)
      for (int32_t i = 0; i < nFCV; ++i) out.insert(out.end(), Gr[a][i], Gr[a][i] + kGr[a][i]);
    return out;
  };
  const auto pressure_rows = [] {
    std::vector<double> out;
    for (int32_t i = 0; i < nFCV; ++i) out.insert(out.end(), c[i], c[i] + kcc[i]);
    out.insert(out.end(), rhs, rhs + nFCV);
    for (int32_t i = 0; i < nFCV; ++i) out.insert(out.end(), MatB[i], MatB[i] + kB[i]);
    return out;
  };
  std::vector<double> gradient, pressure;
  {
    testsupport::ThreadCount count("1");
    BuildThreadedBox();
    ASSERT_EQ(calc_Gr_terms(), 1);
    gradient = gradient_rows();
    ASSERT_EQ(def_DvGr(), 1);
    pressure = pressure_rows();
    Release();
  }
  testsupport::ThreadCount count("8");
  int failed = 0, same = 0;
  for (int32_t skip = 0; skip < 200; ++skip) {
    BuildThreadedBox();
    m_alloc_fail_after(skip);
    bool ok = calc_Gr_terms() == 1;
    const bool gradient_same = ok && Same(gradient_rows(), gradient);
    ok = ok && def_DvGr() == 1;
    m_alloc_fail_after(-1);
    if (!ok) ++failed;
    else if (gradient_same && Same(pressure_rows(), pressure)) ++same;
    else ADD_FAILURE() << "rows differ after a failed request " << skip;
    Release();
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(same, 0);
}

}  // namespace
