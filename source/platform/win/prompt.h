// Message boxes through the prompt sink. The system runs headless: every
// prompt is logged (to stderr and to an in-memory record that tests read)
// and answered at once, by the next scripted answer when one is queued or
// else by the box's default button. Nothing ever waits for a person.
//
// A user interface can take over by installing its own sink.
#pragma once

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFMASK = 0xF00;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace qv {

struct Prompt {
  std::wstring caption;
  std::wstring text;
  UINT type = MB_OK;
  int answer = 0;
  bool scripted = false;  // answered from the script rather than by default
};

class PromptSink {
 public:
  virtual ~PromptSink() = default;
  // Returns one of the box's buttons (IDOK ...).
  virtual int ask(const Prompt& prompt) = 0;
};

// Installs a sink (null restores the headless one); returns the previous.
PromptSink* set_prompt_sink(PromptSink* sink);

// The buttons a box of this type offers, and its default button.
std::vector<int> prompt_buttons(UINT type);
int prompt_default_answer(UINT type);

// The headless sink's script: answers used in order, one per prompt. An
// answer that is not one of the box's buttons is not used; the box then
// gets its default and the answer is dropped.
void prompt_script_answer(int answer);
void prompt_clear_script();
// Records a notice that asks nothing (a help topic shown, say) in the log
// as an answered box of that caption and text; no sink is asked.
void prompt_note(const std::wstring& caption, const std::wstring& text);
// Every prompt shown so far (the most recent 1000), oldest first.
std::vector<Prompt> prompt_log();
void prompt_clear_log();

// A common open or save dialog through the prompt sink. Headless it is
// answered by the next scripted path (an empty one cancels) and otherwise
// cancelled, and logged like a box: caption "Open" or "Save As", text the
// filter, the folder and the suggested name, answer IDOK or IDCANCEL.
struct FileDialog {
  bool open = true;
  std::wstring title;
  std::wstring filter;            // "(*.kin)|*.kin||" form
  std::wstring defaultExtension;  // without the dot
  std::wstring initialFolder;
  std::wstring fileName;          // the suggested name
};
// The chosen path, or false when the dialog was cancelled.
bool prompt_file_dialog(const FileDialog& dialog, std::wstring* path);
void prompt_script_file(const std::wstring& path);
void prompt_clear_file_script();

}  // namespace qv
