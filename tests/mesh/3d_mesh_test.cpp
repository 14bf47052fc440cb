// Scans, keys, positions, neighbours and point lookup of the adaptive mesh.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "common/mesh/c_mesh_iterators.h"
#include "mesh/mesh_fixture.h"
#include "results/results_fixture.h"
#include "support/thread_count.h"

namespace {

using meshtest::MeshTest;

class Mesh3d : public MeshTest {};

// Holds the bricks in the order of the callbacks, so a comparison with an expected list also
// checks the scan order. Only record_refined fills the other two vectors.
struct SVisit {
  std::vector<BRICK*> bricks;
  std::vector<int> depths;
  std::vector<int> base_i;  // the refined brick's base index along x
};

// Returning 1 lets the scan go on.
int record_brick(BRICK* brick, void* arg) {
  static_cast<SVisit*>(arg)->bricks.push_back(brick);
  return 1;
}

// In SCAN_REFINED mode the scan does not pass the user pointer directly: arg is a pair of that
// pointer and the position of the brick, which is unpacked here.
int record_refined(BRICK* brick, void* arg) {
  auto* pair = static_cast<SScanRefinedArg*>(arg);
  auto* visit = static_cast<SVisit*>(pair->user);
  visit->bricks.push_back(brick);
  visit->depths.push_back(pair->where->depth);
  visit->base_i.push_back(pair->where->key[0]);
  return 1;
}

// Counts its calls and ends the scan with the first, so a count above 1 means that the zero was
// not passed up.
int stop_at_once(BRICK*, void* arg) {
  ++*static_cast<int*>(arg);
  return 0;
}

TEST_F(Mesh3d, ScanModesOnOneRefinedBrick) {
  // The last argument is the deepest refinement level the mesh allows; one split needs at least 1.
  build_grid(1, 1, 1, 1);
  ASSERT_EQ(split_brick(base_brick(0, 0, 0)), 1);
  BRICK* root = base_brick(0, 0, 0);

  SVisit leaves;
  EXPECT_EQ(scan_mesh(record_brick, &leaves, SCAN_LEAVES), 1);
  ASSERT_EQ(leaves.bricks.size(), 8u);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(leaves.bricks[c], &root->next[c]) << "child " << c;

  SVisit refined;
  EXPECT_EQ(scan_mesh(record_refined, &refined, SCAN_REFINED), 1);
  ASSERT_EQ(refined.bricks.size(), 1u);
  EXPECT_EQ(refined.bricks[0], root);
  // Depth counts from the base grid, so a refined base brick has depth 0.
  EXPECT_EQ(refined.depths[0], 0);

  SVisit all;
  EXPECT_EQ(scan_mesh(record_brick, &all, SCAN_ALL), 1);
  ASSERT_EQ(all.bricks.size(), 9u);
  EXPECT_EQ(all.bricks[0], root);  // the parent comes before its children
}

// Leaf base bricks on either side of a refined one: every mode visits in
// base order, children after their parent, and the refined brick's key
// names its own base position.
TEST_F(Mesh3d, ScanModesOnLeafAndRefinedBaseBricks) {
  build_grid(3, 1, 1, 1);
  BRICK* mid = base_brick(1, 0, 0);
  ASSERT_EQ(split_brick(mid), 1);
  std::vector<BRICK*> children;
  for (int c = 0; c < 8; ++c) children.push_back(&mid->next[c]);
  // Builds the expected order: the given head, the refined brick itself if the mode reports it,
  // its eight children, then the last base brick. The head is taken by value, so each call works
  // on its own copy.
  auto concat = [&](std::vector<BRICK*> head, bool with_mid) {
    if (with_mid) head.push_back(mid);
    head.insert(head.end(), children.begin(), children.end());
    head.push_back(base_brick(2, 0, 0));
    return head;
  };
  const struct {
    int mode;
    std::vector<BRICK*> expected;
  } cases[] = {{SCAN_LEAVES, concat({base_brick(0, 0, 0)}, false)},
               {SCAN_ALL, concat({base_brick(0, 0, 0)}, true)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SVisit v;
    EXPECT_EQ(scan_mesh(record_brick, &v, c.mode), 1);
    EXPECT_EQ(v.bricks, c.expected);
  }
  SVisit refined;
  EXPECT_EQ(scan_mesh(record_refined, &refined, SCAN_REFINED), 1);
  EXPECT_EQ(refined.bricks, std::vector<BRICK*>{mid});
  EXPECT_EQ(refined.base_i, std::vector<int>{1});

  // A leaf base brick's zero stops the scan before the bricks after it.
  int calls = 0;
  // The box holds the low and high base index for each axis, both ends included, so this one
  // covers just the leaf base brick 2.
  const int32_t box[6] = {2, 2, 0, 0, 0, 0};
  EXPECT_EQ(scan_mesh_region(stop_at_once, &calls, box, SCAN_ALL), 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(Mesh3d, ScanOfUnrefinedBrickAndBadModes) {
  build_grid(1, 1, 1);
  const struct {
    int mode;
    size_t calls;
    // A scan that finds nothing to report still succeeds: SCAN_REFINED makes no call here and
    // returns 1. An unknown mode also makes no call but returns 0 and logs an error.
    int result;
  } cases[] = {{SCAN_LEAVES, 1, 1}, {SCAN_REFINED, 0, 1}, {SCAN_ALL, 1, 1}, {3, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SVisit v;
    EXPECT_EQ(scan_mesh(record_brick, &v, c.mode), c.result);
    EXPECT_EQ(v.bricks.size(), c.calls);
  }
  EXPECT_NE(log().find("ERROR: 3d_mesh("), std::string::npos);
  EXPECT_NE(log().find("Unrecognized scan mode 3"), std::string::npos);
}

TEST_F(Mesh3d, CallbackZeroStopsWholeScan) {
  build_grid(3, 3, 3);
  int calls = 0;
  EXPECT_EQ(scan_mesh(stop_at_once, &calls, SCAN_LEAVES), 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(Mesh3d, CountedScanNumbersCutLeaves) {
  build_grid(2, 1, 1);
  base_brick(0, 0, 0)->state = BRICK_PARTIAL;
  base_brick(1, 0, 0)->state = BRICK_IRREGULAR;
  // The callback is a lambda without captures, and it can reach this vector only because the
  // vector is static. A static keeps its contents between runs of the test, hence the clear.
  static std::vector<intptr_t> counters;
  counters.clear();
  auto cb = [](BRICK*, int32_t*, intptr_t counter) {
    counters.push_back(counter);
    return 1;
  };
  EXPECT_EQ(scan_leaves_counted(cb, nullptr), 1);
  // Numbers start at 0 and follow the scan order, for a partial and an irregular leaf alike.
  EXPECT_EQ(counters, (std::vector<intptr_t>{0, 1}));
}

// Records what a counted scan tells its progress reporter.
class SProgressLog : public CScanProgress {
 public:
  // The start value cannot be a real leaf count, so a scan that never calls Start is noticed.
  int64_t total = -1;
  int steps = 0;
  int finished = 0;
  void Start(int64_t t) override { total = t; }
  void Step() override { ++steps; }
  void Finish() override { ++finished; }
};

TEST_F(Mesh3d, CountedScanClosesItsProgressAlsoWhenStopped) {
  build_grid(3, 1, 1);
  struct SCase {
    const char* name;
    counted_scan_callback callback;
    int result, steps;
  };
  const SCase cases[] = {
      {"walk to the end", [](BRICK*, int32_t*, intptr_t) { return 1; }, 1, 3},
      {"stop on the first leaf", [](BRICK*, int32_t*, intptr_t) { return 0; }, 0, 1},
  };
  for (const SCase& c : cases) {
    SProgressLog progress;
    EXPECT_EQ(scan_leaves_counted(c.callback, &progress), c.result) << c.name;
    EXPECT_EQ(progress.total, 3) << c.name;
    EXPECT_EQ(progress.steps, c.steps) << c.name;
    EXPECT_EQ(progress.finished, 1) << c.name;
  }
}

TEST_F(Mesh3d, TwentySixNeighboursOfAnInnerBrick) {
  build_grid(3, 3, 3);
  BRICK* centre = base_brick(1, 1, 1);
  // A set drops repeats, so its final size proves that the 26 walks ended on 26 different bricks.
  std::set<BRICK*> found;
  // Walk every combination of steps across sides: one, two or three sides.
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dz = -1; dz <= 1; ++dz) {
        if (dx == 0 && dy == 0 && dz == 0) continue;
        BRICK* b = centre;
        const int d[3] = {dx, dy, dz};
        for (int a = 0; a < 3 && b != nullptr; ++a) {
          // Sides are numbered two to an axis, low before high: 0 and 1 for x, 2 and 3 for y, 4
          // and 5 for z. A step of +1 along z therefore crosses side 5.
          if (d[a] != 0) b = b->get_neighbour(2 * a + (d[a] > 0 ? 1 : 0));
        }
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b, base_brick(1 + dx, 1 + dy, 1 + dz));
        found.insert(b);
      }
  EXPECT_EQ(found.size(), 26u);
}

TEST_F(Mesh3d, NeighbourAtDomainEdgeAndAcrossPeriodicAxis) {
  build_grid(3, 1, 1, 1);
  ASSERT_EQ(split_brick(base_brick(2, 0, 0)), 1);
  BRICK* first = base_brick(0, 0, 0);
  EXPECT_EQ(first->get_neighbour(0), nullptr);
  EXPECT_EQ(first->get_neighbour_periodic(0), nullptr);
  // Until here the axis is not periodic, and both lookups give null at the domain edge. From here
  // on only get_neighbour_periodic wraps around; get_neighbour still gives null.
  Periodic[0] = 1;
  // The low neighbour across the periodic axis is the leaf holding the last
  // finest position, no finer than the brick itself: the refined last brick.
  EXPECT_EQ(first->get_neighbour_periodic(0), base_brick(2, 0, 0));
  BRICK* child = &base_brick(2, 0, 0)->next[1];  // upper x half
  // The wrap can also end on a coarser brick: the level-1 child gets the unrefined first base
  // brick.
  EXPECT_EQ(child->get_neighbour_periodic(1), first);
  EXPECT_EQ(child->get_neighbour(1), nullptr);
}

TEST_F(Mesh3d, FinerNeighbourGivesRefinedBrickOfSameLevel) {
  build_grid(2, 1, 1, 2);
  ASSERT_EQ(split_brick(base_brick(1, 0, 0)), 1);
  ASSERT_EQ(split_brick(&base_brick(1, 0, 0)->next[0]), 1);
  // The neighbour is never finer than the asking brick, so the refined base brick itself is
  // returned, not one of its children. The result need not be a leaf.
  EXPECT_EQ(base_brick(0, 0, 0)->get_neighbour(1), base_brick(1, 0, 0));
  // A level-1 brick next to a refined level-1 brick gets that brick.
  EXPECT_EQ(base_brick(1, 0, 0)->next[1].get_neighbour(0), &base_brick(1, 0, 0)->next[0]);
}

TEST_F(Mesh3d, KeyPositionRoundTrip) {
  build_grid(4, 4, 4, 3);
  const int32_t pos[3] = {13, 27, 6};  // finest units, level 3: 8 per base brick
  for (int level = 0; level <= 3; ++level) {
    SCOPED_TRACE(level);
    int32_t key[BRICK_KEY_SIZE] = {};
    position_to_key(level, pos, key);
    int32_t back[3];
    const int32_t extent = key_to_position(level, key, back);
    // A key of a coarse level keeps only the position of the brick around the point, so the way
    // back rounds down to a multiple of the extent. At level 1 the extent is 4 and (13, 27, 6)
    // becomes (12, 24, 4); at level 3 the extent is 1 and nothing is lost.
    EXPECT_EQ(extent, 1 << (3 - level));
    for (int a = 0; a < 3; ++a) EXPECT_EQ(back[a], pos[a] / extent * extent);
  }
}

TEST_F(Mesh3d, BrickByKeyStopsAtLeafAndRejectsOutside) {
  build_grid(2, 2, 2, 2);
  BRICK* parent = base_brick(1, 0, 1);
  ASSERT_EQ(split_brick(parent), 1);
  int32_t key[BRICK_KEY_SIZE] = {};
  // A key has one block of entries for each axis, starting at 0 for x, 8 for y and 16 for z. The
  // first entry is the base index, and entry n behind it is the child bit of level n.
  key[0] = 1;
  key[16] = 1;
  key[1] = 1;  // child 1 at level 1
  key[2] = 1;  // deeper bits where the tree has none
  // Level 2 is asked for, but child 1 is a leaf, so the walk ends there and the bit in key[2] is
  // not used.
  EXPECT_EQ(get_brick_by_key(key, 2), &parent->next[1]);
  EXPECT_EQ(get_brick_by_key(key, 0), parent);
  // The y base index can be 0 or 1 here, so 2 lies outside and gives null at whatever level is
  // asked for.
  key[8] = 2;
  EXPECT_EQ(get_brick_by_key(key, 1), nullptr);
}

TEST_F(Mesh3d, BrickByKeyFollowsANewBaseGridWithoutASolverStart) {
  build_grid(3, 1, 1);
  int32_t key[BRICK_KEY_SIZE] = {};
  key[0] = 2;
  EXPECT_EQ(get_brick_by_key(key, 0), base_brick(2, 0, 0));
  // A second, smaller mesh in the same process: index 2 is now outside.
  free_mesh();
  nBase[0] = 2;
  ASSERT_EQ(alloc_base_mesh(), 1);
  // The same key was valid for the three-brick grid, so null here shows that the lookup uses the
  // new grid size and not one remembered from the first mesh.
  EXPECT_EQ(get_brick_by_key(key, 0), nullptr);
  key[0] = 1;
  EXPECT_EQ(get_brick_by_key(key, 0), base_brick(1, 0, 0));
}

// The base bricks are set up a layer to a thread: with 1 and 8 threads
// every brick of a 13 x 7 x 9 grid at level 2 has its position, no cell,
// an empty slot and no criterion, and nothing else.
TEST_F(Mesh3d, BaseBricksAreTheSameOnAnyThreadCount) {
  std::vector<unsigned char> first;
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    const testsupport::ThreadCount count(threads);
    build_grid(13, 7, 9, 2);
    const int32_t n = nBase[0] * nBase[1] * nBase[2];
    for (int32_t k = 0; k < 9; ++k)
      for (int32_t j = 0; j < 7; ++j)
        for (int32_t i = 0; i < 13; ++i) {
          const BRICK* b = base_brick(i, j, k);
          // At level 2 a base brick is 4 finest units wide, so brick i starts at 4 * i.
          ASSERT_EQ(b->ix, 4 * i);
          ASSERT_EQ(b->iy, 4 * j);
          ASSERT_EQ(b->iz, 4 * k);
          ASSERT_EQ(b->cell, -1);
          ASSERT_EQ(b->criterion, -1.0);
          ASSERT_TRUE(b->is_leaf());
        }
    const auto* bytes = reinterpret_cast<const unsigned char*>(BaseBricks);
    // The bytes are copied because free_mesh runs before the next pass. Comparing whole bricks
    // also covers the fields that are not checked one by one above.
    const std::vector<unsigned char> bricks(bytes, bytes + sizeof(BRICK) * static_cast<size_t>(n));
    if (first.empty()) first = bricks;
    else EXPECT_TRUE(bricks == first);
    free_mesh();
  }
}

TEST_F(Mesh3d, ANewBaseGridDropsTheCellIndexOfTheOldOne) {
  build_grid(4, 4, 4);
  ASSERT_EQ(make_cell_array(), 1);
  ASSERT_EQ(nCells, 64);
  // The old mesh is deliberately not freed first, so alloc_base_mesh itself has to drop the table
  // of 64 leaves. Otherwise the iterator below could hand out bricks of the old grid.
  nBase[0] = 2;
  nBase[1] = 2;
  nBase[2] = 1;
  ASSERT_EQ(alloc_base_mesh(), 1);
  EXPECT_EQ(nCells, 0);
  CBrickIterator it;
  it.InitWholeMesh();
  int leaves = 0;
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf(), ++leaves)
    EXPECT_TRUE(b >= BaseBricks && b < BaseBricks + 4) << "leaf " << leaves << " is not a brick of the new grid";
  // The new grid has 2 x 2 x 1 = 4 bricks, all of them leaves.
  EXPECT_EQ(leaves, 4);
}

TEST_F(Mesh3d, BrickAcrossSideCarriesIntoTheBaseIndexAndWraps) {
  build_grid(3, 1, 1, 1);
  Periodic[0] = 1;
  ASSERT_EQ(split_brick(base_brick(0, 0, 0)), 1);
  ASSERT_EQ(split_brick(base_brick(2, 0, 0)), 1);
  struct SCase {
    const char* name;
    int32_t base_i, bit_x;  // the key: base index and the level-1 x bit
    int level, axis, high;
    BRICK* want;
    int32_t want_base_i, want_bit_x;
  };
  // A step adds or subtracts 1 from the combined index 2 * base + bit at level 1. From base 0, bit
  // 1, a step up gives 2, which is base 1, bit 0. From base 0, bit 0, a step down gives -1, which
  // wraps to 5 on this axis of three base bricks, or base 2, bit 1.
  const SCase cases[] = {
      {"base to refined base", 1, 0, 0, 0, 1, base_brick(2, 0, 0), 2, 0},
      {"carry out of the child bit", 0, 1, 1, 0, 1, base_brick(1, 0, 0), 1, 0},
      {"borrow wraps on the periodic axis", 0, 0, 1, 0, 0, &base_brick(2, 0, 0)->next[1], 2, 1},
      {"high end wraps to the first brick", 2, 1, 1, 0, 1, &base_brick(0, 0, 0)->next[0], 0, 0},
      {"no bit change inside a base brick", 0, 0, 1, 0, 1, &base_brick(0, 0, 0)->next[1], 0, 1},
      {"edge of a non-periodic axis", 1, 0, 0, 1, 0, nullptr, -1, -1},
  };
  for (const SCase& c : cases) {
    int32_t key[BRICK_KEY_SIZE] = {};
    key[0] = c.base_i;
    key[1] = c.bit_x;
    int32_t scratch[BRICK_KEY_SIZE] = {};
    // The table is indexed by direction, 0 for the low side and 1 for the high side. The key of
    // the brick found goes into scratch.
    EXPECT_EQ(get_brick_across_side[c.high](c.axis, c.level, key, scratch), c.want) << c.name;
    EXPECT_EQ(key[0], c.base_i) << c.name;  // the caller's key stays
    // With no brick across the side there is no key to compare, so the -1 values in that case are
    // placeholders.
    if (c.want != nullptr) {
      EXPECT_EQ(scratch[0], c.want_base_i) << c.name;
      // A level-0 key has no child bit in use.
      if (c.level > 0) {
        EXPECT_EQ(scratch[1], c.want_bit_x) << c.name;
      }
    }
  }
}

TEST_F(Mesh3d, SideBricksOfALeaf) {
  build_grid(3, 1, 1, 1);
  ASSERT_EQ(split_brick(base_brick(0, 0, 0)), 1);
  ASSERT_EQ(split_brick(base_brick(2, 0, 0)), 1);
  int32_t base1[BRICK_KEY_SIZE] = {};
  base1[0] = 1;
  int32_t child1[BRICK_KEY_SIZE] = {};
  child1[1] = 1;  // child 1 of base brick 0
  struct SCase {
    const char* name;
    const BRICK* brick;
    const int32_t* key;
    int side;
    std::vector<BRICK*> want;
  };
  BRICK* b0 = base_brick(0, 0, 0);
  BRICK* b2 = base_brick(2, 0, 0);
  // Bit 0 of a child number is its x half, so the children touching a side on the left are the
  // even ones and those touching a side on the right the odd ones. The finer neighbours of a side
  // are the children that share it, not all eight.
  const SCase cases[] = {
      {"refined high neighbour: its low-x children", base_brick(1, 0, 0), base1, 1,
       {&b2->next[0], &b2->next[2], &b2->next[4], &b2->next[6]}},
      {"refined low neighbour: its high-x children", base_brick(1, 0, 0), base1, 0,
       {&b0->next[1], &b0->next[3], &b0->next[5], &b0->next[7]}},
      {"coarser neighbour", &b0->next[1], child1, 1, {base_brick(1, 0, 0)}},
      {"same-level neighbour", &b0->next[1], child1, 0, {&b0->next[0]}},
      {"domain edge", base_brick(1, 0, 0), base1, 2, {}},
  };
  for (const SCase& c : cases) {
    // Four entries are enough for a neighbour one level finer, which shows four children on a
    // side. The return value tells how many are filled, and is 0 at the domain edge.
    BRICK* out[4] = {};
    const int n = get_side_bricks(c.brick, c.key, c.side, out);
    EXPECT_EQ(std::vector<BRICK*>(out, out + n), c.want) << c.name;
  }
}

TEST_F(Mesh3d, PointLookup) {
  build_grid(2, 2, 2, 1);
  ASSERT_EQ(split_brick(base_brick(1, 0, 0)), 1);
  SPointLookup rec{};
  // The array is not const because the first expected brick is filled in after it.
  struct {
    const char* id;
    double p[3];
    BRICK* expected;
  } cases[] = {
      {"inner plane goes up", {1.0, 0.5, 0.5}, nullptr},
      {"last plane", {2.0, 2.0, 2.0}, base_brick(1, 1, 1)},
      {"first corner", {0.0, 0.0, 0.0}, base_brick(0, 0, 0)},
      {"outside", {2.0001, 0.5, 0.5}, nullptr},
  };
  // A point on the inner plane x = 1 is in the brick above it, here the
  // refined brick's child at its low x corner (midpoints go up too).
  cases[0].expected = &base_brick(1, 0, 0)->next[6];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(find_brick_by_point(c.p, &rec), c.expected);
  }
  const double p[3] = {1.25, 0.25, 0.75};
  // x = 1.25 is in the lower half of 1 to 2, y = 0.25 in the lower half and z = 0.75 in the upper
  // half of 0 to 1. Only the z bit is set, which gives child 4, and the bounds are those of this
  // child.
  EXPECT_EQ(find_brick_by_point(p, &rec), &base_brick(1, 0, 0)->next[4]);
  EXPECT_DOUBLE_EQ(rec.bounds[0], 1.0);
  EXPECT_DOUBLE_EQ(rec.bounds[1], 1.5);
  EXPECT_DOUBLE_EQ(rec.bounds[4], 0.5);
  EXPECT_DOUBLE_EQ(rec.bounds[5], 1.0);
}

TEST_F(Mesh3d, OutsidePointLeavesRecordUnwritten) {
  build_grid(1, 1, 1);
  SPointLookup rec{};
  // A marker value: if the failed lookup wrote any bounds, it would be lost.
  rec.bounds[0] = 42;
  const double p[3] = {-0.1, 0.5, 0.5};
  EXPECT_EQ(find_brick_by_point(p, &rec), nullptr);
  EXPECT_EQ(rec.bounds[0], 42);
}

TEST_F(Mesh3d, BrickGeometryFromCoordinateStack) {
  // The last three arguments are the size of one base brick, so base brick 1 spans x from 2 to 4,
  // y from 0 to 3 and z from 0 to 4. Child 7 is the upper half on all three axes.
  build_grid(2, 1, 1, 1, 2.0, 3.0, 4.0);
  ASSERT_EQ(split_brick(base_brick(1, 0, 0)), 1);
  const BRICK& b = base_brick(1, 0, 0)->next[7];
  double box[6];
  b.get_bounds(box);
  const double want[6] = {3.0, 4.0, 1.5, 3.0, 2.0, 4.0};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(box[i], want[i]) << i;
  EXPECT_DOUBLE_EQ(b.get_volume(), 1.0 * 1.5 * 2.0);
  EXPECT_DOUBLE_EQ(b.get_side_area(0), 1.5 * 2.0);
  double sc[3];
  b.get_side_center(1, sc);
  EXPECT_DOUBLE_EQ(sc[0], 4.0);
  EXPECT_DOUBLE_EQ(sc[1], 2.25);
  // Checked before the next call, so that the error found afterwards can only come from the
  // refined brick.
  EXPECT_TRUE(log().empty());
  base_brick(1, 0, 0)->get_bounds(box);  // a refined brick only logs
  EXPECT_NE(log().find("ERROR in 3d_hd("), std::string::npos);
}

TEST_F(Mesh3d, MaxLevelAndRenumbering) {
  build_grid(2, 1, 1, 2);
  ASSERT_EQ(split_brick(base_brick(0, 0, 0)), 1);
  ASSERT_EQ(split_brick(&base_brick(0, 0, 0)->next[3]), 1);
  EXPECT_EQ(get_max_brick_level(), 2);
  // Base brick 0 has seven unsplit children and eight grandchildren, and base brick 1 is one more
  // leaf, 16 in all.
  EXPECT_EQ(renumber_bricks(), 7 + 8 + 1);
  ASSERT_EQ(make_cell_array(), 1);
  // Numbers follow the tree depth first. Children 0 to 2 take 0 to 2, the split child 3 gives 3 to
  // 10 to its own children, children 4 to 7 take 11 to 14, and the second base brick gets 15.
  EXPECT_EQ(Cells[3], &base_brick(0, 0, 0)->next[3].next[0]);
  EXPECT_EQ(Cells[15], base_brick(1, 0, 0));
}

// The table keeps the numbers the leaves carry: a leaf whose number is out
// of range stays out, its slot empty.
TEST_F(Mesh3d, CellTableTakesEveryLeafAtItsNumber) {
  build_grid(2, 1, 1, 2);
  ASSERT_EQ(split_brick(base_brick(0, 0, 0)), 1);
  EXPECT_EQ(renumber_bricks(), 9);
  // The last leaf loses its number 8. The table still has nine slots, and slot 8 must read as null
  // rather than hold a stale pointer.
  base_brick(1, 0, 0)->cell = -1;
  ASSERT_EQ(make_Cells_Total(), 1);
  EXPECT_EQ(nCells, 9);
  EXPECT_EQ(Cells[0], &base_brick(0, 0, 0)->next[0]);
  EXPECT_EQ(Cells[7], &base_brick(0, 0, 0)->next[7]);
  EXPECT_EQ(Cells[8], nullptr);
}

TEST_F(Mesh3d, TaggedGeometryField) {
  SBrickGeom g;
  EXPECT_TRUE(g.is_index());
  // A new field holds the index -2, which differs from the index 2 set next.
  EXPECT_EQ(g.index(), -2);
  g.set_index(2);
  EXPECT_EQ(g.index(), 2);
  // The alignment leaves the three low bits of the address zero. The array only lends its address:
  // nothing here reads it as a CBrickStruct.
  alignas(8) static char structure[16];
  g.set_structure(reinterpret_cast<CBrickStruct*>(structure));
  EXPECT_FALSE(g.is_index());
  EXPECT_EQ(reinterpret_cast<char*>(g.structure()), structure);
}

}  // namespace

namespace {

class Mesh3dCv : public meshtest::MeshTest {
 protected:
  // The reader's state is reset before the base class takes the mesh down.
  void TearDown() override {
    b_io_2005_reset();
    MeshTest::TearDown();
  }
};

TEST_F(Mesh3dCv, ControlVolumeByPoint) {
  resultstest::build_results_mesh();
  // The two cvs of the cut brick are told apart by the side of this plane on which the point lies.
  // With the normal towards the fluid, x = 0.4 falls in cv 0 and x = 0.1 in cv 1.
  Fw_total[0].crd[0] = 0.3;  // the cut face x = 0.3, normal +x from solid to fluid
  BRICK* cut = base_brick(0, 0, 0);
  const struct {
    const char* id;
    double p[3];
    CV* expected;
  } cases[] = {
      {"fluid side", {0.4, 0.2, 0.5}, &cut->cv[0]},
      {"solid side", {0.1, 0.2, 0.5}, &cut->cv[1]},
      {"on the cut face: first cv tried", {0.3, 0.2, 0.5}, &cut->cv[0]},
      {"whole-brick cv", {0.9, 0.9, 1.2}, base_brick(1, 0, 0)->next[7].cv},
      {"outside", {-1.0, 0.2, 0.5}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Each case starts from an empty record, so no lookup can profit from the brick found by the
    // one before.
    SPointLookup rec{};
    EXPECT_EQ(find_cv_by_point(c.p, &rec, nullptr), c.expected);
  }
}

}  // namespace
