// Tracing single trajectories through small loaded fields: the rigid
// rotation of the shared field fixture, a uniform stream, a sink and still
// gas for particles.
#include "viewer/paths/fp_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "support/field_fixture.h"
#include "common/results/flowpath_records.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/paths/fp_evaluator_pool.h"
#include "viewer/paths/ptk_parameters.h"
#include "viewer/paths/traj_point.h"
#include "viewer/paths/w_flowpath_mt.h"
#include "viewer/modules/eval/wall_store.h"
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

class TraceField : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_trace_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    project_ = new viewertest::FolderProject(dir_.string());
    SetProjectData(project_);
    ASSERT_EQ(InitUserDLL3(), 1);
    set_v_int_arr(106, 1);
  }
  void TearDown() override {
    FreeMemory();
    SetProjectData(nullptr);
    project_->Release();
    std::filesystem::remove_all(dir_);
  }

  void Load(const testsupport::SFieldSetup& setup) {
    const std::string field = testsupport::write_field_file((dir_ / "field.fld").string(), setup);
    ASSERT_FALSE(field.empty());
    const std::u16string wide(field.begin(), field.end());
    ASSERT_EQ(LoadFlowField(wide.c_str()), 1);
    // The fixture's writer leaves the region's temperature slot unset.
    for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain->slot_T = testsupport::FIELD_SLOT_T;
  }

  // The fixture's writer leaves the region's property slots unset too.
  static void UseGasSlots();

  // The still gas on 10 x 10 cells, its x-velocity growing with y and its
  // temperature `temperature`, loaded with the gas slots in a gas region.
  void LoadShearedGas(double (*temperature)(const double*));

  static FP_OPTIONS Options(int32_t flags, double maxTime) {
    FP_OPTIONS o{};
    o.mesh_walls = 1;
    o.plane_normal[1] = 1.0;
    o.max_length = 1e6;
    o.max_time = maxTime;
    o.flags = flags;
    o.colour_param = -1;
    return o;
  }

  static FP_START Start(double x, double y, double z) {
    FP_START s{};
    s.position[0] = float(x), s.position[1] = float(y), s.position[2] = float(z);
    return s;
  }

  static double X(const FP_TRAJECTORY& t, int32_t i, int k) { return t.positions.data[3 * i + k]; }

  std::filesystem::path dir_;
  viewertest::FolderProject* project_ = nullptr;
};

// ---- rigid rotation: u = -3y, v = 3x, period 2 pi / 3 ----

TEST_F(TraceField, RigidRotationForwardStaysOnTheCircle) {
  Load(testsupport::rigid_rotation_field());
  const double period = 2.0 * kPi / 3.0;
  FP_OPTIONS o = Options(FP_FLAG_FORWARD, period);
  FP_START s = Start(0.5, 0.0, 0.1);
  FP_TRAJECTORY t;
  t.start = &s;
  TraceTrajectory(&o, &t);
  EXPECT_EQ(t.stop_code, FP_STOP_TIME);
  ASSERT_GT(t.point_count, 20);
  for (int32_t i = 0; i < t.point_count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(std::hypot(X(t, i, 0), X(t, i, 1)), 0.5, 0.002 * 0.5);
    EXPECT_NEAR(X(t, i, 2), 0.1, 1e-6);
    EXPECT_EQ(t.flags.data[i], 1);
    if (i > 0) {
      EXPECT_GT(t.times.data[i], t.times.data[i - 1]);
    }
  }
  const int32_t last = t.point_count - 1;
  EXPECT_GE(t.times.data[last], 2.0944f);
  EXPECT_LE(t.times.data[last], 2.0944 + 0.04);
  EXPECT_NEAR(t.lengths.data[last], kPi, 0.05);
  EXPECT_EQ(t.steps, last);
  EXPECT_GT(t.pool->hits, t.pool->uses / 2);
}

// A finished unthinned trace gives back the room its arrays grew; the
// points stay those the growing arrays held.
TEST_F(TraceField, AnUnthinnedTraceKeepsOnlyItsPoints) {
  Load(testsupport::rigid_rotation_field());
  SFlowPathField field;
  ASSERT_TRUE(FlowPathPrepareField(&field));
  FP_OPTIONS o = Options(FP_FLAG_FORWARD, 2.0 * kPi / 3.0);
  o.param_list = &field.fluid_temperature;
  o.recorded_count = 1;
  FP_START s = Start(0.5, 0.0, 0.1);
  FP_TRAJECTORY t;
  t.start = &s;
  TraceTrajectory(&o, &t, &field);
  const int32_t n = t.point_count;
  ASSERT_GT(n, 20);
  ASSERT_LT(n, 300);  // short enough that the growth steps leave room
  EXPECT_EQ(t.positions.capacity, 3 * n);
  EXPECT_EQ(t.times.capacity, n);
  EXPECT_EQ(t.lengths.capacity, n);
  EXPECT_EQ(t.flags.capacity, n);
  EXPECT_EQ(t.values.capacity, n);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_NEAR(std::hypot(X(t, i, 0), X(t, i, 1)), 0.5, 0.002 * 0.5) << i;
    const double p[3] = {X(t, i, 0), X(t, i, 1), X(t, i, 2)};
    EXPECT_NEAR(t.values.data[i], testsupport::field_T(p), 0.5) << i;
  }
}

TEST_F(TraceField, RigidRotationBackwardHasNegativeTimesAndLengths) {
  Load(testsupport::rigid_rotation_field());
  FP_OPTIONS o = Options(FP_FLAG_BACKWARD, 1.0);
  FP_START s = Start(0.5, 0.0, 0.1);
  FP_TRAJECTORY t;
  t.start = &s;
  TraceTrajectory(&o, &t);
  EXPECT_EQ(t.stop_code, FP_STOP_TIME);
  ASSERT_GT(t.point_count, 5);
  EXPECT_EQ(t.times.data[0], 0.0f);
  for (int32_t i = 1; i < t.point_count; ++i) {
    EXPECT_LT(t.times.data[i], t.times.data[i - 1]);
    EXPECT_LT(t.lengths.data[i], 0.0f);
  }
  // Backward in time the rotation runs clockwise: the path first goes to y < 0.
  EXPECT_LT(X(t, 1, 1), 0.0);
  EXPECT_LE(t.times.data[t.point_count - 1], -1.0f);
}

TEST_F(TraceField, RigidRotationBothWaysListsTheStartOnce) {
  Load(testsupport::rigid_rotation_field());
  FP_OPTIONS back = Options(FP_FLAG_BACKWARD, 1.0), fwd = Options(FP_FLAG_FORWARD, 1.0),
             both = Options(FP_FLAG_BOTH, 1.0);
  FP_START s = Start(0.5, 0.0, 0.1);
  FP_TRAJECTORY tb, tf, t2;
  tb.start = tf.start = t2.start = &s;
  TraceTrajectory(&back, &tb);
  TraceTrajectory(&fwd, &tf);
  TraceTrajectory(&both, &t2);
  ASSERT_EQ(t2.point_count, tb.point_count + tf.point_count - 1);
  EXPECT_EQ(t2.stop_code, tf.stop_code);
  int32_t starts = 0;
  for (int32_t i = 0; i < t2.point_count; ++i) starts += t2.times.data[i] == 0.0f;
  EXPECT_EQ(starts, 1);
  // The backward points come reversed, then the forward ones.
  for (int32_t i = 0; i < tb.point_count; ++i) {
    const int32_t j = tb.point_count - 1 - i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t2.positions.data[3 * i + k], tb.positions.data[3 * j + k]);
    EXPECT_EQ(t2.times.data[i], tb.times.data[j]);
  }
  for (int32_t i = 1; i < tf.point_count; ++i)
    EXPECT_EQ(t2.times.data[tb.point_count - 1 + i], tf.times.data[i]);
}

