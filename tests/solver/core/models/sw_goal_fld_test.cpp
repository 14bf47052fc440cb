// The goals and warnings blocks: written by the solver, read back by the
// results library's reader and by the solver when a calculation continues.
#include "solver/core/models/sw_goal_fld.h"

#include <gtest/gtest.h>

#include "common/blockfile/b_IO_utils.h"
#include "common/results/b_io_goals.h"
#include "platform/win/wtext.h"
#include "solver/core/goals_fixture.h"

namespace {

using goaltest::GoalsTest;
using goaltest::user_goal;

// Runs four iterations with two goals, so that a test has a known history to write to a file,
// damage and read back. Files are opened anew for reading, and both helpers handle the format code
// that precedes the blocks.
class GoalBlocks : public GoalsTest {
 protected:
  void SetUp() override {
    GoalsTest::SetUp();
    path_ = (folder_ / "run.fld").string();
    GoalRun.cells = 8000;
    ProjectGoals[0] = {user_goal(L"G1", L"{g1}", 20)};
    ProjectGoals[1] = {user_goal(L"S1", L"{s1}", 3)};
    ASSERT_EQ(init_goals(100), 1);
    GoalEvaluation = goaltest::fake_evaluation;
    for (int32_t it = 1; it <= 4; ++it) {
      GoalRun.iteration = it;
      Travels = it / 40.0;
      // Row 4 therefore holds 4.0 for G1, -8.0 for S1 and 4/40 = 0.1 travels, the numbers the
      // tests look for.
      goaltest::NextValues = {1.0 * it, -2.0 * it};
      ASSERT_EQ(goals_step(0), 1);
    }
    // Nonzero values in the reserved fields, so a continuation that lost them would be noticed.
    SolverGoals.reserved_ints[3] = 7;
    SolverGoals.reserved_doubles[15] = 2.5;
  }
  void TearDown() override {
    free_goals_data();
    GoalsTest::TearDown();
  }
  // A results file holding the blocks that `write` writes.
  template <class Write>
  void write_file(Write write) {
    CFldFile f;
    ASSERT_EQ(f.Open(path_.c_str(), "wb"), 1);
    // The format code takes two bytes, so the first block starts at byte 2; the offsets in the
    // tests below count from there.
    const int16_t code = 5;
    ASSERT_EQ(f.shrt_write(&code, 1), 1);
    write(&f);
    f.Close();
  }
  template <class Read>
  void read_file(Read read) {
    CFldFile f;
    ASSERT_EQ(f.Open(path_.c_str(), "rb"), 1);
    // The code has to be consumed first, or the reader would take it for the start of the block
    // header.
    f.ReadFormatCode();
    read(&f);
    f.Close();
  }
  // Rewrites the int32 at byte `offset` of the file.
  void patch_int(long offset, int32_t value) {
    // Mode "r+b" changes the bytes in place; "wb" would empty the file.
    FILE* f = std::fopen(path_.c_str(), "r+b");
    std::fseek(f, offset, SEEK_SET);
    std::fwrite(&value, 4, 1, f);
    std::fclose(f);
  }
  std::string path_;
};

TEST_F(GoalBlocks, ResultsLibraryReadsWhatTheSolverWrites) {
  write_file([](CFldFile* f) { ASSERT_EQ(save_goals_fld(f), 1); });
  read_file([](CFldFile* f) { ASSERT_EQ(ReadGoals(f, default_analysis_window), 1); });
  ASSERT_EQ(GoalsData.n_goals, SolverGoals.n_goals);
  ASSERT_EQ(GoalsData.n_iterations, 4);
  EXPECT_EQ(GoalsData.n_service_goals, SolverGoals.n_service_goals);
  for (int32_t k = 0; k < GoalsData.n_goals; ++k) {
    const GOAL_RECORD& r = GoalsData.goals[k];
    const SGoalRecord& g = SolverGoals.goals[static_cast<size_t>(k)];
    // The results library holds names in UTF-16, so they are converted before the comparison.
    EXPECT_EQ(qv::from_utf16(r.name), g.name);
    EXPECT_EQ(qv::from_utf16(r.identifier), g.identifier);
    EXPECT_EQ(r.type, g.type);
    EXPECT_EQ(r.goal_class, g.goal_class);
    EXPECT_EQ(r.unit_kind, g.unit_kind);
    EXPECT_EQ(r.use_for_convergence, g.use_for_convergence);
    EXPECT_DOUBLE_EQ(r.criterion, g.criterion);
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_DOUBLE_EQ(r.goal_Values[i], g.goals_Values[i]);
      EXPECT_DOUBLE_EQ(r.goal_AvValues[i], g.goals_AvValues[i]);
      EXPECT_DOUBLE_EQ(r.goal_MaxValues[i], g.goals_MaxValues[i]);
    }
  }
  EXPECT_DOUBLE_EQ(GoalsData.goals[1].goal_Values[3], -8.0);
  EXPECT_EQ(GoalsData.Goals_Iterations[3], 4);
  EXPECT_DOUBLE_EQ(GoalsData.Goals_Volumes[3], 0.1);
  // Version 12 right after the block header.
  std::ifstream in(path_, std::ios::binary);
  // Three int32 values from byte 2: the block's code, a second header field that is not checked,
  // and the version, which therefore lies at byte 10.
  int32_t head[3];
  in.seekg(2);
  in.read(reinterpret_cast<char*>(head), 12);
  EXPECT_EQ(head[0], GOALS_BLOCK);
  EXPECT_EQ(head[2], GOALS_BLOCK_VERSION);
}

