// The goals dialogs. The goals plot dialog: its goal list from the
// results' goal records and the project's goal collections (a failing item
// left out), the kind filter and select all over the shown rows, the edit
// rule of the check column, the template and x-axis lists, OK's messages
// 35 and 2 and the plot it stores, a grid call failing in a handler, a
// script answering it as the goals command opens it. The goals data
// dialog: a file chosen and read into the x list and the grid, another
// one replacing them, an unreadable one changing nothing, plot selected.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/results/b_io_goals.h"
#include "common/runtime/qvutil_reg.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVConditionItem.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/dialogs/CGoalsDataDlg.h"
#include "post/dialogs/CGoalsPlotDlg.h"
#include "post/dialogs/post_texts.h"
#include "post/document/results_fixture.h"
#include "post/plots/CQVPostGoalsPlot.h"
#include "post/tasks/CGoalsPlotThread.h"

namespace {

namespace fs = std::filesystem;
using qv::ui::SDialogStep;

// --- the project's goals ---

class FakeGoalItem final : public IQVGoalItem {
 public:
  // The count starts at 1, so whoever creates an item already owns a reference and gives it up
  // with one Release.
  FakeGoalItem(std::wstring name, std::wstring id, int32_t kind)
      : name_(std::move(name)), id_(std::move(id)), kind_(kind) {}
  // Answers for the two interfaces the item has; a successful query adds a reference that the
  // caller must release.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IQVGoalItem) return E_NOINTERFACE;
    *out = static_cast<IQVGoalItem*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetName(std::wstring* name) override { return Give(name, name_); }
  // The second name carries the identifier. The goal list matches project goals to results goals
  // by it, and a plot stores it.
  HRESULT GetSecondName(std::wstring* name) override { return Give(name, id_); }
  HRESULT GetCoordinateSystemName(std::wstring* name) override { return Give(name, L""); }
  // The kind goes out through the parameter call, while GetValueKind answers 0. The kind filter's
  // rows therefore depend on this value: Pressure Drop is shown under "Kind 5" because 5 is
  // returned here.
  HRESULT GetParameter(int32_t* parameter) override { return Give(parameter, kind_); }
  HRESULT GetValueKind(int32_t* kind) override { return Give(kind, 0); }
  HRESULT GetUnitKind(int32_t* kind) override { return Give(kind, 0); }
  HRESULT GetSubIndex(int32_t* index) override { return Give(index, 0); }
  HRESULT GetConvergenceFlag(int32_t* flag) override { return Give(flag, 1); }
  HRESULT GetProjectFlag(int32_t* flag) override { return Give(flag, 0); }

 private:
  // Two type parameters let a literal or an int be assigned to the caller's type, as with L"" into
  // a std::wstring.
  template <class T, class V>
  static HRESULT Give(T* out, V value) {
    *out = value;
    return S_OK;
  }
  std::wstring name_, id_;
  int32_t kind_;
  ULONG refs_ = 1;
};

// One entry of a fake collection. An entry marked as failing is still counted by GetCount, so the
// caller meets the failure in the middle of its walk.
struct SProjectGoal {
  std::wstring name, id;
  int32_t kind = 0;
  bool fails = false;  // its item call fails
};

class FakeGoalCollection final : public IQVCollection {
 public:
  explicit FakeGoalCollection(std::vector<SProjectGoal> goals) : goals_(std::move(goals)) {}
  // No other interface is offered, so the dialog has to work through the IQVCollection pointer it
  // was handed.
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetCount(int32_t* count) override {
    *count = static_cast<int32_t>(goals_.size());
    return S_OK;
  }
  // Indexes run from 1 to the count. With two goals, index 1 gives goals_[0], index 2 gives
  // goals_[1], and 0 or 3 gives DISP_E_BADINDEX. The new item's first reference passes to the
  // caller.
  HRESULT GetItem(int32_t index, IUnknown** item) override {
    if (index < 1 || index > static_cast<int32_t>(goals_.size())) return DISP_E_BADINDEX;
    const SProjectGoal& g = goals_[static_cast<size_t>(index - 1)];
    if (g.fails) return E_FAIL;
    *item = new FakeGoalItem(g.name, g.id, g.kind);
    return S_OK;
  }

