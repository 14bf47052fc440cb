// The mesh information sheet: a modeless property sheet over the mesh of
// the loaded results, in one of three modes: 0 shows chosen cell types in
// the model view, 1 writes the mesh tables to the spreadsheet, 2 to a text
// file (for time-dependent results one file per time step of the path
// list, FOLDER\BASE%06d.txt by the step's iteration, each step's results
// loaded in turn). It edits a working copy of the mode's mesh record (the
// view's display record, the document's spreadsheet or text record);
// applying copies it back and runs the mode's action. Page 0 edits the
// record in a property grid, page 1 locates one cell and lists its data.
//
// Buttons (a button panel): OK (1), Apply (14006), Reset box (14009), Time
// steps (14004, enabled only in mode 2 with time-dependent results),
// Cancel (2), Help (9, contexts 8019, 8021, 8022 by mode). Enter applies
// and closes, Escape closes. OK first asks page 1, when it is active, to
// validate the shown search dialog and stops when that fails.
//
// One sheet per document: the document's dialog slot holds it; a second
// mesh command leaves it alone. A view that goes first closes it through
// Cancel (OnViewDestroyed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/property_sheet.h"
#include "post/dialogs/CMeshPage0.h"
#include "post/dialogs/CMeshPage1.h"

class CButtonPanel;
class CDoc;
class CModelView;
class CPathDialog;
class CProgressDlg;
class CQVPostMeshPlot;
struct CListItem;

class CMeshSheet : public qv::ui::CPropertySheet {
 public:
  static constexpr int32_t kResetBox = 14009;
  static constexpr int32_t kTimeSteps = 14004;
  static constexpr unsigned kNoCellTypeText = 713;
  static constexpr unsigned kCannotWriteText = 97;

  CMeshSheet(const std::wstring& caption, HWND parent, int32_t firstPage, CDoc* doc, CModelView* view, int32_t mode);
  ~CMeshSheet() override;

  int32_t Mode() const { return m_mode; }
  CDoc* Doc() const { return m_doc; }
  CModelView* View() const { return m_view; }
  CQVPostMeshPlot& Record() { return *m_record; }
  bool IsTimeDependent() const;
  CMeshPage0& Page0() { return m_page0; }
  CMeshPage1& Page1() { return m_page1; }
  CProgressDlg* Progress() const { return m_progress.get(); }
  CButtonPanel* Panel() const { return m_panel.get(); }
  const std::vector<CListItem>& PathList() const { return *m_pathList; }

  void SetPage0Ready() { m_page0Ready = 1; }
  void SetPage1Ready() { m_page1Ready = 1; }
  bool IsPage0Ready() const { return m_page0Ready != 0; }
  bool IsPage1Ready() const { return m_page1Ready != 0; }
  bool IsClosing() const { return m_closing != 0; }

  // The buttons' actions, also reached from the pages' and the search
  // dialogs' keys.
  void OnOK() override;
  void OnCancel() override;
  BOOL Apply();
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;
  void OnChooseTimeSteps();

  // The view the sheet was made for is going: its pointer is cleared and
  // the sheet closes through Cancel.
  void OnViewDestroyed();
  // Every open sheet made for that view (the view's teardown).
  static void ViewDestroyed(CModelView* view);

  // Progress forwarding; nothing without a progress dialog.
  void SetProgressPos(int32_t position);
  BOOL IsProgressCancelled();
  void CancelProgress();

  // For the renderer: page 1's query point and found cell while page 1 is
  // active and ready.
  BOOL IsQueryPointShown() const;
  void GetQueryPoint(float out[3]) const;
  BOOL IsCellFound() const;
  void GetCellBox(double** out);

  // The search dialogs' controls are driven with the page's.
  CDialog* DialogOf(int32_t id) override;
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  void OnDestroy() override;

 private:
  void TakeRecord();
  void InitControls();
  BOOL ApplyPage0();
  BOOL ApplyPage1();
  BOOL WriteText();
  BOOL WriteSteps();
  BOOL WriteTables(int32_t sheet, const std::wstring& file);
  // The writers' progress (0 to 1000 of the step being written); nonzero
  // when the user cancelled.
  static int32_t OnWriterProgress(void* context, int32_t permille);
  void ShowProgressView();
  void HideProgressView();

  CDoc* m_doc;
  CModelView* m_view;
  std::unique_ptr<CPathDialog> m_pathDialog;
  std::unique_ptr<std::vector<CListItem>> m_pathList;
  CMeshPage0 m_page0;
  CMeshPage1 m_page1;
  std::unique_ptr<CButtonPanel> m_panel;
  std::unique_ptr<CProgressDlg> m_progress;
  CQVPostMeshPlot* m_record = nullptr;
  int32_t m_mode;
  int32_t m_page0Ready = 0;
  int32_t m_page1Ready = 0;
  int32_t m_closing = 0;
  // The step being written of how many, for the progress of a series.
  int32_t m_stepIndex = 0;
  int32_t m_stepCount = 1;
};
