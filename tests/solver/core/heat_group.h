// The solver state a group solve of the heat variable reads, over the fluid
// cells a mesh fixture has already made (pFCV): the variable numbering (6
// base variables, no turbulence, no components), the value layout of the
// fluid subdomain ([4] density, [5] heat variable rho c T, [6] T, [7] c),
// a uniform conductivity through the diffusion store, per-cell steps,
// the solver vectors, the wall coefficients per real wall and the scales
// of the tolerances. Everything is released or reset on destruction.
#pragma once

#include <cmath>
#include <numbers>

#include <algorithm>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_diffc_inc.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_alloc_free.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_orthmin_solver.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_compress.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_ihy.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/multigrid/mg_core.h"

namespace coretest {

struct SFluidHeatSetup {
  // Further variables or mixture components, held after the property
  // slots ([8], [9], ...) with the heat variable's diffusion coefficient.
  std::vector<int32_t> extra;
  int32_t species = 0;    // the first `species` extras are mixture components
  double rho = 1.2;       // kg/m^3
  double c = 1005.0;      // J/(kg K)
  double lambda = 0.0257; // W/(m K)
  double T = 300.0;       // K
  double step = 1e30;     // s, every cell's step
};

class HeatGroup {
 public:
  static constexpr int kHeat = 5, kT = 6, kCp = 7, kExtra = 8;

  explicit HeatGroup(const SFluidHeatSetup& s) : setup_(s) {
    nBasePar = 6, nTurbPar = 0, nSpecPar = s.species, iSpecPar0 = 6;
    nFlowPar = 6 + static_cast<int32_t>(s.extra.size());
    shifts_.assign(s.extra.size(), std::vector<int32_t>(static_cast<size_t>(nSubdom), 0));
    for (size_t k = 0; k < s.extra.size(); ++k) {
      std::fill(shifts_[k].begin(), shifts_[k].end(), s.extra[k] - kExtra - static_cast<int32_t>(k));
      glob_to_loc[s.extra[k]] = shifts_[k].data();
    }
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
    const size_t n_sub = static_cast<size_t>(std::max(nSubdom, 1));
    for (auto* v : {&kine_, &kine_gcs_, &var_tem_, &min_rho_, &min_cp_}) v->assign(n_sub, 0.0);
    Var_KinE = kine_.data(), Var_KinE_GCS = kine_gcs_.data(), Var_Tem = var_tem_.data();
    MinRho = min_rho_.data(), MinCp = min_cp_.data();
    std::fill(var_tem_.begin(), var_tem_.end(), 10.0);
    std::fill(min_rho_.begin(), min_rho_.end(), s.rho);
    std::fill(min_cp_.begin(), min_cp_.end(), s.c);
    fw_rows_.assign(static_cast<size_t>(nFw_total), std::vector<double>(16, 0.0));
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
    for (int32_t v : setup_.extra) glob_to_loc[v] = nullptr;
    nG = nImplPar = 0;
    nSpecPar = 0, nFlowPar = 0;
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
    for (int32_t i = 0; i < nFCV; ++i) {
      CV* cv = pFCV[i];
      SetTemperature(cv, cv->Us[kHeat] / (setup_.rho * setup_.c));
      for (size_t k = 0; k < setup_.extra.size(); ++k) cv->U[kExtra + k] = cv->Us[kExtra + k];
    }
  }
  // The boundary row of a face: temperature in [0], density and heat.
  void SetFaceState(const FACE_W* face, double T) {
    std::vector<double>& row = fw_rows_[static_cast<size_t>(face->fid)];
    row[0] = T, row[4] = setup_.rho, row[kHeat] = setup_.rho * setup_.c * T;
  }
  // Extra variable k of a cell or of a face's boundary row.
  void SetExtra(CV* cv, int k, double value) { cv->U[kExtra + k] = cv->Us[kExtra + k] = value; }
  double Extra(const CV* cv, int k) const { return cv->U[kExtra + k]; }
  void SetFaceExtra(const FACE_W* face, int k, double value) {
    fw_rows_[static_cast<size_t>(face->fid)][static_cast<size_t>(kExtra + k)] = value;
  }
  void SetWallAlpha(const FACE_W* face, double alpha) { alpha_[static_cast<size_t>(Face_frw.fid_map[face->fid])] = alpha; }

 private:
  void Layout(SUBDOMAIN* sd) const {
    sd->slot_energy = kHeat, sd->slot_T = kT, sd->slot_Cp = kCp;
    const int32_t extras = static_cast<int32_t>(setup_.extra.size());
    sd->n_total = kExtra + extras, sd->n_active = kExtra + extras, sd->NC = extras, sd->n_turb = 0;
    sd->first_species = kExtra;
  }

  SFluidHeatSetup setup_;
  std::vector<double> steps_, rhs_, sol_, alpha_;
  std::vector<double> kine_, kine_gcs_, var_tem_, min_rho_, min_cp_;
  std::vector<std::vector<double>> fw_rows_;
  std::vector<std::vector<int32_t>> shifts_;
  std::vector<double*> fw_table_;
};

// The exact profile (0 to 1) of a front entering a semi-infinite channel
// through a flux inlet, carried at u and spread with diffusivity D.
inline double front_profile(double x, double t, double u, double D) {
  const double s = 2.0 * std::sqrt(D * t);
  const double a = std::erfc((x - u * t) / s) / 2.0;
  const double b = std::sqrt(u * u * t / (std::numbers::pi * D)) * std::exp(-(x - u * t) * (x - u * t) / (s * s));
  const double c = (1.0 + u * x / D + u * u * t / D) / 2.0 * std::exp(u * x / D) * std::erfc((x + u * t) / s);
  return a + b - c;
}

}  // namespace coretest
