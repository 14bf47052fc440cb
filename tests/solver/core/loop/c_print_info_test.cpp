// The CPU monitor on a virtual clock and the min/max print-outs over a
// small list of fluid and solid cells.
#include "solver/core/loop/c_print_info.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "blockfile/test_support.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/core_fixture.h"
#include "support/thread_count.h"

namespace {

// Time in milliseconds that the tests move by hand, so that measured spans are exact: 1000 of
// these counts are printed as 1.00000 seconds.
int32_t virtual_now = 0;
int32_t virtual_clock() { return virtual_now; }

// Runs the CPU monitor on the virtual clock. The slots, the clock function and CurrentIteration
// are global, so they are reset on the way in or out; otherwise sums of one test would show up in
// the next.
class CpuMonitorTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    cpu_monitor_reset();
    cpu_set_clock(virtual_clock);
    virtual_now = 1000;
  }
  void TearDown() override {
    cpu_set_clock(nullptr);
    cpu_monitor_reset();
    CurrentIteration = 0;
    LogTest::TearDown();
  }
  // Books exactly ms on slot k. The clock stays advanced afterwards, so a slot that is started
  // earlier and stopped later counts this time too.
  static void timed(int32_t k, int32_t ms) {
    cpu_start(k);
    virtual_now += ms;
    cpu_stop(k);
  }
};

TEST_F(CpuMonitorTest, StartStopPairsSumPerStepAndPerRun) {
  timed(3, 40);
  // Time is added to a slot's sums by the stop, so a start alone leaves them at 0 however far the
  // clock moves.
  cpu_start(4);  // never stopped: adds nothing
  virtual_now += 100;
  cpu_start(5);
  virtual_now += 7;
  EXPECT_EQ(cpu_stop(5), 7);
  virtual_now += 3;
  // The slot started at 1140. Its stops at 1147 and 1150 return 7 and 10, and both are added,
  // which makes the 17 checked below.
  EXPECT_EQ(cpu_stop(5), 10);  // a second stop measures from the same start again
  EXPECT_EQ(CpuSlots[3].per_step, 40);
  EXPECT_EQ(CpuSlots[4].per_run, 0);
  EXPECT_EQ(CpuSlots[5].per_step, 17);
  // Clears the sums of the step but keeps those of the run: slot 3 then shows 10 for the step and
  // 40 + 10 = 50 for the run.
  cpu_step_reset();
  timed(3, 10);
  EXPECT_EQ(CpuSlots[3].per_step, 10);
  EXPECT_EQ(CpuSlots[3].per_run, 50);
  // Slot numbers outside the table are answered with 0.
  EXPECT_EQ(cpu_start(100), 0);
  EXPECT_EQ(cpu_stop(-1), 0);
}

