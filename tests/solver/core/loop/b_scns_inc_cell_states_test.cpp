// The per-cell work at the end of a step on several threads: the shift of
// the new states into the old ones with the properties derived from them,
// and the new densities and temperatures, on a box of water large enough
// for the solver's threads to share the cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/flowpar/v_ub.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/runtime/m_alloc.h"
#include "properties/prop_fixture.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_scns_inc.h"
#include "solver/core/used_scratch_blocks.h"
#include "support/thread_count.h"

namespace {

// An 8 x 8 x 8 box of water in one region. Cell state: [0] p, [1..3]
// momentum, [4] rho, [5] the heat variable rho cp T, [6] the water's
// partial density, [7] T, then Cp, viscosity, Prandtl.
class CellStatesTest : public proptest::PropTest {
 protected:
  static constexpr int kValues = 12, kHeat = 5, kT = 7, kSide = 8;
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
    publish();
    leave_cells_to_the_mesh();
    RelativePressure = 1;
    coretest::SBoxCellsSetup s;
    s.n[0] = s.n[1] = s.n[2] = kSide;
    s.values = kValues;
    mesh_ = std::make_unique<coretest::BoxCells>(s);
    coretest::set_laminar_water_slots(mesh_->record(0), kHeat, kT, kRho);
    CellTable = pFCV, nCellTable = nFCV;
    nRing = 0;
    // Every cell a new state of its own: temperature and momentum vary
    // from cell to cell, the temperature slot left as the step leaves it.
    for (int32_t i = 0; i < nFCV; ++i) {
      double* Us = pFCV[i]->Us;
      std::fill(Us, Us + kValues, 0.0);
      Us[0] = 10.0 * i;
      Us[1] = 0.01 * (i % 17);
      Us[4] = Us[6] = kRho;
      Us[kHeat] = kRho * kCp * (290.0 + 0.125 * i);
      std::fill(pFCV[i]->U, pFCV[i]->U + kValues, 0.0);
      pFCV[i]->U[4] = kRho;
      pFCV[i]->U[kT] = 290.0;
    }
  }
  void TearDown() override {
    release_new_temperatures();
    RelativePressure = 0;
    CellTable = nullptr, nCellTable = 0;
    free_subdom_substances();
    mesh_.reset();
    PropTest::TearDown();
  }
  // Every fluid cell's old and new values, in cell order.
  static std::vector<double> all_values() {
    std::vector<double> values;
    for (int32_t i = 0; i < nFCV; ++i) {
      values.insert(values.end(), pFCV[i]->U, pFCV[i]->U + kValues);
      values.insert(values.end(), pFCV[i]->Us, pFCV[i]->Us + kValues);
    }
    return values;
  }

  std::unique_ptr<coretest::BoxCells> mesh_;
};

// Each cell's old state becomes its new one with the temperature and
// properties that a plain evaluation of that state gives, whatever thread
// took the cell.
TEST_F(CellStatesTest, ShiftOnThreadsGivesEachCellItsOwnProperties) {
  ASSERT_TRUE(cell_properties_on_threads());
  {
    const testsupport::ThreadCount four("4");
    ASSERT_EQ(shift_cell_states(), 1);
  }
  for (int32_t i = 0; i < nFCV; ++i) {
    SCOPED_TRACE(i);
    std::vector<double> expected(pFCV[i]->Us, pFCV[i]->Us + kValues);
    calc_cv_secondary_params(expected.data(), pFCV[i], nullptr, 0);
    const std::vector<double> shifted(pFCV[i]->U, pFCV[i]->U + kValues);
    EXPECT_EQ(shifted, expected);
    EXPECT_NEAR(shifted[kT], 290.0 + 0.125 * i, 1e-9);
  }
}

