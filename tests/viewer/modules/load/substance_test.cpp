// Statistics kernels of surface and volume parameters.
#include "viewer/load/substance.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/flowpar/fpar_slots.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/paths/ps_params.h"

namespace {

// Zeroed sums and weights, with fresh set to 1 to say no sample has arrived. The first sample then
// sets both ends of the range: 5, 10, 20 must give a minimum of 5, not the zero the record started
// with.
SFparAccum fresh_record() {
  SFparAccum rec{};
  rec.fresh = 1;
  return rec;
}

struct SSample {
  double weight;  // area, or the volume of the place
  double flow;
  double x;
};

// Samples through one kernel, then the scalar finish.
SFparAccum run(fpar_accum_fn kernel, std::initializer_list<SSample> samples) {
  SFparAccum rec = fresh_record();
  for (const SSample& s : samples) {
    SFpInfo p;
    p.area = s.weight;
    // Both volumes get the same weight, so one sample list serves the fluid-volume kernel and the
    // solid-volume kernel alike.
    p.fluidVolume = p.cvVolume = s.weight;
    p.flowRate = s.flow;
    kernel(&rec, &p, s.x);
  }
  // Until here sum and sum2 are running totals; the finish turns them into the averages the tests
  // compare.
  accum_finalize(&rec);
  return rec;
}

TEST(SubstanceStatistics, SurfaceAveragesOverAreaAndMassFlow) {
  struct Case {
    const char* id;
    std::initializer_list<SSample> samples;
    double min, max, byArea, byFlow;
  } cases[] = {
      // A zero-area first element keeps its place in the range.
      {"zero area first", {{0, 0, 5}, {1, 0, 10}, {3, 0, 20}}, 5, 20, 17.5, 17.5},
      {"mass flow of either sign", {{1, 2, 10}, {1, -6, 20}}, 10, 20, 15, 17.5},
      {"all areas zero", {{0, 0, 4}, {0, 0, 8}}, 4, 8, 0, 0},
      {"equal values", {{2, 0, 3}, {2, 0, 3}}, 3, 3, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const SFparAccum rec = run(acc_surface_average, c.samples);
    EXPECT_EQ(rec.minValue, c.min);
    EXPECT_EQ(rec.maxValue, c.max);
    // Weighted by area: the first row gives (1 * 10 + 3 * 20) / 4 = 17.5. With no area at all the
    // average is 0, although the range still reads 4 to 8.
    EXPECT_DOUBLE_EQ(rec.sum, c.byArea);
    // Weighted by the size of the mass flow, not its sign: flows 2 and -6 give (2 * 10 + 6 * 20) /
    // 8 = 17.5, where signed weights would give 25. Rows without any flow expect the area average
    // here.
    EXPECT_DOUBLE_EQ(rec.sum2, c.byFlow);
  }
}

TEST(SubstanceStatistics, VolumeKernelsDivideByTheirVolumeAndSkipEmptyPlaces) {
  for (fpar_accum_fn kernel : {acc_fluid_volume_share, acc_solid_volume}) {
    // x / V per place, averaged over the places' weights (1 each); the
    // place without volume only widens the range.
    const SFparAccum rec = run(kernel, {{2, 0, 8}, {0, 0, -1}, {4, 0, 4}});
    // The range is taken over x itself, not x / V: 8 stays the maximum although its share is 8 / 2
    // = 4.
    EXPECT_EQ(rec.minValue, -1);
    EXPECT_EQ(rec.maxValue, 8);
    EXPECT_DOUBLE_EQ(rec.sum, (8.0 / 2 + 4.0 / 4) / 2);
  }
}

// Sum, weight and vectors[0..2] belong to the first average; sum2, weight2 and vectors[3..5] to
// the second. Here weight2 is 0, so the second average takes over the first: 6 / 2 = 3 in both
// sums, -8 / 2 = -4 in both vectors.
TEST(SubstanceStatistics, VectorFinishFallsBackForEmptyWeights) {
  SFparAccum rec = fresh_record();
  rec.weight = 2;
  rec.sum = 6;
  rec.vectors[0] = 2;
  rec.vectors[1] = 4;
  rec.vectors[2] = -8;
  fin_vector_average(&rec);
  EXPECT_EQ(rec.sum, 3);
  EXPECT_EQ(rec.sum2, 3);
  EXPECT_EQ(rec.vectors[2], -4);
  EXPECT_EQ(rec.vectors[5], -4);
  // The fallback goes one way only. An empty first weight gives zeros, not the second average,
  // while the second is still divided by its own weight, 7 / 1 and 9 / 1.
  SFparAccum empty = fresh_record();
  empty.sum = 5;
  empty.vectors[0] = 1;
  empty.weight2 = 1;
  empty.sum2 = 7;
  empty.vectors[3] = 9;
  fin_vector_average(&empty);
  EXPECT_EQ(empty.sum, 0);
  EXPECT_EQ(empty.vectors[0], 0);
  EXPECT_EQ(empty.sum2, 7);
  EXPECT_EQ(empty.vectors[3], 9);
}

// A list entry by hand: slot, mask, value and whether it was computed.
SFparEntry entry(int32_t slot, uint32_t mask, double value, int32_t active) {
  SFparEntry e{};
  e.slot = slot;
  e.component = -1;
  e.cache = -2;
  e.mask = mask;
  e.value = value;
  // The value is repeated as the vector's first component, so a test can tell from the query point
  // whose vector was copied there.
  e.vector[0] = value;
  e.active = active;
  return e;
}

TEST(SubstanceStatistics, QueryValuesReachTheSelectedStatisticsOnly) {
  CFparQueryList list;
  list.entries = {entry(1, 0, 10, 1), entry(2, 0x80, 20, 1), entry(3, 0, 30, 0), entry(4, 0, 40, 1)};
  // The index is built from the entries, so it has to follow their assignment.
  list.BuildIndex();
  std::vector<CParamStatistics> stats(5);
  // Statistics 0 and 4 share parameter 1 but not the domain, so the selection alone decides which
  // of them entry 1 feeds. Statistic 2 asks for the entry that was not computed and is fed in no
  // row.
  const int32_t params[5] = {1, 2, 3, 4, 1};
  const int32_t domains[5] = {0, 0, 0, 1, 1};
  for (int i = 0; i < 5; ++i) {
    stats[i].parameter = params[i];
    stats[i].domain = domains[i];
    // Statistic 3 is the one vector statistic; the others are scalar.
    stats[i].kind = i == 3 ? 1 : 0;
    stats[i].record = fresh_record();
    stats[i].accumulate = acc_surface_average;
  }
  SFpInfo p;
  p.area = 1;
  struct Case {
    uint32_t selection;
    bool fed[5];
  } cases[] = {
      {STAT_SURFACES, {true, false, false, false, false}},
      {STAT_SURFACES | STAT_FLAGGED, {false, true, false, false, false}},
      {STAT_VOLUMES, {false, false, false, true, true}},
      {0, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    for (CParamStatistics& s : stats) s.record = fresh_record();
    p.vector[0] = 0;
    apply_query_values_to_statistics(stats, list, &p, c.selection);
    // A kernel clears fresh with its first sample, which makes it the sign that a value arrived.
    // The flagged selection replaces the plain one: it feeds the entry with mask 0x80 and leaves
    // out entry 1.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(stats[i].record.fresh == 0, c.fed[i]) << i;
  }
  // A vector statistic sees the entry's vector in the query point.
  apply_query_values_to_statistics(stats, list, &p, STAT_VOLUMES);
  // The 40 is entry 4's. Entry 1 feeds scalar statistic 4 in the same call, and its vector of 10
  // must not be what remains in the point.
  EXPECT_EQ(p.vector[0], 40);
  EXPECT_EQ(stats[3].record.maxValue, 40);
}

}  // namespace

namespace {

// One wall face (fid 0, the first wall face) under a cell moving at
// (2, 0, 0), with wall shear stress 3 on area 0.5.
class ShearForce : public ::testing::Test {
 protected:
  // The evaluator reads its face tables from globals, so they are pointed at members of the
  // fixture: one face, mapped to wall 0. A test changes the case by writing to face_ or marker_.
  void SetUp() override {
    face_.type = FW_FS;
    nFw_total = 1;
    FaceFlow.wall_map = &wallNumber_;
    FaceFlow.n_walls = 1;
    Face_frw.count = 1;
    fw_WType = &marker_;
  }
  // The globals outlive the fixture; left set, they would point into a destroyed object when the
  // next test runs.
  void TearDown() override {
    WallLayerArrays = SWallLayerArrays{};
    FaceFlow.wall_map = nullptr;
    FaceFlow.n_walls = 0;
    Face_frw = SFaceList{};
    fw_WType = nullptr;
    nFw_total = 0;
  }
  // Built anew for each evaluation, because fpar_shear_force writes its value and vector into the
  // point.
  SFpInfo query() {
    SFpInfo p;
    p.face = &face_;
    p.Umode = 1;
    p.U[1] = 2.0;
    p.U[4] = 1.0;
    p.area = 0.5;
    p.Usurf[1] = 3.0;
    p.UsurfValid = 1;
    return p;
  }
  void set_wall_velocity(const double w[3]) {
    std::copy(w, w + 3, wallVelocity_);
    WallLayerArrays.count = 1;
    WallLayerArrays.velocity = wallVelocity_;
  }
  FACE_W face_{};
  int32_t wallNumber_ = 0;
  int8_t marker_ = -1;  // a real wall
  double wallVelocity_[3] = {};
};

TEST_F(ShearForce, AlongTheVelocityRelativeToTheWall) {
  SFpInfo p = query();
  ASSERT_EQ(fpar_shear_force(&p), 1.0);  // no wall velocity in the results
  // The size is stress times area, 3 * 0.5 = 1.5; the velocity gives only the direction.
  EXPECT_EQ((std::array<double, 3>{p.vector[0], p.vector[1], p.vector[2]}), (std::array<double, 3>{1.5, 0, 0}));
  EXPECT_EQ(p.value, 1.5);
  const double sliding[3] = {2, -1, 0};
  set_wall_velocity(sliding);
  p = query();
  ASSERT_EQ(fpar_shear_force(&p), 1.0);
  // Relative to the wall the cell moves at (2, 0, 0) - (2, -1, 0) = (0, 1, 0), so the force turns
  // to y and keeps its size of 1.5.
  EXPECT_EQ((std::array<double, 3>{p.vector[0], p.vector[1], p.vector[2]}), (std::array<double, 3>{0, 1.5, 0}));
}

TEST_F(ShearForce, NoneWhereThereIsNothingToPush) {
  const struct {
    const char* id;
    int8_t type, marker;
    uint8_t wallValues;
    double wallVelocity[3];
  } cases[] = {
      {"wall moving with the flow", FW_FS, -1, 1, {2, 0, 0}},
      {"opening", FW_FS, 1, 1, {0, 0, 0}},
      {"fluid-fluid face", FW_FF, -1, 1, {0, 0, 0}},
      {"no wall values", FW_FS, -1, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The last three rows keep the wall at rest, so the relative speed is 2 and the zero can come
    // only from the condition the row names. In the first row the relative velocity vanishes and
    // leaves no direction.
    set_wall_velocity(c.wallVelocity);
    face_.type = c.type;
    marker_ = c.marker;
    SFpInfo p = query();
    p.UsurfValid = c.wallValues;
    EXPECT_EQ(fpar_shear_force(&p), 0.0);
  }
}

// The library's registry: the solver's rows in order, its own shear force,
// and the particle study's wall rows right after the row of slot 245.
TEST(ResultsRegistry, SolverRowsWithTheLibrarysShearForceAndTheParticleRows) {
  const SFparSlot* rows = results_fpar_slots();
  const struct {
    int32_t slot;
    uint32_t mask;
    fpar_eval_fn eval;
  } particle[] = {
      {170, SLOT_WALL, StudyWallQuantityRows[PS_KEY_EROSION_MASS].eval},
      {172, SLOT_WALL, StudyWallQuantityRows[PS_KEY_EROSION_DEPTH].eval},
      {171, SLOT_WALL | SLOT_OPENING, StudyWallQuantityRows[PS_KEY_ACCUMULATION_MASS].eval},
      {173, SLOT_WALL | SLOT_OPENING, StudyWallQuantityRows[PS_KEY_ACCUMULATION_HEIGHT].eval},
      {174, SLOT_WALL | SLOT_OPENING, StudyWallQuantityRows[PS_KEY_PARTICLE_COUNT].eval},
      {241, SLOT_WALL, fpar_total_erosion_mass_rate},
      {242, SLOT_WALL | SLOT_OPENING, fpar_total_accumulation_mass_rate},
      {243, SLOT_WALL | SLOT_OPENING, fpar_particle_mass_flow_rate},
  };
  // Two indices walk the two tables: n in the library's rows, solver in the solver's. They agree
  // up to slot 245, after which n is ahead by the particle rows.
  int32_t n = 0, solver = 0;
  for (; FparSlotTable[solver].slot >= 0; ++solver, ++n) {
    ASSERT_EQ(rows[n].slot, FparSlotTable[solver].slot);
    const bool shear = rows[n].slot == 207;
    // Compared as a equivalence of two conditions: slot 207 must have the library's function, and
    // no other solver row may have it.
    EXPECT_EQ(rows[n].eval == fpar_shear_force, shear) << rows[n].slot;
    if (!shear) {
      EXPECT_EQ(rows[n].eval, FparSlotTable[solver].eval);
    }
    EXPECT_EQ(rows[n].mask, FparSlotTable[solver].mask);
    if (rows[n].slot != 245) continue;
    for (const auto& p : particle) {
      // Stepping first moves off row 245; n ends on the last particle row, and the outer loop's
      // own step goes on to the next solver row.
      ++n;
      SCOPED_TRACE(p.slot);
      EXPECT_EQ(rows[n].slot, p.slot);
      EXPECT_EQ(rows[n].component, -1);
      EXPECT_EQ(rows[n].mask, p.mask);
      EXPECT_EQ(rows[n].eval, p.eval);
      EXPECT_EQ(rows[n].isVector, 0);
    }
  }
  // A difference of exactly 8 also shows that row 245 was met once: without it the particle checks
  // would have been skipped silently.
  EXPECT_EQ(n, solver + 8);
  EXPECT_EQ(rows[n].slot, -1);
}

}  // namespace

namespace {

// At namespace scope because the progress callback is a plain function and cannot capture a local.
std::vector<double> Reports;
void record_report(intptr_t, double value, int32_t* answer) {
  Reports.push_back(value);
  *answer = 0;
}
// The walk hands its last argument back as user, here the test's counter of visited places.
int32_t count_place(SFpInfo*, int32_t, void* user) {
  ++*static_cast<int32_t*>(user);
  return 1;
}

// The walk runs inside a range of its own: nothing is reported for a
// refused call, the closing report for a walk.
TEST(ResultsWalk, RefusedCallsAndTheProgressRange) {
  FieldProgress.SetCallback(record_report, 0);
  FieldProgress.Reset();
  Reports.clear();
  CFparQueryList list;
  list.Clear();
  int32_t places = 0;
  // One reason for refusal per call: no list, no place function, no kind of place to scan.
  EXPECT_EQ(set_Usurf(nullptr, count_place, SCAN_CELLS | SCAN_FACES, nullptr, &places), 0);
  EXPECT_EQ(set_Usurf(&list, nullptr, SCAN_CELLS, nullptr, &places), 0);
  EXPECT_EQ(set_Usurf(&list, count_place, 0, nullptr, &places), 0);
  EXPECT_TRUE(Reports.empty());
  EXPECT_EQ(set_Usurf(&list, count_place, SCAN_CELLS | SCAN_FACES, nullptr, &places), 1);
  EXPECT_EQ(places, 0);  // no field
  // An accepted walk reports 1.0 even when it visits no place, so a progress display still reaches
  // its end.
  EXPECT_EQ(Reports, (std::vector<double>{1.0}));
  EXPECT_EQ(FieldProgress.Current()->parent, nullptr);  // the range is closed
  // FieldProgress is shared by the whole process, so the recorder is taken out before other tests
  // run.
  FieldProgress.SetCallback(nullptr, 0);
  FieldProgress.Reset();
}

}  // namespace
