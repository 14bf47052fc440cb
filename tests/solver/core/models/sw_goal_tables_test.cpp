// Goal tables in "Goals.DAT" and the monitor rows.
#include "solver/core/models/sw_goal_tables.h"

#include <gtest/gtest.h>

#include "solver/core/goals_fixture.h"

namespace {

using goaltest::GoalsTest;
using goaltest::user_goal;

std::string read_file(const goaltest::fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Tables : public GoalsTest {
 protected:
  void SetUp() override {
    GoalsTest::SetUp();
    GoalRun.service_output = 1;
    GoalRun.cells = 8000;
    ProjectGoals[1] = {user_goal(L"P1", L"{p1}", 0), user_goal(L"..\\..\\escape", L"{e}", 0)};
    ASSERT_EQ(init_goals(100), 1);
    GoalEvaluation = goaltest::fake_evaluation;
  }
  void run(int32_t iterations) {
    for (int32_t it = 1; it <= iterations; ++it) {
      GoalRun.iteration = it;
      Travels = it / 40.0;
      goaltest::NextValues = {1.5 * it, 2.0};
      ASSERT_EQ(goals_step(0), 1);
    }
  }
  goaltest::fs::path tables() const { return folder_ / "Goals.DAT"; }
};

TEST_F(GoalsTest, FileNamesLoseEverySeparator) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"P1", L"P1.txt"},
      {L"dm/m", L"dm_m.txt"},
      {L"Calculate_inc time/NC_Fluid", L"Calculate_inc time_NC_Fluid.txt"},
      {L"..\\..\\x", L".._.._x.txt"},
      {L"a:b*c?d\"e<f>g|h", L"a_b_c_d_e_f_g_h.txt"}};
  for (const auto& [name, file] : cases) EXPECT_EQ(goal_table_file(name), file);
}

TEST_F(Tables, OneFilePerGoalWithTheHeaderAndARowPerIteration) {
  run(3);
  std::vector<std::string> files;
  for (const auto& entry : goaltest::fs::directory_iterator(tables())) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{".._.._escape.txt", "Calculate_inc time_NC_Fluid.txt", "P1.txt", "Serv Heatf.txt",
                                             "Serv Mflow.txt", "Serv Press.txt", "Serv Temp.txt", "dm_m.txt",
                                             "global_parameters.txt"}));
  const std::string p1 = read_file(tables() / "P1.txt");
  EXPECT_EQ(p1.rfind(GOAL_TABLE_HEADER, 0), 0u);
  EXPECT_EQ(std::count(p1.begin(), p1.end(), '\n'), 4);
  EXPECT_EQ(p1.find('\r'), std::string::npos);
  // Row of iteration 2: 0.05 travels, value 3; columns 9 to 11 are the
  // goal's state when the row was written.
  EXPECT_NE(p1.find("\n2\t"), std::string::npos);
  EXPECT_NE(p1.find("\t0.05\t3\t"), std::string::npos);
  EXPECT_EQ(read_file(tables() / "global_parameters.txt").rfind(GLOBAL_TABLE_HEADER, 0), 0u);
  EXPECT_FALSE(goaltest::fs::exists(folder_.parent_path() / "escape.txt"));
}

TEST_F(Tables, ANewRunDeletesOnlyTheSolversOwnTables) {
  goaltest::fs::create_directory(tables());
  std::ofstream(tables() / "notes.txt") << "my notes\n";
  std::ofstream(tables() / "old goal.txt") << GOAL_TABLE_HEADER << "1\t0\n";
  run(1);
  EXPECT_TRUE(goaltest::fs::exists(tables() / "notes.txt"));
  EXPECT_FALSE(goaltest::fs::exists(tables() / "old goal.txt"));
}

TEST_F(Tables, NothingIsWrittenWithoutTheServiceOutputFlag) {
  GoalRun.service_output = 0;
  run(2);
  EXPECT_FALSE(goaltest::fs::exists(tables()));
  // Only the two user goals are sent, each iteration.
  EXPECT_EQ(count_calls("slot15"), 4);
}

TEST_F(Tables, GoalRowLayout) {
  run(2);
  SGoalRecord& g = SolverGoals.goals[0];
  g.progress = 640;
  g.status = 1;
  g.delta = 0.25;
  g.criterion = 0.5;
  uint8_t row[GOAL_VALUE_RECORD_SIZE];
  make_goal_row(row, 0, 1);
  int32_t ints[4];
  double reals[7];
  std::memcpy(ints, row, 16);
  std::memcpy(reals, row + 16, 56);
  EXPECT_EQ(ints[0], 0);
  EXPECT_EQ(ints[1], 640);
  EXPECT_EQ(ints[2], 0);
  EXPECT_DOUBLE_EQ(reals[0], 0.25);
  EXPECT_DOUBLE_EQ(reals[1], 0.5);
  EXPECT_DOUBLE_EQ(reals[2], 3.0);
  EXPECT_DOUBLE_EQ(reals[3], 2.25);
  EXPECT_DOUBLE_EQ(reals[6], 0.25);
  EXPECT_EQ(row[72], 1);
  int32_t status;
  std::memcpy(&status, row + 76, 4);
  EXPECT_EQ(status, 1);
}

TEST_F(Tables, PrintoutMarksInvalidGoals) {
  SolverGoals.goals[1].invalid = 1;
  print_goal_values();
  const std::string text = log();
  EXPECT_NE(text.find("..\\..\\escape\t\t\t\tERROR: goal invalid\n"), std::string::npos);
  EXPECT_EQ(text.find("Serv Press"), std::string::npos);
}

}  // namespace
