// The capture's brick fields, brick capture, criteria and balanced
// refinement on small box meshes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "capture/3d_RefUnref.h"
#include "capture/brick.h"
#include "capture/c_capture_geometries.h"
#include "capture/c_mesh_settings_base.h"
#include "capture/s_global.h"
#include "capture/sw_form.h"
#include "capture/trianglesmap.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/sparse_x_stack.h"
#include "support/box_mesh.h"
#include "capture_box.h"

namespace {

TEST(CaptureBrickFields, ShareTheRecordWithoutDisturbingEachOther) {
  BRICK brick{};
  brick.criterion = -1.0;
  clear_capture_fields(&brick);
  set_settings_index(&brick, 300);
  set_channel_pass(&brick, 7);
  refine_mark(&brick) = CPT_REFINE_MARK;
  cut_kind(&brick) = -1;
  EXPECT_EQ(settings_index(&brick), 300);
  EXPECT_EQ(channel_pass(&brick), 7);
  EXPECT_EQ(brick.mark, 50);
  EXPECT_EQ(cut_kind(&brick), -1);
}

TEST(CaptureBrick, CutKindByCellCount) {
  struct Case {
    int32_t cells, flag;
    int8_t state, expected;
  } cases[] = {{1, 0, -1, -1}, {1, 0, 0, 0}, {2, 0, 1, 1}, {2, 1, 1, 6}, {2, 2, 2, 6},
               {3, 0, 1, 3},   {4, 0, 1, 5}, {7, 0, 2, 5}, {0, 0, 1, 5}};
  for (const Case& c : cases)
    EXPECT_EQ(cut_kind_for_cells(c.cells, c.flag, c.state), c.expected) << c.cells << " " << c.flag;
}

TEST(CaptureGeometry, CriteriaListsByKind) {
  struct Case {
    int32_t kind;
    std::vector<int32_t> cells, triangulation;
  } cases[] = {{0, {1}, {2, 4, 6}}, {1, {1}, {4}}, {2, {}, {}}, {3, {1}, {2, 4, 6}}, {7, {}, {}}};
  for (const Case& c : cases) {
    CCaptureGeometry g;
    g.triangulation_criteria = {9};
    g.set_criteria_lists(c.kind);
    EXPECT_EQ(g.cell_criteria, c.cells) << c.kind;
    EXPECT_EQ(g.triangulation_criteria, c.triangulation) << c.kind;
  }
}

class CaptureOnBox : public ::testing::Test {
 protected:
  void SetUp() override { cpttest::PrepareCaptureBox(4, 2, 2, 3); }
  void TearDown() override { cpttest::ReleaseCaptureBox(); }
};

TEST_F(CaptureOnBox, PreparedBricksAreUndeterminedWithGlobalSettings) {
  EXPECT_EQ(TotalCells, 16);
  BRICK* b = testsupport::box_brick(3, 1, 1);
  EXPECT_EQ(b->state, BRICK_TO_COMPUTE);
  EXPECT_EQ(settings_index(b), 0);
  EXPECT_EQ(refine_mark(b), 0);
}

// A marked brick next to a coarser neighbour refines that neighbour first:
// no face ever joins levels more than one apart.
TEST_F(CaptureOnBox, BalancedRefinementRefinesCoarserNeighboursFirst) {
  BRICK* b = testsupport::box_brick(1, 0, 0);
  refine_mark(b) = CPT_REFINE_MARK;
  ASSERT_EQ(refine_brick_balanced(b, nullptr), 1);
  BRICK* child = &b->next[0];  // touches base brick (0, 0, 0) across x
  EXPECT_EQ(child->state, BRICK_TO_COMPUTE);
  refine_mark(child) = CPT_REFINE_MARK;
  ASSERT_EQ(refine_brick_balanced(child, nullptr), 1);
  EXPECT_FALSE(testsupport::box_brick(0, 0, 0)->is_leaf()) << "the coarser x neighbour is refined first";
  EXPECT_TRUE(testsupport::box_brick(3, 0, 0)->is_leaf());
  // The child's other neighbours are its siblings or lie outside the domain.
  EXPECT_EQ(TotalCells, 16 + 7 * 3);
}

TEST_F(CaptureOnBox, UnmarkedBrickIsLeftAloneFromOutside) {
  BRICK* b = testsupport::box_brick(2, 1, 0);
  ASSERT_EQ(refine_brick_balanced(b, nullptr), 1);
  EXPECT_TRUE(b->is_leaf());
  EXPECT_EQ(TotalCells, 16);
}

TEST_F(CaptureOnBox, RefinementStopsAtTheStacksDeepestLevel) {
  BRICK* b = testsupport::box_brick(0, 0, 0);
  for (int level = 0; level < 3; ++level) {
    refine_mark(b) = CPT_REFINE_MARK;
    refine_brick_balanced(b, nullptr);
    ASSERT_FALSE(b->is_leaf());
    b = &b->next[7];
  }
  refine_mark(b) = CPT_REFINE_MARK;
  EXPECT_EQ(refine_brick_balanced(b, nullptr), 1);
  EXPECT_TRUE(b->is_leaf());
}

// A solid box captured through the rays: whole bricks inside are solid,
// outside fluid, and a brick the surface crosses is cut once.
TEST_F(CaptureOnBox, CaptureClassifiesBricksFromTheRays) {
  const double solid[6] = {-1.0, 1.5, -1.0, 3.0, -1.0, 3.0};
  testsupport::add_solid_box(0, solid);
  EXPECT_EQ(capture_brick(testsupport::box_brick(0, 0, 0)), BRICK_SOLID);
  EXPECT_EQ(cut_kind(testsupport::box_brick(0, 0, 0)), -1);
  EXPECT_EQ(capture_brick(testsupport::box_brick(3, 1, 1)), BRICK_FLUID);
  EXPECT_EQ(cut_kind(testsupport::box_brick(3, 1, 1)), 0);
  EXPECT_EQ(capture_brick(testsupport::box_brick(1, 0, 0)), BRICK_PARTIAL);
  EXPECT_EQ(cut_kind(testsupport::box_brick(1, 0, 0)), 1);
}

// A captured brick with per-geometry copies of its cut data is refined:
// the parent gives up its data once, and releasing the mesh frees every
// record once.
TEST(CaptureRefinement, RefinedCapturedBrickOfSeveralGeometriesReleasesCleanly) {
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = 2;
  setup.level = 2;
  setup.geometries = 2;
  setup.box[1] = 2.0;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  MeshSettings.assign(1, SCaptureMeshSettings{});
  cpt_abort_flag = 0;
  ASSERT_EQ(prepare_capture_bricks(), 1);
  const double solid[6] = {-1.0, 0.75, -1.0, 2.0, -1.0, 2.0};
  testsupport::add_solid_box(0, solid);
  BRICK* b = testsupport::box_brick(0, 0, 0);
  ASSERT_EQ(capture_brick(b), BRICK_PARTIAL);
  ASSERT_NE(b->md->ctd, nullptr);
  refine_mark(b) = CPT_REFINE_MARK;
  refine_brick_balanced(b, nullptr);
  ASSERT_FALSE(b->is_leaf());
  EXPECT_EQ(b->md, nullptr);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(b->next[c].state, BRICK_TO_COMPUTE);
  EXPECT_EQ(capture_brick(&b->next[0]), BRICK_SOLID);
  MeshSettings.clear();
  testsupport::free_box_mesh();
}

TEST_F(CaptureOnBox, CellCriterionRefinesMultiplyCutBricksBelowTheSettingsLevel) {
  CaptureGeometries.records.assign(1, CCaptureGeometry{});
  CaptureGeometries.records[0].set_criteria_lists(0);
  MeshSettings[0].capture_level = 2;
  BRICK* b = testsupport::box_brick(1, 1, 1);
  b->state = BRICK_PARTIAL;
  cut_kind(b) = 1;
  EXPECT_FALSE(needs_cell_refinement(b));
  for (int8_t kind : {3, 5, 6}) {
    cut_kind(b) = kind;
    EXPECT_TRUE(needs_cell_refinement(b)) << int(kind);
  }
  MeshSettings[0].capture_level = 0;
  EXPECT_FALSE(needs_cell_refinement(b));
  CaptureGeometries.clear();
}

// The capture of every undetermined leaf (the uncut check read off the
// rays' marks, the rest cut ahead or in order, in blocks of 16,384 leaves)
// gives every brick what capturing the bricks one by one in leaf order
// gives it: over 24 x 24 x 40 bricks around a sphere, with a crossing
// before the domain on the z ray through the first corner, which the first
// brick's cut corrects while the blocks after it were not yet checked.
TEST(CaptureLeaves, CaptureInBlocksGivesWhatTheCutInOrderGives) {
  const auto prepare = [] {
    cpttest::PrepareCaptureBox(24, 24, 40, 0);
    const double centre[3] = {11.3, 12.6, 21.1}, box[6] = {3.0, 20.0, 4.0, 9.0, 30.0, 35.0};
    testsupport::add_solid_sphere(0, centre, 8.3);
    testsupport::add_solid_box(0, box);
    const int32_t corner[3] = {0, 0, 0};
    testsupport::set_ray(0, 2, corner, {-0.5});
  };
  struct SCaptured {
    int8_t state, kind;
  };
  const auto captured = [] {
    std::vector<SCaptured> out;
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) out.push_back({b->state, cut_kind(b)});
    return out;
  };
  prepare();
  const int64_t corrections = brick_ray_corrections();
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) capture_brick(b);
  ASSERT_GT(brick_ray_corrections(), corrections);
  const std::vector<SCaptured> in_order = captured();
  cpttest::ReleaseCaptureBox();

  prepare();
  CaptureGeometries.records.assign(1, CCaptureGeometry{});
  CaptureGeometries.records[0].rays_level = xsl.level;  // the rays are there: nothing to cast
  ASSERT_TRUE(capture_undetermined_bricks());
  const std::vector<SCaptured> in_blocks = captured();
  ASSERT_EQ(in_blocks.size(), in_order.size());
  int partial = 0;
  for (size_t i = 0; i < in_order.size(); ++i) {
    EXPECT_EQ(in_blocks[i].state, in_order[i].state) << "leaf " << i;
    EXPECT_EQ(in_blocks[i].kind, in_order[i].kind) << "leaf " << i;
    partial += in_order[i].state == BRICK_PARTIAL ? 1 : 0;
  }
  EXPECT_GT(partial, 0);
  CaptureGeometries.clear();
  cpttest::ReleaseCaptureBox();
}

