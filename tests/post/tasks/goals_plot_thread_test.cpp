// The goals workbook: blocks by goal kind and unit, the thinning of long
// histories, goals the results lack ("notcalc"), the x-axis modes and the
// goal description with differences in offset units.
#include <cmath>
#include <string>
#include <vector>

#include "common/results/b_io_goals.h"
#include "host/cad/host_body.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVConditionItem.h"
#include "post/tasks/CGoalsPlotThread.h"
#include "post/tasks/goals_fixture.h"

namespace {

using goalstest::CWorkbookReader;

constexpr int32_t kTemperature = 12;  // the fake project shows degrees Celsius
constexpr int32_t kLength = 10;       // and millimetres
constexpr int32_t kTravels = 42;      // which it shows in percent

// A goal of the project only: answers the goal interface.
class CProjectGoal final : public qv::ComObject<IQVGoalItem> {
 public:
  CProjectGoal(std::wstring name, int32_t kind, int32_t unit) : m_name(std::move(name)), m_kind(kind), m_unit(unit) {}
  HRESULT GetName(std::wstring* out) override { return Give(out, m_name); }
  HRESULT GetSecondName(std::wstring* out) override { return Give(out, m_name); }
  HRESULT GetCoordinateSystemName(std::wstring* out) override { return Give(out, std::wstring()); }
  HRESULT GetParameter(int32_t* out) override { return Give(out, m_kind); }
  HRESULT GetValueKind(int32_t* out) override { return Give(out, 0); }
  HRESULT GetUnitKind(int32_t* out) override { return Give(out, m_unit); }
  HRESULT GetSubIndex(int32_t* out) override { return Give(out, 0); }
  HRESULT GetConvergenceFlag(int32_t* out) override { return Give(out, 1); }
  HRESULT GetProjectFlag(int32_t* out) override { return Give(out, 0); }

 private:
  template <class T>
  static HRESULT Give(T* out, T value) {
    *out = value;
    return S_OK;
  }
  std::wstring m_name;
  int32_t m_kind, m_unit;
};

// Names the goal kinds "Q<kind>", shows travels in percent, and holds one
// goal of its own in its first collection.
class CGoalsProject : public qvtest::FakeProject {
 public:
  HRESULT GetGoalKindName(int32_t kind, std::wstring* name) override {
    *name = L"Q" + std::to_wstring(kind);
    return S_OK;
  }
  HRESULT GetGoalCollection(int32_t slot, IQVCollection** goals) override {
    *goals = slot == 190 ? qvhost::CreateCollection({static_cast<IQVGoalItem*>(new CProjectGoal(L"Only Project", 7, kLength))})
                         : nullptr;
    return S_OK;
  }
  HRESULT SiToProjectUnits(int32_t quantity, double* value) override {
    if (quantity == kTravels) *value *= 100.0;
    return FakeProject::SiToProjectUnits(quantity, value);
  }
  HRESULT GetProjectUnitName(int32_t quantity, BSTR* name) override {
    if (quantity != kTravels) return FakeProject::GetProjectUnitName(quantity, name);
    *name = qv::bstr_from_wstring(L"%");
    return S_OK;
  }
};

// A goal history of n stored iterations: iteration 10 + i, travels 0.01 i,
// and per goal the value 300 + i + goal (SI).
class CGoalHistory {
 public:
  struct SGoal {
    std::wstring name;
    int32_t kind, unit;
  };
  CGoalHistory(int32_t n, const std::vector<SGoal>& goals) : m_records(goals.size()), m_values(goals.size()) {
    for (int32_t i = 0; i < n; ++i) {
      m_iterations.push_back(10 + i);
      m_cpu.push_back(2 * i);
      m_time.push_back(0.5 * i);
      m_travels.push_back(0.01 * i);
    }
    for (size_t g = 0; g < goals.size(); ++g) {
      GOAL_RECORD& r = m_records[g];
      r = GOAL_RECORD{};
      r.type = goals[g].kind;
      r.unit_kind = goals[g].unit;
      r.use_for_convergence = 1;
      r.progress = 500;
      r.delta = 2.5;
      r.criterion = 0.5;
      const std::u16string name = qv::to_utf16(goals[g].name);
      name.copy(r.name, GOAL_NAME_CHARS - 1);
      name.copy(r.identifier, GOAL_IDENTIFIER_CHARS - 1);
      for (int32_t i = 0; i < n; ++i) m_values[g].push_back(300.0 + i + static_cast<double>(g));
      r.goal_Values = r.goal_AvValues = r.goal_MinValues = r.goal_MaxValues = m_values[g].data();
    }
    m_data.n_iterations = n;
    m_data.n_goals = static_cast<int32_t>(goals.size());
    m_data.goals = m_records.data();
    m_data.Goals_CPUTimes = m_cpu.data();
    m_data.Goals_Iterations = m_iterations.data();
    m_data.Goals_PhysTimes = m_time.data();
    m_data.Goals_Volumes = m_travels.data();
  }
  const GOALS_DATA* data() const { return &m_data; }

