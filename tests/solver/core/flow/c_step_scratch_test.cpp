// The step's scratch store: within a step a block handed back serves a
// later request that fits it, zero-filled as new; idle blocks stay for the
// next step but give way, the largest first, to a large heap request that
// would carry the heap past the most it has held, so that beyond the small
// ones (which go when three steps leave them idle) they never add to the
// peak; nothing idle survives a release or a mesh change, and a block out
// over a mesh change or the step's end goes to the heap. Outside a step no
// block is handed out or kept.
#include "solver/core/flow/c_step_scratch.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/mesh/3d_brick.h"
#include "common/runtime/m_alloc.h"
#include "support/thread_count.h"

namespace {

// The heap as the store sees it: the bytes tracked since the test began,
// plus what the test says the rest of the process holds. The tracked count
// is the process's own and carries whatever code run before left in it
// (a block freed while tracking that was taken while not tracking takes it
// below zero, where the unsigned count wraps), so the gauge counts from
// the test's start, in the count's own modular arithmetic.
uint32_t TrackedFrom = 0;
uint64_t OtherHeap = 0;
uint64_t tracked_heap() { return uint64_t{static_cast<uint32_t>(Count_mem - TrackedFrom)} + OtherHeap; }

class StepScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_drop();
    MemTrackingSwitch.store(1);
    held_before_ = Count_mem;
    TrackedFrom = Count_mem;
    OtherHeap = 0;
    scratch_set_heap_gauge(tracked_heap);
    scratch_open_step();
  }
  void TearDown() override {
    scratch_close_step();
    scratch_drop();
    scratch_set_heap_gauge(nullptr);
    // Everything the store took from the heap went back.
    EXPECT_EQ(Count_mem, held_before_);
    MemTrackingSwitch.store(0);
  }
  static double* TakeDoubles(uint64_t n) { return static_cast<double*>(scratch_take(n * sizeof(double), mem__Unknown)); }
  uint32_t held_before_ = 0;
};

