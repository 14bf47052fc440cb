// Refinement criteria of faces, cells and bricks.
#include "solver/core/models/v_refinement.h"

#include <gtest/gtest.h>

namespace {

// Checks how a refinement criterion is built up, from the jump between two neighbouring cells,
// through the correction for a cell's faces, to the value of a whole brick. The cells made here
// carry flux along x alone, so velocity terms can be worked out from one number, and the sound
// speed may be left out where a run does not use it.
SRefinementCell cell(double T, double rho, double mx, double sound = 0.0) {
  return {T, rho, {mx, 0.0, 0.0}, sound};
}

// Ordinary runs take the largest term: the velocity gives (4 - 1) / 4 = 0.75 and is replaced, not
// increased, by a larger temperature term. Compressible runs add their terms up instead.
TEST(FaceRefinementCriterion, OrdinaryAndCompressibleRuns) {
  const SRefinementWeights w;
  SRefinementWeights absolute;
  // Absolute weights compare a jump with a scale of the whole run: 2 * 3 / 4 = 1.5, which beats
  // the relative 0.75.
  absolute.abs_velocity = 2.0;
  absolute.abs_T = 1.0;
  const SRefinementScales none{0, 0, 0};
  const SRefinementScales scaled{10.0, 0.5, 4.0};
  const SRefinementRun ordinary{false, false, 20.0};
  // A temperature spread of 0 drops the temperature term, which would otherwise divide by zero.
  const SRefinementRun uniform{false, false, 0.0};
  const SRefinementRun compressible{true, false, 0.0};
  const SRefinementRun transient{true, true, 0.0};
  struct Case {
    const char* id;
    SRefinementCell A, B;
    const SRefinementWeights* w;
    const SRefinementScales* s;
    const SRefinementRun* run;
    double R;
  } cases[] = {
      {"still flow, no scales", cell(300, 1, 0), cell(300, 1, 0), &w, &none, &ordinary, 0.0},
      {"velocity over the larger flux", cell(300, 1, 4), cell(300, 1, 1), &w, &none, &ordinary, 0.75},
      {"temperature over the spread wins", cell(310, 1, 4), cell(300, 1, 1), &w, &none, &ordinary, 2.0},
      {"no temperature term in a uniform region", cell(310, 1, 4), cell(300, 1, 1), &w, &none, &uniform, 0.75},
      {"absolute velocity term", cell(300, 1, 4), cell(300, 1, 1), &absolute, &scaled, &ordinary, 1.5},
      // 10/400 + 0.5/2 + 3/4
      {"compressible sums its terms", cell(400, 2, 4), cell(390, 1.5, 1), &w, &none, &compressible,
       0.025 + 0.25 + 0.75},
      // 10/400 + 10/10 + 0.5/2 + max(3/4, 3 * 2 / 4)
      {"compressible absolute terms", cell(400, 2, 4), cell(390, 1.5, 1), &absolute, &scaled,
       &compressible, 0.025 + 1.0 + 0.25 + 1.5},
      // velocity over max(c rho) = 600
      {"transient compressible scales by sound", cell(400, 2, 4, 300), cell(400, 2, 1, 200), &w,
       &none, &transient, 0.005},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(face_refinement_criterion(c.A, c.B, *c.w, *c.s, *c.run), c.R, 1e-12) << c.id;
}

// A partial cell is scaled by faces over remaining faces: 4 / (4 - 2) = 2 by its sides, 4 / (4 -
// 1) = 4/3 by its neighbours. Once no faces remain the result is 0, never infinite or negative.
TEST(CellRefinementCriterion, PartialWholeAndSolidCells) {
  struct Case {
    const char* id;
    int32_t l, m, s;
    bool partial, conjugate, external;
    double R;
  } cases[] = {
      {"whole cell, internal run doubles", 4, 4, 0, false, false, false, 2.0},
      {"whole cell, external run keeps", 4, 4, 0, false, false, true, 1.0},
      {"partial by sides", 4, 4, 2, true, false, false, 2.0},
      {"partial by partial neighbours", 4, 1, 0, true, true, false, 4.0 / 3.0},
      {"sides reach the face count", 4, 4, 4, true, false, false, 0.0},
      {"sides beyond the face count", 2, 2, 5, true, false, false, 0.0},
      {"no faces", 0, 0, 0, true, true, false, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(fluid_cell_criterion(1.0, c.l, c.m, c.s, c.partial, c.conjugate, c.external), c.R)
        << c.id;

  const SRefinementWeights w;
  EXPECT_DOUBLE_EQ(solid_cell_criterion(-8.0, 8.0, 10.0, true, w), 8.0);
  // Starting from the call above, changing one argument at a time is enough to bring the criterion
  // to 0.
  EXPECT_EQ(solid_cell_criterion(-8.0, 8.0, 10.0, false, w), 0.0);
  EXPECT_EQ(solid_cell_criterion(-8.0, 8.0, 0.001, true, w), 0.0);
  EXPECT_EQ(solid_cell_criterion(-8.0, 0.0, 10.0, true, w), 0.0);
}

TEST(BrickRefinementCriterion, LargestCellLevelSevenAndEmpty) {
  const double criteria[3] = {0.5, 2.0, 1.0};
  EXPECT_EQ(brick_criterion(criteria, 3, 2), 2.0);
  // Level 7 asks for no further refinement even though a cell reaches 2.0.
  EXPECT_EQ(brick_criterion(criteria, 3, 7), 0.0);
  // A count of 0 returns -1, which keeps a brick without cells apart from one whose criterion is
  // 0.
  EXPECT_EQ(brick_criterion(criteria, 0, 2), -1.0);
}

}  // namespace