TEST_F(GoalBlocks, ContinuationTakesTheHistoryAndTheNextRowFollows) {
  write_file([](CFldFile* f) { save_goals_fld(f); });
  const double criterion = SolverGoals.goals[0].criterion;
  read_file([](CFldFile* f) { ASSERT_EQ(load_goals_fld(f), 1); });
  EXPECT_NE(log().find("*** Goals loaded ok. Continue calculation. ***\n"), std::string::npos);
  EXPECT_EQ(SolverGoals.n_rows, 4);
  // Room for the 4 rows read plus 500 more, in place of the 100 that init_goals was given.
  EXPECT_EQ(SolverGoals.capacity, 504);
  EXPECT_DOUBLE_EQ(Travels, 0.1);
  EXPECT_DOUBLE_EQ(SolverGoals.goals[1].value, -8.0);
  EXPECT_DOUBLE_EQ(SolverGoals.goals[0].criterion, criterion);
  EXPECT_EQ(SolverGoals.reserved_ints[3], 7);
  EXPECT_DOUBLE_EQ(SolverGoals.reserved_doubles[15], 2.5);
  EXPECT_EQ(count_calls("slot16"), 1);
  EXPECT_EQ(count_calls("slot12 16 0"), 1);
  GoalRun.iteration = 5;
  Travels = 5 / 40.0;
  goaltest::NextValues = {5.0, -10.0};
  ASSERT_EQ(goals_step(0), 1);
  // The four loaded rows take indices 0 to 3, so iteration 5 goes to index 4 and leaves row 3 as
  // it was.
  EXPECT_EQ(SolverGoals.Iterations[4], 5);
  EXPECT_DOUBLE_EQ(SolverGoals.goals[0].goals_Values[3], 4.0);
  EXPECT_DOUBLE_EQ(SolverGoals.goals[0].goals_Values[4], 5.0);
}

TEST_F(GoalBlocks, RenamedGoalKeepsItsHistoryButAChangedTypeResets) {
  write_file([](CFldFile* f) { save_goals_fld(f); });
  // The file still says G1, but the identifier {g1} is unchanged, and the history is kept.
  ProjectGoals[0][0].name = L"renamed";
  read_file([](CFldFile* f) { load_goals_fld(f); });
  EXPECT_EQ(SolverGoals.n_rows, 4);
  // The saved type is 20. With another type under the same identifier the old values no longer
  // fit, and the goals start empty.
  ProjectGoals[0][0].type = 1;
  GoalRun.iteration = 4;
  read_file([](CFldFile* f) { load_goals_fld(f); });
  EXPECT_NE(log().find("*** Goals were changed. Resetting data. ***\n"), std::string::npos);
  EXPECT_EQ(SolverGoals.n_rows, 0);
  EXPECT_EQ(SolverGoals.capacity, 100);
}

