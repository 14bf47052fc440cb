// The warnings registry and the paged double array.
#include "solver/dll/solver_warnings.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/goals_fixture.h"

namespace {

// Tests three pieces of solver bookkeeping: the registry that notes at which iterations each kind
// of warning occurred, the double array stored flat or in pages, and the list of live warnings
// sent to the monitor. The registry takes the iteration from the global CurrentIteration, so tests
// set that before each registration. The array's layout follows the global flat_storage at the
// time of allocation. Live warnings are built by warnings_step from flows, cell statistics and
// goals gathered beforehand. The fixtures prepare and restore much of this shared state.
class SolverWarningsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(init_solver_warnings(), 1); }
  void TearDown() override {
    free_solver_warnings();
    CurrentIteration = 0;
  }
  // Copies one entry more than the count, because the list ends with a closing entry: the last
  // iteration repeated, or SOLVER_WARNING_NONE while nothing has occurred. Iterations 4, 5, 9 and
  // 12 thus read as 4, 5, 9, 12, 12.
  static std::vector<int32_t> list(int kind) {
    const SSolverWarning& w = SolverWarnings[kind];
    return std::vector<int32_t>(w.occur_list, w.occur_list + w.occur_count + 1);
  }
};

TEST_F(SolverWarningsTest, RecordsEachIterationOnceInOrderOfFirstOccurrence) {
  EXPECT_EQ(list(9), (std::vector<int32_t>{SOLVER_WARNING_NONE}));
  for (int32_t it : {4, 4, 5, 9, 9, 9, 12}) {
    CurrentIteration = it;
    register_solver_warning(9);
    if (it == 5) register_solver_warning(2);
  }
  EXPECT_EQ(list(9), (std::vector<int32_t>{4, 5, 9, 12, 12}));
  EXPECT_EQ(list(2), (std::vector<int32_t>{5, 5}));
  // Orders count from 1 in the sequence in which kinds first occur, not by kind number; -1 marks a
  // kind that has not occurred.
  EXPECT_EQ(SolverWarnings[9].occur_order, 1);
  EXPECT_EQ(SolverWarnings[2].occur_order, 2);
  EXPECT_EQ(SolverWarnings[0].occur_order, -1);
  EXPECT_EQ(occur_kinds, 2);
}

TEST_F(SolverWarningsTest, UnknownKindsAreIgnored) {
  register_solver_warning(-1);
  // 15 is just past 14, a kind that another test registers.
  register_solver_warning(15);
  EXPECT_EQ(occur_kinds, 0);
}

TEST_F(SolverWarningsTest, ListsStayOutOfTheMemoryStatisticsAndTheSettingIsRestored) {
  I_arr[15] = 1;
  MemTrackingSwitch.store(1);
  m_alloc_create_watcher();
  const uint32_t before = Count_mem;
  // The iterations must differ, since a repeated one adds no entry and the list would not grow.
  for (int32_t it = 0; it < 100; ++it) {
    CurrentIteration = it;
    register_solver_warning(11);
  }
  EXPECT_EQ(Count_mem, before);
  EXPECT_EQ(I_arr[15], 1);
  EXPECT_EQ(MemTrackingSwitch.load(), 1);
  EXPECT_EQ(SolverWarnings[11].occur_count, 100);
  // Freed while tracking is still on and the watcher exists. TearDown frees again, so a second
  // call must do no harm.
  free_solver_warnings();
  MemTrackingSwitch.store(0);
  m_alloc_destroy_watcher();
  I_arr[15] = 0;
}

TEST_F(SolverWarningsTest, ANewRunStartsEmpty) {
  CurrentIteration = 7;
  register_solver_warning(14);
  // The registry is initialised again without being freed first, and the earlier occurrence must
  // be gone.
  ASSERT_EQ(init_solver_warnings(), 1);
  EXPECT_EQ(SolverWarnings[14].occur_flag, 0);
  EXPECT_EQ(list(14), (std::vector<int32_t>{SOLVER_WARNING_NONE}));
  EXPECT_EQ(occur_kinds, 0);
}

/* ============================ paged arrays ============================ */

class PagedArrayTest : public ::testing::Test {
 protected:
  void TearDown() override {
    free_array2d(&a_);
    flat_storage = 1;
    // Ends any forced allocation failure, so a test that stops early does not pass it on to the
    // next one.
    m_alloc_fail_after(-1);
  }
  CPagedArray a_{};
};

