// Small substance tables and cells for the property tests: an ideal-gas
// air, liquids with tables, and a water record whose saturation-line
// coefficients are fits of the IAPWS auxiliary equations (fit_water.py).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/b_pgv.h"
#include "common/properties/substance.h"
#include "common/properties/v_cavitation.h"
#include "common/properties/v_condens_model.h"
#include "common/properties/v_diffc_inc.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/runtime/m_alloc.h"

namespace proptest {

inline std::string& captured_log() {
  static std::string log;
  return log;
}
inline void capture(const char* line) { captured_log() += line; }

// Coefficients of fit_water.py: ln p_sat in T/Tc, h_l,sat and Z_s - 1 in (1 - T/Tc)^(1/7),
// Z_s being the saturated vapour's density over the ideal gas's.
constexpr double kPs[7] = {-71.416034688873381, 464.91327507079131, -1175.830763907629,
                           1723.3365109270646, -1482.8642813536874, 696.9485044059511,
                           -138.18157055117362};
constexpr double kHi[7] = {-29016243.162188131, 277643936.28940481, -1028988801.8205301,
                           2023100960.8340242, -2230990616.5969629, 1307897504.5632792,
                           -320827123.30310714};
constexpr double kZs[7] = {-55.34073059629862, 500.81913218840009, -1763.7204921126768,
                           3249.4282749219815, -3352.512208644624, 1839.0148749012374,
                           -417.63287785109031};
constexpr double kTcWater = 647.096;

inline double* tracked_copy(std::initializer_list<double> values, int32_t tag) {
  double* a = nullptr;
  EXPECT_EQ(m_alloc_array_8(static_cast<uint32_t>(values.size()), &a, tag), 1);
  int i = 0;
  for (double v : values) a[i++] = v;
  return a;
}

inline void set_coef(SCoefArray* arr, const double* c, int n) {
  arr->count = n;
  arr->a = nullptr;
  EXPECT_EQ(m_alloc_array_8(static_cast<uint32_t>(n), &arr->a, mem__w_input2__FSubst_PS1Array), 1);
  for (int i = 0; i < n; ++i) arr->a[i] = c[i];
}

inline void make_gas(FLUID_SUBST* s, double gamma, double M, double mu0, double lambda0) {
  s->kind = 0;
  s->gamma = gamma;
  s->M = M;
  s->mju0 = mu0;
  s->ltf0 = lambda0;
  s->c0 = gamma * R_GAS / ((gamma - 1.0) * M);
}

inline void make_water(FLUID_SUBST* s) {
  s->kind = 500;
  s->M = 0.018015;
  s->gamma = 1.33;
  s->c0 = 1860.0;
  s->mju0 = 1e-5;
  s->ltf0 = 0.02;
  set_coef(&s->PS1Array, kPs, 7);
  set_coef(&s->PS2Array, kPs, 7);
  set_coef(&s->HI1Array, kHi, 7);
  set_coef(&s->HI2Array, kHi, 7);
  set_coef(&s->K1Array, kZs, 7);
  set_coef(&s->K2Array, kZs, 7);
  const double cp1[7] = {1850.0, 0, 0, 0, 0, 0, 0};  // vapour heat capacity, J/(kg K)
  set_coef(&s->CP1Array, cp1, 7);
  // Cluster size L = 1 + 0.098 T/Tc above the floor: small clusters.
  const double clust[3] = {1.0 / 0.98, 0.1, 0.0};
  set_coef(&s->L_clust1Array, clust, 3);
  s->crit[0] = kTcWater;
  s->crit[1] = 0.018015;
  s->crit[2] = 0.028966;
  s->cond3[0] = 0.0;
  s->cond3[1] = kTcWater;
  double* k = s->cond_model;
  k[COND_T_LO] = 273.16;
  k[COND_K_A] = 611.657;  // K = p_sat at T_lo: association level 1 at saturation
  k[COND_K_B] = 1.0;
  k[COND_T_A] = 283.15;
  k[COND_T_B] = 473.15;
  k[COND_P_SCALE] = 1e5;
  k[COND_P_C] = 1.0e6;
  k[COND_DH0] = 2.501e6;
  k[COND_N_DECAY] = 1.0;
  k[COND_CLUST_FLOOR] = 0.45;
}

// Base of every property test: clean module state, captured log, and a
// fluid region table with one cell per region.
class PropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all();
    captured_log().clear();
    substance_set_log_sink(capture);
  }
  void TearDown() override {
    reset_all();
    substance_set_log_sink(nullptr);
  }

  static void reset_all() {
    substance_reset();
    gaspar_reset();
    diffc_reset();
    condens_reset();
    pgv_reset();
    Subdom = nullptr;
    nSubdom = 0;
    leave_cells_to_the_mesh();
    nCV_solid = 0;
    CV_geom = nullptr;
  }
  // A box mesh brings its own cells: the property code's cell tables and
  // the fluid-part table are not the fixture's.
  static void leave_cells_to_the_mesh() {
    CV_arr = nullptr;
    CellTable = nullptr;
    nCellTable = 0;
    PartCvFluid = nullptr;
    NF_pid = 0;
    nCV_fluid = 0;
  }

  // Allocates FSubst with n zeroed records.
  static void make_substances(int32_t n) {
    FSubst = alloc_fluid_substances(n);
    ASSERT_NE(FSubst, nullptr);
    nFSubst = n;
  }

  // Region r gets the species `list` (indices into FSubst).
  void add_region(std::initializer_list<int> list, double fluid_kind = 0.0) {
    SUBDOMAIN sd{};
    sd.index = static_cast<int32_t>(regions_.size());
    sd.fluid_kind = fluid_kind;
    sd.NC = static_cast<int32_t>(list.size());
    sd.slot_energy = 5;
    sd.first_species = 8;
    sd.slot_T = 8 + sd.NC;
    sd.slot_Cp = sd.slot_T + 1;
    sd.slot_visc = sd.slot_T + 2;
    sd.slot_Pr = sd.slot_T + 3;
    sd.slot_sound = sd.slot_T + 4;
    sd.slot_fmu = sd.slot_T + 5;
    sd.n_active = 8 + sd.NC;
    sd.n_total = sd.slot_fmu + 1;
    sd.n_turb = 2;
    sd.turb_model = -1;
    sd.sigma[0] = 1.0;
    sd.sigma[1] = 1.3;
    sd.axis_dir[2] = 1.0;
    regions_.push_back(sd);
    species_.push_back(std::vector<int>(list));
  }

  // Publishes the regions, their species lists and one cell per region.
  void publish() {
    nSubdom = static_cast<int32_t>(regions_.size());
    Subdom = regions_.data();
    FSubdomainSubst = static_cast<FLUID_SUBST***>(
        m_calloc(static_cast<uint32_t>(nSubdom), sizeof(FLUID_SUBST**), mem__substance__FSubdomainSubst));
    for (int32_t r = 0; r < nSubdom; ++r) {
      const auto& list = species_[r];
      FSubdomainSubst[r] = static_cast<FLUID_SUBST**>(
          m_calloc(static_cast<uint32_t>(list.size() ? list.size() : 1), sizeof(FLUID_SUBST*),
                   mem__substance__FSubdomainSubst));
      for (size_t i = 0; i < list.size(); ++i) FSubdomainSubst[r][i] = &FSubst[list[i]];
    }
    nSpecies = nFSubst;
    set_subdom_cp_const(this);
    cells_.assign(nSubdom, CV{});
    states_.assign(nSubdom, std::vector<double>(64, 0.0));
    centres_.assign(4 * nSubdom, 0.0);
    cell_ptrs_.clear();
    for (int32_t r = 0; r < nSubdom; ++r) {
      cells_[r].number = r;
      cells_[r].id = r;
      cells_[r].partial = r;
      cells_[r].subdomain = &Subdom[r];
      cells_[r].U = states_[r].data();
      cells_[r].Us = states_[r].data();
      centres_[4 * r] = 1.0;
      cell_ptrs_.push_back(&cells_[r]);
    }
    PartCvFluid = centres_.data();
    NF_pid = nSubdom;
    CellTable = cell_ptrs_.data();
    nCellTable = nSubdom;
    CV_arr = cell_ptrs_.data();
    nCV_fluid = nSubdom;
  }

  CV* cell(int r) { return &cells_[r]; }
  double* state(int r) { return states_[r].data(); }
  SUBDOMAIN& region(int r) { return regions_[r]; }
  void set_center(int r, double x, double y, double z) {
    centres_[4 * r + 1] = x;
    centres_[4 * r + 2] = y;
    centres_[4 * r + 3] = z;
  }

  static std::string log() { return captured_log(); }

 private:
  std::vector<SUBDOMAIN> regions_;
  std::vector<std::vector<int>> species_;
  std::vector<CV> cells_;
  std::vector<std::vector<double>> states_;
  std::vector<double> centres_;
  std::vector<CV*> cell_ptrs_;
};

}  // namespace proptest
