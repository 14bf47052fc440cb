// The heat fluxes of solid faces: real walls of solids without fluid, and
// solid-solid contact faces with the laws that act on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/fpar_scan.h"
#include "common/flowpar/v_flow_data.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_tsolid.h"
#include "solver/core/solid_box.h"

namespace {

using coretest::SolidBox;
using coretest::SSolidBoxSetup;

constexpr double kLambda = 237.0;
int32_t g_law_fid = -1;  // the one face the fake heat law acts on

int heat_law_on_one_face(const FACE_W* face, double* a, double* b) {
  if (face->fid != g_law_fid) return 0;
  *a = 5.0;
  *b = 0.1;
  return 1;
}

// The face loses 50 (T - 300) W/m^2: heat in a - b T.
int loses_to_300(const FACE_W* face, double* a, double* b) {
  if (face->fid != g_law_fid) return 0;
  *a = 50.0 * 300.0;
  *b = 50.0;
  return 1;
}
int radiates_to_300(const FACE_W* face, double, double* a, double* b) { return loses_to_300(face, a, b); }

// 2 x 2 x 1 solid cells of 1 m with a contact plane between the x layers:
// a given temperature on x-, a given heat flux on x+, adiabatic elsewhere.
// Temperatures 310 K in the low layer, 300 K in the high one.
class SolidFlowU : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    SSolidBoxSetup s;
    s.n[0] = s.n[1] = 2;
    s.contact_plane = 1;
    s.side_kind[0] = -1;
    s.side_kind[1] = -3;
    s.materials = {{kLambda, 2700.0, 900.0}};
    box_ = std::make_unique<SolidBox>(s);
    for (int32_t i = 0; i < nSCV; ++i) pSCV[i]->Us[SOLID_TEMPERATURE_SLOT] = i % 2 == 0 ? 310.0 : 300.0;
    for (int32_t fid = 0; fid < nFw_total; ++fid) {
      FACE_W* f = &Fw_total[fid];
      rows_.push_back({fw_WType[fid] == -1 ? 290.0 : 50.0, 0.0});
      if (fw_WType[fid] == -10) ss_.push_back(f);
      else if (fw_WType[fid] < 0) srw_.push_back(f);
    }
    for (auto& r : rows_) row_ptrs_.push_back(r.data());
    fw_U = row_ptrs_.data();
    List(&Face_srw, srw_, &srw_map_);
    List(&Face_ss, ss_, &ss_map_);
    srw_out_.assign(srw_.size(), -1.0);
    ss_out_.assign(2 * ss_.size(), -1.0);
    FlowU_srw = srw_out_.data();
    FlowU_ss = ss_out_.data();
    FlowU_count[FLOWU_SRW] = static_cast<int32_t>(srw_out_.size());
    FlowU_count[FLOWU_SS] = static_cast<int32_t>(ss_out_.size());
    FlowServices.face_heat_law = heat_law_on_one_face;
  }
  void TearDown() override {
    FlowU_srw = FlowU_ss = nullptr;
    FlowU_count[FLOWU_SRW] = FlowU_count[FLOWU_SS] = 0;
    FlowU_ss_layout = 1;
    Face_srw = SFaceList{};
    Face_ss = SFaceList{};
    fw_U = nullptr;
    g_law_fid = -1;
    flow_data_reset();
    box_.reset();
    LogTest::TearDown();
  }
  static void List(SFaceList* list, std::vector<FACE_W*>& faces, std::vector<int32_t>* map) {
    map->assign(static_cast<size_t>(nFw_total), -1);
    for (size_t k = 0; k < faces.size(); ++k) (*map)[faces[k]->fid] = static_cast<int32_t>(k);
    list->faces = faces.data();
    list->count = static_cast<int32_t>(faces.size());
    list->fid_map = map->data();
  }

  std::unique_ptr<SolidBox> box_;
  std::vector<std::vector<double>> rows_;
  std::vector<double*> row_ptrs_;
  std::vector<FACE_W*> srw_, ss_;
  std::vector<int32_t> srw_map_, ss_map_;
  std::vector<double> srw_out_, ss_out_;
};

// Given temperature: the conduction lambda A / (h/2) over A between the
// cell and the wall; given flux: the stored value; the heat a face law
// brings in, a - b T at the solid's temperature, is taken off.
TEST_F(SolidFlowU, RealWallsOfSolids) {
  g_law_fid = srw_[0]->fid;
  ASSERT_EQ(fw_WType[g_law_fid], -1);
  EXPECT_EQ(calc_FlowU_0(), 2);
  for (size_t k = 0; k < srw_.size(); ++k) {
    SCOPED_TRACE(k);
    const double T = srw_[k]->l_cv->Us[SOLID_TEMPERATURE_SLOT];
    double expected = fw_WType[srw_[k]->fid] == -1 ? 2.0 * kLambda * (T - 290.0) : 50.0;
    if (srw_[k]->fid == g_law_fid) expected -= 5.0 - 0.1 * T;
    EXPECT_NEAR(srw_out_[k], expected, 1e-9);
  }
}