 private:
  std::vector<GOAL_RECORD> m_records;
  std::vector<std::vector<double>> m_values;
  std::vector<int32_t> m_iterations, m_cpu;
  std::vector<double> m_time, m_travels;
  GOALS_DATA m_data{};
};

class GoalsPlotThreadTest : public goalstest::GoalsTest {
 protected:
  void SetUp() override {
    GoalsTest::SetUp();
    doc_ = MakeDoc();
    auto* project = new CGoalsProject;
    project->folder = qv::to_stored_path(folder_);
    doc_->SetProject(project);
  }
  // The first row from `from` on whose cell in `column` begins with
  // `text`; 0 when none up to `to`.
  static int FindRow(CWorkbookReader& book, int column, const std::wstring& text, int from, int to) {
    for (int row = from; row <= to; ++row)
      if (book.Cell(row, column).rfind(text, 0) == 0) return row;
    return 0;
  }
  int Write(const CGoalHistory& history, std::vector<std::wstring> ids, int32_t mode = 1) {
    CGoalsPlotThread thread(doc_, history.data(), L"goals.xlt", mode, ids);
    thread.SetQuiet(1);
    return thread.WriteGoalsWorkbook();
  }
};

TEST(GoalsThinning, BlocksOfGGoalsKeepAtMost65000Rows) {
  const struct {
    int32_t goals, iterations, step, rows;
  } cases[] = {
      {3, 1000, 1, 1000},   {3, 30000, 2, 15000}, {1, 65000, 1, 65000},
      {1, 65001, 2, 32500}, {0, 10, 1, 10},       {7, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.goals) + " x " + std::to_string(c.iterations));
    const CGoalsPlotThread::SThinning t = CGoalsPlotThread::Thin(c.goals, c.iterations);
    EXPECT_EQ(t.step, c.step);
    EXPECT_EQ(t.rows, c.rows);
  }
}

// Two goals of one kind and unit share the block at column A, the second
// below the first's values; a goal of another kind starts the block at D.
TEST_F(GoalsPlotThreadTest, GoalsOfOneKindAndUnitShareABlock) {
  const CGoalHistory history(5, {{L"A", 3, kTemperature}, {L"B", 3, kTemperature}, {L"C", 0, kLength}});
  ASSERT_EQ(Write(history, {L"A", L"B", L"C"}), 1);
  CWorkbookReader book;
  EXPECT_EQ(book.Cell(1, 2), L"2");
  EXPECT_EQ(book.Cell(1, 4), L"1");  // the fake project's results are time-dependent
  EXPECT_EQ(book.Cell(2, 1), L"Q3 (\u00b0C)");
  EXPECT_EQ(book.Cell(4, 1), Text(7));
  EXPECT_EQ(book.Cell(4, 2).substr(0, 3), L"A [");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(book.Number(5 + i, 1), 10 + i);
    EXPECT_NEAR(book.Number(5 + i, 2), 300.0 + i - 273.15, 1e-9);
  }
  // The second header lies below the first goal's values (rows 5 to 9).
  const int second = FindRow(book, 2, L"B [", 10, 12);
  ASSERT_NE(second, 0);
  EXPECT_EQ(book.Cell(second, 1), Text(7));
  EXPECT_NEAR(book.Number(second + 5, 2), 305.0 - 273.15, 1e-9);
  EXPECT_EQ(book.Cell(second + 6, 1), L"");
  EXPECT_EQ(book.Cell(2, 4), L"Q0 (mm)");
  EXPECT_EQ(book.Cell(4, 4), Text(7));
  EXPECT_NEAR(book.Number(5, 5), 302.0 * 1000.0, 1e-6);
  EXPECT_EQ(book.Cell(1, 7), Text(682) + L":");
  EXPECT_EQ(book.Cell(1, 8), L"0");
}

