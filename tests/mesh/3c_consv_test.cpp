// The geometry conservation check: shared sides made to agree, balanced,
// settled, and the defects counted.
#include "common/mesh/3c_consv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/b_ray_parcon.h"
#include "mesh/mesh_fixture.h"
#include "support/box_mesh.h"

namespace {

using meshtest::MeshTest;

class Consv : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    build_grid(2, 1, 1);
    for (int i = 0; i < 2; ++i) base_brick(i, 0, 0)->state = BRICK_FLUID;
  }
  // A cut item with every side at `side` and every edge half open (low end solid).
  static MFW* cut(BRICK* b, double side) {
    MFW item{};
    for (double& f : item.side) f = side;
    for (int e = 0; e < 12; ++e) {
      item.edge[e] = 1.0;
      item.edge_state[e] = 1;
    }
    item.normal[0] = 1.0;
    b->free_md();
    EXPECT_EQ(add_md_mr(b, item, BRICK_PARTIAL, 0), 1);
    b->state = BRICK_PARTIAL;
    return &b->md->mr->items[0];
  }
};

TEST_F(Consv, WithoutDisagreementOnePassEnds) {
  conserve_geometry();
  EXPECT_NE(log().find("\nPASS 1: \n\twarn_count=0\n"), std::string::npos) << log();
  EXPECT_EQ(log().find("PASS 2"), std::string::npos);
  EXPECT_EQ(log().find("bad topology"), std::string::npos);
}

TEST_F(Consv, ACutBrickBesideASolidOneGetsThatSideClosedWithoutAWarning) {
  MFW* m = cut(base_brick(0, 0, 0), 0.5);
  m->edge_state[0] = 2;  // keep a corner solid so that the brick stays cut
  m->edge[0] = 0.5;
  base_brick(1, 0, 0)->state = BRICK_SOLID;
  EXPECT_EQ(match_neighbour_sides(base_brick(0, 0, 0)), 0);
  const MFW* after = &base_brick(0, 0, 0)->md->mr->items[0];
  for (int e : kSideEdges[1]) {
    EXPECT_EQ(after->edge_state[e], 4);
    EXPECT_EQ(after->edge[e], 0.0);
  }
}

TEST_F(Consv, AFluidBrickBesideACutSideBecomesCut) {
  MFW* m = cut(base_brick(1, 0, 0), 0.5);
  for (int e : kSideEdges[0]) {
    m->edge_state[e] = 2;
    m->edge[e] = 0.5;
  }
  match_neighbour_sides(base_brick(0, 0, 0));
  EXPECT_EQ(base_brick(0, 0, 0)->state, BRICK_PARTIAL);
}

TEST_F(Consv, FacingFractionsAreBalancedAndFullyOpenBricksSettleAsFluid) {
  cut(base_brick(0, 0, 0), 0.4)->side[1] = 0.4;
  cut(base_brick(1, 0, 0), 0.6)->side[0] = 0.6;
  balance_side_fractions(base_brick(0, 0, 0));
  EXPECT_DOUBLE_EQ(base_brick(0, 0, 0)->md->mr->items[0].side[1], 0.5);
  EXPECT_DOUBLE_EQ(base_brick(1, 0, 0)->md->mr->items[0].side[0], 0.5);
  cut(base_brick(1, 0, 0), 1.0);
  settle_brick_state(base_brick(1, 0, 0));
  EXPECT_EQ(base_brick(1, 0, 0)->state, BRICK_FLUID);
  cut(base_brick(1, 0, 0), 0.0);
  settle_brick_state(base_brick(1, 0, 0));
  EXPECT_EQ(base_brick(1, 0, 0)->state, BRICK_SOLID);
}

TEST_F(Consv, DefectsOfCutBricks) {
  struct Case {
    const char* id;
    double sides[6];
    double normal_x;
    bool defect;
  } cases[] = {
      {"a regular cut", {0.2, 0.8, 0.5, 0.5, 0.5, 0.5}, 1.0, false},
      {"no normal", {0.2, 0.8, 0.5, 0.5, 0.5, 0.5}, 0.0, true},
      {"five closed sides", {0, 0, 0, 0, 0, 0.5}, 1.0, true},
      {"a pair sum of exactly 2", {1, 1, 0.5, 0.5, 0.5, 0.5}, 1.0, true},
  };
  base_brick(1, 0, 0)->state = BRICK_SOLID;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    MFW* m = cut(base_brick(0, 0, 0), 0.0);
    for (int s = 0; s < 6; ++s) m->side[s] = c.sides[s];
    m->side[1] = c.id == std::string("a pair sum of exactly 2") ? 1.0 : 0.0;  // faces the solid brick
    m->normal[0] = c.normal_x;
    EXPECT_EQ(check_brick_topology(base_brick(0, 0, 0)), c.defect);
  }
}