 private:
  std::vector<SProjectGoal> goals_;
  ULONG refs_ = 1;
};

// A project with goal collections; the project's goal index is the
// order of the identifiers in `order`, kind names "Kind N".
class GoalsProject : public qvtest::FakeProject {
 public:
  // Goal collections for slots 190 to 193, in that order; collections[2] answers slot 192.
  std::vector<SProjectGoal> collections[4];
  std::vector<std::wstring> order;
  HRESULT GetGoalCollection(int32_t slot, IQVCollection** goals) override {
    *goals = nullptr;
    // The range check comes before the subtraction below, which would otherwise index outside the
    // four collections.
    if (slot < 190 || slot > 193) return E_INVALIDARG;
    // An empty collection is reported as success with a null pointer, so the caller has to test
    // the pointer as well as the result.
    if (!collections[slot - 190].empty()) *goals = new FakeGoalCollection(collections[slot - 190]);
    return S_OK;
  }
  HRESULT GetGoalKindName(int32_t kind, std::wstring* name) override {
    *name = L"Kind " + std::to_wstring(kind);
    return S_OK;
  }
  // An identifier missing from the order is not an error: the call succeeds with -1. With the
  // order {dp}, {temp}, {mass}, the identifier {mass} gives 2.
  HRESULT GetGoalIndexOf(const std::wstring& identifier, int32_t* index) override {
    *index = -1;
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == identifier) *index = static_cast<int32_t>(i);
    return S_OK;
  }
};

// --- the results' goals ---

struct SResultsGoals {
  // Backing store for data.goals, which points into this vector, so the vector has to outlive
  // every reader of data.
  std::vector<GOAL_RECORD> records;
  GOALS_DATA data{};
  int32_t iterations[2] = {1, 2};
  // Appends one goal and brings the whole GOALS_DATA record up to date, so data can be read after
  // any number of calls. The record holds pointers into this object, which must therefore stay
  // where it is once a goal has been added.
  void Add(const std::wstring& name, const std::wstring& id, int32_t kind, bool service = false) {
    GOAL_RECORD r{};
    r.type = kind;
    r.service = service ? 1 : 0;
    const std::u16string n = qv::to_utf16(name), i = qv::to_utf16(id);
    // Only the characters are copied, without a terminator; the zeroed record supplies it. A name
    // must therefore be shorter than the record's array, and the same holds for the identifier.
    std::memcpy(r.name, n.data(), n.size() * sizeof(char16_t));
    std::memcpy(r.identifier, i.data(), i.size() * sizeof(char16_t));
    records.push_back(r);
    // Set again on every call because push_back may move the records to new storage.
    data.goals = records.data();
    // Service goals are counted here too. The typical set gives n_goals 3 and n_service_goals 1,
    // which leaves two goals to offer.
    data.n_goals = static_cast<int32_t>(records.size());
    data.n_service_goals += service ? 1 : 0;
    data.n_iterations = 2;
    data.Goals_Iterations = iterations;
  }
};

// The main add-in's blocking state as a counter the dialogs push and pop.
class BlockingCounter : public BlockingHost {
 public:
  int32_t state = 0;
  int32_t GetState() override { return state; }
  void SetState(int32_t s) override { state = s; }
  void ResetState() override { state = 0; }
};

// The results library's entry is a plain function pointer that cannot carry the fixture, so the
// current test's goals are reached through this global.
SResultsGoals* g_results = nullptr;
GOALS_DATA* ResultsGoals() { return g_results != nullptr ? &g_results->data : nullptr; }

class GoalsDialogs : public qvtest::ResultsDocTest {
 protected:
  void SetUp() override {
    // The base set-up comes first: it provides the folder, the document and the link used below.
    ResultsDocTest::SetUp();
    project_ = new GoalsProject;
    project_->folder = qv::to_stored_path(folder_);
    doc_->SetProject(project_);
    doc_->SetBlockingHost(&blocking_);
    link_->get_GOALS_DATA = &ResultsGoals;
    g_results = &results_;
    templates_ = qv::to_posix_path(GetResDir() + L"\\templates");
    fs::create_directories(templates_);
    // Two templates and one file of another type. The upper-case extension shows that the template
    // list ignores case, and notes.txt shows that it filters.
    for (const char* name : {"goals.xlt", "xyplot.XLT", "notes.txt"}) std::ofstream(templates_ + "/" + name) << "{}";
  }
  void TearDown() override {
    // Grid failures are switched off before the dialogs close, so that closing makes its grid
    // calls undisturbed. The setting and the scripts are global and would otherwise reach the next
    // test.
    qv::ui::testing::FailGridCallsAfter(-1);
    qv::ui::ClearDialogScripts();
    doc_->CloseDialogs();
    // results_ dies with the fixture, so the global must not keep pointing at it.
    g_results = nullptr;
    fs::remove_all(templates_);
    ResultsDocTest::TearDown();
  }

