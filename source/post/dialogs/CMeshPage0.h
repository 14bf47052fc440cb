// Page 0 of the mesh sheet (template 20859): the sheet's working mesh
// record as a property grid (14056). Column 0 the setting's name, column 1
// its value, column 2 (hidden) a parameter's identifier. Rows: output file
// (1), spreadsheet template (2), series folder and base name (3, 4), the
// cell-type group (5) with a choice and a colour row per type (6 to 15),
// the box group (16) with its six bounds (17 to 22), the parameter group
// (23) with a check box per listed parameter, and the output option. Every
// accepted edit goes straight into the working record.
//
// Shown rows: 1 in mode 2 for steady results, 2 in mode 1 for steady
// results, 3 and 4 in mode 2 for time-dependent results, a colour row in
// mode 0 while its cell type's choice is not 0, the parameter rows and the
// option row in modes 1 and 2 (the parameter rows not for limited
// results).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/property_sheet.h"

class CDoc;
class CMeshSheet;
namespace qv::ui {
class CGrid;
struct SGridEvent;
}  // namespace qv::ui

class CMeshPage0 : public qv::ui::CPropertyPage {
 public:
  static constexpr int32_t kTemplate = 20859;
  static constexpr int32_t kGrid = 14056;
  static constexpr int32_t kFileRow = 1, kTemplateRow = 2, kFolderRow = 3, kBaseNameRow = 4;
  static constexpr int32_t kCellGroupRow = 5, kBoxGroupRow = 16, kFirstBoxRow = 17, kParameterGroupRow = 23;

  CMeshPage0();

  void SetMeshSheet(CMeshSheet* sheet) { m_meshSheet = sheet; }
  CDoc* Doc() const;
  qv::ui::CGrid* Grid() const;
  int32_t ParameterRowCount() const { return m_parameterRows; }
  int32_t OptionRow() const { return m_optionRow; }

  // A choice's text (0 to 5), empty for any other value; and back (exact,
  // 0 when no text matches).
  std::wstring ChoiceText(int32_t value) const;
  int32_t ChoiceValue(const std::wstring& text) const;
  // The combo list of the ".xlt" files (either case) of `folder`, in the
  // order of the walk: "#0;a|#1;b"; empty when there is none.
  static std::wstring TemplateList(const std::wstring& folder);

  // The record's box := the computational domain, shown in rows 17 to 22.
  void ResetBox();
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  bool OnInitDialog() override;
  BOOL OnHelpInfo(qv::ui::HELPINFO* info) override;

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  void BuildRows();
  void FillValues();
  void AddRow(const std::wstring& label, int32_t level);
  void UpdateRowVisibility();
  void UpdateParameterRowVisibility();
  void UpdateOptionRowVisibility();
  void OnGridEvent(qv::ui::SGridEvent& event);
  void OnBeforeCellEdit(qv::ui::SGridEvent& event);
  // Event 23 for the box rows; TRUE when the edit is refused.
  BOOL OnValidateCellEdit(int32_t row, int32_t column);
  void OnAfterCellEdit(int32_t row, int32_t column);
  void OnEditorTextChanged();
  void OnCellButton(int32_t row, int32_t column);
  void ChooseColour(int32_t row);
  void ChooseTextFile();
  void ChooseFolder();
  void ShowColour(int32_t row, uint32_t colour);
  std::wstring LengthText(double value);
  int32_t* Choice(int32_t row) const;
  uint32_t* Colour(int32_t row) const;

  CMeshSheet* m_meshSheet = nullptr;
  std::wstring m_choiceTexts[6];
  std::wstring m_templateFolder;
  int32_t m_parameterRows = 0;
  int32_t m_optionRow = 0;
};