TEST_F(PagedArrayTest, PageLayoutByCount) {
  struct Case {
    uint32_t n;
    uint8_t flat;
    int32_t pages, page_size;
  } cases[] = {
      {0, 0, 0, 0},          {1000, 0, 1, 1000},     {131072, 0, 1, 131072},
      {131073, 0, 2, 131072}, {500000, 0, 4, 131072}, {500000, 1, 0, 0},
  };
  // A page holds at most 131072 values. A count within one page gets a page of just that size;
  // beyond it all pages are reported at full size, so 500000 values need 4. Flat storage has no
  // pages, and zero values allocate neither form.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    flat_storage = c.flat;
    ASSERT_EQ(a_.Alloc(c.n, mem__b_orthmin_solver__a), 1);
    EXPECT_EQ(a_.page_count, c.pages);
    EXPECT_EQ(a_.page_size, c.page_size);
    EXPECT_EQ(a_.flat != nullptr, c.flat && c.n > 0);
    if (c.n > 0) {
      *a_.At(c.n - 1) = 5.0;
      EXPECT_EQ(*a_.At(0), 0.0);
    }
    if (c.pages > 1) {
      // The first index past a full page has to land at the start of the second.
      EXPECT_EQ(a_.At(131072), a_.pages[1]);
    }
    free_array2d(&a_);
    EXPECT_EQ(a_.pages, nullptr);
    EXPECT_EQ(a_.page_count, 0);
  }
}

TEST_F(PagedArrayTest, MemorySchemeByCellCountAndSetting) {
  struct {
    int32_t cells, piecewise;
    uint8_t flat;
  } const cases[] = {{580000, 0, 1}, {580001, 0, 0}, {10, 1, 0}, {0, 0, 1}};
  // 580000 cells is the last count stored flat. A set I_arr[16] asks for pages however few cells
  // there are.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cells);
    nFCV = c.cells;
    I_arr[16] = c.piecewise;
    select_memory_scheme();
    EXPECT_EQ(flat_storage, c.flat);
  }
  nFCV = 0;
  I_arr[16] = 0;
}

TEST_F(PagedArrayTest, AFailedPageLeavesTheRecordEmpty) {
  flat_storage = 0;
  MemTrackingSwitch.store(1);
  const uint32_t before = Count_mem;
  for (int32_t k = 0; k < 4; ++k) {  // the table, then a block of four pages and one of the fifth
    SCOPED_TRACE(k);
    // Lets k allocations succeed and fails the next one. Five full pages take three allocations,
    // so k = 0, 1 and 2 each break a different one and k = 3 gets through.
    m_alloc_fail_after(k);
    const int ok = a_.Alloc(5 * 131072, mem__b_orthmin_solver__a);
    m_alloc_fail_after(-1);
    if (k == 3) {
      EXPECT_EQ(ok, 1);
      break;
    }
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(a_.pages, nullptr);
    EXPECT_EQ(a_.page_count, 0);
    EXPECT_EQ(a_.flat, nullptr);
    EXPECT_EQ(Count_mem, before);  // the pages obtained and the table went back
  }
  // Only the last round leaves an array behind; it is released before tracking is switched off.
  free_array2d(&a_);
  MemTrackingSwitch.store(0);
}

}  // namespace

