// The capture's whole-mesh refiners. The 2-D symmetry check: in a
// two-dimensional task both brick layers across the thickness end up
// refined alike, the new bricks are captured in every geometry, and the log
// says what was done. The refiner of periodic models: a fully open side
// facing finer bricks that are only partly open is refined.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/3d_RefUnref.h"
#include "capture/brick.h"
#include "capture/c_mesh_settings_base.h"
#include "capture/s_global.h"
#include "common/geometry/c_ray_collector.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "platform/win/wtext.h"
#include "support/box_mesh.h"

namespace {

constexpr int kTaskAxis = 2;  // the thickness runs along z

int collect(BRICK* brick, void* leaves) {
  static_cast<std::vector<BRICK*>*>(leaves)->push_back(brick);
  return 1;
}

std::vector<BRICK*> leaves() {
  std::vector<BRICK*> found;
  scan_mesh(collect, &found, SCAN_LEAVES);
  return found;
}

// A 2 x 2 x 1 box of unit bricks, the stack at level 3, a solid block
// over x < 0.3 in geometry 0 and every other line of every geometry known
// empty, as the capture leaves the stack once its rays are cast.
class SymmetryCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("symmetry_check_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    slv_log_set_run_path(qv::from_utf8((folder_ / "cpt.stdout").string()));
  }
  void TearDown() override {
    RayCollector.Clear();
    MeshSettings.clear();
    testsupport::free_box_mesh();
    I_arr[93] = 0;
    Periodic[0] = 0;
    cpt_abort_flag = 0;
    slv_log_reset();
    std::filesystem::remove_all(folder_);
  }

  using Box = std::array<double, 6>;
  static constexpr Box kLowSolid = {-1.0, 0.3, -1.0, 3.0, -1.0, 2.0};

  void Build(int32_t geometries, const std::vector<Box>& solids = {kLowSolid}) {
    testsupport::SBoxMeshSetup setup;
    setup.n[0] = setup.n[1] = 2;
    setup.box[1] = setup.box[3] = 2.0;
    setup.level = 3;
    setup.geometries = geometries;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    MeshSettings.assign(1, SCaptureMeshSettings{});
    cpt_abort_flag = 0;
    ASSERT_EQ(prepare_capture_bricks(), 1);
    for (const Box& solid : solids) testsupport::add_solid_box(0, solid.data());
    for (int32_t g = 0; g < geometries; ++g) testsupport::know_every_line(g);
    switch_mesh_geometry(0);
    for (BRICK* b : leaves()) capture_brick(b);
    I_arr[93] = kTaskAxis + 1;
  }

  static void Refine(BRICK* brick) {
    refine_mark(brick) = CPT_REFINE_MARK;
    refine_brick_balanced(brick, nullptr);
    for (BRICK* b : leaves()) cut_new_brick(b, nullptr);
  }

