// The run configuration read from a scripted project: the domain sides
// that the project's domain-side mask marks as symmetry planes reach the
// radiation of the run, whose rays then mirror there.
#include "solver/core/loop/b_read_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "blockfile/test_support.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/rad_classes.h"
#include "hostapi/ISubstanceDB.h"
#include "services/fake_host.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/rad_plates.h"
#include "solver/core/models/radiation/v_radiation_driver.h"
#include "solver/dll/s_global.h"

namespace {

// A database without substances: the configuration asks it only for the
// species and solids the settings name (none here).
class EmptyDatabase : public qv::ComObject<ISubstanceDB> {
 public:
  HRESULT GetGases(ISubstanceCollection** c) override { return None(c); }
  HRESULT GetLiquids(ISubstanceCollection** c) override { return None(c); }
  HRESULT GetSolids(ISubstanceCollection** c) override { return None(c); }
  HRESULT GetNonNewtonianLiquids(ISubstanceCollection** c) override { return None(c); }
  HRESULT GetRealGases(ISubstanceCollection** c) override { return None(c); }
  HRESULT GetCompressibleLiquids(ISubstanceCollection** c) override { return None(c); }

 private:
  static HRESULT None(ISubstanceCollection** c) {
    *c = nullptr;
    return E_FAIL;
  }
};

// The slots the configuration reads: the three settings blocks (the
// domain-side mask in the integer block), the switches and the database.
class ConfigProject : public fake::Project {
 public:
  ConfigProject() : fake::Project(nullptr) {}
  int32_t domainSides = 0;
  int32_t sideTypes[6] = {};   // integer settings 40..45: x min, x max, ..., z max
  int32_t plane = 0;
  int32_t hypersonicMode = 0;  // integer setting 74
  double energyMode = 0.0;     // real setting 116, the compressible run
  int16_t radiation = 1;
  int32_t wallFriction = 0;    // integer setting 84
  int32_t rotationMode = 0;    // 1: the whole domain rotates
  double omega = 0.0;          // real setting 125
  double axisPoint[3] = {};    // real settings 192..194
  double axisDir[3] = {};      // real settings 195..197
  HRESULT GetIntegerSettings(std::vector<int32_t>* v) override {
    v->assign(100, 0);
    (*v)[95] = domainSides;
    for (int k = 0; k < 6; ++k) (*v)[40 + k] = sideTypes[k];
    (*v)[74] = hypersonicMode;
    (*v)[84] = wallFriction;
    return S_OK;
  }
  HRESULT GetRunSettings(std::vector<double>* v) override { return v->assign(100, 0.0), S_OK; }
  HRESULT GetRealSettings(std::vector<double>* v) override {
    v->assign(320, 0.0);
    (*v)[116] = energyMode;
    (*v)[125] = omega;
    for (int k = 0; k < 3; ++k) {
      (*v)[192 + k] = axisPoint[k];
      (*v)[195 + k] = axisDir[k];
    }
    return S_OK;
  }
  HRESULT GetPlaneSetting(int32_t* axis) override { return *axis = plane, S_OK; }
  HRESULT GetRotationMode(int32_t* mode) override { return *mode = rotationMode, S_OK; }
  HRESULT GetRadiation(int16_t* on) override { return *on = radiation, S_OK; }
  HRESULT GetOptimizeThinWalls(int16_t* on) override { return *on = 0, S_OK; }
  HRESULT GetThinWallsPermission(int16_t* on) override { return *on = 1, S_OK; }
  HRESULT GetEngineeringDatabase(IUnknown** out) override {
    *out = static_cast<ISubstanceDB*>(new EmptyDatabase());
    return S_OK;
  }
};

class RunConfiguration : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    project_ = new ConfigProject();
    g_pProject = project_;
  }
  void TearDown() override {
    plates_.reset();
    g_pProject = nullptr;
    project_->Release();
    RadSymmetrySides = 0;
    RadiationRun = 0;
    RelativePressure = 0;  // the configuration of an incompressible run sets it
    RealAirMode = 0;
    HypersonicMode = 0;
    CompressibleRun = 0;
    symmetry_2d_setting = 0;
    for (int a = 0; a < 3; ++a) Periodic[a] = 0;
    LogTest::TearDown();
  }
  // Reads the configuration with the domain-side mask given.
  void Configure(int32_t domainSides) {
    project_->domainSides = domainSides;
    ParamNC = 0;
    ASSERT_EQ(b_read_config(), 1) << log_text();
  }

  ConfigProject* project_ = nullptr;
  std::unique_ptr<coretest::RadPlates> plates_;
};

// Bit s of the mask marks domain side s; bits beyond the six sides name no
// side.
TEST_F(RunConfiguration, DomainSideMaskGivesTheSymmetrySides) {
  const struct {
    int32_t mask, sides;
  } cases[] = {{0, 0}, {0x0F, 0x0F}, {0x30, 0x30}, {0x01, 0x01}, {0x7FC1, 0x01}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    RadSymmetrySides = 0x2A;
    Configure(c.mask);
    EXPECT_EQ(RadSymmetrySides, c.sides);
    EXPECT_EQ(RadiationRun, 1);
  }
}

// The project's plane setting names the flat axis of a two-dimensional
// task for the run and for the mesh core, geometry and anatomizer code;
// an answer outside 1..3 is a three-dimensional task.
TEST_F(RunConfiguration, PlaneSettingGivesTheTwoDimensionalAxis) {
  const struct {
    int32_t plane, axis;
  } cases[] = {{0, 0}, {1, 1}, {3, 3}, {4, 0}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plane);
    symmetry_2d_setting = 2;
    project_->plane = c.plane;
    Configure(0);
    EXPECT_EQ(I_arr[93], c.axis);
    EXPECT_EQ(symmetry_2d_setting, c.axis);
  }
}