// In an offset unit the delta and the criterion are differences: 2.5 K and
// 0.5 K, not 2.5 K shown as a temperature.
TEST_F(GoalsPlotThreadTest, TheDescriptionGivesDifferencesInTheGoalsUnit) {
  const CGoalHistory history(3, {{L"A", 3, kTemperature}});
  ASSERT_EQ(Write(history, {L"A"}), 1);
  const std::wstring description = CWorkbookReader().Cell(4, 2);
  EXPECT_EQ(description.rfind(L"A [" + Text(261) + L";", 0), 0u) << qv::to_utf8(description);
  EXPECT_NE(description.find(L";2.5;0.5;"), std::wstring::npos) << qv::to_utf8(description);
  EXPECT_EQ(description.back(), L']');
}

// Three goals of one kind over 30000 iterations: every second iteration.
TEST_F(GoalsPlotThreadTest, ALongHistoryIsThinnedForTheSharedBlock) {
  const CGoalHistory history(30000, {{L"A", 3, kTemperature}, {L"B", 3, kTemperature}, {L"C", 3, kTemperature}});
  ASSERT_EQ(Write(history, {L"A", L"B", L"C"}), 1);
  CWorkbookReader book;
  EXPECT_EQ(book.Number(5, 1), 10);
  EXPECT_EQ(book.Number(6, 1), 12);
  EXPECT_EQ(book.Number(4 + 15000, 1), 10 + 2 * 14999);
  EXPECT_NE(FindRow(book, 2, L"B [", 5 + 15000, 7 + 15000), 0);  // the second goal's block follows
}

// A goal that only the project knows: its header, then "notcalc" and text
// 688; its block label comes from the project's goal.
TEST_F(GoalsPlotThreadTest, AGoalTheResultsLackIsWrittenAsNotCalculated) {
  const CGoalHistory history(4, {{L"A", 3, kTemperature}});
  ASSERT_EQ(Write(history, {L"A", L"Only Project"}), 1);
  CWorkbookReader book;
  EXPECT_EQ(book.Cell(2, 4), L"Q7 (mm)");
  EXPECT_EQ(book.Cell(4, 5), L"Only Project");
  EXPECT_EQ(book.Cell(5, 4), L"notcalc");
  EXPECT_EQ(book.Cell(5, 5), Text(688));
  EXPECT_EQ(book.Cell(6, 4), L"");
}

TEST_F(GoalsPlotThreadTest, TheXAxisModes) {
  const CGoalHistory history(3, {{L"A", 3, kTemperature}});
  const struct {
    int32_t mode;
    std::wstring label;
    double second;  // x of the second stored iteration
  } cases[] = {
      {0, Text(6) + L" ()", 2.0},            // CPU time, a unit the fake project names ""
      {1, Text(7), 11.0},                    // iteration numbers as they are
      {2, Text(12) + L" ()", 0.5},           // physical time
      {3, Text(552), 1.0},                   // travels converted, no unit in the label
      {9, Text(7), 11.0},                    // any other mode: iterations
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(Write(history, {L"A"}, c.mode), 1);
    CWorkbookReader book;
    EXPECT_EQ(book.Cell(4, 1), c.label);
    EXPECT_DOUBLE_EQ(book.Number(6, 1), c.second);
  }
}

TEST_F(GoalsPlotThreadTest, APlotWithoutGoalsWritesNothing) {
  const CGoalHistory history(3, {{L"A", 3, kTemperature}});
  const int32_t before = CWorkbookReader().Count();
  EXPECT_EQ(Write(history, {}), 0);
  EXPECT_EQ(CWorkbookReader().Count(), before);
  CGoalsPlotThread thread(doc_, history.data(), L"goals.xlt", 1, {});
  EXPECT_EQ(thread.Run(), 0);
}

}  // namespace
