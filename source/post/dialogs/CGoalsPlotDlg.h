// The goals plot dialog (template 20822): the goals of the loaded results
// and of the project in a grid with check boxes, a goal-kind filter, the
// spreadsheet template and the x axis. OK stores the choice in a goals
// plot (a new one, or the one being edited) and hands it to the document,
// which writes the goals workbook.
//
// A script (a `tevlor post` line, a test) answers the dialog through the
// dialog scripts of the ui/ model: qv::ui::ScriptDialog(kGoalsPlotTemplate,
// steps) before the command opens it, the steps being
//   SelectText(kKindFilter, NAME)  the goal-kind filter (its last entry,
//                                  all kinds, is selected at first);
//   Click(kSelectAllButton) / Click(kClearAllButton)  the shown rows;
//   Check(kGoalsGrid, GOAL, 1|0)   one goal by its name;
//   SelectText(kTemplateList, NAME)  the first template named NAME or
//                                  beginning with it ("goals");
//   SelectText(kXAxisList, TEXT)   the x axis: the entries begin with
//                                  "Iteration", "Travels", "Physical time"
//                                  (time-dependent results only) and "CPU
//                                  time" (LoadPostString 6, 7, 12, 552);
//   Ok()                           store and plot; Cancel() stores nothing.
// The dialog is modeless: it plays its steps when it is first shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"

class CDoc;
class CQVPostGoalsPlot;
struct GOALS_DATA;
namespace qv::ui {
class CGrid;
class CListBox;
struct SGridEvent;
}  // namespace qv::ui

// One goal the dialog offers.
struct TGoalListItem {
  uint8_t calculated = 0;     // 1: a goal of the loaded results
  int32_t projectIndex = -1;  // the project's index of the goal
  std::wstring name;
  std::wstring identifier;
  int32_t kind = 0;
};

class CGoalsPlotDlg : public qv::ui::CDialog {
 public:
  static constexpr int32_t kGoalsPlotTemplate = 20822;
  static constexpr int32_t kSelectAllButton = 9365;
  static constexpr int32_t kClearAllButton = 9366;
  static constexpr int32_t kGoalsGrid = 14056;
  static constexpr int32_t kKindFilter = 9291;
  static constexpr int32_t kTemplateList = 9289;
  static constexpr int32_t kXAxisList = 9290;
  static constexpr int32_t kHelpButton = 9;
  static constexpr int32_t kHelpTopic = 6030;
  static constexpr int32_t kAllKinds = -100;

  // For an existing plot, `identifier` names it among the document's goals
  // plots; an empty one makes a new plot. IsReady is false when the plot
  // is unknown or there are no goals at all (message 40): the dialog is
  // then not created.
  CGoalsPlotDlg(CDoc* doc, const std::wstring& identifier);
  ~CGoalsPlotDlg() override;
  bool IsReady() const { return m_ready; }

  const std::vector<std::unique_ptr<TGoalListItem>>& GoalList() const { return m_goalList; }
  const std::wstring& TemplateName() const { return m_templateName; }

  // The makers the document's dialog slots use.
  static qv::ui::CDialog* MakeForSlot(CDoc* doc, const std::wstring& identifier);

 protected:
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  void OnOK() override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  bool BuildGoalList();
  void AddResultsGoals();
  void AddProjectGoals(size_t resultsGoals);
  void FillGrid();
  void FillKindFilter();
  void SortGoalList();
  void FillTemplateList();
  void FillXAxisList();
  void ApplyKindFilter();
  void UpdateButtons();
  void OnSelectAll();
  void OnClearAll();
  void OnGridEvent(qv::ui::SGridEvent& event);
  void SetAllShown(int32_t state);
  int32_t XAxisMode() const;
  void StorePlot(const std::vector<std::wstring>& identifiers);
  std::vector<std::wstring> CheckedIdentifiers();
  // Runs one handler; a failed grid call is shown with its HRESULT and
  // the dialog stays as the call left it.
  template <class F>
  void Guarded(F handler);

  qv::ui::CGrid* Grid() const;
  qv::ui::CListBox* List(int32_t id) const;

  std::wstring m_templateName;
  std::vector<std::unique_ptr<TGoalListItem>> m_goalList;
  const GOALS_DATA* m_goalsData = nullptr;
  CDoc* m_doc = nullptr;
  CQVPostGoalsPlot* m_plot = nullptr;  // the plot being edited, one reference
  int32_t m_initialised = 0;
  bool m_ready = false;
};
