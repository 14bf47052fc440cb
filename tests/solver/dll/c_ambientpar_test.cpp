// The initial state of cells: the default state by its choices, the
// conversion of an incompressible field, and Indata's average over the
// volume initial conditions that cover a cell. Air is an ideal gas of one
// species in one fluid subdomain of a small box mesh.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/results/b_io_2005.h"
#include "properties/prop_fixture.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/box_cells.h"
#include "solver/core/air_cells_fixture.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/fakes/fake_items.h"

namespace {

constexpr double kAirMolarMass = 0.028964;
constexpr double kAirRinv = 1.0 / kAirMolarMass;

void set_constant(CFeatureParams* record, int32_t id, double value) {
  record->AddParam(new intaketest::Param(id, 0, value));
}

class InitialState : public coretest::AirCells {
 protected:
  CInitialData& defaults() { return *g_pProjectData->initialData; }
  CV* cell(int i) { return cells_->cell(i, 0, 0); }

  // Two conditions by pressure and temperature, covering cell 0 with the
  // given volumes through body lists 0 and 1 (the second list's 16-bit
  // value as given).
  void cover_cell(double first, double second, int16_t secondValue = 0) {
    g_pProjectData->initialConditions.Create(2);
    InitialConditionBodies.Create(2);
    for (int32_t k = 0; k < 2; ++k) {
      CInitialCondition& ic = g_pProjectData->initialConditions[k];
      ic.thermoChoice = kGivenPressureTemperature;
      ic.velocityChoice = kGivenVelocity;
      ic.coordinates[0] = ic.coordinates[4] = ic.coordinates[8] = 1.0;
      set_constant(&ic, 0, k == 0 ? 100000.0 : 200000.0);
      set_constant(&ic, 1, 300.0);
      set_constant(&ic, 100, k == 0 ? 4.0 : 8.0);
      InitialConditionBodies[k].id = {k};
      InitialConditionBodies[k].count = 1;
    }
    InitialConditionBodies[1].value = secondValue;
    VOLUME_ID list{};
    int32_t ids[2] = {0, 1};
    double volumes[2] = {first, second};
    list.body_id = ids;
    list.v = volumes;
    list.count = 2;
    VOLUME_ID* lists[2] = {&list, nullptr};
    ASSERT_TRUE(g_pProjectData->initialConditionMap.Build(lists, 2, false));
  }

};

TEST_F(InitialState, IdealGasRelations) {
  EXPECT_NEAR(calc_T_ideal(101325.0, 1.2, kAirRinv), 294.15, 0.01);
  EXPECT_NEAR(calc_p_ideal(294.15, 1.2, kAirRinv), 101325.0, 5.0);
  EXPECT_EQ(calc_T_ideal(101325.0, 0.0, kAirRinv), 0.0) << "no density gives no temperature, not infinity";
}

// The default state by the thermodynamic choice: the two given values and
// the third from the ideal gas.
TEST_F(InitialState, DefaultStateByThermodynamicChoice) {
  const struct {
    int32_t choice;
    double p, T, rho;
  } cases[] = {
      {kGivenPressureTemperature, 101325.0, 294.15, 0.0},
      {kGivenPressureDensity, 101325.0, 0.0, 1.2},
      {kGivenTemperatureDensity, 0.0, 294.15, 1.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    CInitialData data;
    data.thermoChoice = c.choice;
    if (c.p != 0.0) set_constant(&data, 0, c.p);
    if (c.T != 0.0) set_constant(&data, 1, c.T);
    if (c.rho != 0.0) set_constant(&data, 2, c.rho);
    double D[kStateSize] = {};
    int F = -1;
    data.GetDefaultState(cell(0), D, &F);
    EXPECT_EQ(F, 0);
    EXPECT_NEAR(D[0], 101325.0, 5.0);
    EXPECT_NEAR(D[4], 1.2, 1e-4);
    EXPECT_NEAR(D[5] / D[4], 294.15, 0.01);
    EXPECT_NEAR(D[6], D[4], 1e-12) << "one species: its density is the whole density";
  }
}

TEST_F(InitialState, TurbulenceAtRestUsesUnitSpeed) {
  CInitialData data;
  data.thermoChoice = kGivenPressureDensity;
  data.turbulenceChoice = kTurbulenceIntensityLength;
  set_constant(&data, 0, 101325.0);
  set_constant(&data, 2, 1.2);
  set_constant(&data, PID_INTENSITY, 5.0);
  SUBDOMAIN& sd = cells_->record(0);
  sd.turb_model = 0;
  sd.first_turb = 7;
  sd.n_active = 9;
  double D[kStateSize] = {};
  int F = 0;
  data.GetDefaultState(cell(0), D, &F);
  EXPECT_NEAR(D[7] / D[4], 1.5e-4 * 25.0, 1e-15);
  sd.MWS = 2.0;  // the subdomain's velocity scale takes its place
  data.GetDefaultState(cell(0), D, &F);
  EXPECT_NEAR(D[7] / D[4], 1.5e-4 * 25.0 * 4.0, 1e-14);
}

TEST_F(InitialState, MachNumbersForALiquidAreRefused) {
  cells_->record(0).fluid_kind = 100.0;
  FSubst[0].kind = 100;
  intaketest::RunLog log;
  CInitialData data;
  data.thermoChoice = kGivenPressureDensity;
  data.velocityChoice = kGivenMach;
  set_constant(&data, 0, 101325.0);
  set_constant(&data, 2, 998.0);
  set_constant(&data, PID_MACH_X, 0.5);
  double D[kStateSize] = {};
  int F = 0;
  data.GetDefaultState(cell(0), D, &F);
  EXPECT_EQ(D[1], 0.0);
  EXPECT_NE(log.Text().find("a Mach number is given for a liquid"), std::string::npos);
}

TEST_F(InitialState, MachNumbersOfAGasTakeItsSoundSpeed) {
  CInitialData data;
  data.thermoChoice = kGivenPressureTemperature;
  data.velocityChoice = kGivenMach;
  set_constant(&data, 0, 101325.0);
  set_constant(&data, 1, 300.0);
  set_constant(&data, PID_MACH_X + 2, 0.5);
  double D[kStateSize] = {};
  int F = 0;
  data.GetDefaultState(cell(0), D, &F);
  EXPECT_NEAR(D[3] / D[4], 0.5 * std::sqrt(1.4 * 8.3144 * kAirRinv * 300.0), 1e-9);
}

// An incompressible air field of 101325 Pa, 300 K and 100 m/s in a
// compressible run: the total pressure and the mass flux are kept, the
// static pressure falls by the isentropic ratio of the new Mach number.
TEST_F(InitialState, IncompressibleFieldConvertsKeepingTotalPressureAndMassFlux) {
  SInitialState s;
  s.p = 101325.0;
  s.T = 300.0;
  s.rho = s.p / (kAirRinv * 8.3144 * s.T);
  s.V[0] = 60.0;
  s.V[1] = 80.0;
  s.y[0] = 1.0;
  const SInitialState field = s;
  ASSERT_EQ(convert_to_compressible(cell(0), &s), 1);
  const double K = std::hypot(s.V[0], s.V[1]);
  const double P0 = field.p + field.rho * 100.0 * 100.0 / 2.0;
  EXPECT_LT(s.p, P0);
  EXPECT_LT(s.p, field.p);
  EXPECT_NEAR(s.rho * K, field.rho * 100.0, 1.2e-7 * field.rho * 100.0);
  EXPECT_NEAR(s.V[0] / s.V[1], 0.75, 1e-12) << "the direction stays";
  const double Cp = 1.4 * 8.3144 / (0.4 * kAirMolarMass);
  const double Ts = s.T - K * K / 2.0 / Cp;
  const double M = K / std::sqrt(1.4 * kAirRinv * 8.3144 * Ts);
  EXPECT_NEAR(P0 / s.p, std::pow(1.0 + 0.2 * M * M, 3.5), 1e-6);
  EXPECT_EQ(s.T, field.T);
}

TEST_F(InitialState, FieldAtRestIsNotConverted) {
  SInitialState s;
  s.p = 101325.0;
  s.T = 300.0;
  s.rho = 1.2;
  EXPECT_EQ(convert_to_compressible(cell(0), &s), 1);
  EXPECT_EQ(s.p, 101325.0);
  EXPECT_EQ(s.rho, 1.2);
}

TEST_F(InitialState, CoveringConditionsAreAveragedByVolume) {
  defaults().thermoChoice = kGivenPressureTemperature;
  set_constant(&defaults(), 0, 50000.0);
  set_constant(&defaults(), 1, 300.0);
  cover_cell(1.0, 3.0);
  double dst[kStateSize] = {};
  Indata(cell(0), dst);
  EXPECT_DOUBLE_EQ(dst[0], 0.25 * 100000.0 + 0.75 * 200000.0);
  const double rho1 = 100000.0 / (kAirRinv * 8.3144 * 300.0), rho2 = 2.0 * rho1;
  EXPECT_NEAR(dst[1], 0.25 * rho1 * 4.0 + 0.75 * rho2 * 8.0, 1e-9);
  EXPECT_EQ(g_pProjectData->initialConditions[0].count, 1);
  double other[kStateSize] = {};
  Indata(cell(1), other);
  EXPECT_DOUBLE_EQ(other[0], 50000.0) << "an uncovered cell keeps the default state";
  EXPECT_EQ(other[1], 0.0);
}

TEST_F(InitialState, ATinyCoveringVolumeCountsAsNone) {
  defaults().thermoChoice = kGivenPressureTemperature;
  set_constant(&defaults(), 0, 50000.0);
  set_constant(&defaults(), 1, 300.0);
  cover_cell(0.5e-17, 0.5e-17);
  double dst[kStateSize] = {};
  Indata(cell(0), dst);
  EXPECT_DOUBLE_EQ(dst[0], 50000.0);
}

// A cell whose default state comes from the initial field (here its
// cache): a body list with its value set takes no part, neither in the
// weights nor in the average.
TEST_F(InitialState, EntriesLeftOutOfTheWeightsAreLeftOutOfTheAverage) {
  cover_cell(1.0, 3.0, 1);
  double* cached = static_cast<double*>(m_calloc(7, sizeof(double), mem__c_ambientpar__Uf));
  cached[0] = 12345.0;
  cached[4] = 1.0;
  defaults().stateCache = {cached};
  double dst[kStateSize] = {};
  Indata(cell(0), dst);
  EXPECT_DOUBLE_EQ(dst[0], 100000.0) << "only the first condition covers the cell";
}

// Water at rest in the tank's frame inside a region turning about z: a
// cut cell takes the frame's velocity at its own centre, where the solver
// measures its relative velocity, not at its brick's centre.
TEST_F(InitialState, ACutCellOfARotatingRegionStartsAtRestAtItsOwnCentre) {
  defaults().thermoChoice = kGivenPressureTemperature;
  defaults().slot22Flag = 0;
  set_constant(&defaults(), 0, 101325.0);
  set_constant(&defaults(), 1, 300.0);
  SUBDOMAIN& sd = cells_->record(0);
  sd.rotating = 1;
  sd.rotation_ramp = 0;
  sd.omega = 2.0;
  std::fill(sd.axis_origin, sd.axis_origin + 3, 0.0);
  sd.axis_dir[0] = sd.axis_dir[1] = 0.0;
  sd.axis_dir[2] = 1.0;
  CV* cut = cell(1);
  double brick[3];
  cut->brick->get_center(brick);
  double record[4] = {0.25, brick[0] + 0.2, brick[1] - 0.3, brick[2]};
  PartCvFluid = record;
  NF_pid = 1;
  cut->partial = 0;
  double dst[kStateSize] = {};
  Indata(cut, dst);
  cut->partial = -1;
  PartCvFluid = nullptr;
  NF_pid = 0;
  ASSERT_GT(dst[4], 0.0);
  // u = -omega x r at the cell's centre (the brick's is 0.2 and 0.3 away).
  EXPECT_NEAR(dst[1] / dst[4], 2.0 * record[2], 1e-12);
  EXPECT_NEAR(dst[2] / dst[4], -2.0 * record[1], 1e-12);
  EXPECT_EQ(dst[3], 0.0);
}

TEST_F(InitialState, ConditionVelocityTurnsIntoTheGlobalFrame) {
  CInitialCondition ic;
  ic.thermoChoice = kGivenPressureTemperature;
  ic.velocityChoice = kGivenVelocity;
  const double turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // +90 degrees about z
  std::copy(turn, turn + 9, ic.coordinates);
  set_constant(&ic, 0, 101325.0);
  set_constant(&ic, 1, 300.0);
  set_constant(&ic, 100, 3.0);
  double S[kStateSize] = {}, T[kStateSize] = {};
  const double point[6] = {};
  ic.Evaluate(cell(0), point, S, T, 0);
  EXPECT_NEAR(T[1], 0.0, 1e-12);
  EXPECT_NEAR(T[2] / T[4], 3.0, 1e-12);
  double kept[kStateSize] = {7.0};
  ic.Evaluate(cell(0), point, S, kept, 1);
  EXPECT_EQ(kept[0], 0.0) << "a solid body's flag leaves the fluid at the default state";
}

// The thermal condition of walls that carry no condition of their own,
// by the project's wall choice.
TEST_F(InitialState, DefaultWallConditionsByChoice) {
  const struct {
    int32_t choice;
    double unusedArea;
    int wallKind;
    double wallValue;
    int interfaceKind;
    double interfaceValue, interfaceSecond;
  } cases[] = {
      {0, 2.0, -3, 0.0, -3, 0.0, 9.0},
      {100, 2.0, -1, 401.0, -1, 401.0, 9.0},
      {200, 2.0, -3, 250.0, -3, 250.0, 9.0},
      {200, 0.0, -3, 0.0, -3, 0.0, 9.0},  // no area to spread the heat over
      {300, 2.0, -3, 501.0, -3, 501.0, 9.0},
      {400, 2.0, 7, 9.0, -4, 700.0, 403.0},
      {55, 2.0, 7, 9.0, 7, 9.0, 9.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice * 10 + c.unusedArea);
    intaketest::RunLog log;
    CInitialData data;
    data.wallChoice = c.choice;
    data.UnusedFluidSolidArea = data.UnusedInterfaceArea = c.unusedArea;
    for (int32_t id : {401, 501, 700, 403}) set_constant(&data, id, id);
    set_constant(&data, 500, 500.0);
    FACE_W face{};
    double value = 9.0, pair[2] = {9.0, 9.0};
    int kind = 7, interfaceKind = 7;
    data.GetDefaultWallCondition(&face, &value, &kind);
    data.GetDefaultInterfaceCondition(&face, pair, &interfaceKind);
    EXPECT_EQ(kind, c.wallKind);
    EXPECT_DOUBLE_EQ(value, c.wallValue);
    EXPECT_EQ(interfaceKind, c.interfaceKind);
    EXPECT_DOUBLE_EQ(pair[0], c.interfaceValue);
    EXPECT_DOUBLE_EQ(pair[1], c.interfaceSecond);
    EXPECT_EQ(log.Text().find("no wall area") != std::string::npos, c.choice == 200 && c.unusedArea == 0.0);
  }
}

// With heat conduction in solids the wall choice does not apply to faces
// of type a: the sides of the face decide.
TEST_F(InitialState, ConductionInSolidsDecidesByTheSidesOfTheFace) {
  CHTRun = 1;
  CV solid{};
  solid.id = 3;
  CV dummy{};
  dummy.id = -1;
  const struct {
    CV *left, *right;
    int kind;
    double value;
  } cases[] = {{&solid, &solid, -2, 9.0}, {&solid, nullptr, 7, 9.0}, {nullptr, &solid, -3, 0.0},
               {&dummy, &dummy, 7, 9.0}};
  CInitialData data;
  data.wallChoice = 100;
  for (const auto& c : cases) {
    FACE_W face{};
    face.l_cv = c.left;
    face.r_cv = c.right;
    double value = 9.0;
    int kind = 7;
    data.GetDefaultWallCondition(&face, &value, &kind);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(value, c.value);
  }
  CHTRun = 0;
}

// The initial field is loaded through a private copy of the results
// library; a load that fails leaves no binding and says so.
class InitialField : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "fieldXXXXXX").string();
    bin_ = mkdtemp(pattern.data());
    setenv("TEVLOR_BIN_DIR", bin_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TEVLOR_BIN_DIR");
    std::filesystem::remove_all(bin_);
  }
  void InstallLibrary() {
    std::filesystem::copy_file(std::filesystem::path(QV_TEST_FAKES_DIR) / "libfake_fieldviewer.so",
                               bin_ / "libfieldviewer.so");
  }
  std::filesystem::path bin_;
};

TEST_F(InitialField, AFailedLoadLeavesNoBindingAndNoOk) {
  for (bool library : {false, true}) {
    SCOPED_TRACE(library);
    if (library) InstallLibrary();
    intaketest::RunLog log;
    CInitialData data;
    data.initialFieldFile = L"/p/start.fld";
    data.LoadInitialField();
    EXPECT_FALSE(data.HasInitialField());
    EXPECT_NE(log.Text().find("Loading: /p/start.fld ... FAILED"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("OK"), std::string::npos) << log.Text();
  }
}

TEST_F(InitialField, NoFileNameLoadsNothing) {
  InstallLibrary();
  intaketest::RunLog log;
  CInitialData data;
  data.LoadInitialField();
  EXPECT_FALSE(data.HasInitialField());
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
