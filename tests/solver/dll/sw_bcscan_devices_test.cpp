// Internal fans and heat exchangers: the outlet condition takes the mean
// inlet state and a flow relaxed towards the device curve.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "solver/core/box_cells.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/dll/sw_bcscan_conditions.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"
#include "solver/fakes/fake_items.h"
#include "properties/prop_fixture.h"

namespace {

// Two cells of water at 300 K; the x-low wall of the first is the device's
// inlet (1 m^2), the x-high wall of the second its outlet.
class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hot side reads the cells' wall temperature: a table of wall
    // temperatures that a run before left would answer for these faces.
    UbData.Free();
    coretest::SBoxCellsSetup setup;
    setup.n[0] = 2;
    setup.values = 10;  // room for two species
    box_ = std::make_unique<coretest::BoxCells>(setup);
    SUBDOMAIN& sd = box_->record();
    sd.turb_model = -1;
    sd.slot_T = 5;
    sd.slot_Cp = 6;
    for (int32_t i = 0; i < 2; ++i) {
      CV* cv = box_->cell(i, 0, 0);
      cv->U[4] = 1000.0;
      cv->U[5] = 300.0 + i;
      cv->U[6] = 4000.0;
    }
    ProjectData& data = *(g_pProjectData = new ProjectData());
    data.boundaryConditions.Create(2);
    Condition(kOutlet, 0);
    Condition(kInlet, 100);
    Attach(0, kInlet);
    Attach(1, kOutlet);
  }
  void TearDown() override {
    delete g_pProjectData;
    g_pProjectData = nullptr;
    CurrentIteration = 0;
    box_.reset();
  }
  static constexpr int32_t kOutlet = 0, kInlet = 1;
  CBoundaryCondition& bc(int32_t i) { return g_pProjectData->boundaryConditions[i]; }
  void Condition(int32_t i, int32_t kind) {
    bc(i).name = L"Device 1";
    bc(i).bcKind = kind;
    for (int32_t id : {1, 108, 203, 204}) bc(i).AddZeroParam(id);
  }
  // The x wall of cell `i` on its outer side carries condition `c`.
  void Attach(int32_t i, int32_t c) {
    for (int32_t f = 0; f < nFw_total; ++f)
      if (Fw_total[f].r_cv == box_->cell(i, 0, 0) && Fw_total[f].type == FW_FE + (i == 0 ? 0 : 1)) {
        double* d = nullptr;
        ASSERT_TRUE(g_pProjectData->faceConditions.Append(Fw_total[f].fid, &bc(c), 0, 3, &d));
        d[0] = i == 0 ? 1.0 : -1.0;
      }
  }
  void Fan(double curve) {
    ProjectData& data = *g_pProjectData;
    data.fanCurves.Create(1);
    data.fanCurves[0].constant = curve;
    data.fanCurves[0].curveKind = 0;
    data.fans.Create(1);
    data.fans[0].name = L"Device 1";
    data.fans[0].fanType = 2;
    data.fans[0].curveIndex = 0;
  }
  double Value(int32_t c, int32_t id) {
    CDependency* p = nullptr;
    return bc(c).GetParam(id, &p) ? p->constant : -1.0;
  }

  intaketest::RunLog log_;
  std::unique_ptr<coretest::BoxCells> box_;
};

TEST_F(Devices, TheOutletFlowRelaxesTowardsTheFanCurve) {
  Fan(1.0);
  const double expected[3] = {0.1, 0.19, 0.271};
  for (double flow : expected) {
    EXPECT_EQ(CollectBoundaryConditions(0), 1);
    EXPECT_NEAR(Value(kOutlet, 108), flow, 1e-12);
    EXPECT_NEAR(Value(kInlet, 108), flow, 1e-12);
  }
  EXPECT_EQ(Value(kOutlet, 1), 300.0) << "the mean inlet temperature";
  double density = 0.0;
  std::memcpy(&density, &bc(kOutlet).scanWords[1], sizeof density);
  EXPECT_EQ(density, 1000.0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(bc(kOutlet).scanWords)[0], 1);
}

// With openings only the flux openings (code 3) are device faces: device
// faces of that code relax towards the curve as without openings, those
// of any other code carry nothing.
TEST_F(Devices, WithOpeningsOnlyFluxOpeningsCarryTheDeviceFlow) {
  const struct {
    int8_t code;
    double flow;
  } cases[] = {{3, 0.1}, {4, 0.0}};
  std::vector<FACE_W*> openings;
  for (int32_t f = 0; f < nFw_total; ++f)
    if (g_pProjectData->faceConditions.Find(Fw_total[f].fid) != nullptr) openings.push_back(&Fw_total[f]);
  ASSERT_EQ(openings.size(), 2u);
  std::vector<int8_t> codes(static_cast<size_t>(nFw_total), 0);
  // The box's own opening list and wall codes come back for its release.
  const SFaceList box_openings = Face_fo;
  int8_t* const box_codes = fw_WType;
  fw_WType = codes.data();
  Face_fo.faces = openings.data();
  Face_fo.count = 2;
  Fan(1.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    for (const FACE_W* w : openings) codes[static_cast<size_t>(w->fid)] = c.code;
    for (int32_t i : {kOutlet, kInlet}) {
      CDependency* flow = nullptr;
      ASSERT_TRUE(bc(i).GetParam(108, &flow));
      flow->constant = 0.0;
    }
    EXPECT_EQ(CoupleDevices(), 1);
    EXPECT_NEAR(Value(kOutlet, 108), c.flow, 1e-12);
    EXPECT_NEAR(Value(kInlet, 108), c.flow, 1e-12);
  }
  Face_fo = box_openings;
  fw_WType = box_codes;
}

