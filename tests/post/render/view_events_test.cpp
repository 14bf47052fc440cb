// The depth range fitted to the domain box at a buffer swap, and the
// colour bar's small operations that the mouse handling uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "post/core/ViewEvents.h"
#include "post/render/CColorBar.h"

namespace {

// glOrtho(-1, 1, -1, 1, near, far) with the eye looking down -z.
void Ortho(double nearPlane, double farPlane, double P[16]) {
  std::fill(P, P + 16, 0.0);
  P[0] = P[5] = P[15] = 1.0;
  P[10] = -2.0 / (farPlane - nearPlane);
  P[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
}

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(FitDepthRange, ABoxBetweenThePlanesLeavesTheProjection) {
  double P[16], before[16];
  Ortho(1.0, 10.0, P);
  std::copy(P, P + 16, before);
  // Eye-space depths -2 .. -5, inside [-10, -1].
  const double box[6] = {-1, 1, -1, 1, -5, -2};
  double nearDepth = -1, farDepth = -1;
  EXPECT_FALSE(FitDepthRange(P, kIdentity, box, &nearDepth, &farDepth));
  EXPECT_EQ(nearDepth, 0.0);
  EXPECT_EQ(farDepth, 1.0);
  EXPECT_TRUE(std::equal(P, P + 16, before));
}

TEST(FitDepthRange, ABoxBeyondThePlanesWidensThemAndKeepsTheirDepths) {
  double P[16];
  Ortho(1.0, 10.0, P);
  // Eye-space depths 0 (in front of the near plane) to -20 (beyond the far).
  const double box[6] = {-1, 1, -1, 1, -20, 0};
  double nearDepth = 0, farDepth = 0;
  ASSERT_TRUE(FitDepthRange(P, kIdentity, box, &nearDepth, &farDepth));
  // The planes now lie at eye depths 0 and -20.
  EXPECT_NEAR(-(P[14] + 1.0) / P[10], 0.0, 1e-12);
  EXPECT_NEAR(-(P[14] - 1.0) / P[10], -20.0, 1e-12);
  // Window depths of the old planes (-1 and -10) in the new range; the
  // old depth 0 maps to nearDepth and 1 to farDepth.
  EXPECT_NEAR(nearDepth, (-1.0 - 0.0) / -20.0, 1e-12);
  EXPECT_NEAR(farDepth, (-10.0 - 0.0) / -20.0, 1e-12);
}

TEST(FitDepthRange, OnlyTheFarSideMovesWhenOnlyItIsExceeded) {
  double P[16];
  Ortho(1.0, 10.0, P);
  const double box[6] = {-1, 1, -1, 1, -30, -2};
  double nearDepth = 0, farDepth = 0;
  ASSERT_TRUE(FitDepthRange(P, kIdentity, box, &nearDepth, &farDepth));
  EXPECT_NEAR(-(P[14] + 1.0) / P[10], -1.0, 1e-12);
  EXPECT_NEAR(-(P[14] - 1.0) / P[10], -30.0, 1e-12);
  EXPECT_NEAR(nearDepth, 0.0, 1e-12);
  EXPECT_NEAR(farDepth, 9.0 / 29.0, 1e-12);
}

CColorBar ShownBar() {
  CColorBar bar;
  bar.counts[CColorBar::kContours] = 1;
  return bar;
}

TEST(ColorBar, ShiftingAsideAndBack) {
  struct Case {
    int left, shifted, back;
  } cases[] = {{150, 220, 150}, {0, 220, 0}, {199, 220, 199}, {200, 200, 200}, {260, 260, 260}};
  for (const Case& c : cases) {
    CColorBar bar;
    bar.left = c.left;
    bar.ShiftRight(1);
    EXPECT_EQ(bar.left, c.shifted) << c.left;
    bar.ShiftRight(0);
    EXPECT_EQ(bar.left, c.back) << c.left;
    EXPECT_EQ(bar.rememberedLeft, -1);
  }
  // Shifting back twice restores once.
  CColorBar bar;
  bar.left = 100;
  bar.ShiftRight(1);
  bar.ShiftRight(0);
  bar.left = 50;
  bar.ShiftRight(0);
  EXPECT_EQ(bar.left, 50);
}

TEST(ColorBar, FontSizeIsKeptWithinTwoToFifteen) {
  const std::pair<int, int> cases[] = {{1, 2}, {2, 2}, {11, 11}, {15, 15}, {40, 15}, {-3, 2}};
  for (const auto& [put, stored] : cases) {
    CColorBar bar;
    bar.PutFontSize(put);
    EXPECT_EQ(bar.fontSize, stored) << put;
  }
}

TEST(ColorBar, ARangeValueMustStayOnItsSideOfTheOtherLimit) {
  CColorBar bar;
  bar.editedMinimum = 10.0;
  bar.editedMaximum = 20.0;
  bar.dragOffset = 4;
  bar.dragDelta = 1.5;
  bar.topArrowSelected = 1;
  EXPECT_EQ(bar.SetRangeValue(10.0), 1);
  EXPECT_EQ(bar.editedMaximum, 20.0);
  EXPECT_EQ(bar.dragOffset, 4);
  EXPECT_EQ(bar.SetRangeValue(15.0), 0);
  EXPECT_EQ(bar.editedMaximum, 15.0);
  EXPECT_EQ(bar.dragOffset, 0);
  EXPECT_EQ(bar.dragDelta, 0.0);
  bar.topArrowSelected = 0;
  EXPECT_EQ(bar.SetRangeValue(15.0), 1);
  EXPECT_EQ(bar.SetRangeValue(12.0), 0);
  EXPECT_EQ(bar.editedMinimum, 12.0);
}

TEST(ColorBar, HitsAreInsideTheBoundsExclusive) {
  CColorBar bar = ShownBar();
  bar.left = 100;
  bar.top = 50;
  EXPECT_EQ(bar.HitTest(110, 100), 1);
  EXPECT_EQ(bar.HitTest(100, 100), 0);  // on the left edge
  EXPECT_EQ(bar.HitTest(120, 100), 0);  // on the right edge
  EXPECT_EQ(bar.HitTest(110, 250), 0);  // on the bottom edge
  // With the palette the area moves 10 right and 15 down.
  bar.paletteShown = 1;
  EXPECT_EQ(bar.HitTest(105, 55), 0);
  EXPECT_EQ(bar.HitTest(125, 260), 1);
  // Not shown: nothing hits.
  CColorBar hidden;
  EXPECT_EQ(hidden.HitTest(5, 5), 0);
}

TEST(ColorBar, ShownWhileAPlotUsesIt) {
  for (int which = 0; which < 7; ++which) {
    CColorBar bar;
    bar.counts[which] = 1;
    const bool uses = which == 0 || which == 2 || which == 3 || which == 5;
    EXPECT_EQ(bar.IsShown(), uses ? 1 : 0) << which;
    bar.ResetCounts();
    EXPECT_EQ(bar.IsShown(), 0);
  }
}

TEST(ColorBar, ADragKeepsTheGrabOffset) {
  CColorBar bar;
  bar.left = 30;
  bar.top = 40;
  bar.BeginDrag(35, 60);
  bar.DragTo(100, 10);
  EXPECT_EQ(bar.left, 95);
  EXPECT_EQ(bar.top, -10);
}

}  // namespace
