// Particle paths of a particle study through small loaded fields: free
// fall, relaxation to a stream, terminal settling, wall impacts with
// erosion and accumulation, the storage of a path, and the pool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/flowpar/v_flow_data.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "support/field_fixture.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/modules/eval/wall_store.h"
#include "common/results/particle_records.h"
#include "viewer/paths/flowpath3.h"
#include "viewer/paths/flowpath_mt3.h"
#include "viewer/paths/fp_evaluator_pool.h"
#include "viewer/paths/ps_spare_rows.h"
#include "viewer/paths/ps_walls.h"
#include "viewer/paths/ptk_parameters.h"
#include "viewer/paths/traj_point.h"
#include "viewer/paths/w_flowpath_proc.h"
#include "viewer/viewer_fixture.h"

extern "C" {
int32_t InitUserDLL3();
int32_t LoadFlowField(const void* path);
int32_t set_v_int_arr(int32_t index, int32_t value);
int32_t SetProjectData(IUnknown* project);
void FreeMemory();
}

namespace {

constexpr double kPi = 3.14159265358979323846;
// Slots of the fluid's properties beyond the fixture's own.
constexpr int32_t kSlotVisc = 9, kSlotCp = 10, kSlotPr = 11, kSlotSound = 12;
// Particle value ids.
constexpr int32_t kX = 150, kY = 151, kZ = 152, kTime = 153, kLength = 154, kVx = 155, kVy = 156, kVz = 157;

CDependency* constant(double value) {
  auto* d = new CDependency();
  d->kind = DEP_CONSTANT;
  d->constant = value;
  return d;
}

// A table over the scalar argument.
CDependency* table(std::vector<double> arguments, std::vector<double> values) {
  auto* d = new CDependency();
  d->kind = DEP_TABLE_TIME;
  const auto n = uint32_t(arguments.size());
  d->m_pdblInput = static_cast<double*>(m_malloc(n * sizeof(double), mem__s_commonstruct__m_pdblInput));
  d->m_pdblOutput = static_cast<double*>(m_malloc(n * sizeof(double), mem__s_commonstruct__m_pdblOutput));
  std::memcpy(d->m_pdblInput, arguments.data(), n * sizeof(double));
  std::memcpy(d->m_pdblOutput, values.data(), n * sizeof(double));
  d->count = int32_t(n);
  return d;
}

// A fluid at rest or in a uniform stream along x, with constant properties.
testsupport::SFieldSetup fluid(double rho, double mu, double U, const double box[6], std::array<int32_t, 3> cells) {
  testsupport::SFieldSetup setup = testsupport::default_field();
  for (int k = 0; k < 6; ++k) setup.box[k] = box[k];
  for (int k = 0; k < 3; ++k) setup.cells[k] = cells[size_t(k)];
  setup.slots = {
      {testsupport::FIELD_SLOT_P, [](const double*) { return 101325.0; }},
      {testsupport::FIELD_SLOT_MOMENTUM + 0, [=](const double*) { return rho * U; }},
      {testsupport::FIELD_SLOT_RHO, [=](const double*) { return rho; }},
      {testsupport::FIELD_SLOT_T, [](const double*) { return 300.0; }},
      {kSlotVisc, [=](const double*) { return mu; }},
      {kSlotCp, [](const double*) { return 1005.0; }},
      {kSlotPr, [](const double*) { return 0.7; }},
      {kSlotSound, [](const double*) { return 340.0; }},
  };
  return setup;
}

// Two traces of one start: the same stop codes, counts, time and length,
// and the same bits in every stored value and flag.
void ExpectSamePath(const PS_PATH& got, const PS_PATH& want) {
  EXPECT_EQ(got.stop_code, want.stop_code);
  EXPECT_EQ(got.backward_stop_code, want.backward_stop_code);
  EXPECT_EQ(got.steps, want.steps);
  EXPECT_EQ(got.time, want.time);
  EXPECT_EQ(got.length, want.length);
  ASSERT_EQ(got.point_count, want.point_count);
  ASSERT_EQ(got.values.count, want.values.count);
  ASSERT_EQ(got.flags.count, want.flags.count);
  EXPECT_EQ(std::memcmp(got.values.data, want.values.data, sizeof(double) * size_t(want.values.count)), 0);
  EXPECT_EQ(std::memcmp(got.flags.data, want.flags.data, size_t(want.flags.count)), 0);
}

class ParticlePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_ps_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    project_ = new viewertest::FolderProject(dir_.string());
    SetProjectData(project_);
    ASSERT_EQ(InitUserDLL3(), 1);
    set_v_int_arr(106, 1);
  }
  void TearDown() override {
    ResetWallConditions();
    set_v_int_arr(109, 0);
    FreeMemory();
    SetProjectData(nullptr);
    project_->Release();
    std::filesystem::remove_all(dir_);
  }

  // Loads the field; `gas` 0 makes its region a liquid.
  void Load(const testsupport::SFieldSetup& setup, bool gas) {
    const std::string field = testsupport::write_field_file((dir_ / "field.fld").string(), setup);
    ASSERT_FALSE(field.empty());
    const std::u16string wide(field.begin(), field.end());
    ASSERT_EQ(LoadFlowField(wide.c_str()), 1);
    ASSERT_NE(get_PTK_PARAMETERS(), nullptr);
    // The fixture's writer leaves the region's property slots unset.
    for (int32_t c = 0; c < nCells; ++c) {
      SUBDOMAIN* region = Cells[c]->cv[0].subdomain;
      region->slot_T = testsupport::FIELD_SLOT_T;
      region->slot_visc = kSlotVisc;
      region->slot_Cp = kSlotCp;
      region->slot_Pr = kSlotPr;
      region->slot_sound = kSlotSound;
      region->stored_sound = 1;
      region->fluid_kind = gas ? 0.0 : 100.0;
    }
  }

  // Inertial particles of constant density, forward, recording `ids`.
  static void Options(PS_OPTIONS* o, double rho_p, double maxTime, std::vector<int32_t> ids) {
    o->particle_mode = 1;
    o->mesh_walls = 1;
    o->max_length = 1e6;
    o->max_time = maxTime;
    o->flags = PS_FLAG_FORWARD;
    for (int k = 0; k < 6; ++k) o->region[k] = k % 2 == 0 ? -1e3 : 1e3;
    o->material.density = constant(rho_p);
    o->material.specific_heat = constant(1000.0);
    for (int32_t id : ids) {
      PS_PARAM_ENTRY e;
      e.id = id;
      e.table_index = FindParticleValueIndex(id);
      o->values.push_back(e);
    }
  }

  static FP_START Start(double x, double y, double z, double d) {
    FP_START s{};
    s.position[0] = float(x), s.position[1] = float(y), s.position[2] = float(z);
    s.velocity_given = 1;
    s.diameter = d;
    return s;
  }

  static double Value(const PS_PATH& p, const PS_OPTIONS& o, int32_t point, int32_t id) {
    for (size_t j = 0; j < o.values.size(); ++j)
      if (o.values[j].id == id) return p.values.data[size_t(point) * o.values.size() + j];
    ADD_FAILURE() << "no column " << id;
    return 0.0;
  }

  std::filesystem::path dir_;
  viewertest::FolderProject* project_ = nullptr;
};

// ---- analytic paths ----

TEST_F(ParticlePaths, DragFreeParticleFallsFreely) {
  const double box[6] = {0, 0.1, 0, 0.1, 0, 0.5};
  Load(fluid(1.2, 1.8e-5, 0.0, box, {2, 2, 10}), true);
  PS_OPTIONS o;
  Options(&o, 1e12, 0.25, {kTime, kZ, kVz});
  o.material.gravity[2] = -9.81;
  PS_PATH path;
  path.start = Start(0.05, 0.05, 0.45, 1e-3);
  TraceParticle(&o, &path);
  EXPECT_EQ(path.stop_code, FP_STOP_TIME);
  EXPECT_EQ(path.start.density, 1e12);
  ASSERT_GE(path.point_count, 4);
  // The start as stored (a float).
  const double z0 = path.start.position[2];
  for (int32_t i = 0; i < path.point_count; ++i) {
    SCOPED_TRACE(i);
    const double t = Value(path, o, i, kTime);
    EXPECT_NEAR(Value(path, o, i, kZ), z0 - 0.5 * 9.81 * t * t, 1e-9);
    EXPECT_NEAR(Value(path, o, i, kVz), -9.81 * t, 1e-9);
  }
  EXPECT_GE(path.time, 0.25);
  EXPECT_EQ(path.steps, path.point_count - 1);
}

