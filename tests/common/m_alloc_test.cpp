/*
 * Exercises the m_alloc wrappers through what a caller can observe: return values, the text sent
 * to the error and warning sinks, and the byte counters kept while tracking is on. The fixture
 * resets the allocator's global state around its tests and routes both sinks into two strings,
 * which tests search and clear between cases. Tests that check charges call track() first, and
 * tests of heap failure arm m_alloc_fail_after just before the call that must fail. The last two
 * tests act on the process's C heap itself without the fixture: one sets its limit back at the
 * end, the other runs in a child process.
 */
#include "common/runtime/m_alloc.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// At namespace scope because the sink lambdas capture nothing and can reach only static storage.
// The sinks append, so a test must clear the string before it checks a later message alone.
std::string errors;
std::string warnings;

class MAlloc : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests compare Count_mem with exact sums and allocate before track(), so they count on this
    // reset leaving the counters at zero and tracking off.
    m_alloc_reset();
    errors.clear();
    warnings.clear();
    m_alloc_set_error_sink([](const char* t) { errors += t; });
    m_alloc_set_warning_sink([](const char* t) { warnings += t; });
  }
  void TearDown() override { m_alloc_reset(); }

  // The watcher is created before the switch goes on, so no tracked call runs without a watcher to
  // charge.
  static void track() {
    m_alloc_create_watcher();
    MemTrackingSwitch = 1;
  }
};

// The tag name has 21 characters; 39 spaces bring it to 60, the same width as the name column of
// the status report.
const std::string kPaddedCvArr = std::string("mem__3d_brick__CV_arr") + std::string(39, ' ');