  // Two goals of the results (kinds 5 and 7, a service goal besides) and
  // three of the project: one the results hold, one they lack, one whose
  // item call fails.
  void TypicalGoals() {
    // The goals are added in a different order from the project's index, so a list that merely
    // kept the order of its sources would be noticed.
    results_.Add(L"Mass Flow", L"{mass}", 5);
    results_.Add(L"Service", L"{service}", 5, true);
    results_.Add(L"Max Temperature", L"{temp}", 7);
    project_->collections[0] = {{L"Mass Flow", L"{mass}", 5}, {L"Pressure Drop", L"{dp}", 5}};
    project_->collections[2] = {{L"Broken", L"{broken}", 9, true}};
    // These positions decide the grid rows: {dp} is 0 and takes row 1, {temp} is 1 and takes row
    // 2, {mass} is 2 and takes row 3. The tests below rely on those row numbers.
    project_->order = {L"{dp}", L"{temp}", L"{mass}"};
  }
  CGoalsPlotDlg* Open(const std::wstring& id = L"") {
    // An empty identifier asks for a new plot (0); any other asks to edit the plot with that
    // identifier (1).
    doc_->ShowGoalsDialog(id.empty() ? 0 : 1, id);
    // The slot is null when no dialog was made, and the tests for refused openings check for that.
    return static_cast<CGoalsPlotDlg*>(doc_->m_dialogs[CComponent::kGoalsDialog]);
  }
  // The goals data tests use this helper as well, so it relies on that dialog having its grid
  // under the same control number.
  static qv::ui::CGrid* Grid(qv::ui::CDialog* d) {
    return static_cast<qv::ui::CGrid*>(d->Control(CGoalsPlotDlg::kGoalsGrid));
  }
  static qv::ui::CListBox* List(qv::ui::CDialog* d, int32_t id) {
    return static_cast<qv::ui::CListBox*>(d->Control(id));
  }
  static std::wstring Selected(qv::ui::CDialog* d, int32_t id) {
    const auto* list = List(d, id);
    const int32_t at = list->Selection();
    return at < 0 ? L"(none)" : list->Items()[static_cast<size_t>(at)];
  }
  // Row 0 is the heading and is skipped. Hidden rows are included, since the loop does not ask
  // whether a row is shown.
  static std::vector<std::wstring> Names(qv::ui::CDialog* d, int32_t column) {
    std::vector<std::wstring> names;
    for (int32_t r = 1; r < Grid(d)->GetRows(); ++r) names.push_back(Grid(d)->GetTextMatrix(r, column));
    return names;
  }
  // Gives the check state from column 0 of the row with this name: 1 is checked, 2 is unchecked,
  // and -1 means there is no such row.
  static int32_t Checked(qv::ui::CDialog* d, const std::wstring& name) {
    const auto* grid = Grid(d);
    for (int32_t r = 1; r < grid->GetRows(); ++r)
      if (grid->GetTextMatrix(r, 1) == name) return grid->GetCell(qv::ui::kCellChecked, r, 0);
    return -1;
  }
  // The goals plots the document holds.
  std::vector<CQVPostGoalsPlot*> Plots() {
    std::vector<CQVPostGoalsPlot*> plots;
    doc_->MapOfKind(CQVPostGoalsPlot::kKind)->ForEach([&](const std::wstring&, CQVPostPlot* p) {
      plots.push_back(dynamic_cast<CQVPostGoalsPlot*>(p));
    });
    return plots;
  }
  std::wstring Text(unsigned id) {
    // The resource scope is held until the string has been loaded, so expected texts come from the
    // same resources as the dialog's.
    CPostResScope scope;
    return LoadPostString(id);
  }
  std::vector<std::wstring> PromptTexts() {
    std::vector<std::wstring> texts;
    for (const qv::Prompt& p : qv::prompt_log()) texts.push_back(p.text);
    return texts;
  }