TEST_F(ParticlePaths, StokesParticleRelaxesToTheStream) {
  // 100 um, 1000 kg/m^3 in a liquid of 1 mPa s: tau = 0.5556 ms.
  const double box[6] = {0, 1e-3, 0, 1e-3, 0, 1e-3};
  const double U = 0.1, tau = 1000.0 * 1e-8 / (18.0 * 1e-3);
  Load(fluid(1.0, 1e-3, U, box, {4, 4, 4}), false);
  {
    SCOPED_TRACE("the rate of a particle moving with the liquid");
    SFlowPathField field;
    ASSERT_TRUE(FlowPathPrepareField(&field));
    FP_EVALUATOR_POOL pool;
    TRAJ_POINT p;
    const double x[3] = {5e-4, 5e-4, 5e-4}, v[3] = {U, 0, 0};
    p.SetPosition(x);
    double kv = -1, kT = -1;
    ParticleRatesAt(field, &pool, 1000.0, 1000.0, 1e-4, 1000.0, v, 300.0, &p, &kv, &kT);
    EXPECT_NEAR(kv, 1800.0, 1800.0 * 1e-12);
  }
  PS_OPTIONS o;
  Options(&o, 1000.0, 7e-3, {kTime, kVx, kVy});
  PS_PATH path;
  path.start = Start(1e-4, 5e-4, 5e-4, 1e-4);
  TraceParticle(&o, &path);
  EXPECT_EQ(path.stop_code, FP_STOP_TIME);
  ASSERT_GE(path.point_count, 5);
  int32_t late = 0;
  for (int32_t i = 0; i < path.point_count; ++i) {
    SCOPED_TRACE(i);
    const double t = Value(path, o, i, kTime);
    const double error = std::fabs(Value(path, o, i, kVx) - U * (1.0 - std::exp(-t / tau)));
    EXPECT_LE(error, 0.025 * U);
    if (t >= 5 * tau) {
      EXPECT_LE(error, 0.003 * U);
    }
    if (t >= 12 * tau) {
      EXPECT_LE(error, 1e-5 * U);
      ++late;
    }
    EXPECT_EQ(Value(path, o, i, kVy), 0.0);
  }
  EXPECT_GT(late, 0);
}

TEST_F(ParticlePaths, ParticleSettlesAtItsTerminalSpeed) {
  // Stokes' law would give 5.44455e-3 m/s; the drag law's CD Re is 24.0024
  // at Re = 5.44e-4.
  const double box[6] = {0, 0.02, 0, 0.02, 0, 0.1};
  Load(fluid(1.0, 1e-3, 0.0, box, {2, 2, 10}), false);
  PS_OPTIONS o;
  Options(&o, 1000.0, 10.0, {kTime, kVz});
  o.material.gravity[2] = -9.81;
  PS_PATH path;
  path.start = Start(0.01, 0.01, 0.09, 1e-4);
  TraceParticle(&o, &path);
  ASSERT_GE(path.point_count, 4);
  for (int32_t i = 2; i < path.point_count; ++i)
    EXPECT_NEAR(Value(path, o, i, kVz), -5.44400e-3, 5.444e-3 * 1e-6) << i;
}

// One memo kept along a path gives the rates a fresh computation gives,
// bit for bit, while the fluid's properties, the particle's density,
// diameter and temperature change from call to call or come back.
TEST_F(ParticlePaths, RatesKeptAlongAPathAreThoseComputedAfresh) {
  const double box[6] = {0, 1, 0, 1, 0, 1};
  testsupport::SFieldSetup setup = fluid(1.2, 1.8e-5, 5.0, box, {4, 4, 4});
  // Viscosity and Prandtl number vary from cell to cell.
  for (testsupport::SFieldSlot& s : setup.slots) {
    if (s.slot == kSlotVisc) s.value = [](const double* x) { return 1.8e-5 * (1.0 + x[0]); };
    if (s.slot == kSlotPr) s.value = [](const double* x) { return 0.7 + 0.1 * x[1]; };
  }
  Load(setup, true);
  SFlowPathField field;
  ASSERT_TRUE(FlowPathPrepareField(&field));
  // A gas with a speed of sound and a heat ratio: the compressible drag law.
  ASSERT_TRUE(field.has_sound_speed && field.has_heat_ratio);
  FP_EVALUATOR_POOL pool;
  struct SCall {
    const char* id;
    double x, y;
    double rho_p, d0, rho0, T_p;
  };
  const SCall calls[] = {
      {"first",                          0.30, 0.30, 1000.0, 1e-4, 1000.0, 300.0},
      {"same cell, other point",         0.32, 0.31, 1000.0, 1e-4, 1000.0, 300.0},
      {"other cell, Pr and mu change",   0.80, 0.60, 1000.0, 1e-4, 1000.0, 300.0},
      {"denser at another temperature",  0.80, 0.60, 2500.0, 1e-4, 1000.0, 350.0},
      {"back to the first density",      0.80, 0.60, 1000.0, 1e-4, 1000.0, 300.0},
      {"another start diameter",         0.80, 0.60, 1000.0, 2e-4, 1000.0, 300.0},
      {"another start density",          0.80, 0.60, 1000.0, 2e-4, 1200.0, 300.0},
      {"same fluid, warmer particle",     0.80, 0.60, 1000.0, 2e-4, 1200.0, 320.0},
      {"back to the first point",        0.30, 0.30, 1000.0, 1e-4, 1000.0, 300.0},
  };
  SParticleRateMemo memo;
  const double v[3] = {1.0, 0.5, 0.0};
  for (const SCall& c : calls) {
    SCOPED_TRACE(c.id);
    const double x[3] = {c.x, c.y, 0.5};
    TRAJ_POINT kept, fresh;
    kept.SetPosition(x);
    fresh.SetPosition(x);
    double u[3], Tf = 0.0, rho = 0.0;
    ASSERT_EQ(FlowAtParticle(field, &pool, &kept, u, &Tf, &rho), 1);
    double kv = -1, kT = -1, kvFresh = -2, kTFresh = -2;
    ParticleRatesWithFlow(field, &pool, c.rho_p, 1000.0, c.d0, c.rho0, v, c.T_p, &kept, u, Tf, rho, &memo, &kv, &kT);
    ParticleRatesAt(field, &pool, c.rho_p, 1000.0, c.d0, c.rho0, v, c.T_p, &fresh, &kvFresh, &kTFresh);
    EXPECT_GT(kv, 0.0);
    EXPECT_GT(kT, 0.0);
    EXPECT_EQ(std::memcmp(&kv, &kvFresh, sizeof kv), 0) << kv << " " << kvFresh;
    EXPECT_EQ(std::memcmp(&kT, &kTFresh, sizeof kT), 0) << kT << " " << kTFresh;
  }
}

// ---- walls ----

// The unit cube of still gas whose z = 0 side is a wall of the mesh, with a
// model wall plane at z = 0.1 facing up inside the bottom layer of cells,
// the walls of the paths.
class ParticleWalls : public ParticlePaths {
 protected:
  void SetUp() override {
    ParticlePaths::SetUp();
    const double box[6] = {0, 1, 0, 1, 0, 1};
    Load(fluid(1.2, 1.8e-5, 0.0, box, {4, 4, 4}), true);
    for (int32_t i = 0; i < nFw_total; ++i)
      if (Fw_total[i].type == FW_FE + 4) Fw_total[i].type = 0;
    evaltest::fill_wall_store({{{0, 0, 0.1f, 1, 0, 0.1f, 1, 1, 0.1f}, 0}, {{0, 0, 0.1f, 1, 1, 0.1f, 0, 1, 0.1f}, 0}});
    Clear();
  }

  // Zeroes the per-wall-face arrays.
  void Clear() {
    erosion_.assign(size_t(nFw_total), 0.0);
    depth_.assign(size_t(nFw_total), 0.0);
    impacts_.assign(size_t(nFw_total), 0);
    accumulation_.assign(size_t(nFw_total), 0.0);
    height_.assign(size_t(nFw_total), 0.0);
    particles_.assign(size_t(nFw_total), 0);
  }