namespace {

using goaltest::GoalsTest;

// Gives each warning a predictable name and a format that joins two arguments with a bar, so the
// expected texts show exactly which values were passed.
class WarningList : public GoalsTest {
 protected:
  void SetUp() override {
    GoalsTest::SetUp();
    for (int32_t id = 0; id < WARNING_TEXTS; ++id) {
      WarningNames[id] = L"W" + std::to_wstring(id);
      WarningFormats[id] = L"%s|%s";
    }
  }
  std::vector<int32_t> ids() const {
    std::vector<int32_t> out;
    for (const SWarningItem& w : LiveWarnings) out.push_back(w.id);
    return out;
  }
};

TEST_F(WarningList, OpeningWithFlowBothWaysAboveHalfAPercent) {
  struct Case {
    double in, out;
    bool warned;
  };
  // The smaller flow is compared with the larger: 0.004 of 1.0 is 0.4 % and passes, 0.006 is 0.6 %
  // and warns in either direction. Two flows of 1e-17 are equal but too small to count.
  for (const Case& c : std::vector<Case>{{1.0, 0.004, false}, {1.0, 0.006, true}, {0.006, 1.0, true}, {1e-17, 1e-17, false}}) {
    OpeningFlows = {{L"Inlet", -c.in, c.out}};
    warnings_step();
    EXPECT_EQ(ids(), c.warned ? std::vector<int32_t>{4} : std::vector<int32_t>{}) << c.in << " " << c.out;
  }
  // The step uses up the recorded flows, so they have to be gathered anew before the next one.
  EXPECT_TRUE(OpeningFlows.empty());
}

TEST_F(WarningList, NegativePressureInMoreThanOnePercentOfTheCells) {
  WarningRun.fluid_cells = 200;
  a_arr[277] = 1.0;
  // 2 of 200 cells is exactly 1 % and does not warn; 3 cells make 1.5 %.
  for (auto [cells, warned] : std::vector<std::pair<int, bool>>{{2, false}, {3, true}}) {
    for (int k = 0; k < cells; ++k) {
      SWarningCell cell;
      cell.pressure = -5.0 - k;
      cell.measure = 0.1;
      collect_warning_stats(cell);
    }
    warnings_step();
    EXPECT_EQ(ids(), warned ? std::vector<int32_t>{0} : std::vector<int32_t>{}) << cells;
  }
  // The comment holds the lowest pressure, -5 - 2 = -7, and the summed measure, 3 * 0.1. A sum of
  // 0.5 would mean the two cells of the first round had been carried over.
  EXPECT_EQ(LiveWarnings[0].comments[0], L"-7|0.3");
  WarningRun.fluid_cells = 0;
}

TEST_F(WarningList, InvalidGoalsShareOneWarningAndTheListIsSent) {
  I_arr[88] = 1;
  ProjectGoals[0] = {goaltest::user_goal(L"A", L"{a}", 0), goaltest::user_goal(L"B", L"{b}", 0)};
  ASSERT_EQ(init_goals(100), 1);
  for (SGoalRecord& g : SolverGoals.goals) g.invalid = 1;
  // Drops the calls made during setup, so that only those of warnings_step are compared.
  monitor_->calls.clear();
  warnings_step();
  ASSERT_EQ(ids(), std::vector<int32_t>{16});
  // Only the goal's name is filled in, so the second %s stays in the text.
  EXPECT_EQ(LiveWarnings[0].comments, (std::vector<std::wstring>{L"A|%s", L"B|%s"}));
  // One call opens the transfer, one follows for each comment rather than each warning, and one
  // closes it.
  EXPECT_EQ(monitor_->calls, (std::vector<std::string>{"slot25", "slot26 16 W16 A|%s", "slot26 16 W16 B|%s", "slot28"}));
}

// The run modes decide which warnings can appear at all.
TEST_F(WarningList, NoFlowRunsReportOnlyStepBodyItemAndGoalWarnings) {
  for (int32_t no_flow : {0, 1}) {
    I_arr[88] = no_flow;
    I_arr[32] = I_arr[89] = 1;
    GoalRun.manual_step = 2.0;
    GoalRun.step_estimate = 1.0;
    GoalRun.conduction = 1;
    WarningRun.fluid_cells = 5;
    WarningRun.mach_check = 1;
    WarningRun.bodies = {{L"Chip", 400.0, 350.0, 1}};
    WarningRun.project_items = {{12, L"Fan 1"}, {0, L"Inlet"}};
    SWarningCell cell;
    cell.pressure = -1.0;
    cell.mach = 12.0;
    cell.measure = 1.0;
    cell.mach_check = 1;
    collect_warning_stats(cell);
    OpeningFlows = {{L"Outlet", -1.0, 1.0}};
    warnings_step();
    // The order is that in which the step adds the warnings, not that of their numbers. Without
    // flow, 0, 21, 1, 3 and 4 drop out although their inputs are the same.
    const std::vector<int32_t> expected =
        no_flow ? std::vector<int32_t>{20, 5, 9, 13} : std::vector<int32_t>{20, 0, 21, 1, 3, 4, 5, 9, 13};
    EXPECT_EQ(ids(), expected) << no_flow;
  }
  // The run data is global and would otherwise feed its bodies and items to later tests.
  WarningRun = SWarningRun{};
}

TEST_F(WarningList, TextsComeFromTheMonitor) {
  // Replaces the names and formats that SetUp put in.
  load_warning_texts();
  EXPECT_EQ(WarningNames[4], L"caption4");
  EXPECT_EQ(WarningFormats[29], L"text29");
  const std::wstring first = L"a";
  immediate_warning(3, &first, nullptr);
  EXPECT_EQ(monitor_->calls.back(), "slot28");
  // An immediate warning goes straight to the monitor and does not join the live list.
  EXPECT_TRUE(LiveWarnings.empty());
}

}  // namespace
