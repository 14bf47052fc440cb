// The seven search dialogs of the mesh sheet's cell inspector (page 1):
// one small modeless child dialog per way of naming a cell. Each edits the
// request fields of the page's cell record directly; the search itself
// runs when the sheet is applied.
//
//  mode  class                template  controls
//  0     CMeshPointDlg        14032     value edits 14380, 14382, 14384 (length,
//                                       bounded by the computational domain)
//  1     CMeshPositionDlg     20862     value edits 14380, 14382, 14384
//  2     CMeshKeyDlg          20863     grid 14381, 8 levels x 3 axes
//  3     CMeshCellIndexDlg    20864     value edit 14380
//  4     CMeshFaceIndexDlg    20865     value edit 14380
//  5     CMeshMinValueDlg     20866     combo box 14382 of the parameters
//  6     CMeshMaxValueDlg     20867     combo box 14382 of the parameters
//
// Integer edits take digits only, step by 1 and never go below 0; the
// record receives the committed value truncated toward zero. Keys: Tab
// moves on, Enter is the sheet's OK and Escape its Cancel (the key grid
// takes only Escape; the combo dialogs no Tab). Invalid text shows the
// document's invalid-value message unless the sheet is closing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/dialogs.h"
#include "viewer/cell_records.h"

class CDoc;
class CMeshPage1;
class CMeshSheet;
class CValueEdit;
namespace qv::ui {
class CGrid;
struct SGridEvent;
}  // namespace qv::ui

class CMeshSearchDlg : public qv::ui::CDialog {
 public:
  static constexpr int32_t kFirstEdit = 14380;
  static constexpr int32_t kSecondEdit = 14382;
  static constexpr int32_t kThirdEdit = 14384;

  CMeshSearchDlg(CMeshPage1* page, qv::ui::SDialogTemplate dialogTemplate);

  // Reloads the controls from the cell record (nothing until initialised).
  virtual void Refresh() = 0;
  // The typed text of every value edit, in order; TRUE for dialogs
  // without value edits.
  virtual BOOL ValidateEdits() { return TRUE; }
  bool IsInitialised() const { return m_initialised != 0; }

  BOOL PreTranslateMessage(MSG* msg) override;
  // A child of the page: its keys go on to the page and the sheet, and it
  // is never the active dialog of its own.
  CDialog* OuterDialog() const override;

 protected:
  CDoc* Doc() const;
  CELL_INFO& Record() const;
  // The invalid-value message unless the sheet is closing; the accept
  // answer of VEN_INVALIDVALUE (the closing flag).
  int32_t OnInvalidValue();
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;
  // Enter and Escape act on the sheet; a dialog of its own never ends.
  void OnOK() override;
  void OnCancel() override;

  // Which keys the dialog takes itself.
  bool m_takesTab = true;
  bool m_takesEnter = true;
  int32_t m_initialised = 0;
  CMeshPage1* m_page;
  CMeshSheet* m_sheet;
};

// The dialogs of value edits: the point, position, cell-index and
// face-index dialogs.
class CMeshValueSearchDlg : public CMeshSearchDlg {
 public:
  void Refresh() override;
  BOOL ValidateEdits() override;
  CValueEdit* Edit(int32_t index) const;
  int32_t EditCount() const { return m_count; }

 protected:
  CMeshValueSearchDlg(CMeshPage1* page, int32_t templateId, int32_t mode, int32_t count);
  bool OnInitDialog() override;
  BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) override;

 private:
  void OnValueChanged();
  double RecordValue(int32_t index) const;

  int32_t m_mode;
  int32_t m_count;
  bool m_refreshing = false;
};

class CMeshPointDlg : public CMeshValueSearchDlg {
 public:
  static constexpr int32_t kTemplate = 14032;
  explicit CMeshPointDlg(CMeshPage1* page) : CMeshValueSearchDlg(page, kTemplate, CELL_BY_POINT, 3) {}
};

class CMeshPositionDlg : public CMeshValueSearchDlg {
 public:
  static constexpr int32_t kTemplate = 20862;
  explicit CMeshPositionDlg(CMeshPage1* page) : CMeshValueSearchDlg(page, kTemplate, CELL_BY_POSITION, 3) {}
};

class CMeshCellIndexDlg : public CMeshValueSearchDlg {
 public:
  static constexpr int32_t kTemplate = 20864;
  explicit CMeshCellIndexDlg(CMeshPage1* page) : CMeshValueSearchDlg(page, kTemplate, CELL_BY_INDEX, 1) {}
};

class CMeshFaceIndexDlg : public CMeshValueSearchDlg {
 public:
  static constexpr int32_t kTemplate = 20865;
  explicit CMeshFaceIndexDlg(CMeshPage1* page) : CMeshValueSearchDlg(page, kTemplate, CELL_BY_WFACE, 1) {}
};

// The key grid: row r (1 to 8) is level r - 1, column c (1 to 3) axis x,
// y, z; row 1 the base-mesh indices (0 to n - 1), rows 2 to 8 the child
// bits (0 or 1).
class CMeshKeyDlg : public CMeshSearchDlg {
 public:
  static constexpr int32_t kTemplate = 20863;
  static constexpr int32_t kGrid = 14381;

  explicit CMeshKeyDlg(CMeshPage1* page);
  void Refresh() override;
  // Enter and Tab stay with the grid.
  BOOL PreTranslateMessage(MSG* msg) override;
  // The value a typed text becomes in that cell (clamped as above); false
  // when the text is not a number.
  bool ClampKey(const std::wstring& text, int32_t row, int32_t column, int32_t* value) const;

 protected:
  bool OnInitDialog() override;

 private:
  void OnGridEvent(qv::ui::SGridEvent& event);
  qv::ui::CGrid* Grid() const;

  int32_t m_counts[3] = {1, 1, 1};  // nx, ny, nz of the base mesh
};

// The minimum and maximum dialogs: a combo box of the parameters.
class CMeshExtremeDlg : public CMeshSearchDlg {
 public:
  static constexpr int32_t kCombo = 14382;
  void Refresh() override;

 protected:
  CMeshExtremeDlg(CMeshPage1* page, int32_t templateId);
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;

 private:
  void OnSelectionChanged();
};

class CMeshMinValueDlg : public CMeshExtremeDlg {
 public:
  static constexpr int32_t kTemplate = 20866;
  explicit CMeshMinValueDlg(CMeshPage1* page) : CMeshExtremeDlg(page, kTemplate) {}
};

class CMeshMaxValueDlg : public CMeshExtremeDlg {
 public:
  static constexpr int32_t kTemplate = 20867;
  explicit CMeshMaxValueDlg(CMeshPage1* page) : CMeshExtremeDlg(page, kTemplate) {}
};