// A run of heat conduction only keeps no state in its fluid cells (no
// subdomain, no temperature): a real wall between such a cell and a solid
// gives no fluid-side flux, and its solid side is the wall of the solid
// alone.
TEST_F(SolidFlowU, WallsOfFluidWithoutStateAreWallsOfTheSolid) {
  calc_FlowU_0();
  const std::vector<double> alone = srw_out_;
  FACE_W* wall = srw_[0];
  ASSERT_EQ(fw_WType[wall->fid], -1);
  CV air{};
  air.id = 0;  // a valid fluid cell of a run that solves no flow
  CV* const solid_side = wall->r_cv;
  wall->r_cv = &air;
  std::vector<FACE_W*> walls{wall};
  std::vector<int32_t> map;
  List(&Face_frw, walls, &map);
  std::vector<double> frw_out(static_cast<size_t>(FlowU_stride), -1.0);
  FlowU_frw = frw_out.data();
  FlowU_count[FLOWU_FRW] = FlowU_stride;
  std::fill(srw_out_.begin(), srw_out_.end(), -1.0);
  calc_FlowU_0();
  EXPECT_EQ(frw_out[0], 0.0);
  for (size_t k = 0; k < srw_.size(); ++k) EXPECT_EQ(srw_out_[k], alone[k]) << k;
  wall->r_cv = solid_side;
  Face_frw = SFaceList{};
  FlowU_frw = nullptr;
  FlowU_count[FLOWU_FRW] = 0;
}

// A law that loses h (T - 300) with h = 50 W/m^2 K (heat in a - b T with
// a = 300 h, b = h), as the condition's heat law or as radiation, on the
// given-flux face (50 W/m^2 out): the flux taken off that face and the
// flux through the face temperature law of the solid's stencils both are
// 50 + h (T - 300), as the solid temperature matrix takes such a law.
TEST_F(SolidFlowU, AWallLawLosesTheSameHeatOnBothSides) {
  size_t k = 0;
  while (k < srw_.size() && fw_WType[srw_[k]->fid] != -3) ++k;
  ASSERT_LT(k, srw_.size());
  FACE_W* face = srw_[k];
  CV* cell = face->l_cv;
  const double T = cell->Us[SOLID_TEMPERATURE_SLOT], h = 50.0, expected = 50.0 + h * (T - 300.0);
  cell->U[SOLID_TEMPERATURE_SLOT] = T;
  g_law_fid = face->fid;
  const int32_t geometryType = Geometries.pGeom[0].type;
  Geometries.pGeom[0].type = 1;  // the solid radiates
  for (const bool radiation : {false, true}) {
    SCOPED_TRACE(radiation ? "radiation" : "heat law");
    RadiationRun = radiation ? 1 : 0;
    FlowServices.face_heat_law = radiation ? nullptr : loses_to_300;
    FlowServices.radiation_law = radiation ? radiates_to_300 : nullptr;
    calc_FlowU_0();
    EXPECT_NEAR(srw_out_[k], expected, 1e-9);
    const double delta = face->get_dist_cv0(), G = kLambda / delta;
    const STsWallLaw law = wface_temperature(face, cell, delta);
    const double Tw = law.c_cell * T + law.constant;
    EXPECT_NEAR(G * (T - Tw), expected, 1e-9);
  }
  RadiationRun = 0;
  Geometries.pGeom[0].type = geometryType;
}

// The contact flux of both faces of the plane; a face law needs a value
// per side: with one value per face it is reported and left out while
// every face keeps its contact flux, with two it is split by the sides'
// conductivities.
TEST_F(SolidFlowU, ContactFacesAndTheirLaw) {
  ASSERT_EQ(ss_.size(), 2u);
  const double contact = kLambda * (310.0 - 300.0);
  g_law_fid = ss_[0]->fid;
  FlowU_count[FLOWU_SS] = 2;  // one value per face
  calc_FlowU_0();
  EXPECT_NE(log_text().find("Error in source/SOLVER/solver/c_flowu(292)\n"), std::string::npos);
  EXPECT_NEAR(ss_out_[0], contact, 1e-9);
  EXPECT_NEAR(ss_out_[1], contact, 1e-9);
  FlowU_ss_layout = 2;
  FlowU_count[FLOWU_SS] = 4;
  calc_FlowU_0();
  const double d = 5.0 - 0.1 * 310.0;
  EXPECT_NEAR(ss_out_[0], contact - d / 2.0, 1e-9);
  EXPECT_NEAR(ss_out_[1], contact + d / 2.0, 1e-9);
  EXPECT_NEAR(ss_out_[2], contact, 1e-9);
  EXPECT_NEAR(ss_out_[3], contact, 1e-9);
}

}  // namespace

// The goal pass hands the fluxes to the field scan: a solid wall's place
// reads its own flux, a contact face's the flux seen from its first cell.
// An array shorter than its face list is not handed over.
TEST_F(SolidFlowU, TheFieldScanReadsTheFluxesOfTheSolidFaces) {
  calc_FlowU_0();
  const int bound = bind_wall_values();
  EXPECT_EQ(bound, 2 | 4);
  SFpInfo p;
  for (size_t k = 0; k < srw_.size(); ++k) {
    p.face = srw_[k];
    set_Usurf(&p, 0);
    EXPECT_EQ(p.Usurf[0], srw_out_[k]) << k;
  }
  p.face = ss_[0];
  set_Usurf(&p, 0);
  EXPECT_EQ(p.Usurf[0], ss_out_[0]);
  unbind_wall_values(bound);
  EXPECT_EQ(ScanFlow.wall_q, nullptr);
  EXPECT_EQ(ScanFlow.iface_q, nullptr);
  --FlowU_count[FLOWU_SRW];
  EXPECT_EQ(bind_wall_values() & 2, 0);
  unbind_wall_values(4);
}