  std::string Log() const {
    std::ifstream in(folder_ / "cpt.stdout", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static bool LayersAlike() {
    for (BRICK* b : leaves()) {
      const int32_t position[3] = {b->ix, b->iy, b->iz};
      int32_t key[BRICK_KEY_SIZE];
      position_to_key(b->level, position, key);
      BRICK* across[4];
      if (get_side_bricks(b, key, 2 * kTaskAxis, across) == 4) return false;
    }
    return true;
  }

  std::filesystem::path folder_;
};

TEST_F(SymmetryCheck, LayersRefinedAlikeAreLeftAsTheyAre) {
  Build(1);
  Refine(testsupport::box_brick(0, 0, 0));
  const int32_t cells = TotalCells;
  check_2d_symmetry();
  EXPECT_EQ(TotalCells, cells);
  EXPECT_EQ(Log(), "Check for symmetry in 2D plane...OK\n");
}

TEST_F(SymmetryCheck, ThreeDimensionalTaskIsNotChecked) {
  Build(1);
  I_arr[93] = 0;
  Refine(testsupport::box_brick(0, 0, 0));
  Refine(&testsupport::box_brick(0, 0, 0)->next[0]);
  const int32_t cells = TotalCells;
  check_2d_symmetry();
  EXPECT_EQ(TotalCells, cells);
  EXPECT_EQ(Log(), "");
}

// A refined brick of the lower layer makes the one above it refine too;
// the new bricks are captured from their rays, none stays undetermined.
TEST_F(SymmetryCheck, FinerLowerLayerRefinesTheUpperOne) {
  Build(1);
  BRICK* parent = testsupport::box_brick(0, 0, 0);
  Refine(parent);
  Refine(&parent->next[0]);
  ASSERT_TRUE(parent->next[4].is_leaf());
  ASSERT_FALSE(LayersAlike());
  check_2d_symmetry();
  EXPECT_FALSE(parent->next[4].is_leaf());
  EXPECT_TRUE(LayersAlike());
  EXPECT_EQ(cpt_abort_flag, 0);
  for (BRICK* b : leaves()) EXPECT_NE(b->state, BRICK_TO_COMPUTE);
  // x < 0.3 is solid: each new child is captured as the one below it.
  for (int c = 0; c < 8; ++c) EXPECT_EQ(parent->next[4].next[c].state, parent->next[0].next[c].state) << c;
  EXPECT_EQ(parent->next[4].next[0].state, BRICK_SOLID);
  EXPECT_EQ(parent->next[4].next[1].state, BRICK_PARTIAL);
  EXPECT_EQ(Log(),
            "Check for symmetry in 2D plane...\n"
            "WARNING!!! Mesh has assymmetry in 2D plane!!!\n"
            "2 iterations was made to make symmetric plane\n");
}

// With a second geometry the bricks made by the check are captured in it
// too, geometry 0 is current again and the leaves are numbered in order.
TEST_F(SymmetryCheck, NewBricksAreCapturedInEveryGeometry) {
  Build(2);
  BRICK* parent = testsupport::box_brick(1, 1, 0);
  Refine(parent);
  switch_mesh_geometry(1);
  for (BRICK* b : leaves()) capture_brick(b);
  switch_mesh_geometry(0);
  Refine(&parent->next[0]);
  check_2d_symmetry();
  EXPECT_EQ(Geometries.current, 0);
  int32_t number = 0;
  for (BRICK* b : leaves()) EXPECT_EQ(b->cell, number++);
  switch_mesh_geometry(1);
  for (BRICK* b : leaves()) EXPECT_EQ(b->state, BRICK_FLUID) << "geometry 1 holds no solid";
  switch_mesh_geometry(0);
}

// The base brick (0,0,0) is refined, so that its x-lower children face,
// across the periodic x ends, the upper side of brick (1,0,0).
struct SBbFaceCase {
  const char* name;
  std::vector<std::array<double, 6>> solids;
  bool periodic;
  bool refines_next_brick;  // brick (1,0,0) is refined
  const char* log;
};

TEST_F(SymmetryCheck, BbFaceRefinerTakesOpenSidesFacingPartlyOpenFinerBricks) {
  const std::array<double, 6> kSheet = {1.0, 1.2, -1.0, 3.0, -1.0, 2.0};
  const std::array<double, 6> kInnerSheet = {0.6, 0.7, -1.0, 3.0, -1.0, 2.0};
  const SBbFaceCase cases[] = {
      // a fluid brick whose upper side faces the cut children at the far end
      {"fluid", {kLowSolid}, true, true, "BB faces situations refiner...OK  (1 bricks refined)\n"},
      // without the periodic wrap the same side faces nothing
      {"not periodic", {kLowSolid}, false, false, "BB faces situations refiner...OK  (no bricks refined)\n"},
      // a cut brick qualifies by its side that is wholly open
      {"cut, open side", {kLowSolid, kSheet}, true, true, "BB faces situations refiner...OK  (1 bricks refined)\n"},
      // finer bricks open on the sides facing their neighbours mark nothing
      {"open finer sides", {kInnerSheet}, true, false, "BB faces situations refiner...OK  (no bricks refined)\n"},
  };
  for (const SBbFaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Build(1, c.solids);
    I_arr[93] = 0;
    Refine(testsupport::box_brick(0, 0, 0));
    slv_log_reset();
    slv_log_set_run_path(qv::from_utf8((folder_ / "cpt.stdout").string()));
    std::filesystem::remove(folder_ / "cpt.stdout");
    Periodic[0] = c.periodic ? 1 : 0;
    refine_bb_face_situations();
    EXPECT_EQ(!testsupport::box_brick(1, 0, 0)->is_leaf(), c.refines_next_brick);
    EXPECT_TRUE(testsupport::box_brick(0, 1, 0)->is_leaf()) << "its open sides face bricks of its own level";
    for (BRICK* b : leaves()) EXPECT_NE(b->state, BRICK_TO_COMPUTE);
    EXPECT_EQ(Log(), c.log);
    Periodic[0] = 0;
    RayCollector.Clear();
    MeshSettings.clear();
    testsupport::free_box_mesh();
  }
}

}  // namespace
