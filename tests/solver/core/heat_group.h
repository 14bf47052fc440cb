// The solver state a group solve of the heat variable reads, over the fluid
// cells a mesh fixture has already made (pFCV): the variable numbering (6
// base variables, no turbulence, no components), the value layout of the
// fluid subdomain ([4] density, [5] heat variable rho c T, [6] T, [7] c),
// a uniform conductivity through the diffusion store, per-cell steps,
// the solver vectors, the wall coefficients per real wall and the scales
// of the tolerances. Everything is released or reset on destruction.
#pragma once

#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_diffc_inc.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/b_alloc_free.h"
#include "solver/core/b_main.h"
#include "solver/core/b_orthmin_solver.h"
#include "solver/core/b_read_config.h"
#include "solver/core/c_accuracy.h"
#include "solver/core/c_dt.h"
#include "solver/core/c_face_mom.h"
#include "solver/core/c_ihy.h"
#include "solver/core/c_init_cond.h"
#include "solver/core/c_subdom.h"
#include "solver/core/mg_core.h"

namespace coretest {

struct SFluidHeatSetup {
  double rho = 1.2;       // kg/m^3
  double c = 1005.0;      // J/(kg K)
  double lambda = 0.0257; // W/(m K)
  double T = 300.0;       // K
  double step = 1e30;     // s, every cell's step
};

class HeatGroup {
 public:
  static constexpr int kHeat = 5, kT = 6, kCp = 7;

  explicit HeatGroup(const SFluidHeatSetup& s) : setup_(s) {
    nBasePar = 6, nTurbPar = 0, nSpecPar = 0, iSpecPar0 = 6, nFlowPar = 6;
    nImplPar = make_impl_par_list(implPar);
    kG[0] = kHeat, nG = 1;
    for (int32_t g = 0; g < nSubdom; ++g) Layout(&Subdom[g]);
    const size_t n = static_cast<size_t>(nFCV);
    for (int32_t i = 0; i < nFCV; ++i) SetTemperature(pFCV[i], s.T);
    for (double** store : {&store_mju_lv, &store_mju_lt, &store_mju_tv, &store_mju_tt})
      *store = static_cast<double*>(m_calloc(static_cast<uint32_t>(n) + 1, sizeof(double), mem__c_ihy__sol0));
    for (size_t i = 0; i < n; ++i) store_mju_lt[i] = s.lambda / s.c;
    steps_.assign(n, s.step);
    dt_H_y = dt_ke = tau = steps_.data();
    rhs_.assign(n, 0.0), sol_.assign(n, 0.0);
    rhs = rhs_.data(), sol = sol_.data();
    scales_.assign(6, 0.0);
    Var_KinE = &scales_[0], Var_KinE_GCS = &scales_[1], Var_Tem = &scales_[2];
    MinRho = &scales_[3], MinCp = &scales_[4];
    Var_Tem[0] = 10.0, MinRho[0] = s.rho, MinCp[0] = s.c;
    fw_rows_.assign(static_cast<size_t>(nFw_total), std::vector<double>(8, 0.0));
    for (auto& row : fw_rows_) fw_table_.push_back(row.data());
    fw_U = fw_table_.data();
    alpha_.assign(static_cast<size_t>(Face_frw.count) + 1, 0.0);
    alpha_frw[0] = alpha_.data();
  }
  ~HeatGroup() {
    diffc_store_free();
    dt_H_y = dt_ke = tau = nullptr;
    rhs = sol = nullptr;
    Var_KinE = Var_KinE_GCS = Var_Tem = MinRho = MinCp = nullptr;
    fw_U = nullptr;
    alpha_frw[0] = nullptr;
    Mf = nullptr;
    InletBC = nullptr;
    Uwn_fo = nullptr;
    free_MatAT();
    free_kA_kDA();
    m_free(&EpsAbsCD);
    for (double*& row : MatA_d_BC) m_free(&row);
    free_array2d(&preCndA);
    free_part_F();
    nG = nImplPar = 0;
    CHTRun = TransientRun = 0;
    CurrentIteration = 0;
    I_arr[90] = 0;
  }
  HeatGroup(const HeatGroup&) = delete;
  HeatGroup& operator=(const HeatGroup&) = delete;

  void SetTemperature(CV* cv, double T) {
    cv->U[4] = cv->Us[4] = setup_.rho;
    cv->U[kT] = cv->Us[kT] = T;
    cv->U[kCp] = cv->Us[kCp] = setup_.c;
    cv->U[kHeat] = cv->Us[kHeat] = setup_.rho * setup_.c * T;
  }
  double Temperature(const CV* cv) const { return cv->U[kHeat] / (setup_.rho * setup_.c); }
  // The new heat variable becomes the cell's state and its temperature.
  void Advance() {
    for (int32_t i = 0; i < nFCV; ++i) SetTemperature(pFCV[i], pFCV[i]->Us[kHeat] / (setup_.rho * setup_.c));
  }
  // The boundary row of a face: temperature in [0], density and heat.
  void SetFaceState(const FACE_W* face, double T) {
    std::vector<double>& row = fw_rows_[static_cast<size_t>(face->fid)];
    row[0] = T, row[4] = setup_.rho, row[kHeat] = setup_.rho * setup_.c * T;
  }
  void SetWallAlpha(const FACE_W* face, double alpha) { alpha_[static_cast<size_t>(Face_frw.fid_map[face->fid])] = alpha; }

 private:
  void Layout(SUBDOMAIN* sd) const {
    sd->slot_energy = kHeat, sd->slot_T = kT, sd->slot_Cp = kCp;
    sd->n_total = 8, sd->n_active = 6, sd->NC = 0, sd->n_turb = 0, sd->first_species = 6;
  }

  SFluidHeatSetup setup_;
  std::vector<double> steps_, rhs_, sol_, scales_, alpha_;
  std::vector<std::vector<double>> fw_rows_;
  std::vector<double*> fw_table_;
};

}  // namespace coretest