// The new densities, the transported densities that follow them and the
// new temperatures are the same on four threads as on one.
TEST_F(CellStatesTest, NewDensitiesDoNotDependOnTheThreadCount) {
  const std::vector<double> start = all_values();
  std::vector<double> one, four, T_one;
  {
    const testsupport::ThreadCount threads("1");
    ASSERT_EQ(calc_rho(), 1);
    one = all_values();
    T_one.assign(Tem_new, Tem_new + nFCV);
  }
  for (int32_t i = 0; i < nFCV; ++i) {
    std::copy(start.begin() + 2 * kValues * i, start.begin() + 2 * kValues * i + kValues, pFCV[i]->U);
    std::copy(start.begin() + 2 * kValues * i + kValues, start.begin() + 2 * kValues * (i + 1), pFCV[i]->Us);
    Tem_new[i] = 0.0;
  }
  {
    const testsupport::ThreadCount threads("4");
    ASSERT_EQ(calc_rho(), 1);
    four = all_values();
  }
  EXPECT_EQ(four, one);
  EXPECT_EQ(std::vector<double>(Tem_new, Tem_new + nFCV), T_one);
  EXPECT_NEAR(T_one[100], 290.0 + 0.125 * 100, 1e-6);
}

// Models that evaluate through state kept between calls take the cells on
// the calling thread.
TEST_F(CellStatesTest, ModelsWithKeptStateStayOnOneThread) {
  struct Case {
    const char* name;
    void (*set)(SUBDOMAIN&, bool);
  };
  const Case cases[] = {
      {"condensation", [](SUBDOMAIN& sd, bool on) { sd.STEAM = on ? 1 : 0; }},
      {"cavitation", [](SUBDOMAIN& sd, bool on) { sd.CAVITATION = on ? 1 : 0; }},
      {"hypersonic", [](SUBDOMAIN& sd, bool on) { sd.n_hyper = on ? 6 : 0; }},
      {"real air", [](SUBDOMAIN&, bool on) { RealAirMode = on ? 1 : 0; }},
      {"energy form", [](SUBDOMAIN&, bool on) { EnergyForm = on ? 1 : 0; }},
  };
  EXPECT_TRUE(cell_properties_on_threads());
  for (const Case& c : cases) {
    c.set(mesh_->record(0), true);
    EXPECT_FALSE(cell_properties_on_threads()) << c.name;
    c.set(mesh_->record(0), false);
  }
  EXPECT_TRUE(cell_properties_on_threads());
}

}  // namespace

// Within a step the new temperatures come unfilled from the step's store:
// taken from a block that holds another stage's bytes they are those of a
// fresh block, every cell's written; the start of the next step hands the
// block back.
TEST_F(CellStatesTest, NewTemperaturesFromAUsedBlockAreEveryCellsOwn) {
  const std::vector<double> start = all_values();
  ASSERT_EQ(calc_rho(), 1);
  const std::vector<double> fresh(Tem_new, Tem_new + nFCV);
  release_new_temperatures();
  for (int32_t i = 0; i < nFCV; ++i) {
    std::copy(start.begin() + 2 * kValues * i, start.begin() + 2 * kValues * i + kValues, pFCV[i]->U);
    std::copy(start.begin() + 2 * kValues * i + kValues, start.begin() + 2 * kValues * (i + 1), pFCV[i]->Us);
  }
  scratch_open_step();
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(nFCV)} * sizeof(double);
  ASSERT_TRUE(coretest::leave_used_idle_blocks(bytes * 5 / 4, 0x7f));
  ASSERT_GT(coretest::fill_idle_blocks_for(bytes, 0x7f), 0);
  ASSERT_EQ(calc_rho(), 1);
  EXPECT_EQ(std::vector<double>(Tem_new, Tem_new + nFCV), fresh);
  release_new_temperatures();
  EXPECT_EQ(Tem_new, nullptr);
  EXPECT_EQ(scratch_figures().blocks, scratch_figures().idle);
  scratch_close_step();
  scratch_drop();
}