  posttest::CPostTexts texts_;
  // The document keeps a pointer to this counter; TearDown closes the dialogs while the counter
  // still exists.
  BlockingCounter blocking_;
  GoalsProject* project_ = nullptr;
  SResultsGoals results_;
  std::string templates_;
};

TEST_F(GoalsDialogs, TheGoalListHoldsTheResultsGoalsThenTheProjectsOthersByProjectIndex) {
  TypicalGoals();
  CGoalsPlotDlg* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsVisible());
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 1u);
  // The service goal, the project's copy of a results goal and the failing
  // item are not offered.
  EXPECT_EQ(Names(dialog, 1), (std::vector<std::wstring>{L"Pressure Drop", L"Max Temperature", L"Mass Flow"}));
  EXPECT_EQ(Grid(dialog)->GetTextMatrix(0, 1), Text(46));
  const auto& list = dialog->GoalList();
  ASSERT_EQ(list.size(), 3u);
  // Zero marks a goal known only to the project. Mass Flow, which both sources have, counts as
  // calculated.
  EXPECT_EQ(list[0]->calculated, 0);
  EXPECT_EQ(list[0]->identifier, L"{dp}");
  EXPECT_EQ(list[2]->calculated, 1);
  // A new plot checks nothing; without loaded results nothing is grey.
  for (const wchar_t* name : {L"Pressure Drop", L"Max Temperature", L"Mass Flow"})
    EXPECT_EQ(Checked(dialog, name), 2);
  // Row 1 is the goal the results lack, yet it has the normal colour because the loaded flag is
  // not set.
  EXPECT_EQ(Grid(dialog)->GetCell(qv::ui::kCellForeColor, 1, 1), 0);
  // Kinds in list order, then "all kinds", selected.
  EXPECT_EQ(List(dialog, CGoalsPlotDlg::kKindFilter)->Items(),
            (std::vector<std::wstring>{L"Kind 5", L"Kind 7", Text(24)}));
  EXPECT_EQ(List(dialog, CGoalsPlotDlg::kKindFilter)->Selection(), 2);
  // OK needs at least one checked goal.
  EXPECT_FALSE(dialog->Control(IDOK)->Enabled());
}

TEST_F(GoalsDialogs, AProjectGoalTheLoadedResultsLackIsGrey) {
  TypicalGoals();
  // The flag is needed only while the dialog fills its grid. It is put back right after opening,
  // before an assertion can leave the test.
  doc_->m_resultsLoaded = 1;
  CGoalsPlotDlg* dialog = Open();
  doc_->m_resultsLoaded = 0;
  ASSERT_NE(dialog, nullptr);
  const auto grey = static_cast<int32_t>(qv::ui::GetSysColor(qv::ui::COLOR_GRAYTEXT));
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Grid(dialog)->GetCell(qv::ui::kCellForeColor, 1, c), grey);
  EXPECT_EQ(Grid(dialog)->GetCell(qv::ui::kCellForeColor, 2, 1), 0);
  // It can still be checked.
  EXPECT_TRUE(dialog->Check(CGoalsPlotDlg::kGoalsGrid, L"Pressure Drop", true));
}

TEST_F(GoalsDialogs, WithoutAnyGoalMessage40AndNoDialog) {
  // Neither source has a goal here: the results record is empty and all four collections come back
  // null.
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(PromptTexts(), std::vector<std::wstring>{Text(40)});
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
}

TEST_F(GoalsDialogs, AnUnknownPlotIdentifierMakesNoDialogAndNoMessage) {
  TypicalGoals();
  // The goal list is not empty here, so the missing goals of message 40 cannot be the reason for
  // the refusal.
  EXPECT_EQ(Open(L"{no such plot}"), nullptr);
  EXPECT_TRUE(qv::prompt_log().empty());
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
}

