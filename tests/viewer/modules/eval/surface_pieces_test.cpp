// The cell tops cache of the pictures on the fixture cube with refined
// bricks: its values are those of a fresh point evaluator per cell, bit for
// bit, whatever the order of the cells, the tops asked for and the cells
// asked again; a change of the current parameter empties it.
#include "viewer/eval/surface_pieces.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "loaded_cube_in_process.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"

extern "C" int32_t SetCurPar2(int32_t id, int32_t own_range, double minimum, double maximum);

namespace {

// The tops as a fresh evaluator gives them; evaluable false when the cv
// cannot be evaluated.
CCellTopsCache::STops fresh_tops(CV* cv) {
  CCellTopsCache::STops t;
  SPointParameter param;
  CPointEvaluator e;
  t.evaluable = current_parameter_of_cv(cv, &param) &&
                e.SetTarget(cv->brick, cv, nullptr, EVAL_PARAM_VALUES, &param, 0, 0) == 1 && e.Prepare(false) == 1;
  for (int top = 0; t.evaluable && top < kLatticePoints; ++top) {
    const double* v = nullptr;
    if (!e.TopValue(top, &v)) continue;
    t.present |= 1u << top;
    t.value[top] = v[0];
  }
  return t;
}

class CellTopsCache : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    // Refined bricks beside whole ones: tops derived across the level
    // step and neighbourhoods of differing size.
    setup_.refined = {{1, 1, 1}, {2, 1, 1}, {1, 2, 2}};
    evaltest::CubeInProcess::SetUp();
    for (int32_t c = 0; c < nCells; ++c)
      for (int k = 0; k < Cells[c]->n_cv; ++k) cvs_.push_back(&Cells[c]->cv[k]);
    ASSERT_GT(cvs_.size(), 64u);
  }

  // Every wanted top of the cache's answer equals the fresh one bit for bit.
  static void ExpectSame(CCellTopsCache& cache, CV* cv, uint32_t wanted) {
    const CCellTopsCache::STops* got = cache.Tops(cv, wanted);
    const CCellTopsCache::STops want = fresh_tops(cv);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->evaluable, want.evaluable);
    if (!want.evaluable) return;
    EXPECT_EQ(got->known & wanted, wanted);
    EXPECT_EQ(got->present & wanted, want.present & wanted);
    for (int top = 0; top < kLatticePoints; ++top) {
      if (((wanted >> top) & 1u) == 0) continue;
      EXPECT_EQ(got->value[top], want.value[top]) << "top " << top;
    }
  }

  std::vector<CV*> cvs_;
};

TEST_F(CellTopsCache, ValuesAreAFreshEvaluatorsInAnyOrderAndAfterAParameterChange) {
  const uint32_t someTops = 0x2A5F0F3, noCentre = CCellTopsCache::kAllTops & ~1u;
  for (const int32_t id : {3, 7}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(SetCurPar2(id, 1, 0.0, 0.0), 1);
    CCellTopsCache cache;
    // A stride through the cells with some tops, then all of them again
    // from the end: cells asked again are prepared again for what they lack.
    for (size_t i = 0; i < cvs_.size(); i += 3) ExpectSame(cache, cvs_[i], someTops);
    for (size_t i = cvs_.size(); i-- > 0;) ExpectSame(cache, cvs_[i], i % 2 ? noCentre : CCellTopsCache::kAllTops);
  }
  // One cache across a change of the parameter answers for the new one.
  CCellTopsCache cache;
  ASSERT_EQ(SetCurPar2(3, 1, 0.0, 0.0), 1);
  ExpectSame(cache, cvs_[5], CCellTopsCache::kAllTops);
  ASSERT_EQ(SetCurPar2(7, 1, 0.0, 0.0), 1);
  ExpectSame(cache, cvs_[5], CCellTopsCache::kAllTops);
  EXPECT_EQ(cache.Tops(nullptr, CCellTopsCache::kAllTops), nullptr);
}