TEST_F(TraceField, ClosedOrbitWithoutTimeLimitStopsAtTheMaximumSteps) {
  Load(testsupport::rigid_rotation_field());
  FP_OPTIONS o = Options(FP_FLAG_FORWARD, std::numeric_limits<double>::quiet_NaN());
  o.max_length = std::numeric_limits<double>::quiet_NaN();
  o.max_steps = 500;
  FP_START s = Start(0.5, 0.0, 0.1);
  FP_TRAJECTORY t;
  t.start = &s;
  TraceTrajectory(&o, &t);
  EXPECT_EQ(t.stop_code, FP_STOP_STEPS);
  EXPECT_EQ(t.steps, 500);
  EXPECT_EQ(t.point_count, 501);
}

TEST_F(TraceField, StopCodesAtTheEdgesOfTheField) {
  Load(testsupport::rigid_rotation_field());
  struct {
    const char* id;
    double start[3];
    int32_t plane, noPoints;
    int32_t stop;
    bool points;
  } cases[] = {
      // A start in no cell: nothing recorded, nothing to stop.
      {"outside", {0.5, 0.0, 0.5}, 0, 0, FP_STOP_NONE, false},
      // Plane mode ends the path at the first boundary.
      {"plane mode at a side", {0.9, 0.9, 0.1}, 1, 0, FP_STOP_END, true},
      // Without plane mode the path is held on the side; the flow there
      // leaves the box, so the next step has nothing inside.
      {"along a side", {0.9, 0.9, 0.1}, 0, 0, FP_STOP_LEFT_DOMAIN, true},
      {"no points stored", {0.5, 0.0, 0.1}, 0, 1, FP_STOP_TIME, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    FP_OPTIONS o = Options(FP_FLAG_FORWARD | (c.noPoints ? FP_FLAG_NO_POINTS : 0), 1.0);
    o.plane_mode = c.plane;
    o.plane_normal[1] = 0.0;
    o.plane_normal[2] = 1.0;
    FP_START s = Start(c.start[0], c.start[1], c.start[2]);
    FP_TRAJECTORY t;
    t.start = &s;
    TraceTrajectory(&o, &t);
    EXPECT_EQ(t.stop_code, c.stop);
    EXPECT_EQ(t.point_count > 0, c.points);
    for (int32_t i = 0; i < t.point_count; ++i) {
      EXPECT_LE(std::fabs(X(t, i, 0)), 1.0f);
      EXPECT_LE(std::fabs(X(t, i, 1)), 1.0f);
    }
  }
}

TEST_F(TraceField, StartOnTheBoundaryOfABothWaysTraceDropsNothingBeyondIt) {
  // The backward pass of a start in no cell records nothing: the both-ways
  // trace must not drop a point it does not have.
  Load(testsupport::rigid_rotation_field());
  FP_OPTIONS o = Options(FP_FLAG_BOTH, 1.0);
  FP_START s = Start(0.5, 0.0, 0.5);
  FP_TRAJECTORY t;
  t.start = &s;
  TraceTrajectory(&o, &t);
  EXPECT_EQ(t.point_count, 0);
  EXPECT_EQ(t.stop_code, FP_STOP_NONE);
}

// ---- a uniform stream along x ----

testsupport::SFieldSetup uniform_stream() {
  testsupport::SFieldSetup setup = testsupport::default_field();
  setup.slots = {
      {testsupport::FIELD_SLOT_P, [](const double*) { return 101325.0; }},
      {testsupport::FIELD_SLOT_MOMENTUM + 0, [](const double*) { return 1.2; }},
      {testsupport::FIELD_SLOT_RHO, [](const double*) { return 1.2; }},
      {testsupport::FIELD_SLOT_T, [](const double*) { return 300.0; }},
  };
  return setup;
}

TEST_F(TraceField, PeriodicCrossingRecordsBothSides) {
  Load(uniform_stream());
  Periodic[0] = 1;
  FP_OPTIONS o = Options(FP_FLAG_FORWARD, 1.5);
  FP_START s = Start(0.55, 0.4, 0.6);
  FP_TRAJECTORY t;
  t.start = &s;
  TraceTrajectory(&o, &t);
  Periodic[0] = 0;
  EXPECT_EQ(t.stop_code, FP_STOP_TIME);
  int32_t jumps = 0;
  for (int32_t i = 1; i < t.point_count; ++i) {
    if (t.flags.data[i] != 0) continue;
    ++jumps;
    EXPECT_EQ(X(t, i - 1, 0), 1.0f);
    EXPECT_EQ(X(t, i, 0), 0.0f);
    EXPECT_EQ(X(t, i, 1), X(t, i - 1, 1));
    EXPECT_EQ(X(t, i, 2), X(t, i - 1, 2));
  }
  // 0.55 + 1.5 m through a box 1 m long, within the last step.
  EXPECT_EQ(jumps, 2);
  EXPECT_NEAR(X(t, t.point_count - 1, 0), 0.05, 0.05);
}

TEST_F(TraceField, StreamIntoAClosedSideMovesOntoTheWall) {
  Load(uniform_stream());
  FP_OPTIONS o = Options(FP_FLAG_FORWARD, 5.0);
  FP_START s = Start(0.55, 0.4, 0.6);
  FP_TRAJECTORY t;
  t.start = &s;
  TraceTrajectory(&o, &t);
  // The side x = 1 holds the path; the next step leaves the box at once.
  EXPECT_EQ(t.stop_code, FP_STOP_LEFT_DOMAIN);
  EXPECT_GE(t.wall_hits, 1);
  EXPECT_EQ(X(t, t.point_count - 1, 0), 1.0f);
}

// ---- a sink at a cell centre: the path circles in one cell ----

TEST_F(TraceField, StallInOneCellStops) {
  testsupport::SFieldSetup setup = uniform_stream();
  const double centre = 0.375;
  setup.slots[1] = {testsupport::FIELD_SLOT_MOMENTUM + 0, [=](const double* c) { return -1.2 * (c[0] - centre); }};
  setup.slots.push_back({testsupport::FIELD_SLOT_MOMENTUM + 1, [=](const double* c) { return -1.2 * (c[1] - centre); }});
  setup.slots.push_back({testsupport::FIELD_SLOT_MOMENTUM + 2, [=](const double* c) { return -1.2 * (c[2] - centre); }});
  Load(setup);
  FP_OPTIONS o = Options(FP_FLAG_FORWARD, 1e9);
  FP_START s = Start(0.3, 0.3, 0.3);
  FP_TRAJECTORY t;
  t.start = &s;
  TraceTrajectory(&o, &t);
  EXPECT_EQ(t.stop_code, FP_STOP_STALL);
  EXPECT_GT(t.steps, 300);
}

// ---- storage failure during a trace ----

TEST_F(TraceField, FailedGrowthEndsTheTraceWithItsPointsIntact) {
  Load(testsupport::rigid_rotation_field());
  FP_OPTIONS o = Options(FP_FLAG_FORWARD, 1e9);
  o.max_steps = 150;
  FP_START s = Start(0.5, 0.0, 0.1);
  FP_TRAJECTORY whole;
  whole.start = &s;
  TraceTrajectory(&o, &whole);
  ASSERT_EQ(whole.point_count, 151);
  // The arrays grow at the first point (positions, times, lengths, flags)
  // and again at point 102 (positions after 303 floats, the others after 101).
  for (int32_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    FP_TRAJECTORY t;
    t.start = &s;
    m_alloc_fail_after(k);
    TraceTrajectory(&o, &t);
    m_alloc_fail_after(-1);
    EXPECT_EQ(t.stop_code, FP_STOP_PASSES);
    const int32_t kept = k < 4 ? 0 : 101;
    ASSERT_EQ(t.point_count, kept);
    for (int32_t i = 0; i < kept; ++i) {
      for (int c = 0; c < 3; ++c) ASSERT_EQ(X(t, i, c), X(whole, i, c));
      ASSERT_EQ(t.times.data[i], whole.times.data[i]);
      ASSERT_EQ(t.flags.data[i], 1);
    }
  }
}

// ---- particles in still gas ----

// Slots of the still gas beyond the fixture's own: viscosity, specific
// heat, Prandtl number and the stored speed of sound.
constexpr int32_t kSlotVisc = 9, kSlotCp = 10, kSlotPr = 11, kSlotSound = 12;

testsupport::SFieldSetup still_gas() {
  testsupport::SFieldSetup setup = uniform_stream();
  setup.slots[1] = {testsupport::FIELD_SLOT_MOMENTUM + 0, [](const double*) { return 0.0; }};
  setup.slots.push_back({kSlotVisc, [](const double*) { return 1.8e-5; }});
  setup.slots.push_back({kSlotCp, [](const double*) { return 1005.0; }});
  setup.slots.push_back({kSlotPr, [](const double*) { return 0.7; }});
  setup.slots.push_back({kSlotSound, [](const double*) { return 340.0; }});
  return setup;
}

void TraceField::LoadShearedGas(double (*temperature)(const double*)) {
  testsupport::SFieldSetup setup = still_gas();
  setup.slots[1] = {testsupport::FIELD_SLOT_MOMENTUM + 0, [](const double* c) { return 1.2 + 0.6 * c[1]; }};
  for (testsupport::SFieldSlot& slot : setup.slots)
    if (slot.slot == testsupport::FIELD_SLOT_T) slot.value = temperature;
  setup.cells[0] = setup.cells[1] = 10;
  Load(setup);
  UseGasSlots();
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain->fluid_kind = 0.0;
}

FP_OPTIONS particle_options(double maxTime, uint8_t reflection) {
  FP_OPTIONS o{};
  o.particle_mode = 1;
  o.mesh_walls = 1;
  o.max_length = 1e6;
  o.max_time = maxTime;
  o.flags = FP_FLAG_FORWARD;
  o.colour_param = -1;
  o.material.gravity[2] = -9.81;
  o.material.density.constant = 1e12;
  o.material.specific_heat.constant = 1000.0;
  o.reflection = reflection;
  return o;
}

void TraceField::UseGasSlots() {
  for (int32_t c = 0; c < nCells; ++c) {
    SUBDOMAIN* region = Cells[c]->cv[0].subdomain;
    region->slot_visc = kSlotVisc;
    region->slot_Cp = kSlotCp;
    region->slot_Pr = kSlotPr;
    region->slot_sound = kSlotSound;
    region->stored_sound = 1;
  }
}

TEST_F(TraceField, DragFreeParticleFallsFreely) {
  Load(still_gas());
  UseGasSlots();
  // At rest in still gas the particle Reynolds number is 0: the drag law
  // must stay finite there (M / sqrt(Re) would be 0/0).
  {
    SFlowPathField field;
    ASSERT_TRUE(FlowPathPrepareField(&field));
    FP_EVALUATOR_POOL pool;
    TRAJ_POINT p;
    const double x[3] = {0.5, 0.5, 0.45}, rest[3] = {0, 0, 0};
    p.SetPosition(x);
    double kv = -1, kT = -1;
    ParticleRates(field, &pool, particle_options(1, 0).material, 1e-3, 1e12, rest, 300, &p, &kv, &kT);
    EXPECT_TRUE(std::isfinite(kv) && kv > 0.0);
    EXPECT_TRUE(std::isfinite(kT) && kT > 0.0);
  }
  FP_OPTIONS o = particle_options(0.25, 0);
  FP_START s = Start(0.5, 0.5, 0.45);
  s.velocity_given = 1;
  s.diameter = 1e-3;
  FP_TRAJECTORY t;
  t.start = &s;
  TraceTrajectory(&o, &t);
  EXPECT_EQ(t.stop_code, FP_STOP_TIME);
  EXPECT_EQ(s.density, 1e12);
  ASSERT_GE(t.point_count, 4);
  for (int32_t i = 0; i < t.point_count; ++i) {
    SCOPED_TRACE(i);
    const double time = t.times.data[i];
    EXPECT_NEAR(X(t, i, 2), 0.45 - 0.5 * 9.81 * time * time, 1e-7);
    EXPECT_FLOAT_EQ(float(X(t, i, 0)), 0.5f);
  }
}

// A particle step reads the fluid temperature, speed of sound and heat
// ratio of a point through one evaluator target; the path is the one that
// reading them one by one gives, bit for bit, in a gas whose temperature and
// velocity vary from cell to cell.
TEST_F(TraceField, PointParametersReadTogetherGiveThePathOfSeparateReads) {
  ASSERT_NO_FATAL_FAILURE(LoadShearedGas([](const double* c) { return 300.0 + 80.0 * c[0] + 30.0 * c[2]; }));
  SFlowPathField together;
  ASSERT_TRUE(FlowPathPrepareField(&together));
  ASSERT_TRUE(together.has_fluid_temperature && together.has_sound_speed && together.has_heat_ratio);
  ASSERT_EQ(together.point_set, 1);
  SFlowPathField apart = together;
  apart.point_set = 0;
  ASSERT_NE(get_PTK_PARAMETERS(), nullptr);
  const int32_t rows[] = {FindParticleValueIndex(155), 5};  // X-velocity, temperature
  ASSERT_EQ(std::wstring(get_PTK_PARAMETERS()[5].name), L"Particle temperature");
  FP_OPTIONS o = particle_options(0.5, 0);
  o.material.gravity[2] = 0.0;
  o.material.density.constant = 1000.0;
  o.particle_params = rows;
  o.particle_param_count = 2;
  FP_START s = Start(0.1, 0.3, 0.5);
  s.velocity_given = 1;  // at rest
  s.diameter = 50e-6;
  s.temperature_given = 1;
  s.temperature = 280.0;
  FP_TRAJECTORY a, b;
  a.start = b.start = &s;
  TraceTrajectory(&o, &a, &together);
  TraceTrajectory(&o, &b, &apart);
  ASSERT_GT(a.point_count, 10);
  ASSERT_EQ(a.point_count, b.point_count);
  EXPECT_EQ(a.stop_code, FP_STOP_TIME);
  EXPECT_EQ(a.stop_code, b.stop_code);
  // The particle was carried and warmed: the parameters took part.
  EXPECT_GT(a.positions.data[3 * (a.point_count - 1)], 0.2f);
  EXPECT_GT(a.particle_values.data[2 * (a.point_count - 1)], 1.0);
  EXPECT_GT(a.particle_values.data[2 * (a.point_count - 1) + 1], 300.0);
  auto same = [](const auto& x, const auto& y, int32_t n) {
    return std::memcmp(x.data, y.data, sizeof(*x.data) * size_t(n)) == 0;
  };
  EXPECT_TRUE(same(a.positions, b.positions, 3 * a.point_count));
  EXPECT_TRUE(same(a.times, b.times, a.point_count));
  EXPECT_TRUE(same(a.particle_values, b.particle_values, 2 * a.point_count));
  // A point's flow values and parameters came from one request to the
  // pool, where separate reads ask for each.
  EXPECT_LT(2 * a.pool->uses, b.pool->uses);
  // The set's values at a cv were mostly taken from the path's store.
  a.pool->ReleaseEvaluators();
  EXPECT_GT(a.pool->param_hits, a.pool->param_finds / 2);
}

// A path whose pool carries a store key starts from the set values this
// thread's last path of that key kept, and gives the same bits as a path
// that starts from an empty store; a path of another key, without a key, or
// after the field's generation changed (the field released) starts empty.
TEST_F(TraceField, SetValuesKeptUnderAKeyServeOnlyTheNextPathsOfTheKey) {
  ASSERT_NO_FATAL_FAILURE(LoadShearedGas([](const double* c) { return 300.0 + 80.0 * c[0]; }));
  SFlowPathField field;
  ASSERT_TRUE(FlowPathPrepareField(&field));
  ASSERT_EQ(field.point_set, 1);
  const int32_t rows[] = {5};  // the particle's temperature
  FP_OPTIONS o = particle_options(0.5, 0);
  o.material.density.constant = 1000.0;
  o.particle_params = rows;
  o.particle_param_count = 1;
  FP_START s = Start(0.1, 0.3, 0.5);
  s.velocity_given = 1;
  s.diameter = 50e-6;
  s.temperature_given = 1;
  s.temperature = 280.0;
  constexpr uint64_t kKey = 0x5eed0001, kOtherKey = 0x5eed0002;
  struct SPath {
    FP_TRAJECTORY t;
    int64_t finds = 0, hits = 0;
  };
  auto trace = [&](uint64_t key) {
    auto p = std::make_unique<SPath>();
    p->t.start = &s;
    p->t.pool = new FP_EVALUATOR_POOL();
    p->t.pool->store_key = key;
    TraceTrajectory(&o, &p->t, &field);
    p->t.pool->ReleaseEvaluators();
    p->finds = p->t.pool->param_finds;
    p->hits = p->t.pool->param_hits;
    return p;
  };
  const auto first = trace(kKey);
  ASSERT_GT(first->t.point_count, 10);
  ASSERT_GT(first->finds, first->hits);
  // Each case follows the one before on this thread.
  const struct {
    const char* what;
    uint64_t key;
    bool field_released;
    bool kept;
  } cases[] = {{"the same key", kKey, false, true},
               {"another key", kOtherKey, false, false},
               {"the first key after another", kKey, false, false},
               {"the same key again", kKey, false, true},
               {"no key", 0, false, false},
               {"no key again", 0, false, false},
               {"the key after a path without one", kKey, false, false},
               {"the same key, the field released meanwhile", kKey, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.field_released) ++FieldGeneration;
    const auto p = trace(c.key);
    ASSERT_EQ(p->t.point_count, first->t.point_count);
    EXPECT_EQ(std::memcmp(p->t.positions.data, first->t.positions.data, sizeof(float) * 3 * size_t(first->t.point_count)), 0);
    EXPECT_EQ(std::memcmp(p->t.particle_values.data, first->t.particle_values.data,
                          sizeof(double) * size_t(first->t.point_count)),
              0);
    EXPECT_EQ(p->finds, first->finds);
    // An empty store finds what the first path's found, a kept one more.
    if (c.kept) EXPECT_GT(p->hits, first->hits + first->finds / 4);
    else EXPECT_EQ(p->hits, first->hits);
  }
}

// A point placed near another takes over its cell, box and cv only where
// a lookup of its own would find them: inside the cell box, its low sides
// included and its high sides not.
TEST_F(TraceField, PointNearAnotherFindsTheCellItsOwnLookupFinds) {
  Load(testsupport::default_field());
  TRAJ_POINT from;
  const double start[3] = {0.3, 0.3, 0.3};
  from.SetPosition(start);
  ASSERT_NE(from.ControlVolume(), nullptr);
  const double* box = from.CellBox();
  ASSERT_NE(box, nullptr);
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    double p[3];
  } cases[] = {{"inside", {0.5 * (box[0] + box[1]), box[2] + 1e-9, box[5] - 1e-9}},
               {"on a low side", {box[0], 0.5 * (box[2] + box[3]), 0.5 * (box[4] + box[5])}},
               {"on a high side", {box[1], 0.5 * (box[2] + box[3]), 0.5 * (box[4] + box[5])}},
               {"beyond", {box[1] + 0.01, box[3] + 0.01, 0.5 * (box[4] + box[5])}},
               {"outside the domain", {-1.0, 0.3, 0.3}},
               {"not finite", {NAN, 0.3, inf}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRAJ_POINT near, alone;
    near.SetPositionNear(c.p, from);
    alone.SetPosition(c.p);
    EXPECT_EQ(near.Cell(), alone.Cell());
    EXPECT_EQ(near.ControlVolume(), alone.ControlVolume());
    const double* a = near.CellBox();
    const double* b = alone.CellBox();
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a != nullptr) {
      EXPECT_EQ(std::memcmp(a, b, 6 * sizeof(double)), 0);
    }
  }
}