TEST_F(GoalsDialogs, AFilterHidesOtherKindsAndSelectAllChecksOnlyTheShownRows) {
  TypicalGoals();
  CGoalsPlotDlg* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->Check(CGoalsPlotDlg::kGoalsGrid, L"Max Temperature", true));  // kind 7
  ASSERT_TRUE(dialog->SelectText(CGoalsPlotDlg::kKindFilter, L"Kind 5"));
  // Rows 1 and 3 are of kind 5; row 2, Max Temperature, is of kind 7 and was checked before the
  // filter hid it.
  EXPECT_TRUE(Grid(dialog)->GetRowHidden(2));
  EXPECT_FALSE(Grid(dialog)->GetRowHidden(1));
  EXPECT_FALSE(dialog->Check(CGoalsPlotDlg::kGoalsGrid, L"Max Temperature", false));  // hidden
  ASSERT_TRUE(dialog->Click(CGoalsPlotDlg::kSelectAllButton));
  EXPECT_EQ(Checked(dialog, L"Pressure Drop"), 1);
  EXPECT_EQ(Checked(dialog, L"Mass Flow"), 1);
  // The button goes off once all shown rows are checked, and Clear all becomes available.
  EXPECT_FALSE(dialog->Control(CGoalsPlotDlg::kSelectAllButton)->Enabled());
  EXPECT_TRUE(dialog->Control(CGoalsPlotDlg::kClearAllButton)->Enabled());
  // Clear all clears the shown rows; the hidden row keeps its check.
  ASSERT_TRUE(dialog->Click(CGoalsPlotDlg::kClearAllButton));
  EXPECT_EQ(Checked(dialog, L"Mass Flow"), 2);
  EXPECT_EQ(Checked(dialog, L"Max Temperature"), 1);
  // OK stays on although no shown row is checked, because the hidden row's check still counts.
  EXPECT_TRUE(dialog->Control(IDOK)->Enabled());
  ASSERT_TRUE(dialog->Click(CGoalsPlotDlg::kSelectAllButton));
  ASSERT_TRUE(dialog->Ok());
  EXPECT_FALSE(doc_->IsDialogOpen(CComponent::kGoalsDialog));
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
  const auto plots = Plots();
  ASSERT_EQ(plots.size(), 1u);
  // Checked rows in row order, the hidden one included.
  EXPECT_EQ(plots[0]->goalNames, (std::vector<std::wstring>{L"{dp}", L"{temp}", L"{mass}"}));
  EXPECT_EQ(plots[0]->templateName, L"goals.xlt");
  // The x-axis choice was left at its initial entry, 1, which is stored as 1.
  EXPECT_EQ(plots[0]->displayChoice, 1);
  EXPECT_EQ(plots[0]->name, Text(638) + L" 1");
  EXPECT_EQ(plots[0]->groupFilter, CQVPostGoalsPlot::kAllGroups);
}

TEST_F(GoalsDialogs, OnlyTheCheckColumnCanBeEdited) {
  TypicalGoals();
  CGoalsPlotDlg* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  const std::wstring text = L"renamed";
  EXPECT_FALSE(Grid(dialog)->UserEdit(1, 1, &text));
  EXPECT_EQ(Grid(dialog)->GetTextMatrix(1, 1), L"Pressure Drop");
  // An edit without text stands for a click on the check box and toggles it.
  EXPECT_TRUE(Grid(dialog)->UserEdit(1, 0));
  EXPECT_EQ(Checked(dialog, L"Pressure Drop"), 1);
  EXPECT_TRUE(dialog->Control(IDOK)->Enabled());  // the after-edit event updated the buttons
}

TEST_F(GoalsDialogs, OkWithoutATemplateGivesMessage2AndTheDialogStays) {
  TypicalGoals();
  // The folder is emptied before the dialog opens, so the template list is filled from an empty
  // folder.
  fs::remove_all(templates_);
  fs::create_directories(templates_);
  CGoalsPlotDlg* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(List(dialog, CGoalsPlotDlg::kTemplateList)->Items().empty());
  dialog->Click(CGoalsPlotDlg::kSelectAllButton);
  // True here means that the button could be pressed, not that the dialog accepted its contents;
  // the checks below tell whether it closed.
  ASSERT_TRUE(dialog->Ok());
  EXPECT_EQ(PromptTexts(), std::vector<std::wstring>{Text(2)});
  EXPECT_TRUE(doc_->IsDialogOpen(CComponent::kGoalsDialog));
  EXPECT_TRUE(dialog->IsVisible());
  EXPECT_TRUE(Plots().empty());
}

