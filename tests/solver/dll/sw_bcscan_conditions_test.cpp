// Boundary conditions prepared on their faces: flow-rate scaling of the
// three flow kinds against the current flux through the faces, and the
// profile normalisation, on two faces of area 1 facing +x that both carry
// the condition, beside a face without any.
#include "solver/dll/sw_bcscan_conditions.h"

#include <gtest/gtest.h>

#include <string>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/dll/sw_goalscan.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/fakes/fake_items.h"

namespace {

// The current condition values of every face: mass flux along x, density.
double MassFlux = 0.0, Density = 1.0;

int32_t fake_bc_values(const FACE_W*, double values[FACE_BC_VALUES]) {
  values[1] = MassFlux;
  values[4] = Density;
  return 0;
}

class ConditionsOnFaces : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pProjectData = new ProjectData();
    for (int32_t f = 0; f < 3; ++f) {
      faces_[f] = FACE_W{};
      faces_[f].fid = f;
      faces_[f].area = 1.0;
      faces_[f].normal[0] = 1.0;
      pointers_[f] = &faces_[f];
    }
    Face_fw.faces = Face_fs.faces = pointers_;
    Face_fw.count = Face_fs.count = 3;
    FlowServices.face_bc_values = fake_bc_values;
    g_pProjectData->boundaryConditions.Create(1);
    bc().scanValues[0] = 2.0;  // the projected area of its two faces
    for (int32_t f = 0; f < 2; ++f) {
      double* d = nullptr;
      ASSERT_TRUE(g_pProjectData->faceConditions.Append(f, &bc(), 0, 3, &d));
      d[0] = 1.0;
    }
  }
  void TearDown() override {
    flow_data_reset();
    Face_fw = SFaceList{};
    Face_fs = SFaceList{};
    TransientRun = 0;
    delete g_pProjectData;
    g_pProjectData = nullptr;
  }
  static CBoundaryCondition& bc() { return g_pProjectData->boundaryConditions[0]; }
  static void ClearParams() {
    for (auto& [id, value] : bc().params) delete value;
    bc().params.clear();
  }
  static void SetParam(int32_t id, double value) {
    bc().AddZeroParam(id);
    CDependency* dependency = nullptr;
    ASSERT_TRUE(bc().GetParam(id, &dependency));
    dependency->constant = value;
  }
  std::string RunLog() const { return log_.Text(); }

  intaketest::RunLog log_;
  FACE_W faces_[3];
  FACE_W* pointers_[3];
};

// Kind 0 mass flow (108), kind 1 volume flow (109), kind 2 velocity (106):
// the scale brings the flux through the faces to the prescribed total;
// the target is the volume flow, the mean velocity or the velocity.
TEST_F(ConditionsOnFaces, FlowRatesScaleToThePrescribedTotal) {
  struct Case {
    int32_t kind, param;
    double value, massFlux, density;
    double scale, target;
  } cases[] = {
      {0, 108, 2.0, 2.0, 1.0, 0.5, 2.0},   // 2 kg/s requested, 4 kg/s through the faces
      {0, 108, 2.0, 2.0, 2.0, 0.5, 1.0},   // the same at density 2: 1 m^3/s
      {1, 109, 3.0, 2.0, 2.0, 1.5, 1.5},   // 3 m^3/s against 2
      {2, 106, 0.5, 2.0, 1.0, 0.25, 0.5},  // 0.5 m/s over 2 m^2 against 4 m^3/s
      {0, 108, 2.0, 0.0, 1.0, 1.0, 2.0},   // no flux yet: no scale
      {7, 108, 2.0, 2.0, 1.0, 0.0, 0.0},   // other kinds prescribe nothing; the sums reset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " flux " << c.massFlux << " density " << c.density);
    ClearParams();
    bc().bcKind = c.kind;
    bc().slot79Flag = 1;
    bc().accumulators[5] = 9.0;
    SetParam(c.param, c.value);
    MassFlux = c.massFlux;
    Density = c.density;
    ASSERT_EQ(CollectBoundaryConditions(1), 1);
    EXPECT_DOUBLE_EQ(bc().accumulators[4], c.scale);
    EXPECT_DOUBLE_EQ(bc().accumulators[5], c.target);
  }
}

