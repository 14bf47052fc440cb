// Brick cuts from ray crossings: unit-brick cases, the packed record and
// the wetted area of a sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_ray.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/runtime/m_alloc.h"
#include "support/box_mesh.h"

namespace {

std::string g_log;
void capture(const char* text) { g_log += text; }

struct SCut {
  int32_t kind = 0;
  double sides[6] = {};
  double plane[4] = {};
  double fractions[12] = {};
  int32_t states[12] = {};
  CTD* ctd = nullptr;
};

class BRayParconCut : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    mesh_set_log_sink(capture);
  }
  void TearDown() override {
    testsupport::free_box_mesh();
    mesh_set_log_sink(nullptr);
  }

  // A unit brick whose corners in `solid` (bit c for corner c) are solid;
  // an edge between a fluid and a solid corner is crossed at `at[e]`.
  static void unit_brick(unsigned solid, const double at[12]) {
    ASSERT_TRUE(testsupport::build_box_mesh({}));
    for (int e = 0; e < 12; ++e) {
      const int c0 = kEdgeCorners[e][0], c1 = kEdgeCorners[e][1];
      const bool s0 = (solid >> c0) & 1, s1 = (solid >> c1) & 1;
      std::vector<double> x;
      if (s0) x.push_back(-0.5);
      if (s0 != s1) x.push_back(at[e]);
      const int32_t idx[3] = {c0 & 1, (c0 >> 1) & 1, (c0 >> 2) & 1};
      testsupport::set_ray(0, kEdgeAxis[e], idx, x);
    }
  }

  static SCut cut_of(BRICK* brick, bool with_ctd = false) {
    SCut c;
    int32_t key[24];
    testsupport::brick_key(brick, key);
    calc_brick_cut(brick, brick->level, key, &c.kind, c.sides, c.plane, c.fractions, c.states,
                   with_ctd ? &c.ctd : nullptr);
    return c;
  }
};

struct SUnitCase {
  const char* id;
  unsigned solid;
  double at[12];
  int32_t kind;
  double sides[6];
  double normal[3];
  double distance;
};

const double kR3 = 1.0 / std::sqrt(3.0);

TEST_F(BRayParconCut, UnitBrickCasesGiveKindSidesAndPlane) {
  const SUnitCase cases[] = {
      {"corner 0 fluid, plane x+y+z=0.5", 0xFE, {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5, 0, 0, 0}, 1,
       {0.125, 0, 0.125, 0, 0.125, 0}, {-kR3, -kR3, -kR3}, -0.57735},
      {"solid below x=0.25", 0x55, {0, 0, 0, 0, 0.25, 0.25, 0.25, 0.25, 0, 0, 0, 0}, 1,
       {0, 1, 0.75, 0.75, 0.75, 0.75}, {1, 0, 0}, 0.25},
      {"seven cut edges", 0x43, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 2,
       {-1, -1, -1, -1, -1, -1}, {0, 0, 0}, 0},
      {"no crossing, fluid", 0x00, {}, 0, {0, 0, 0, 0, 0, 0}, {0, 0, 0}, 0},
      {"no crossing, solid", 0xFF, {}, -1, {0, 0, 0, 0, 0, 0}, {0, 0, 0}, 0},
  };
  for (const SUnitCase& tc : cases) {
    SCOPED_TRACE(tc.id);
    unit_brick(tc.solid, tc.at);
    const SCut c = cut_of(testsupport::box_brick(0, 0, 0));
    EXPECT_EQ(c.kind, tc.kind);
    if (tc.sides[0] >= 0) {
      for (int s = 0; s < 6; ++s) EXPECT_NEAR(c.sides[s], tc.sides[s], 1e-12) << "side " << s;
    }
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(c.plane[a], tc.normal[a], 1e-12) << "normal " << a;
    if (tc.kind == 1) {
      EXPECT_NEAR(c.plane[3], tc.distance, 1e-5);
    }
    testsupport::free_box_mesh();
  }
}

