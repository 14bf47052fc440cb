// The save-picture dialog; see CSaveImageDlg.h.
#include "post/dialogs/CSaveImageDlg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "common/runtime/prj_identity.h"
#include "common/runtime/qvutil_msg.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "post/core/HelpTopics.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/export/FileNames.h"

namespace {

using qv::ui::ControlKind;

constexpr unsigned kInvalidValueText = 1;
constexpr unsigned kPictureNameText = 105;
constexpr unsigned kCannotWriteText = 294;
constexpr unsigned kSavePictureTitle = 316;
constexpr unsigned kReplaceText = 375;
constexpr int32_t kPictureUnitCategory = 42;
constexpr int32_t kMinSide = 50;
constexpr int32_t kMaxSide = 5000;
constexpr int32_t kSpinStep = 10;
// Presets 0 to 4 are the fixed sizes of SaveImagePresetSize; these two follow them in the order of
// kSizePresetIds.
constexpr int32_t kCustomPreset = 5;
constexpr int32_t kViewPreset = 6;
constexpr int32_t kOneFile = 0;
constexpr int32_t kSeries = 1;
constexpr int32_t kOutputModeIds[2] = {kOutputModeFirst, kOutputModeFirst + 1};
constexpr int32_t kFullHeight = 330;
// Characters including the terminator, so a suggested file name keeps at most 259.
constexpr int32_t kFileBuffer = 260;
constexpr int32_t kSaveImageHelpTopic = 7507;

std::wstring Text(unsigned id) {
  CPostResScope scope;
  return LoadPostString(id);
}

bool FileExists(const std::wstring& path) {
  struct stat info {};
  return ::stat(qv::to_posix_path(path).c_str(), &info) == 0;
}

// Every `from` in `text` replaced by `to`; text brought in is not searched.
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
  // The search resumes behind the inserted text, so a replacement that contains the placeholder
  // cannot loop forever. The placeholder itself must not be empty, since an empty one matches at
  // every position.
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Takes 64 bits so that a sum or a large typed number is limited before it is narrowed: 4995 + 10
// gives 5000, and 12 gives 50.
int32_t Clamp(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, kMinSide, kMaxSide)); }

std::wstring Decimal(int32_t value) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%d", value);
  return text;
}

}  // namespace

