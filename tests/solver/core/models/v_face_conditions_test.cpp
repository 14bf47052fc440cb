// Conditions on the faces of a mesh: BodyBC over the face-condition map
// (openings, walls, stored states, surface sources), the lookups of a
// face's first condition, moving walls, roughness, contact resistances and
// the volume sources of cells, on a column of water cells behind an inlet.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/properties/b_pgv.h"
#include "common/properties/substance.h"
#include "common/properties/v_codes.h"
#include "common/results/b_io_2005.h"
#include "solver/core/loop/b_main.h"
#include "common/geometry/c_triangulated_geometries.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/properties/v_solid_materials.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/face_conditions_fixture.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/models/v_bodybc.h"
#include "solver/core/models/v_cell_sources.h"
#include "solver/core/models/v_boundary_layer.h"
#include "solver/core/models/v_wall_layer.h"
#include "solver/core/models/v_openings.h"
#include "solver/core/models/v_wall_velocity.h"
#include "solver/dll/sw_form.h"
#include "solver/dll/sw_goalscan.h"

namespace {

using coretest::FaceConditions;
using coretest::kInletFaces;
using coretest::kPipeArea;
using coretest::kReferencePressure;
using coretest::kWaterDensity;

// Mass flow through the faces carrying a condition: sum of (m . n) A.
double MassFlowThroughInlet(int32_t (*values_of)(const FACE_W*, double*)) {
  double flow = 0.0;
  for (int32_t f = 0; f < kInletFaces; ++f) {
    const FACE_W* w = &Fw_total[f];
    double values[FACE_BC_VALUES] = {};
    EXPECT_EQ(values_of(w, values), 3);
    flow += (values[1] * w->normal[0] + values[2] * w->normal[1] + values[3] * w->normal[2]) * w->area;
  }
  return flow;
}

int32_t through_flow_services(const FACE_W* face, double* values) { return get_face_bc_values(face, values); }

// Water entering a pipe of radius 1 cm at 0.5 m/s carries
// rho 0.5 pi 0.01^2 = 0.1568 kg/s through the inlet's faces, whether the
// inlet prescribes the velocity, the mass flow or the volume flow, and
// through the bound flow services alike.
TEST_F(FaceConditions, PipeInletCarriesItsMassFlow) {
  const double expected = kWaterDensity * 0.5 * kPipeArea;
  ASSERT_NEAR(expected, 0.1568, 0.0001);
  struct Case {
    int32_t kind, param;
    double value;
  } cases[] = {{2, 106, 0.5}, {0, 108, expected}, {1, 109, 0.5 * kPipeArea}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    g_pProjectData->faceConditions.Clear();
    for (auto& [id, value] : bc().params) delete value;
    bc().params.clear();
    bc().bcKind = c.kind;
    bc().scanValues[0] = kPipeArea;
    SetParam(bc(), c.param, c.value);
    SetParam(bc(), 1, 293.15);
    if (c.kind != 2) SetParam(bc(), 1036, 1.0);  // a flat profile: flow times the condition's factor
    for (int32_t f = 0; f < kInletFaces; ++f) Attach(f, bc());
    EXPECT_NEAR(MassFlowThroughInlet(body_bc_values), expected, 0.005 * expected);
    bind_condition_services();
    EXPECT_NEAR(MassFlowThroughInlet(through_flow_services), expected, 0.005 * expected);
    flow_data_reset();
  }
  double values[FACE_BC_VALUES] = {};
  body_bc_values(face(0), values);
  EXPECT_DOUBLE_EQ(values[4], kWaterDensity);
  EXPECT_NEAR(values[5], kWaterDensity * 293.15, 1e-6);
  EXPECT_DOUBLE_EQ(values[0], 0.0);  // an incompressible inflow keeps slot 0 at 0
}

// An outflow prescribes only its mass flux, out of the domain, with the
// cell's density; a pressure opening forms its density from its pressure,
// its mass flux along the reference direction and a relative slot 0.
TEST_F(FaceConditions, OutflowAndPressureOpenings) {
  bc().bcKind = 102;
  SetParam(bc(), 106, 0.5);
  SetParam(bc(), 1, 300.0);
  Attach(0, bc());
  double values[FACE_BC_VALUES] = {};
  ASSERT_EQ(body_bc_values(face(0), values), 3);
  EXPECT_DOUBLE_EQ(values[1], -0.5 * kWaterDensity);
  EXPECT_DOUBLE_EQ(values[4], 0.0);
  EXPECT_DOUBLE_EQ(values[5], 0.0);

  bc(1).bcKind = 202;
  SetParam(bc(1), 7, kReferencePressure + 250.0);
  SetParam(bc(1), 1, 300.0);
  Attach(1, bc(1));
  ASSERT_EQ(body_bc_values(face(1), values), 4);
  EXPECT_NEAR(values[0], 250.0, 1e-9);
  EXPECT_DOUBLE_EQ(values[1], kWaterDensity);
  EXPECT_DOUBLE_EQ(values[4], kWaterDensity);
}

// A stand-in of the equilibrium-air library: a gas of gamma 1.3 whose
// energy is not the ideal one; no state above 20000 K.
int32_t stand_in_air(double P, double T, double* r) {
  if (T > 20000.0) return -1;
  r[0] = P / (287.0 * T);
  r[1] = 717.5 * T + 1.25e5;
  r[2] = std::sqrt(1.3 * 287.0 * T);
  r[3] = 1.3, r[4] = 1243.7, r[5] = 0.02897, r[6] = 8.1e-5, r[7] = 0.19;
  return 0;
}

class HypersonicOpenings : public FaceConditions {
 protected:
  void SetUp() override {
    FaceConditions::SetUp();
    saved_ = cells_->record(0);
    SUBDOMAIN& sd = cells_->record(0);
    sd.turb_model = -1;
    sd.NC = 1, sd.first_species = 6;
    sd.n_hyper = 6, sd.first_hyper = 7, sd.n_total = 13;
    saved_species_ = nSpecies;
    nSpecies = 1;
    RealAirMode = 1;
    PgvBinding.loaded = 1;
    PgvBinding.eq_prest = stand_in_air;
    PgvReady = 1;
    CompressibleRun = 1;
    HypersonicMode = 1;
    SolverStopState = kSolverRunning;
    opening_reports_reset();
  }
  void TearDown() override {
    cells_->record(0) = saved_;
    nSpecies = saved_species_;
    RealAirMode = 0;
    PgvBinding.loaded = 0;
    PgvBinding.eq_prest = nullptr;
    PgvReady = 0;
    SolverStopState = kSolverRunning;
    opening_reports_reset();
    FaceConditions::TearDown();
  }
  SUBDOMAIN saved_{};
  int32_t saved_species_ = 0;
};

// A hypersonic inlet (1000 m/s, 3000 K, 1e4 Pa): density, energy and the
// real-air slots are the library's own, bit for bit, and the face state's
// temperature reads 3000 K back.
TEST_F(HypersonicOpenings, InletTakesTheRealAirState) {
  bc().bcKind = 2;
  SetParam(bc(), 106, 1000.0);
  SetParam(bc(), 6, 1e4);
  SetParam(bc(), 1, 3000.0);
  Attach(0, bc());
  double block[U_DIM_MAX] = {1.0};
  double rho = 0.0, c = 0.0, e = 0.0;
  ASSERT_EQ(Eq_PT(1e4, 3000.0, &rho, &c, block, &e), 1);
  double values[FACE_BC_VALUES] = {};
  ASSERT_EQ(body_bc_values(face(0), values), 30);
  EXPECT_EQ(values[0], 1e4);
  EXPECT_EQ(values[4], rho);
  EXPECT_EQ(values[5], rho * e);
  EXPECT_EQ(values[6], rho * 1.0);
  for (int32_t j = 0; j < 6; ++j) EXPECT_EQ(values[7 + j], block[2 + j]) << j;
  EXPECT_EQ(values[7 + 1], 3000.0);
  EXPECT_EQ(calc_T_comp(values[0], values[4], values + 6, real_air_block(values, &cells_->record(0))), 3000.0);
  EXPECT_NEAR(values[1], 1000.0 * rho, 1e-9 * rho * 1000.0);
  EXPECT_EQ(SolverStopState, kSolverRunning);
}

// A Mach inlet moves at the library's sound speed; a pressure opening
// passing its flow takes the energy density of the library's gamma.
TEST_F(HypersonicOpenings, MachInletAndPressureOpening) {
  bc().bcKind = 3;
  SetParam(bc(), 107, 2.0);
  SetParam(bc(), 6, 1e4);
  SetParam(bc(), 1, 3000.0);
  Attach(0, bc());
  double values[FACE_BC_VALUES] = {};
  ASSERT_EQ(body_bc_values(face(0), values), 30);
  const double rho = 1e4 / (287.0 * 3000.0), c = std::sqrt(1.3 * 287.0 * 3000.0);
  EXPECT_NEAR(values[1], 2.0 * c * rho, 1e-9 * c * rho);

  g_pProjectData->faceConditions.Clear();
  for (auto& [id, value] : bc().params) delete value;
  bc().params.clear();
  bc().bcKind = 202;
  bc().scanValues[0] = face(0)->area;
  SetParam(bc(), 7, 2e5);
  SetParam(bc(), 1, 300.0);
  Attach(0, bc());
  pFCV[0]->U[1] = 1.0;
  const int8_t expected[4] = {4, 4, 111, 111};
  for (int32_t it = 0; it < 4; ++it) {
    SCOPED_TRACE(it);
    CurrentIteration = it;
    ASSERT_EQ(body_bc_values(face(0), values), expected[it]);
    EXPECT_DOUBLE_EQ(values[4], 2e5 / (287.0 * 300.0));
  }
  EXPECT_DOUBLE_EQ(values[0], 2e5 / 0.3);
}

// Where the library gives no state the run stops: said once, the face
// state untouched, and no ideal-gas state stands in.
TEST_F(HypersonicOpenings, NoRealAirStateStopsTheRun) {
  bc().bcKind = 2;
  SetParam(bc(), 106, 1000.0);
  SetParam(bc(), 6, 1e4);
  SetParam(bc(), 1, 30000.0);
  for (int32_t f = 0; f < 2; ++f) Attach(f, bc());
  for (int32_t f = 0; f < 2; ++f) {
    double values[FACE_BC_VALUES] = {};
    body_bc_values(face(f), values);
    EXPECT_EQ(values[4], 0.0);
    EXPECT_EQ(values[1], 0.0);
  }
  EXPECT_EQ(SolverStopState, kSolverStopNoSave);
  const std::string log = RunLog();
  const std::string message = "real-air state of an opening cannot be formed";
  ASSERT_NE(log.find(message), std::string::npos) << log;
  EXPECT_EQ(log.find(message, log.find(message) + 1), std::string::npos) << log;
}

// In the compressible mode an inflow takes its given pressure (parameter
// 6) into slot 0 and its density from it; subtypes 1-3 and 101-103 get
// code 30, the mass-flow subtypes 3; an outflow carries the cell's density.
TEST_F(FaceConditions, CompressibleInflowsAndOutflows) {
  proptest::make_gas(&FSubst[0], 1.4, 0.02896, 1.8e-5, 0.026);
  cells_->record(0).fluid_kind = 0.0;
  CompressibleRun = 1;
  const double y[1] = {1.0};
  const double rho = calc_density(pFCV[0], 2e5, 300.0, y);
  struct Case {
    int32_t kind, param;
    double rate;
    int8_t wtype;
    double flux, slot0, slot4;
  } cases[] = {
      {2, 106, 10.0, 30, 10.0 * rho, 2e5, rho},
      {0, 108, 2.0 * kPipeArea, 3, 2.0, 2e5, rho},
      {101, 109, 3.0 * kPipeArea, 30, -3.0 * kWaterDensity, 0.0, kWaterDensity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    g_pProjectData->faceConditions.Clear();
    for (auto& [id, value] : bc().params) delete value;
    bc().params.clear();
    bc().bcKind = c.kind;
    bc().scanValues[0] = kPipeArea;
    SetParam(bc(), c.param, c.rate);
    SetParam(bc(), 1036, 1.0);
    SetParam(bc(), 6, 2e5);
    SetParam(bc(), 1, 300.0);
    Attach(0, bc());
    double values[FACE_BC_VALUES] = {};
    EXPECT_EQ(body_bc_values(face(0), values), c.wtype);
    EXPECT_NEAR(values[1], c.flux, 1e-9 * std::fabs(c.flux));
    EXPECT_DOUBLE_EQ(values[0], c.slot0);
    EXPECT_DOUBLE_EQ(values[4], c.slot4);
  }
  CompressibleRun = 0;
}

// A pressure opening of the compressible mode gives its pressure (code 4)
// until a completed flow sum exists, no earlier than iteration 2; then it
// passes that flow (code 111, also in the per-face code array) with the
// energy density of its pressure, p / (gamma - 1) for air.
TEST_F(FaceConditions, CompressiblePressureOpening) {
  proptest::make_gas(&FSubst[0], 1.4, 0.02896, 1.8e-5, 0.026);
  cells_->record(0).fluid_kind = 0.0;
  CompressibleRun = 1;
  bc().bcKind = 202;
  bc().scanValues[0] = face(0)->area;
  SetParam(bc(), 7, 2e5);
  SetParam(bc(), 1, 300.0);
  Attach(0, bc());
  pFCV[0]->U[1] = 1.0;  // 1 kg/(m^2 s) through the face along v
  const int8_t expected[4] = {4, 4, 111, 111};
  for (int32_t it = 0; it < 4; ++it) {
    SCOPED_TRACE(it);
    CurrentIteration = it;
    double values[FACE_BC_VALUES] = {};
    ASSERT_EQ(body_bc_values(face(0), values), expected[it]);
    if (expected[it] == 4) {
      EXPECT_DOUBLE_EQ(values[0], 2e5);
      continue;
    }
    EXPECT_NEAR(values[1], 1.0, 1e-12);
    EXPECT_NEAR(values[0], 2e5 / 0.4, 1e-6);
    EXPECT_EQ(fw_WType[face(0)->fid], 111);
  }
  CurrentIteration = 0;
  CompressibleRun = 0;
}

// The wall subtypes and their flags; contradictory flags of 301 are
// logged and leave the code as it was.
TEST_F(FaceConditions, WallConditions) {
  struct Case {
    int32_t kind, temperature, coefficient, outer;
    int8_t wtype;
    double v0, v1;
  } cases[] = {
      {303, 0, 0, 0, -3, 0.0, 0.0},
      {400, 0, 0, 0, 0, 0.0, 0.0},
      {301, 1, 0, 0, -1, 350.0, 0.0},
      {302, 0, 1, 1, -4, 20.0, 280.0},
      {301, 1, 1, 1, -3, (350.0 - 280.0) * 20.0, 0.0},  // no conjugate heat transfer: the flux
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    g_pProjectData->faceConditions.Clear();
    bc().bcKind = c.kind;
    bc().slot52Flag = c.temperature;
    bc().slot50Flag = c.coefficient;
    bc().slot53Flag = c.outer;
    SetParam(bc(), 401, 350.0);
    SetParam(bc(), 700, 20.0);
    SetParam(bc(), 403, 280.0);
    Attach(0, bc(), 0);
    double values[FACE_BC_VALUES] = {};
    EXPECT_EQ(body_bc_values(face(0), values), c.wtype);
    EXPECT_DOUBLE_EQ(values[0], c.v0);
    EXPECT_DOUBLE_EQ(values[1], c.v1);
  }
  CHTRun = 1;
  double values[FACE_BC_VALUES] = {};
  EXPECT_EQ(body_bc_values(face(0), values), -3);  // as before: the missing cell side
  CHTRun = 0;
  EXPECT_NE(RunLog().find("v_bodybc(800) Error in bodybc"), std::string::npos);

  // Without an outer temperature given, a fixed-temperature region's is 300 K.
  bc().bcKind = 302;
  bc().slot52Flag = bc().slot53Flag = 0;
  cells_->record(0).fixed_T = 1;
  EXPECT_EQ(body_bc_values(face(0), values), -4);
  EXPECT_DOUBLE_EQ(values[0], 20.0);
  EXPECT_DOUBLE_EQ(values[1], 300.0);
}

// Parameter `id` of the record as a two-row table of `kind` whose rows
// bracket `at` (the argument the face will give it): 300 at at - 1, 400 at
// at + 3.
void SetTable(CFeatureParams& record, int32_t id, int32_t kind, double at) {
  record.AddZeroParam(id);
  CDependency* d = nullptr;
  ASSERT_TRUE(record.GetParam(id, &d));
  d->kind = kind;
  d->count = 2;
  d->m_pdblInput = static_cast<double*>(m_malloc(2 * sizeof(double), mem__s_commonstruct__m_pdblInput));
  d->m_pdblOutput = static_cast<double*>(m_malloc(2 * sizeof(double), mem__s_commonstruct__m_pdblOutput));
  d->m_pdblInput[0] = at - 1.0, d->m_pdblInput[1] = at + 3.0;
  d->m_pdblOutput[0] = 300.0, d->m_pdblOutput[1] = 400.0;
}

// Walls and a temperature source whose values are constants, tables over
// time, or tables over the place in the condition's own coordinates (moved
// and turned a quarter about z, its axis along y): each value is the
// parameter's at the face centre's transformed and cylindrical coordinates,
// bit for bit, and a table over the place does read the place (its value
// lies strictly inside the table's).
TEST_F(FaceConditions, ValuesOverThePlaceReadTheFaceCentreInTheConditionsCoordinates) {
  const double block[kCoordinateBlockSize] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0.3, -0.2, 0.1};
  const int32_t axis = 1;
  double point[8] = {};
  to_cylindrical_coords(axis, block, face(0)->crd, point);
  PhysicalTime = 2.5;
  g_pProjectData->surfaceSources.Create(1);
  CSource& source = g_pProjectData->surfaceSources[0];
  source.cylinderAxis = axis;
  std::copy(block, block + kCoordinateBlockSize, source.coordinates);
  struct Record {
    const char* name;
    CFeatureParams* record;
    int32_t wall_kind;
    std::vector<int32_t> ids;  // the parameters giving values[0], values[1]
    int8_t wtype;
  } records[] = {
      {"wall temperature", &bc(), 301, {401}, -1},
      {"wall coefficient", &bc(), 302, {700, 403}, -4},
      {"temperature source", &source, 0, {1}, -1},
  };
  struct Kind {
    const char* name;
    int32_t kind;
    double at;
  } kinds[] = {
      {"constant", DEP_CONSTANT, 0.0},           {"over time", DEP_TABLE_TIME, PhysicalTime},
      {"over x", DEP_TABLE_X, point[PT_X]},       {"over z", DEP_TABLE_Z, point[PT_Z]},
      {"over r", DEP_TABLE_R, point[PT_R]},       {"over phi", DEP_TABLE_PHI, point[PT_PHI]},
      {"over theta", DEP_TABLE_THETA, point[PT_THETA]},
  };
  for (const Record& r : records) {
    for (const Kind& k : kinds) {
      SCOPED_TRACE(testing::Message() << r.name << " " << k.name);
      g_pProjectData->faceConditions.Clear();
      for (auto& [id, value] : r.record->params) delete value;
      r.record->params.clear();
      bc().bcKind = r.wall_kind;
      bc().slot52Flag = r.wall_kind == 301 ? 1 : 0;
      bc().slot50Flag = 0;
      bc().slot53Flag = 1;
      bc().cylinderAxis = axis;
      std::copy(block, block + kCoordinateBlockSize, bc().coordinates);
      for (const int32_t id : r.ids) {
        if (k.kind == DEP_CONSTANT) SetParam(*r.record, id, 350.0 + id);
        else SetTable(*r.record, id, k.kind, k.at);
      }
      Attach(0, *r.record, 0);
      double values[FACE_BC_VALUES] = {};
      ASSERT_EQ(body_bc_values(face(0), values), r.wtype);
      for (size_t i = 0; i < r.ids.size(); ++i) {
        SCOPED_TRACE(r.ids[i]);
        double expected = 0.0;
        ASSERT_EQ(r.record->EvaluateParam(r.ids[i], point, &expected), 1);
        EXPECT_EQ(values[i], expected);
        if (k.kind != DEP_CONSTANT) {
          EXPECT_TRUE(expected > 300.0 && expected < 400.0) << expected;
        }
      }
    }
  }
  PhysicalTime = 0.0;
}

// A real wall exchanging heat through a coefficient acts on the part of a
// face its entry covers (a face cut across an edge of a body): the face's
// coefficient, or the flux it makes without conjugate heat transfer, is
// the wall's times that part; an entry without the covered area takes the
// whole face.
TEST_F(FaceConditions, ARealWallExchangesHeatOverThePartOfTheFaceItCovers) {
  struct Case {
    int32_t cht, temperature;
    int16_t count;
    double part;
    int8_t wtype;
    double v0, v1;
  } cases[] = {
      {1, 0, 1, 0.4, -4, 0.4 * 20.0, 280.0},
      {1, 0, 0, 1.0, -4, 20.0, 280.0},
      {0, 1, 1, 0.4, -3, 0.4 * (350.0 - 280.0) * 20.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cht << " " << c.count);
    g_pProjectData->faceConditions.Clear();
    CHTRun = c.cht;
    bc().bcKind = 301;
    bc().slot52Flag = c.temperature;
    bc().slot50Flag = bc().slot53Flag = 1;
    SetParam(bc(), 401, 350.0);
    SetParam(bc(), 700, 20.0);
    SetParam(bc(), 403, 280.0);
    double* covered = Attach(0, bc(), c.count);
    if (covered != nullptr) covered[0] = c.part * face(0)->area;
    double values[FACE_BC_VALUES] = {};
    EXPECT_EQ(body_bc_values(face(0), values), c.wtype);
    EXPECT_NEAR(values[0], c.v0, 1e-12);
    EXPECT_DOUBLE_EQ(values[1], c.v1);
  }
  CHTRun = 0;
}

// A stored face state (entry kind 18): code 0 is ignored, code 4 copies
// the state with a relative pressure, a record too short for the region's
// state is ignored.
TEST_F(FaceConditions, StoredFaceStates) {
  CZoomCondition stored;
  DetachOnExit detach;
  struct Case {
    int16_t count;
    double code;
    int8_t wtype;
    double p;
  } cases[] = {{8, 0.0, -3, 0.0}, {8, 4.0, 4, 500.0}, {8, 12.0, 12, 500.0}, {5, 4.0, -3, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    g_pProjectData->faceConditions.Clear();
    double* d = Attach(2, stored, c.count);
    d[0] = kReferencePressure + 500.0;
    d[4] = 7.0;
    d[c.count - 1] = c.code;
    double values[FACE_BC_VALUES] = {};
    EXPECT_EQ(body_bc_values(face(2), values), c.wtype);
    EXPECT_NEAR(values[0], c.p, 1e-9);
    EXPECT_DOUBLE_EQ(values[4], c.wtype == -3 ? 0.0 : 7.0);
  }
}

// The start state of a wall layer from the face's conditions: a stored
// face state gives it directly; an inlet's boundary-layer option starts it
// at its start length with its outer velocity and temperature; without
// either, or with a start length 0, the default stays.
TEST_F(FaceConditions, WallLayerStartFromTheConditions) {
  SUBDOMAIN& sd = cells_->record(0);
  sd.slot_visc = 7;
  sd.slot_Pr = -1;
  sd.fixed_T = 1;  // 300 K
  const CV* cv = pFCV[0];
  cv->U[1] = kWaterDensity * 0.5;
  cv->U[7] = 1e-3;
  double U = 0.0, dT = 0.0, record[9] = {};
  ASSERT_EQ(init_wall_layer_record(face(0), 1, &U, &dT, record), 1);
  double fallback[9], expected[9];
  boundary_layer_default_state(1.0, kWaterDensity, kWaterDensity * 0.5, sd.MWS, fallback);
  fallback[4] = 0.0005 * kWaterDensity * 0.25;
  for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(record[k], fallback[k]) << k;
  EXPECT_DOUBLE_EQ(U, 0.5);

  // The inlet's option: start length 0.1 m, thermal 0.2 m, 2 m/s, 290 K.
  bc().slot64Flag = true;
  SetParam(bc(), 601, 0.1);
  SetParam(bc(), 602, 0.2);
  SetParam(bc(), 128, 2.0);
  SetParam(bc(), 404, 290.0);
  Attach(0, bc());
  ASSERT_EQ(init_wall_layer_record(face(0), 1, &U, &dT, record), 1);
  EXPECT_DOUBLE_EQ(U, 2.0);
  EXPECT_DOUBLE_EQ(dT, 10.0 / 300.0);
  boundary_layer_start_state(0.1, 0.2, kWaterDensity, 2.0, 1e-3, 1.0, 0, expected);
  for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(record[k], expected[k]) << k;
  // The flow numerics' own call (mode 0) keeps the default.
  ASSERT_EQ(init_wall_layer_record(face(0), 0, &U, &dT, record), 1);
  EXPECT_DOUBLE_EQ(record[1], 0.0);
  // No start length, or the option off: the default.
  for (bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    bc().slot64Flag = flag;
    SetParam(bc(), 601, flag ? 0.0 : 0.1);
    ASSERT_EQ(init_wall_layer_record(face(0), 1, &U, &dT, record), 1);
    for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(record[k], fallback[k]) << k;
  }

  // A stored face state with its code set wins and gives seven values.
  g_pProjectData->faceConditions.Clear();
  CZoomCondition stored;
  DetachOnExit detach;
  double* d = Attach(0, stored, 8);
  for (int k = 0; k < 7; ++k) d[k] = 10.0 + k;
  d[7] = 4.0;  // the value at the region's state slot (7)
  ASSERT_EQ(init_wall_layer_record(face(0), 1, &U, &dT, record), 1);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(record[k], 10.0 + k) << k;
  d[7] = 0.0;
  ASSERT_EQ(init_wall_layer_record(face(0), 1, &U, &dT, record), 1);
  for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(record[k], fallback[k]) << k;
}

// Sigma and Sigma_T of a wall face as the run hands them to the wall
// parameters: the run's blending settings and the face's boundary-layer
// row at the step now running (delta / gap 0.45 and delta_T / gap 0.55 on
// the step's ramp, Sigma raised by the tanh term about u = 0.5); 1, 1 at
// iteration 0 and in a non-Newtonian region; a face without a row has the
// step alone.
TEST_F(FaceConditions, BoundaryLayerWeightsOfTheRun) {
  bind_condition_services();
  const double settings[5] = {0.5, 0.1, 0.2, 0.3, 0.7};
  for (int k = 0; k < 5; ++k) a_arr[kBlBlendSlots[k]] = settings[k];
  double row[19] = {};
  row[BL_DELTA] = 0.45;
  row[BL_SIGMA_FE] = 0.5;
  double* rows[1] = {row};
  std::vector<int32_t> slots(static_cast<size_t>(nFw_total), -1);
  slots[0] = 0;
  const SFaceList kept = Face_frw;
  Face_frw.fid_map = slots.data();
  Face_frw.count = 1;
  p_frw = rows;
  struct Case {
    const char* id;
    int32_t fid;
    int32_t iteration;
    int32_t nonnewton;
    double sigma, sigma_T;
  } cases[] = {
      {"a wall with its row", 0, 4, 0, 0.2689414214, 0.8535533859},
      {"iteration 0", 0, 0, 0, 1.0, 1.0},
      {"a non-Newtonian region", 0, 4, 1, 1.0, 1.0},
      {"a face without a row: the step alone", 1, 4, 0, 0.1464466141, 0.8535533859},
  };
  SUBDOMAIN& region = cells_->record(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(face(c.fid)->r_cv->subdomain, &region);
    CurrentIteration = c.iteration;
    region.NONNEWTON = c.nonnewton;
    double sigma = -1.0, sigma_T = -1.0;
    ASSERT_TRUE(calc_bl_sigma_link(face(c.fid), 0.45, 0.55, 1.0, 1.0, &sigma, &sigma_T));
    EXPECT_NEAR(sigma, c.sigma, 1e-7);
    EXPECT_NEAR(sigma_T, c.sigma_T, 1e-7);
  }
  // The row's Sigma_FE moves the tanh term: with 0 it lies about u = 0.3.
  row[BL_SIGMA_FE] = 0.0;
  double sigma = -1.0, sigma_T = -1.0;
  calc_bl_sigma_link(face(0), 0.45, 0.55, 1.0, 1.0, &sigma, &sigma_T);
  EXPECT_NEAR(sigma, 0.9525741268, 1e-7);
  region.NONNEWTON = 0;
  p_frw = nullptr;
  Face_frw = kept;
  for (int k = 0; k < 5; ++k) a_arr[kBlBlendSlots[k]] = 0.0;
}

// The first boundary condition wins over an earlier fan; a fan only when
// the face has no boundary condition; nothing for a face without either.
TEST_F(FaceConditions, FindFaceBcEntry) {
  CFan fan;
  DetachOnExit detach;
  fan.fanType = 1;
  bc().bcKind = 201;
  bc().pressureInRotatingFrame = 1;
  Attach(0, fan);
  Attach(0, bc());
  Attach(1, fan);
  int32_t subtype = -1;
  CFeatureParams* object = nullptr;
  double* values = nullptr;
  ASSERT_TRUE(find_face_bc_entry(face(0), &subtype, &object, &values));
  EXPECT_EQ(subtype, 201);
  EXPECT_EQ(object, &bc());
  EXPECT_EQ(values, g_pProjectData->faceConditions.Find(0)->Values(1));
  ASSERT_TRUE(find_face_bc_entry(face(1), &subtype, &object, &values));
  EXPECT_EQ(subtype, 1);
  EXPECT_EQ(object, &fan);
  EXPECT_FALSE(find_face_bc_entry(face(2), &subtype, &object, &values));
  EXPECT_EQ(get_bc_rotating_pressure_flag(face(0)), 1);
  EXPECT_EQ(get_bc_rotating_pressure_flag(face(1)), 0);

  // The same condition as the boundary values ask for it.
  bc().accumulators[1] = 12.5;  // the mean dynamic pressure
  bind_condition_services();
  SFaceCondition c;
  ASSERT_TRUE(get_face_condition(face(0), &c));
  EXPECT_EQ(c.kind, 201);
  EXPECT_EQ(c.record_type, 0);
  EXPECT_DOUBLE_EQ(c.value31, 12.5);
  EXPECT_EQ(c.has_dir, 1);
  EXPECT_DOUBLE_EQ(c.dir[0], 1.0);
  ASSERT_TRUE(get_face_condition(face(1), &c));
  EXPECT_EQ(c.kind, 1);
  EXPECT_EQ(c.record_type, 10);
  EXPECT_FALSE(get_face_condition(face(2), &c));
  EXPECT_EQ(c.kind, 127);
  // A fan's parameters at its faces.
  SetParam(fan, 201, 4.0);
  EXPECT_DOUBLE_EQ(get_fan_param(face(1), 201), 4.0);
  EXPECT_DOUBLE_EQ(get_fan_param(face(1), 202), 0.0);
  EXPECT_DOUBLE_EQ(get_fan_param(face(2), 201), 0.0);
  flow_data_reset();
}

// A moving real wall translates along its axis; a first boundary condition
// that is no real wall gives no velocity and no roughness, even when a
// later entry is one; a face without conditions takes the default wall's
// roughness.
TEST_F(FaceConditions, MovingWallsAndRoughness) {
  bc().bcKind = 301;
  bc().movingWall = 1;
  bc().axisDirection[1] = 1.0;
  SetParam(bc(), 1093, 2.5);
  SetParam(bc(), 600, 1e-4);
  Attach(0, bc(), 0);
  bc(1).bcKind = 303;
  Attach(1, bc(1), 0);
  Attach(1, bc(), 0);
  double v[3];
  face_wall_velocity(face(0), v);
  EXPECT_DOUBLE_EQ(v[1], 2.5);
  face_wall_velocity(face(1), v);
  EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0.0);

  int32_t has = 0;
  double k = -1.0;
  get_wall_roughness(face(1), nullptr, &has, &k);
  EXPECT_EQ(has, 0);
  get_wall_roughness(face(0), nullptr, &has, &k);
  EXPECT_EQ(has, 1);
  EXPECT_DOUBLE_EQ(k, 1e-4);
  has = 0;
  get_wall_roughness(face(2), nullptr, &has, &k);
  EXPECT_EQ(has, 0);  // the default wall has no roughness yet
  SetParam(*g_pProjectData->initialData, 600, 3e-5);
  get_wall_roughness(face(2), nullptr, &has, &k);
  EXPECT_EQ(has, 1);
  EXPECT_DOUBLE_EQ(k, 3e-5);
}

// Contact resistances add up: a given value, and a database material's
// table at the mean temperature of the face's cells.
TEST_F(FaceConditions, ContactResistancesAddUp) {
  CThermalResistance given, material, unknown;
  DetachOnExit detach;
  given.source = 0;
  given.resistance = 0.002;
  material.source = 1;
  material.tableFlag = 2;
  material.arguments = {200.0, 400.0};
  material.values = {0.01, 0.03};
  unknown.source = 2;
  for (CThermalResistance* r : {&given, &material, &unknown}) Attach(0, *r, 0);
  pFCV[0]->U[0] = 300.0;  // a solid cell keeps its temperature in slot 0
  pFCV[0]->flags = CV_SOLID;
  EXPECT_NEAR(face_contact_resistance(face(0)), 0.002 + 0.02, 1e-12);
  EXPECT_DOUBLE_EQ(face_contact_resistance(face(1)), 0.0);
}

// A resistance on a face cut across an edge of a body acts over the part
// of the face on its faces: R per that part's area is R A / A_covered per
// the face's; an entry without a covered area takes the face whole.
TEST_F(FaceConditions, AContactResistanceActsOverThePartOfTheFaceItCovers) {
  CThermalResistance given;
  DetachOnExit detach;
  given.source = 0;
  given.resistance = 0.002;
  double* quarter = Attach(0, given, 1);
  ASSERT_NE(quarter, nullptr);
  quarter[0] = 0.25 * face(0)->area;
  Attach(1, given, 0);
  EXPECT_NEAR(face_contact_resistance(face(0)), 4.0 * 0.002, 1e-15);
  EXPECT_NEAR(face_contact_resistance(face(1)), 0.002, 1e-15);
}

// A heat flux (kind 5) or heat rate (kind 4) on a wall face of the fluid
// with no conducting solid behind it: the face's given heat flux is what
// the source puts in over the part of the face it covers, under a real
// wall without heat options as on a face with no condition. A solid cell
// at the face takes the heat itself, and a run of solids alone has no
// fluid to heat.
TEST_F(FaceConditions, AHeatSourceOnAWallOfTheFluidGivesItsFlux) {
  g_pProjectData->surfaceSources.Create(2);
  CSource& flux = g_pProjectData->surfaceSources[0];
  flux.sourceKind = 5;
  SetParam(flux, 505, 1000.0);
  CSource& rate = g_pProjectData->surfaceSources[1];
  rate.sourceKind = 4;
  rate.volume = 0.004;  // the area its faces cover
  SetParam(rate, 504, 2.0);
  struct Case {
    const char* name;
    bool wall;
    CSource* source;
    double part;
    bool solid_cell, solids_only;
    double q;
  } cases[] = {
      {"flux under a real wall", true, &flux, 0.5, false, false, 500.0},
      {"flux on a bare face", false, &flux, 1.0, false, false, 1000.0},
      {"rate under a real wall", true, &rate, 1.0, false, false, 500.0},
      {"flux on a solid's face", true, &flux, 1.0, true, false, 0.0},
      {"flux in a run of solids alone", true, &flux, 1.0, false, true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_pProjectData->faceConditions.Clear();
    bc().bcKind = 301;
    bc().slot52Flag = bc().slot50Flag = bc().slot53Flag = 0;
    if (c.wall) Attach(0, bc(), 0);
    double* covered = Attach(0, *c.source, 1);
    ASSERT_NE(covered, nullptr);
    covered[0] = c.part * face(0)->area;
    pFCV[0]->flags = c.solid_cell ? CV_SOLID : 0;
    SolidOnlyRun = c.solids_only ? 1 : 0;
    double values[FACE_BC_VALUES] = {};
    EXPECT_EQ(body_bc_values(face(0), values), -3);
    EXPECT_NEAR(values[0], c.q, 1e-9);
  }
  pFCV[0]->flags = 0;
  SolidOnlyRun = 0;
}

}  // namespace

namespace {

// An inflow whose velocity is given as a vector in a coordinate system
// turned a quarter about z, carrying turbulence of intensity 5 % and
// length 0.01 m into a turbulent region (k = 0.015, eps = 0.0301869 at
// 2 m/s and Cmu = 0.09).
TEST_F(FaceConditions, InflowDirectionAndTurbulence) {
  SUBDOMAIN& sd = cells_->record(0);
  sd.turb_model = 0;
  sd.first_turb = 10;
  a_arr[211] = 0.09;
  bc().bcKind = 2;
  bc().directionMode = 1;
  bc().turbulenceChoice = 200;
  const double quarter[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  std::copy(quarter, quarter + 9, bc().coordinates);
  SetParam(bc(), 100, 2.0);
  SetParam(bc(), 201, 5.0);
  SetParam(bc(), 202, 0.01);
  SetParam(bc(), 1, 300.0);
  Attach(0, bc());
  double values[FACE_BC_VALUES] = {};
  ASSERT_EQ(body_bc_values(face(0), values), 3);
  EXPECT_NEAR(values[1], 0.0, 1e-12);
  EXPECT_NEAR(values[2], 2.0 * kWaterDensity, 1e-9);
  EXPECT_NEAR(values[10] / kWaterDensity, 0.015, 1e-12);
  EXPECT_NEAR(values[11] / kWaterDensity, 0.0301869, 1e-7);
  a_arr[211] = 0.0;
}

// The heat of volume sources by the cells' covered shares (a total of
// 100 W over the source's 2 m^3), into slot 5, or slot 0 in the energy
// mode; the value conditions' mean for cells of their scope; buoyancy of
// the run's gravity on the density difference.
TEST_F(FaceConditions, VolumeSourcesOfCells) {
  g_pProjectData->volumeSources.Create(3);
  CSource& heat = g_pProjectData->volumeSources[0];
  heat.sourceKind = 4;
  heat.volume = 2.0;
  SetParam(heat, 504, 100.0);
  CSource& value = g_pProjectData->volumeSources[1];
  SetParam(value, 1, 350.0);
  CSource& solid_value = g_pProjectData->volumeSources[2];
  SetParam(solid_value, 1, 900.0);
  VolumeSourceBodies.Create(2);
  VolumeSourceBodies[0].id = {0, 1};
  VolumeSourceBodies[1].id = {2};
  VolumeSourceBodies[1].flag = 1;  // covers solid cells only
  auto** lists = static_cast<VOLUME_ID**>(m_calloc(2, sizeof(VOLUME_ID*), mem__c_triangulated_geometries__vd_vid));
  ASSERT_TRUE(append_volume_entry(&lists[0], 0, 1.0));
  ASSERT_TRUE(append_volume_entry(&lists[0], 1, 1.0));
  ASSERT_TRUE(append_volume_entry(&lists[1], 0, 0.5));
  ASSERT_TRUE(g_pProjectData->volumeSourceMap.Build(lists, 2, false));
  free_VOLUME_ID_array(lists, 2);

  const double point[3] = {};
  double source[8];
  calc_volume_sources(pFCV[0], point, source);
  EXPECT_DOUBLE_EQ(source[5], 50.0);
  calc_volume_sources(pFCV[1], point, source);
  EXPECT_DOUBLE_EQ(source[5], 25.0);
  a_arr[116] = 1.0;
  calc_volume_sources(pFCV[1], point, source);
  EXPECT_DOUBLE_EQ(source[0], 25.0);
  EXPECT_DOUBLE_EQ(source[5], 0.0);
  a_arr[116] = 0.0;
  calc_volume_sources(pFCV[3], point, source);
  EXPECT_DOUBLE_EQ(source[5], 0.0);

  double v = 0.0;
  ASSERT_EQ(cell_volume_source_value(pFCV[0], &v), 1);
  EXPECT_DOUBLE_EQ(v, 350.0);  // the solid-scope condition leaves fluid cells alone
  EXPECT_EQ(cell_volume_source_value(pFCV[3], &v), 0);

  GravityMode = 1;
  Gravity[2] = -9.81;
  cells_->record(0).rho_ref = 998.0;
  calc_volume_sources(pFCV[3], point, source);
  EXPECT_NEAR(source[3], (kWaterDensity - 998.0) * -9.81, 1e-9);
  // The flow equations reach the same sources through their service, added
  // to what they hold.
  bind_condition_services();
  double S[FLOWPAR_MAX] = {};
  S[3] = 1.0;
  ASSERT_TRUE(volume_source_terms(pFCV[3], point, 0.1, S));
  EXPECT_NEAR(S[3], 1.0 + (kWaterDensity - 998.0) * -9.81, 1e-9);
  GravityMode = 0;
  Gravity[2] = 0.0;
}

// The sliding velocity at a wall face is the friction law's, fed with the
// face's cell, its distance and the project's law (A 1, n 1, tau0 1e-3).
TEST_F(FaceConditions, SlidingAlongAWall) {
  CInitialData& data = *g_pProjectData->initialData;
  const double law[3] = {1.0, 1.0, 1e-3};
  for (int i = 0; i < 3; ++i) data.wallFriction[i].constant = law[i];
  SUBDOMAIN& sd = cells_->record(0);
  sd.slot_visc = 7;
  const FACE_W* side = nullptr;
  for (int32_t f = 0; f < nFw_total && side == nullptr; ++f)
    if (Fw_total[f].type == FW_FE && Fw_total[f].r_cv == pFCV[0]) side = &Fw_total[f];
  ASSERT_NE(side, nullptr);
  CV* cell = pFCV[0];
  cell->U[2] = kWaterDensity * 0.01;
  cell->U[7] = 1e-3;
  const double w[3] = {0.0, 0.0, 0.0};
  double s[3], expected[3];
  face_wall_friction_vector(side, w, s);
  calc_wall_friction_vector(SWallFrictionLaw{1.0, 1.0, 1e-3}, &cell->U[1], kWaterDensity, 1e-3, side->get_dist_cv1(),
                            side->normal, w, expected);
  EXPECT_GT(expected[1], 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(s[i], expected[i]);
}

}  // namespace

namespace {

// Fan faces: on the first side the flow |(m . v) w| of the cell (1 without
// flow) along v with the fan's inlet state and pressure; on the second
// side the flow reversed (-1 without flow); an internal fan sets only its
// flow and code 50; a second side with a direction vector carries the flow
// over the fan's area.
TEST_F(FaceConditions, FanFaces) {
  CFan fan;
  DetachOnExit detach;
  SetParam(fan, 1, 300.0);
  SetParam(fan, 5, kReferencePressure + 30.0);
  const double w = face(0)->area;
  struct Case {
    int32_t type;
    double marker, cell_flux;
    int8_t wtype;
    double flux, rho, p;
  } cases[] = {
      {0, 1.0, 0.2 * kWaterDensity, 5, 0.2 * kWaterDensity * w, kWaterDensity, 30.0},
      {0, 1.0, 0.0, 5, 1.0, kWaterDensity, 30.0},
      {1, 0.0, 0.2 * kWaterDensity, 5, -0.2 * kWaterDensity * w, 0.0, 30.0},
      {1, 0.0, 0.0, 5, -1.0, 0.0, 30.0},
      {2, 1.0, 0.0, 50, 1.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " marker " << c.marker << " flux " << c.cell_flux);
    g_pProjectData->faceConditions.Clear();
    fan.fanType = c.type;
    Attach(0, fan)[3] = c.marker;
    pFCV[0]->U[1] = c.cell_flux;
    double values[FACE_BC_VALUES] = {};
    ASSERT_EQ(body_bc_values(face(0), values), c.wtype);
    EXPECT_NEAR(values[1], c.flux, 1e-9);
    EXPECT_DOUBLE_EQ(values[4], c.rho);
    EXPECT_NEAR(values[0], c.p, 1e-9);
  }
  // The second side's given direction (2, 1, 0), scaled so that its part
  // along v carries the reversed flow over the fan's area of 2 m^2.
  g_pProjectData->faceConditions.Clear();
  fan.fanType = 1;
  fan.outletMode = 1;
  fan.faceArea = 2.0;
  fan.secondCoordinates[0] = fan.secondCoordinates[4] = fan.secondCoordinates[8] = 1.0;
  SetParam(fan, 125, 2.0);
  SetParam(fan, 126, 1.0);
  SetParam(fan, 127, 0.0);
  Attach(0, fan)[3] = 0.0;
  pFCV[0]->U[1] = 0.2 * kWaterDensity;
  const double rate = -0.2 * kWaterDensity * w;
  double values[FACE_BC_VALUES] = {};
  ASSERT_EQ(body_bc_values(face(0), values), 5);
  EXPECT_NEAR(values[1], rate / 2.0, 1e-9);
  EXPECT_NEAR(values[2], rate / 4.0, 1e-9);
  EXPECT_EQ(values[3], 0.0);
  EXPECT_NEAR(values[0], 30.0, 1e-9);
  EXPECT_EQ(RunLog().find("not available"), std::string::npos);
}

}  // namespace

namespace {

// Faces on the sides of the computational domain: on cv0's brick side the
// initial data apply (11), or 0 across the run's flat axis; on cv1's
// brick side an adiabatic wall (-3 with 0), or 0 across the flat axis. A
// face between two cells with no condition that is neither of type a nor
// an interface keeps 127.
TEST_F(FaceConditions, DomainSidesAndBareFaces) {
  const FACE_W* x_low = nullptr;
  for (int32_t f = 0; f < nFw_total && x_low == nullptr; ++f)
    if (Fw_total[f].type == FW_FE && Fw_total[f].r_cv == pFCV[0]) x_low = &Fw_total[f];
  ASSERT_NE(x_low, nullptr);
  FACE_W solid_side = *x_low;
  solid_side.type = 20;
  solid_side.fid = nFw_total + 1;
  FACE_W bare{};
  bare.fid = nFw_total + 2;
  bare.type = FW_FF;
  bare.l_cv = pFCV[0];
  bare.r_cv = pFCV[1];
  struct Case {
    const FACE_W* face;
    int32_t flat_axis;
    int8_t wtype;
  } cases[] = {{x_low, 0, 11}, {x_low, 1, 0}, {x_low, 2, 11}, {&solid_side, 0, -3}, {&solid_side, 1, 0},
               {&bare, 0, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.face->type) << " flat axis " << c.flat_axis);
    I_arr[93] = c.flat_axis;
    double values[FACE_BC_VALUES];
    for (double& v : values) v = 9.0;
    EXPECT_EQ(body_bc_values(c.face, values), c.wtype);
    if (c.wtype == -3) {
      EXPECT_DOUBLE_EQ(values[0], 0.0);
    }
  }
  I_arr[93] = 0;
}

}  // namespace

namespace {

void Identity(double* block) {
  std::fill(block, block + 16, 0.0);
  block[0] = block[4] = block[8] = 1.0;
}

// The velocity an opening's condition imposes along the face, through the
// bound flow service: the frame velocity -omega a x (x - x0) at the cell
// centre for pressure openings of a rotating region, a fan side's swirl
// about its x axis at the face centre (or at the brick centre with the
// frame velocity there in a rotating region), zero otherwise.
TEST_F(FaceConditions, OpeningTangentialVelocity) {
  constexpr double kOmega = 50.0, kSwirl = 30.0, kRadial = 2.0;
  bind_condition_services();
  SUBDOMAIN& sd = cells_->record(0);
  sd.axis_dir[2] = 1.0;  // z axis through the origin
  sd.omega = kOmega;
  CFan fan;
  DetachOnExit detach;
  Identity(fan.coordinates);
  Identity(fan.secondCoordinates);
  fan.inletMode = fan.outletMode = 2;
  SetParam(fan, 118, kSwirl);
  SetParam(fan, 119, kRadial);
  SetParam(fan, 120, -kSwirl);
  SetParam(fan, 121, 0.0);
  // -(omega z x r) and the swirl omega_s (x x r) + v_r r / |r| about x.
  auto frame = [](const double x[3]) { return std::array<double, 3>{kOmega * x[1], -kOmega * x[0], 0.0}; };
  auto swirl = [](double w, double v, const double x[3]) {
    const double r = std::hypot(x[1], x[2]);
    return std::array<double, 3>{0.0, v * x[1] / r - w * x[2], v * x[2] / r + w * x[1]};
  };
  const FACE_W* f = face(1);
  double centre[3], brick_centre[3];
  pFCV[1]->get_center(centre);
  pFCV[1]->brick->get_center(brick_centre);
  const std::array<double, 3> zero{0.0, 0.0, 0.0};
  const std::array<double, 3> fan_at_brick = [&] {
    std::array<double, 3> v = swirl(kSwirl, kRadial, brick_centre), u = frame(brick_centre);
    for (int i = 0; i < 3; ++i) v[i] += u[i];
    return v;
  }();
  struct Case {
    const char* id;
    int32_t rotating, kind;  // kind: a condition subtype, or -1 a fan
    double marker;           // the fan's side
    int32_t in_frame, inlet_mode;
    std::array<double, 3> expected;
  } cases[] = {
      {"pressure opening, rotating", 1, 202, 0.0, 0, 2, frame(centre)},
      {"static pressure opening, rotating", 1, 201, 0.0, 0, 2, frame(centre)},
      {"pressure given in the frame", 1, 200, 0.0, 1, 2, zero},
      {"pressure opening at rest", 0, 202, 0.0, 0, 2, zero},
      {"velocity inlet, rotating", 1, 2, 0.0, 0, 2, zero},
      {"fan first side", 0, -1, 1.0, 0, 2, swirl(kSwirl, kRadial, f->crd)},
      {"fan second side", 0, -1, 2.0, 0, 2, swirl(-kSwirl, 0.0, f->crd)},
      {"fan direction given", 0, -1, 1.0, 0, 1, zero},
      {"fan, rotating", 1, -1, 1.0, 0, 2, fan_at_brick},
      {"fan swirl in the frame", 1, -1, 1.0, 1, 2, swirl(kSwirl, kRadial, brick_centre)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    g_pProjectData->faceConditions.Clear();
    sd.rotating = c.rotating;
    fan.velocityInRotatingFrame = bc().velocityInRotatingFrame = c.in_frame;
    fan.inletMode = c.inlet_mode;
    if (c.kind >= 0) {
      bc().bcKind = c.kind;
      Attach(1, bc());
    } else {
      Attach(1, fan)[3] = c.marker;
    }
    double out[3] = {1.0, 1.0, 1.0};
    opening_tangential_velocity(f, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-9) << i;
  }
  // A fan behind a boundary condition does not count; a bare face is at rest.
  g_pProjectData->faceConditions.Clear();
  sd.rotating = 1;
  bc().bcKind = 202;
  bc().velocityInRotatingFrame = 0;
  Attach(1, fan)[3] = 1.0;
  Attach(1, bc());
  double out[3];
  opening_tangential_velocity(f, out);
  EXPECT_NEAR(out[0], frame(centre)[0], 1e-9);
  opening_tangential_velocity(face(2), out);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(RunLog().find("opening_tangential_velocity is not available"), std::string::npos);
}

}  // namespace

namespace {

// A velocity inlet of 0.5 m/s whose boundary-layer start (slot 64) is on is
// an inflow like any other: 0.1568 kg/s through the pipe. With the fully
// developed profile of a pipe of 2 cm about the x axis through the pipe's
// centre, each face passes rho 2 u (1 - (2 y / D)^2) along the inflow
// direction (laminar at 0.05 m/s), y its distance from the axis.
TEST_F(FaceConditions, VelocityInletProfiles) {
  FSubst[0].mju0 = 1e-3;
  bc().bcKind = 2;
  bc().scanValues[0] = kPipeArea;
  SetParam(bc(), 106, 0.5);
  SetParam(bc(), 1, 293.15);
  bc().slot64Flag = true;
  for (int32_t f = 0; f < kInletFaces; ++f) Attach(f, bc());
  const double expected = kWaterDensity * 0.5 * kPipeArea;
  EXPECT_NEAR(MassFlowThroughInlet(body_bc_values), expected, 0.005 * expected);

  constexpr double kSpeed = 0.05, kDiameter = 2.0 * coretest::kPipeRadius;
  SetParam(bc(), 106, kSpeed);
  bc().developedProfile = 1;
  bc().profileLengths[0] = kDiameter;
  const double half = std::sqrt(kPipeArea) / 2.0;  // the pipe's axis at y = z = 2 cells / 2
  for (int32_t f = 0; f < kInletFaces; ++f) bc().AddProfileFace(face(f)->crd, face(f)->normal, face(f)->area, face(f)->area);
  const double mu = get_DynVisc_cv(pFCV[0], kReferencePressure, 293.15, nullptr);
  ASSERT_LT(kWaterDensity * kSpeed * kDiameter / mu, 3000.0);
  for (int32_t f = 0; f < kInletFaces; ++f) {
    SCOPED_TRACE(f);
    const FACE_W* w = face(f);
    const double y = std::hypot(w->crd[1] - half, w->crd[2] - half);
    ASSERT_GT(y, 0.0);
    const double r = 2.0 * y / kDiameter;
    double values[FACE_BC_VALUES] = {};
    ASSERT_EQ(body_bc_values(w, values), 3);
    EXPECT_NEAR(values[1], kWaterDensity * 2.0 * kSpeed * (1.0 - r * r), 1e-9);
    EXPECT_EQ(values[2], 0.0);
  }
  EXPECT_EQ(RunLog().find("not available"), std::string::npos);
}

}  // namespace

namespace {

// A round inlet of 1 cm radius drawn on a 12 x 12 grid of walls (112 faces)
// that the condition scan gives a laminar velocity inlet with the fully
// developed profile and no sizes: the axis through the faces' centroid
// along their normal, D = 2 sqrt(A / pi) of their area. Each face passes
// 2 rho U (1 - (2 r / D)^2), r its distance from that axis, and together
// the set flow rho U A.
TEST_F(FaceConditions, DevelopedInflowOfARoundInletFromTheScan) {
  constexpr int32_t kCells = 12;
  constexpr double kRadius = 0.01, kSpeed = 0.05;
  const double h = 2.0 * kRadius / kCells;
  coretest::SBoxCellsSetup box;
  box.n[1] = box.n[2] = kCells;
  box.size[0] = 0.01;
  box.size[1] = box.size[2] = h;
  for (int32_t j = 0; j < kCells; ++j)
    for (int32_t k = 0; k < kCells; ++k)
      if (std::hypot((j + 0.5) * h - kRadius, (k + 0.5) * h - kRadius) < kRadius)
        box.inner.push_back({j + kCells * k, 0, 1, 0});
  MakeCells(box);
  FSubst[0].mju0 = 1e-3;
  bc().bcKind = 2;
  bc().developedProfile = 1;
  SetParam(bc(), 106, kSpeed);
  SetParam(bc(), 1, 293.15);
  std::vector<const FACE_W*> inlet;
  const double none[6] = {};
  for (int32_t f = 0; f < nFw_total; ++f)
    if (AssignFaceCondition(&Fw_total[f], kScanBodyConditions, 0, true, none, &bc()) == 1) inlet.push_back(&Fw_total[f]);
  ASSERT_EQ(inlet.size(), box.inner.size());
  double area = 0.0;
  for (const FACE_W* w : inlet) area += w->area;
  const double D = 2.0 * std::sqrt(area / std::numbers::pi);
  const double mu = get_DynVisc_cv(pFCV[0], kReferencePressure, 293.15, nullptr);
  ASSERT_LT(kWaterDensity * kSpeed * D / mu, 3000.0);
  double flow = 0.0;
  for (const FACE_W* w : inlet) {
    SCOPED_TRACE(w->fid);
    const double r = std::hypot(w->crd[1] - kRadius, w->crd[2] - kRadius);
    const double s = 2.0 * r / D;
    double values[FACE_BC_VALUES] = {};
    ASSERT_EQ(body_bc_values(w, values), 3);
    const double flux = values[1] * w->normal[0] + values[2] * w->normal[1] + values[3] * w->normal[2];
    EXPECT_NEAR(flux, 2.0 * kWaterDensity * kSpeed * (1.0 - s * s), 1e-9);
    flow += flux * w->area;
  }
  const double set = kWaterDensity * kSpeed * area;
  EXPECT_NEAR(flow, set, 0.01 * set);
  EXPECT_EQ(RunLog().find("not available"), std::string::npos);
}

}  // namespace

namespace {

// Inlets with the fully developed profile that the condition scan lays
// out: a round one of 1 cm radius (no sizes) and a rectangular one of
// 6 x 10 mm (its sides given). The profile keeps its laminar shape,
// 1 - (2 r / D)^2 about the faces' centroid and nothing beyond D / 2, so
// the rectangle's corners pass nothing. A mass or volume flow is scaled so
// that the faces together pass the set flow (the rectangle would pass only
// about 72 % of it unscaled, the round one keeps its 2 rho U at the axis
// within the grid's error); a velocity stays the mean speed of the duct,
// 2 rho U (1 - (2 r / D)^2) at each face.
TEST_F(FaceConditions, DevelopedInflowPassesTheSetFlow) {
  struct Shape {
    const char* id;
    int32_t n[2];
    double h;
    bool rectangular;
  } shapes[] = {{"round", {12, 12}, 0.02 / 12, false}, {"rectangular 6 x 10 mm", {12, 20}, 0.0005, true}};
  constexpr double kSpeed = 0.05;
  struct Kind {
    int32_t kind, param;
  } kinds[] = {{0, 108}, {1, 109}, {2, 106}};
  FSubst[0].mju0 = 1e-3;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.id);
    const double width = shape.n[0] * shape.h, height = shape.n[1] * shape.h;
    coretest::SBoxCellsSetup box;
    box.n[1] = shape.n[0];
    box.n[2] = shape.n[1];
    box.size[0] = 0.01;
    box.size[1] = box.size[2] = shape.h;
    for (int32_t j = 0; j < shape.n[0]; ++j)
      for (int32_t k = 0; k < shape.n[1]; ++k)
        if (shape.rectangular || std::hypot((j + 0.5) * shape.h - width / 2, (k + 0.5) * shape.h - height / 2) < width / 2)
          box.inner.push_back({j + shape.n[0] * k, 0, 1, 0});
    MakeCells(box);
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(kind.kind);
      g_pProjectData->faceConditions.Clear();
      for (auto& [id, value] : bc().params) delete value;
      bc().params.clear();
      bc().ClearProfileFaces();
      bc().scanValues[0] = 0.0;
      bc().bcKind = kind.kind;
      bc().developedProfile = 1;
      bc().profileRectangular = shape.rectangular ? 1 : 0;
      bc().profileLengths[0] = shape.rectangular ? width : 0.0;
      bc().profileLengths[1] = shape.rectangular ? height : 0.0;
      SetParam(bc(), 1, 293.15);
      std::vector<const FACE_W*> inlet;
      const double none[6] = {};
      double area = 0.0;
      for (int32_t f = 0; f < nFw_total; ++f)
        if (AssignFaceCondition(&Fw_total[f], kScanBodyConditions, 0, true, none, &bc()) == 1) {
          inlet.push_back(&Fw_total[f]);
          area += Fw_total[f].area;
        }
      ASSERT_EQ(inlet.size(), box.inner.size());
      const double set = kWaterDensity * kSpeed * area;
      SetParam(bc(), kind.param, kind.kind == 0 ? set : kind.kind == 1 ? kSpeed * area : kSpeed);
      const double D = shape.rectangular ? 2.0 * width * height / (width + height) : 2.0 * std::sqrt(area / std::numbers::pi);
      ASSERT_LT(kWaterDensity * kSpeed * D / get_DynVisc_cv(pFCV[0], kReferencePressure, 293.15, nullptr), 2000.0);
      // Each face's flux over 1 - s^2 is one constant c (zero beyond the
      // profile's radius): the shape. c = 2 rho U for a velocity.
      double flow = 0.0, c = 0.0;
      for (const FACE_W* w : inlet) {
        SCOPED_TRACE(w->fid);
        const double s = 2.0 * std::hypot(w->crd[1] - width / 2, w->crd[2] - height / 2) / D;
        double values[FACE_BC_VALUES] = {};
        ASSERT_EQ(body_bc_values(w, values), 3);
        const double flux = values[1] * w->normal[0] + values[2] * w->normal[1] + values[3] * w->normal[2];
        flow += flux * w->area;
        if (s >= 1.0) {
          EXPECT_EQ(flux, 0.0);
          continue;
        }
        if (c == 0.0) c = flux / (1.0 - s * s);
        EXPECT_NEAR(flux / (1.0 - s * s), c, 1e-9 * c);
      }
      const double axis = 2.0 * kWaterDensity * kSpeed;
      if (kind.kind == 2) {
        EXPECT_NEAR(c, axis, 1e-9 * axis);
        if (shape.rectangular) {
          EXPECT_LT(flow, 0.8 * set);
        }
      } else {
        EXPECT_NEAR(flow, set, 0.01 * set);
        if (!shape.rectangular) {
          EXPECT_NEAR(c, axis, 0.01 * axis);
        }
      }
    }
  }
  EXPECT_EQ(RunLog().find("not available"), std::string::npos);
  EXPECT_EQ(RunLog().find("passes no flow"), std::string::npos);
}

// A rectangular inlet whose given sides are far smaller than its faces'
// spread: every face lies beyond the profile's radius, nothing can carry
// the set flow, and the run says so once.
TEST_F(FaceConditions, DevelopedInflowBeyondItsSizeIsReported) {
  FSubst[0].mju0 = 1e-3;
  bc().bcKind = 0;
  bc().developedProfile = 1;
  bc().profileRectangular = 1;
  bc().profileLengths[0] = bc().profileLengths[1] = 1e-6;
  SetParam(bc(), 1, 293.15);
  SetParam(bc(), 108, 0.1);
  const double none[6] = {};
  for (int32_t f = 0; f < kInletFaces; ++f)
    ASSERT_EQ(AssignFaceCondition(face(f), kScanBodyConditions, 0, true, none, &bc()), 1);
  for (int32_t f = 0; f < kInletFaces; ++f) {
    double values[FACE_BC_VALUES] = {};
    ASSERT_EQ(body_bc_values(face(f), values), 3);
    EXPECT_EQ(values[1], 0.0);
  }
  const std::string log = RunLog();
  const size_t at = log.find("passes no flow over its faces");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("passes no flow", at + 1), std::string::npos);
}

}  // namespace