TEST_F(BRayParconCut, PackedRecordOfACutBrickHas43Bytes) {
  const double at[12] = {0, 0, 0, 0, 0.25, 0.25, 0.25, 0.25, 0, 0, 0, 0};
  unit_brick(0x55, at);
  SCut c = cut_of(testsupport::box_brick(0, 0, 0), true);
  ASSERT_NE(c.ctd, nullptr);
  ASSERT_EQ(c.ctd->size, 43);
  const uint8_t* d = c.ctd->data;
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], 2);                    // count
  EXPECT_EQ(d[2], 0);                    // layer flags exchanged: solid first
  EXPECT_EQ(d[3], 1);
  EXPECT_EQ(d[6], 0);                    // start corner: the first solid one
  EXPECT_EQ(d[7 + 4], 1);                // edge 4 keeps the parity of its one crossing
  EXPECT_EQ(d[19 + 2 * 4], 1);           // edge 4's crossing follows the one before the brick
  free_ctd(c.ctd);
}

TEST_F(BRayParconCut, FirstIndexBeyond16BitsIsRefusedNotPacked) {
  const double at[12] = {0, 0, 0, 0, 0.25, 0.25, 0.25, 0.25, 0, 0, 0, 0};
  unit_brick(0x55, at);
  std::vector<double> x;
  for (int i = 0; i < 32768; ++i) x.push_back(-40000.0 + i);  // an even count before the brick
  x.push_back(-0.5);
  x.push_back(0.25);
  const int32_t idx[3] = {0, 0, 0};
  testsupport::set_ray(0, 0, idx, x);
  SCut c = cut_of(testsupport::box_brick(0, 0, 0), true);
  EXPECT_EQ(c.kind, BRICK_IRREGULAR);
  EXPECT_EQ(c.ctd, nullptr);
  EXPECT_NE(g_log.find("too many surface crossings"), std::string::npos) << g_log;
}

TEST_F(BRayParconCut, FaceOpenFraction) {
  struct {
    const char* id;
    double a, b, c, d, expected;
  } cases[] = {
      {"closed side", 0, 0, 0, 0, 0},
      {"whole side", 1, 1, 1, 1, 1},
      {"straight cut at 0.3", 1, 1, 0.3, 0.3, 0.3},
      {"corner triangle 0.4 x 0.5", 0.4, 0, 0.5, 0, 0.1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.id);
    EXPECT_NEAR(face_open_fraction(tc.a, tc.b, tc.c, tc.d), tc.expected, 1e-15);
  }
}

TEST_F(BRayParconCut, LayersStopAfterFourEvenWhenCrossingsRemain) {
  ASSERT_TRUE(testsupport::build_box_mesh({}));
  // Ten thin slabs across the brick along x: every x edge crosses 10 times.
  std::vector<double> x;
  for (int i = 0; i < 10; ++i) x.push_back(0.05 + 0.09 * i);
  for (int c = 0; c < 8; c += 2) {
    const int32_t idx[3] = {0, (c >> 1) & 1, (c >> 2) & 1};
    testsupport::set_ray(0, 0, idx, x);
  }
  SCut c = cut_of(testsupport::box_brick(0, 0, 0));
  // Each layer takes one crossing from the low end of every x edge.
  for (int l = 0; l < MAX_BRICK_LAYERS; ++l) EXPECT_EQ(::BrickCut.layer_counts[l][4], 1) << "layer " << l;
  EXPECT_EQ(::BrickCut.layer_counts[MAX_BRICK_LAYERS][4], 0);
  EXPECT_EQ(c.kind, BRICK_FLUID);  // corners all fluid: the slabs stay inside
}

TEST_F(BRayParconCut, EdgeWithBothEndsInOneLayerMarksItsStatus) {
  ASSERT_TRUE(testsupport::build_box_mesh({}));
  const int32_t idx[3] = {0, 0, 0};
  testsupport::set_ray(0, 0, idx, {0.3, 0.6});  // a bump on edge 4 only
  cut_of(testsupport::box_brick(0, 0, 0));
  EXPECT_EQ(::BrickCut.layer_counts[0][4], 2);
  EXPECT_EQ(::BrickCut.layer_status[0], 1);
  EXPECT_NEAR(::BrickCut.layer_fractions[0][4], 0.3, 1e-15);
}

TEST_F(BRayParconCut, ChildrenOfARefinedBrickAreCutAtTheirLevel) {
  testsupport::SBoxMeshSetup setup;
  setup.level = 1;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  const double block[6] = {-1, 0.25, -1, 2, -1, 2};  // solid below x = 0.25
  testsupport::add_solid_box(0, block);
  BRICK* parent = testsupport::box_brick(0, 0, 0);
  ASSERT_TRUE(testsupport::refine(parent));
  EXPECT_EQ(renumber_bricks(), 8);
  const SCut low = cut_of(&parent->next[0]);   // x from 0 to 0.5: cut at half its size
  const SCut high = cut_of(&parent->next[1]);  // x from 0.5 to 1: fluid
  EXPECT_EQ(low.kind, BRICK_PARTIAL);
  EXPECT_NEAR(low.sides[2], 0.5, 1e-15);
  EXPECT_NEAR(low.plane[0], 1.0, 1e-15);
  EXPECT_EQ(high.kind, BRICK_FLUID);
}

