// Face segments: chaining of pieces and the comparison of traced curves.
#include <gtest/gtest.h>

#include "common/anatomizer/ca_c_facesegments.h"

namespace {

STracePiece piece(double x0, double x1) { return STracePiece{{x0, 0, 0}, {x1, 0, 0}, 0, 0}; }

TEST(CaCFaceSegment, PiecesChainWithinTheTolerance) {
  const STracePiece a = piece(0, 1);
  // The gap of 5e-12 still joins while 2e-11 below does not, so the chaining tolerance lies
  // between the two.
  STracePiece near = piece(1 + 5e-12, 2);
  EXPECT_TRUE(chain_after(a, near));
  STracePiece far = piece(1 + 2e-11, 2);
  EXPECT_FALSE(chain_after(a, far));
  // Only the far end of this piece, x = 1, meets the end of a, so chain_after must swap its ends
  // in place, which leaves its start at 1.
  STracePiece backwards = piece(2, 1);
  EXPECT_TRUE(chain_after(a, backwards));
  EXPECT_EQ(backwards.start[0], 1);
}

CFaceSegment segment(double x0, double x1) {
  CFaceSegment s;
  s.pieces.push_back(piece(x0, x1));
  s.summarise();
  return s;
}

void add(CFaceSegments& list, double x0, double x1) {
  CFaceSegment& s = list.segments.append();
  s.pieces.push_back(piece(x0, x1));
  s.summarise();
}

TEST(CaCFaceSegments, CurvesCompareInEitherDirection) {
  CFaceSegments a, b, c;
  add(a, 0, 1);
  add(a, 1, 2);
  // The same curve as a walked from x = 2 back to 0: both the segment order and each segment's
  // direction are reversed.
  add(b, 2, 1);
  add(b, 1, 0);
  EXPECT_TRUE(a.equal(b));
  add(c, 0, 1);
  add(c, 1, 3);
  EXPECT_FALSE(a.equal(c));
  CFaceSegments one, one_reversed;
  add(one, 0, 1);
  add(one_reversed, 1, 0);
  EXPECT_TRUE(one.equal(one_reversed));
  EXPECT_TRUE(segment(0, 1).same_as(segment(1, 0)));
  const double p[3] = {2.5, 0, 0};
  // Curve a spans x = 0 to 2, so its nearest point is the end at 2, and 2.5 - 2 = 0.5.
  EXPECT_DOUBLE_EQ(a.distance_to_point(p), 0.5);
}

}  // namespace
