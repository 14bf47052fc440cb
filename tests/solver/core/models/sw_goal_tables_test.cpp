// Goal tables in "Goals.DAT" and the monitor rows.
#include "solver/core/models/sw_goal_tables.h"

#include <gtest/gtest.h>

#include "platform/win/wtext.h"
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
    for (int32_t it = 1; it <= iterations; ++it) step(it);
  }
  void step(int32_t it) {
    GoalRun.iteration = it;
    Travels = it / 40.0;
    goaltest::NextValues = {1.5 * it, 2.0};
    ASSERT_EQ(goals_step(0), 1);
  }
  // The user goals take `goals` in place of the fixture's two.
  void restart_with(std::vector<SProjectGoal> goals) {
    ProjectGoals[1] = std::move(goals);
    ASSERT_EQ(init_goals(100), 1);
    GoalEvaluation = goaltest::fake_evaluation;
  }
  goaltest::fs::path tables() const { return folder_ / "Goals.DAT"; }
};

// The rows of a table after its header, each cut at its first `columns`
// columns.
std::vector<std::string> rows_of(const goaltest::fs::path& path, int columns) {
  std::vector<std::string> rows;
  std::istringstream text(read_file(path));
  std::string line;
  for (std::getline(text, line); std::getline(text, line);) {
    size_t end = 0;
    for (int c = 0; c < columns && end != std::string::npos; ++c) end = line.find('\t', end + (c > 0 ? 1 : 0));
    rows.push_back(line.substr(0, end));
  }
  return rows;
}

// How many of the process's open files lie in `folder`.
int open_files_in(const goaltest::fs::path& folder) {
  int count = 0;
  std::error_code error;
  for (const auto& fd : goaltest::fs::directory_iterator("/proc/self/fd")) {
    const goaltest::fs::path target = goaltest::fs::read_symlink(fd.path(), error);
    if (!error && target.parent_path() == folder) ++count;
  }
  return count;
}

// Iteration and value of a goal table's rows (columns 1 and 5).
std::vector<std::string> iterations_and_values(const goaltest::fs::path& path) {
  std::vector<std::string> rows;
  for (const std::string& row : rows_of(path, 5)) {
    const size_t value = row.rfind('\t');
    rows.push_back(row.substr(0, row.find('\t')) + ":" + row.substr(value + 1));
  }
  return rows;
}

TEST_F(GoalsTest, FileNamesLoseEverySeparator) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"P1", L"P1.txt"},
      {L"dm/m", L"dm_m.txt"},
      {L"Calculate_inc time/NC_Fluid", L"Calculate_inc time_NC_Fluid.txt"},
      {L"..\\..\\x", L"______x.txt"},
      {L"../../escaped_goal", L"______escaped_goal.txt"},
      {L"..", L"__.txt"},
      {L".hidden", L"_hidden.txt"},
      {L"a..b", L"a__b.txt"},
      {L"v1.5 m/s", L"v1.5 m_s.txt"},
      {L"tab\there\x7f", L"tab_here_.txt"},
      {L"a:b*c?d\"e<f>g|h", L"a_b_c_d_e_f_g_h.txt"}};
  for (const auto& [name, file] : cases) EXPECT_EQ(goal_table_file(name), file);
}

// Every goal gets a table of its own whose name a file system holds: no
// name, one name twice (letter case aside), the global table's name and
// names too long for a file name.
TEST_F(GoalsTest, EveryGoalGetsATableFileOfItsOwn) {
  const std::wstring longName(300, L'x'), wideName(100, L'\u00e9');  // 200 bytes in UTF-8
  const std::vector<std::wstring> files =
      goal_table_files({L"P1", L"", L"P1", L"p1", L"global_parameters", L"a/b", L"a:b", longName, longName,
                        wideName + wideName});
  const std::vector<std::wstring> expected_start = {L"P1.txt",      L"goal 2.txt",    L"P1 (2).txt",
                                                    L"p1 (3).txt",  L"global_parameters (2).txt",
                                                    L"a_b.txt",     L"a_b (2).txt"};
  ASSERT_EQ(files.size(), 10u);
  EXPECT_EQ(std::vector<std::wstring>(files.begin(), files.begin() + 7), expected_start);
  EXPECT_NE(files[7], files[8]);
  for (size_t k = 7; k < 10; ++k) {
    const std::string bytes = qv::to_utf8(files[k]);
    EXPECT_LE(bytes.size(), 255u) << k;
    EXPECT_EQ(qv::from_utf8(bytes), files[k]) << "cut inside a character: " << k;
  }
  EXPECT_EQ(files[8].rfind(L" (2).txt"), files[8].size() - 8);
}

