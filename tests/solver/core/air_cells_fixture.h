// Two box cells of air (an ideal gas of one species) in one fluid
// subdomain, with empty project data whose calculation settings tests fill:
// the ground of the tests of cells' initial states.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "common/results/b_io_2005.h"
#include "properties/prop_fixture.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/box_cells.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/fakes/fake_items.h"

namespace coretest {

inline constexpr double kAirMolarMass = 0.028964;

class AirCells : public proptest::PropTest {
 protected:
  void SetUp() override {
    PropTest::SetUp();
    make_substances(1);
    proptest::make_gas(&FSubst[0], 1.4, kAirMolarMass, 1.8e-5, 0.026);
    add_region({0});
    publish();
    // The box mesh brings its own cells; the property fixture's table
    // stays out of the mesh's hands.
    leave_cells_to_the_mesh();
    SBoxCellsSetup box;
    box.n[0] = 2;
    box.values = values_per_cell_;
    cells_ = std::make_unique<BoxCells>(box);
    SUBDOMAIN& sd = cells_->record(0);
    sd.NC = 1;
    sd.first_species = 6;
    sd.n_active = 7;
    sd.turb_model = -1;
    CompressibleRun = 0;
    SolidOnlyRun = 0;
    CHTRun = 0;
    I_arr[98] = 0;
    g_pProjectData = new ProjectData();
    g_pProjectData->initialData = std::make_unique<CInitialData>();
  }
  void TearDown() override {
    delete g_pProjectData;
    g_pProjectData = nullptr;
    free_intake_lists();
    CompressibleRun = 0;
    SolidOnlyRun = 0;
    free_subdom_substances();  // while the box mesh's region count holds
    cells_.reset();
    PropTest::TearDown();
  }

  int values_per_cell_ = 8;
  std::unique_ptr<BoxCells> cells_;
};

}  // namespace coretest