TEST_F(GoalsDialogs, TheTemplateListHoldsTheFoldersXltFilesAndTheDefaultIsSelected) {
  TypicalGoals();
  CGoalsPlotDlg* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(List(dialog, CGoalsPlotDlg::kTemplateList)->Items(),
            (std::vector<std::wstring>{L"goals.xlt", L"xyplot.XLT"}));
  EXPECT_EQ(Selected(dialog, CGoalsPlotDlg::kTemplateList), L"goals.xlt");
}

TEST_F(GoalsDialogs, TheXAxisListHasThePhysicalTimeOnlyForTimeDependentResults) {
  TypicalGoals();
  // Entry 2 is the third one. With time-dependent results it is the physical time, stored as 2.
  // Without it the list is one shorter, the next entry moves up to place 2, and the stored value
  // must still be 3. Storing the bare list position would fail the second case.
  const struct {
    int16_t transient;
    size_t entries;
    int32_t modeOfEntry2;
  } cases[] = {{1, 4, 2}, {0, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transient);
    // Set before the dialog opens, since the list's length is checked right after opening.
    project_->transient = c.transient;
    CGoalsPlotDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(List(dialog, CGoalsPlotDlg::kXAxisList)->Items().size(), c.entries);
    EXPECT_EQ(List(dialog, CGoalsPlotDlg::kXAxisList)->Selection(), 1);
    dialog->Click(CGoalsPlotDlg::kSelectAllButton);
    dialog->Select(CGoalsPlotDlg::kXAxisList, 2);
    ASSERT_TRUE(dialog->Ok());
    ASSERT_FALSE(Plots().empty());
    EXPECT_EQ(Plots().back()->displayChoice, c.modeOfEntry2);
    // The plots are emptied so that the next round's back() is the plot made in that round.
    doc_->MapOfKind(CQVPostGoalsPlot::kKind)->RemoveAll();
  }
}

TEST_F(GoalsDialogs, EditingAPlotShowsItsChoiceAndUpdatesIt) {
  TypicalGoals();
  CGoalsPlotDlg* first = Open();
  ASSERT_NE(first, nullptr);
  first->Check(CGoalsPlotDlg::kGoalsGrid, L"Mass Flow", true);
  // The beginning of an entry is enough to select it: "xyplot" finds xyplot.XLT.
  first->SelectText(CGoalsPlotDlg::kTemplateList, L"xyplot");
  first->SelectText(CGoalsPlotDlg::kXAxisList, Text(552));
  ASSERT_TRUE(first->Ok());
  ASSERT_EQ(Plots().size(), 1u);
  const std::wstring id = Plots()[0]->identifier;
  CGoalsPlotDlg* edit = Open(id);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(Checked(edit, L"Mass Flow"), 1);
  EXPECT_EQ(Checked(edit, L"Pressure Drop"), 2);
  EXPECT_EQ(Selected(edit, CGoalsPlotDlg::kXAxisList), Text(552));
  EXPECT_EQ(Selected(edit, CGoalsPlotDlg::kTemplateList), L"xyplot.XLT");
  edit->Check(CGoalsPlotDlg::kGoalsGrid, L"Pressure Drop", true);
  ASSERT_TRUE(edit->Ok());
  // Still one plot: OK on an edited plot changes it in place instead of adding another.
  ASSERT_EQ(Plots().size(), 1u);
  // The names follow the rows, not the order of checking: {dp} was checked last but stands first.
  EXPECT_EQ(Plots()[0]->goalNames, (std::vector<std::wstring>{L"{dp}", L"{mass}"}));
}