  // Wall condition of every face: kind 1, 2 (restitutions) or 0 (absorb).
  static void Walls(int32_t kind, double e_n, double e_t, double rho_w) {
    ResetWallConditions();
    PS_WALL_CONDITION c;
    c.kind = kind;
    c.normal_restitution = constant(e_n);
    c.tangential_restitution = constant(e_t);
    c.wall_density = constant(rho_w);
    g_wall_conditions.conditions.push_back(std::move(c));
  }

  // Drag-free particles, geometry walls, erosion and accumulation arrays.
  void Options(PS_OPTIONS* o, double maxTime) {
    ParticlePaths::Options(o, 1e15, maxTime, {kX, kY, kZ, kVx, kVy, kVz});
    o->mesh_walls = 0;
    o->erosion[PS_EROSION_K] = constant(2e-9);
    o->erosion[PS_EROSION_DIAMETER] = constant(1.0);
    o->erosion[PS_EROSION_ANGLE] = constant(1.0);
    o->erosion[PS_EROSION_EXPONENT] = constant(2.5);
    o->erosion_mass = erosion_.data();
    o->erosion_depth = depth_.data();
    o->impact_count = impacts_.data();
    o->accumulation_mass = accumulation_.data();
    o->accumulation_height = height_.data();
    o->particle_count = particles_.data();
    o->wall_face_count = nFw_total;
  }

  // At `speed` toward +x and down at `angle` to the wall.
  static FP_START Toward(double x, double y, double z, double speed, double angle) {
    FP_START s = Start(x, y, z, 1e-4);
    s.velocity[0] = speed * std::cos(angle);
    s.velocity[2] = -speed * std::sin(angle);
    s.mass_flow = 1e-3;
    return s;
  }

  // Sum over the wall faces of an array times the face's area.
  template <class T>
  static double Total(const std::vector<T>& a) {
    double sum = 0.0;
    for (int32_t i = 0; i < nFw_total; ++i) sum += double(a[size_t(Fw_total[i].fid)]) * Fw_total[i].area;
    return sum;
  }
  template <class T>
  static double Count(const std::vector<T>& a) {
    double sum = 0.0;
    for (T v : a) sum += double(v);
    return sum;
  }

  std::vector<double> erosion_, depth_, accumulation_, height_;
  std::vector<int32_t> impacts_, particles_;
};

TEST_F(ParticleWalls, ImpactReflectsErodesOrAbsorbs) {
  // 10 m/s at 45 degrees; K = 2e-9, h = f = 1, n = 2.5, m' = 1e-3 kg/s.
  const double eroded = 2e-9 * std::pow(10.0, 2.5) * 1e-3;
  ASSERT_NEAR(eroded, 6.3245553e-10, 1e-16);
  struct {
    const char* id;
    int32_t kind;
    int32_t stop;
    int32_t interactions;
    double accumulated;  // kg/s over the faces
  } cases[] = {
      {"restitution", 2, FP_STOP_TIME, 1, 0.0},
      {"absorbing", 0, FP_STOP_WALL_HIT, 0, 1e-3},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    Clear();
    Walls(c.kind, 0.5, 1.0, 7800.0);
    PS_OPTIONS o;
    Options(&o, 0.06);
    PS_PATH path;
    path.start = Toward(0.2, 0.4, 0.3, 10.0, kPi / 4);
    TraceParticle(&o, &path);
    EXPECT_EQ(MergeWallContributions(o, &path), 0);
    EXPECT_EQ(path.stop_code, c.stop);
    EXPECT_EQ(path.wall_interactions, c.interactions);
    EXPECT_NEAR(Total(erosion_), eroded, eroded * 1e-9);
    EXPECT_NEAR(Total(depth_), eroded / 7800.0, eroded / 7800.0 * 1e-9);
    EXPECT_EQ(Count(impacts_), 1);
    EXPECT_NEAR(Total(accumulation_), c.accumulated, 1e-15);
    EXPECT_NEAR(Total(height_), c.accumulated / 1e15, 1e-30);
    EXPECT_EQ(Count(particles_), c.kind == 0 ? 1 : 0);
    if (c.kind == 2) {
      // The first point after the impact lies on the wall plane and moves
      // off it with the normal speed halved.
      int32_t after = -1;
      for (int32_t i = 0; i < path.point_count && after < 0; ++i)
        if (Value(path, o, i, kVz) > 0.0) after = i;
      ASSERT_GT(after, 0);
      EXPECT_NEAR(Value(path, o, after, kZ), 0.1, 1e-6);
      EXPECT_NEAR(Value(path, o, after, kVx), 7.0710678, 1e-7);
      EXPECT_NEAR(Value(path, o, after, kVx), 10.0 * std::cos(kPi / 4), 1e-9);
      EXPECT_NEAR(Value(path, o, after, kVy), 0.0, 1e-9);
      EXPECT_NEAR(Value(path, o, after, kVz), 5.0 * std::sin(kPi / 4), 1e-9);
      for (int32_t i = 0; i < path.point_count; ++i) EXPECT_GE(Value(path, o, i, kZ), 0.1 - 1e-9) << i;
    }
  }
}

TEST_F(ParticleWalls, PathStartingAndEndingAtOneFaceLeavesItsRatesUnchanged) {
  // Starts in a bottom cell above the plane and is absorbed in the same cell.
  Walls(0, 1.0, 1.0, 7800.0);
  PS_OPTIONS o;
  Options(&o, 1.0);
  PS_PATH path;
  path.start = Toward(0.3, 0.4, 0.2, 10.0, kPi / 4);
  TraceParticle(&o, &path);
  MergeWallContributions(o, &path);
  EXPECT_EQ(path.stop_code, FP_STOP_WALL_HIT);
  int32_t faces = 0;
  for (int32_t f = 0; f < nFw_total; ++f) {
    if (particles_[size_t(f)] == 0) continue;
    ++faces;
    EXPECT_EQ(particles_[size_t(f)], 2);
    EXPECT_EQ(accumulation_[size_t(f)], 0.0);
    EXPECT_EQ(height_[size_t(f)], 0.0);
  }
  EXPECT_EQ(faces, 1);
}

// Single impacts of the collision routine: a point Q below the plane
// z = 0.1 in a bottom cell, the wall point W above it on the plane.
TEST_F(ParticleWalls, CollisionEdgeCases) {
  const double base = 2e-9 * std::pow(10.0, 2.5) * 1e-3;
  struct {
    const char* id;
    double angle;        // of the velocity to the wall, rad
    double speed;
    bool normal;         // the wall's normal is given (else from Q - W, here Q = W)
    double erosion;      // times the face area
    double vz;           // after the impact
    bool on_wall;        // Q moved exactly onto W
  } cases[] = {
      // Grazing: nothing eroded, restarts exactly at W.
      {"grazing", 0.005, 10.0, true, 0.0, 10.0 * std::sin(0.005), true},
      // Shallow: the angle function 1 capped at 20 theta.
      {"shallow", 0.03, 10.0, true, base * 0.6, 10.0 * std::sin(0.03), false},
      // At rest relative to the wall: no impact, no erosion, no NaN.
      {"at rest", 0.0, 0.0, true, 0.0, 0.0, true},
      // Q on W without a normal: head-on, reflected back along V.
      {"no normal", kPi / 4, 10.0, false, base, 10.0 * std::sin(kPi / 4), true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    Walls(1, 1.0, 1.0, 7800.0);
    PS_OPTIONS o;
    Options(&o, 1.0);
    Clear();
    PS_PATH path;
    path.start = Toward(0.4, 0.4, 0.2, 10.0, 0.0);
    path.start.density = 1e15;
    SParticleTrace t;
    t.options = &o;
    t.path = &path;
    t.mesh_walls = false;
    ASSERT_TRUE(FlowPathPrepareField(&t.field));
    const double p[3] = {0.4, 0.4, 0.15}, w[3] = {0.4, 0.4, 0.1};
    const double q[3] = {0.4, 0.4, c.normal ? 0.08 : 0.1};
    TRAJ_POINT P, Q;
    P.SetPosition(p);
    Q.SetPosition(q);
    double V[3] = {c.speed * std::cos(c.angle), 0.0, -c.speed * std::sin(c.angle)};
    double T = 300.0;
    const double up[3] = {0, 0, 1};
    ASSERT_EQ(ParticleWallCollision(&t, &P, &Q, w, c.normal ? up : nullptr, V, &T), 1);
    MergeWallContributions(o, &path);
    EXPECT_NEAR(Total(erosion_), c.erosion, base * 1e-12);
    for (double x : V) EXPECT_TRUE(std::isfinite(x));
    if (c.normal) {
      EXPECT_NEAR(V[2], c.vz, 1e-12);
      EXPECT_NEAR(V[0], c.speed * std::cos(c.angle), 1e-12);
    } else {
      EXPECT_NEAR(V[0], -10.0 * std::cos(kPi / 4), 1e-12);
      EXPECT_NEAR(V[2], c.vz, 1e-12);
    }
    if (c.on_wall) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(Q.pos[k], w[k]);
    } else {
      EXPECT_NEAR(Q.pos[2], 0.1, 1e-12);
    }
    EXPECT_EQ(path.wall_interactions, 1);
  }
}

