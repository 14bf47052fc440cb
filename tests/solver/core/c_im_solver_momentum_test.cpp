// The implicit momentum solve (ImplSolvConvDiff) over the coupled
// momentum multigrid, and the momentum convection rows of the level
// matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blockfile/test_support.h"
#include "common/properties/v_diffc_inc.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/b_alloc_free.h"
#include "solver/core/c_accuracy.h"
#include "solver/core/c_dt.h"
#include "solver/core/c_face_mom.h"
#include "solver/core/c_im_solver.h"
#include "solver/core/c_matrix.h"
#include "solver/core/ff_mg_free_mem.h"
#include "solver/core/me_system.h"
#include "solver/core/opening_box.h"
#include "solver/core/solver_warnings.h"

namespace {

using coretest::MeSystem;
using coretest::OpeningBox;
using coretest::SBoxCellsSetup;
using coretest::SMeSetup;

// The coupled system of MeSystem handed to ImplSolvConvDiff through the
// run's globals: its levels as the fluid set, its level matrices as
// member slot 0, its order as colF, the face diagonals in D_MatAC and the
// right-hand sides in Us (the unsteady term 2 comes back as V / tau with
// unit cells and tau = 0.5).
class ImplSolvConvDiffTest : public testsupport::LogTest {
 protected:
  // RestrictBlocks runs while the set still belongs to the system, because the swap below leaves
  // sys_->set holding whatever mg_fluid held before. From then on the solver reaches the levels
  // through mg_fluid, and TearDown has to undo the swap.
  void SetUp() override {
    LogTest::SetUp();
    init_solver_warnings();
    sys_ = std::make_unique<MeSystem>(SMeSetup{});
    sys_->RestrictBlocks();
    std::swap(mg_fluid, sys_->set);
    lmgLow = sys_->low;
    lmgFinest = sys_->finest;
    slot_mgas_ = mg_fluid.mgas;
    slot_imposed_ = mg_fluid.j_imposed;
    // The solver takes a list of matrix sets per slot, so the address of a single pointer serves
    // as a list of one, with entry 0 as the only valid slot. The pointers are members rather than
    // locals because the globals refer to them until TearDown.
    mga_par = &slot_mgas_;
    mgj_imp_par = &slot_imposed_;
    colF = sys_->order.data();
    tau_.assign(static_cast<size_t>(nFCV), 0.5);
    tau = tau_.data();
    var_kine_.assign(1, 1e-24);
    min_rho_.assign(1, 1.0);
    Var_KinE = var_kine_.data();
    MinRho = min_rho_.data();
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(D_MatAC[c].Alloc(static_cast<uint32_t>(nFCV), 0), 1);
      for (int32_t i = 0; i < nFCV; ++i) {
        // The 2.0 taken off here is V / tau = 1 / 0.5 for the tau_ set above; the two numbers have
        // to change together, or the solver works on another diagonal than DenseSolution.
        D_MatAC[c][static_cast<uint32_t>(i)] = sys_->diagonal(c, i) - 2.0;
        pFCV[i]->Us[1 + c] = sys_->rhs(c, i);
        pFCV[i]->U[1 + c] = 0.25;
      }
    }
  }
  void TearDown() override {
    // After a successful solve these arrays are already released, so the call also runs on empty
    // ones; after a failed solve or a failed assertion it frees what is left.
    for (auto& d : D_MatAC) free_array2d(&d);
    // The set goes back before sys_ is destroyed, so that the system ends with its own levels and
    // mg_fluid with its former content.
    std::swap(mg_fluid, sys_->set);
    mga_par = nullptr;
    mgj_imp_par = nullptr;
    colF = nullptr;
    tau = nullptr;
    Var_KinE = MinRho = nullptr;
    // These flags are global and outlast the fixture; a flag left at 1 would break the
    // out-of-memory test, which expects flowpar_solved[1] to be 0.
    for (auto& f : flowpar_solved) f = 0;
    sys_.reset();
    free_solver_warnings();
    LogTest::TearDown();
  }
  std::unique_ptr<MeSystem> sys_;
  double** slot_mgas_ = nullptr;
  int32_t** slot_imposed_ = nullptr;
  std::vector<double> tau_, var_kine_, min_rho_;
};