TEST_F(StepScratchTest, HandedBackBlockServesFittingRequestZeroFilled) {
  double* a = TakeDoubles(4000);
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 4000; ++i) a[i] = 1.0 + i;
  double* kept = a;
  scratch_give(&a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(scratch_figures().idle, 1);

  // Smaller by less than a fifth: the same block, cleared.
  double* b = TakeDoubles(3600);
  EXPECT_EQ(b, kept);
  for (int i = 0; i < 3600; ++i) ASSERT_EQ(b[i], 0.0) << i;
  // Nothing idle is left for a second request of the size.
  double* c = TakeDoubles(3600);
  EXPECT_NE(c, kept);
  scratch_give(&b), scratch_give(&c);

  // Far smaller or larger requests get blocks of their own; the large one
  // first gives the two idle blocks back to make room for it.
  double* small = TakeDoubles(400);
  EXPECT_EQ(scratch_figures().blocks, 3);
  const uint64_t fresh = scratch_figures().fresh;
  double* large = TakeDoubles(8000);
  EXPECT_NE(small, kept);
  EXPECT_EQ(scratch_figures().fresh, fresh + 1);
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

// A large heap request, through the tracked allocator, announced or the
// store's own, leaves the idle blocks where the heap stays under the most it
// has held; past that, the smallest idle block that holds the request goes
// (the heap serves the request from its place), and where none holds it,
// idle blocks go back, the largest first, until the request no longer
// carries the heap over. Small requests leave the idle
// blocks alone, and idle blocks under 16 KB never go to make room.
TEST_F(StepScratchTest, IdleBlocksGiveWayOnlyPastTheHeapsMostTheSmallestHolderFirst) {
  // The store's first block of the mesh starts its count of the heap's most.
  scratch_give_block(scratch_take(8, mem__Unknown));
  scratch_release_idle();
  // An array of 300000 bytes came and went: the heap has held that much.
  void* passing = m_malloc(300000, mem__Unknown);
  m_free(&passing);
  double* small = TakeDoubles(100);     // 800 bytes
  double* medium = TakeDoubles(5000);   // 40000 bytes
  double* large = TakeDoubles(20000);   // 160000 bytes
  scratch_give(&small), scratch_give(&medium), scratch_give(&large);
  ASSERT_EQ(scratch_figures().idle, 3);

  void* tiny = m_malloc(512, mem__Unknown);
  EXPECT_EQ(scratch_figures().idle, 3);
  m_free(&tiny);
  // Under the heap's most: everything stays.
  void* other = m_malloc(6000, mem__Unknown);
  EXPECT_EQ(scratch_figures().idle, 3);
  m_free(&other);

  // The rest of the process grew by 97000 bytes: 6000 more pass the most
  // by about 4000, and the smallest idle block of 16 KB or more that holds
  // 6000 bytes goes, not the largest.
  OtherHeap = 97000;
  other = m_malloc(6000, mem__Unknown);
  SStepScratchFigures f = scratch_figures();
  EXPECT_EQ(f.idle, 2);
  EXPECT_EQ(f.idle_bytes, 800u + 160000u);
  m_free(&other);

  // A block of the store's own that fits nothing idle: under the most the
  // idle blocks stay; past it the smallest that holds it goes.
  OtherHeap = 0;
  double* a = TakeDoubles(3000);  // 24000 bytes: the 160000-byte block is too large for it
  scratch_give(&a);
  double* b = TakeDoubles(2000);  // 16000 bytes: the 24000-byte block is too large for it
  f = scratch_figures();
  EXPECT_EQ(f.blocks, 4);
  EXPECT_EQ(f.idle, 3);
  OtherHeap = 210000;
  double* c = TakeDoubles(2000);
  f = scratch_figures();
  EXPECT_EQ(f.blocks, 4);
  EXPECT_EQ(f.idle, 2);
  EXPECT_EQ(f.idle_bytes, 800u + 160000u);

  // Announced far past the most, larger than any idle block: every idle
  // block of 16 KB or more goes, the small one stays.
  scratch_make_room(1000000);
  f = scratch_figures();
  EXPECT_EQ(f.idle, 1);
  EXPECT_EQ(f.idle_bytes, 800u);
  scratch_give(&b), scratch_give(&c);
}

// A gauge that moves only with the requests the store sees (as the C
// heap's is taken to) is read only when what was asked since the last
// reading may carry the heap to its most, and again at a step's first
// request; between readings nothing gives way, and at a reading the same
// blocks go as when it is read at every request.
int GaugeReadings = 0;
uint64_t counted_tracked_heap() {
  ++GaugeReadings;
  return tracked_heap();
}

TEST_F(StepScratchTest, GaugeFollowingRequestsIsReadOnlyNearTheHeapsMost) {
  scratch_set_heap_gauge(counted_tracked_heap, true);
  GaugeReadings = 0;
  scratch_give_block(scratch_take(8, mem__Unknown));
  scratch_release_idle();
  // The first request reads the gauge: the heap's most is 300000 bytes.
  void* passing = m_malloc(300000, mem__Unknown);
  m_free(&passing);
  EXPECT_EQ(GaugeReadings, 1);
  // The freed array is not seen: the store counts it as held, so the next
  // request of some size reads the heap again and finds it gone; the one
  // after fits under the most by the store's count alone.
  double* small = TakeDoubles(100);    // 800 bytes
  double* medium = TakeDoubles(5000);  // 40000 bytes
  EXPECT_EQ(GaugeReadings, 2);
  double* large = TakeDoubles(20000);  // 160000 bytes
  EXPECT_EQ(GaugeReadings, 2);
  scratch_give(&small), scratch_give(&medium), scratch_give(&large);

  void* other = m_malloc(6000, mem__Unknown);
  EXPECT_EQ(GaugeReadings, 2);
  EXPECT_EQ(scratch_figures().idle, 3);
  m_free(&other);

  // 100000 bytes more may pass the most: read, and the heap (200800 held)
  // would pass it by 800 bytes, so the largest idle block goes.
  other = m_malloc(100000, mem__Unknown);
  EXPECT_EQ(GaugeReadings, 3);
  SStepScratchFigures f = scratch_figures();
  EXPECT_EQ(f.idle, 2);
  EXPECT_EQ(f.idle_bytes, 800u + 40000u);
  m_free(&other);

  // A new step reads the gauge at its first request of some size.
  scratch_close_step();
  scratch_open_step();
  other = m_malloc(6000, mem__Unknown);
  EXPECT_EQ(GaugeReadings, 4);
  m_free(&other);
  EXPECT_EQ(scratch_figures().idle, 2);
}

// A small idle block that three steps in a row leave alone goes back at
// the third's end (small blocks never give way to make room, so sizes that
// drift from step to step would pile them up); one the steps take and hand
// back stays, and so does a large one.
TEST_F(StepScratchTest, SmallIdleBlocksThreeStepsLeaveAloneGo) {
  double* used = TakeDoubles(100);     // 800 bytes
  double* unused = TakeDoubles(300);   // 2400 bytes
  double* large = TakeDoubles(4000);   // 32000 bytes
  scratch_give(&used), scratch_give(&unused), scratch_give(&large);
  scratch_close_step();
  for (int idle_steps = 1; idle_steps <= 3; ++idle_steps) {
    EXPECT_EQ(scratch_figures().idle, 3) << idle_steps;
    scratch_open_step();
    double* again = TakeDoubles(100);
    scratch_give(&again);
    scratch_close_step();
  }
  const SStepScratchFigures f = scratch_figures();
  EXPECT_EQ(f.idle, 2);
  EXPECT_EQ(f.idle_bytes, 800u + 32000u);
  scratch_open_step();
}

// Large blocks are cleared in chunks on the pool's threads: every byte up
// to the request's end, the last short chunk included, whatever the count.
TEST_F(StepScratchTest, LargeReusedBlockIsClearedWholeAtAnyThreadCount) {
  constexpr uint64_t kBytes = (uint64_t{6} << 20) + 1000;
  for (const char* threads : {"1", "4"}) {
    const testsupport::ThreadCount count(threads);
    auto* a = static_cast<unsigned char*>(scratch_take(kBytes, mem__Unknown));
    ASSERT_NE(a, nullptr);
    std::memset(a, 0xA5, kBytes);
    unsigned char* kept = a;
    scratch_give(&a);
    auto* b = static_cast<unsigned char*>(scratch_take(kBytes - 8, mem__Unknown));
    ASSERT_EQ(b, kept) << threads;
    uint64_t dirty = 0;
    for (uint64_t i = 0; i < kBytes - 8; ++i) dirty += b[i] != 0 ? 1 : 0;
    EXPECT_EQ(dirty, 0u) << threads;
    scratch_give(&b);
    scratch_release_idle();
  }
}

TEST_F(StepScratchTest, BlockNotFromStoreGoesToHeap) {
  void* plain = m_malloc(256, mem__Unknown);
  ASSERT_NE(plain, nullptr);
  scratch_give(&plain);
  EXPECT_EQ(plain, nullptr);
  EXPECT_EQ(scratch_figures().blocks, 0);
}

}  // namespace
