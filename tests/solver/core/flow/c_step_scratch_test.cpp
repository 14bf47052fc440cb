// The step's scratch store: within a step a block handed back serves a
// later request that fits it, zero-filled as new; idle blocks stay for the
// next step but give way to any other large heap request, so that they never
// add to the peak; nothing idle survives a release or a mesh change, and a
// block out over a mesh change or the step's end goes to the heap. Outside a
// step no block is handed out or kept.
#include "solver/core/flow/c_step_scratch.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"

namespace {

class StepScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_drop();
    MemTrackingSwitch.store(1);
    held_before_ = Count_mem;
    scratch_open_step();
  }
  void TearDown() override {
    scratch_close_step();
    scratch_drop();
    // Everything the store took from the heap went back.
    EXPECT_EQ(Count_mem, held_before_);
    MemTrackingSwitch.store(0);
  }
  static double* TakeDoubles(uint64_t n) { return static_cast<double*>(scratch_take(n * sizeof(double), mem__Unknown)); }
  uint32_t held_before_ = 0;
};

TEST_F(StepScratchTest, HandedBackBlockServesFittingRequestZeroFilled) {
  double* a = TakeDoubles(1000);
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 1000; ++i) a[i] = 1.0 + i;
  double* kept = a;
  scratch_give(&a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(scratch_figures().idle, 1);

  // Smaller by less than a fifth: the same block, cleared.
  double* b = TakeDoubles(900);
  EXPECT_EQ(b, kept);
  for (int i = 0; i < 900; ++i) ASSERT_EQ(b[i], 0.0) << i;
  // Nothing idle is left for a second request of the size.
  double* c = TakeDoubles(900);
  EXPECT_NE(c, kept);
  scratch_give(&b), scratch_give(&c);

  // Far smaller or larger requests get blocks of their own; the large one
  // first gives the two idle blocks back to make room for it.
  double* small = TakeDoubles(100);
  EXPECT_EQ(scratch_figures().blocks, 3);
  double* large = TakeDoubles(2000);
  EXPECT_NE(small, kept);
  // The heap may hand the large block the place of the two it was given
  // back, so only the counts tell that it is a block of its own.
  EXPECT_NE(large, small);
  EXPECT_EQ(scratch_figures().blocks, 2);
  EXPECT_EQ(scratch_figures().idle, 0);
  scratch_give(&small), scratch_give(&large);
}

TEST_F(StepScratchTest, ReleaseFreesIdleBlocksOnlyAndEmptyRequestsTakeNothing) {
  EXPECT_EQ(scratch_take(0, mem__Unknown), nullptr);
  double* out = TakeDoubles(64);
  double* idle = TakeDoubles(64);
  scratch_give(&idle);
  scratch_release_idle();
  const SStepScratchFigures f = scratch_figures();
  EXPECT_EQ(f.blocks, 1);
  EXPECT_EQ(f.idle, 0);
  out[63] = 5.0;  // still ours
  scratch_give(&out);
  scratch_give(&out);  // null: nothing
  EXPECT_EQ(scratch_figures().idle, 1);
}

TEST_F(StepScratchTest, MeshChangeDropsIdleBlocksAndFreesBlocksOutOverIt) {
  double* out = TakeDoubles(500);
  double* idle = TakeDoubles(500);
  scratch_give(&idle);
  note_mesh_change();
  // The first request of the new mesh finds nothing of the old one.
  double* fresh = TakeDoubles(500);
  SStepScratchFigures f = scratch_figures();
  EXPECT_EQ(f.blocks, 1);
  EXPECT_EQ(f.idle, 0);
  // The block out over the change goes to the heap, not into the store.
  scratch_give(&out);
  f = scratch_figures();
  EXPECT_EQ(f.blocks, 1);
  EXPECT_EQ(f.idle, 0);
  scratch_give(&fresh);
  EXPECT_EQ(scratch_figures().idle, 1);
}

TEST_F(StepScratchTest, IdleBlocksServeTheNextStepAndNothingIsHandedOutBetweenSteps) {
  double* out = TakeDoubles(300);
  double* idle = TakeDoubles(300);
  double* kept = idle;
  scratch_give(&idle);
  scratch_close_step();
  EXPECT_EQ(scratch_figures().idle, 1);
  // Handed back after the step: to the heap.
  scratch_give(&out);
  EXPECT_EQ(scratch_figures().blocks, 1);
  // Between steps a take is a plain allocation and goes back at once.
  double* plain = TakeDoubles(300);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(plain, kept);
  EXPECT_EQ(plain[299], 0.0);
  scratch_give(&plain);
  EXPECT_EQ(scratch_figures().blocks, 1);
  // The next step takes the idle block again.
  scratch_open_step();
  double* again = TakeDoubles(300);
  EXPECT_EQ(again, kept);
  scratch_give(&again);
}

// Any large heap request, through the tracked allocator or announced, first
// gives back as many idle bytes: the smallest idle block that covers it, or
// else the largest ones, so that few blocks are lost. Small requests leave
// the idle blocks alone.
TEST_F(StepScratchTest, IdleBlocksGiveWayToOtherLargeRequests) {
  double* small = TakeDoubles(100);    // 800 bytes
  double* medium = TakeDoubles(1000);  // 8000 bytes
  double* large = TakeDoubles(4000);   // 32000 bytes
  scratch_give(&small), scratch_give(&medium), scratch_give(&large);
  ASSERT_EQ(scratch_figures().idle, 3);

  void* tiny = m_malloc(512, mem__Unknown);
  EXPECT_EQ(scratch_figures().idle, 3);
  m_free(&tiny);

  // 6000 bytes: the 8000-byte block covers it and goes.
  void* other = m_malloc(6000, mem__Unknown);
  SStepScratchFigures f = scratch_figures();
  EXPECT_EQ(f.idle, 2);
  EXPECT_EQ(f.idle_bytes, 800u + 32000u);
  m_free(&other);

  // 40000 bytes announced: nothing covers it, so the largest goes first,
  // then the next, until it is covered or nothing is idle.
  scratch_make_room(40000);
  EXPECT_EQ(scratch_figures().idle, 0);

  // A block of the store's own that fits nothing idle makes room the same way.
  double* a = TakeDoubles(4000);
  scratch_give(&a);
  double* b = TakeDoubles(2000);  // 16000 bytes: the 32000-byte block does not fit it
  f = scratch_figures();
  EXPECT_EQ(f.idle, 0);
  EXPECT_EQ(f.blocks, 1);
  scratch_give(&b);
}

TEST_F(StepScratchTest, BlockNotFromStoreGoesToHeap) {
  void* plain = m_malloc(256, mem__Unknown);
  ASSERT_NE(plain, nullptr);
  scratch_give(&plain);
  EXPECT_EQ(plain, nullptr);
  EXPECT_EQ(scratch_figures().blocks, 0);
}

}  // namespace