TEST_F(ImplSolvConvDiffTest, SolvesTheMomentumInUsAndReleasesTheDiagonals) {
  // The reference is computed before the solver touches the shared system. It holds three
  // components per cell, so component c of cell i is x[3 * i + c].
  const std::vector<double> x = sys_->DenseSolution();
  EXPECT_EQ(ImplSolvConvDiff(), IMPL_SOLVED);
  double worst = 0.0;
  for (int32_t i = 0; i < nFCV; ++i)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(sys_->unknown(i, c) - x[3 * i + c]));
  EXPECT_LT(worst, 1e-8);
  EXPECT_EQ(D_MatAC[0].flat, nullptr);
  EXPECT_EQ(flowpar_solved[1] + flowpar_solved[2] + flowpar_solved[3], 3);
  EXPECT_EQ(flowpar_solved[0], 0);
  const std::string log = log_text();
  EXPECT_NE(log.find("ME: nitU_coupled="), std::string::npos);
  EXPECT_NE(log.find(" res0L2="), std::string::npos);
}

TEST_F(ImplSolvConvDiffTest, OutOfMemoryIsError1003) {
  // A count of 0 makes the first allocation inside the solve fail. The value -1 switches the
  // failure off again before the log is read and the fixture is torn down.
  m_alloc_fail_after(0);
  const int r = ImplSolvConvDiff();
  m_alloc_fail_after(-1);
  EXPECT_EQ(r, IMPL_FAILED);
  EXPECT_NE(log_text().find("ME: nitU_coupled= -1 res0L2="), std::string::npos);
  EXPECT_NE(log_text().find("Error 1003 occures in ImplSolvConvDiff()\n"), std::string::npos);
  EXPECT_EQ(flowpar_solved[1], 0);
}

// A row of three cells (densities 1.2, 1.5, 2.0) with a flux opening on
// x+; the faces carry the mass flux 0.6.
class MomentumRowsTest : public testsupport::LogTest {
 protected:
  void Build(int8_t dir, uint8_t inlet) {
    SBoxCellsSetup s;
    s.n[0] = 3;
    s.side_type[1] = 3;
    box_ = std::make_unique<OpeningBox>(s, true);
    // The sparsity structure (kB, jB, kDB) comes first, since MatB holds one value for each of its
    // entries.
    ASSERT_EQ(alloc_mem_n_def_B(), 1);
    ASSERT_EQ(alloc_MatB(), 1);
    const double rho[3] = {1.2, 1.5, 2.0};
    for (int32_t i = 0; i < 3; ++i) pFCV[i]->U[4] = rho[i];
    cases_.assign(static_cast<size_t>(Fa_fluid.count), dir);
    mf_.assign(static_cast<size_t>(Fa_fluid.count), 0.6);
    nCase = cases_.data();
    Mf = mf_.data();
    const int32_t o = OpeningBox::slot(1);
    // With inlet 0 this flux adds -0.4 / rho to the diagonal of row 2; with inlet 1 the expected
    // rows contain no opening term.
    box_->uwn(o) = -0.4;
    box_->inlet(o) = inlet;
  }
  void TearDown() override {
    free_MatB();
    free_kB_kDB();
    nCase = nullptr;
    Mf = nullptr;
    box_.reset();
    LogTest::TearDown();
  }
  // Searches the stored columns of the row. NAN marks a column outside the sparsity pattern, which
  // keeps it apart from an entry that is present with the value 0.
  static double entry(int32_t row, int32_t column) {
    for (uint16_t k = 0; k < kB[row]; ++k)
      if (jB[row][k] == column) return MatB[row][k];
    return NAN;
  }
  std::unique_ptr<OpeningBox> box_;
  std::vector<int8_t> cases_;
  std::vector<double> mf_;
};