TEST_F(GoalsDialogs, AFailingGridCallInAHandlerIsShownAndTheDialogStaysUsable) {
  TypicalGoals();
  CGoalsPlotDlg* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  // Two grid calls succeed and the next one fails, so the error arrives while the handler is part
  // way through its rows. Zero would fail the first call, and -1 turns failures off.
  qv::ui::testing::FailGridCallsAfter(2);
  EXPECT_TRUE(dialog->Click(CGoalsPlotDlg::kSelectAllButton));
  EXPECT_EQ(PromptTexts(), std::vector<std::wstring>{L"Grid error 0x80004005"});
  EXPECT_TRUE(doc_->IsDialogOpen(CComponent::kGoalsDialog));
  // Turned off before the cells are read again, because the test's own reads are grid calls too.
  qv::ui::testing::FailGridCallsAfter(-1);
  EXPECT_TRUE(dialog->Click(CGoalsPlotDlg::kSelectAllButton));
  EXPECT_EQ(Checked(dialog, L"Mass Flow"), 1);
  // OK fails the same way and keeps the dialog.
  qv::ui::testing::FailGridCallsAfter(0);
  EXPECT_TRUE(dialog->Ok());
  EXPECT_TRUE(doc_->IsDialogOpen(CComponent::kGoalsDialog));
  qv::ui::testing::FailGridCallsAfter(-1);
  EXPECT_TRUE(dialog->Ok());
  EXPECT_EQ(Plots().size(), 1u);
}

TEST_F(GoalsDialogs, AScriptAnswersTheDialogTheGoalsCommandOpens) {
  TypicalGoals();
  // The script is queued before the command, because the command opens the dialog and the script
  // answers it before the call returns.
  qv::ui::ScriptDialog(CGoalsPlotDlg::kGoalsPlotTemplate,
                       {SDialogStep::Check(CGoalsPlotDlg::kGoalsGrid, L"Max Temperature"),
                        SDialogStep::Check(CGoalsPlotDlg::kGoalsGrid, L"Mass Flow"),
                        SDialogStep::SelectText(CGoalsPlotDlg::kXAxisList, L"Travels"),
                        SDialogStep::SelectText(CGoalsPlotDlg::kTemplateList, L"goals"), SDialogStep::Ok()});
  doc_->InsertFeature(CQVPostGoalsPlot::kKind);
  EXPECT_FALSE(doc_->IsDialogOpen(CComponent::kGoalsDialog));
  EXPECT_EQ(doc_->GetBlockingStates().GetCount(), 0u);
  ASSERT_EQ(Plots().size(), 1u);
  EXPECT_EQ(Plots()[0]->goalNames, (std::vector<std::wstring>{L"{temp}", L"{mass}"}));
  EXPECT_EQ(Plots()[0]->displayChoice, 3);
}

// --- the goals data dialog ---

class GoalsDataDialog : public GoalsDialogs {
 protected:
  void SetUp() override {
    GoalsDialogs::SetUp();
    // The project's goals folder, where the browse dialog is expected to start and where the
    // tables are written.
    fs::create_directories(folder_ + "/Goals.DAT");
  }
  std::string WriteTable(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/Goals.DAT/" + name;
    // The temporary stream closes at the end of the statement, so the text is completely on disk
    // before the dialog reads it.
    std::ofstream(path) << text;
    return path;
  }
  CGoalsDataDlg* Open() {
    doc_->ShowGoals2();
    return static_cast<CGoalsDataDlg*>(doc_->m_dialogs[CComponent::kGoals2Dialog]);
  }
  // Browse answered with `path`.
  static void Choose(CGoalsDataDlg* dialog, const std::string& path) {
    // The answer has to be queued before the click, since the file dialog asks for it during the
    // click. A click with nothing queued counts as a cancel.
    qv::prompt_script_file(qv::from_utf8(path));
    EXPECT_TRUE(dialog->Click(CGoalsDataDlg::kBrowseButton));
  }
  // Twelve columns, of which the tests expect eleven in the lists: the last one, dGMaxMin, is left
  // out.
  static constexpr const char* kGoalTable =
      "Iteration\tCPUTime\tPhysTime\tTravels\tValue\tAvValue\tMinValue\tMaxValue\tDelta\tCriteria\tProgress\tdGMaxMin\n"
      "1\t0\t0\t0.01\t1.5\t1.5\t1.5\t1.5\t0\t0\t0\t0\n"
      "2\t0\t0\t0.02\t1.6\t1.55\t1.5\t1.6\t0\t0\t0\t0\n"
      "3\t1\t0\t0.03\t1.7\t1.6\t1.5\t1.7\t0\t0\t0\t0\n";
};