// The pass's plane refresh of a cut brick is left out only while the item's
// mark says it would change nothing; here the refresh must run again.
TEST_F(Consv, APassRefreshesWhatTheLastRefreshCannotVouchFor) {
  BRICK* b = base_brick(0, 0, 0);
  const auto refresh = [b] {
    double saved[12];
    std::memcpy(saved, b->md->mr->items[0].edge, sizeof saved);
    refresh_cut(b, saved);
  };
  const auto pass = [] {
    keep_leaf_neighbours(true);
    conservation_pass();
    keep_leaf_neighbours(false);
  };
  // no cut edge, so no plane: the refresh makes the brick irregular, and
  // must do so again once the brick is partial
  cut(b, 0.5);
  refresh();
  ASSERT_EQ(b->state, BRICK_IRREGULAR);
  b->state = BRICK_PARTIAL;
  pass();
  EXPECT_EQ(b->state, BRICK_IRREGULAR);
  // a first edge out of range: every refresh warns of it
  MFW* m = cut(b, 0.5);
  m->edge_state[0] = 2;
  m->edge[0] = 1.5;
  refresh();
  pass();
  size_t warnings = 0;
  for (size_t at = log().find("s[]=1.5"); at != std::string::npos; at = log().find("s[]=1.5", at + 1)) ++warnings;
  EXPECT_EQ(warnings, 2u) << log();
}

// A coarse brick beside a refined one: the side takes the four children's
// halves. Only the bricks of the finest level can go without this step.
class ConsvRefined : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    build_grid(2, 1, 1, 1);
    base_brick(0, 0, 0)->state = BRICK_FLUID;
    ASSERT_EQ(split_brick(base_brick(1, 0, 0)), 1);
  }
};

TEST_F(ConsvRefined, ACoarseBrickTakesTheSideOfItsRefinedNeighbour) {
  struct Case {
    const char* id;
    int8_t children;  // the state of the four children facing the coarse brick
    int8_t coarse;    // the coarse brick's state afterwards
    int8_t edge_state;
  } cases[] = {
      {"solid children close the side", BRICK_SOLID, BRICK_PARTIAL, 4},
      {"fluid children leave it fluid", BRICK_FLUID, BRICK_FLUID, 0},
  };
  BRICK* coarse = base_brick(0, 0, 0);
  for (const bool kept : {false, true}) {  // neighbours searched, or kept for the passes
    keep_leaf_neighbours(kept);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.id) + (kept ? ", neighbours kept" : ""));
      coarse->free_md();
      coarse->state = BRICK_FLUID;
      for (int child : {0, 2, 4, 6}) base_brick(1, 0, 0)->next[child].state = c.children;
      EXPECT_EQ(match_refined_neighbours(coarse), 0);
      EXPECT_EQ(coarse->state, c.coarse);
      if (c.coarse != BRICK_PARTIAL) continue;
      const MFW* m = &coarse->md->mr->items[0];
      for (int e : kSideEdges[1]) EXPECT_EQ(m->edge_state[e], c.edge_state);
      EXPECT_EQ(m->edge_state[kSideEdges[0][0]], 1);
    }
  }
  keep_leaf_neighbours(false);
  // a child at the finest level looks for no refined neighbour and keeps its state
  BRICK* child = &base_brick(1, 0, 0)->next[0];
  child->state = BRICK_FLUID;
  EXPECT_EQ(match_refined_neighbours(child), 0);
  EXPECT_EQ(child->state, BRICK_FLUID);
}

// ---- a whole pass over a cut mesh ----

int cut_leaf(BRICK* b, void*) {
  int32_t key[24];
  testsupport::brick_key(b, key);
  update_brick_cut(b, key, b->level, 0);
  return 1;
}

int step_neighbours(BRICK* b, void* warnings) {
  *static_cast<int*>(warnings) += match_neighbour_sides(b);
  return 1;
}

int step_refined(BRICK* b, void* warnings) {
  *static_cast<int*>(warnings) += match_refined_neighbours(b);
  return 1;
}