// Every wall face of the loaded results moving at `w` (the boundary-layer
// table's wall velocities, one entry per wall face) for the scope's life.
class MovingWalls {
 public:
  explicit MovingWalls(std::array<double, 3> w)
      : velocity_(w), map_(size_t(nFw_total), 0), saved_map_(FaceFlow.wall_map), saved_walls_(FaceFlow.n_walls),
        saved_count_(Face_frw.count), saved_arrays_(WallLayerArrays) {
    FaceFlow.wall_map = map_.data();
    FaceFlow.n_walls = 1;
    Face_frw.count = 1;
    WallLayerArrays = SWallLayerArrays{1, nullptr, nullptr, nullptr, velocity_.data()};
  }
  ~MovingWalls() {
    FaceFlow.wall_map = saved_map_;
    FaceFlow.n_walls = saved_walls_;
    Face_frw.count = saved_count_;
    WallLayerArrays = saved_arrays_;
  }

 private:
  std::array<double, 3> velocity_;
  std::vector<int32_t> map_;
  int32_t* saved_map_;
  int32_t saved_walls_, saved_count_;
  SWallLayerArrays saved_arrays_;
};

// One impact on the plane z = 0.1 (normal given, up) from a bottom cell:
// the wall moving along x at 3 m/s takes part through the particle's
// velocity relative to it, and the reflected particle keeps the wall's
// tangential motion: V' = w_t + e_t (V_t - w_t) - e_n V_n n.
TEST_F(ParticleWalls, MovingWallReflectsTheRelativeVelocity) {
  const double K = 2e-9 * 1e-3;  // erosion coefficient times the mass flow
  const double c45 = 10.0 * std::cos(kPi / 4);
  struct {
    const char* id;
    std::array<double, 3> wall;
    std::array<double, 3> V;
    std::array<double, 3> after;
    double speed;  // relative to the wall at the impact; 0: no impact
  } cases[] = {
      {"still wall", {0, 0, 0}, {c45, 0, -c45}, {0.5 * c45, 0, 0.5 * c45}, 10.0},
      {"moving wall", {3, 0, 0}, {c45, 0, -c45}, {3 + 0.5 * (c45 - 3), 0, 0.5 * c45}, std::hypot(c45 - 3, c45)},
      // Only the wall's motion along it counts.
      {"normal part", {3, 0, 2}, {c45, 0, -c45}, {3 + 0.5 * (c45 - 3), 0, 0.5 * c45}, std::hypot(c45 - 3, c45)},
      // Carried along by the wall: no impact, no erosion, the wall's velocity.
      {"at rest on it", {3, 0, 0}, {3, 0, 0}, {3, 0, 0}, 0.0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    const MovingWalls moving(c.wall);
    Walls(2, 0.5, 0.5, 7800.0);
    PS_OPTIONS o;
    Options(&o, 1.0);
    Clear();
    PS_PATH path;
    path.start = Toward(0.4, 0.4, 0.2, 10.0, 0.0);
    path.start.density = 1e15;
    SParticleTrace t;
    t.options = &o;
    t.path = &path;
    t.mesh_walls = false;
    ASSERT_TRUE(FlowPathPrepareField(&t.field));
    EXPECT_EQ(t.field.wall_motion, c.wall[0] != 0.0 ? 1 : 0);
    const double p[3] = {0.4, 0.4, 0.15}, w[3] = {0.4, 0.4, 0.1}, q[3] = {0.4, 0.4, 0.08}, up[3] = {0, 0, 1};
    TRAJ_POINT P, Q;
    P.SetPosition(p);
    Q.SetPosition(q);
    double V[3] = {c.V[0], c.V[1], c.V[2]}, T = 300.0;
    ASSERT_EQ(ParticleWallCollision(&t, &P, &Q, w, up, V, &T), 1);
    MergeWallContributions(o, &path);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(V[k], c.after[size_t(k)], 1e-12) << k;
    const double eroded = c.speed > 0.0 ? K * std::pow(c.speed, 2.5) : 0.0;
    EXPECT_NEAR(Total(erosion_), eroded, eroded * 1e-12 + 1e-30);
    EXPECT_EQ(Count(impacts_), c.speed > 0.0 ? 1 : 0);
  }
}

// In a two-dimensional calculation (the plane setting of the loaded
// results) the wall normal has no component across the plane of the flow,
// so a reflection gives the particle no velocity across it.
TEST_F(ParticleWalls, TwoDimensionalImpactStaysInThePlane) {
  const int32_t saved = I_arr[93];
  struct {
    int32_t setting;
    int32_t axis;
  } cases[] = {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {4, -1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.setting);
    I_arr[93] = c.setting;
    Walls(1, 1.0, 1.0, 7800.0);
    PS_OPTIONS o;
    Options(&o, 1.0);
    PS_PATH path;
    path.start = Toward(0.4, 0.4, 0.2, 10.0, 0.0);
    path.start.density = 1e15;
    SParticleTrace t;
    t.options = &o;
    t.path = &path;
    t.mesh_walls = false;
    ASSERT_TRUE(FlowPathPrepareField(&t.field));
    EXPECT_EQ(t.field.flat_axis, c.axis);
    // A wall tilted toward -y, hit straight from above.
    const double p[3] = {0.4, 0.4, 0.15}, w[3] = {0.4, 0.4, 0.1}, q[3] = {0.4, 0.4, 0.08}, N[3] = {0, -0.6, 0.8};
    TRAJ_POINT P, Q;
    P.SetPosition(p);
    Q.SetPosition(q);
    double V[3] = {0, 0, -10}, T = 300.0;
    ASSERT_EQ(ParticleWallCollision(&t, &P, &Q, w, N, V, &T), 1);
    // Across the x axis the tilted wall is the same; across y or z the
    // normal loses its y or z part.
    if (c.axis >= 1) EXPECT_EQ(V[1], 0.0);
    else EXPECT_NEAR(V[1], -9.6, 1e-12);
  }
  I_arr[93] = saved;
}

TEST_F(ParticleWalls, SymmetryPlaneMirrorsTheNormalVelocityOnce) {
  PS_OPTIONS o;
  Options(&o, 1.0);
  o.mesh_walls = 1;
  PS_PATH path;
  SParticleTrace t;
  t.options = &o;
  t.path = &path;
  ASSERT_TRUE(FlowPathPrepareField(&t.field));
  const double p[3] = {0.05, 0.5, 0.5}, q[3] = {0.0, 0.5, 0.5};
  for (int32_t mask : {0, 1}) {
    SCOPED_TRACE(mask);
    t.field.symmetry = mask;
    TRAJ_POINT P, Q;
    P.SetPosition(p);
    Q.SetPosition(q);
    double V[3] = {-1.0, 0.5, 0.0}, T = 300.0;
    ASSERT_EQ(ParticleWallCheck(&t, &P, &Q, V, &T), 1);
    EXPECT_EQ(V[0], mask ? 1.0 : -1.0);
    EXPECT_EQ(V[1], 0.5);
  }
}

TEST_F(ParticleWalls, MergeSkipsFacesOutsideTheArrays) {
  PS_OPTIONS o;
  Options(&o, 1.0);
  PS_PATH path;
  for (int32_t face : {-1, nFw_total, 3}) {
    PS_WALL_CONTRIBUTION c;
    c.face = face;
    c.erosion_mass = 1.0;
    c.impacts = 1;
    c.particles = 1;
    path.wall_contributions.push_back(c);
  }
  EXPECT_EQ(MergeWallContributions(o, &path), 2);
  EXPECT_EQ(Count(erosion_), 1.0);
  EXPECT_EQ(erosion_[3], 1.0);
  EXPECT_EQ(impacts_[3], 1);
  EXPECT_EQ(particles_[3], 1);
}

// 200 particles at varied speeds and angles onto the reflecting plane give
// the same paths and bit-identical wall arrays with 1 and 8 workers.
TEST_F(ParticleWalls, PoolGivesTheSameResultsForAnyWorkerCount) {
  Walls(2, 0.7, 0.9, 7800.0);
  struct SResult {
    std::vector<std::vector<double>> values;
    std::vector<int32_t> stops;
    std::vector<double> erosion, depth;
    std::vector<int32_t> impacts;
  } results[2];
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    set_v_int_arr(109, run == 0 ? 0 : 7);
    Clear();
    PS_RUN r;
    Options(&r.options, 0.25);
    std::vector<FP_START> starts;
    for (int32_t i = 0; i < 200; ++i)
      starts.push_back(Toward(0.1 + 0.002 * i, 0.1 + 0.004 * i, 0.3, 2.0 + 0.01 * i, 0.7 + 0.004 * i));
    // Batches of 20, merged in path order after each.
    for (int32_t b = 0; b < 200; b += 20) {
      r.starts = starts.data() + b;
      r.start_count = 20;
      ASSERT_EQ(RunParticlePool(&r), 1);
      ASSERT_NE(r.results, nullptr);
      for (PS_PATH& p : *r.results) {
        MergeWallContributions(r.options, &p);
        results[run].values.emplace_back(p.values.data, p.values.data + p.values.count);
        results[run].stops.push_back(p.stop_code);
      }
    }
    EXPECT_EQ(particle_pool_last_worker_count(), run == 0 ? 1 : 8);
    results[run].erosion = erosion_;
    results[run].depth = depth_;
    results[run].impacts = impacts_;
  }
  EXPECT_EQ(Count(results[0].impacts), 200);
  EXPECT_EQ(results[0].stops, results[1].stops);
  ASSERT_EQ(results[0].values.size(), results[1].values.size());
  for (size_t i = 0; i < results[0].values.size(); ++i) EXPECT_EQ(results[0].values[i], results[1].values[i]) << i;
  EXPECT_EQ(std::memcmp(results[0].erosion.data(), results[1].erosion.data(), erosion_.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(results[0].depth.data(), results[1].depth.data(), depth_.size() * sizeof(double)), 0);
  EXPECT_EQ(results[0].impacts, results[1].impacts);
}

// ---- the run's directions and storage ----

testsupport::SFieldSetup uniform_stream() {
  const double box[6] = {0, 1, 0, 1, 0, 1};
  return fluid(1.2, 1.8e-5, 1.0, box, {4, 4, 4});
}

TEST_F(ParticlePaths, TracerDirectionsKeepTheirStopCodesAndMagnitudes) {
  Load(uniform_stream(), true);
  PS_OPTIONS o;
  Options(&o, 1.0, 0.3, {kX, kTime, kLength});
  o.particle_mode = 0;
  auto trace = [&](int32_t flags, double x) {
    o.flags = flags;
    PS_PATH path;
    path.start = Start(x, 0.4, 0.6, 1e-4);
    TraceParticle(&o, &path);
    return path;
  };
  const PS_PATH back = trace(0, 0.5), both = trace(PS_FLAG_BOTH, 0.5), fwd = trace(PS_FLAG_FORWARD, 0.5);
  // Backward only: positive magnitudes, the code kept as the backward one.
  EXPECT_EQ(back.stop_code, 0);
  EXPECT_EQ(back.backward_stop_code, FP_STOP_TIME);
  // The last step (0.4 of 0.225 m at 1 m/s) passes the maximum time.
  EXPECT_GE(back.time, 0.3);
  EXPECT_LE(back.time, 0.3 + 0.09 + 1e-12);
  EXPECT_NEAR(back.length, back.time, 1e-9);
  EXPECT_LT(Value(back, o, back.point_count - 1, kX), 0.5);
  // Both ways: the backward end first, the start once, both codes, the sum.
  ASSERT_EQ(both.point_count, back.point_count + fwd.point_count - 1);
  EXPECT_EQ(both.backward_stop_code, FP_STOP_TIME);
  EXPECT_EQ(both.stop_code, FP_STOP_TIME);
  EXPECT_NEAR(both.time, back.time + fwd.time, 1e-12);
  EXPECT_NEAR(both.length, back.length + fwd.length, 1e-12);
  for (int32_t i = 1; i < both.point_count; ++i)
    EXPECT_GT(Value(both, o, i, kX), Value(both, o, i - 1, kX)) << i;
  EXPECT_EQ(Value(both, o, back.point_count - 1, kX), 0.5);
  // A both-ways start in no cell records nothing and drops nothing.
  const PS_PATH outside = trace(PS_FLAG_BOTH, 1.5);
  EXPECT_EQ(outside.point_count, 0);
  EXPECT_EQ(outside.backward_stop_code, FP_STOP_LEFT_DOMAIN);
  EXPECT_EQ(outside.stop_code, FP_STOP_LEFT_DOMAIN);
}

// Openings inside the domain box (as the model faces at the ends of a pipe
// are): the faces of the x = 0 and x = 1 sides are marked as openings and
// the box reaches on to x = -1 and x = 2, so no box cut sees them. A path
// that leaves the fluid through one ends there with code 1, its last point
// at the crossing and its time that of the stream, instead of stepping on
// in ever smaller steps in the last cell.
TEST_F(ParticlePaths, PathLeavingThroughAnOpeningEndsOnIt) {
  Load(uniform_stream(), false);
  SFlowPathField field;
  ASSERT_TRUE(FlowPathPrepareField(&field));
  field.domain[0] = -1.0;
  field.domain[1] = 2.0;
  std::vector<int8_t> markers(size_t(nFw_total), 0);
  for (int32_t i = 0; i < nFw_total; ++i)
    if (Fw_total[i].is_fluid_boundary_side() && Fw_total[i].get_brick_side() <= 1)
      markers[size_t(Fw_total[i].fid)] = 1;
  fw_WType = markers.data();
  struct {
    const char* name;
    int32_t mode, flags;
    double x, end;
  } cases[] = {
      {"tracer forward", 0, PS_FLAG_FORWARD, 0.05, 1.0},
      {"tracer backward", 0, 0, 0.7, 0.0},
      // A heavy particle moving with the stream stays with it.
      {"inertial forward", 1, PS_FLAG_FORWARD, 0.05, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PS_OPTIONS o;
    Options(&o, 2650.0, 5.0, {kX, kY, kTime, kLength});
    o.particle_mode = c.mode;
    o.flags = c.flags;
    PS_PATH path;
    path.start = Start(c.x, 0.4, 0.6, 1e-4);
    path.start.velocity[0] = 1.0;
    TraceParticle(&o, &path, &field);
    const bool forward = (c.flags & PS_FLAG_FORWARD) != 0;
    EXPECT_EQ(forward ? path.stop_code : path.backward_stop_code, FP_STOP_END);
    EXPECT_EQ(path.wall_interactions, 0);
    ASSERT_GE(path.point_count, 2);
    const int32_t last = path.point_count - 1;
    const double travel = std::fabs(c.end - double(path.start.position[0]));
    EXPECT_NEAR(Value(path, o, last, kX), c.end, 1e-9);
    EXPECT_NEAR(Value(path, o, last, kY), double(path.start.position[1]), 1e-9);
    EXPECT_NEAR(std::fabs(path.time), travel, 1e-6);
    EXPECT_NEAR(std::fabs(path.length), travel, 1e-6);
    EXPECT_LT(path.steps, 40);
  }
  fw_WType = nullptr;
}

TEST_F(ParticlePaths, BackwardParticleWithStrongDragStaysFinite) {
  // d = 1 um in air: k_v is about 3e5 1/s, so exp(-k dt) of a backward
  // pass overflows; such passes are cut until the pass limit ends the run.
  testsupport::SFieldSetup setup = testsupport::rigid_rotation_field();
  const double box[6] = {-1, 1, -1, 1, 0, 0.25};
  const testsupport::SFieldSetup air = fluid(1.2, 1.8e-5, 0.0, box, {16, 16, 2});
  setup.slots.insert(setup.slots.end(), air.slots.end() - 4, air.slots.end());
  Load(setup, true);
  PS_OPTIONS o;
  Options(&o, 1000.0, 0.05, {kX, kY, kZ, kTime});
  o.flags = 0;
  PS_PATH path;
  path.start = Start(0.5, 0.0, 0.1, 1e-6);
  path.start.velocity_given = 0;
  TraceParticle(&o, &path);
  ASSERT_GT(path.point_count, 1);
  for (int32_t i = 0; i < path.values.count; ++i) ASSERT_TRUE(std::isfinite(path.values.data[i])) << i;
  EXPECT_EQ(path.backward_stop_code, FP_STOP_PASSES);
  EXPECT_TRUE(std::isfinite(path.time) && path.time >= 0.0);
}

TEST_F(ParticlePaths, StartsJustOutsideTheDomainAreSnappedOnto) {
  Load(uniform_stream(), true);
  PS_OPTIONS o;
  Options(&o, 1.0, 0.2, {kX});
  o.particle_mode = 0;
  // The tolerance is 1000 * 2^-23 of the largest extent (1 m): 1.19e-4 m.
  for (auto [x, code] : {std::pair{-1e-4, FP_STOP_TIME}, std::pair{-2e-4, FP_STOP_LEFT_DOMAIN}}) {
    SCOPED_TRACE(x);
    PS_PATH path;
    path.start = Start(x, 0.4, 0.6, 1e-4);
    TraceParticle(&o, &path);
    EXPECT_EQ(path.stop_code, code);
    if (code == FP_STOP_TIME) {
      EXPECT_EQ(Value(path, o, 0, kX), 0.0);
    }
  }
}

TEST_F(ParticlePaths, FailedGrowthEndsThePathWithItsPointsIntact) {
  Load(uniform_stream(), true);
  PS_OPTIONS o;
  Options(&o, 1.0, 1e9, {kX, kY, kZ});
  o.particle_mode = 0;
  o.max_length = 25.0;
  // Round and round the periodic box.
  Periodic[0] = 1;
  PS_PATH whole;
  whole.start = Start(0.05, 0.4, 0.6, 1e-4);
  TraceParticle(&o, &whole);
  ASSERT_EQ(whole.stop_code, FP_STOP_LENGTH);
  // The arrays grow at the first point (values, then flags) and the values
  // again at point 168 (3 x 168 > 503).
  ASSERT_GT(whole.point_count, 168);
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    PS_PATH path;
    path.start = whole.start;
    m_alloc_fail_after(k);
    TraceParticle(&o, &path);
    m_alloc_fail_after(-1);
    EXPECT_EQ(path.stop_code, FP_STOP_PASSES);
    const int32_t kept = k < 2 ? 0 : 167;
    ASSERT_EQ(path.point_count, kept);
    ASSERT_EQ(path.values.count, 3 * kept);
    for (int32_t i = 0; i < path.values.count; ++i) ASSERT_EQ(path.values.data[i], whole.values.data[i]);
    for (int32_t i = 0; i < kept; ++i) ASSERT_EQ(path.flags.data[i], whole.flags.data[i]);
  }
  Periodic[0] = 0;
}

TEST_F(ParticlePaths, PoolPathsOfUnequalLengthsAreThoseTracedAlone) {
  Load(uniform_stream(), true);
  // Particles carried round the periodic box fall out of the region at a
  // time set by their start height: one worker takes paths shorter and
  // longer than the one before, and one from outside the field.
  Periodic[0] = 1;
  PS_RUN r;
  std::vector<int32_t> ids;
  for (int32_t row = 0; row < PTK_ROWS; ++row) ids.push_back(get_PTK_PARAMETERS()[row].id);
  Options(&r.options, 1000.0, 100.0, ids);
  r.options.material.gravity[2] = -9.81;
  r.options.region[4] = 0.05;
  std::vector<FP_START> starts;
  for (double z : {0.3, 0.9, 0.1, -2.0, 0.95, 0.2}) starts.push_back(Start(0.05, 0.4, z, 5e-5));
  r.starts = starts.data();
  r.start_count = static_cast<int32_t>(starts.size());
  set_v_int_arr(109, 0);
  ASSERT_EQ(RunParticlePool(&r), 1);
  ASSERT_EQ(r.results->size(), starts.size());
  std::vector<int32_t> counts;
  for (size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(i);
    PS_PATH alone;
    alone.start = starts[i];
    TraceParticle(&r.options, &alone);
    ExpectSamePath((*r.results)[i], alone);
    counts.push_back(alone.point_count);
  }
  Periodic[0] = 0;
  // The fixture does what it says: a path outside the field, and paths
  // longer than the one before by more than a growth step of their rows
  // (500 values, 34 points of fifteen).
  EXPECT_EQ(counts[3], 0);
  EXPECT_GT(counts[1], counts[0] + 40);
  EXPECT_GT(counts[4], counts[2] + 40);
}

// Takes every kept row block, so that a test starts from none.
void DrainSpareRows() {
  for (;;) {
    ParticleRows rows;
    if (!TakeSpareRows(&rows, 0)) return;
    rows.Free();
  }
}

// Rows of `elements` doubles, all NaN.
void FillRows(ParticleRows* rows, int32_t elements) {
  ASSERT_TRUE(rows->Reserve(elements));
  rows->count = elements;
  std::fill(rows->data, rows->data + elements, std::numeric_limits<double>::quiet_NaN());
}

// Freed rows are kept while they fit the bounds, emptied, and handed to
// rows without a block: the most recent of the size asked for, else the
// most recent; never to rows that have a block.
TEST(ParticleSpareRows, FreedRowsAreKeptWithinTheirBoundsAndHandedOut) {
  DrainSpareRows();
  ASSERT_EQ(SpareRowBytes(), 0u);
  ParticleRows small, large, oversized;
  FillRows(&small, 100);
  FillRows(&large, 4000);
  FillRows(&oversized, int32_t(kLargestSpareRowBlock / sizeof(double)) + 1);
  double* const smallBlock = small.data;
  double* const largeBlock = large.data;
  GiveSpareRows(&small);
  GiveSpareRows(&large);
  const uint64_t kept = SpareRowBytes();
  GiveSpareRows(&oversized);
  for (ParticleRows* r : {&small, &large, &oversized}) {
    EXPECT_EQ(r->data, nullptr);
    EXPECT_EQ(r->count, 0);
    EXPECT_EQ(r->capacity, 0);
  }
  EXPECT_GE(kept, 4100 * sizeof(double));
  EXPECT_EQ(SpareRowBytes(), kept);  // the oversized block was freed

  ParticleRows a, b, c;
  ASSERT_TRUE(TakeSpareRows(&a, 1000 * sizeof(double)));
  EXPECT_EQ(a.data, largeBlock);  // the more recent small one is too small
  EXPECT_EQ(a.capacity, 0);
  EXPECT_FALSE(TakeSpareRows(&a, 0));
  EXPECT_EQ(a.data, largeBlock);
  ASSERT_TRUE(TakeSpareRows(&b, uint64_t(1) << 40));  // none is that large
  EXPECT_EQ(b.data, smallBlock);
  EXPECT_FALSE(TakeSpareRows(&c, 0));
  EXPECT_EQ(c.data, nullptr);
  EXPECT_EQ(SpareRowBytes(), 0u);
  // A taken block grows like any other.
  ASSERT_TRUE(b.Reserve(5000));
  b.data[4999] = 1.0;
  a.Free();
  b.Free();

  // The total stays within its bound; the rest is freed.
  const int32_t half = int32_t(kLargestSpareRowBlock / sizeof(double) / 2);
  for (uint64_t given = 0; given < 2 * kSpareRowBytes; given += kLargestSpareRowBlock / 2) {
    ParticleRows r;
    FillRows(&r, half);
    GiveSpareRows(&r);
  }
  EXPECT_LE(SpareRowBytes(), kSpareRowBytes);
  EXPECT_GT(SpareRowBytes(), kSpareRowBytes - kLargestSpareRowBlock);
  DrainSpareRows();
}

// A run's paths take the row blocks of paths freed before it, whatever
// those held: a run on blocks full of NaN of many sizes is, bit for bit,
// the run before them.
TEST_F(ParticlePaths, RunsOnRowsOfFreedPathsAreRunsOnFreshRows) {
  Load(uniform_stream(), true);
  Periodic[0] = 1;
  std::vector<int32_t> ids;
  for (int32_t row = 0; row < PTK_ROWS; ++row) ids.push_back(get_PTK_PARAMETERS()[row].id);
  std::vector<FP_START> starts;
  for (double z : {0.3, 0.9, 0.1, -2.0, 0.95, 0.2}) starts.push_back(Start(0.05, 0.4, z, 5e-5));
  auto run = [&](PS_RUN* r) {
    Options(&r->options, 1000.0, 100.0, ids);
    r->options.material.gravity[2] = -9.81;
    r->options.region[4] = 0.05;
    r->starts = starts.data();
    r->start_count = static_cast<int32_t>(starts.size());
    ASSERT_EQ(RunParticlePool(r), 1);
    ASSERT_EQ(r->results->size(), starts.size());
  };
  set_v_int_arr(109, 0);
  DrainSpareRows();
  PS_RUN want;
  run(&want);
  // Blocks smaller and larger than the paths' rows, the smallest kept last.
  for (int32_t elements : {20000, 6000, 1500, 300, 15, 1}) {
    ParticleRows rows;
    FillRows(&rows, elements);
    GiveSpareRows(&rows);
  }
  const uint64_t seeded = SpareRowBytes();
  PS_RUN got;
  run(&got);
  Periodic[0] = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSamePath((*got.results)[i], (*want.results)[i]);
  }
  // The fixture does what it says: the run took seeded blocks.
  EXPECT_LT(SpareRowBytes(), seeded);
  DrainSpareRows();
}