// A 12^3 box mesh around a solid sphere of radius 0.3; calls
// f(brick, key) for every brick in order, each under its own trace.
template <class F>
void for_each_brick_around_a_sphere(F f) {
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = setup.n[1] = setup.n[2] = 12;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  const double centre[3] = {0.5, 0.5, 0.5};
  testsupport::add_solid_sphere(0, centre, 0.3);
  for (int32_t k = 0; k < 12; ++k)
    for (int32_t j = 0; j < 12; ++j)
      for (int32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(testing::Message() << "brick " << i << " " << j << " " << k);
        BRICK* b = testsupport::box_brick(i, j, k);
        int32_t key[24];
        testsupport::brick_key(b, key);
        f(b, key);
      }
}

TEST_F(BRayParconCut, UncutCheckAgreesWithTheFullCutOverASphere) {
  int uncut = 0, cut = 0;
  for_each_brick_around_a_sphere([&](BRICK* b, const int32_t* key) {
    const int32_t quick = uncut_brick_kind(b->level, key);
    const SCut full = cut_of(b);
    if (full.kind == BRICK_FLUID || full.kind == BRICK_SOLID) {
      EXPECT_EQ(quick, full.kind);
      ++uncut;
    } else {
      EXPECT_EQ(quick, -1);
      ++cut;
    }
  });
  // Both kinds of brick were met: fluid or solid ones away from the surface
  // and cut ones along it.
  EXPECT_GT(uncut, 0);
  EXPECT_GT(cut, 0);
}

// The first brick of a unit box mesh whose only crossing lies on the x ray
// through corners 0 and 1, before the brick: along x both corners are
// solid, along y and z fluid, which only a ray correction reconciles.
BRICK* brick_with_a_lone_corner_crossing(int32_t key[24]) {
  if (!testsupport::build_box_mesh({})) return nullptr;
  const int32_t idx[3] = {0, 0, 0};
  testsupport::set_ray(0, 0, idx, {-0.5});
  BRICK* b = testsupport::box_brick(0, 0, 0);
  testsupport::brick_key(b, key);
  return b;
}

// The first brick of a unit box mesh, solid below x = 0.25 and cut there.
BRICK* brick_cut_at_a_quarter(int32_t key[24]) {
  if (!testsupport::build_box_mesh({})) return nullptr;
  const double block[6] = {-1, 0.25, -1, 2, -1, 2};
  testsupport::add_solid_box(0, block);
  BRICK* b = testsupport::box_brick(0, 0, 0);
  testsupport::brick_key(b, key);
  return update_brick_cut(b, key, b->level, 0) == BRICK_PARTIAL ? b : nullptr;
}

TEST_F(BRayParconCut, UncutCheckLeavesACornerThatNeedsARayCorrectionToTheCut) {
  int32_t key[24];
  BRICK* b = brick_with_a_lone_corner_crossing(key);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(uncut_brick_kind(b->level, key), -1);
  const int64_t before = brick_ray_corrections();
  cut_of(b);
  EXPECT_GT(brick_ray_corrections(), before);  // the full cut corrected the ray
}

TEST_F(BRayParconCut, StoringAnUncutKindDropsTheBricksEarlierCut) {
  int32_t key[24];
  BRICK* b = brick_cut_at_a_quarter(key);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->md, nullptr);
  ASSERT_NE(b->md->mr, nullptr);
  ASSERT_NE(b->md->ctd, nullptr);
  EXPECT_EQ(store_uncut_brick(b, b->level, BRICK_FLUID), BRICK_FLUID);
  EXPECT_EQ(b->state, BRICK_FLUID);
  EXPECT_EQ(b->md->mr, nullptr);
  EXPECT_EQ(b->md->ctd, nullptr);
}

std::vector<uint8_t> ctd_bytes(const CTD* ctd) {
  if (ctd == nullptr) return {};
  return std::vector<uint8_t>(ctd->data, ctd->data + ctd->size);
}