TEST_F(CpuMonitorTest, TablePrintsNamedSlotsWithTheirShares) {
  set_cpu_slot_names();
  CurrentIteration = 12;
  dur_T_fluid = 0.25;
  // Slot 0 brackets the whole step and is the base of the percentages: 250 + 750 = 1000 ms is 100
  // %, so the 250 ms of slot 6 are 25 %.
  cpu_start(0);
  timed(6, 250);
  virtual_now += 750;
  cpu_stop(0);
  print_cpu_monitor();
  const std::string text = log_text();
  EXPECT_NE(text.find("--- CPU MONITORING, Tstep=   12 ------------------------------------\n"
                      "CPU time              CPU time               Name of monitored\n"
                      "per step(s) (%)       per run      (%)           code part\n"
                      "--------------------------------------------------------------------\n"
                      "1.00000    100.00     1.0000       100.00  Calculate_inc(): total time step\n"
                      "0.00000    0.00       0.0000       0.00    Pre-calculations (BC,...)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("0.25000    25.00      0.2500       25.00   3m-solver\n"), std::string::npos);
  EXPECT_NE(text.find("0.00000    0.00       0.0000       0.00    calc_rho()+FlowU+print\n"
                      "--------------------------------------------------------------------\n\n"
                      "dur_T_fluid=0.2500       \n"),
            std::string::npos);
}

TEST_F(CpuMonitorTest, UntimedStepGivesZeroShares) {
  set_cpu_slot_names();
  // Nothing was timed, so the total in slot 0 is zero and a plain division for the shares would be
  // 0/0. They must print as 0.00 instead.
  print_cpu_monitor();
  EXPECT_EQ(log_text().find("nan"), std::string::npos);
  EXPECT_NE(log_text().find("0.00000    0.00       0.0000       0.00    3m-solver\n"), std::string::npos);
}

/* ========================= min/max print-outs ========================= */

class MinMaxTest : public testsupport::LogTest {
 protected:
  // Fluid cells 0..4: subdomains 0, 0, 2, 0, 2 (subdomain 1 has none).
  MinMaxTest() : cells_({0, 0, 2, 0, 2}, 3) {}
  // Slot 4 is the density and slots 1 to 3 are the momentum. The new momenta are twice the old
  // ones at equal density, so a printed speed shows which of the two arrays was read.
  void SetUp() override {
    LogTest::SetUp();
    const double rho[5] = {2.0, 1.0, 4.0, 1.0, 2.0};
    const double m[5][3] = {{6, 0, 0}, {0, 3, 4}, {0, 0, 8}, {3, 0, 4}, {1, 0, 0}};
    for (int i = 0; i < 5; ++i) {
      double* old_values = cells_.cell(i).U;
      double* new_values = cells_.cell(i).Us;
      old_values[4] = new_values[4] = rho[i];
      for (int a = 0; a < 3; ++a) {
        old_values[1 + a] = m[i][a];
        new_values[1 + a] = 2.0 * m[i][a];
      }
      old_values[5] = 100.0 + i;  // the subdomains' temperature slot
      // Stored times the density, so dividing by it gives 10 for k and 20 for eps in every cell. A
      // print-out that forgot the division would show differing values.
      old_values[6] = 10.0 * rho[i];  // rho k
      old_values[7] = 20.0 * rho[i];  // rho eps
    }
    for (int g = 0; g < 3; ++g) {
      cells_.record(g).slot_T = 5;
      cells_.record(g).first_turb = 6;
      // A negative model marks subdomain 2 as laminar, although it does have cells.
      cells_.record(g).turb_model = g == 2 ? -1 : 0;
    }
  }
  coretest::CellList cells_;
};

TEST_F(MinMaxTest, VelocityPerSubdomainWithTiesOnTheEarlierCell) {
  print_minmax_V(0);  // |m|/rho: 3, 5, 2, 5, 0.5
  // Subdomain 0 holds cells 0, 1 and 3 with speeds 3, 5 and 5, so the maximum stays with cell 1.
  // Subdomain 1 has no cells and prints 0 at cell 0.
  EXPECT_EQ(log_text(),
            "Min,Max V(old): subd0: min(0)=3, max(1)=5\n"
            "                subd1: min(0)=0, max(0)=0\n"
            "                subd2: min(4)=0.5, max(2)=2\n");
}

TEST_F(MinMaxTest, TemperatureFromTheFluidArrayOrTheOldSlot) {
  std::vector<double> t{300.0, 280.0, 350.0, 310.0, 290.0};
  // The global points into a local vector and has to be cleared before the test returns. Argument
  // 0 ignores it even while it is set and reads slot_T of the old values, hence 100 to 104.
  Tem_new = t.data();
  print_minmax_T(1);
  print_minmax_T(0);
  Tem_new = nullptr;
  EXPECT_EQ(log_text(),
            "Min,Max T(new): subd0: min(1)=280.00000000      , max(3)=310.00000000      \n"
            "                subd1: min(0)=0.00000000        , max(0)=0.00000000        \n"
            "                subd2: min(4)=290.00000000      , max(2)=350.00000000      \n"
            "Min,Max T(old): subd0: min(0)=100.00000000      , max(3)=103.00000000      \n"
            "                subd1: min(0)=0.00000000        , max(0)=0.00000000        \n"
            "                subd2: min(2)=102.00000000      , max(4)=104.00000000      \n");
}

TEST_F(MinMaxTest, TurbulenceSkipsLaminarSubdomains) {
  // With equal values in all cells both extremes stay on the first cell of subdomain 0. The
  // laminar subdomain 2 prints the same zeros as the empty subdomain 1.
  print_minmax_KE(0);
  EXPECT_EQ(log_text(),
            "Min,Max K(old): subd0: min(0)=10, max(0)=10\n"
            "                subd1: min(0)=0, max(0)=0\n"
            "                subd2: min(0)=0, max(0)=0\n"
            "Min,Max E(old): subd0: min(0)=20, max(0)=20\n"
            "                subd1: min(0)=0, max(0)=0\n"
            "                subd2: min(0)=0, max(0)=0\n");
}

TEST_F(MinMaxTest, FrameVelocityIsZeroOutsideRotatingSubdomains) {
  // No record here is rotating, so the frame adds nothing and these are the plain new speeds: cell
  // 0 gives 12 / 2 = 6, cell 1 gives 10 / 1 = 10.
  print_minmax_V_GCS(1);
  print_minmax_Rho(1);
  EXPECT_EQ(log_text(),
            "Min,Max V(GCS,new): subd0: min(0)=6, max(1)=10\n"
            "                subd1: min(0)=0, max(0)=0\n"
            "                subd2: min(4)=1, max(2)=4\n"
            "MinMax Rho new: subd0: min(1)=1.00000000        , max(0)=2.00000000        \n"
            "                subd1: min(0)=0.00000000        , max(0)=0.00000000        \n"
            "                subd2: min(4)=2.00000000        , max(2)=4.00000000        \n");
}

// Enough cells for the threads to share: the values are made on them and
// the table taken in cell order, so the print-outs (ties on the earlier
// cell, laminar subdomains left out) are those of one thread.
class MinMaxThreadsTest : public testsupport::LogTest {};

TEST_F(MinMaxThreadsTest, PrintOutsDoNotDependOnTheThreadCount) {
  constexpr int32_t kCells = 600;
  std::vector<int32_t> subdomain_of(kCells);
  // The subdomains alternate from cell to cell, so any stretch of three or more cells a thread
  // takes contains all of them.
  for (int32_t i = 0; i < kCells; ++i) subdomain_of[i] = i % 3;
  coretest::CellList cells(subdomain_of, 3);
  for (int32_t i = 0; i < kCells; ++i) {
    double* U = cells.cell(i).U;
    U[4] = 1.0 + (i % 4);
    U[1] = static_cast<double>((i * 7) % 11);  // repeats: ties in every subdomain
    U[2] = U[3] = 0.0;
    U[5] = 300.0 + (i % 13);
    // The factor U[4] cancels in the print-out, leaving k = 0.5 (i % 5). Its maximum 2 needs i % 5
    // = 4, and in subdomain 0 also i % 3 = 0, which cell 9 is the first to meet.
    U[6] = 0.5 * (i % 5) * U[4];
    U[7] = 0.25 * (i % 9) * U[4];
  }
  for (int g = 0; g < 3; ++g) {
    cells.record(g).slot_T = 5;
    cells.record(g).first_turb = 6;
    cells.record(g).turb_model = g == 1 ? -1 : 0;
  }
  std::string text[2];
  const char* counts[2] = {"1", "4"};
  for (int k = 0; k < 2; ++k) {
    {
      const testsupport::ThreadCount threads(counts[k]);
      print_minmax_V(0);
      print_minmax_T(0);
      print_minmax_KE(0);
      print_minmax_Rho(0);
    }
    text[k] = log_text();
    // Empties the log between the passes; otherwise the second text would also contain the lines
    // of the first and the comparison would fail.
    restart();
  }
  EXPECT_EQ(text[1], text[0]);
  // |m|/rho is 10 first at cell 36 (m 10, rho 1); subdomain 1 is laminar.
  EXPECT_NE(text[0].find("Min,Max V(old): subd0: min(0)=0, max(36)=10\n"), std::string::npos) << text[0];
  EXPECT_NE(text[0].find("Min,Max K(old): subd0: min(0)=0, max(9)=2\n                subd1: min(0)=0, max(0)=0\n"),
            std::string::npos)
      << text[0];
}

// Over several runs of cells the threads' extremes are merged in cell
// order: an extreme met again in a later run keeps the earlier cell, one
// right after a run's leading value that is not a number still counts,
// and a value that is not a number stands only where it came first in its
// subdomain.
TEST_F(MinMaxThreadsTest, RunsMergeAsTheCellsComeOneByOne) {
  constexpr int32_t kCells = 1700;  // many runs of cells on the threads
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<int32_t> subdomain_of(kCells);
  // Even cells belong to subdomain 0 and odd ones to subdomain 1; the third subdomain stays empty.
  for (int32_t i = 0; i < kCells; ++i) subdomain_of[i] = i % 2;
  coretest::CellList cells(subdomain_of, 3);
  for (int32_t i = 0; i < kCells; ++i) cells.cell(i).U[4] = 5.0 + (i % 3);
  // In subdomain 0 the values 9 and 1 each come twice, and the earlier cells 600 and 1536 must win
  // over 1300 and 1600, while the nan at 512 and 1030 must be passed over. Cell 1 is the first of
  // subdomain 1, so its nan stays as both extremes: no comparison with nan is true. All other
  // densities lie between 5 and 7.
  const std::pair<int32_t, double> set[] = {{1, nan},    {512, nan}, {600, 9.0},  {1030, nan},
                                            {1300, 9.0}, {1536, 1.0}, {1600, 1.0}};
  for (const auto& [cell, value] : set) cells.cell(cell).U[4] = value;
  std::string text[2];
  const char* counts[2] = {"1", "4"};
  for (int k = 0; k < 2; ++k) {
    {
      const testsupport::ThreadCount threads(counts[k]);
      print_minmax_Rho(0);
    }
    text[k] = log_text();
    restart();
  }
  EXPECT_EQ(text[1], text[0]);
  // rfind with position 0 can match only at the very start, so this must be the first line of the
  // log.
  EXPECT_EQ(text[0].rfind("MinMax Rho old: subd0: min(1536)=1.00000000        , max(600)=9.00000000        \n", 0), 0u)
      << text[0];
  EXPECT_NE(text[0].find("subd1: min(1)=nan"), std::string::npos) << text[0];
  EXPECT_NE(text[0].find("max(1)=nan"), std::string::npos) << text[0];
}

TEST_F(MinMaxTest, SolidTemperatureOverSolidSubdomains) {
  std::vector<CV> solids(3);
  std::vector<SUBDOMAIN> records(2);
  std::vector<double> values{400.0, 350.0, 500.0};
  std::vector<CV*> list;
  for (int i = 0; i < 3; ++i) {
    records[i % 2].index = i % 2;
    // Cells 0 and 2 go to subdomain 0 and cell 1 to subdomain 1, whose single cell is then both
    // minimum and maximum.
    solids[i].subdomain = &records[i == 1 ? 1 : 0];
    // Each solid cell has just one value behind U, so the temperature is read from slot 0, unlike
    // the fluid cells' slot_T.
    solids[i].U = &values[i];
    list.push_back(&solids[i]);
  }
  pSCV = list.data();
  nSCV = 3;
  nSolidSubdom = 2;
  print_minmax_T_S(0);
  // The solid cell list is global and points into local vectors, so it is taken back before they
  // go out of scope.
  pSCV = nullptr;
  nSCV = nSolidSubdom = 0;
  EXPECT_EQ(log_text(),
            "MinMax T_S old: subd0: min(0)=400.00000000      , max(2)=500.00000000      \n"
            "                    subdd1: min(1)=350.00000000      , max(1)=350.00000000      \n");
}

}  // namespace