// Humid air carries its relative humidity across a fan: the outlet takes
// the inlet's area mean of the humidity with the pressure and temperature
// it was taken at; where the humidity is not defined (below the water
// table) nothing is added.
TEST_F(Devices, HumidAirCarriesItsHumidityAcrossAFan) {
  FSubst = alloc_fluid_substances(2);
  ASSERT_NE(FSubst, nullptr);
  nFSubst = 2;
  proptest::make_water(&FSubst[0]);
  proptest::make_gas(&FSubst[1], 1.4, 0.028966, 1.8e-5, 0.026);
  FSubdomainSubst = static_cast<FLUID_SUBST***>(m_calloc(1, sizeof(FLUID_SUBST**), mem__substance__FSubdomainSubst));
  FSubdomainSubst[0] = static_cast<FLUID_SUBST**>(m_calloc(2, sizeof(FLUID_SUBST*), mem__substance__FSubdomainSubst));
  FSubdomainSubst[0][0] = &FSubst[0];
  FSubdomainSubst[0][1] = &FSubst[1];
  SUBDOMAIN& sd = box_->record();
  sd.STEAM = 2;
  sd.NC = 2;
  sd.first_species = 8;
  bc(kOutlet).concentrationCount = 2;
  bc(kOutlet).concentrations = std::make_unique<CDependency[]>(2);
  for (int32_t id : {1106, 1107, 1108}) bc(kOutlet).AddZeroParam(id);
  Fan(1.0);
  CV* inlet = box_->cell(0, 0, 0);
  inlet->U[0] = 1e5;
  inlet->U[8] = 0.01 * inlet->U[4];  // 1 % water
  inlet->U[9] = 0.99 * inlet->U[4];
  int32_t defined = 0;
  const double rh = cond_relative_humidity(inlet, 300.0, &defined);
  ASSERT_EQ(defined, 1);
  ASSERT_GT(rh, 0.0);
  EXPECT_EQ(CoupleDevices(), 1);
  EXPECT_NEAR(Value(kOutlet, 1108), rh, 1e-9 * rh);
  EXPECT_NEAR(Value(kOutlet, 1106), 1e5, 1e-6);
  EXPECT_NEAR(Value(kOutlet, 1107), 300.0, 1e-9);
  EXPECT_EQ(log_.Text().find("not available"), std::string::npos);
  EXPECT_EQ(log_.Text().find("defferent number"), std::string::npos);

  inlet->U[5] = 200.0;  // below the water table: no humidity
  EXPECT_EQ(CoupleDevices(), 1);
  EXPECT_EQ(Value(kOutlet, 1108), 0.0);
  EXPECT_EQ(Value(kOutlet, 1106), 0.0);
  substance_reset();
  condens_reset();
}

// A curve below zero drives nothing back.
TEST_F(Devices, ANegativeCurveGivesNoFlow) {
  Fan(-5.0);
  EXPECT_EQ(CoupleDevices(), 1);
  EXPECT_EQ(Value(kOutlet, 108), 0.0);
}

// Without inlet faces nothing is divided and the outlet keeps its values.
TEST_F(Devices, AFanWithoutInletFacesChangesNoOutletValues) {
  g_pProjectData->faceConditions.Clear();
  Attach(1, kOutlet);
  Fan(1.0);
  for (int32_t id : {1, 203, 204}) {
    CDependency* p = nullptr;
    bc(kOutlet).GetParam(id, &p);
    p->constant = id == 1 ? 280.0 : 0.0;
  }
  EXPECT_EQ(CoupleDevices(), 1);
  EXPECT_EQ(Value(kOutlet, 1), 280.0);
  EXPECT_EQ(Value(kOutlet, 203) + Value(kOutlet, 204), 0.0);
}

// A heat exchanger's heat warms the outlet only from the tenth iteration
// on: Q / (outlet flow) / cp on top of the mean inlet temperature.
TEST_F(Devices, AHeatExchangerHeatsFromTheTenthIteration) {
  ProjectData& data = *g_pProjectData;
  data.slot371Items.Create(1);
  CSlot371Item& item = data.slot371Items[0];
  item.name = L"Device 1";
  item.curve.constant = 2.0;
  item.curve.curveKind = 0;
  item.value504.constant = 800.0;
  CurrentIteration = 5;
  EXPECT_EQ(CoupleDevices(), 1);
  EXPECT_EQ(Value(kOutlet, 1), 300.0);
  CurrentIteration = 10;
  EXPECT_EQ(CoupleDevices(), 1);
  const double flow = Value(kOutlet, 108);  // 0.2 then 0.38
  EXPECT_NEAR(flow, 0.38, 1e-12);
  EXPECT_NEAR(Value(kOutlet, 1), 300.0 + 800.0 / flow / 4000.0, 1e-9);
}

