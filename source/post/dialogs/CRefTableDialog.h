// The refinement table dialog (template 14042): the mesh-refinement
// history of the loaded results, modeless and read-only. The list box
// (14399) has one entry per refinement record (its iteration); the table
// (1005, two columns, eleven rows) shows the record picked in the list:
// iteration, schedule value, physical time, CPU time, level setting,
// refinements and the five cell counts before and after ("%d / %d").
// Values with units are printed in the project's current units; nothing
// is shown until an entry is picked. The records belong to the results
// library and are not freed here.
//
// Keys: Enter on the Help button (9) shows help 9017, elsewhere it closes;
// Escape closes. The Help button and F1 show help 9017.
#pragma once

#include <cstdint>

#include "platform/ui/dialogs.h"

class CDoc;
struct SRefinementRow;
namespace qv::ui {
class CGrid;
}

class CRefTableDialog : public qv::ui::CDialog {
 public:
  static constexpr int32_t kTemplate = 14042;
  static constexpr int32_t kTable = 1005;
  static constexpr int32_t kRecordList = 14399;
  static constexpr int32_t kHelpButton = 9;
  static constexpr int32_t kHelpTopic = 9017;
  static constexpr int32_t kRows = 11;

  CRefTableDialog(CDoc* doc, const SRefinementRow* table, int32_t count);

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  // F1: the dialog's help topic.
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  void OnOK() override { DestroyWindow(); }
  void OnCancel() override { DestroyWindow(); }

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  void SetUpTable(qv::ui::CGrid& table);
  // The record of the list's selection into column 1; nothing without a
  // valid selection.
  void ShowRecord();

  CDoc* m_doc;
  const SRefinementRow* m_table;
  int32_t m_count;
  // Texts 270, 451, 452, 453, 454, 455, 476, 469, 470, 565, 566, 567, 6.
  std::wstring m_texts[13];
};
