// Feeding the flow-parameter evaluators: a region of ideal-gas air with one
// cell whose state the tests set slot by slot, a few w-faces with their
// boundary kinds, wall numbers and boundary-layer records, and the flow
// data and services that the flow numerics would provide.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "common/flowpar/c_refparams.h"
#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/v_calc_params.h"
#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "properties/prop_fixture.h"

namespace flowtest {

inline constexpr double kAirGamma = 1.4;
inline constexpr double kAirM = 0.02896;

class FlowTest : public proptest::PropTest {
 protected:
  void SetUp() override {
    PropTest::SetUp();
    clear_flow_state();
    Geometries.default_type = 0;  // cells without a geometry entry are fluid
    make_substances(1);
    proptest::make_gas(&FSubst[0], kAirGamma, kAirM, 1.8e-5, 0.026);
    add_region({0});
    region(0).turb_model = 0;
    region(0).n_total = region(0).slot_fmu + 1;
    region(0).state_size = region(0).n_total;
    region(0).slot_extra = -1;
    publish();
    cell(0)->partial = -1;
    U()[4] = 1.2;
    U()[region(0).first_species] = 1.2;
    U()[region(0).slot_fmu] = 1.0;
  }
  void TearDown() override {
    clear_flow_state();
    Geometries.default_type = 1;
    PropTest::TearDown();
  }

  static void clear_flow_state() {
    ub_reset();
    RefParams.Free();
    RefParams.hasRefPressure = RefParams.hasWallConstant = RefParams.hasDensityConstant = 0;
    refparams_set_project(nullptr);
    flow_data_reset();
    Fw_total = nullptr;
    nFw_total = 0;
    fw_WType = nullptr;
    Face_fs = {};
    Face_frw = {};
    Face_srw = {};
    Face_sw = {};
    Face_ss = {};
    solid_conduction_flag = 0;
    solids_only_flag = 0;
  }

  double* U() { return state(0); }
  const SUBDOMAIN& sd() { return region(0); }
  int32_t k() { return region(0).slot_energy + 1; }

  // Sets the momentum for the solved velocity (ux, uy, uz) at the cell's density.
  void set_velocity(double ux, double uy = 0.0, double uz = 0.0) {
    U()[1] = U()[4] * ux;
    U()[2] = U()[4] * uy;
    U()[3] = U()[4] * uz;
  }

  // A query point at the cell (point preloaded when given).
  SFpInfo at_cell(const double* point = nullptr) {
    SFpInfo p;
    p.cv = cell(0);
    if (point != nullptr) {
      for (int a = 0; a < 3; ++a) p.point[a] = point[a];
      p.pointValid = 1;
    }
    return p;
  }

  // An evaluator at a fresh query point of the cell.
  double eval(fpar_eval_fn f, const double* point = nullptr) {
    SFpInfo p = at_cell(point);
    return f(&p);
  }

  // `n` w-faces between an optional solid cell (null) and the fluid cell,
  // with normal +z, all of kind `kind`; face i has wall number i when
  // `walls`. Boundary-layer records are zero until set.
  void make_faces(int n, int8_t kind, bool walls = true) {
    faces_.assign(n, FACE_W{});
    kinds_.assign(n, kind);
    wall_map_.assign(n, -1);
    bl_.assign(static_cast<size_t>(n) * BL_MIN_STRIDE, 0.0);
    for (int i = 0; i < n; ++i) {
      FACE_W& f = faces_[i];
      f.fid = i;
      f.r_cv = cell(0);
      f.area = 1.0;
      f.normal[2] = 1.0;
      f.type = FW_FS;
      if (walls) wall_map_[i] = i;
    }
    Fw_total = faces_.data();
    nFw_total = n;
    fw_WType = kinds_.data();
    FaceFlow.wall_map = wall_map_.data();
    FaceFlow.bl = bl_.data();
    FaceFlow.bl_stride = BL_MIN_STRIDE;
    FaceFlow.n_walls = n;
  }

  // Lists every face as a real wall (fid_frw) and as a fluid-solid face.
  void list_faces() {
    face_ptrs_.clear();
    fid_map_.assign(faces_.size(), 0);
    for (size_t i = 0; i < faces_.size(); ++i) {
      face_ptrs_.push_back(&faces_[i]);
      fid_map_[i] = static_cast<int32_t>(i);
    }
    Face_frw = {face_ptrs_.data(), static_cast<int32_t>(faces_.size()), fid_map_.data()};
    Face_fs = {face_ptrs_.data(), static_cast<int32_t>(faces_.size()), fid_map_.data()};
  }

  double* record(int wall) { return bl_.data() + static_cast<size_t>(wall) * BL_MIN_STRIDE; }
  FACE_W* face(int i) { return &faces_[i]; }

  // A wall place with its face values (q, tau).
  SFpInfo at_face(int i, double q, double tau) {
    SFpInfo p;
    p.face = face(i);
    p.Usurf[0] = q;
    p.Usurf[1] = tau;
    p.UsurfValid = 1;
    return p;
  }

 private:
  std::vector<FACE_W> faces_;
  std::vector<FACE_W*> face_ptrs_;
  std::vector<int8_t> kinds_;
  std::vector<int32_t> wall_map_;
  std::vector<int32_t> fid_map_;
  std::vector<double> bl_;
};

}  // namespace flowtest