TEST_F(GoalsDataDialog, AChosenGoalTableFillsTheXListAndTheGrid) {
  CGoalsDataDlg* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  Choose(dialog, WriteTable("SG Mass Flow.txt", kGoalTable));
  EXPECT_EQ(dialog->Control(CGoalsDataDlg::kPathEdit)->Caption(), qv::from_utf8(folder_ + "/Goals.DAT/SG Mass Flow.txt"));
  const std::vector<std::wstring> columns = {L"Iteration", L"CPUTime", L"PhysTime", L"Travels",
                                             L"Value",     L"AvValue", L"MinValue", L"MaxValue",
                                             L"Delta",     L"Criteria", L"Progress"};
  EXPECT_EQ(List(dialog, CGoalsDataDlg::kXColumnList)->Items(), columns);
  EXPECT_EQ(List(dialog, CGoalsDataDlg::kXColumnList)->Selection(), 0);
  // In this dialog the names stand in column 0 and the checks in column 1, the reverse of the plot
  // dialog.
  EXPECT_EQ(Names(dialog, 0), columns);
  // Row 5 is Value, the fifth column of the file.
  EXPECT_EQ(Grid(dialog)->GetCell(qv::ui::kCellChecked, 5, 1), qv::ui::kUnchecked);
  // The file dialog started in the project's goals folder.
  const auto log = qv::prompt_log();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().text.find(L"Goals.DAT"), std::wstring::npos);
}

TEST_F(GoalsDataDialog, ASecondFileReplacesTheListsAndAnUnreadableOneChangesNothing) {
  CGoalsDataDlg* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  Choose(dialog, WriteTable("SG Mass Flow.txt", kGoalTable));
  Choose(dialog,
         WriteTable("global_parameters.txt", "Iteration\tCPUTime\tPhysTime\tTravels\tCourFact\n1\t0\t0\t0\t1\n"));
  EXPECT_EQ(List(dialog, CGoalsDataDlg::kXColumnList)->Items().size(), 4u);
  // Five columns in the file give four entries without the last one, plus the heading row.
  EXPECT_EQ(Grid(dialog)->GetRows(), 5);
  // A heading without any data row counts as unreadable, so the previous file's columns stay.
  Choose(dialog, WriteTable("header_only.txt", "A\tB\tC\n"));
  EXPECT_EQ(List(dialog, CGoalsDataDlg::kXColumnList)->Items().size(), 4u);
  EXPECT_EQ(Names(dialog, 0), (std::vector<std::wstring>{L"Iteration", L"CPUTime", L"PhysTime", L"Travels"}));
  // A cancelled file dialog keeps everything.
  EXPECT_TRUE(dialog->Click(CGoalsDataDlg::kBrowseButton));
  EXPECT_EQ(Grid(dialog)->GetRows(), 5);
}

TEST_F(GoalsDataDialog, PlotSelectedHandsTheXColumnAndTheCheckedColumns) {
  CGoalsDataDlg* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  // Nothing read or nothing checked: nothing written, no message.
  EXPECT_TRUE(dialog->Click(CGoalsDataDlg::kPlotButton));
  Choose(dialog, WriteTable("SG Mass Flow.txt", kGoalTable));
  // A file is loaded now but no column is checked, which is the second way to have nothing to
  // plot.
  EXPECT_TRUE(dialog->Click(CGoalsDataDlg::kPlotButton));
  EXPECT_EQ(dialog->Written(), 0);
  ASSERT_TRUE(dialog->SelectText(CGoalsDataDlg::kXColumnList, L"Travels"));
  ASSERT_TRUE(dialog->Check(CGoalsDataDlg::kColumnsGrid, L"Value", true));
  ASSERT_TRUE(dialog->Check(CGoalsDataDlg::kColumnsGrid, L"AvValue", true));
  dialog->Click(CGoalsDataDlg::kPlotButton);
  ASSERT_NE(dialog->Data(), nullptr);
  // Columns are counted from 0 in the file's order: Travels is 3, Value 4 and AvValue 5. Grid rows
  // are one higher because of the heading.
  EXPECT_EQ(dialog->Data()->XColumn(), 3);
  EXPECT_EQ(dialog->Data()->SelectedColumns(), (std::vector<int32_t>{4, 5}));
  dialog->Click(CGoalsDataDlg::kSelectAllButton);
  dialog->Click(CGoalsDataDlg::kPlotButton);
  // Select all takes every listed column, including Travels, which is the x column at the same
  // time.
  EXPECT_EQ(dialog->Data()->SelectedColumns().size(), 11u);
}

}  // namespace