// Each batch of a run traces into the paths of the batch before, keeping
// their rows' storage: batches of other sizes, paths longer and shorter
// than the one their slot held and one from outside the field give, bit
// for bit, what a fresh run of the batch gives.
TEST_F(ParticlePaths, BatchesOnOneRunAreThoseOfFreshRuns) {
  Load(uniform_stream(), true);
  // Particles carried round the periodic box fall out of the region at a
  // time set by their start height.
  Periodic[0] = 1;
  std::vector<int32_t> ids;
  for (int32_t row = 0; row < PTK_ROWS; ++row) ids.push_back(get_PTK_PARAMETERS()[row].id);
  auto configure = [&](PS_RUN* r) {
    Options(&r->options, 1000.0, 100.0, ids);
    r->options.material.gravity[2] = -9.81;
    r->options.region[4] = 0.05;
  };
  const std::vector<std::vector<double>> batches = {
      {0.9, 0.95, 0.3}, {0.1, -2.0}, {0.2, 0.95, 0.3, 0.9}, {0.95}};
  set_v_int_arr(109, 0);
  PS_RUN kept;
  configure(&kept);
  std::vector<std::vector<int32_t>> counts(batches.size());
  for (size_t b = 0; b < batches.size(); ++b) {
    SCOPED_TRACE(b);
    std::vector<FP_START> starts;
    for (double z : batches[b]) starts.push_back(Start(0.05, 0.4, z, 5e-5));
    PS_RUN fresh;
    configure(&fresh);
    for (PS_RUN* r : {&kept, &fresh}) {
      r->starts = starts.data();
      r->start_count = static_cast<int32_t>(starts.size());
      ASSERT_EQ(RunParticlePool(r), 1);
      ASSERT_EQ(r->results->size(), starts.size());
    }
    for (size_t i = 0; i < starts.size(); ++i) {
      SCOPED_TRACE(i);
      const PS_PATH& want = (*fresh.results)[i];
      ExpectSamePath((*kept.results)[i], want);
      counts[b].push_back(want.point_count);
    }
  }
  Periodic[0] = 0;
  // The fixture does what it says: a path shorter than its slot's last, one
  // outside the field, then in its slot a path longer by more than a
  // growth step of its rows (34 points of fifteen values).
  EXPECT_LT(counts[1][0] + 40, counts[0][0]);
  EXPECT_EQ(counts[1][1], 0);
  EXPECT_GT(counts[2][1], 40);
}

