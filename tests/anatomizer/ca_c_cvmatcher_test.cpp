// The cv matcher between a brick and its children: whole bricks, cut
// bricks, children in the upper half along an edge, and the level limit.
#include "anatomizer/anatomizer_fixture.h"
#include "common/anatomizer/ca_c_cvmatcher.h"

namespace {

using anatomtest::AnatomizerTest;
using anatomtest::SPlane;

class CaCvMatcher : public AnatomizerTest {
 protected:
  // The unit brick, anatomized, with the coordinate stack one level finer;
  // geometry 0 lies below the plane (cv 0 of a cut brick), the default
  // medium above it.
  BRICK* parent(const SPlane& plane) {
    const std::vector<double> grid[3] = {{0, 1}, {0, 1}, {0, 1}};
    build_grid(grid, 1, 1);
    set_geometry_planes(0, {plane});
    anatomizer_create_instance();
    BRICK* b = base_brick(0, 0, 0);
    SAnatomStat stat{};
    anatomizer_run_on_brick(b, nullptr, &stat);
    return b;
  }

  // The pairs for the child in octant c of the unit brick.
  std::vector<std::pair<int32_t, int32_t>> child_pairs(CCvMatcher* m, const BRICK* b, int c) {
    const int32_t at[3] = {c & 1, (c >> 1) & 1, (c >> 2) & 1};
    const int32_t *first = nullptr, *second = nullptr;
    const int32_t n = m->Match(b, at, 1, &first, &second);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t i = 0; i < n; ++i) pairs.emplace_back(first[i], second[i]);
    return pairs;
  }
};

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(CaCvMatcher, WholeBrickGivesEachWholeChildOnePair) {
  BRICK* b = parent({{1, 0, 0}, -5.0});  // the plane misses the brick
  ASSERT_TRUE(b->mb.is_index());
  CCvMatcher matcher;
  for (int c = 0; c < 8; ++c) EXPECT_EQ(child_pairs(&matcher, b, c), (Pairs{{0, 0}})) << c;
}

// A plane at z = 0.3: the four lower children are cut like the parent, the
// upper ones lie wholly above it and match the parent's upper cv, which an
// edge along z reaches only from its second corner.
TEST_F(CaCvMatcher, ChildrenOfACutBrickPairWithTheCvOnTheirSide) {
  BRICK* b = parent({{0, 0, 1}, -0.3});
  ASSERT_NE(b->mb.structure(), nullptr);
  CCvMatcher matcher;
  for (int c = 0; c < 4; ++c) EXPECT_EQ(child_pairs(&matcher, b, c), (Pairs{{0, 0}, {1, 1}})) << c;
  for (int c = 4; c < 8; ++c) EXPECT_EQ(child_pairs(&matcher, b, c), (Pairs{{0, 1}})) << c;
}

// The coarse brick anatomized anew against an old cut child: pairs stay
// (new, old).
TEST_F(CaCvMatcher, CoarseningPairsTheNewBrickFirst) {
  BRICK* b = parent({{0, 0, 1}, -0.3});
  ASSERT_EQ(split_brick(b), 1);
  BRICK* upper = &b->next[4];
  SAnatomStat stat{};
  anatomizer_run_on_brick(upper, nullptr, &stat);
  ASSERT_TRUE(upper->mb.is_index());
  const int32_t at[3] = {0, 0, 0};
  const int32_t *first = nullptr, *second = nullptr;
  CCvMatcher matcher;
  ASSERT_EQ(matcher.Match(upper, at, 0, &first, &second), 1);
  EXPECT_EQ(first[0], 1);  // the new coarse brick's upper cv
  EXPECT_EQ(second[0], 0);
}

TEST_F(CaCvMatcher, MatchingAcrossTwoLevelsFails) {
  BRICK* b = parent({{0, 0, 1}, -0.3});
  const int32_t at[3] = {0, 0, 0};
  const int32_t *first = nullptr, *second = nullptr;
  CCvMatcher matcher;
  EXPECT_EQ(matcher.Match(b, at, 2, &first, &second), 0);
  EXPECT_NE(log().find("Brick level difference > 1."), std::string::npos) << log();
}

}  // namespace
