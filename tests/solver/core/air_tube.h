// A tube of compressible air cells along x (an ideal gas of one species,
// gamma 1.4) with closed ends: the cells of a box mesh of n x 1 x 1 bricks
// whose domain sides are all plain walls, the local time steps held by the
// fixture and the solver log captured. Cell state: [0] rho e, [1..3]
// momentum, [4] density, [5] the heat variable (rho T), [6] the air's
// partial density, then the property slots.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/services/c_solver_log.h"
#include "properties/prop_fixture.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_bl.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_compress_flux.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_rho_press.h"

namespace coretest {

inline constexpr double kTubeGamma = 1.4;
inline constexpr double kTubeMolarMass = 0.028964;

class AirTube : public proptest::PropTest {
 protected:
  static constexpr int kValues = 14;
  static constexpr int kSpecies = 6;

  void SetUp() override {
    PropTest::SetUp();
    make_substances(1);
    proptest::make_gas(&FSubst[0], kTubeGamma, kTubeMolarMass, 1.8e-5, 0.026);
    add_region({0});
    publish();
    published_regions_ = nSubdom;
    leave_cells_to_the_mesh();
    slv_log_reset();
    log_path_ = dir_.file("run.stdout");
    slv_log_set_run_path(std::wstring(log_path_.begin(), log_path_.end()));
  }
  void TearDown() override {
    compress_reset();
    release_new_temperatures();
    tau = nullptr;
    fld_output_name.clear();  // a failed step names the dump file of a run that ends here
    free_subdomain_densities();  // made for this box's subdomains, as a run's end frees them
    // The substance table has the regions published at set-up, however many
    // subdomains the last box had.
    nSubdom = published_regions_;
    free_subdom_substances();
    cells_.reset();
    slv_log_reset();
    PropTest::TearDown();
  }

  // n cells of size `h` along x (periodic along x when asked), `cross`
  // along y and z; the domain sides are plain walls unless `sides` gives
  // their codes (x-, x+, y-, ...). With ff_plane >= 0 the cells from that x
  // index on form a second subdomain of the same medium behind a plane of
  // fluid/fluid wall faces.
  void Build(int32_t n, double h, bool periodic = false, const int8_t* sides = nullptr, int32_t cross = 1,
             int32_t ff_plane = -1) {
    SBoxCellsSetup box;
    box.n[0] = n;
    box.n[1] = box.n[2] = cross;
    box.size[0] = box.size[1] = box.size[2] = h;
    box.periodic[0] = periodic ? 1 : 0;
    for (int k = 0; k < 6; ++k) box.side_type[k] = sides != nullptr ? sides[k] : 0;
    box.values = kValues;
    box.ff_plane = ff_plane;
    cells_.reset();  // the box mesh is shared: release the old one first
    cells_ = std::make_unique<BoxCells>(box);
    SUBDOMAIN& sd = cells_->record(0);
    sd.NC = 1;
    sd.first_species = kSpecies;
    sd.first_turb = kSpecies;  // the heat variable is the slot before
    sd.slot_energy = 0;
    sd.n_active = 7;
    sd.slot_T = 7;
    sd.slot_Cp = 8;
    sd.slot_visc = 9;
    sd.slot_Pr = 10;
    sd.slot_sound = 11;
    sd.slot_fmu = 12;
    sd.n_total = 13;
    sd.turb_model = -1;
    sd.n_turb = 0;
    for (int32_t g = 1; g < nSubdom; ++g) {
      SUBDOMAIN& other = cells_->record(g);
      const int32_t index = other.index;
      other = sd;
      other.index = index;
    }
    tau_.assign(static_cast<size_t>(nFCV), 0.0);
    tau = tau_.data();
  }

  // Air at pressure p, density rho and velocity u along x.
  static void set_state(double* U, double p, double rho, double u) {
    const double y[1] = {rho};
    U[0] = calc_E_comp(p, rho, y, nullptr);
    U[1] = rho * u;
    U[2] = U[3] = 0.0;
    U[4] = rho;
    U[6] = rho;
    U[5] = rho * calc_T_comp(U[0], rho, y, nullptr);
    U[9] = 1.8e-5;
    U[10] = 0.7;
  }
  static double pressure(const double* U) { return calc_P_comp(U[0], U[4], U + kSpecies, nullptr); }
  static double sound(const double* U) { return std::sqrt(kTubeGamma * pressure(U) / U[4]); }
  CV* cell(int32_t i) { return cells_->cell(i, 0, 0); }
  SUBDOMAIN& record() { return cells_->record(0); }
  std::string log_text() const { return testsupport::read_file(log_path_); }
  void restart_log() {
    slv_log_reset();
    std::filesystem::remove(log_path_);
    slv_log_set_run_path(std::wstring(log_path_.begin(), log_path_.end()));
  }

  // New values become the old ones.
  static void accept_step() {
    for (int32_t i = 0; i < nFCV; ++i)
      for (int k = 0; k < kValues; ++k) pFCV[i]->U[k] = pFCV[i]->Us[k];
  }
  // Totals over the cells of a slot times the brick volume.
  static double total(int slot) {
    double sum = 0.0;
    for (int32_t i = 0; i < nFCV; ++i) sum += pFCV[i]->U[slot] * pFCV[i]->brick->get_volume();
    return sum;
  }

  std::unique_ptr<BoxCells> cells_;
  std::vector<double> tau_;
  int32_t published_regions_ = 0;
  testsupport::TempDir dir_;
  std::string log_path_;
};

}  // namespace coretest