// A run's workers keep the fluid's values met by one path for their next
// paths; a field loaded again between two batches of one run (the same
// mesh, other temperatures and speeds of sound) must not find them: the
// second batch is the batch of a fresh run on the new field, bit for bit.
TEST_F(ParticlePaths, BatchAfterAReloadIsTheBatchOfAFreshRun) {
  const double box[6] = {0, 1, 0, 1, 0, 1};
  auto field = [&](double T0, double dT, double c0) {
    testsupport::SFieldSetup setup = fluid(1.2, 1.8e-5, 1.0, box, {4, 4, 4});
    for (testsupport::SFieldSlot& s : setup.slots) {
      if (s.slot == testsupport::FIELD_SLOT_T) s.value = [=](const double* x) { return T0 + dT * x[0]; };
      if (s.slot == kSlotSound) s.value = [=](const double* x) { return c0 + 40.0 * x[1]; };
    }
    return setup;
  };
  std::vector<int32_t> ids;
  std::vector<FP_START> starts;
  for (double y : {0.2, 0.45, 0.7, 0.9}) starts.push_back(Start(0.05, y, 0.5, 5e-5));
  auto options = [&](PS_RUN* r) {
    ids.clear();
    for (int32_t row = 0; row < PTK_ROWS; ++row) ids.push_back(get_PTK_PARAMETERS()[row].id);
    Options(&r->options, 1000.0, 0.6, ids);
    r->starts = starts.data();
    r->start_count = static_cast<int32_t>(starts.size());
  };
  auto rows = [](const PS_RUN& r) {
    std::vector<std::vector<double>> out;
    for (const PS_PATH& p : *r.results) out.emplace_back(p.values.data, p.values.data + p.values.count);
    return out;
  };
  set_v_int_arr(109, 0);
  Load(field(300.0, 200.0, 340.0), true);
  PS_RUN kept;
  options(&kept);
  ASSERT_EQ(RunParticlePool(&kept), 1);
  const auto before = rows(kept);
  FreeMemory();
  Load(field(520.0, -150.0, 300.0), true);
  ASSERT_EQ(RunParticlePool(&kept), 1);
  PS_RUN fresh;
  options(&fresh);
  ASSERT_EQ(RunParticlePool(&fresh), 1);
  const auto after = rows(kept), want = rows(fresh);
  ASSERT_EQ(after.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_GT(want[i].size(), 3 * ids.size());
    EXPECT_EQ((*kept.results)[i].stop_code, (*fresh.results)[i].stop_code);
    ASSERT_EQ(after[i].size(), want[i].size());
    EXPECT_EQ(std::memcmp(after[i].data(), want[i].data(), sizeof(double) * want[i].size()), 0);
    // The fixture does what it says: the fluid the paths met changed.
    EXPECT_NE(before[i], want[i]);
  }
}

