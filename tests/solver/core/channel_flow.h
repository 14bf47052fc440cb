// A channel of 0.01 m fluid cells of air (rho 1.2, mu 1.8e-5) along x,
// fed through a flux opening at x- and left through a pressure opening at
// x+, with the per-cell, per-face and per-subdomain arrays of the step
// (local steps, face momentum, accuracy scales, pressure vectors) held by
// the fixture. One subdomain, reference velocity 1 m/s, reference density
// 1.2, steady, iteration 0, Courant factor 1.
#pragma once

#include <memory>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_accuracy.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/opening_box.h"

namespace coretest {

class ChannelFlow {
 public:
  static constexpr int kVisc = 6, kTemp = 7;

  // n x cross x cross cells, periodic across when asked; the cells move at
  // `speed` and the inlet carries 1.2 `inflow` kg/(m^2 s).
  ChannelFlow(int32_t n, int32_t cross, double speed, double inflow, bool periodic_across = false) {
    SBoxCellsSetup s;
    s.n[0] = n;
    s.n[1] = s.n[2] = cross;
    if (periodic_across) s.periodic[1] = s.periodic[2] = 1;
    for (double& h : s.size) h = 0.01;
    s.values = 10;
    s.side_type[0] = 3;
    s.side_type[1] = 4;
    box_ = std::make_unique<OpeningBox>(s, true);
    SUBDOMAIN& sd = box_->record();
    sd.slot_visc = kVisc;
    sd.slot_T = kTemp;
    sd.turb_model = -1;
    sd.MWS = 1.0;
    sd.rho_ref = 1.2;
    for (int32_t i = 0; i < nFCV; ++i) {
      double* U = pFCV[i]->U;
      U[1] = 1.2 * speed;
      U[4] = 1.2;
      U[kVisc] = 1.8e-5;
      U[kTemp] = 293.0;
      U[kTemp + 1] = 1005.0;
    }
    for (int32_t o = 0; o < Face_fo.count; ++o) {
      const bool inlet = OpeningBox::face(o)->get_brick_side() == 0;
      box_->uwn(o) = inlet ? 1.2 * inflow : -1.2 * speed;
      box_->inlet(o) = inlet ? 1 : 0;
      box_->fw_row(o)[4] = 1.2;
    }
    tau_.assign(nFCV, 0.0);
    rhs_.assign(nFCV, 0.0);
    sol_.assign(nFCV, 0.0);
    tau = tau_.data();
    rhs = rhs_.data();
    sol = sol_.data();
    mf_.assign(Fa_fluid.count, 0.0);
    for (int32_t f = 0; f < Fa_fluid.count; ++f)
      if (Fa_fluid.faces[f].get_axis() == 0) mf_[f] = 1.2 * speed;
    Mf = mf_.data();
    scales_.assign(6, 0.0);
    Var_KinE = &scales_[0];
    Var_KinE_GCS = &scales_[1];
    Var_Tem = &scales_[2];
    MinRho = &scales_[3];
    MinCp = &scales_[4];
    MWS = &scales_[5];
    CourantFactor = 1.0;
    CurrentIteration = 0;
  }
  ~ChannelFlow() {
    tau = rhs = sol = Mf = nullptr;
    Var_KinE = Var_KinE_GCS = Var_Tem = MinRho = MinCp = MWS = nullptr;
  }
  ChannelFlow(const ChannelFlow&) = delete;
  ChannelFlow& operator=(const ChannelFlow&) = delete;

  void Scales() {
    calc_variation_ranges(Var_KinE, Var_KinE_GCS, Var_Tem, MinRho, MinCp);
    calc_velocity_scale();
  }
  OpeningBox& box() { return *box_; }
  std::vector<double>& tau_values() { return tau_; }
  std::vector<double>& mf() { return mf_; }

 private:
  std::unique_ptr<OpeningBox> box_;
  std::vector<double> tau_, rhs_, sol_, mf_, scales_;
};

}  // namespace coretest