// Damaged or unknown blocks reset the goals; none of them loads.
TEST_F(GoalBlocks, UnknownVersionsAndDamagedBlocksReset) {
  struct Case {
    // Counted from the start of the file: the version is at byte 10, the goal count at 14 and the
    // row count at 18.
    long offset;
    int32_t value;
  };
  // Version 13, version 6, a goal count beyond the block, a row count beyond it.
  for (const Case& c : std::vector<Case>{{10, 13}, {10, 6}, {14, 1000}, {18, 1 << 28}}) {
    // The file is written again for each case, so one case's damage does not reach the next.
    write_file([](CFldFile* f) { save_goals_fld(f); });
    patch_int(c.offset, c.value);
    GoalRun.iteration = 4;
    // A rejected block still returns 1: resetting the goals is not reported as a failed load.
    read_file([](CFldFile* f) { EXPECT_EQ(load_goals_fld(f), 1); });
    EXPECT_EQ(SolverGoals.n_rows, 0) << c.offset << " " << c.value;
    EXPECT_EQ(log().find("Goals loaded ok"), std::string::npos) << c.offset << " " << c.value;
    ASSERT_EQ(init_goals(100), 1);
  }
  EXPECT_NE(log().find("*** Old/Unknown version of goals in fld. Goals resetting. ***\n"), std::string::npos);
}

TEST_F(GoalBlocks, WarningsRoundTrip) {
  const std::vector<SWarningItem> list = {{4, L"Vortex", {L"Inlet 1: 0.1", L"Outlet: 0.2"}}, {16, L"Invalid goal", {L"G1"}}};
  write_file([&](CFldFile* f) { ASSERT_EQ(write_warnings_block(f, list), 1); });
  std::vector<SWarningItem> back;
  read_file([&](CFldFile* f) { ASSERT_EQ(read_warnings_fld(f, &back), 1); });
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, L"Vortex");
  EXPECT_EQ(back[0].comments, list[0].comments);
  EXPECT_EQ(back[1].id, 16);
  // The name length field of "Vortex" is 2 x 6 + 2 bytes.
  std::ifstream in(path_, std::ios::binary);
  // Six int32 values from byte 2: three of the header and version, the warning count, the first
  // warning's id and its name length. The length counts UTF-16 bytes with the closing zero.
  int32_t words[6];
  in.seekg(2);
  in.read(reinterpret_cast<char*>(words), 24);
  EXPECT_EQ(words[5], 14);
  read_file([](CFldFile* f) { ASSERT_EQ(load_warnings_fld(f), 1); });
  EXPECT_EQ(LiveWarnings.size(), 2u);
  EXPECT_EQ(count_calls("slot26"), 3);
}

TEST_F(GoalBlocks, WarningsOfAnotherVersionOrWithBadLengthsAreNotTrusted) {
  const std::vector<SWarningItem> list = {{4, L"A", {L"x"}}, {5, L"B", {L"y"}}};
  write_file([&](CFldFile* f) { write_warnings_block(f, list); });
  // Byte 10 holds the version here too. Another version makes the reader return 0 and leave the
  // list empty.
  patch_int(10, 2);
  std::vector<SWarningItem> back;
  read_file([&](CFldFile* f) { EXPECT_EQ(read_warnings_fld(f, &back), 0); });
  EXPECT_TRUE(back.empty());
  // Writing the file again removes the changed version, so the bad length is the one fault left in
  // it.
  write_file([&](CFldFile* f) { write_warnings_block(f, list); });
  // The second warning's name length (after id 4, "A", one line "x", id 5).
  patch_int(2 + 8 + 8 + 4 + 4 + 4 + 4 + 4 + 4 + 4, 1 << 30);
  // Unlike a wrong version, a bad length returns 1 and keeps the warnings read before it, here the
  // first.
  read_file([&](CFldFile* f) { EXPECT_EQ(read_warnings_fld(f, &back), 1); });
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, L"A");
}

}  // namespace
