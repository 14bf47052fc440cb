// The channel passes: their progress steps, the fields they clear, the
// level marks of the children they make, and the refinement at openings.
#include <gtest/gtest.h>

#include "capture/3d_RefUnref.h"
#include "capture/3d_volref2.h"
#include "capture/brick.h"
#include "capture/c_capture_geometries.h"
#include "capture/c_mesh_settings_base.h"
#include "capture/progress_counter.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/sparse_x_stack.h"
#include "fake_items.h"
#include "services/fake_host.h"
#include "support/box_mesh.h"
#include "capture_box.h"

namespace {

// Over 200 bricks the 51 steps fall every 4 bricks: a brick number reports
// when it reaches the next step and moves past every step it reached.
TEST(ProgressCounter, StepsAdvancePastEveryThresholdReached) {
  ProgressCounter.Begin(200);
  ProgressSteps* steps = ProgressCounter.Steps();
  ASSERT_NE(steps, nullptr);
  struct Case {
    int32_t number, next;
  } cases[] = {{0, 1}, {1, 1}, {3, 1}, {4, 2}, {41, 11}, {40, 11}, {199, 50}, {200, 50}};
  for (const Case& c : cases) {
    progress_step(steps, c.number);
    EXPECT_EQ(steps->next, c.next) << c.number;
  }
  EXPECT_DOUBLE_EQ(steps->fraction[25], 0.5);
  ProgressCounter.End();
  EXPECT_EQ(ProgressCounter.Steps(), nullptr);
  progress_step(nullptr, 5);  // a pass without a counter reports nothing
}

class ChannelPasses : public ::testing::Test {
 protected:
  void SetUp() override { cpttest::PrepareCaptureBox(2, 1, 1, 3); }
  void TearDown() override {
    cpt_channel_refinement = 0;
    cpttest::ReleaseCaptureBox();
  }
};

// Without a channel setting switched on the passes only clear the marks
// and pass stamps, of parents and leaves alike, and report success.
TEST_F(ChannelPasses, WithoutChannelSettingsOnlyClearTheMarks) {
  BRICK* parent = testsupport::box_brick(0, 0, 0);
  refine_brick(parent, nullptr);
  refine_mark(parent) = CPT_REFINE_MARK;
  refine_mark(&parent->next[3]) = CPT_REFINE_MARK;
  set_channel_pass(&parent->next[3], 2);
  const int32_t cells = TotalCells;
  MeshSettings[0].ncr_on = 0;
  MeshSettings[0].ncr_level = 2;
  EXPECT_TRUE(refine_fluid_channels());
  EXPECT_EQ(refine_mark(parent), 0);
  EXPECT_EQ(refine_mark(&parent->next[3]), 0);
  EXPECT_EQ(channel_pass(&parent->next[3]), 0);
  EXPECT_EQ(TotalCells, cells);
}

// While the channel passes run a child's level mark is its parent's plus
// one; otherwise the child keeps its parent's.
TEST_F(ChannelPasses, ChildrenOfChannelRefinementRaiseTheirLevelMark) {
  BRICK* a = testsupport::box_brick(0, 0, 0);
  BRICK* b = testsupport::box_brick(1, 0, 0);
  mark_level(a) = 1;
  mark_level(b) = 1;
  cpt_channel_refinement = 1;
  refine_brick(a, nullptr);
  cpt_channel_refinement = 0;
  refine_brick(b, nullptr);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(mark_level(&a->next[c]), 2) << c;
    EXPECT_EQ(mark_level(&b->next[c]), 1) << c;
  }
}

// Column x = 0 of a 2 x 8 row of base bricks is split to level 1, and a
// channel runs along y in it between walls at y = 1.25 and y = 6.75; the
// base brick (1, 1) beside it holds a wall at y = 1.25 too.
class OpeningsBesideAChannel : public ::testing::Test {
 protected:
  class Project : public fake::Project {
   public:
    explicit Project(IUnknown* face) : fake::Project(nullptr), face_(face) {}
    ~Project() override {
      if (face_ != nullptr) face_->Release();
    }
    HRESULT GetOpenings(IQVCollection** openings) override {
      if (face_ == nullptr) return E_FAIL;
      face_->AddRef();
      *openings = new cpttest::Collection({face_});
      return S_OK;
    }

   private:
    IUnknown* face_;
  };

  void SetUp() override {
    cpttest::PrepareCaptureBox(2, 8, 1, 3);
    CaptureGeometries.records.assign(1, CCaptureGeometry{});
    CaptureGeometries.records[0].rays_level = xsl.level;  // no surface to cast
    ChannelPass = SChannelPass{};
    ChannelPass.triangle_mode = false;
    for (int j = 0; j < 8; ++j) {
      BRICK* left = testsupport::box_brick(0, j, 0);
      testsupport::box_brick(1, j, 0)->state = BRICK_FLUID;
      refine_brick(left, nullptr);
      for (int c = 0; c < 8; ++c) {
        left->next[c].state = BRICK_FLUID;
        mark_level(&left->next[c]) = 1;
      }
    }
    for (int c : {0, 1, 4, 5}) AddWall(&testsupport::box_brick(0, 1, 0)->next[c], +1.0, 0.0);
    for (int c : {2, 3, 6, 7}) AddWall(&testsupport::box_brick(0, 6, 0)->next[c], -1.0, 0.0);
    AddWall(Beside(), +1.0, 0.25);
  }
  void TearDown() override {
    CaptureGeometries.clear();
    ChannelPass = SChannelPass{};
    cpttest::ReleaseCaptureBox();
  }
  static BRICK* Beside() { return testsupport::box_brick(1, 1, 0); }
  // A wall across y, `offset` from the brick's centre towards its fluid.
  static void AddWall(BRICK* brick, double ny, double offset) {
    brick->state = BRICK_PARTIAL;
    cut_kind(brick) = 1;
    MFW cut{};
    for (double& side : cut.side) side = 0.5;
    cut.normal[1] = ny;
    cut.dist = offset;
    ASSERT_EQ(add_md_mr(brick, cut, BRICK_PARTIAL, 0), 1);
  }
  static IUnknown* Opening(double x0, double x1) {
    return new cpttest::PlaneFace(1, SFaceBox{{x0, 1.25, 0.0}, {x1, 1.25, 1.0}});
  }
};

// An opening on the wall of the brick beside the refined channel bricks
// refines that brick to their level; an opening elsewhere, or a project
// without openings, changes nothing.
TEST_F(OpeningsBesideAChannel, BrickAtAnOpeningTakesTheChannelsLevel) {
  struct Case {
    const char* id;
    IUnknown* face;
    bool refined;
  } cases[] = {{"no openings", nullptr, false}, {"an opening far off", Opening(4.0, 5.0), false},
               {"an opening on the wall", Opening(1.0, 2.0), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto project = qv::ComPtr<Project>::attach(new Project(c.face));
    EXPECT_TRUE(refine_at_openings(project.get()));
    EXPECT_EQ(!Beside()->is_leaf(), c.refined);
    EXPECT_EQ(cpt_abort_flag, 0);
  }
  EXPECT_EQ(Beside()->next[0].state, BRICK_FLUID) << "the new bricks are captured";
}

}  // namespace
