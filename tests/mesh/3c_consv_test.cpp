// The geometry conservation check: shared sides made to agree, balanced,
// settled, and the defects counted.
#include "common/mesh/3c_consv.h"

#include <gtest/gtest.h>

#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/b_ray_parcon.h"
#include "mesh/mesh_fixture.h"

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

}  // namespace