// The header names the goal where the file name does not; a table named
// after its goal keeps the tables' header exactly.
TEST_F(GoalsTest, TheHeaderKeepsANameTheFileNameLost) {
  EXPECT_EQ(goal_table_header(L"P1", L"P1.txt"), GOAL_TABLE_HEADER);
  const std::string header = goal_table_header(L"a/b\nc", L"a_b_c.txt");
  std::string expected = GOAL_TABLE_HEADER;
  expected.pop_back();
  EXPECT_EQ(header, expected + " (goal: a/b c)\n");
}

TEST_F(Tables, OneFilePerGoalWithTheHeaderAndARowPerIteration) {
  run(3);
  std::vector<std::string> files;
  for (const auto& entry : goaltest::fs::directory_iterator(tables())) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Calculate_inc time_NC_Fluid.txt", "P1.txt", "Serv Heatf.txt",
                                             "Serv Mflow.txt", "Serv Press.txt", "Serv Temp.txt", "______escape.txt",
                                             "dm_m.txt", "global_parameters.txt"}));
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

TEST_F(Tables, EveryTableHoldsItsRowOnDiskWhenTheIterationEnds) {
  for (int32_t it = 1; it <= 3; ++it) {
    step(it);
    for (const char* file : {"P1.txt", "global_parameters.txt", "dm_m.txt"}) {
      const std::vector<std::string> rows = rows_of(tables() / file, 1);
      ASSERT_EQ(rows.size(), static_cast<size_t>(it)) << file;
      EXPECT_EQ(rows.back(), std::to_string(it)) << file;
    }
  }
}

TEST_F(Tables, GoalsOfOneFileNameKeepTablesOfTheirOwn) {
  restart_with({user_goal(L"a/b", L"{1}", 0), user_goal(L"a:b", L"{2}", 0)});
  run(3);
  EXPECT_EQ(iterations_and_values(tables() / "a_b.txt"), (std::vector<std::string>{"1:1.5", "2:3", "3:4.5"}));
  EXPECT_EQ(iterations_and_values(tables() / "a_b (2).txt"), (std::vector<std::string>{"1:2", "2:2", "3:2"}));
  EXPECT_NE(read_file(tables() / "a_b (2).txt").find(" (goal: a:b)\n"), std::string::npos);
  // A later run knows such a table as its own and starts it afresh.
  restart_with({user_goal(L"P1", L"{p1}", 0)});
  run(1);
  EXPECT_FALSE(goaltest::fs::exists(tables() / "a_b (2).txt"));
}

// A new run starts each table as a new file: a link to the earlier table
// (a run keeping it aside) keeps the earlier bytes.
TEST_F(Tables, ANewTableIsANewFile) {
  run(2);
  const std::string earlier = read_file(tables() / "P1.txt");
  goaltest::fs::create_hard_link(tables() / "P1.txt", folder_ / "kept P1.txt");
  restart_with({user_goal(L"P1", L"{p1}", 0)});
  run(1);
  EXPECT_EQ(read_file(folder_ / "kept P1.txt"), earlier);
  EXPECT_EQ(rows_of(tables() / "P1.txt", 1).size(), 1u);
}

TEST_F(Tables, TablesFollowANewRunAClosingAndAMovedDocument) {
  run(3);
  // A new run's first row starts every table afresh.
  restart_with({user_goal(L"P1", L"{p1}", 0)});
  run(2);
  EXPECT_EQ(iterations_and_values(tables() / "P1.txt"), (std::vector<std::string>{"1:1.5", "2:3"}));
  // A closed table takes the next row at its end.
  close_goal_tables();
  step(3);
  EXPECT_EQ(iterations_and_values(tables() / "P1.txt"), (std::vector<std::string>{"1:1.5", "2:3", "3:4.5"}));
  // The tables of a document saved elsewhere go to its own folder.
  const goaltest::fs::path moved = folder_ / "moved";
  goaltest::fs::create_directories(moved / "Goals.DAT");
  GoalTablesDocument = (moved / "model.SLDPRT").wstring();
  step(4);
  // A later row opens its table for appending, so the new file has no header.
  const std::string moved_table = read_file(moved / "Goals.DAT" / "P1.txt");
  EXPECT_EQ(moved_table.rfind("4\t", 0), 0u);
  EXPECT_EQ(std::count(moved_table.begin(), moved_table.end(), '\n'), 1);
  EXPECT_EQ(rows_of(tables() / "P1.txt", 1).size(), 3u);
}

TEST_F(Tables, ClosingOrFreeingTheGoalsLeavesNoTableOpen) {
  run(2);
  EXPECT_EQ(open_files_in(goaltest::fs::canonical(tables())), 9);
  close_goal_tables();
  EXPECT_EQ(open_files_in(goaltest::fs::canonical(tables())), 0);
  step(3);
  free_goals();
  EXPECT_EQ(open_files_in(goaltest::fs::canonical(tables())), 0);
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