// Every leaf's state and cut item, byte for byte.
int snapshot_leaf(BRICK* b, void* out) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(out);
  bytes->push_back(static_cast<uint8_t>(b->state));
  const MFW* m = (b->md != nullptr && b->md->mr != nullptr && b->md->mr->count > 0) ? mr_get_active(b->md->mr) : nullptr;
  if (m == nullptr) return 1;
  const auto add = [&](const void* p, size_t n) {
    bytes->insert(bytes->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  add(m->side, sizeof m->side);
  add(m->normal, sizeof m->normal);
  add(&m->dist, sizeof m->dist);
  add(m->edge, sizeof m->edge);
  add(m->edge_state, sizeof m->edge_state);
  return 1;
}

// Pass results of a 10^3 mesh, a block of it refined, cut by a solid
// sphere, its cuts then disturbed so that neighbours disagree: closed
// sides, fractions and edges shifted, fluid bricks made solid.
class ConsvPass : public MeshTest {
 protected:
  void TearDown() override {
    keep_leaf_neighbours(false);
    testsupport::free_box_mesh();
    MeshTest::TearDown();
  }
  static int disturb_leaf(BRICK* b, void* seed) {
    uint32_t& x = *static_cast<uint32_t*>(seed);
    x = x * 1664525u + 1013904223u;
    const uint32_t r = x >> 8;
    MFW* m = (b->md != nullptr && b->md->mr != nullptr && b->md->mr->count > 0) ? mr_get_active(b->md->mr) : nullptr;
    if (b->state == BRICK_FLUID && r % 97 == 0) b->state = BRICK_SOLID;
    if (m == nullptr || (b->state != BRICK_PARTIAL && b->state != BRICK_IRREGULAR) || r % 3 != 0) return 1;
    const int side = static_cast<int>(r / 3 % 6), edge = static_cast<int>(r / 18 % 12);
    m->side[side] = (r / 216 % 4 == 0) ? 0.0 : m->side[side] * 0.9;
    m->edge[edge] = 0.25 + 0.5 * static_cast<double>(r / 864 % 100) / 100.0;
    m->refresh = MFW_REFRESH_UNKNOWN;  // as every writer of a cut item does
    return 1;
  }
  void build(uint32_t seed, bool disturb = true) {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = setup.n[1] = setup.n[2] = 10;
    setup.level = 1;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    for (int k = 3; k < 6; ++k)
      for (int j = 2; j < 5; ++j)
        for (int i = 4; i < 7; ++i) ASSERT_TRUE(testsupport::refine(base_brick(i, j, k)));
    const double centre[3] = {0.503, 0.497, 0.501};
    testsupport::add_solid_sphere(0, centre, 0.31);
    Geometries.pGeom[0].type = 0;
    Geometries.default_type = 1;
    scan_mesh(cut_leaf, nullptr, SCAN_LEAVES);
    if (disturb) scan_mesh(disturb_leaf, &seed, SCAN_LEAVES);
  }
  static std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> bytes;
    scan_mesh(snapshot_leaf, &bytes, SCAN_LEAVES);
    return bytes;
  }

  // Runs `passes` passes on the mesh that `build` makes, first stepping every
  // leaf, then with the kept table, and compares warnings and cuts. Returns
  // the warnings of each pass.
  std::vector<int> expect_same_outcome(const std::function<void()>& build, int passes) {
    build();
    std::vector<int> expected;
    for (int pass = 0; pass < passes; ++pass) {
      int warnings = 0;
      scan_mesh(step_neighbours, &warnings, SCAN_LEAVES);
      scan_mesh(step_refined, &warnings, SCAN_LEAVES);
      expected.push_back(warnings);
    }
    const std::vector<uint8_t> every_leaf = snapshot();
    build();
    keep_leaf_neighbours(true);
    std::vector<int> got;
    for (int pass = 0; pass < passes; ++pass) got.push_back(conservation_pass());
    keep_leaf_neighbours(false);
    EXPECT_EQ(got, expected);
    const std::vector<uint8_t> skipping = snapshot();
    EXPECT_EQ(skipping.size(), every_leaf.size());
    if (skipping.size() == every_leaf.size()) {
      EXPECT_EQ(std::memcmp(skipping.data(), every_leaf.data(), every_leaf.size()), 0);
    }
    return expected;
  }
};

