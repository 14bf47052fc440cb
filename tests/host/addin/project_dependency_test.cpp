// Dependencies of project.json: their validation, the round trip and the
// data objects the solver's dependencies read.
#include "host/addin/project_dependency.h"

#include <gtest/gtest.h>

#include "common/flowpar/s_commonstruct.h"
#include "common/services/slv_run_state.h"

namespace {

using namespace qvhost;

// The argument is pasted in as the value of "dependencies", so it must be a complete JSON list.
// The fixed name p.json is what the expected messages start with.
bool Parse(const std::string& dependencies, SProjectFile* p, std::string* error) {
  const std::string text = R"({"version": 1, "model": "m", "dependencies": )" + dependencies + "}";
  return ParseProjectFile(text, "p.json", p, error);
}

TEST(ProjectDependency, TablesFormulasAndConstantsReadBackUnchanged) {
  SProjectFile p;
  std::string error;
  ASSERT_TRUE(Parse(R"([
      {"name": "profile", "table": {"by": "x", "rows": [[1, 10], [2, 20], [4, 40]]}},
      {"name": "heating", "formula": "300+2*t", "unit": 22, "id": 300, "reference": "r"},
      {"name": "p", "constant": 5.5},
      {"name": "by goal", "table": {"by": "goal", "goal": "GG Max", "rows": [[0, 1]]}}])",
                    &p, &error))
      << error;
  ASSERT_EQ(p.dependencies.size(), 4u);
  // The argument of a table picks its kind: by x gives 2 and by goal gives 17, while a formula
  // gives 7.
  EXPECT_EQ(p.dependencies[0].kind, 2);
  EXPECT_EQ(p.dependencies[1].kind, 7);
  EXPECT_EQ(p.dependencies[1].unitKind, 22);
  EXPECT_EQ(p.dependencies[3].kind, 17);
  SProjectFile back;
  ASSERT_TRUE(ParseProjectFile(WriteProjectFile(p), "p.json", &back, &error)) << error;
  // Comparing whole projects is left to cover what was not checked above, such as the rows, the
  // constant 5.5 and the goal name.
  EXPECT_TRUE(back == p);
}

TEST(ProjectDependency, BadDependenciesAreRefusedWithTheirField) {
  // The arguments of a table must strictly increase, so the rows [1, 2], [1, 3] are refused at
  // rows[1], the later one. Places in a list count from 0.
  const struct { const char* id; const char* text; const char* message; } cases[] = {
      {"two forms", R"([{"name": "a", "constant": 1, "formula": "x"}])",
       "p.json: dependencies[0]: needs exactly one of \"constant\", \"table\" and \"formula\""},
      {"no form", R"([{"name": "a"}])", "needs exactly one of"},
      {"unknown argument", R"([{"name": "a", "table": {"by": "w", "rows": [[1, 2]]}}])",
       "p.json: dependencies[0].table.by: must be x, y, z, r, time, phi, theta or goal"},
      {"empty table", R"([{"name": "a", "table": {"by": "x", "rows": []}}])",
       "p.json: dependencies[0].table.rows: needs at least one row"},
      {"equal arguments", R"([{"name": "a", "table": {"by": "x", "rows": [[1, 2], [1, 3]]}}])",
       "p.json: dependencies[0].table.rows[1]: must follow a smaller argument"},
      {"row of three", R"([{"name": "a", "table": {"by": "x", "rows": [[1, 2, 3]]}}])",
       "p.json: dependencies[0].table.rows[0]: must be a pair [argument, value]"},
      {"goal without name", R"([{"name": "a", "table": {"by": "goal", "rows": [[1, 2]]}}])",
       "p.json: dependencies[0].table.goal: is missing"},
      {"unit kind", R"([{"name": "a", "formula": "x", "unit": 100}])",
       "p.json: dependencies[0].unit: must be between 0 and 99"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SProjectFile p;
    std::string error;
    EXPECT_FALSE(Parse(c.text, &p, &error));
    // The expected text may stand anywhere in the error, which lets the second case give just the
    // middle of its message.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(ProjectDependency, SolverDependencyReadsTheTableObject) {
  SProjectFile p;
  std::string error;
  ASSERT_TRUE(Parse(R"([{"name": "profile", "table": {"by": "x", "rows": [[1, 10], [2, 20], [4, 40]]}},
                        {"name": "by goal", "table": {"by": "goal", "goal": "GG Max", "rows": [[0, 0], [1, 10]]}}])",
                    &p, &error))
      << error;
  EXPECT_EQ(FindDependencyObject(p, "missing"), nullptr);
  IQVDependency* object = FindDependencyObject(p, "profile");
  ASSERT_NE(object, nullptr);
  CDependency d;
  ASSERT_EQ(d.ReadFromHost(object), 1);
  // The reference is given back here, before Evaluate runs, so the checks below also require d to
  // work without it.
  object->Release();
  // Between rows the value is linear, and outside them it stays at the end row: 3 lies halfway
  // from 2 to 4, giving 20 + 0.5 * 20 = 30, while 0.5 gives 10 and 100 gives 40.
  const double expected[4][2] = {{0.5, 10}, {1.5, 15}, {3, 30}, {100, 40}};
  for (const auto& e : expected) {
    const double point[6] = {e[0], 0, 0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(d.Evaluate(point), e[1]) << e[0];
  }
  // A goal-linked table names its goal to the solver.
  IQVDependency* linked = FindDependencyObject(p, "by goal");
  CDependency g;
  ASSERT_EQ(g.ReadFromHost(linked), 1);
  linked->Release();
  EXPECT_EQ(g.name, L"GG Max");
  SGoalRecord goal{L"gg max", 0.25};
  GoalRecords = &goal;
  GoalCount = 1;
  // The argument comes from the goal record, found although its name differs in case, so no point
  // is needed: 0 + 0.25 * 10 = 2.5.
  EXPECT_DOUBLE_EQ(g.Evaluate(nullptr), 2.5);
  // GoalRecords holds the address of a local of this test, so the run state is reset before that
  // local goes away.
  slv_run_state_reset();
}

}  // namespace
