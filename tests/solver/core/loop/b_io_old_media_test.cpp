// The media behind an older file's values: the conversion notes the
// primary values a cv's older record did not hold, and once the cv has its
// subdomain and substances they come from its medium as a fresh start would
// give them, at the cv's own density.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/results/b_io_2005.h"
#include "solver/core/air_cells_fixture.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_io_old_media.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_global.h"

namespace {

class OldFileMedia : public coretest::AirCells {
 protected:
  void SetUp() override {
    values_per_cell_ = 16;
    AirCells::SetUp();
    SUBDOMAIN& sd = cells_->record(0);
    sd.slot_energy = 5;
    sd.n_total = 16;
    sd.n_copied = 16;
    CInitialData& d = *g_pProjectData->initialData;
    d.thermoChoice = kGivenPressureTemperature;
    d.AddParam(new intaketest::Param(0, 0, 101325.0));
    d.AddParam(new intaketest::Param(1, 0, 293.2));
    bind_old_file_media();
  }
  void TearDown() override {
    b_io_old_media_reset();
    OldStateCompletion = nullptr;
    OldPorousFactor = nullptr;
    OldSolidExcluded = nullptr;
    AirCells::TearDown();
  }
};

TEST_F(OldFileMedia, BindingPointsTheConversionAtTheMedia) {
  EXPECT_EQ(OldStateCompletion, &note_old_state);
  EXPECT_EQ(OldPorousFactor, &old_porous_volume_factor);
  EXPECT_EQ(OldSolidExcluded, &old_solid_left_out);
  EXPECT_FALSE(old_solid_left_out(pFCV[0])) << "a fluid cv is never a solid one left out";
  // The older share of a cell becomes a volume.
  EXPECT_DOUBLE_EQ(old_porous_volume_factor(pFCV[0]), pFCV[0]->get_volume());
}

// A record that held the energy and the species leaves nothing to note; one
// without them is noted, its mixture being its first species meanwhile, and
// completed as the initial state at the cv's own density: the energy of the
// incompressible run as the total energy density, the species density the
// cv's density. The held values stay.
TEST_F(OldFileMedia, MissingValuesComeFromTheMediumAtTheCvsDensity) {
  ASSERT_EQ(set_initial_state(), 1);
  CV* cv = pFCV[1];
  const SUBDOMAIN* sd = cv->subdomain;
  ASSERT_NE(sd, nullptr);
  const std::vector<double> fresh(cv->U, cv->U + 16);

  std::vector<uint8_t> stored(16, 0);
  std::fill_n(stored.begin(), 7, 1);
  note_old_state(cv, sd, cv->U, stored.data());
  EXPECT_EQ(old_states_pending(), 0);

  // The same state without energy and species, and with momentum of its own.
  stored[5] = stored[6] = 0;
  cv->U[1] = 0.25;
  cv->U[5] = cv->U[6] = 0.0;
  note_old_state(cv, sd, cv->U, stored.data());
  EXPECT_EQ(old_states_pending(), 1);
  EXPECT_EQ(cv->U[6], cv->U[4]) << "the first species alone until completed";
  cv->U[6] = 0.0;
  EXPECT_EQ(complete_old_states(), 1);
  EXPECT_EQ(old_states_pending(), 0);
  EXPECT_EQ(cv->U[1], 0.25);
  EXPECT_NEAR(cv->U[6], fresh[4], 1e-12 * fresh[4]);
  // The fresh energy held no momentum: the completed one holds the cv's.
  EXPECT_NEAR(cv->U[5], fresh[5] + 0.25 * 0.25 / (2.0 * fresh[4]), 1e-9 * std::abs(fresh[5]));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(cv->Us[i], cv->U[i]) << i;
}

// A noted cv that has no subdomain (or no values) when the completion runs
// is passed over; what was noted is forgotten either way.
TEST_F(OldFileMedia, CvsWithoutSubdomainArePassedOver) {
  CV* cv = pFCV[0];
  std::vector<uint8_t> stored(16, 1);
  stored[5] = 0;
  note_old_state(cv, cv->subdomain, cv->U, stored.data());
  SUBDOMAIN* sd = cv->subdomain;
  cv->subdomain = nullptr;
  cv->U[5] = 7.0;
  EXPECT_EQ(complete_old_states(), 0);
  EXPECT_EQ(old_states_pending(), 0);
  EXPECT_EQ(cv->U[5], 7.0);
  cv->subdomain = sd;
}

}  // namespace
