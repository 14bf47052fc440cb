// The min/max table (template 20868): a modeless window that lists every
// field parameter of the loaded results with its unit and its minimum and
// maximum over the results in a read-only grid (14056), one row per
// parameter that has both extremes, in the order of the parameter
// collection. The table is filled once, when the window is made; it does
// not follow later result changes. One such window exists per document
// (the document's dialog slot holds it).
//
// Keys: Enter on the Help button (9) shows help 9006 and keeps the window;
// Enter elsewhere and Escape close it. The Help button and F1 show 9006.
#pragma once

#include <cstdint>

#include "platform/ui/dialogs.h"

class CDoc;
namespace qv::ui {
class CGrid;
struct SGridEvent;
}  // namespace qv::ui

class CMinMaxDlg : public qv::ui::CDialog {
 public:
  static constexpr int32_t kTemplate = 20868;
  static constexpr int32_t kGrid = 14056;
  static constexpr int32_t kHelpButton = 9;
  static constexpr int32_t kHelpTopic = 9006;
  static constexpr unsigned kParameterText = 98;
  static constexpr unsigned kMinimumText = 100;
  static constexpr unsigned kMaximumText = 101;

  // The document is not owned.
  explicit CMinMaxDlg(CDoc* doc);

  // The key filter: Enter and Escape as above, consumed (TRUE); other
  // messages are the dialog's (FALSE).
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  // F1: the dialog's help topic.
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;
  // False without the grid: the window stays empty.
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  // Enter, Escape and the close box all destroy the modeless window.
  void OnOK() override { DestroyWindow(); }
  void OnCancel() override { DestroyWindow(); }

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  void FillTable(qv::ui::CGrid& grid);
  static void OnGridEvent(qv::ui::SGridEvent& event);

  CDoc* m_doc;
};