TEST_F(MomentumRowsTest, BiasedWeightsLeaveTheLowRowAndEnterTheHighRow) {
  // The weights add up to 1, with the larger one on the upstream cell. The rounded 0.33333333
  // matters: 1/3 differs by about 3e-9, far more than the tolerance of 1e-14. For flow from the
  // low cell the first face gives 0.6 * (0.83333 / 1.2 + 0.16667 / 1.5) = 0.48333, taken from row
  // 0 and added to row 1.
  const double hi = 0.33333333 + 0.5, lo = 0.5 - 0.33333333;
  const double r0 = 1.2, r1 = 1.5, r2 = 2.0;
  // Expected entries of rows 0..2 on columns 0..2 (NAN: no entry).
  struct {
    const char* id;
    int8_t dir;
    uint8_t inlet;
    // In the mixed case the low cell is weighted with 1.2 and the high cell with -0.6, which
    // together make the face flux 0.6.
    double a[3][3];
  } cases[] = {
      {"from low", 1, 0,
       {{-0.6 * (hi / r0 + lo / r1), 0.0, NAN},
        {0.6 * (hi / r0 + lo / r1), -0.6 * (hi / r1 + lo / r2), 0.0},
        {NAN, 0.6 * (hi / r1 + lo / r2), -0.4 / r2}}},
      {"from high, inlet opening", -1, 1,
       {{0.0, -0.6 * (lo / r0 + hi / r1), NAN},
        {0.0, 0.6 * (lo / r0 + hi / r1), -0.6 * (lo / r1 + hi / r2)},
        {NAN, 0.0, 0.6 * (lo / r1 + hi / r2)}}},
      {"mixed", 11, 0,
       {{-1.2 * (hi / r0 + lo / r1), 0.6 * (lo / r0 + hi / r1), NAN},
        {1.2 * (hi / r0 + lo / r1), -0.6 * (lo / r0 + hi / r1) - 1.2 * (hi / r1 + lo / r2),
         0.6 * (lo / r1 + hi / r2)},
        {NAN, 1.2 * (hi / r1 + lo / r2), -0.6 * (lo / r1 + hi / r2) - 0.4 / r2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Build(c.dir, c.inlet);
    add_mom_convection(MatB, jB, kB, kDB);
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) {
        if (std::isnan(c.a[i][j])) {
          EXPECT_TRUE(std::isnan(entry(i, j)));
          continue;
        }
        EXPECT_NEAR(entry(i, j), c.a[i][j], 1e-14) << i << "," << j;
      }
    // Each case needs its own mesh and matrix, so the fixture is taken down by hand and only the
    // log part is set up again for the next Build. After the last case gtest calls TearDown once
    // more, so the releases in it must also work with nothing built.
    TearDown();
    LogTest::SetUp();
  }
}

// The wall-friction terms of an oblique wall (n = (0.6, 0.8, 0), area 2)
// on a unit cell of density 1.2 and viscosity 2, by hand: b = 2 * 2 / 0.5.
TEST_F(MomentumRowsTest, WallFrictionTermsByHand) {
  Build(1, 0);
  std::vector<double> mu(3, 2.0), zero(3, 0.0);
  // Only store_mju_lv is nonzero, so the expected numbers come from this coefficient alone. The
  // pointers refer to local vectors and are cleared at the end of the test.
  store_mju_lv = mu.data();
  store_mju_lt = store_mju_tv = store_mju_tt = zero.data();
  CV* cell = pFCV[1];
  // The face is copied by value, so the normal and area set below leave the mesh unchanged. The
  // first face only initializes the copy; the assertion after the loop confirms that a wall on
  // side 2 was found.
  FACE_W wall = *Face_fw.faces[0];
  for (int k = 0; k < cell->n_fw; ++k)
    if (cell->fw[k]->get_brick_side() == 2) wall = *cell->fw[k];
  ASSERT_EQ(wall.get_brick_side(), 2);
  wall.l_cv = cell;
  wall.normal[0] = 0.6, wall.normal[1] = 0.8, wall.normal[2] = 0.0;
  wall.area = 2.0;
  cell->U[4] = 1.2;
  const double ub[3] = {1.0, 2.0, 3.0}, uc[3] = {0.5, 0.5, 0.5};
  double rhs[3] = {0.0, 0.0, 0.0}, block[9] = {};
  wall_shear_tangential(&wall, cell, ub, uc, rhs, block);
  // g = 8 (1 - n^2); the cross terms 8 n_j sum_{l != j} (ub - uc)_l n_l.
  EXPECT_NEAR(rhs[0], 5.12 * 1.0 - 8.0 * 0.6 * (1.5 * 0.8), 1e-12);
  // For y the factor is 8 * (1 - 0.64) = 2.88 and the cross term 8 * 0.8 * 0.3 = 1.92, giving 5.76
  // - 1.92 = 3.84.
  EXPECT_NEAR(rhs[1], 2.88 * 2.0 - 8.0 * 0.8 * (0.5 * 0.6), 1e-12);
  EXPECT_NEAR(rhs[2], 8.0 * 3.0, 1e-12);
  // The block acts on momentum, hence the division by the density. The cross terms use the given
  // cell velocity uc and go to the right-hand side, so the off-diagonal entries checked below stay
  // 0.
  EXPECT_NEAR(block[0], 5.12 / 1.2, 1e-12);
  EXPECT_NEAR(block[4], 2.88 / 1.2, 1e-12);
  EXPECT_NEAR(block[8], 8.0 / 1.2, 1e-12);
  EXPECT_EQ(block[1] + block[3] + block[5], 0.0);

  // The starting value 1 shows that the routine adds to the right-hand side instead of overwriting
  // it.
  double rhs2[3] = {1.0, 0.0, 0.0}, block2[9] = {};
  wall_shear_sizes(&wall, cell, ub, rhs2, block2);
  // s = 5.6 applies equally to every component, even z, where the normal is 0: the z entry is 5.6
  // * 3 = 16.8.
  const double s = 2.0 * 2.0 * (0.6 + 0.8);
  EXPECT_NEAR(rhs2[0], 1.0 + s * 1.0, 1e-12);
  EXPECT_NEAR(rhs2[2], s * 3.0, 1e-12);
  EXPECT_NEAR(block2[4], s / 1.2, 1e-12);
  store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
}

// Kinetic energies 0.5, 2 and 8 (momenta 1, 2, 4 at unit density) diffuse
// with the heat coefficient 0.5 through the unit faces: the pair (0.5,
// -0.5) per face gives -0.75 and -3 across the two faces.
TEST_F(MomentumRowsTest, KineticEnergyDiffusionByHand) {
  Build(1, 0);
  std::vector<double> lt(3, 0.5), zero(3, 0.0);
  store_mju_lt = lt.data();
  store_mju_lv = store_mju_tv = store_mju_tt = zero.data();
  box_->record().slot_energy = nBasePar - 1;
  const double momentum[3] = {1.0, 2.0, 4.0};
  for (int32_t i = 0; i < 3; ++i) {
    pFCV[i]->U[4] = 1.0;
    pFCV[i]->U[1] = momentum[i];
    pFCV[i]->U[2] = pFCV[i]->U[3] = 0.0;
  }
  for (auto& c : Conv) ASSERT_EQ(c.Alloc(3, 0), 1);
  // A stale value that must not survive: the middle cell is expected to hold exactly 2.25.
  Conv[1][1] = 99.0;
  ASSERT_EQ(add_ke_diffusion(), 1);
  // The low cell of a face gets the negated flow and the high cell the flow itself, so the three
  // values 0.75, 2.25 and -3 add up to 0.
  EXPECT_DOUBLE_EQ(Conv[1][0], 0.75);
  EXPECT_DOUBLE_EQ(Conv[1][1], -0.75 + 3.0);
  EXPECT_DOUBLE_EQ(Conv[1][2], -3.0);
  // On a failed allocation the routine returns 0, yet Conv[1] has been cleared by then: the 2.25
  // of the first call is gone.
  m_alloc_fail_after(0);
  EXPECT_EQ(add_ke_diffusion(), 0);
  m_alloc_fail_after(-1);
  EXPECT_EQ(Conv[1][1], 0.0);
  for (auto& c : Conv) free_array2d(&c);
  store_mju_lv = store_mju_lt = store_mju_tv = store_mju_tt = nullptr;
}

}  // namespace