// A Peltier device: 12 W taken through its condition's face, its source's
// face at the default wall temperature; the cold side and the hot-side
// heat keep the energy balance Qh = Qc + S I (Th - Tc) + I^2 R.
TEST_F(Devices, APeltierDeviceBalancesItsHeats) {
  ProjectData& data = *g_pProjectData;
  bc(kInlet).name = L"Cooler";
  bc(kInlet).AddZeroParam(401);
  data.surfaceSources.Create(1);
  CSource& source = data.surfaceSources[0];
  source.name = L"Cooler";
  source.AddZeroParam(504);
  data.peltierDevices.Create(1);
  CPeltierDevice& device = data.peltierDevices[0];
  device.name = L"Cooler";
  device.constants = {2.0, 0.05, 0.5, 100.0};  // R, S, K, heat limit
  device.AddZeroParam(1109);
  CDependency* current = nullptr;
  device.GetParam(1109, &current);
  current->constant = 3.0;
  const FACE_W* cold = nullptr;
  for (int32_t f = 0; f < nFw_total; ++f) {
    const FACE_W& w = Fw_total[f];
    if (w.r_cv == box_->cell(0, 0, 0) && w.type == FW_FE + 0) cold = &w;
    if (w.r_cv == box_->cell(1, 0, 0) && w.type == FW_FE + 2) {
      ASSERT_TRUE(data.faceConditions.Append(w.fid, &source, 0, 1));
    }
  }
  ASSERT_NE(cold, nullptr);
  ASSERT_NE(Face_frw.fid_map, nullptr);
  const int32_t row = Face_frw.fid_map[cold->fid];
  ASSERT_GE(row, 0);
  std::vector<double> flux(static_cast<size_t>(Face_frw.count * FlowU_stride), 0.0);
  flux[static_cast<size_t>(row * FlowU_stride)] = -12.0;
  FlowU_frw = flux.data();
  FlowU_count[FLOWU_FRW] = static_cast<int32_t>(flux.size());
  EXPECT_EQ(PlacePeltierDevices(), 1);
  FlowU_frw = nullptr;
  FlowU_count[FLOWU_FRW] = 0;
  const double Th = 293.2, I = 3.0, S = 0.05, K = 0.5, R = 2.0, Qc = 12.0;
  const double Tc = Value(kInlet, 401);
  EXPECT_NEAR(Tc, (Qc + 0.5 * I * I * R + K * Th) / (S * I + K), 1e-9);
  CDependency* heat = nullptr;
  source.GetParam(504, &heat);
  EXPECT_NEAR(heat->constant, Qc + S * I * (Th - Tc) + I * I * R, 1e-9);
  EXPECT_EQ(device.sums[1], Qc);
}

// A heat beyond the device's limit is held at the limit, either way.
TEST_F(Devices, APeltierHeatIsHeldWithinTheLimit) {
  ProjectData& data = *g_pProjectData;
  data.surfaceSources.Create(1);
  data.surfaceSources[0].name = L"Device 1";
  data.peltierDevices.Create(1);
  CPeltierDevice& device = data.peltierDevices[0];
  device.name = L"Device 1";
  device.constants = {1.0, 0.1, 1.0, 5.0};
  for (int32_t f = 0; f < nFw_total; ++f)
    if (Fw_total[f].r_cv == box_->cell(1, 0, 0) && Fw_total[f].type == FW_FE + 2) {
      ASSERT_TRUE(data.faceConditions.Append(Fw_total[f].fid, &data.surfaceSources[0], 0, 1));
    }
  for (const double q : {40.0, -40.0}) {
    std::vector<double> flux(static_cast<size_t>(Face_frw.count * FlowU_stride), -q);
    FlowU_frw = flux.data();
    FlowU_count[FLOWU_FRW] = static_cast<int32_t>(flux.size());
    EXPECT_EQ(PlacePeltierDevices(), 1);
    FlowU_frw = nullptr;
    FlowU_count[FLOWU_FRW] = 0;
    EXPECT_EQ(device.sums[1], q > 0 ? 5.0 : -5.0);
  }
}

// A device whose name has no boundary condition takes part in nothing.
TEST_F(Devices, APeltierDeviceWithoutItsConditionIsSkipped) {
  g_pProjectData->peltierDevices.Create(1);
  g_pProjectData->peltierDevices[0].name = L"Nothing";
  EXPECT_EQ(PlacePeltierDevices(), 1);
  EXPECT_EQ(g_pProjectData->peltierDevices[0].condition, nullptr);
  EXPECT_NE(log_.Text().find("cannot find boundary condition\n"), std::string::npos);
}

}  // namespace