// An axis is periodic when either of its domain sides has type 4; the
// mesh's flags, which the a-faces joining the last bricks to the first
// across the axis measure their distances by, follow the run's settings,
// whatever an earlier run left.
TEST_F(RunConfiguration, PeriodicSidesMakeTheMeshsAxesPeriodic) {
  const struct {
    int32_t sides[6];
    int32_t periodic[3];
  } cases[] = {{{4, 4, 0, 0, 0, 0}, {1, 0, 0}},
               {{0, 0, 0, 0, 1, 4}, {0, 0, 1}},
               {{4, 4, 4, 4, 4, 4}, {1, 1, 1}},
               {{1, 2, 3, 5, 0, 0}, {0, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sides[0] << c.sides[1] << c.sides[2] << c.sides[3] << c.sides[4]
                                    << c.sides[5]);
    for (int a = 0; a < 3; ++a) Periodic[a] = 1 - c.periodic[a];
    std::copy(c.sides, c.sides + 6, project_->sideTypes);
    Configure(0);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(Periodic[a] != 0, c.periodic[a] != 0) << "axis " << a;
  }
}

// The flow-parameter evaluators see the run's radiation, wall friction and
// global rotating frame (axis point, unit axis, angular velocity) once the
// configuration is read; a switch an earlier run left on does not survive,
// and local rotating regions (mode 2) are no global rotation.
TEST_F(RunConfiguration, RunSwitchesFollowTheProjectsSettings) {
  const struct {
    int16_t radiation;
    int32_t friction, rotation, global;
    double omega;
  } cases[] = {{1, 0, 0, 0, 0.0}, {0, 0, 0, 0, 0.0}, {0, 1, 0, 0, 0.0},
               {0, 7, 0, 0, 0.0}, {1, 1, 1, 1, 104.7}, {0, 0, 2, 0, 104.7}};
  const double point[3] = {0.01, -0.02, 0.5}, axis[3] = {0.6, 0.0, 0.8};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.radiation << " " << c.friction << " " << c.rotation);
    FlowSwitches.radiation = FlowSwitches.wall_friction = FlowSwitches.global_rotation = 1;
    project_->radiation = c.radiation;
    project_->wallFriction = c.friction;
    project_->rotationMode = c.rotation;
    project_->omega = c.omega;
    std::copy_n(point, 3, project_->axisPoint);
    std::copy_n(axis, 3, project_->axisDir);
    Configure(0);
    EXPECT_EQ(FlowSwitches.radiation, c.radiation);
    EXPECT_EQ(FlowSwitches.wall_friction, c.friction != 0 ? 1 : 0);
    EXPECT_EQ(FlowSwitches.global_rotation, c.global);
    if (c.global == 0) continue;
    EXPECT_EQ(FlowSwitches.rot_omega, c.omega);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(FlowSwitches.rot_origin[k], point[k]) << k;
      EXPECT_EQ(FlowSwitches.rot_axis[k], axis[k]) << k;
    }
  }
  FlowSwitches = {};
  I_arr[84] = I_arr[87] = 0;
  FluidFluidInterface = 0;
}

// A compressible run in hypersonic mode 1 or 2 takes its gas states from
// the real-air library of that number from the start, and its cells keep
// their gamma and molar mass (the evaluators' stored-property switch); a
// run that is not compressible, or names a mode the regions keep no
// real-air slots for, leaves both off whatever an earlier run set.
TEST_F(RunConfiguration, HypersonicRunSwitchesTheRealAirModeOn) {
  const struct {
    double energy;
    int32_t mode, real_air;
  } cases[] = {{1.0, 1, 1}, {1.0, 2, 2}, {1.0, 0, 0}, {1.0, 3, 0}, {0.0, 1, 0}};
  const int32_t species = nSpecies, species_setting = ParamNC;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.energy << " " << c.mode);
    RealAirMode = 1;
    FlowSwitches.stored_props = 1;
    HypersonicMode = 0;
    project_->energyMode = c.energy;
    project_->hypersonicMode = c.mode;
    ParamNC = 0;
    // The run flags are derived before the species are read; the empty
    // database has no gas for a compressible run's species, so such a
    // configuration ends there.
    b_read_config();
    EXPECT_EQ(RealAirMode, c.real_air);
    EXPECT_EQ(FlowSwitches.stored_props, c.real_air != 0 ? 1 : 0);
  }
  FlowSwitches = {};
  a_arr[116] = 0.0;
  I_arr[74] = 0;
  nSpecies = species;
  ParamNC = species_setting;
}

// The two plates with the x and y sides marked as symmetry planes: the
// rays mirror there and the plates exchange sigma (T1^4 - T2^4); with no
// side marked, rays leave through the sides (into a void environment) and
// the hot plate loses the part of its emission that no longer comes back.
TEST_F(RunConfiguration, SymmetrySidesOfTheProjectKeepThePlatesRaysIn) {
  for (const int32_t mask : {0x0F, 0x00}) {
    SCOPED_TRACE(mask);
    Configure(mask);
    coretest::SRadPlatesSetup s;
    s.symmetrySides = coretest::kSymmetryFromRun;
    plates_.reset();
    plates_ = std::make_unique<coretest::RadPlates>(s);
    CurrentIteration = 0;
    ASSERT_EQ(RadiationStartup(), 1);
    ASSERT_EQ(RadiationStep(), 1);
    const double q = RadData.GetOut(plates_->plate_face(0, 0, false)->fid);
    if (mask != 0) EXPECT_NEAR(q, 992.18, 0.03 * 992.18);
    else EXPECT_GT(q, 1.03 * 992.18);
  }
}

}  // namespace