bool SaveImagePresetSize(int32_t preset, int32_t* width, int32_t* height) {
  static constexpr int32_t kSizes[5][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
  // For 5, 6 and anything else outside the table both outputs stay untouched; OnPreset relies on
  // the false to go on to the custom and view sizes.
  if (preset < 0 || preset > 4) return false;
  *width = kSizes[preset][0];
  *height = kSizes[preset][1];
  return true;
}

CSaveImageDlg::CSaveImageDlg(HWND) : CDialog(MakeTemplate()) {}

qv::ui::SDialogTemplate CSaveImageDlg::MakeTemplate() {
  qv::ui::SDialogTemplate t;
  t.id = kSaveImageTemplate;
  t.caption = Text(kSavePictureTitle);
  // Each item is 80 by 20. The top comes before the left here, the reverse of RECT.
  auto add = [&t](int32_t id, ControlKind kind, LONG top, LONG left, const std::wstring& caption) {
    t.items.push_back({id, kind, RECT{left, top, left + 80, top + 20}, caption, 0.0});
  };
  const wchar_t* presets[7] = {L"640 x 480", L"800 x 600", L"1024 x 768", L"1280 x 1024",
                               L"1600 x 1200", L"Custom", L"View size"};
  for (int i = 0; i < 7; ++i) add(kSizePresetIds[i], ControlKind::kButton, 10 + 22 * i, 10, presets[i]);
  add(kWidthLabel, ControlKind::kStatic, 10, 100, L"Width");
  add(kWidthEdit, ControlKind::kEdit, 10, 180, L"");
  add(kWidthSpin, ControlKind::kTrackbar, 10, 260, L"");
  add(kHeightLabel, ControlKind::kStatic, 32, 100, L"Height");
  add(kHeightEdit, ControlKind::kEdit, 32, 180, L"");
  add(kHeightSpin, ControlKind::kTrackbar, 32, 260, L"");
  add(kOutputModeIds[0], ControlKind::kButton, 170, 10, L"One file");
  add(kOutputModeIds[1], ControlKind::kButton, 170, 100, L"A series");
  add(kPathEdit, ControlKind::kEdit, 195, 10, L"");
  add(kBrowseFileButton, ControlKind::kButton, 195, 260, L"...");
  add(IDOK, ControlKind::kButton, 220, 10, L"OK");
  add(IDCANCEL, ControlKind::kButton, 220, 100, L"Cancel");
  add(kSaveImageHelpButton, ControlKind::kButton, 220, 190, L"Help");
  add(kCollapseSeparator, ControlKind::kStatic, 250, 10, L"");
  add(kFolderEdit, ControlKind::kEdit, 260, 10, L"");
  add(kBrowseFolderButton, ControlKind::kButton, 260, 260, L"...");
  add(kNameTemplateEdit, ControlKind::kEdit, 285, 10, L"");
  add(kInsertTimeButton, ControlKind::kButton, 305, 10, L"<T>");
  add(kInsertPlotsButton, ControlKind::kButton, 305, 60, L"<PP>");
  add(kInsertPlotNameButton, ControlKind::kButton, 305, 110, L"<PN>");
  add(kInsertNumberButton, ControlKind::kButton, 305, 160, L"<#>");
  return t;
}

std::wstring CSaveImageDlg::ProjectFolder() const {
  return document != nullptr ? document->GetProjectFolder() : std::wstring();
}

std::wstring CSaveImageDlg::EditText(int32_t id) const {
  qv::ui::CControl* edit = Control(id);
  return edit != nullptr ? edit->Caption() : std::wstring();
}

// Filling an edit is not the user's change: no command follows.
void CSaveImageDlg::SetEditText(int32_t id, const std::wstring& text) {
  if (qv::ui::CControl* edit = Control(id)) edit->SetCaption(text);
}

void CSaveImageDlg::SelectRadio(const int32_t* ids, int32_t count, int32_t chosen) {
  for (int32_t i = 0; i < count; ++i)
    if (qv::ui::CControl* radio = Control(ids[i])) radio->SetValue(i == chosen ? 1.0 : 0.0);
}

bool CSaveImageDlg::OnInitDialog() {
  // A range of -1 to 1 leaves room for one step each way; OnSpin reads just the direction and
  // returns the value to 0.
  for (int32_t spin : {kWidthSpin, kHeightSpin}) {
    Control(spin)->Send(qv::ui::TBM_SETRANGEMIN, 0, -1);
    Control(spin)->Send(qv::ui::TBM_SETRANGEMAX, 0, 1);
  }
  MeasureHeights();
  EnableCustomSize(sizePreset == kCustomPreset);
  // Values already set by the caller are kept, only empty ones get a default. Folder and template
  // have to be ready before BuildFileName, which in series mode sets the path and so leaves
  // nothing for the one-file default below.
  if (folder.empty()) folder = ProjectFolder();
  SetEditText(kFolderEdit, folder);
  // Ending the default name with the number placeholder lets BuildFileName look for a name not yet
  // taken.
  if (nameTemplate.empty()) nameTemplate = Text(kPictureNameText) + placeholders[3];
  SetEditText(kNameTemplateEdit, nameTemplate);
  BuildFileName();
  UpdateLayout();
  if (path.empty()) path = ProjectFolder() + L"\\" + Text(kPictureNameText) + L".bmp";
  SetEditText(kPathEdit, path);
  if (sizePreset == kViewPreset) {
    width = viewWidth;
    height = viewHeight;
  }
  ShowSize();
  // Cleared after the edits are filled, so the flags stand for what the user typed.
  widthEdited = 0;
  heightEdited = 0;
  SelectRadio(kSizePresetIds, 7, sizePreset);
  SelectRadio(kOutputModeIds, 2, outputMode);
  // The focus goes to OK rather than an edit, because OnOK with an edit focused validates and
  // stops.
  SetFocusTo(IDOK);
  return true;
}

void CSaveImageDlg::MeasureHeights() {
  fullHeight = kFullHeight;
  const qv::ui::CControl* separator = Control(kCollapseSeparator);
  // The separator's height: from its top edge to the dialog's bottom.
  const int32_t below = separator != nullptr ? fullHeight - separator->Position().top : 0;
  // With the separator at 250, 80 of the 330 lie below it and the collapsed height is 330 - 80 -
  // 10 = 240, just above the separator.
  collapsedHeight = fullHeight - below - 10;
}

void CSaveImageDlg::EnableCustomSize(bool on) {
  for (int32_t id : {kWidthEdit, kWidthSpin, kHeightEdit, kHeightSpin, kWidthLabel, kHeightLabel})
    if (qv::ui::CControl* control = Control(id)) control->Enable(on);
}

void CSaveImageDlg::UpdateLayout() {
  const bool series = outputMode == kSeries;
  m_layoutHeight = series ? fullHeight : collapsedHeight;
  for (int32_t id : {kFolderEdit, kNameTemplateEdit, kBrowseFolderButton, kInsertTimeButton, kInsertPlotsButton,
                     kInsertPlotNameButton, kInsertNumberButton})
    if (qv::ui::CControl* control = Control(id)) control->Enable(series);
  // Folder and template serve the series alone, where the path is built; browsing for a file
  // serves the single picture.
  if (qv::ui::CControl* browse = Control(kBrowseFileButton)) browse->Enable(!series);
}

void CSaveImageDlg::ShowSize() {
  SetEditText(kWidthEdit, Decimal(width));
  SetEditText(kHeightEdit, Decimal(height));
}

void CSaveImageDlg::BuildFileName() {
  if (outputMode != kSeries) return;
  std::wstring name = ReplaceAll(nameTemplate, placeholders[0], resultsMomentLabel);
  name = ReplaceAll(name, placeholders[1], plotsLabel);
  name = ReplaceAll(name, placeholders[2], shownPlotName);
  // Without the number placeholder each turn would give the same name, so the loop stops after the
  // first one even if that file exists.
  const bool numbered = name.find(placeholders[3]) != std::wstring::npos;
  std::wstring full;
  // The first free number wins: with 000000 and 000001 taken, the name gets 000002.
  for (int32_t number = 0;; ++number) {
    wchar_t digits[16];
    std::swprintf(digits, 16, L"%06d", number);
    full = folder + L"\\" + ReplaceAll(name, placeholders[3], digits) + L".bmp";
    // A million names all taken: the last one stands, and OK asks to replace it.
    if (!numbered || !FileExists(full) || number == 999999) break;
  }
  path = full;
  SetEditText(kPathEdit, path);
}

void CSaveImageDlg::OnPreset(int32_t preset) {
  sizePreset = preset;
  SelectRadio(kSizePresetIds, 7, preset);
  if (SaveImagePresetSize(preset, &width, &height)) {
    ShowSize();
    EnableCustomSize(false);
  } else if (preset == kCustomPreset) {
    // Width and height keep the size chosen before as the starting point for typing.
    EnableCustomSize(true);
  } else {
    width = viewWidth;
    height = viewHeight;
    ShowSize();
    EnableCustomSize(false);
  }
}

void CSaveImageDlg::OnSpin(int32_t spinId, int32_t* value, int32_t editId) {
  qv::ui::CControl* spin = Control(spinId);
  // A value below 1 steps up: -1 turns 640 into 650, and 1 turns it into 630.
  const int32_t change = static_cast<int32_t>(spin->Value());
  // Back to the middle, so that the next click again reports a direction.
  spin->SetValue(0.0);
  // The spin's range is reversed, as the control's default: up notifies -1.
  *value = Clamp(int64_t{*value} + (change < 1 ? kSpinStep : -kSpinStep));
  SetEditText(editId, Decimal(*value));
}

void CSaveImageDlg::OnInsert(const wchar_t* placeholder) {
  // The edit's selection is its end: the placeholder is appended.
  nameTemplate += placeholder;
  // Setting the edit raises no command, so the file name has to be rebuilt here.
  SetEditText(kNameTemplateEdit, nameTemplate);
  BuildFileName();
}

void CSaveImageDlg::OnOutputMode(int32_t mode) {
  outputMode = mode;
  SelectRadio(kOutputModeIds, 2, mode);
  // A switch to the series replaces the path with a built one; a switch back keeps that built path
  // as the single file's name.
  BuildFileName();
  UpdateLayout();
}

void CSaveImageDlg::OnBrowseFile() {
  qv::FileDialog dialog;
  dialog.open = false;
  dialog.title = Text(kSavePictureTitle);
  dialog.filter = L"Bitmaps|*.BMP||";
  dialog.defaultExtension = L"bmp";
  // A path with a folder opens the dialog there; a bare name falls back to the project folder and
  // the default name.
  if (path.find(L'\\') != std::wstring::npos) {
    dialog.initialFolder = ExtractFileDir(path);
    dialog.fileName = ExtractFileName(path);
  } else {
    dialog.initialFolder = ProjectFolder();
    dialog.fileName = Text(kPictureNameText) + L".bmp";
  }
  dialog.fileName = dialog.fileName.substr(0, kFileBuffer - 1);
  std::wstring chosen;
  if (!qv::prompt_file_dialog(dialog, &chosen)) return;
  path = chosen;
  SetEditText(kPathEdit, path);
  // The file dialog has asked about replacing it already.
  confirmReplace = 0;
}

void CSaveImageDlg::OnBrowseFolder() {
  qv::FileDialog dialog;
  dialog.title = L"Browse for Folder";
  dialog.initialFolder = folder;
  std::wstring chosen;
  if (!qv::prompt_file_dialog(dialog, &chosen) || chosen.empty()) return;
  folder = chosen;
  SetEditText(kFolderEdit, folder);
  BuildFileName();
}

void CSaveImageDlg::OnCommand(int32_t id) {
  for (int32_t i = 0; i < 7; ++i)
    if (id == kSizePresetIds[i]) return OnPreset(i);
  switch (id) {
    case kWidthSpin: return OnSpin(kWidthSpin, &width, kWidthEdit);
    case kHeightSpin: return OnSpin(kHeightSpin, &height, kHeightEdit);
    // Typing just marks the field; ValidateSize reads the number when OK is pressed, so half-typed
    // numbers raise no message.
    case kWidthEdit: widthEdited = 1; return;
    case kHeightEdit: heightEdited = 1; return;
    case kOutputModeFirst: return OnOutputMode(kOneFile);
    case kOutputModeFirst + 1: return OnOutputMode(kSeries);
    case kInsertTimeButton: return OnInsert(placeholders[0]);
    case kInsertPlotsButton: return OnInsert(placeholders[1]);
    case kInsertPlotNameButton: return OnInsert(placeholders[2]);
    case kInsertNumberButton: return OnInsert(placeholders[3]);
    case kBrowseFileButton: return OnBrowseFile();
    case kBrowseFolderButton: return OnBrowseFolder();
    case kSaveImageHelpButton: return ShowPostHelp(kSaveImageHelpTopic);
    default: break;
  }
  if (id == kPathEdit) {
    // Read-only in series mode: the built name stays.
    if (outputMode == kSeries) return SetEditText(kPathEdit, path);
    path = EditText(kPathEdit);
    // A typed name has passed no file dialog, so OK must ask before replacing.
    confirmReplace = 1;
  } else if (id == kFolderEdit || id == kNameTemplateEdit) {
    folder = EditText(kFolderEdit);
    nameTemplate = EditText(kNameTemplateEdit);
    confirmReplace = 1;
    BuildFileName();
  }
}

void CSaveImageDlg::ShowMessage(const std::wstring& text) { MessageBoxFW(L"%ls", text.c_str()); }

bool CSaveImageDlg::ValidateSize(int32_t editId, int32_t* value) {
  const std::wstring text = EditText(editId);
  double parsed = 0.0;
  bool ok = false;
  if (document != nullptr) {
    ok = document->ParseValueText(text, kPictureUnitCategory, &parsed);
  } else {
    wchar_t* end = nullptr;
    parsed = std::wcstod(text.c_str(), &end);
    // The whole text must be a number: empty text and "640px" both fail.
    ok = end != text.c_str() && *end == L'\0';
  }
  if (!ok) {
    ShowMessage(Text(kInvalidValueText));
    SetFocusTo(editId);
    return false;
  }
  *value = Clamp(static_cast<int64_t>(std::clamp(parsed, -1e12, 1e12)));
  // Shows the value really used: 49.9 is cut to 49 and raised to 50. The earlier limit of 1e12
  // keeps the conversion of a huge number to 64 bits defined, so 1e20 ends as 5000.
  SetEditText(editId, Decimal(*value));
  return true;
}

void CSaveImageDlg::OnOK() {
  const int32_t focus = FocusId();
  // Width is checked first and a failure stops at once, so the user gets one message at a time.
  if (!ValidateSize(kWidthEdit, &width) || !ValidateSize(kHeightEdit, &height)) return;
  // The fields are updated before the focus test, so Enter in an edit stores its text though the
  // dialog stays open.
  path = EditText(kPathEdit);
  folder = EditText(kFolderEdit);
  nameTemplate = EditText(kNameTemplateEdit);
  // Enter pressed in an edit only validates it.
  const qv::ui::CControl* focused = Control(focus);
  if (focused != nullptr && focused->Kind() == ControlKind::kEdit) return;
  // Asked before the open below, which creates a missing file and would make the answer true each
  // time.
  const bool existed = FileExists(path);
  if (confirmReplace != 0 && existed) {
    const std::wstring question = L"'" + path + L"' " + Text(kReplaceText);
    if (MessageBoxW(nullptr, question.c_str(), PrjName(), MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
      return;
    // An accepted replacement is remembered: if the open then fails, the next OK on the same path
    // does not ask again.
    confirmReplace = 0;
  }
  const std::string file = qv::to_posix_path(path);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT, 0666);
  if (fd < 0) {
    ShowMessage(L"'" + path + L"' " + Text(kCannotWriteText));
    return;
  }
  ::close(fd);
  // Removes just the file that the open itself created; one that was there before stays, with its
  // contents.
  if (!existed) ::unlink(file.c_str());
  EndDialog(IDOK);
}
