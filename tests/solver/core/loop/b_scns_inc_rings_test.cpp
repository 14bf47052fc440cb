// The shift of the new cell states into the old ones on a mesh with a
// rotating region: the rings exchange the sides' means of the states the
// shift leaves, the heat variable as rho T of the new temperatures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/runtime/m_alloc.h"
#include "properties/prop_fixture.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/loop/3d_rs_rings.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_par_ring.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/loop/b_scns_inc.h"

namespace {

// A 4 x 4 x 4 box of water, the cells from x = 2 on a region turning about
// the x axis through (y, z) = (2, 2), joined to the rest by one ring. Cell
// state: [0] p, [1..3] momentum, [4] rho, [5] the heat variable rho cp T,
// [6] the water's partial density, [7] T, then Cp, viscosity, Prandtl.
class RingShiftTest : public proptest::PropTest {
 protected:
  static constexpr int kValues = 12, kHeat = 5, kT = 7;
  static constexpr double kRho = 998.0, kCp = 4180.0;

  void SetUp() override {
    PropTest::SetUp();
    make_substances(1);
    FSubst[0].kind = 100;
    FSubst[0].rho0 = kRho;
    FSubst[0].c0 = kCp;
    FSubst[0].mju0 = 1e-3;
    FSubst[0].ltf0 = 0.6;
    add_region({0}, 100.0);
    add_region({0}, 100.0);
    publish();
    leave_cells_to_the_mesh();
    RelativePressure = 1;
    coretest::SBoxCellsSetup s;
    s.n[0] = s.n[1] = s.n[2] = 4;
    s.ff_plane = 2;
    s.values = kValues;
    mesh_ = std::make_unique<coretest::BoxCells>(s);
    for (int g = 0; g < 2; ++g) coretest::set_laminar_water_slots(mesh_->record(g), kHeat, kT, kRho);
    SUBDOMAIN& rotor = mesh_->record(1);
    rotor.rotating = 1;
    rotor.axis_origin[1] = rotor.axis_origin[2] = 2.0;
    rotor.axis_dir[0] = 1.0;
    CellTable = pFCV, nCellTable = nFCV;
    for (int32_t f = 8; f < 16; ++f) coretest::turn_ff_face(f);
    nRing = 1;
    alloc_Ring();
    nRing_ff = static_cast<int32_t*>(m_calloc(16, sizeof(int32_t), mem__3d_rs_rings__nRing_ff));
    ASSERT_EQ(alloc_ring_parameters(1), 1);
    calc_ring_normal(0);
    RingPressureRelaxation = -1.0;
    I_arr[78] = 0;
    CurrentIteration = Flag_ReMeshering = 0;
    a_arr[251] = 0.0;
  }
  void TearDown() override {
    free_Ring();
    CurrentIteration = Flag_ReMeshering = 0;
    I_arr[78] = 0;
    RingPressureRelaxation = 0.0;
    RelativePressure = 0;
    free_subdom_substances();
    CellTable = nullptr, nCellTable = 0;
    mesh_.reset();
    PropTest::TearDown();
  }
  // The new state of a step in every cell of a subdomain: the heat variable
  // of temperature T, the temperature slot left as the step leaves it (0).
  static void new_state(int32_t subdomain, double momentum, double T) {
    for (int32_t i = 0; i < nFCV; ++i) {
      CV* cv = pFCV[i];
      if (cv->subdomain->index != subdomain) continue;
      std::fill(cv->Us, cv->Us + kValues, 0.0);
      cv->Us[1] = momentum;
      cv->Us[4] = cv->Us[6] = kRho;
      cv->Us[kHeat] = kRho * kCp * T;
      cv->Us[8] = kCp, cv->Us[9] = 1e-3, cv->Us[10] = 7.0;
    }
  }
  static const CV* cell_of(int32_t subdomain) {
    for (int32_t i = 0; i < nFCV; ++i)
      if (pFCV[i]->subdomain->index == subdomain) return pFCV[i];
    return nullptr;
  }

  std::unique_ptr<coretest::BoxCells> mesh_;
};

// The flow enters the rotor (side 0) from the stationary side (side 1):
// both sides' kept means hold their own rho T, and the exchanged heat
// variable is the upstream side's.
TEST_F(RingShiftTest, RingsExchangeTheNewTemperatures) {
  new_state(0, 2.0, 300.0);  // stationary, upstream
  new_state(1, 3.0, 350.0);  // rotor
  ASSERT_EQ(shift_cell_states(), 1);
  const CV* stationary = cell_of(0);
  const CV* rotor = cell_of(1);
  ASSERT_NE(stationary, nullptr);
  ASSERT_NE(rotor, nullptr);
  EXPECT_NEAR(stationary->U[kT], 300.0, 1e-6);
  EXPECT_NEAR(rotor->U[kT], 350.0, 1e-6);
  EXPECT_NEAR(Ring[0].a[kHeat], kRho * rotor->U[kT], 1e-9 * kRho * 350.0);
  EXPECT_NEAR(Ring[0].b[kHeat], kRho * stationary->U[kT], 1e-9 * kRho * 300.0);
  EXPECT_NEAR(Ring[0].Ring_Par[kHeat], kRho * stationary->U[kT], 1e-9 * kRho * 300.0);
}

}  // namespace
