// The memory reserve: its size, its use by the allocation-failure handler
// and the end of a run when none is left.
#include "common/services/mem_reserve.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <thread>

#include "blockfile/test_support.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_terminal.h"
#include "services/fake_host.h"

namespace {

class MemReserve : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    m_free_reserve_heap();
  }
  void TearDown() override {
    m_alloc_fail_after(-1);
    m_free_reserve_heap();
    unsetenv("TEVLOR_MEMORY_RESERVE");
    mesh_cell_count = 0;
    LogTest::TearDown();
  }
};

TEST_F(MemReserve, SizeFollowsTheCellCount) {
  mesh_cell_count = 200000;
  EXPECT_EQ(m_reserve_heap(), 1);
  EXPECT_EQ(m_reserve_size(), 20000000u);
  EXPECT_EQ(m_reserve_heap(), 1);  // same size: neither released nor made again
  EXPECT_EQ(log_text(), "Memory heap (19.07 MB) is reserved.\n");
  EXPECT_EQ(m_free_reserve_heap(), 1);
  EXPECT_EQ(m_free_reserve_heap(), 0);
}

TEST_F(MemReserve, CellCountTimesHundredDoesNotWrapAt32Bits) {
  mesh_cell_count = 50000000;  // 5e9 bytes wanted
  EXPECT_EQ(m_reserve_heap(), 1);
  EXPECT_GT(m_reserve_size(), 4294967295u - 4096);  // the wanted size or the heap's best
  EXPECT_NE(log_text().find("is reserved.\n"), std::string::npos);
}

TEST_F(MemReserve, NoCellsNoReserve) {
  EXPECT_EQ(m_reserve_heap(), 1);
  EXPECT_EQ(m_reserve_size(), 0u);
  EXPECT_EQ(log_text(), "");
}

// The calculation of the test: allocations under the solver's handler,
// ended as the solver's main routine ends it.
int run_calculation(int failures) {
  CReserveHandlerScope handler;
  try {
    for (int i = 0; i < failures; ++i) {
      m_alloc_fail_after(0);
      void* block = m_malloc(100, mem__porous__Vol_porous);
      if (block == nullptr) return 2;
      m_free(&block);
    }
  } catch (int) {
    slv_printf("\nGOT AN EXCEPTION: SOLVER TERMINATED\n");
    return 1;
  }
  return 0;
}

TEST_F(MemReserve, FailedAllocationIsServedFromTheReserve) {
  mesh_cell_count = 10;
  m_reserve_heap();
  restart();
  EXPECT_EQ(run_calculation(1), 0);
  EXPECT_EQ(log_text(), "Memory heap (0.00 MB) is used due to memory (100 bytes, 0.00 MB) allocation problem!\n");
  EXPECT_EQ(m_reserve_size(), 0u);
}

TEST_F(MemReserve, SecondFailureTellsTheHostAndEndsTheRun) {
  auto* monitor = new fake::Monitor;
  auto* project = new fake::Project(monitor);
  ASSERT_EQ(Terminal.Connect(project), 1);
  mesh_cell_count = 10;
  m_reserve_heap();
  EXPECT_EQ(run_calculation(2), 1);
  EXPECT_NE(log_text().find("is used due to memory"), std::string::npos);
  EXPECT_NE(log_text().find("\nGOT AN EXCEPTION: SOLVER TERMINATED\n"), std::string::npos);
  bool noticed = false;
  for (const std::string& call : monitor->calls) noticed |= call.find("40 100 0") != std::string::npos;
  EXPECT_TRUE(noticed);
  Terminal.Disconnect();
  project->Release();
  monitor->Release();
  void* after = m_malloc(100, mem__porous__Vol_porous);  // the handler is gone with its scope
  EXPECT_NE(after, nullptr);
  m_free(&after);
}

TEST_F(MemReserve, OtherThreadsFailWithoutThrowing) {
  mesh_cell_count = 10;
  m_reserve_heap();
  CReserveHandlerScope handler;
  void* block = &handler;
  std::thread host([&] {
    m_alloc_fail_after(0);
    block = m_malloc(100, mem__porous__Vol_porous);  // a throw here would end the process
  });
  host.join();
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(m_reserve_size(), 1000u);  // the calculation's reserve is untouched
}

// Memory is short while less than the reserve asked for is held: capped by
// the environment, or used by a failed allocation until it is made again.
TEST_F(MemReserve, MemoryIsShortWhileTheReserveIsNotHeldWhole) {
  EXPECT_FALSE(m_memory_short()) << "nothing asked for";
  m_reserve_heap_for(1000);
  EXPECT_EQ(m_reserve_size(), 100000u);
  EXPECT_FALSE(m_memory_short());
  EXPECT_EQ(log_text(), "") << "the mesh generator's reserve is made quietly";

  setenv("TEVLOR_MEMORY_RESERVE", "4096", 1);
  m_reserve_heap_for(1000);  // the same request: kept as it is
  EXPECT_FALSE(m_memory_short());
  m_reserve_heap_for(2000);
  EXPECT_EQ(m_reserve_size(), 4096u);
  EXPECT_TRUE(m_memory_short());
  setenv("TEVLOR_MEMORY_RESERVE", "1000000", 1);  // a cap above the request
  m_reserve_heap_for(3000);
  EXPECT_EQ(m_reserve_size(), 300000u);
  EXPECT_FALSE(m_memory_short());
  setenv("TEVLOR_MEMORY_RESERVE", "many", 1);  // not a number: no cap
  m_reserve_heap_for(20);
  EXPECT_FALSE(m_memory_short());

  mesh_cell_count = 10;
  m_reserve_heap();
  ASSERT_EQ(run_calculation(1), 0);
  EXPECT_TRUE(m_memory_short()) << "used up";
  m_reserve_heap();
  EXPECT_FALSE(m_memory_short()) << "made again";
  m_free_reserve_heap();
  EXPECT_FALSE(m_memory_short()) << "the run's end asks for none";
}

TEST_F(MemReserve, LargeRequestsAreNamedFirst) {
  EXPECT_EQ(m_use_reserve_heap(8192), 0);
  EXPECT_EQ(log_text(), "\nTry to allocate 8192 bytes (0.01 MB).\n");
}

}  // namespace