TEST_F(ParticlePaths, ReverseAndThinTheStoredPoints) {
  PS_OPTIONS o;
  Options(&o, 1.0, 1.0, {kX, kY, kZ, kTime});
  PS_PATH path;
  // Six points on a line with a bend at the fourth; a periodic break
  // before the fifth.
  const double xs[6][3] = {{0, 0, 0}, {0.1, 0, 0}, {0.2, 0, 0}, {0.3, 0, 0}, {0.3, 0.1, 0}, {0.3, 0.2, 0}};
  ASSERT_TRUE(path.values.SetSize(24));
  ASSERT_TRUE(path.flags.SetSize(6));
  path.point_count = 6;
  for (int32_t i = 0; i < 6; ++i) {
    for (int k = 0; k < 3; ++k) path.values.data[4 * i + k] = xs[i][k];
    path.values.data[4 * i + 3] = i;
    path.flags.data[i] = i == 4 ? 0 : 1;
  }
  ReverseParticlePath(&path, 4);
  const uint8_t reversed[6] = {1, 1, 0, 1, 1, 1};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(path.flags.data[i], reversed[i]) << i;
    EXPECT_EQ(path.values.data[4 * i + 3], 5 - i) << i;
  }
  ReverseParticlePath(&path, 4);
  // Thinning keeps the ends and the bend; time is not thresholded.
  ThinParticlePath(&o, &path);
  ASSERT_EQ(path.point_count, 3);
  EXPECT_EQ(path.values.data[3], 0.0);
  EXPECT_EQ(path.values.data[4 + 3], 3.0);
  EXPECT_EQ(path.values.data[8 + 3], 5.0);
  EXPECT_EQ(path.values.count, 12);
  // Without the coordinates nothing is thinned.
  o.values.erase(o.values.begin());
  PS_PATH plain;
  ASSERT_TRUE(plain.values.SetSize(9));
  ASSERT_TRUE(plain.flags.SetSize(3));
  plain.point_count = 3;
  std::fill(plain.values.data, plain.values.data + 9, 1.0);
  ThinParticlePath(&o, &plain);
  EXPECT_EQ(plain.point_count, 3);
}