// Thin walls: after base brick (0, 0, 0) is refined, the walk refines the
// bricks that share a sheet z = 0.5 with a refined neighbour, brick after
// brick along the sheet; bricks without the sheet, or whose part of the
// sheet does not reach the refined neighbour, stay as they are.
TEST_F(CaptureOnBox, NeighbourWalkCarriesTheRefinementAlongAThinWall) {
  const struct {
    const char* name;
    double x0, x1;            // the sheet's extent along x (y 0.1..0.9)
    bool refined[4];          // base bricks (i, 0, 0) afterwards
  } cases[] = {
      {"sheet through the row", 0.1, 3.9, {true, true, true, true}},
      {"sheet stopping short of the refined brick", 1.1, 3.9, {true, false, false, false}},
      {"sheet in the refined brick only", 0.1, 0.9, {true, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cpttest::ReleaseCaptureBox();
    cpttest::PrepareCaptureBox(4, 2, 2, 3);
    const std::vector<double> sheet = {c.x0, 0.1, 0.5, c.x1, 0.1, 0.5, c.x1, 0.9, 0.5,
                                       c.x0, 0.1, 0.5, c.x1, 0.9, 0.5, c.x0, 0.9, 0.5};
    CaptureGeometries.records.assign(1, CCaptureGeometry{});
    TrianglesMap& map = CaptureGeometries.records[0].map;
    map.Init(sheet.data(), 2);
    ASSERT_TRUE(map.Setup(17));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(needs_neighbour_refinement(map, testsupport::box_brick(i, 0, 0)));
    BRICK* first = testsupport::box_brick(0, 0, 0);
    refine_mark(first) = CPT_REFINE_MARK;
    ASSERT_EQ(refine_brick_balanced(first, nullptr), 1);
    EXPECT_FALSE(needs_neighbour_refinement(map, testsupport::box_brick(0, 1, 0))) << "no sheet there";
    ASSERT_TRUE(refine_by_neighbours());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(!testsupport::box_brick(i, 0, 0)->is_leaf(), c.refined[i]) << i;
    for (const auto& ijk : {std::array<int, 3>{0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {3, 1, 0}})
      EXPECT_TRUE(testsupport::box_brick(ijk[0], ijk[1], ijk[2])->is_leaf());
    CaptureGeometries.clear();
  }
}

}  // namespace