TEST_F(MAlloc, ZeroSizeRequestsWarnWithThePaddedTagName) {
  struct Case {
    const char* id;
    void* (*call)();
    const char* verb;
  };
  const Case cases[] = {
      {"malloc 0", [] { return m_malloc(0, mem__3d_brick__CV_arr); }, "allocate"},
      {"calloc 0x8", [] { return m_calloc(0, 8, mem__3d_brick__CV_arr); }, "allocate"},
      {"calloc 8x0", [] { return m_calloc(8, 0, mem__3d_brick__CV_arr); }, "allocate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    warnings.clear();
    void* p = c.call();
    EXPECT_NE(warnings.find(std::string("Try to ") + c.verb + " 0 bytes " + kPaddedCvArr + "\n"),
              std::string::npos)
        << warnings;
    // Searching backwards from position 0 can match only at 0, so this checks that the warning
    // starts with the prefix.
    EXPECT_EQ(warnings.rfind("Warning: m_alloc.cpp(", 0), 0u);
    m_free(&p);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(MAlloc, ReallocToZeroReleasesWarnsAndReportsNoError) {
  // The realloc to zero releases this block, so the test must not free p afterwards, even though p
  // still holds the old address.
  void* p = m_malloc(64, mem__3d_brick__CV_arr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(m_realloc(p, 0, mem__3d_brick__CV_arr), nullptr);
  EXPECT_NE(warnings.find("Try to reallocate 0 bytes " + kPaddedCvArr), std::string::npos);
  EXPECT_TRUE(errors.empty());
}

TEST_F(MAlloc, FreeNullsThePointerAndTwiceIsHarmless) {
  double* p = static_cast<double*>(m_malloc(80, mem__3d_brick__CV_arr));
  m_free(&p);
  EXPECT_EQ(p, nullptr);
  m_free(&p);
  EXPECT_EQ(p, nullptr);
}

TEST_F(MAlloc, ArrayFamilyZeroCountAndZeroedElements) {
  // A non-null start value, never dereferenced: finding null afterwards proves that the zero-count
  // call wrote the pointer.
  int32_t* ints = reinterpret_cast<int32_t*>(0x1);
  EXPECT_EQ(m_alloc_array_4a(0, &ints, mem__3d_brick__index), 1);
  EXPECT_EQ(ints, nullptr);
  double* values = nullptr;
  ASSERT_EQ(m_alloc_array_8(100, &values, mem__3d_brick__CV_geom), 1);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(values[i], 0.0);
  m_free(&values);
}

TEST_F(MAlloc, OversizedRequestsFailCleanly) {
  int16_t* shorts = reinterpret_cast<int16_t*>(0x10);
  // 0xFFFFFFFF elements of 2 bytes need 0x1FFFFFFFE bytes, more than 32 bits hold; a wrapped size
  // would pass for a smaller request.
  EXPECT_EQ(m_alloc_array_2a(0xFFFFFFFFu, &shorts, mem__3d_brick__index), 0);
  EXPECT_EQ(shorts, reinterpret_cast<int16_t*>(0x10));  // left unchanged
  EXPECT_NE(errors.find("\nERROR: Can not allocate memory m_alloc.cpp ("), std::string::npos);
  errors.clear();
  // 0x10000 times 0x10000 is 2^32, which wraps to 0 in 32 bits, so this must be reported as a
  // failure and not taken for a zero-byte request.
  EXPECT_EQ(m_calloc(0x10000, 0x10000, mem__3d_brick__index), nullptr);
  EXPECT_NE(errors.find("failed to callocate"), std::string::npos);
}

TEST_F(MAlloc, TrackingChargesActualSizesPerTag) {
  track();
  void* a = m_malloc(100, mem__3d_brick__CV_arr);
  void* b = m_calloc(10, 8, mem__3d_brick__CV_geom);
  // The heap may round a request up, so the expected charge is the block's usable size and not the
  // 100 or 80 bytes asked for.
  const uint32_t size_a = static_cast<uint32_t>(malloc_usable_size(a));
  const uint32_t size_b = static_cast<uint32_t>(malloc_usable_size(b));
  EXPECT_EQ(Count_mem, size_a + size_b);
  EXPECT_EQ(MemWatcher->count_mem, Count_mem);
  EXPECT_EQ(MemWatcher->Stat(mem__3d_brick__CV_arr).current, size_a);
  // Moving to 4000 bytes must replace the tag's old charge, not add to it: the next check expects
  // the new block's size alone.
  a = m_realloc(a, 4000, mem__3d_brick__CV_arr);
  EXPECT_EQ(MemWatcher->Stat(mem__3d_brick__CV_arr).current, malloc_usable_size(a));
  m_free(&a);
  m_free(&b);
  EXPECT_EQ(Count_mem, 0u);
  EXPECT_EQ(MemWatcher->count_mem, 0u);
  EXPECT_TRUE(warnings.empty()) << warnings;
}

TEST_F(MAlloc, FreeOfBlockAllocatedBeforeTrackingWarnsAndKeepsCounter) {
  void* early = m_malloc(256, mem__3d_brick__CV_arr);
  track();
  void* late = m_malloc(32, mem__3d_brick__CV_arr);
  // Taken while only the late block is charged; freeing the early one must not subtract bytes that
  // were never added.
  const uint32_t before = Count_mem;
  m_free(&early);
  EXPECT_NE(warnings.find("m_alloc.cpp("), std::string::npos);
  EXPECT_NE(warnings.find(") warning: try to free unregistered memory\n"), std::string::npos);
  EXPECT_EQ(Count_mem, before);
  m_free(&late);
}

TEST_F(MAlloc, FailedReallocKeepsTheOldBlockIntactAndCharged) {
  track();
  auto* p = static_cast<char*>(m_malloc(16, mem__3d_brick__CV_arr));
  std::memcpy(p, "intact", 7);
  const uint32_t held = Count_mem;
  m_alloc_fail_after(0);
  // The result is not assigned to p: on failure the old block still belongs to the caller, and
  // overwriting p with null would lose it.
  EXPECT_EQ(m_realloc(p, 1 << 20, mem__3d_brick__CV_arr), nullptr);
  EXPECT_NE(errors.find("failed to reallocate"), std::string::npos);
  EXPECT_STREQ(p, "intact");
  EXPECT_EQ(Count_mem, held);
  m_free(&p);
  EXPECT_TRUE(warnings.empty()) << warnings;
}

// The request hook sees the size of every heap request (malloc, calloc,
// realloc, the array family) before the heap does; a null hook is none.
std::vector<uint32_t> hooked;
TEST_F(MAlloc, RequestHookSeesEverySizeBeforeTheHeap) {
  hooked.clear();
  // The setter returns the hook it replaces: null here, and the lambda when the hook is removed
  // below.
  EXPECT_EQ(m_set_heap_request_hook([](uint32_t size) { hooked.push_back(size); }), nullptr);
  void* a = m_malloc(24, mem__Unknown);
  void* b = m_calloc(5, 8, mem__Unknown);
  a = m_realloc(a, 4096, mem__Unknown);
  double* c = nullptr;
  ASSERT_EQ(m_alloc_array_8(3, &c, mem__Unknown), 1);
  // Sizes arrive in bytes, after multiplication: 5 x 8 = 40 for the calloc and 3 x 8 = 24 for the
  // array. The realloc reports its full new size, 4096, not the growth.
  EXPECT_EQ(hooked, (std::vector<uint32_t>{24, 40, 4096, 24}));
  EXPECT_NE(m_set_heap_request_hook(nullptr), nullptr);
  void* d = m_malloc(8, mem__Unknown);
  EXPECT_EQ(hooked.size(), 4u);
  m_free(&a), m_free(&b), m_free(&c), m_free(&d);
}

TEST_F(MAlloc, HeapExhaustionIsReportedForEveryCall) {
  struct Case {
    const char* id;
    bool (*call)();
    const char* message;
  };
  // The expected sizes are 8 x 8 = 64 for the calloc and 5 for the strdup, four letters plus the
  // terminating zero.
  const Case cases[] = {
      {"malloc", [] { return m_malloc(64, 7) == nullptr; }, "ERROR:m_alloc.cpp("},
      {"calloc", [] { return m_calloc(8, 8, 7) == nullptr; }, "): failed to callocate 64 bytes\n"},
      {"strdup", [] { return m_strdup("text", 7) == nullptr; }, "): failed to allocate 5 bytes\n"},
      {"array", [] { double* d = nullptr; return m_alloc_array_8(8, &d, 7) == 0 && d == nullptr; },
       "\nERROR: Can not allocate memory m_alloc.cpp ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    errors.clear();
    // Armed anew for each case, so that no case depends on what the one before it left behind.
    m_alloc_fail_after(0);
    EXPECT_TRUE(c.call());
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
}

TEST_F(MAlloc, StatusReportListsHoldersThenResetsPeaks) {
  track();
  MemStatusIteration = 12;
  void* kept = m_malloc(1000, mem__3d_brick__CV_arr);
  void* gone = m_malloc(500, mem__3d_brick__CV_geom);
  // Freed before the report, so this tag has a peak but no current bytes: it is listed once and
  // drops out after the peaks are reset.
  m_free(&gone);
  const int kept_size = static_cast<int>(malloc_usable_size(kept));
  m_mem_status("b_main.cpp", 77, "after mesh");

  char line[256];
  const std::string expected = ">>>" + std::string(113, '-') + "\n";
  EXPECT_NE(errors.find("MEM_STATUS: IT=12: after mesh: b_main.cpp(77): Current_memory "), std::string::npos);
  EXPECT_EQ(errors.rfind(expected, 0), 0u);
  EXPECT_NE(errors.find("Object_ID                                                    Current_memory Pick_mem.   \n"),
            std::string::npos);
  // Rows are looked up by number, so the test relies on CV_arr having index 7 and CV_geom index 8.
  // Current and peak are equal here because the kept block is the tag's only allocation.
  std::snprintf(line, sizeof line, "%-60s %12d %12d\n", mem_owner_names[7].name, kept_size, kept_size);
  EXPECT_NE(errors.find(line), std::string::npos);
  EXPECT_NE(errors.find(mem_owner_names[8].name), std::string::npos);  // held nothing, but peaked
  EXPECT_NE(errors.find("<<<" + std::string(113, '-') + "\n\n"), std::string::npos);
  EXPECT_EQ(Pick_mem, 0u);

  errors.clear();
  m_mem_status("b_main.cpp", 78);
  EXPECT_NE(errors.find("MEM_STATUS: IT=12: b_main.cpp(78): Current_memory"), std::string::npos);
  // The first report cleared the peaks and nothing was allocated since, so the row shows a peak of
  // 0 beside bytes still held.
  std::snprintf(line, sizeof line, "%-60s %12d %12d\n", mem_owner_names[7].name, kept_size, 0);
  EXPECT_NE(errors.find(line), std::string::npos);
  EXPECT_EQ(errors.find(mem_owner_names[8].name), std::string::npos);
  m_free(&kept);
}

TEST_F(MAlloc, StatusIsSilentWithTrackingOff) {
  // Creates the watcher but leaves the switch alone, so the silence comes from the switch and not
  // from a lacking watcher.
  m_alloc_create_watcher();
  m_mem_status("x.cpp", 1, "t");
  EXPECT_TRUE(errors.empty());
}

TEST_F(MAlloc, OwnerLookups) {
  // 1559 is the last index accepted and 1560 the first refused, so these two lines pin the table's
  // upper bound.
  EXPECT_EQ(mem_owner_index(1559), 1559);
  EXPECT_EQ(mem_owner_index(1560), -1);
  EXPECT_EQ(mem_owner_name(1560), nullptr);
  EXPECT_EQ(mem_owner_name(7), mem_owner_names[7].name);
}

TEST_F(MAlloc, FailPromptAnswersCancelUnlessBound) {
  EXPECT_EQ(m_alloc_fail_prompt(1234), 0);
  // Static so that the lambda can write it without a capture.
  static std::string asked;
  m_alloc_set_prompt([](const char* q) { asked = q; return 1; });
  EXPECT_EQ(m_alloc_fail_prompt(1234), 1);
  EXPECT_EQ(asked, "ERROR: Failed to allocate memory\nsize = 1234\nDo you want to continue?");
}

TEST_F(MAlloc, ConcurrentTrackedAllocationKeepsCountersConsistent) {
  track();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        // Each thread charges a tag of its own, 7 to 10, but all four share the totals. Sizes run
        // from 16 to 79 and then from 32 to 131, so a lost update would leave a total off zero at
        // the end.
        void* p = m_malloc(static_cast<uint32_t>(16 + (i % 64)), 7 + t);
        p = m_realloc(p, static_cast<uint32_t>(32 + (i % 100)), 7 + t);
        m_free(&p);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(Count_mem, 0u);
  EXPECT_EQ(MemWatcher->count_mem, 0u);
  EXPECT_TRUE(warnings.empty()) << warnings;
}

}  // namespace

// The limit decides which blocks get mappings of their own, counted apart
// from the arenas' bytes and gone from both when freed; the processes' own
// limit keeps the steps' block sizes in the arenas.
TEST(MAllocHeapLimit, BlocksFromTheLimitOnAreMappedAndGoBackWhenFreed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C heap";
#endif
  struct Case {
    int limit;
    size_t bytes;
    bool mapped;
  };
  // The limit itself counts as mapped, as the second case shows. The 3 MiB block appears under
  // both limits, mapped under the first and in the arenas under the second, so only the limit can
  // explain the difference.
  const Case cases[] = {
      {kStepHeapMappedFrom, size_t{3} << 20, true},
      {kStepHeapMappedFrom, size_t{kStepHeapMappedFrom}, true},
      {kStepHeapMappedFrom, size_t{512} << 10, false},
      {kHeapMappedFrom, size_t{3} << 20, false},
      {kHeapMappedFrom, size_t{kHeapMappedFrom} + 4096, true},
  };
  for (const Case& c : cases) {
    m_heap_mapped_from(c.limit);
    // hblkhd is glibc's count of bytes in blocks mapped on their own; it is read before, during
    // and after the block's life.
    const size_t before = mallinfo2().hblkhd;
    void* block = m_malloc(static_cast<uint32_t>(c.bytes), mem__Unknown);
    ASSERT_NE(block, nullptr);
    const size_t held = mallinfo2().hblkhd;
    m_free(&block);
    const size_t after = mallinfo2().hblkhd;
    if (c.mapped) {
      // At least, not exactly: a mapping also holds the heap's header and is rounded up to whole
      // pages.
      EXPECT_GE(held, before + c.bytes) << c.limit << " " << c.bytes;
      EXPECT_EQ(after, before) << c.limit << " " << c.bytes;
    } else {
      EXPECT_EQ(held, before) << c.limit << " " << c.bytes;
    }
  }
  // The limit holds for the whole process, so it is set back for tests that run later.
  m_heap_mapped_from(kHeapMappedFrom);
}

// Counts arenas from malloc_info's XML, which has one heap element with a number per arena.
// Stepping one character past each match keeps the search from finding it again.
int heap_arenas() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  malloc_info(0, out);
  // The stream must be closed before text is read, since only a flush or close brings the pointer
  // and size up to date; the buffer is then the caller's to free.
  std::fclose(out);
  int count = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++count;
  std::free(text);
  return count;
}

// Threads started after the call add no arena of their own to the heap
// (in a process of its own: the setting holds for the process's life).
TEST(MAllocHeapArenas, ThreadsStartedAfterTheCallShareTheArenasThatExist) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C heap";
#endif
  // The child reports through its exit code: 0 when the arena count is the same before and after
  // the worker, 1 otherwise.
  EXPECT_EXIT(
      {
        m_heap_one_arena();
        const int before = heap_arenas();
        std::thread worker([] {
          // glibc gives a thread its arena when it first allocates, so the worker must allocate
          // for the two counts to show anything.
          void* block = m_malloc(4096, mem__Unknown);
          m_free(&block);
        });
        worker.join();
        std::exit(heap_arenas() == before ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