// A pool tells parameter sets apart by every member, not the first alone.
TEST_F(TraceField, PoolTellsParameterSetsApartByEveryMember) {
  Load(testsupport::default_field());
  SPointParameter ab[2], aa[2];
  ASSERT_TRUE(find_catalogue_parameter(2, &ab[0]));
  ASSERT_TRUE(find_catalogue_parameter(6, &ab[1]));
  aa[0] = aa[1] = ab[0];
  FP_EVALUATOR_POOL pool;
  CV* cv = &Cells[0]->cv[0];
  CPointEvaluator* first = pool.Get(cv->brick, cv, nullptr, EVAL_PARAM_SET, ab, 2, 0);
  ASSERT_NE(first, nullptr);
  CPointEvaluator* second = pool.Get(cv->brick, cv, nullptr, EVAL_PARAM_SET, aa, 2, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(pool.Get(cv->brick, cv, nullptr, EVAL_PARAM_SET, ab, 1, 0), first);
  EXPECT_EQ(pool.Get(cv->brick, cv, nullptr, EVAL_PARAM_SET, ab, 2, 0), first);
  EXPECT_EQ(pool.hits, 1);
}

// A path's store of parameter-set values gives back what was kept only for
// the same set, cv and place (a cv met across a periodic side sits
// elsewhere), a failed evaluation as failed, and nothing after a Reset:
// neither by a key given before it nor by one given anew.
TEST_F(TraceField, ParamStoreFindsOnlyTheSameSetCvAndPlace) {
  Load(testsupport::default_field());
  SPointParameter ab[2], ba[2];
  ASSERT_TRUE(find_catalogue_parameter(2, &ab[0]));
  ASSERT_TRUE(find_catalogue_parameter(6, &ab[1]));
  ba[0] = ab[1], ba[1] = ab[0];
  CV* cv = &Cells[0]->cv[0];
  CV* other = &Cells[1]->cv[0];
  const double at[3] = {0.1, 0.2, 0.3}, shifted[3] = {1.1, 0.2, 0.3};
  const double kept[2] = {1.5, -2.5};
  auto store = std::make_unique<CPathParamStore>();
  store->Reset();
  const SParamSetKey keyAB = store->KeyOf(ab, 2);
  ASSERT_GE(keyAB.index, 0);
  store->Keep(keyAB, cv, at, true, kept);
  const struct {
    const char* what;
    SParamSetKey key;
    CV* cv;
    const double* at;
    bool held;
  } cases[] = {{"the same", store->KeyOf(ab, 2), cv, at, true},
               {"members in another order", store->KeyOf(ba, 2), cv, at, false},
               {"the first member alone", store->KeyOf(ab, 1), cv, at, false},
               {"another cv", keyAB, other, at, false},
               {"another place", keyAB, cv, shifted, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool found = false;
    double values[2] = {0.0, 0.0};
    ASSERT_EQ(store->Find(c.key, c.cv, c.at, &found, values), c.held);
    if (c.held) {
      EXPECT_TRUE(found);
      EXPECT_EQ(values[0], kept[0]);
      EXPECT_EQ(values[1], kept[1]);
    }
  }
  bool found = true;
  double values[2];
  store->Keep(keyAB, other, shifted, false, kept);
  ASSERT_TRUE(store->Find(keyAB, other, shifted, &found, values));
  EXPECT_FALSE(found);
  // Another set kept at the cv takes its slot: only that set finds it.
  const SParamSetKey keyBA = store->KeyOf(ba, 2);
  const double second[2] = {7.0, 8.0};
  store->Keep(keyBA, cv, at, true, second);
  EXPECT_FALSE(store->Find(keyAB, cv, at, &found, values));
  ASSERT_TRUE(store->Find(keyBA, cv, at, &found, values));
  EXPECT_TRUE(found);
  EXPECT_EQ(values[0], second[0]);
  EXPECT_EQ(values[1], second[1]);
  store->Reset();
  // After the Reset the sets are entered in another order: the old key of
  // (a, b) now has the index of (b, a), and must neither keep nor find.
  const SParamSetKey newBA = store->KeyOf(ba, 2);
  ASSERT_EQ(newBA.index, keyAB.index);
  EXPECT_FALSE(store->Find(keyAB, other, shifted, &found, values));
  EXPECT_FALSE(store->Find(store->KeyOf(ab, 2), other, shifted, &found, values));
  store->Keep(newBA, cv, at, true, second);
  EXPECT_FALSE(store->Find(keyAB, cv, at, &found, values));
  store->Keep(keyAB, cv, at, true, kept);
  ASSERT_TRUE(store->Find(newBA, cv, at, &found, values));
  EXPECT_EQ(values[0], second[0]);
  EXPECT_EQ(values[1], second[1]);
}

// The table of sets is bounded: a set past it gets no key, and the sets
// before it keep theirs.
TEST_F(TraceField, ParamStoreGivesNoKeyPastItsTableOfSets) {
  Load(testsupport::default_field());
  SPointParameter members[kParameterSetSize];
  const int32_t ids[] = {2, 6, 4, 85};
  for (int32_t k = 0; k < kParameterSetSize; ++k) ASSERT_TRUE(find_catalogue_parameter(ids[k], &members[k]));
  auto store = std::make_unique<CPathParamStore>();
  store->Reset();
  std::vector<SParamSetKey> keys;
  // Single members, then the first two: more sets than the table holds.
  for (int32_t k = 0; k < kParameterSetSize; ++k) keys.push_back(store->KeyOf(members + k, 1));
  const SParamSetKey past = store->KeyOf(members, 2);
  EXPECT_LT(past.index, 0);
  for (size_t k = 0; k < keys.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(keys[k].index, int32_t(k));
    EXPECT_EQ(store->KeyOf(members + k, 1).index, keys[k].index);
  }
  CV* cv = &Cells[0]->cv[0];
  const double at[3] = {0.1, 0.2, 0.3}, value = 3.0;
  bool found = false;
  double out[2] = {0.0, 0.0};
  store->Keep(past, cv, at, true, &value);
  EXPECT_FALSE(store->Find(past, cv, at, &found, out));
}

// Two cvs that take one slot (here a copy of a cv, with its number): the
// values kept for one are never found for the other, and the one kept last
// holds the slot.
TEST_F(TraceField, ParamStoreTellsApartCvsOfOneSlot) {
  Load(testsupport::default_field());
  SPointParameter set[1];
  ASSERT_TRUE(find_catalogue_parameter(2, &set[0]));
  CV* cv = &Cells[0]->cv[0];
  CV twin = *cv;
  const double at[3] = {0.1, 0.2, 0.3};
  const double first = 1.5, second = -2.5;
  auto store = std::make_unique<CPathParamStore>();
  store->Reset();
  const SParamSetKey key = store->KeyOf(set, 1);
  bool found = false;
  double value = 0.0;
  store->Keep(key, cv, at, true, &first);
  EXPECT_FALSE(store->Find(key, &twin, at, &found, &value));
  store->Keep(key, &twin, at, true, &second);
  EXPECT_FALSE(store->Find(key, cv, at, &found, &value));
  ASSERT_TRUE(store->Find(key, &twin, at, &found, &value));
  EXPECT_EQ(value, second);
}

// The values found are a set's own, one a member, written into the middle
// of a longer row: sets of every size give back all their members and
// leave the row's values after them as they were.
TEST_F(TraceField, ParamStoreGivesBackEveryMemberAndNothingPastTheSet) {
  Load(testsupport::default_field());
  SPointParameter set[kParameterSetSize];
  const int32_t ids[] = {2, 6, 4, 85};
  for (int32_t k = 0; k < kParameterSetSize; ++k) ASSERT_TRUE(find_catalogue_parameter(ids[k], &set[k]));
  CV* cv = &Cells[0]->cv[0];
  const double at[3] = {0.1, 0.2, 0.3};
  const double kept[kParameterSetSize] = {1.5, -2.5, 3.25, -4.75};
  auto store = std::make_unique<CPathParamStore>();
  store->Reset();
  for (int32_t count = 1; count <= kParameterSetSize; ++count) {
    SCOPED_TRACE(count);
    const SParamSetKey key = store->KeyOf(set, count);
    store->Keep(key, cv, at, true, kept);
    double row[kParameterSetSize + 2];
    std::fill(std::begin(row), std::end(row), 99.0);
    bool found = false;
    ASSERT_TRUE(store->Find(key, cv, at, &found, row + 1));
    EXPECT_TRUE(found);
    EXPECT_EQ(row[0], 99.0);
    for (int32_t k = 0; k < count; ++k) EXPECT_EQ(row[1 + k], kept[k]);
    for (int32_t k = count + 1; k < kParameterSetSize + 2; ++k) EXPECT_EQ(row[k], 99.0);
  }
}

// The point parameters a particle path reads: those of every fluid region,
// and in a gas those of a gas besides, in slot order with their slots.
TEST_F(TraceField, PointParameterSlotsPickTheRegionsReads) {
  Load(testsupport::default_field());
  SPointParameter param[SPointParameterSlots::kSlots];
  const int32_t ids[] = {2, 6, 4};
  for (int32_t k = 0; k < SPointParameterSlots::kSlots; ++k) ASSERT_TRUE(find_catalogue_parameter(ids[k], &param[k]));
  CV* cv = &Cells[0]->cv[0];
  ASSERT_NE(cv->subdomain, nullptr);
  const struct {
    const char* what;
    uint8_t fluid, gas;
    double fluidKind;  // of the cv's region; 0 a gas
    bool withCv;
    std::vector<int32_t> slots;
  } cases[] = {{"a liquid reads the fluid's only", 0b001, 0b110, 100.0, true, {0}},
               {"a gas reads both", 0b001, 0b110, 0.0, true, {0, 1, 2}},
               {"no cv: the fluid's only", 0b001, 0b110, 0.0, false, {0}},
               {"a gas's alone, in a liquid", 0b000, 0b100, 100.0, true, {}},
               {"a gas's alone, in a gas", 0b000, 0b100, 0.0, true, {2}},
               {"none", 0b000, 0b000, 0.0, true, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cv->subdomain->fluid_kind = c.fluidKind;
    const SPointParameterSlots slots(param, c.fluid, c.gas);
    const SPointParameterSlots::SRead& read = slots.At(c.withCv ? cv : nullptr);
    ASSERT_EQ(read.count, int32_t(c.slots.size()));
    for (int32_t i = 0; i < read.count; ++i) {
      EXPECT_EQ(read.slots[i], c.slots[size_t(i)]);
      EXPECT_EQ(read.set[i].object, param[c.slots[size_t(i)]].object);
      EXPECT_EQ(read.set[i].row, param[c.slots[size_t(i)]].row);
    }
  }
}

// The particle values recorded at each point read the particle's own
// state; a streamline has no particle and records 0.
TEST_F(TraceField, DragFreeParticleRecordsItsParticleValues) {
  Load(still_gas());
  UseGasSlots();
  ASSERT_NE(get_PTK_PARAMETERS(), nullptr);
  const int32_t rows[] = {FindParticleValueIndex(157), FindParticleValueIndex(152), FindParticleValueIndex(153),
                          FindParticleValueIndex(155)};
  for (int32_t r : rows) ASSERT_GE(r, 0);
  FP_START s = Start(0.5, 0.5, 0.45);
  s.velocity_given = 1;
  s.diameter = 1e-3;
  {
    SCOPED_TRACE("particle");
    FP_OPTIONS o = particle_options(0.25, 0);
    o.particle_params = rows;
    o.particle_param_count = 4;
    FP_TRAJECTORY t;
    t.start = &s;
    TraceTrajectory(&o, &t);
    EXPECT_EQ(t.stop_code, FP_STOP_TIME);
    ASSERT_GE(t.point_count, 4);
    ASSERT_EQ(t.particle_values.count, 4 * t.point_count);
    EXPECT_GT(t.times.data[t.point_count - 1], 0.2f);
    for (int32_t i = 0; i < t.point_count; ++i) {
      SCOPED_TRACE(i);
      const double time = t.times.data[i];
      const double* row = t.particle_values.data + 4 * i;
      EXPECT_NEAR(row[0], -9.81 * time, 1e-6);
      EXPECT_NEAR(row[1], 0.45 - 0.5 * 9.81 * time * time, 1e-6);
      EXPECT_NEAR(row[2], time, 1e-7);
      EXPECT_NEAR(row[3], 0.0, 1e-12);
    }
  }
  {
    SCOPED_TRACE("streamline");
    FP_OPTIONS o = Options(FP_FLAG_FORWARD, 0.1);
    o.max_steps = 50;
    o.particle_params = rows;
    o.particle_param_count = 4;
    FP_TRAJECTORY t;
    t.start = &s;
    TraceTrajectory(&o, &t);
    ASSERT_GE(t.point_count, 1);
    ASSERT_EQ(t.particle_values.count, 4 * t.point_count);
    for (int32_t i = 0; i < t.particle_values.count; ++i) EXPECT_EQ(t.particle_values.data[i], 0.0) << i;
  }
}

// FlowPath_mt traces each start in a record of the worker's own and hands
// the record over when done: every trajectory of the request then holds
// what a trace straight into a record gives, the wall impacts, particle
// values and evaluator pool included, whichever worker took it.
TEST_F(TraceField, FlowPathRecordsHoldWhatATraceGives) {
  Load(still_gas());
  UseGasSlots();
  ASSERT_NE(get_PTK_PARAMETERS(), nullptr);
  const int32_t rows[] = {FindParticleValueIndex(155), FindParticleValueIndex(152)};
  for (int32_t r : rows) ASSERT_GE(r, 0);
  FP_OPTIONS o = particle_options(0.4, 1);
  o.material.gravity[2] = 0.0;
  o.particle_params = rows;
  o.particle_param_count = 2;
  constexpr int kStarts = 12;
  std::vector<FP_START> starts;
  for (int i = 0; i < kStarts; ++i) {
    // Down onto z = 0 at various angles, then reflected.
    FP_START s = Start(0.1 + 0.05 * i, 0.5, 0.2);
    s.velocity_given = 1;
    s.velocity[0] = 1.0;
    s.velocity[2] = -1.0 - 0.1 * i;
    s.diameter = 1e-3;
    starts.push_back(s);
  }
  FLOW_PATH r{};
  r.starts = starts.data();
  r.start_count = kStarts;
  r.options = o;
  set_v_int_arr(109, 3);
  ASSERT_EQ(FlowPath_mt(&r), 1);
  set_v_int_arr(109, 1);
  ASSERT_NE(r.trajectories, nullptr);
  ASSERT_EQ(r.trajectories->size(), size_t(kStarts));
  for (int i = 0; i < kStarts; ++i) {
    SCOPED_TRACE(i);
    const FP_TRAJECTORY& got = (*r.trajectories)[size_t(i)];
    FP_START s = starts[size_t(i)];
    FP_TRAJECTORY want;
    want.start = &s;
    TraceTrajectory(&o, &want);
    ASSERT_GE(want.wall_impacts.count, 1);
    EXPECT_EQ(got.start, &starts[size_t(i)]);
    EXPECT_NE(got.pool, nullptr);
    EXPECT_EQ(got.stop_code, want.stop_code);
    EXPECT_EQ(got.wall_hits, want.wall_hits);
    EXPECT_EQ(got.steps, want.steps);
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.length, want.length);
    const auto same = [](const auto& a, const auto& b) {
      return a.count == b.count && std::memcmp(a.data, b.data, size_t(a.count) * sizeof(*a.data)) == 0;
    };
    ASSERT_EQ(got.point_count, want.point_count);
    EXPECT_TRUE(same(got.positions, want.positions));
    EXPECT_TRUE(same(got.times, want.times));
    EXPECT_TRUE(same(got.lengths, want.lengths));
    EXPECT_TRUE(same(got.flags, want.flags));
    EXPECT_TRUE(same(got.particle_values, want.particle_values));
    EXPECT_TRUE(same(got.wall_impacts, want.wall_impacts));
  }
  FREE_FlowPath_mt(&r);
}

TEST_F(TraceField, ParticleHitsTheFloor) {
  Load(still_gas());
  UseGasSlots();
  for (uint8_t reflection : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(int(reflection));
    FP_OPTIONS o = particle_options(reflection ? 0.4 : 5.0, reflection);
    o.material.gravity[2] = 0.0;
    // At 45 degrees down onto z = 0.
    FP_START s = Start(0.3, 0.5, 0.2);
    s.velocity_given = 1;
    s.velocity[0] = 1.0;
    s.velocity[2] = -1.0;
    s.diameter = 1e-3;
    FP_TRAJECTORY t;
    t.start = &s;
    TraceTrajectory(&o, &t);
    ASSERT_EQ(t.wall_impacts.count, 1);
    const FP_WALL_IMPACT& hit = t.wall_impacts.data[0];
    EXPECT_NEAR(hit.point[2], 0.0, 1e-12);
    EXPECT_NEAR(hit.point[0], 0.5, 1e-6);
    EXPECT_NEAR(hit.normal[2], -1.0, 1e-12);
    EXPECT_NEAR(hit.angle, kPi / 4, 1e-9);
    EXPECT_NEAR(hit.normal_speed, std::sqrt(0.5) * std::sqrt(2.0), 1e-9);
    EXPECT_EQ(hit.reflected, reflection);
    if (reflection == 0) {
      EXPECT_EQ(t.stop_code, FP_STOP_WALL_HIT);
      EXPECT_EQ(t.wall_hits, 0);
    } else {
      EXPECT_EQ(t.stop_code, FP_STOP_TIME);
      EXPECT_EQ(t.wall_hits, 1);
      // After the hit the path climbs again at 45 degrees.
      const int32_t last = t.point_count - 1;
      EXPECT_NEAR(X(t, last, 2), X(t, last, 0) - 0.5, 1e-5);
      EXPECT_GT(X(t, last, 2), 0.0);
    }
  }
}

}  // namespace

namespace {

TEST_F(TraceField, PoolReusesEvaluatorsByTargetAndSetsTheOldestAnew) {
  Load(testsupport::default_field());
  FP_EVALUATOR_POOL pool;
  ASSERT_EQ(pool.capacity, 20);
  auto get = [&](int32_t c) {
    CV* cv = &Cells[c]->cv[0];
    return pool.Get(cv->brick, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0);
  };
  auto made = [&] {
    int32_t n = 0;
    for (int32_t i = 0; i < pool.capacity; ++i) n += pool.evaluators[i] != nullptr;
    return n;
  };
  // Evaluators are made slot by slot on first use, not with the pool.
  EXPECT_EQ(made(), 0);
  std::vector<CPointEvaluator*> first;
  first.push_back(get(0));
  ASSERT_NE(first[0], nullptr);
  EXPECT_EQ(first[0], pool.evaluators[0]);
  EXPECT_EQ(made(), 1);
  EXPECT_EQ(get(0), first[0]);
  EXPECT_EQ(made(), 1);
  EXPECT_EQ(pool.hits, 1);
  for (int32_t c = 1; c < 20; ++c) first.push_back(get(c));
  EXPECT_EQ(made(), 20);
  EXPECT_EQ(pool.hits, 1);
  EXPECT_EQ(get(5), first[5]);
  EXPECT_EQ(pool.hits, 2);
  // The 21st target takes the least recently used slot: target 0's.
  EXPECT_EQ(get(20), first[0]);
  EXPECT_EQ(pool.hits, 2);
  // Target 0 now misses and takes the next oldest slot, target 1's.
  EXPECT_EQ(get(0), first[1]);
  EXPECT_EQ(pool.hits, 2);
  EXPECT_EQ(get(20), first[0]);
  EXPECT_EQ(pool.hits, 3);
  EXPECT_EQ(pool.uses, 25);
  EXPECT_EQ(made(), 20);
  // Two other targets between, so that the slots set anew are found by the
  // scan of all slots, not as one of the last two taken.
  EXPECT_EQ(get(7), first[7]);
  EXPECT_EQ(get(8), first[8]);
  EXPECT_EQ(get(20), first[0]);
  EXPECT_EQ(get(9), first[9]);
  EXPECT_EQ(get(10), first[10]);
  EXPECT_EQ(get(0), first[1]);
  EXPECT_EQ(pool.hits, 9);
  // A finished path drops its evaluators but keeps its counters; a later
  // request misses and makes its slot's evaluator afresh.
  pool.ReleaseEvaluators();
  EXPECT_EQ(made(), 0);
  EXPECT_EQ(pool.uses, 31);
  EXPECT_NE(get(20), nullptr);
  EXPECT_EQ(pool.hits, 9);
  EXPECT_EQ(made(), 1);
}

// A worker's evaluators outlive it for the next request's workers: taken
// after the field was replaced (another mesh, with a refined brick), they
// give exactly what a fresh evaluator gives.
TEST_F(TraceField, EvaluatorsLeftByEndedWorkersServeTheNextField) {
  auto flow_at_cells = [](int32_t count, std::vector<double>* out) {
    std::thread worker([&] {
      FP_EVALUATOR_POOL pool;
      for (int32_t c = 0; c < count && c < nCells; ++c) {
        CV* cv = &Cells[c]->cv[0];
        double centre[3], values[kPointValues] = {};
        cv->brick->get_center(centre);
        CPointEvaluator* e = pool.Get(cv->brick, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0);
        if (e != nullptr && e->Evaluate(centre, values, false) == 1) out->insert(out->end(), values, values + 5);
      }
      pool.ReleaseEvaluators();
    });
    worker.join();
  };
  Load(testsupport::rigid_rotation_field());
  std::vector<double> first;
  flow_at_cells(FP_EVALUATOR_POOL::kCapacity, &first);
  ASSERT_EQ(first.size(), size_t(5 * FP_EVALUATOR_POOL::kCapacity));

  testsupport::SFieldSetup next = testsupport::default_field();
  next.refined = {{1, 1, 1}};
  FreeMemory();
  Load(next);
  ASSERT_GT(nCells, 64);
  std::vector<double> kept, fresh;
  flow_at_cells(nCells, &kept);
  for (int32_t c = 0; c < nCells; ++c) {
    CV* cv = &Cells[c]->cv[0];
    double centre[3], values[kPointValues] = {};
    cv->brick->get_center(centre);
    CPointEvaluator e;
    if (e.SetTarget(cv->brick, cv, nullptr, EVAL_FLOW, nullptr, REGION_FLUID, 0) == 1 &&
        e.Evaluate(centre, values, false) == 1)
      fresh.insert(fresh.end(), values, values + 5);
  }
  ASSERT_EQ(kept.size(), size_t(5 * nCells));
  ASSERT_EQ(fresh.size(), kept.size());
  EXPECT_EQ(std::memcmp(kept.data(), fresh.data(), kept.size() * sizeof(double)), 0);
}

// In a field with porous media a velocity-like parameter is recorded as
// the evaluator's option 4 gives it: times the volume's porosity factor
// (2 for a porosity of 0.5 in whole fluid cells); the path itself is the
// same.
TEST_F(TraceField, PorousVelocityIsRecordedWithThePorosityFactor) {
  Load(testsupport::rigid_rotation_field());
  SFlowPathField field;
  ASSERT_TRUE(FlowPathPrepareField(&field));
  ASSERT_NE(VisParams, nullptr);
  CVisualizationParameter* velocity = VisParams->FindByID(5, false);
  ASSERT_NE(velocity, nullptr);
  SPointParameter recorded;
  recorded.object = velocity;
  recorded.vector = velocity->m_vector;
  recorded.location = velocity->m_location;
  FP_START s = Start(0.5, 0.0, 0.1);
  std::vector<double> speeds[2];
  std::vector<double> porosity(size_t(nCV) + 1, 0.5);
  double* kept = Porosity;
  for (int porous = 0; porous < 2; ++porous) {
    Porosity = porous ? porosity.data() : kept;
    FP_OPTIONS o = Options(FP_FLAG_FORWARD, 0.5);
    o.param_list = &recorded;
    o.recorded_count = 1;
    FP_TRAJECTORY t;
    t.start = &s;
    TraceTrajectory(&o, &t, &field);
    speeds[porous].assign(t.values.data, t.values.data + t.point_count);
  }
  Porosity = kept;
  ASSERT_GT(speeds[0].size(), 5u);
  ASSERT_EQ(speeds[0].size(), speeds[1].size());
  for (size_t i = 0; i < speeds[0].size(); ++i) {
    EXPECT_NEAR(speeds[0][i], 1.5, 0.05) << i;
    EXPECT_NEAR(speeds[1][i], 2.0 * speeds[0][i], 1e-9) << i;
  }
}

TEST_F(TraceField, RecordedValuesFollowTheField) {
  Load(testsupport::rigid_rotation_field());
  SFlowPathField field;
  ASSERT_TRUE(FlowPathPrepareField(&field));
  ASSERT_TRUE(field.has_fluid_temperature);
  FP_START s = Start(0.5, 0.0, 0.1);
  {
    SCOPED_TRACE("a parameter");
    FP_OPTIONS o = Options(FP_FLAG_FORWARD, 1.0);
    o.param_list = &field.fluid_temperature;
    o.recorded_count = 1;
    FP_TRAJECTORY t;
    t.start = &s;
    TraceTrajectory(&o, &t, &field);
    ASSERT_GT(t.point_count, 10);
    ASSERT_EQ(t.values.count, t.point_count);
    for (int32_t i = 0; i < t.point_count; ++i) {
      const double p[3] = {X(t, i, 0), X(t, i, 1), X(t, i, 2)};
      EXPECT_NEAR(t.values.data[i], testsupport::field_T(p), 0.5) << i;
    }
  }
  {
    SCOPED_TRACE("raw cell variables");
    FP_OPTIONS o = Options(FP_FLAG_FORWARD | FP_FLAG_RAW_VALUES, 1.0);
    o.recorded_count = testsupport::FIELD_VALUES_PER_CV;
    FP_TRAJECTORY t;
    t.start = &s;
    TraceTrajectory(&o, &t, &field);
    ASSERT_GT(t.point_count, 10);
    const int64_t n = o.recorded_count;
    for (int32_t i = 0; i < t.point_count; ++i) {
      const double* row = t.values.data + n * i;
      EXPECT_NEAR(row[testsupport::FIELD_SLOT_RHO], 1.2, 1e-12);
      EXPECT_NEAR(row[testsupport::FIELD_SLOT_MOMENTUM] / 1.2, -3.0 * X(t, i, 1), 1e-5) << i;
    }
  }
}

}  // namespace

namespace {

TEST_F(TraceField, WallImpactAtRestOrOnTheWallPoint) {
  Load(still_gas());
  FP_OPTIONS o = particle_options(1.0, 1);
  FP_START s = Start(0.5, 0.5, 0.5);
  FP_TRAJECTORY t;
  t.start = &s;
  STraceContext c;
  c.options = &o;
  c.trajectory = &t;
  c.particles = true;
  ASSERT_TRUE(FlowPathPrepareField(&c.field));
  const double wall[3] = {0.5, 0.5, 0.0};
  {
    SCOPED_TRACE("a particle at rest");
    TRAJ_POINT next;
    const double beyond[3] = {0.5, 0.5, -0.01};
    next.SetPosition(beyond);
    double v[3] = {0, 0, 0};
    ASSERT_EQ(ParticleWallImpact(&c, &next, wall, v, 300.0), 1);
    const FP_WALL_IMPACT& hit = t.wall_impacts.data[t.wall_impacts.count - 1];
    EXPECT_EQ(hit.angle, 0.0);
    EXPECT_EQ(hit.normal_speed, 0.0);
    EXPECT_EQ(hit.tangential_speed, 0.0);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[2], 0.0);
    // The particle goes on from the fluid side of the wall point.
    EXPECT_GT(FluidSideOffset(), 0.0);
    EXPECT_EQ(next.pos[2], FluidSideOffset());
    EXPECT_EQ(next.pos[0], 0.5);
    EXPECT_EQ(hit.point[2], 0.0);
  }
  {
    SCOPED_TRACE("the next point on the wall point");
    TRAJ_POINT next;
    next.SetPosition(wall);
    double v[3] = {1, 0, -1};
    ASSERT_EQ(ParticleWallImpact(&c, &next, wall, v, 300.0), 1);
    const FP_WALL_IMPACT& hit = t.wall_impacts.data[t.wall_impacts.count - 1];
    EXPECT_DOUBLE_EQ(hit.angle, kPi / 2);
    EXPECT_DOUBLE_EQ(hit.normal_speed, std::sqrt(2.0));
    EXPECT_EQ(v[0], -1.0);
    EXPECT_EQ(v[2], 1.0);
  }
  EXPECT_EQ(t.wall_hits, 2);
  EXPECT_EQ(t.wall_impacts.count, 2);
}

TEST_F(TraceField, BackwardParticleWithStrongDragStaysFinite) {
  // d = 1 um in air: k_v is about 3e5 1/s, so exp(-k dt) of a backward step
  // overflows unless the step is cut.
  testsupport::SFieldSetup setup = testsupport::rigid_rotation_field();
  const testsupport::SFieldSetup gas = still_gas();
  setup.slots.insert(setup.slots.end(), gas.slots.end() - 4, gas.slots.end());
  Load(setup);
  UseGasSlots();
  FP_OPTIONS o = particle_options(0.05, 0);
  o.material.gravity[2] = 0.0;
  o.material.density.constant = 1000.0;
  o.flags = FP_FLAG_BACKWARD;
  FP_START s = Start(0.5, 0.0, 0.1);
  s.diameter = 1e-6;
  FP_TRAJECTORY t;
  t.start = &s;
  TraceTrajectory(&o, &t);
  ASSERT_GT(t.point_count, 1);
  for (int32_t i = 0; i < t.point_count; ++i) {
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(X(t, i, k)));
    ASSERT_TRUE(std::isfinite(t.times.data[i]));
  }
  // The overflowing passes are rejected and cut until the pass limit ends it.
  EXPECT_EQ(t.stop_code, FP_STOP_PASSES);
}

}  // namespace