// The kept table lets a pass skip the leaves it cannot change; the outcome
// must be the one of both steps run on every leaf in scan order.
TEST_F(ConsvPass, SkippingQuietLeavesChangesNoOutcome) {
  for (const uint32_t seed : {1u, 7u, 12345u}) {
    SCOPED_TRACE(seed);
    const std::vector<int> warnings = expect_same_outcome([&] { build(seed); }, 4);
    EXPECT_GT(warnings[0], 0);  // the disturbed cuts do disagree
  }
}

// A cut fresh from the brick cut, undisturbed: the first pass skips the
// plane refresh of the items the cut marked, with the outcome of both steps
// on every leaf; also where the model is axisymmetric, whose refresh scales
// the sizes the cut's plane did not.
TEST_F(ConsvPass, AFreshCutPassesAsEveryLeafStepped) {
  for (const double axisymmetric : {0.0, 1.0}) {
    SCOPED_TRACE(axisymmetric);
    axisymmetric_setting = axisymmetric;
    expect_same_outcome([&] { build(0, false); }, 2);
    axisymmetric_setting = 0.0;
  }
}

// A coarse fluid brick between two solid ones closes both sides and turns
// solid within the pass; the finer fluid leaves beside it, visited later,
// must see that and close their side too.
TEST_F(ConsvPass, ALeafTurningSolidReachesItsFinerNeighbours) {
  const auto build = [] {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = 3;
    setup.n[1] = 2;
    setup.level = 1;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    ASSERT_TRUE(testsupport::refine(base_brick(1, 1, 0)));
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) base_brick(i, j, 0)->state = BRICK_FLUID;
    for (int c = 0; c < 8; ++c) base_brick(1, 1, 0)->next[c].state = BRICK_FLUID;
    base_brick(0, 0, 0)->state = BRICK_SOLID;
    base_brick(2, 0, 0)->state = BRICK_SOLID;
  };
  expect_same_outcome(build, 2);
  EXPECT_EQ(base_brick(1, 0, 0)->state, BRICK_SOLID);
  EXPECT_EQ(base_brick(1, 1, 0)->next[0].state, BRICK_PARTIAL);  // its low y side faces the solid brick
}

// ---- the mark of what a plane refresh would do ----

bool mark_keeps(const BRICK* b) {
  const MFW* m = (b->md != nullptr && b->md->mr != nullptr && b->md->mr->count > 0) ? mr_get_active(b->md->mr) : nullptr;
  if (m == nullptr || (b->state != BRICK_PARTIAL && b->state != BRICK_IRREGULAR)) return false;
  return m->refresh == MFW_REFRESH_KEEPS || (m->refresh == MFW_REFRESH_KEEPS_IRREGULAR && b->state == BRICK_IRREGULAR);
}

// The plane refresh of a leaf whose neighbours are as they were.
void refresh_leaf(BRICK* b) {
  const MFW* m = mr_get_active(b->md->mr);
  double saved[12];
  std::memcpy(saved, m->edge, sizeof saved);
  refresh_cut(b, saved);
}

struct SMarkCounts {
  int cut = 0, marked = 0, broken = 0;
};

// Every leaf whose mark says the refresh keeps it is refreshed; its state
// and item must come out byte for byte as they were.
int check_marked_leaf(BRICK* b, void* arg) {
  auto* counts = static_cast<SMarkCounts*>(arg);
  if (b->state == BRICK_PARTIAL || b->state == BRICK_IRREGULAR) ++counts->cut;
  if (!mark_keeps(b)) return 1;
  ++counts->marked;
  std::vector<uint8_t> before, after;
  snapshot_leaf(b, &before);
  refresh_leaf(b);
  snapshot_leaf(b, &after);
  if (before != after) ++counts->broken;
  return 1;
}

int refresh_cut_leaf(BRICK* b, void*) {
  if ((b->state == BRICK_PARTIAL || b->state == BRICK_IRREGULAR) && b->md != nullptr && b->md->mr != nullptr &&
      b->md->mr->count > 0)
    refresh_leaf(b);
  return 1;
}