TEST_F(BRayParconCut, PrecutAgreesWithTheCutOverASphere) {
  int precut = 0, partial = 0;
  for_each_brick_around_a_sphere([&](BRICK* b, const int32_t* key) {
    SPrecut ahead{};
    const bool made = precut_brick(b->level, key, &ahead);
    SCut full = cut_of(b, true);
    partial += full.kind == BRICK_PARTIAL ? 1 : 0;
    if (made) {
      ++precut;
      EXPECT_EQ(ahead.kind, full.kind);
      EXPECT_EQ(ahead.cells, BrickCut.cells);
      EXPECT_EQ(ahead.first_layer_status, BrickCut.layer_status[0]);
      EXPECT_EQ(ahead.refresh_keeps, BrickCut.refresh_keeps);
      EXPECT_EQ(std::memcmp(ahead.sides, full.sides, sizeof full.sides), 0);
      EXPECT_EQ(std::memcmp(ahead.plane, full.plane, sizeof full.plane), 0);
      EXPECT_EQ(std::memcmp(ahead.fractions, full.fractions, sizeof full.fractions), 0);
      EXPECT_EQ(std::memcmp(ahead.states, full.states, sizeof full.states), 0);
      EXPECT_EQ(ctd_bytes(ahead.ctd), ctd_bytes(full.ctd));
      drop_precut(&ahead);
    }
    free_ctd(full.ctd);
  });
  // No brick of the sphere needs a correction or a warning: every one,
  // cut bricks along the surface included, is precut.
  EXPECT_EQ(precut, 12 * 12 * 12);
  EXPECT_GT(partial, 0);
  EXPECT_EQ(g_log, "");
}

TEST_F(BRayParconCut, PrecutLeavesARayCorrectionToTheCutInOrder) {
  const int32_t idx[3] = {0, 0, 0};
  int32_t key[24];
  BRICK* b = brick_with_a_lone_corner_crossing(key);
  ASSERT_NE(b, nullptr);
  const int64_t before = brick_ray_corrections();
  SPrecut ahead{};
  EXPECT_FALSE(precut_brick(b->level, key, &ahead));
  EXPECT_EQ(ahead.ctd, nullptr);
  EXPECT_EQ(brick_ray_corrections(), before);
  const xs* ray = xsl_find_line(idx, 0);
  ASSERT_NE(ray, nullptr);
  ASSERT_EQ(ray->n, 1);  // the ray is as it was
  EXPECT_EQ(ray->x[0], -0.5);
  cut_of(b);
  EXPECT_GT(brick_ray_corrections(), before);
}

// The cut one item describes: its sides, plane, edges and states.
void expect_same_cut(const MFW& got, const MFW& want) {
  EXPECT_EQ(std::memcmp(got.side, want.side, sizeof want.side), 0);
  EXPECT_EQ(std::memcmp(got.normal, want.normal, sizeof want.normal), 0);
  EXPECT_EQ(got.dist, want.dist);
  EXPECT_EQ(std::memcmp(got.edge, want.edge, sizeof want.edge), 0);
  EXPECT_EQ(std::memcmp(got.edge_state, want.edge_state, sizeof want.edge_state), 0);
  EXPECT_EQ(got.state, want.state);
  EXPECT_EQ(got.refresh, want.refresh);
}

TEST_F(BRayParconCut, StoringAPrecutStoresWhatTheCutStores) {
  int32_t key[24];
  BRICK* b = brick_cut_at_a_quarter(key);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->md, nullptr);
  ASSERT_NE(b->md->mr, nullptr);
  const MFW stored = b->md->mr->items[0];
  const std::vector<uint8_t> stored_ctd = ctd_bytes(b->md->ctd);
  ASSERT_FALSE(stored_ctd.empty());
  EXPECT_EQ(store_uncut_brick(b, b->level, BRICK_FLUID), BRICK_FLUID);  // drops the cut
  SPrecut ahead{};
  ASSERT_TRUE(precut_brick(b->level, key, &ahead));
  EXPECT_EQ(store_precut_brick(b, b->level, &ahead), BRICK_PARTIAL);
  EXPECT_EQ(ahead.ctd, nullptr);  // the brick took it over
  EXPECT_EQ(b->state, BRICK_PARTIAL);
  ASSERT_NE(b->md->mr, nullptr);
  expect_same_cut(b->md->mr->items[0], stored);
  EXPECT_EQ(ctd_bytes(b->md->ctd), stored_ctd);
}