// Without the flow-rate flag, or at a later iteration of a steady run, or
// of a transient run for a condition that does not change in time, the
// scale is left alone; a time-dependent condition of a transient run is
// scaled again.
TEST_F(ConditionsOnFaces, WhenTheScaleIsComputedAgain) {
  struct Case {
    int32_t flag, initial, transient;
    uint8_t timeDependent;
    double scale;
  } cases[] = {{0, 1, 0, 0, 7.0}, {1, 0, 0, 1, 7.0}, {1, 0, 1, 0, 7.0}, {1, 0, 1, 1, 0.5}};
  SetParam(108, 2.0);
  MassFlux = 2.0;
  Density = 1.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flag << c.initial << c.transient << int(c.timeDependent));
    bc().slot79Flag = c.flag;
    bc().timeDependent = c.timeDependent;
    bc().accumulators[4] = 7.0;
    TransientRun = c.transient;
    ASSERT_EQ(CollectBoundaryConditions(c.initial), 1);
    EXPECT_DOUBLE_EQ(bc().accumulators[4], c.scale);
  }
}

// A profile that integrates to 2 over the faces gets the scale 0.5; one
// that integrates to 0 keeps 1 and says so.
TEST_F(ConditionsOnFaces, ProfilesAreNormalisedOnce) {
  SetParam(1036, 2.0);
  ASSERT_EQ(CollectBoundaryConditions(1), 1);
  EXPECT_DOUBLE_EQ(bc().accumulators[4], 0.5);
  bc().name = L"Inlet Velocity 1";
  ClearParams();
  SetParam(1036, 0.0);
  ASSERT_EQ(CollectBoundaryConditions(1), 1);
  EXPECT_DOUBLE_EQ(bc().accumulators[4], 1.0);
  EXPECT_NE(RunLog().find("the profile of BC 'Inlet Velocity 1' integrates to 0"), std::string::npos) << RunLog();
}

}  // namespace

namespace {

// Which scan modes a face still admits, by the conditions it has.
TEST_F(ConditionsOnFaces, FacesAdmitFeaturesByTheConditionsTheyHave) {
  CFan fan;
  CSource source;
  CBoundaryCondition directed;
  directed.index = 601;
  ASSERT_TRUE(g_pProjectData->faceConditions.Append(2, &source, 0, 1));
  struct Case {
    const FACE_W* face;
    const char* has;
    bool admits[7];
  } cases[] = {
      {&faces_[2], "a source", {true, true, true, true, true, true, true}},
      {&faces_[0], "a condition numbered 0", {false, false, false, true, true, true, false}},
  };
  for (const Case& c : cases) {
    for (int32_t mode = 0; mode < 7; ++mode)
      EXPECT_EQ(FaceAcceptsFeature(c.face, mode), c.admits[mode]) << c.has << ", mode " << mode;
  }
  EXPECT_TRUE(FaceAcceptsFeature(&faces_[2], kScanSurfaceSources));
  ASSERT_TRUE(g_pProjectData->faceConditions.Append(2, &fan, 0, 4));
  EXPECT_FALSE(FaceAcceptsFeature(&faces_[2], kScanSurfaceSources));
  EXPECT_FALSE(FaceAcceptsFeature(&faces_[2], kScanBodyConditions));
  EXPECT_TRUE(FaceAcceptsFeature(&faces_[2], kScanRadiation));
  FACE_W bare{};
  bare.fid = 40;
  ASSERT_TRUE(g_pProjectData->faceConditions.Append(40, &directed, 0, 3));
  EXPECT_FALSE(FaceAcceptsFeature(&bare, kScanSurfaceSources));
  EXPECT_TRUE(FaceAcceptsFeature(&bare, kScanThermalResistances));
}

}  // namespace
