// A channel of n x 1 x n water cells between two real walls at distance
// delta from the cell centres (y sides, code -1; plain walls elsewhere),
// with the wall rows p_frw of the real walls carrying a layer thickness of
// ten cell distances, a still wall and the iteration past the laminar
// start of the wall functions. The field cannot be probed at that
// thickness, so the wall law is evaluated at the cells. Shared by the
// wall-function tests and their benchmark.
#pragma once

#include <memory>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/box_cells.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/models/v_wall_functions.h"

namespace coretest {

class WallChannel {
 public:
  static constexpr double kDelta = 1e-3, kRho = 1000.0, kMu = 1e-3, kCp = 4180.0, kPr = 7.0;
  // Value slots of the cells.
  static constexpr int kSlotVisc = 8, kSlotCp = 9, kSlotPr = 10, kSlotT = 11;

  explicit WallChannel(int32_t n) {
    SBoxCellsSetup setup;
    setup.n[0] = setup.n[2] = n;
    setup.size[1] = 2.0 * kDelta;
    setup.side_type[0] = setup.side_type[1] = setup.side_type[4] = setup.side_type[5] = 0;
    setup.values = 12;
    box_ = std::make_unique<BoxCells>(setup);
    SUBDOMAIN& sd = box_->record();
    sd.turb_model = 0;
    sd.slot_energy = 5, sd.slot_T = kSlotT, sd.slot_visc = kSlotVisc, sd.slot_Cp = kSlotCp, sd.slot_Pr = kSlotPr;
    sd.n_total = 12;
    for (int32_t i = 0; i < nFCV; ++i) SetState(pFCV[i], kRho, kMu, 1.0);
    rows_.assign(static_cast<size_t>(Face_frw.count), std::vector<double>(19, 0.0));
    for (auto& r : rows_) {
      r[2] = 10.0 * kDelta;
      row_ptrs_.push_back(r.data());
    }
    p_frw = row_ptrs_.data();
    FlowServices.wall_velocity = [](const FACE_W*, double out[3]) { out[0] = out[1] = out[2] = 0.0; };
    saved_iteration_ = CurrentIteration;
    CurrentIteration = 20;
  }
  ~WallChannel() {
    CurrentIteration = saved_iteration_;
    free_wall_function_arrays();
    p_frw = nullptr;
    WallHeatingSwitch = 0;
    flow_data_reset();
  }
  WallChannel(const WallChannel&) = delete;
  WallChannel& operator=(const WallChannel&) = delete;

  // Water (or the given density and viscosity) moving at U along x.
  static void SetState(CV* cv, double rho, double mu, double U) {
    double* s = cv->U;
    s[1] = rho * U, s[4] = rho, s[kSlotT] = 293.0, s[kSlotVisc] = mu, s[kSlotCp] = kCp, s[kSlotPr] = kPr;
  }
  BoxCells& box() { return *box_; }

 private:
  int32_t saved_iteration_ = 0;
  std::unique_ptr<BoxCells> box_;
  std::vector<std::vector<double>> rows_;
  std::vector<double*> row_ptrs_;
};

}  // namespace coretest
