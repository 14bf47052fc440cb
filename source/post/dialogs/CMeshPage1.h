// The cell inspector, page 1 of the mesh sheet (template 20861): the mode
// selector (14378) names how a cell is sought, the search dialog of that
// mode takes the key (CMeshSearchDlg.h, one shown at a time) and the grid
// (14147) lists what the results library reports of the found cell:
// centre, box, the value found, indices, level, position, volumes,
// porosity, the key level by level and the raw value arrays under their
// internal names. The grid is read-only; Ctrl+C copies it with tabs.
//
// The cell record is the request and the answer of the search; it
// survives page and mode switches. A parameter name the results do not
// list shows an empty "param val" row.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/property_sheet.h"
#include "viewer/cell_records.h"

class CDoc;
class CMeshSheet;
class CMeshSearchDlg;
namespace qv::ui {
class CGrid;
struct SGridEvent;
}  // namespace qv::ui

class CMeshPage1 : public qv::ui::CPropertyPage {
 public:
  static constexpr int32_t kTemplate = 20861;
  static constexpr int32_t kModeSelector = 14378;
  static constexpr int32_t kGrid = 14147;
  static constexpr int32_t kModeCount = 7;
  static constexpr int32_t kHelpContext = 6034;

  CMeshPage1();
  ~CMeshPage1() override;

  void SetMeshSheet(CMeshSheet* sheet) { m_meshSheet = sheet; }
  CMeshSheet* MeshSheet() const { return m_meshSheet; }
  CDoc* Doc() const;

  CELL_INFO& Record() { return m_record; }
  const CELL_INFO& Record() const { return m_record; }
  // The parameter of the minimum and maximum searches (its display name).
  std::wstring& Parameter() { return m_parameter; }
  BOOL IsFound() const { return m_found; }

  // After a search: the grid emptied to its header, then, when found, the
  // rows of the cell.
  void ShowCell(BOOL found);
  // Runs the results library's search on the record (the parameter's
  // identifier passed for modes 5 and 6); the library's answer, 0 when
  // there is no library or the parameter is not listed.
  BOOL Search();
  BOOL IsPointMode() const;
  void GetQueryPoint(float out[3]) const;
  // The shown dialog's typed text; TRUE for dialogs without value edits.
  BOOL ValidateSearchDialog();
  void RefreshSearchDialogs();
  // The dialog of that mode (null before the page opened).
  CMeshSearchDlg* SearchDialog(int32_t mode) const;
  // The shown search dialog, or null.
  CMeshSearchDlg* ShownSearchDialog() const;
  int32_t CurrentMode() const;
  qv::ui::CGrid* Grid() const;
  BOOL CopyGridToClipboard();

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;
  void OnDestroy() override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  void CreateSearchDialogs();
  void DestroySearchDialogs();
  void ShowSearchDialog();
  void OnSelchangeMode();
  void OnGridEvent(qv::ui::SGridEvent& event);
  void ClearRows();
  void BuildRows();
  void FillValues();
  void AddRow(const std::wstring& label, int32_t level);
  std::wstring ParameterValueText();

  CMeshSheet* m_meshSheet = nullptr;
  std::array<std::unique_ptr<CMeshSearchDlg>, kModeCount> m_dialogs;
  CELL_INFO m_record{};
  std::wstring m_parameter;
  std::u16string m_parameterId;  // what the record's param_id points at
  BOOL m_found = FALSE;
};
