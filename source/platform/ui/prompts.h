// The common dialogs as scripted prompts. Headless, each takes the next
// scripted answer of its kind, else its default (the colour and folder
// dialogs are then cancelled), and is named in the prompt log and on the
// run log (stderr: "[caption] text -> answer", "(default)" when no script
// answered), as message boxes are (platform/win/prompt.h). The scripts
// are held once per process (libqvsystem.so).
//
// Message boxes: MessageBoxW (prompt.h), answered by prompt_script_answer.
// File dialogs: qv::prompt_file_dialog, answered by prompt_script_file.
// Folder dialogs take their answer from the same path script.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/controls.h"

namespace qv::ui {

// Flags of the colour dialog.
inline constexpr DWORD CC_RGBINIT = 0x1;
inline constexpr DWORD CC_FULLOPEN = 0x2;
inline constexpr DWORD CC_ANYCOLOR = 0x100;

class CColorDialog {
 public:
  explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, HWND parent = nullptr)
      : m_color(initial), m_flags(flags) { (void)parent; }
  // IDOK with the scripted colour, else IDCANCEL (the colour unchanged).
  int DoModal();
  COLORREF GetColor() const { return m_color; }
  DWORD GetFlags() const { return m_flags; }

 private:
  COLORREF m_color;
  DWORD m_flags;
};

// The folder dialog: the next scripted path (an empty one cancels), else
// cancelled. True with *path set when a folder was chosen.
bool PromptFolder(const std::wstring& title, const std::wstring& initialFolder, std::wstring* path);

// The answers of `Ui answer`: one for the next prompt of its kind.
enum class EPromptAnswer { kYes, kNo, kOk, kCancel };
void ScriptAnswer(EPromptAnswer answer);
void ScriptPath(const std::wstring& path);
// Forgets every scripted answer of every kind.
void ClearPromptScripts();

}  // namespace qv::ui
