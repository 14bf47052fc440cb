// The goal list's look-up by identifier: the first exact match.
#include "post/tasks/CGoalList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/results/b_io_goals.h"

namespace {

// Checks look-up by identifier on a hand-built goal table: the comparison is case-sensitive and
// covers the whole text, and a miss gives -1 from FindByName and null from Find.
GOAL_RECORD Goal(const char16_t* identifier) {
  GOAL_RECORD g{};
  std::u16string(identifier).copy(g.identifier, GOAL_IDENTIFIER_CHARS - 1);
  return g;
}

TEST(GoalList, FindByNameAnswersTheFirstExactMatch) {
  std::vector<GOAL_RECORD> goals = {Goal(u"{a}"), Goal(u"{B}"), Goal(u"{b}"), Goal(u"{b}")};
  GOALS_DATA data{};
  data.n_goals = static_cast<int32_t>(goals.size());
  data.goals = goals.data();
  const CGoalList list(&data);
  struct SCase {
    const wchar_t* name;
    // {b} stands at 2 and 3, and 2 must win; {B} at 1 differs in case, and {a without its brace
    // matches nothing.
    int32_t index;
  } cases[] = {{L"{a}", 0}, {L"{b}", 2}, {L"{B}", 1}, {L"{A}", -1}, {L"{a", -1}, {L"", -1}};
  for (const SCase& c : cases) EXPECT_EQ(list.FindByName(c.name), c.index) << "name " << c.name;
  EXPECT_EQ(list.Find(L"{b}"), &goals[2]);
  EXPECT_EQ(list.Find(L"{c}"), nullptr);
  for (const CGoalList& empty : {CGoalList(nullptr), CGoalList(nullptr, 3), CGoalList(goals.data(), 0)})
    EXPECT_EQ(empty.FindByName(L"{a}"), -1);
}

}  // namespace
