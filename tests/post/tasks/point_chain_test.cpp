// Point chains: end-point comparison, the ends, reversal (distances and
// the "@" parts of a joined chain's name) and joining.
#include "post/core/CPointChain.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

SChainPoint At(double x, double distance, uint8_t flag = 0) {
  SChainPoint p;
  p.x = x;
  p.distance = distance;
  p.flag = flag;
  return p;
}

std::unique_ptr<CPointChain> Chain(const std::wstring& name, std::vector<double> xs, std::vector<double> distances) {
  auto chain = std::make_unique<CPointChain>();
  chain->name = name;
  // Both lists are read with the same index, so distances must have at least as many entries as
  // xs.
  for (size_t i = 0; i < xs.size(); ++i) chain->points.push_back(At(xs[i], distances[i]));
  return chain;
}

std::vector<double> Distances(const CPointChain& c) {
  std::vector<double> d;
  for (const SChainPoint& p : c.points) d.push_back(p.distance);
  return d;
}

TEST(PointChain, PointsAreTheSameWithin1e14AndEqualFlags) {
  struct SCase {
    const char* what;
    double offset;
    uint8_t flagB;
    bool same;
  } cases[] = {
      {"5e-15 apart in each coordinate", 5e-15, 0, true},
      {"2e-14 apart", 2e-14, 0, false},
      {"equal places, other flag", 0.0, 1, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The two points get different distances, 0 and 3, so a match also shows that the distance
    // takes no part in the comparison.
    SChainPoint a = At(1.0, 0.0), b = At(1.0 + c.offset, 3.0, c.flagB);
    a.y = 2.0, b.y = 2.0 + c.offset;
    a.z = -1.0, b.z = -1.0 + c.offset;
    // Asked in both directions, since the result must not depend on which point is the left one.
    // With 5e-15 in each coordinate the straight-line distance is about 8.7e-15, still below the
    // limit.
    EXPECT_EQ(a.IsSame(b), c.same);
    EXPECT_EQ(b.IsSame(a), c.same);
  }
}

TEST(PointChain, ReversalMirrorsTheDistancesAndTurnsTheOrder) {
  struct SCase {
    std::vector<double> distances, reversed;
  } cases[] = {
      {{0, 2, 5}, {0, 3, 5}},
      {{0, 1, 3, 7}, {0, 4, 6, 7}},
  };
  for (const SCase& c : cases) {
    std::vector<double> xs(c.distances.size());
    // Each x equals the point's index, so after the reversal the first point's x must be the count
    // minus one.
    for (size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i);
    auto chain = Chain(L"S@Line1", xs, c.distances);
    chain->Reverse();
    // Each new distance is the chain's length minus the old one, read from the end. For 0, 2, 5
    // this gives 5 - 5 = 0, 5 - 2 = 3 and 5 - 0 = 5, so distances still start at 0 and rise.
    EXPECT_EQ(Distances(*chain), c.reversed);
    EXPECT_EQ(chain->points.front().x, static_cast<double>(xs.size() - 1)) << "the records in reverse order";
    EXPECT_EQ(chain->name, L"S@Line1") << "only a joined chain's name changes";
  }
}

TEST(PointChain, AJoinedChainKeepsItsFirstPartAndReversesTheOthers) {
  auto chain = Chain(L"A@B@C@D", {0, 1}, {0, 1});
  // Reverse turns the parts of a name only in a joined chain, so the kind has to be set before the
  // call.
  chain->kind = CPointChain::kJoined;
  chain->Reverse();
  EXPECT_EQ(chain->name, L"A@D@C@B");
}

TEST(PointChain, JoiningMovesThePointsOnAndTakesTheNamesTail) {
  CPointChainList list;
  list.Append(Chain(L"S@Line1", {0, 4}, {0, 4}));
  list.Append(Chain(L"S@Line2", {4, 7}, {0, 3}));
  // The first chain takes in the second, which leaves the list. The second's distances are moved
  // on by the first's length of 4, so 0 and 3 become 4 and 7.
  list.Join(list.begin(), std::next(list.begin()));
  ASSERT_EQ(list.size(), 1u);
  const CPointChain& a = *list.chains.front();
  EXPECT_EQ(Distances(a), (std::vector<double>{0, 4, 4, 7})) << "the joint point is held twice";
  EXPECT_EQ(a.name, L"S@Line1@Line2");
  EXPECT_EQ(a.kind, CPointChain::kJoined);
  SChainPoint first, last;
  ASSERT_TRUE(a.GetEnds(&first, &last));
  EXPECT_EQ(first.x, 0.0);
  EXPECT_EQ(last.x, 7.0);
  // A chain without points has no ends, and GetEnds reports this by its result, so callers must
  // test it before they use the two points.
  EXPECT_FALSE(CPointChain().GetEnds(&first, &last));
}

// The joining walk: which chain turns and which keeps the other's points.
TEST(PointChain, JoinFirstMeetingTurnsTheShorterAndKeepsTheOneEndingThere) {
  // A join needs one chain's end to meet the other's start. When two starts or two ends meet, one
  // chain is turned first: with A = 1, 0 and B = 1, 2, 3, A has fewer points and becomes 0, 1,
  // which then runs into B. With equal counts A turns.
  struct SCase {
    const char* what;
    std::vector<double> a, b;  // x of the points, in order
    std::vector<double> joined;
  } cases[] = {
      {"end to start", {0, 1}, {1, 2}, {0, 1, 1, 2}},
      {"start to end: B keeps A's points", {1, 2}, {0, 1}, {0, 1, 1, 2}},
      {"both start there: the shorter (A) turns", {1, 0}, {1, 2, 3}, {0, 1, 1, 2, 3}},
      {"both end there: the shorter (B) turns", {0, 1, 2}, {3, 2}, {0, 1, 2, 2, 3}},
      {"both start there, as many points: A turns", {1, 0}, {1, 2}, {0, 1, 1, 2}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CPointChainList list;
    std::vector<double> da(c.a.size()), db(c.b.size());
    // Distances are summed from the steps between neighbouring points, so a chain that runs
    // downwards, such as 3, 2, still gets rising distances 0, 1.
    for (size_t i = 1; i < da.size(); ++i) da[i] = da[i - 1] + std::abs(c.a[i] - c.a[i - 1]);
    for (size_t i = 1; i < db.size(); ++i) db[i] = db[i - 1] + std::abs(c.b[i] - c.b[i - 1]);
    list.Append(Chain(L"S@A", c.a, da));
    list.Append(Chain(L"S@B", c.b, db));
    // The predicate accepts each chain, so only the position of the ends decides whether the two
    // are joined.
    EXPECT_TRUE(list.JoinFirstMeeting([](const CPointChain&) { return true; }));
    ASSERT_EQ(list.size(), 1u);
    std::vector<double> xs;
    for (const SChainPoint& p : list.chains.front()->points) xs.push_back(p.x);
    EXPECT_EQ(xs, c.joined);
    const std::vector<double> d = Distances(*list.chains.front());
    // Equal neighbours are allowed because the joint point is held twice with the same distance.
    for (size_t i = 1; i < d.size(); ++i) EXPECT_GE(d[i], d[i - 1]) << "distances grow along the joined chain";
  }
  // The nearest ends lie at 1 and 2 and do not meet, so the call returns false and both chains
  // stay in the list.
  CPointChainList apart;
  apart.Append(Chain(L"S@A", {0, 1}, {0, 1}));
  apart.Append(Chain(L"S@B", {2, 3}, {0, 1}));
  EXPECT_FALSE(apart.JoinFirstMeeting([](const CPointChain&) { return true; }));
  EXPECT_EQ(apart.size(), 2u);
}

}  // namespace
