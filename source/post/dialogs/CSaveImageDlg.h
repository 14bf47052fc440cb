// The save-picture dialog (template 14213): the picture's size, by preset
// or custom, and either one file or a numbered series of files in a
// folder named from a template with placeholders for the results moment,
// the shown plots, the first plot's name and a running number. The
// caller sets the fields, runs DoModal, and takes the fields back after OK.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/dialogs.h"

class CDoc;
class CModelView;

// Control ids of the template.
enum SaveImageControl : int32_t {
  kSaveImageTemplate = 14213,
  kSizePresetFirst = 14116,  // the radio group of kSizePresetIds
  kWidthEdit = 1017,
  kWidthSpin = 1010,
  kHeightEdit = 14122,
  kHeightSpin = 1011,
  kWidthLabel = 14123,
  kHeightLabel = 14124,
  kPathEdit = 1018,
  kFolderEdit = 1019,
  kNameTemplateEdit = 1020,
  kBrowseFileButton = 1066,
  kBrowseFolderButton = 1067,
  kOutputModeFirst = 14358,  // 14358 one file, 14359 a series
  kInsertTimeButton = 14360,
  kInsertPlotsButton = 14361,
  kInsertPlotNameButton = 14362,
  kInsertNumberButton = 14363,
  kCollapseSeparator = 14364,
  kSaveImageHelpButton = 9,
};

// The radio buttons of the seven size presets: 0 to 4 the fixed sizes, 5
// custom, 6 the view's size (14122 is the height edit, so the group
// continues at 14125). The spins are trackbars over -1..1 whose selected
// position is the notified change. Radio buttons are buttons whose value
// is 1 while chosen.
inline constexpr int32_t kSizePresetIds[7] = {14116, 14117, 14118, 14119, 14120, 14121, 14125};

class CSaveImageDlg : public qv::ui::CDialog {
 public:
  explicit CSaveImageDlg(HWND parent = nullptr);

  CDoc* document = nullptr;
  CModelView* view = nullptr;
  const wchar_t* placeholders[4] = {L"<T>", L"<PP>", L"<PN>", L"<#>"};
  int32_t fullHeight = 0;
  int32_t collapsedHeight = 0;
  int32_t widthEdited = 0;
  int32_t heightEdited = 0;
  int32_t sizePreset = 0;  // 0 to 6
  int32_t outputMode = 0;  // 0 one file, 1 a series in a folder
  int32_t width = 640;
  int32_t height = 480;
  std::wstring path;
  std::wstring folder;
  std::wstring nameTemplate;
  int32_t confirmReplace = 1;
  // The view's client size, which preset 6 takes.
  int32_t viewWidth = 0;
  int32_t viewHeight = 0;
  // What BuildFileName puts for "<T>", "<PP>" and "<PN>", as the view
  // gives them: the document's results moment ("T=..." or "IT=...", empty
  // without results), the shown plots' label and the first shown plot's
  // name.
  std::wstring resultsMomentLabel;
  std::wstring plotsLabel;
  std::wstring shownPlotName;

  // The dialog's height as laid out now (full in series mode).
  int32_t LayoutHeight() const { return m_layoutHeight; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int32_t id) override;
  void OnOK() override;

  std::wstring ProjectFolder() const;

  void BuildFileName();
  void UpdateLayout();
  void MeasureHeights();
  void EnableCustomSize(bool on);
  // Takes the edit's value: false (message shown, edit focused) when it is
  // not a number; else truncated and clamped to 50..5000.
  bool ValidateSize(int32_t editId, int32_t* value);

 private:
  static qv::ui::SDialogTemplate MakeTemplate();
  void OnPreset(int32_t preset);
  void OnSpin(int32_t spinId, int32_t* value, int32_t editId);
  void OnInsert(const wchar_t* placeholder);
  void OnBrowseFile();
  void OnBrowseFolder();
  void OnOutputMode(int32_t mode);
  void SelectRadio(const int32_t* ids, int32_t count, int32_t chosen);
  void ShowMessage(const std::wstring& text);
  void ShowSize();
  std::wstring EditText(int32_t id) const;
  void SetEditText(int32_t id, const std::wstring& text);

  int32_t m_layoutHeight = 0;
};

// The size of preset 0 to 4; false for any other.
bool SaveImagePresetSize(int32_t preset, int32_t* width, int32_t* height);