TEST_F(CellTopsCache, LatticeFillsAbsentPointsFromTheCentre) {
  ASSERT_EQ(SetCurPar2(3, 1, 0.0, 0.0), 1);
  CCellTopsCache cache;
  for (CV* cv : cvs_) {
    double lattice[kLatticePoints], again[kLatticePoints];
    ASSERT_EQ(cache.Lattice(cv, lattice), 1);
    ASSERT_EQ(brick_corner_values(cv, again), 1);
    const CCellTopsCache::STops want = fresh_tops(cv);
    for (int top = 0; top < kLatticePoints; ++top) {
      EXPECT_EQ(lattice[top], again[top]);
      EXPECT_EQ(lattice[top], (want.present >> top) & 1u ? want.value[top] : want.value[0]) << top;
    }
  }
  // No cv: zeros and 0.
  double lattice[kLatticePoints] = {1};
  EXPECT_EQ(cache.Lattice(nullptr, lattice), 0);
  EXPECT_EQ(lattice[0], 0.0);
}

// Cells whose tops rest on whole cells alone take them from corner points
// summed once for all the cells around each point; the others from their
// evaluator. Either way every top is a fresh evaluator's, bit for bit:
// beside refined bricks (a finer neighbour sends a cell to its evaluator,
// a coarser one shares its corners), beside whole solid cells (a corner's
// solid octants hold no fluid cv; the solid cvs themselves go to their
// evaluator for Solid Temperature), and across a periodic bound.
struct SSharedCase {
  const char* name;
  std::vector<std::array<int32_t, 3>> refined;
  std::vector<std::array<int32_t, 3>> solid;
  bool periodic;
};

class CellTopsCacheShared : public evaltest::CubeInProcess, public ::testing::WithParamInterface<SSharedCase> {
 protected:
  void SetUp() override {
    setup_.refined = GetParam().refined;
    setup_.solid = GetParam().solid;
    evaltest::CubeInProcess::SetUp();
    Periodic[0] = GetParam().periodic ? 1 : 0;
  }
  void TearDown() override {
    Periodic[0] = 0;
    evaltest::CubeInProcess::TearDown();
  }
};

TEST_P(CellTopsCacheShared, CornerPointsGiveTheEvaluatorsBits) {
  std::vector<CV*> cvs;
  for (int32_t c = 0; c < nCells; ++c)
    for (int k = 0; k < Cells[c]->n_cv; ++k) cvs.push_back(&Cells[c]->cv[k]);
  // All tops; all but the centre; the centre with four of the six sides it
  // is the mean of, and some edges and corners.
  const uint32_t masks[] = {CCellTopsCache::kAllTops, CCellTopsCache::kAllTops & ~1u, 0x2A5F0F3};
  for (const int32_t id : {3, 7}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(SetCurPar2(id, 1, 0.0, 0.0), 1);
    CCellTopsCache cache;
    auto expect_fresh = [&](size_t i, uint32_t wanted) {
      SCOPED_TRACE(i);
      const CCellTopsCache::STops* got = cache.Tops(cvs[i], wanted);
      const CCellTopsCache::STops want = fresh_tops(cvs[i]);
      ASSERT_NE(got, nullptr);
      ASSERT_EQ(got->evaluable, want.evaluable);
      EXPECT_EQ(got->present & wanted, want.present & wanted);
      for (int top = 0; top < kLatticePoints; ++top) {
        if (((wanted >> top) & 1u) == 0) continue;
        EXPECT_EQ(got->value[top], want.value[top]) << "top " << top;
      }
    };
    for (size_t i = 0; i < cvs.size(); ++i) expect_fresh(i, masks[i % 3]);
    // Asked again for all: the tops a cell did not give the first time.
    for (size_t i = 0; i < cvs.size(); ++i) expect_fresh(i, CCellTopsCache::kAllTops);
    // Both ways were taken: cells among whole cells share their corners,
    // the cells beside a finer one and the solid ones do not.
    EXPECT_GT(cache.SharedCells(), 0);
    EXPECT_LT(cache.SharedCells(), int64_t(cvs.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CellTopsCacheShared,
    ::testing::Values(SSharedCase{"refined", {{1, 1, 1}, {2, 1, 1}, {1, 2, 2}}, {}, false},
                      SSharedCase{"solid", {}, {{0, 0, 0}, {2, 2, 1}, {3, 1, 3}}, false},
                      SSharedCase{"periodic", {{0, 1, 1}, {3, 2, 2}}, {}, true}),
    [](const ::testing::TestParamInfo<SSharedCase>& info) { return std::string(info.param.name); });

}  // namespace
