/*
 * Gives the dialogs shared grid steps that keep no state of their own. The key and edit helpers
 * act only on their own event, and the copy path builds the full text before it touches the
 * clipboard.
 */
#include "post/dialogs/GridControl.h"

#include <string>

#include "platform/ui/clipboard.h"

bool OutlineKeyDown(qv::ui::CGrid& grid, const qv::ui::SGridEvent& event) {
  if (event.id != qv::ui::kGridKeyDown || grid.GetCol() != 0) return false;
  const int32_t row = grid.GetRow();
  if (row < grid.GetFixedRows() || row >= grid.GetRows()) return false;
  if (event.keyCode == static_cast<int16_t>(qv::ui::VK_LEFT)) {
    grid.PutIsCollapsed(row, qv::ui::kNodeCollapsed);
    return true;
  }
  if (event.keyCode == static_cast<int16_t>(qv::ui::VK_RIGHT)) {
    grid.PutIsCollapsed(row, qv::ui::kNodeExpanded);
    return true;
  }
  return false;
}

void RefuseNameColumnEdit(qv::ui::SGridEvent& event) {
  if (event.id == qv::ui::kGridBeforeEdit && event.column == 0) event.cancel = TRUE;
}

std::wstring GridClipboardText(const qv::ui::CGrid& grid) {
  std::wstring text;
  // Tabs and line ends are added for blank cells too, so the length of the text cannot show that a
  // grid is blank; this flag does.
  bool anyText = false;
  for (int32_t r = 0; r < grid.GetRows(); ++r) {
    for (int32_t c = 0; c < grid.GetCols(); ++c) {
      const std::wstring& cell = grid.GetTextMatrix(r, c);
      anyText = anyText || !cell.empty();
      text += cell;
      text += L'\t';
    }
    text += L"\r\n";
  }
  return anyText ? text : std::wstring();
}

BOOL CopyGridToClipboard(const qv::ui::CGrid& grid) {
  const std::wstring text = GridClipboardText(grid);
  if (text.empty()) return FALSE;
  if (!OpenClipboard(nullptr)) return FALSE;
  // Emptying needs the clipboard open, and it is closed whether or not the text was taken, since
  // an open clipboard blocks other programs.
  EmptyClipboard();
  const BOOL done = qv::ui::SetClipboardTextData(text);
  CloseClipboard();
  return done;
}
