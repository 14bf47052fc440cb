/*
 * Shows a finished summary text in a resizable dialog and saves it to a text file on request. The
 * text given to the constructor feeds both the edit control and the file. Saving asks for a path,
 * confirms before replacing a file, and then hands over to WriteText, which builds a complete
 * temporary file and renames it over the target. A failure is reported in a message box and the
 * dialog stays open.
 */
#include "post/dialogs/CSummaryDialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/runtime/qvutil_msg.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "platform/win/wtext.h"
#include "post/core/HelpTopics.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/DialogKeys.h"
#include "post/document/cdoc.h"

namespace {

constexpr unsigned kReplaceText = 375;
constexpr unsigned kCannotWriteText = 294;

// The resource scope has to be alive while the string is loaded; the text is returned by value and
// so outlives it.
std::wstring PostText(unsigned id) {
  CPostResScope scope;
  return LoadPostString(id);
}

// The text as the file holds it: UTF-8 with every line end CR LF.
std::string FileBytes(const std::wstring& text) {
  // The line feed byte never occurs inside a multi-byte UTF-8 character, so testing single bytes
  // is enough. The three bytes of "a\nb" become four: a, CR, LF, b.
  std::string bytes;
  for (char c : qv::to_utf8(text)) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

// write may take only part of the data: if it takes 4 of 10 bytes, the next call starts at offset
// 4 with 6 left. Empty data succeeds without a call.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

CSummaryDialog::CSummaryDialog(CDoc* doc, std::wstring text)
    : CDialog(MakeTemplate()), m_doc(doc), m_strText(std::move(text)) {}

qv::ui::SDialogTemplate CSummaryDialog::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kTemplate;
  t.caption = L"Results Summary";
  t.items = {{kText, ControlKind::kEdit, RECT{10, 10, 390, 250}, L"", 0.0},
             {IDOK, ControlKind::kButton, RECT{150, 260, 220, 282}, L"OK", 0.0},
             {kSaveButton, ControlKind::kButton, RECT{230, 260, 300, 282}, L"Save", 0.0},
             {kHelpButton, ControlKind::kButton, RECT{310, 260, 380, 282}, L"Help", 0.0}};
  t.cancelButton = 0;
  return t;
}

bool CSummaryDialog::OnInitDialog() {
  SetParent(this);
  // The text box is anchored on all four sides, the buttons not on the left or top. A control that
  // is not there is skipped.
  auto anchor = [this](int32_t id, BOOL left, BOOL top) {
    if (const qv::ui::CControl* control = Control(id)) CDlgResizer::AddControl(control->Window(), left, top, TRUE, TRUE);
  };
  anchor(kText, TRUE, TRUE);
  for (int32_t id : {static_cast<int32_t>(IDOK), kSaveButton, kHelpButton}) anchor(id, FALSE, FALSE);
  if (qv::ui::CControl* text = Control(kText)) text->SetCaption(m_strText);
  return true;
}

void CSummaryDialog::OnCommand(int32_t id) {
  if (id == kSaveButton) OnSave();
  if (id == kHelpButton) ShowPostHelp(kHelpTopic);
}

void CSummaryDialog::OnSave() {
  qv::FileDialog dialog;
  dialog.open = false;
  dialog.title = PostText(kSaveTitle);
  dialog.fileName = PostText(kFileNameText) + L".txt";
  dialog.initialFolder = m_doc != nullptr ? m_doc->GetProjectFolder() : std::wstring();
  dialog.filter = L"Text files (*.TXT)|*.TXT||";
  dialog.defaultExtension = L"txt";
  std::wstring path;
  if (!qv::prompt_file_dialog(dialog, &path) || path.empty()) return;
  // Asked before anything is written, with No as the default; any answer but Yes leaves the
  // existing file as it is.
  if (qv::file_exists(path)) {
    const std::wstring question = L"'" + path + L"' " + PostText(kReplaceText);
    if (MessageBoxW(nullptr, question.c_str(), GetMessageCaption().c_str(),
                    MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
      return;
  }
  // Writes the stored text, not what the edit control holds.
  if (WriteText(path, m_strText)) return;
  const std::wstring message = L"'" + path + L"' " + PostText(kCannotWriteText);
  MessageBoxW(nullptr, message.c_str(), GetMessageCaption().c_str(), MB_OK | MB_ICONERROR);
}

bool CSummaryDialog::WriteText(const std::wstring& path, const std::wstring& text) {
  const std::string target = qv::to_posix_path(path);
  // The temporary file lies beside the target, so the rename stays within one file system and
  // replaces the target in a single step. Until then an existing file is untouched. mkstemp puts
  // the real name into this string, which the later calls use.
  std::string temporary = target + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  const bool written = WriteAll(fd, FileBytes(text));
  // Closed even after a failed write, and checked because close can report a write error that came
  // late.
  const bool closed = ::close(fd) == 0;
  // mkstemp creates the file for its owner only; 0644 lets others read it. If any step fails, the
  // temporary file is removed.
  if (!written || !closed || ::chmod(temporary.c_str(), 0644) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

BOOL CSummaryDialog::OnHelpInfo(qv::ui::HELPINFO*) {
  ShowPostHelp(kHelpTopic);
  return TRUE;
}

BOOL CSummaryDialog::PreTranslateMessage(MSG* msg) {
  // Return and Escape both go to OnOK, as the template has no cancel button.
  return RouteReturnAndEscape(msg, [this] { OnOK(); }, [this] { OnOK(); });
}