// The cut items two lists hold, field by field (a null list holds none).
void expect_same_items(const MR_LIST* got, const MR_LIST* want) {
  ASSERT_EQ(got == nullptr, want == nullptr);
  if (want == nullptr) return;
  ASSERT_EQ(got->count, want->count);
  for (int32_t i = 0; i < want->count; ++i) {
    const MFW& a = got->items[i];
    const MFW& b = want->items[i];
    expect_same_cut(a, b);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.rf.n, b.rf.n);
  }
}

// The precut is made on another thread, as the capture's workers make it,
// and its item list then stored on this one.
TEST_F(BRayParconCut, PrecutMadeOnAnotherThreadStoresTheListTheCutStores) {
  int lists = 0;
  for_each_brick_around_a_sphere([&](BRICK* b, const int32_t* key) {
    ASSERT_NE(update_brick_cut(b, key, b->level, 0), -1);
    ASSERT_NE(b->md, nullptr);
    MR_LIST* in_order = b->md->mr;
    b->md->mr = nullptr;  // kept aside; the store below frees what the brick holds
    const int8_t state = b->state;
    SPrecut ahead{};
    bool made = false;
    std::thread([&] { made = precut_brick(b->level, key, &ahead); }).join();
    ASSERT_TRUE(made);
    EXPECT_EQ(ahead.mr == nullptr, state == BRICK_SOLID || state == BRICK_FLUID);
    store_precut_brick(b, b->level, &ahead);
    EXPECT_EQ(ahead.mr, nullptr);  // the brick took it over
    EXPECT_EQ(b->state, state);
    expect_same_items(b->md->mr, in_order);
    if (b->md->cp != nullptr && b->md->gi >= 0 && b->md->gi < b->md->cp_count) {
      EXPECT_EQ(b->md->cp[b->md->gi].mr, b->md->mr);
    }
    lists += in_order != nullptr ? 1 : 0;
    free_mr_list(&in_order);
  });
  EXPECT_GT(lists, 0);
  EXPECT_EQ(g_log, "");
}

TEST_F(BRayParconCut, DroppingAPrecutGivesBackAllItHeld) {
  int32_t key[24];
  BRICK* b = brick_cut_at_a_quarter(key);
  ASSERT_NE(b, nullptr);
  const int32_t tracking = MemTrackingSwitch.load();
  MemTrackingSwitch = 1;
  const uint32_t before = Count_mem;
  SPrecut ahead{};
  const bool made = precut_brick(b->level, key, &ahead);
  const uint32_t held = Count_mem;
  drop_precut(&ahead);
  const uint32_t after = Count_mem;
  MemTrackingSwitch = tracking;
  ASSERT_TRUE(made);
  EXPECT_GT(held, before);
  EXPECT_EQ(after, before);
  ASSERT_NE(b->md->mr, nullptr);  // the brick keeps its own cut
}

// Wetted area of a sphere summed from the side fractions of its cut bricks.
double sphere_wetted_area(int n) {
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = setup.n[1] = setup.n[2] = n;
  EXPECT_TRUE(testsupport::build_box_mesh(setup));
  const double centre[3] = {0.5, 0.5, 0.5};
  testsupport::add_solid_sphere(0, centre, 0.3);
  const double h = 1.0 / n;
  double area = 0;
  for (int32_t k = 0; k < n; ++k)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        BRICK* b = testsupport::box_brick(i, j, k);
        int32_t key[24];
        testsupport::brick_key(b, key);
        SCut c;
        calc_brick_cut(b, b->level, key, &c.kind, c.sides, c.plane, c.fractions, c.states, nullptr);
        if (c.kind <= 0) continue;
        double sum = 0;
        for (int a = 0; a < 3; ++a) sum += std::pow((c.sides[2 * a + 1] - c.sides[2 * a]) * h * h, 2);
        area += std::sqrt(sum);
      }
  testsupport::free_box_mesh();
  return area;
}

TEST_F(BRayParconCut, SphereWettedAreaConverges) {
  const double exact = 4 * M_PI * 0.3 * 0.3;
  const double coarse = std::fabs(sphere_wetted_area(20) - exact) / exact;
  const double fine = std::fabs(sphere_wetted_area(40) - exact) / exact;
  RecordProperty("error20", std::to_string(coarse));
  RecordProperty("error40", std::to_string(fine));
  EXPECT_LT(coarse, 0.02);
  EXPECT_LE(fine, coarse / 2);
}

}  // namespace