class ConsvMark : public MeshTest {
 protected:
  void TearDown() override {
    axisymmetric_setting = 0.0;
    testsupport::free_box_mesh();
    MeshTest::TearDown();
  }
  // A box of n^3 bricks, a block of it refined, cut by a solid.
  static void build(int n, const std::function<void()>& add_solid) {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = setup.n[1] = setup.n[2] = n;
    setup.level = 1;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    for (int k = 3; k < 6; ++k)
      for (int j = 2; j < 5; ++j)
        for (int i = 4; i < 7; ++i) ASSERT_TRUE(testsupport::refine(base_brick(i, j, k)));
    add_solid();
    Geometries.pGeom[0].type = 0;
    Geometries.default_type = 1;
    scan_mesh(cut_leaf, nullptr, SCAN_LEAVES);
  }
  static void sphere() {
    const double centre[3] = {0.503, 0.497, 0.501};
    testsupport::add_solid_sphere(0, centre, 0.31);
  }
  // The plane x + y + z = 1 through grid points of the 8^3 box (its lines
  // lie 1/8 apart), where crossings fall on corners.
  static void slab_through_corners() {
    const double n[3] = {1.0, 1.0, 1.0};
    testsupport::add_solid_slab(0, n, -1.0, 1.0);
  }
  void build() { build(10, sphere); }
  static SMarkCounts check_marks() {
    SMarkCounts counts;
    scan_mesh(check_marked_leaf, &counts, SCAN_LEAVES);
    return counts;
  }
};

// The marks the cut sets and those the refresh sets hold: a refresh of a
// marked item changes nothing. The cut marks most items of the sphere; the
// plane's cuts, whose crossings on corners the refresh reclassifies, and
// those of an axisymmetric model, whose refresh scales the plane's sizes,
// it leaves unmarked.
TEST_F(ConsvMark, ARefreshKeepsEveryItemMarkedSo) {
  struct SCase {
    const char* name;
    std::function<void()> build;
    bool mostly_marked;
  };
  const std::vector<SCase> meshes = {
      {"sphere", [] { build(10, sphere); }, true},
      {"plane through corners", [] { build(8, slab_through_corners); }, false},
  };
  for (const SCase& mesh : meshes) {
    SCOPED_TRACE(mesh.name);
    mesh.build();
    const SMarkCounts cut = check_marks();
    EXPECT_EQ(cut.broken, 0);
    if (mesh.mostly_marked) {
      EXPECT_GT(cut.marked, cut.cut * 3 / 4);
    }
    scan_mesh(refresh_cut_leaf, nullptr, SCAN_LEAVES);
    const SMarkCounts refreshed = check_marks();
    EXPECT_EQ(refreshed.broken, 0);
    EXPECT_GE(refreshed.marked, cut.marked);
    testsupport::free_box_mesh();
  }

  axisymmetric_setting = 1.0;
  build();
  const SMarkCounts axisymmetric = check_marks();
  EXPECT_EQ(axisymmetric.marked, 0);
  scan_mesh(refresh_cut_leaf, nullptr, SCAN_LEAVES);
  EXPECT_EQ(check_marks().broken, 0);
}

// Every other writer of a cut item's sides, plane or edges drops the mark,
// so that a marked item is never one they changed.
TEST_F(ConsvMark, EveryOtherWriterDropsTheMark) {
  build();
  std::vector<BRICK*> marked;
  scan_mesh(
      [](BRICK* b, void* out) {
        if (mark_keeps(b)) static_cast<std::vector<BRICK*>*>(out)->push_back(b);
        return 1;
      },
      &marked, SCAN_LEAVES);
  ASSERT_GE(marked.size(), 12u);
  const MFW* other = mr_get_active(marked.back()->md->mr);  // another brick's plane
  const std::vector<std::pair<const char*, std::function<void(BRICK*)>>> writers = {
      {"close_side", [](BRICK* b) { close_side(b, 1); }},
      {"copy_side",
       [](BRICK* b) {
         double fractions[12];
         int8_t states[12];
         for (int e = 0; e < 12; ++e) {
           fractions[e] = 0.5;
           states[e] = 2;
         }
         copy_side(b, 0, fractions, states);
       }},
      {"classify_corners", [](BRICK* b) { classify_corners(b); }},
      {"calc_normal_from_sides", [](BRICK* b) { calc_normal_from_sides(b); }},
      {"mfw_copy", [other](BRICK* b) { mfw_copy(mr_get_active(b->md->mr), *other, 1); }},
  };
  for (size_t w = 0; w < writers.size(); ++w) {
    SCOPED_TRACE(writers[w].first);
    BRICK* b = marked[w * (marked.size() - 1) / writers.size()];
    writers[w].second(b);
    if (!mark_keeps(b)) continue;
    std::vector<uint8_t> before, after;
    snapshot_leaf(b, &before);
    refresh_leaf(b);
    snapshot_leaf(b, &after);
    EXPECT_EQ(before, after);
  }
}

}  // namespace
