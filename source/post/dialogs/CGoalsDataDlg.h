// The goals data dialog (template 14035): one goals data file of the
// project's "Goals.DAT" folder, its x column and the value columns the
// user checks, written as a plot-data workbook.
//
// A script answers it through the dialog scripts of the ui/ model:
// qv::prompt_script_file(FILE) and qv::ui::ScriptDialog(kGoalsDataTemplate,
// steps) before the command opens it, the steps being
//   Click(kBrowseButton)            the file dialog takes FILE and reads it;
//   SelectText(kXColumnList, NAME)  the x column by its name;
//   Check(kColumnsGrid, NAME, 1|0)  one value column by its name;
//   Click(kSelectAllButton)         every column;
//   Click(kPlotButton)              writes a workbook (each press one);
//   Ok()                            writes one more and closes;
//   Cancel()                        closes.
// The dialog is modeless: it plays its steps when it is first shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/dialogs.h"

class CDoc;
class CGoalsPlotThread;
namespace qv::ui {
class CGrid;
class CListBox;
struct SGridEvent;
}  // namespace qv::ui

class CGoalsDataDlg : public qv::ui::CDialog {
 public:
  static constexpr int32_t kGoalsDataTemplate = 14035;
  static constexpr int32_t kPathEdit = 14390;
  static constexpr int32_t kXColumnList = 14391;
  static constexpr int32_t kColumnsGrid = 14056;
  static constexpr int32_t kBrowseButton = 14389;
  static constexpr int32_t kPlotButton = 14392;
  static constexpr int32_t kSelectAllButton = 14393;
  static constexpr int32_t kHelpButton = 9;
  static constexpr int32_t kHelpTopic = 6030;

  explicit CGoalsDataDlg(CDoc* doc);
  ~CGoalsDataDlg() override;

  // The file read last (null before the first read).
  const CGoalsPlotThread* Data() const { return m_data.get(); }
  // Workbooks written so far.
  int32_t Written() const { return m_written; }

  static qv::ui::CDialog* MakeForSlot(CDoc* doc);

 protected:
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  void OnOK() override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  void OnBrowse();
  void ReadFile(const std::wstring& path);
  void PlotSelected();
  void OnSelectAll();
  template <class F>
  void Guarded(F handler);

  qv::ui::CGrid* Grid() const;
  qv::ui::CListBox* XColumns() const;

  std::unique_ptr<CGoalsPlotThread> m_data;
  CDoc* m_doc = nullptr;
  int32_t m_initialised = 0;
  int32_t m_written = 0;
};
