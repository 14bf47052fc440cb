// The goal history of a results file (block 11): every version the reader
// accepts, the window statistics of the versions that do not store them,
// the other byte order, and damaged blocks.
#include "common/results/b_io_goals.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_mesh.h"
#include "results/goals_block.h"

namespace {

using resultstest::SGoalsContent;
using resultstest::two_goals;
using Bytes = std::vector<unsigned char>;

// ReadGoals over a file of the given blocks.
int read_goals(const std::vector<Bytes>& blocks, bool big_endian = false, double window = default_analysis_window) {
  // The file lives only for this call; the goals stay in GoalsData, where the tests look at them
  // afterwards.
  resultstest::HandFile f(blocks, big_endian);
  return ReadGoals(&f.file, window);
}

int read_content(const SGoalsContent& content, bool big_endian = false, double window = default_analysis_window) {
  // The payload, the block around it and the file are all given the same byte order; they have to
  // agree for the block to be readable.
  return read_goals({resultstest::block_bytes(11, resultstest::goals_payload(content, big_endian), big_endian)},
                    big_endian, window);
}

class BIoGoals : public ::testing::Test {
 protected:
  void SetUp() override { mesh_set_log_sink(resultstest::hand::quiet_log); }
  void TearDown() override {
    free_goals_data();
    mesh_set_log_sink(nullptr);
  }
};

TEST_F(BIoGoals, EveryReadVersionGivesItsFieldsAndDefaults) {
  struct Case {
    int32_t version;
    int32_t unit_kind, use;      // of the first goal
    uint8_t user_criterion;
    double delta, criterion;
  };
  // Version 7 gives the unit kind 42, and from version 8 on it is the file's 5. The user
  // criterion, delta and criterion come from the file starting with version 11 and are zero
  // before.
  const Case cases[] = {
      {7, 42, 1, 0, 0.0, 0.0},   {8, 5, 1, 0, 0.0, 0.0},    {9, 5, 1, 0, 0.0, 0.0},
      {10, 5, 1, 0, 0.0, 0.0},   {11, 5, 1, 1, 0.25, 0.5},  {12, 5, 1, 1, 0.25, 0.5},
      {13, 5, 1, 1, 0.25, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    SGoalsContent content = two_goals(c.version);
    // A stored 0 can be told apart from the 1 that versions 7 and 8 get by default.
    content.goals[0].ints[8] = 0;  // the convergence use is read from version 9 on
    ASSERT_EQ(read_content(content), 1);
    ASSERT_EQ(GoalsData.n_goals, 2);
    ASSERT_EQ(GoalsData.n_iterations, 3);
    EXPECT_EQ(GoalsData.n_service_goals, 1);
    const GOAL_RECORD& g = GoalsData.goals[0];
    EXPECT_EQ(std::u16string(g.name), u"Mean pressure");
    EXPECT_EQ(std::u16string(g.identifier), u"0A1B2C3D-0000-4000-8000-000000000001");
    // Words in the record's order, not the file's.
    EXPECT_EQ(g.type, 12);
    EXPECT_EQ(g.value_kind, 1000);
    EXPECT_EQ(g.goal_class, 1);
    EXPECT_EQ(g.service, 0);
    EXPECT_EQ(g.subscript, 2);
    EXPECT_EQ(g.project_flag, 7);
    EXPECT_EQ(g.progress, 1000);
    EXPECT_EQ(g.unit_kind, c.unit_kind);
    // The use column of the table counts only for versions 7 and 8; later ones give the 0 set
    // above.
    EXPECT_EQ(g.use_for_convergence, c.version >= 9 ? 0 : c.use);
    EXPECT_EQ(g.user_criterion, c.user_criterion);
    EXPECT_EQ(g.delta, c.delta);
    EXPECT_EQ(g.criterion, c.criterion);
    // The value equals the last row of the goal's history, here 2.0 of 1, 3, 2.
    EXPECT_EQ(g.value, 2.0);
    EXPECT_EQ(resultstest::hand::values(g.goal_Values, 3), (std::vector<double>{1.0, 3.0, 2.0}));
    EXPECT_EQ(GoalsData.goals[1].service, 1);
    EXPECT_EQ(GoalsData.goals[1].value, 30.0);
    EXPECT_EQ(std::vector<int32_t>(GoalsData.Goals_Iterations, GoalsData.Goals_Iterations + 3),
              (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<int32_t>(GoalsData.Goals_CPUTimes, GoalsData.Goals_CPUTimes + 3),
              (std::vector<int32_t>{4, 8, 12}));
    EXPECT_EQ(resultstest::hand::values(GoalsData.Goals_PhysTimes, 3), (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_EQ(resultstest::hand::values(GoalsData.Goals_Volumes, 3), (std::vector<double>{0.0, 0.2, 0.8}));
    EXPECT_EQ(GoalsData.n_window_rows, 4);
    EXPECT_EQ(GoalsData.last_refinement_iteration, 17);
  }
}

TEST_F(BIoGoals, WindowStatisticsAreStoredFromVersion12AndComputedBefore) {
  // Travels 0, 0.2, 0.8 with a window of 0.5: row 2 stands alone, row 1
  // reaches back to row 0. The stored arrays differ on purpose at row 2.
  ASSERT_EQ(read_content(two_goals(12)), 1);
  const GOAL_RECORD* g = &GoalsData.goals[0];
  // At row 2 the stored statistics cover all three rows: average (1 + 3 + 2) / 3 = 2, minimum 1,
  // maximum 3.
  EXPECT_EQ(resultstest::hand::values(g->goal_AvValues, 3), (std::vector<double>{1.0, 2.0, 2.0}));
  EXPECT_EQ(resultstest::hand::values(g->goal_MinValues, 3), (std::vector<double>{1.0, 1.0, 1.0}));
  EXPECT_EQ(resultstest::hand::values(g->goal_MaxValues, 3), (std::vector<double>{1.0, 3.0, 3.0}));

  ASSERT_EQ(read_content(two_goals(11), false, 0.5), 1);
  // The second read has replaced the goals, so the pointer is taken again before use.
  g = &GoalsData.goals[0];
  // The window of row 2 starts at 0.8 - 0.5 = 0.3, past row 1 at 0.2, so its statistics are all
  // its own value 2. The window of row 1 starts before row 0 and gives (1 + 3) / 2 = 2. The
  // averages therefore match the stored ones, and only the minimum and maximum at row 2 tell which
  // source was used.
  EXPECT_EQ(resultstest::hand::values(g->goal_AvValues, 3), (std::vector<double>{1.0, 2.0, 2.0}));
  EXPECT_EQ(resultstest::hand::values(g->goal_MinValues, 3), (std::vector<double>{1.0, 1.0, 2.0}));
  EXPECT_EQ(resultstest::hand::values(g->goal_MaxValues, 3), (std::vector<double>{1.0, 3.0, 2.0}));

  // A wider window reaches every earlier row; none at all keeps each row alone.
  ASSERT_EQ(read_content(two_goals(11), false, 1.0), 1);
  // The travels end at 0.8, so a window of 1.0 gives 10, then (10 + 20) / 2 = 15, then (10 + 20 +
  // 30) / 3 = 20.
  EXPECT_EQ(resultstest::hand::values(GoalsData.goals[1].goal_AvValues, 3), (std::vector<double>{10.0, 15.0, 20.0}));
  ASSERT_EQ(read_content(two_goals(11), false, 0.0), 1);
  EXPECT_EQ(resultstest::hand::values(GoalsData.goals[1].goal_AvValues, 3), (std::vector<double>{10.0, 20.0, 30.0}));
}

TEST_F(BIoGoals, OtherByteOrderReadsTheSame) {
  ASSERT_EQ(read_content(two_goals(12), true), 1);
  ASSERT_EQ(GoalsData.n_goals, 2);
  // Two-byte characters, integers and doubles are swapped by different widths, so the checks take
  // in some of each.
  EXPECT_EQ(std::u16string(GoalsData.goals[0].name), u"Mean pressure");
  EXPECT_EQ(GoalsData.goals[0].subscript, 2);
  EXPECT_EQ(GoalsData.goals[0].criterion, 0.5);
  EXPECT_EQ(resultstest::hand::values(GoalsData.goals[1].goal_MaxValues, 3), (std::vector<double>{10.0, 20.0, 30.0}));
  EXPECT_EQ(GoalsData.Goals_CPUTimes[2], 12);
}

TEST_F(BIoGoals, NoRowsGiveGoalsWithoutHistory) {
  SGoalsContent content = two_goals(12);
  // The arrays per row are emptied together, those of the goals here and the common ones below, so
  // that they agree on zero rows.
  for (auto& g : content.goals) g.values = g.averages = g.minima = g.maxima = {};
  content.iterations = content.cpu_times = {};
  content.phys_times = content.travels = {};
  ASSERT_EQ(read_content(content), 1);
  EXPECT_EQ(GoalsData.n_goals, 2);
  EXPECT_EQ(GoalsData.n_iterations, 0);
  EXPECT_EQ(GoalsData.goals[0].value, 0.0);
  // With no rows the history pointers are null, so code that walks them has to go by n_iterations.
  EXPECT_EQ(GoalsData.goals[0].goal_Values, nullptr);
  EXPECT_EQ(GoalsData.Goals_Iterations, nullptr);
}

TEST_F(BIoGoals, ANameThatFillsItsFieldIsCutToEndInAZero) {
  SGoalsContent content = two_goals(12);
  // Neither string leaves room for a closing zero, so its last character gives way to one: 257
  // characters come back as 256, and 128 as 127.
  content.goals[0].name = std::u16string(257, u'n');
  content.goals[0].identifier = std::u16string(128, u'i');
  ASSERT_EQ(read_content(content), 1);
  EXPECT_EQ(std::u16string(GoalsData.goals[0].name), std::u16string(256, u'n'));
  EXPECT_EQ(std::u16string(GoalsData.goals[0].identifier), std::u16string(127, u'i'));
}

// Whatever the block holds, the goals held before are gone and a bad block
// leaves none.
TEST_F(BIoGoals, MissingRefusedAndDamagedBlocks) {
  const auto payload = [](const SGoalsContent& s) { return resultstest::goals_payload(s); };
  const auto cut = [](Bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  // Each copy gets just one count changed, so that its case turns on that count alone.
  SGoalsContent many_goals = two_goals(12), many_rows = two_goals(12), negative = two_goals(12);
  many_goals.goal_count = std::numeric_limits<int32_t>::max();
  many_rows.row_count = 100000000;
  negative.goal_count = -1;
  SGoalsContent old = two_goals(6), empty = two_goals(0);
  struct Case {
    const char* what;
    std::vector<Bytes> blocks;
    int result;
  };
  const Bytes whole = payload(two_goals(12));
  // This is 8 + 64 + 128 = 200 bytes after the tables, so a cut of tail + 4 reaches 4 bytes into
  // the last table.
  const size_t tail = 8 + 16 * 4 + 16 * 8;  // the two ints and the reserved fields
  const std::vector<Case> cases = {
      {"no block 11", {resultstest::block_bytes(7, Bytes(400, 0))}, 0},
      {"version 6 refused", {resultstest::block_bytes(11, payload(old))}, 0},
      {"version 0 holds no goals", {resultstest::block_bytes(11, payload(empty))}, 1},
      {"no version", {resultstest::block_bytes(11, Bytes{})}, 0},
      {"counts cut", {resultstest::block_bytes(11, Bytes(whole.begin(), whole.begin() + 8))}, 0},
      {"goal count beyond the block", {resultstest::block_bytes(11, payload(many_goals))}, 0},
      {"row count beyond the block", {resultstest::block_bytes(11, payload(many_rows))}, 0},
      {"negative goal count", {resultstest::block_bytes(11, payload(negative))}, 0},
      {"table cut", {resultstest::block_bytes(11, cut(whole, tail + 4))}, 0},
      {"last goal cut", {resultstest::block_bytes(11, cut(whole, tail + 3 * 8 * 5 + 4 * 24))}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Goals are read anew for each case, so the checks for emptiness prove that the second read
    // cleared them. That holds for version 0 too, which returns 1 and still leaves no goals.
    ASSERT_EQ(read_content(two_goals(12)), 1);  // goals held before
    EXPECT_EQ(read_goals(c.blocks), c.result);
    EXPECT_EQ(GoalsData.n_goals, 0);
    EXPECT_EQ(GoalsData.goals, nullptr);
    EXPECT_EQ(GoalsData.n_iterations, 0);
    EXPECT_EQ(GoalsData.n_service_goals, 0);
  }
}

}  // namespace