TEST_F(ParticlePaths, InjectionsWithUnusableMaterialAreRefused) {
  Load(uniform_stream(), true);
  SFlowPathField field;
  ASSERT_TRUE(FlowPathPrepareField(&field));
  struct {
    const char* id;
    CDependency* density;
    CDependency* specific_heat;
    double diameter;
    double temperature;  // offset to the fluid's 300 K
    bool usable;
  } cases[] = {
      {"usable", constant(1000.0), constant(800.0), 1e-4, 0.0, true},
      {"no density", constant(0.0), constant(800.0), 1e-4, 0.0, false},
      {"density not finite", constant(std::numeric_limits<double>::quiet_NaN()), constant(800.0), 1e-4, 0.0, false},
      {"no diameter", constant(1000.0), constant(800.0), 0.0, 0.0, false},
      // A table of temperature that falls to 0 at 400 K, met with an offset.
      {"density at the start temperature", table({300, 400}, {1000, 0}), constant(800.0), 1e-4, 100.0, false},
      {"specific heat at the start temperature", constant(1000.0), table({300, 400}, {800, -1}), 1e-4, 100.0,
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    PS_OPTIONS o;
    o.particle_mode = 1;
    o.material.density = c.density;
    o.material.specific_heat = c.specific_heat;
    FP_START s = Start(0.5, 0.5, 0.5, c.diameter);
    s.temperature_given = 0;
    s.temperature = c.temperature;
    std::string why;
    EXPECT_EQ(ValidateInjectionMaterial(o, &s, 1, &field, &why), c.usable);
    EXPECT_EQ(why.empty(), c.usable);
  }
}

TEST_F(ParticlePaths, PoolClampsTheMaximumSteps) {
  Load(uniform_stream(), true);
  PS_RUN r;
  Options(&r.options, 1.0, 1e9, {});
  r.options.particle_mode = 0;
  r.options.max_steps = 2000000;
  FP_START s = Start(0.05, 0.4, 0.6, 1e-4);
  r.starts = &s;
  r.start_count = 1;
  ASSERT_EQ(RunParticlePool(&r), 1);
  EXPECT_EQ(r.options.max_steps, kMaxParticleSteps);
  ASSERT_EQ(r.results->size(), 1u);
  EXPECT_NE((*r.results)[0].stop_code, FP_STOP_STEPS);
  EXPECT_GT((*r.results)[0].point_count, 5);
}

// ---- properties and units ----

class UnitsProject : public viewertest::FolderProject {
 public:
  using FolderProject::FolderProject;
  // Quantity 3 is kelvin to degrees Celsius, quantity 10 metres to millimetres.
  HRESULT SiToProjectUnits(int32_t quantity, double* value) override {
    if (quantity == 3) *value -= 273.15;
    if (quantity == 10) *value *= 1000.0;
    return S_OK;
  }
  HRESULT ProjectUnitsToSi(int32_t quantity, double* value) override {
    if (quantity == 3) *value += 273.15;
    if (quantity == 10) *value /= 1000.0;
    return S_OK;
  }
};

TEST_F(ParticlePaths, UnitConversionsAreTakenOnceFromTheProject) {
  auto* units = new UnitsProject(dir_.string());
  SetProjectData(units);
  CaptureProjectUnits();
  SetProjectData(project_);
  units->Release();
  // Taken: they hold without the project.
  EXPECT_DOUBLE_EQ(ProjectToUserUnits(300.0, 3), 300.0 - 273.15);
  EXPECT_DOUBLE_EQ(ProjectFromUserUnits(26.85, 3), 300.0);
  EXPECT_DOUBLE_EQ(ProjectToUserUnits(0.25, 10), 250.0);
  EXPECT_DOUBLE_EQ(ProjectFromUserUnits(250.0, 10), 0.25);
  EXPECT_EQ(ProjectToUserUnits(7.0, 4), 7.0);
  EXPECT_EQ(ProjectToUserUnits(7.0, 100), 7.0);
  EXPECT_EQ(ProjectToUserUnits(7.0, -1), 7.0);
  CaptureProjectUnits();
  EXPECT_EQ(ProjectToUserUnits(300.0, 3), 300.0);
}

// The pool's evaluators of one control volume share the neighbourhood the
// first of them built: the flow values and the fluid temperature, speed of
// sound and heat ratio come out bit for bit as from evaluators that built
// their own, in every cell of a field that varies in all directions.
TEST_F(ParticlePaths, PoolEvaluatorsShareTheNeighbourhoodOfTheirCell) {
  const double box[6] = {0, 1, 0, 1, 0, 1};
  testsupport::SFieldSetup setup = fluid(1.2, 1.8e-5, 0.0, box, {4, 4, 4});
  for (testsupport::SFieldSlot& s : setup.slots)
    if (s.slot == testsupport::FIELD_SLOT_T) s.value = [](const double* c) { return 300.0 + 10 * c[0] + 5 * c[1] * c[2]; };
  setup.slots.push_back({testsupport::FIELD_SLOT_MOMENTUM + 1, [](const double* c) { return c[0] * c[0] - c[2]; }});
  // Finer cells beside some of the others.
  setup.refined = {{1, 1, 1}, {2, 1, 2}};
  Load(setup, true);
  SFlowPathField field;
  ASSERT_TRUE(FlowPathPrepareField(&field));
  ASSERT_TRUE(field.has_fluid_temperature);
  std::vector<SPointParameter> params = {field.fluid_temperature};
  if (field.has_sound_speed) params.push_back(field.sound_speed);
  if (field.has_heat_ratio) params.push_back(field.heat_ratio);
  FP_EVALUATOR_POOL pool;
  int32_t compared = 0;
  for (double x = 0.05; x < 1.0; x += 0.25)
    for (double y = 0.1; y < 1.0; y += 0.25)
      for (double z = 0.15; z < 1.0; z += 0.25) {
        const double at[3] = {x, y, z};
        TRAJ_POINT p;
        p.SetPosition(at);
        CV* cv = p.ControlVolume();
        ASSERT_NE(cv, nullptr);
        ASSERT_NE(p.FlowValues(&pool), nullptr);  // builds the cv's neighbourhood
        for (const SPointParameter& param : params) {
          CPointEvaluator* shared = pool.Get(cv->brick, cv, nullptr, EVAL_PARAM, &param, 0, 0);
          ASSERT_NE(shared, nullptr);
          CPointEvaluator own;
          own.Init();
          ASSERT_EQ(own.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM, &param, 0, 0), 1);
          double a[kPointValues] = {}, b[kPointValues] = {};
          ASSERT_EQ(shared->Evaluate(at, a, false), own.Evaluate(at, b, false));
          for (int k = 0; k < own.ValueCount(); ++k) EXPECT_EQ(std::memcmp(&a[k], &b[k], sizeof(double)), 0) << k;
          ++compared;
        }
      }
  EXPECT_EQ(compared, 64 * int32_t(params.size()));
}

TEST_F(ParticlePaths, PropertiesAreReadAtTheirScalarArgument) {
  std::unique_ptr<CDependency> c(constant(2.5)), t(table({300, 400}, {1000, 800}));
  EXPECT_EQ(EvaluateProperty(c.get(), 123.0), 2.5);
  EXPECT_DOUBLE_EQ(EvaluateProperty(t.get(), 350.0), 900.0);
  EXPECT_EQ(EvaluateProperty(t.get(), 200.0), 1000.0);
  EXPECT_EQ(EvaluateProperty(t.get(), 500.0), 800.0);
  EXPECT_EQ(EvaluateProperty(nullptr, 1.0), 0.0);
}

}  // namespace