namespace {

// A model-geometry wall across the cube at z = 0.5, facing up, of class
// `cls` (0 a free wall, 1 a face with a condition, where paths end).
void wall_plane_at_half(uint8_t cls) {
  evaltest::fill_wall_store({{{0, 0, 0.5f, 1, 0, 0.5f, 1, 1, 0.5f}, cls}, {{0, 0, 0.5f, 1, 1, 0.5f, 0, 1, 0.5f}, cls}});
}

TEST_F(TraceField, ModelGeometryWallsStopOrEndThePath) {
  struct {
    const char* id;
    uint8_t cls;
    int32_t particle;
    int32_t stop;
    int32_t impacts;
  } cases[] = {
      {"a particle onto a free wall", 0, 1, FP_STOP_WALL_HIT, 1},
      {"a particle onto a face with a condition", 1, 1, FP_STOP_END, 0},
  };
  Load(still_gas());
  UseGasSlots();
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    wall_plane_at_half(c.cls);
    FP_OPTIONS o = particle_options(2.0, 0);
    o.mesh_walls = 0;
    FP_START s = Start(0.4, 0.4, 0.8);
    s.velocity_given = 1;
    s.diameter = 1e-3;
    FP_TRAJECTORY t;
    t.start = &s;
    TraceTrajectory(&o, &t);
    EXPECT_EQ(t.stop_code, c.stop);
    ASSERT_EQ(t.wall_impacts.count, c.impacts);
    if (c.impacts > 0) {
      EXPECT_NEAR(t.wall_impacts.data[0].point[2], 0.5, 1e-6);
      EXPECT_NEAR(t.wall_impacts.data[0].normal[2], -1.0, 1e-6);
    }
    for (int32_t i = 0; i < t.point_count; ++i) EXPECT_GT(X(t, i, 2), 0.45f);
  }
}

}  // namespace
namespace {

TEST_F(TraceField, StreamThroughAnOpeningEnds) {
  Load(uniform_stream());
  // Mark the faces of the side x = 1 as an opening of the field.
  std::vector<int8_t> markers(size_t(nFw_total), 0);
  for (int32_t i = 0; i < nFw_total; ++i)
    if (Fw_total[i].is_fluid_boundary_side() && Fw_total[i].get_brick_side() == 1) markers[size_t(Fw_total[i].fid)] = 1;
  fw_WType = markers.data();
  FP_OPTIONS o = Options(FP_FLAG_FORWARD, 5.0);
  FP_START s = Start(0.05, 0.4, 0.6);
  FP_TRAJECTORY t;
  t.start = &s;
  TraceTrajectory(&o, &t);
  fw_WType = nullptr;
  EXPECT_EQ(t.stop_code, FP_STOP_END);
  EXPECT_EQ(t.wall_hits, 0);
  ASSERT_GE(t.point_count, 4);
  EXPECT_GT(X(t, t.point_count - 1, 0), 0.85f);
}

}  // namespace
namespace {

// An opening that lies inside the computational domain box (as a model
// face at the end of a pipe does): the x = 1 side's faces are marked as an
// opening and the box reaches on to x = 2, so no box cut sees them. The
// step that leaves the fluid through them ends the path there with code 1,
// at the crossing point.
TEST_F(TraceField, StreamThroughAnOpeningInsideTheDomainBoxEndsOnIt) {
  Load(uniform_stream());
  SFlowPathField field;
  ASSERT_TRUE(FlowPathPrepareField(&field));
  field.domain[1] = 2.0;
  std::vector<int8_t> markers(size_t(nFw_total), 0);
  for (int32_t i = 0; i < nFw_total; ++i)
    if (Fw_total[i].is_fluid_boundary_side() && Fw_total[i].get_brick_side() == 1) markers[size_t(Fw_total[i].fid)] = 1;
  fw_WType = markers.data();
  for (const int32_t flags : {int32_t(FP_FLAG_FORWARD), int32_t(FP_FLAG_FORWARD | FP_FLAG_NO_POINTS)}) {
    SCOPED_TRACE(flags);
    FP_OPTIONS o = Options(flags, 5.0);
    FP_START s = Start(0.05, 0.4, 0.6);
    FP_TRAJECTORY t;
    t.start = &s;
    TraceTrajectory(&o, &t, &field);
    EXPECT_EQ(t.stop_code, FP_STOP_END);
    EXPECT_EQ(t.wall_hits, 0);
    // 0.95 m at 1 m/s.
    EXPECT_NEAR(t.length, 0.95, 1e-6);
    EXPECT_NEAR(t.time, 0.95, 1e-6);
    if ((flags & FP_FLAG_NO_POINTS) != 0) continue;
    ASSERT_GE(t.point_count, 2);
    EXPECT_FLOAT_EQ(X(t, t.point_count - 1, 0), 1.0f);
    EXPECT_FLOAT_EQ(X(t, t.point_count - 1, 1), 0.4f);
  }
  fw_WType = nullptr;
}

}  // namespace
