/*
 * Keeps a table of cells in memory and lets a program or a simulated user change it. Methods that
 * change rows or cells check their arguments, write the row store and ask for a repaint unless
 * redraw is off; painting then walks the rows the outline leaves shown. The user methods raise
 * events to one handler between their steps, so the handler can refuse a step or alter the grid,
 * and indices are checked again afterwards. Cell access is checked against the row and column
 * counts alone, so every row must hold exactly m_cols cells.
 */
#include "platform/ui/grid.h"

#include <algorithm>

#include "platform/gfx/gdi_drawing.h"
#include "platform/ui/clipboard.h"

namespace qv::ui {

namespace {

constexpr int32_t kRowHeight = 18;
constexpr int32_t kColumnMargin = 8;
constexpr int32_t kMinColumnWidth = 16;

// Negative means the hook is off. The counter is shared by all grids, not kept per control.
long g_callsBeforeFault = -1;

// Every operation counts against the fault hook first.
void CountCall() {
  // With a count of 2, two calls pass and bring it to 0; it then stays at 0, so each later call
  // throws until the hook is set again.
  if (g_callsBeforeFault < 0) return;
  if (g_callsBeforeFault == 0) throw CGridError(E_FAIL);
  --g_callsBeforeFault;
}

// Always returns at least one part: empty text gives one empty string, and "a", tab, tab, "b"
// gives three parts with an empty middle one.
std::vector<std::wstring> SplitTabs(const std::wstring& text) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    const size_t tab = text.find(L'\t', start);
    parts.push_back(text.substr(start, tab == std::wstring::npos ? std::wstring::npos : tab - start));
    if (tab == std::wstring::npos) return parts;
    start = tab + 1;
  }
}

void PaintPicture(HDC dc, const SCellPicture& picture, int32_t x, int32_t y) {
  // Empty() runs first so that neither size is negative when cast to size_t. A pixel list shorter
  // than width times height is not drawn at all, which keeps the index below in range.
  if (picture.Empty() || picture.pixels.size() < static_cast<size_t>(picture.width) * picture.height) return;
  for (int32_t py = 0; py < picture.height; ++py)
    for (int32_t px = 0; px < picture.width; ++px) {
      const RECT dot{x + px, y + py, x + px + 1, y + py + 1};
      // Pixels lie row by row: in a picture 4 wide, px 1 and py 2 give index 9.
      FillSolidRect(dc, &dot, picture.pixels[static_cast<size_t>(py * picture.width + px)]);
    }
}

}  // namespace

CGrid::CGrid(int32_t id, const RECT& position) : CControl(id, ControlKind::kGrid, position) {
  // The member defaults are already set here, so a new grid starts with one fixed row of two empty
  // cells.
  m_rows.assign(static_cast<size_t>(m_fixedRows), MakeRow());
  m_colWidths.assign(static_cast<size_t>(m_cols), 64);
}

CGrid::SRow CGrid::MakeRow() const {
  SRow row;
  row.cells.resize(static_cast<size_t>(m_cols));
  return row;
}

// Also called just for its check, with the result dropped, as in RemoveItem and PutRow.
CGrid::SRow& CGrid::RowAt(int32_t row) {
  if (row < 0 || row >= GetRows()) throw CGridError(E_INVALIDARG);
  return m_rows[static_cast<size_t>(row)];
}

const CGrid::SRow& CGrid::RowAt(int32_t row) const {
  if (row < 0 || row >= GetRows()) throw CGridError(E_INVALIDARG);
  return m_rows[static_cast<size_t>(row)];
}

void CGrid::CheckCell(int32_t row, int32_t column) const {
  if (row < 0 || row >= GetRows() || column < 0 || column >= m_cols) throw CGridError(E_INVALIDARG);
}

// With redraw off the data still changes at once; only the repaint is held back, until
// PutRedraw(true) asks for one covering them all.
void CGrid::Changed() {
  if (m_redraw) Invalidate();
}

void CGrid::SetRows(int32_t rows) {
  CountCall();
  if (rows < 0) throw CGridError(E_INVALIDARG);
  // Added rows are copies of an empty row that already has m_cols cells; the rows that stay keep
  // their contents.
  m_rows.resize(static_cast<size_t>(rows), MakeRow());
  m_fixedRows = std::min(m_fixedRows, rows);
  // The cursor and the selection end are pulled back to the last row: row 5 becomes 2 when 3 rows
  // remain. With no rows both become 0, a row that does not exist, so code using the cursor must
  // check it first.
  m_row = std::min(m_row, std::max(0, rows - 1));
  m_rowSel = std::min(m_rowSel, std::max(0, rows - 1));
  Changed();
}

void CGrid::SetCols(int32_t cols) {
  CountCall();
  if (cols < 0) throw CGridError(E_INVALIDARG);
  m_cols = cols;
  // Every row is resized along with m_cols, since CheckCell looks at m_cols and not at the row's
  // own cell vector. Cells cut off here lose their contents.
  for (SRow& row : m_rows) row.cells.resize(static_cast<size_t>(cols));
  m_colWidths.resize(static_cast<size_t>(cols), 64);
  m_col = std::min(m_col, std::max(0, cols - 1));
  m_colSel = std::min(m_colSel, std::max(0, cols - 1));
  Changed();
}

void CGrid::SetFixedRows(int32_t rows) {
  CountCall();
  if (rows < 0 || rows > GetRows()) throw CGridError(E_INVALIDARG);
  m_fixedRows = rows;
  Changed();
}

void CGrid::PutRedraw(bool on) {
  CountCall();
  m_redraw = on;
  if (on) Invalidate();
}

void CGrid::AddItem(const std::wstring& text, int32_t position) {
  CountCall();
  // A position equal to the row count is allowed and appends, like -1.
  if (position < -1 || position > GetRows()) throw CGridError(E_INVALIDARG);
  SRow row = MakeRow();
  const std::vector<std::wstring> parts = SplitTabs(text);
  // Parts beyond the last column are dropped, and columns without a part stay empty. The column
  // count never grows to fit the text.
  for (size_t c = 0; c < parts.size() && c < row.cells.size(); ++c) row.cells[c].text = parts[c];
  if (position == -1) m_rows.push_back(std::move(row));
  else m_rows.insert(m_rows.begin() + position, std::move(row));
  Changed();
}

void CGrid::RemoveItem(int32_t row) {
  CountCall();
  // Only the range check matters here; it must come before the erase, which does not check the
  // iterator.
  RowAt(row);
  m_rows.erase(m_rows.begin() + row);
  // Fixed rows are counted from the top, so removing a header turns the row below it into one,
  // unless too few rows are left.
  m_fixedRows = std::min(m_fixedRows, GetRows());
  const int32_t last = std::max(0, GetRows() - 1);
  m_row = std::min(m_row, last);
  m_rowSel = std::min(m_rowSel, last);
  Changed();
}

// The reference points into the cell itself, so copy the text before a call that adds or removes
// rows or columns.
const std::wstring& CGrid::GetTextMatrix(int32_t row, int32_t column) const {
  CountCall();
  CheckCell(row, column);
  return m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(column)].text;
}

void CGrid::PutTextMatrix(int32_t row, int32_t column, const std::wstring& text) {
  CountCall();
  CheckCell(row, column);
  m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(column)].text = text;
  Changed();
}

void CGrid::AutoSize(int32_t firstColumn, int32_t lastColumn, int32_t, int32_t extra) {
  CountCall();
  if (firstColumn < 0 || lastColumn < firstColumn || lastColumn >= m_cols) throw CGridError(E_INVALIDARG);
  for (int32_t c = firstColumn; c <= lastColumn; ++c) {
    int32_t widest = 0;
    // Fixed and hidden rows are measured too, so showing a row later needs no new sizing.
    for (const SRow& row : m_rows) {
      const std::wstring& text = row.cells[static_cast<size_t>(c)].text;
      SIZE size{};
      if (!text.empty() && GetTextExtentPoint32W(PictureDC(), text.c_str(), static_cast<int>(text.size()), &size))
        widest = std::max<int32_t>(widest, size.cx);
    }
    // The width is set anew and may shrink. A widest text of 40 with no extra gives 48, while an
    // empty column gives 8, raised to the minimum of 16.
    m_colWidths[static_cast<size_t>(c)] = std::max(kMinColumnWidth, widest + kColumnMargin + extra);
  }
  Changed();
}

int32_t CGrid::GetColWidth(int32_t column) const {
  CountCall();
  if (column < 0 || column >= m_cols) throw CGridError(E_INVALIDARG);
  return m_colWidths[static_cast<size_t>(column)];
}

// Only the first cell is read; the end of the block is ignored.
int32_t CGrid::GetCell(int32_t setting, int32_t row1, int32_t column1, int32_t, int32_t) const {
  CountCall();
  CheckCell(row1, column1);
  const SCell& cell = m_rows[static_cast<size_t>(row1)].cells[static_cast<size_t>(column1)];
  switch (setting) {
    case kCellChecked: return cell.checked;
    case kCellForeColor: return cell.foreColor;
    case kCellData: return cell.data;
    default: throw CGridError(E_INVALIDARG);
  }
}

void CGrid::PutCell(int32_t setting, int32_t row1, int32_t column1, int32_t row2, int32_t column2, int32_t value) {
  CountCall();
  // The -1 defaults must be replaced before CheckCell, which would reject them.
  if (row2 < 0) row2 = row1;
  if (column2 < 0) column2 = column1;
  CheckCell(row1, column1);
  CheckCell(row2, column2);
  // Tested before the loop, so a wrong setting or corner throws with no cell written.
  if (setting != kCellChecked && setting != kCellForeColor && setting != kCellData) throw CGridError(E_INVALIDARG);
  for (int32_t r = std::min(row1, row2); r <= std::max(row1, row2); ++r) {
    for (int32_t c = std::min(column1, column2); c <= std::max(column1, column2); ++c) {
      SCell& cell = m_rows[static_cast<size_t>(r)].cells[static_cast<size_t>(c)];
      if (setting == kCellChecked) cell.checked = value;
      else if (setting == kCellForeColor) cell.foreColor = value;
      else cell.data = value;
    }
  }
  Changed();
}

bool CGrid::GetRowHidden(int32_t row) const {
  CountCall();
  // The row's own flag only: a row under a collapsed node still reports false here, and IsRowShown
  // gives the combined answer.
  return RowAt(row).hidden;
}

void CGrid::PutRowHidden(int32_t row, bool hidden) {
  CountCall();
  RowAt(row).hidden = hidden;
  Changed();
}

void CGrid::PutRow(int32_t row) {
  CountCall();
  RowAt(row);
  // The selection shrinks to this row, but its columns stay as they were; PutCol does the same the
  // other way round.
  m_row = m_rowSel = row;
  Changed();
}

void CGrid::PutCol(int32_t column) {
  CountCall();
  if (column < 0 || column >= m_cols) throw CGridError(E_INVALIDARG);
  m_col = m_colSel = column;
  Changed();
}

void CGrid::Select(int32_t row1, int32_t column1, int32_t row2, int32_t column2) {
  CountCall();
  // Both corners are checked before anything is stored, so a failed call leaves the old selection
  // whole.
  CheckCell(row1, column1);
  CheckCell(row2, column2);
  m_row = row1;
  m_col = column1;
  m_rowSel = row2;
  m_colSel = column2;
  Changed();
}

// Right and bottom are the last column and row themselves, not one past them, so loops over the
// block use <=.
RECT CGrid::Selection() const {
  return RECT{std::min(m_col, m_colSel), std::min(m_row, m_rowSel), std::max(m_col, m_colSel),
              std::max(m_row, m_rowSel)};
}

void CGrid::CopySelection() const {
  CountCall();
  // An empty grid keeps its cursor at 0, which would index a missing row or cell below.
  if (m_rows.empty() || m_cols == 0) return;
  const RECT block = Selection();
  std::wstring text;
  for (LONG r = block.top; r <= block.bottom; ++r) {
    const SRow& row = m_rows[static_cast<size_t>(r)];
    if (row.hidden) continue;
    for (LONG c = block.left; c <= block.right; ++c) {
      if (c > block.left) text += L'\t';
      text += row.cells[static_cast<size_t>(c)].text;
    }
    // Each copied row ends in a line break, the last one included.
    text += L"\r\n";
  }
  set_clipboard_text(text);
}

void CGrid::PutSetting(int32_t setting, int32_t value1, int32_t value2) {
  CountCall();
  m_settings[setting] = {value1, value2};
}

std::pair<int32_t, int32_t> CGrid::GetSetting(int32_t setting) const {
  const auto found = m_settings.find(setting);
  // A setting never stored reads as a pair of zeros, the same as one stored with zeros.
  return found == m_settings.end() ? std::pair<int32_t, int32_t>{0, 0} : found->second;
}

bool CGrid::UserEdit(int32_t row, int32_t column, const std::wstring* text) {
  CheckCell(row, column);
  if (row < m_fixedRows || !IsRowShown(row)) return false;
  // The cursor moves before the first event and stays there even if the handler cancels.
  m_row = m_rowSel = row;
  m_col = m_colSel = column;
  SGridEvent before{kGridBeforeEdit, row, column};
  Raise(before);
  if (before.cancel) return false;
  // The handler may have changed the grid.
  CheckCell(row, column);
  if (text == nullptr) {
    SCell& cell = m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
    // State 1 becomes 2 and 2 becomes 1. A cell without a check box stays at 0, yet the after-edit
    // event still follows.
    if (cell.checked != kCheckNone) cell.checked = cell.checked == kChecked ? kUnchecked : kChecked;
  } else {
    SGridEvent start{kGridStartEdit, row, column};
    Raise(start);
    if (start.cancel) return false;
    CheckCell(row, column);
    m_editing = true;
    // The new text waits in the editor, so during events 28 and 23 the cell still reads its old
    // text. The handler can replace it with PutEditorText, and the replacement is what gets
    // stored.
    m_editorText = *text;
    SGridEvent changed{kGridChangeEdit, row, column};
    Raise(changed);
    SGridEvent validate{kGridValidateEdit, row, column};
    Raise(validate);
    m_editing = false;
    if (validate.cancel) return false;
    CheckCell(row, column);
    m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(column)].text = m_editorText;
  }
  Changed();
  SGridEvent after{kGridAfterEdit, row, column};
  Raise(after);
  return true;
}

bool CGrid::UserButtonClick(int32_t row, int32_t column) {
  CheckCell(row, column);
  if (row < m_fixedRows || !IsRowShown(row)) return false;
  m_row = m_rowSel = row;
  m_col = m_colSel = column;
  // Cleared so that a "..." left from an earlier edit does not count; the handler must choose the
  // button during event 21 of this click.
  m_comboList.clear();
  SGridEvent before{kGridBeforeEdit, row, column};
  Raise(before);
  if (before.cancel || m_comboList != L"...") return false;
  SGridEvent click{kGridCellButtonClick, row, column};
  Raise(click);
  return true;
}

bool CGrid::UserCollapse(int32_t row, bool collapse) {
  if (!GetRowNode(row)) return false;
  const int32_t state = collapse ? kNodeCollapsed : kNodeExpanded;
  SGridEvent before{kGridBeforeCollapse, row, 0, static_cast<int16_t>(state)};
  Raise(before);
  if (before.cancel) return false;
  // Goes through the public setter, which checks the row again after the handler ran. GetRowNode
  // and this call each use up one count of the fault hook, so a failure can fall between events 19
  // and 20.
  PutIsCollapsed(row, state);
  SGridEvent after{kGridAfterCollapse, row, 0, static_cast<int16_t>(state)};
  Raise(after);
  return true;
}

// --- outline ---

void CGrid::PutRowNode(int32_t row, bool node) {
  CountCall();
  RowAt(row).node = node;
  Changed();
}

bool CGrid::GetRowNode(int32_t row) const {
  CountCall();
  return RowAt(row).node;
}

void CGrid::PutRowLevel(int32_t row, int32_t level) {
  CountCall();
  RowAt(row).level = level;
  Changed();
}

int32_t CGrid::GetRowLevel(int32_t row) const {
  CountCall();
  return RowAt(row).level;
}

void CGrid::PutIsCollapsed(int32_t row, int32_t state) {
  CountCall();
  // Any state other than kNodeCollapsed is stored as expanded. The state may be set on a row that
  // is no node, but it hides nothing there.
  RowAt(row).collapsed = state == kNodeCollapsed ? kNodeCollapsed : kNodeExpanded;
  Changed();
}

int32_t CGrid::GetIsCollapsed(int32_t row) const {
  CountCall();
  return RowAt(row).collapsed;
}

bool CGrid::IsRowShown(int32_t row) const {
  const SRow& target = RowAt(row);
  if (target.hidden) return false;
  // The nearest rows above of a smaller level are this row's headings;
  // any collapsed one hides it.
  int32_t level = target.level;
  // For levels 0, 1, 1 with row 0 a collapsed node, the last row skips its sibling of equal level,
  // reaches row 0 and is not shown. Level 0 ends the walk, as nothing can be above it. Fixed rows
  // are never headings.
  for (int32_t r = row - 1; r >= m_fixedRows && level > 0; --r) {
    const SRow& above = m_rows[static_cast<size_t>(r)];
    if (above.level >= level) continue;
    if (above.node && above.collapsed == kNodeCollapsed) return false;
    level = above.level;
  }
  return true;
}

void CGrid::PutColHidden(int32_t column, bool hidden) {
  CountCall();
  if (column < 0 || column >= m_cols) throw CGridError(E_INVALIDARG);
  // The flags are brought to the column count only when one is set; until then columns past the
  // end of the vector count as shown.
  m_colHidden.resize(static_cast<size_t>(m_cols), false);
  m_colHidden[static_cast<size_t>(column)] = hidden;
  Changed();
}

bool CGrid::GetColHidden(int32_t column) const {
  CountCall();
  if (column < 0 || column >= m_cols) throw CGridError(E_INVALIDARG);
  return static_cast<size_t>(column) < m_colHidden.size() && m_colHidden[static_cast<size_t>(column)];
}

// --- pictures ---

void CGrid::PutCellPicture(const SCellPicture& picture) {
  CountCall();
  // The target is the cursor's cell, so the caller sets the row and column first.
  CheckCell(m_row, m_col);
  m_rows[static_cast<size_t>(m_row)].cells[static_cast<size_t>(m_col)].picture = picture;
  Changed();
}

const SCellPicture& CGrid::GetCellPicture(int32_t row, int32_t column) const {
  CountCall();
  CheckCell(row, column);
  return m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(column)].picture;
}

int32_t CGrid::FindRow(const std::wstring& text) const {
  for (int32_t r = m_fixedRows; r < GetRows(); ++r) {
    const SRow& row = m_rows[static_cast<size_t>(r)];
    if (!IsRowShown(r)) continue;
    for (const SCell& cell : row.cells)
      if (cell.text == text) return r;
  }
  return -1;
}

int32_t CGrid::CheckColumn(int32_t row) const {
  const SRow& cells = RowAt(row);
  for (size_t c = 0; c < cells.cells.size(); ++c)
    if (cells.cells[c].checked != kCheckNone) return static_cast<int32_t>(c);
  return -1;
}

void CGrid::Raise(SGridEvent& event) {
  // Without a handler the event comes back unchanged, so cancel stays FALSE and the action goes
  // ahead.
  if (m_onEvent) m_onEvent(event);
}

LRESULT CGrid::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_KEYDOWN) return CControl::OnMessage(message, wparam, lparam);
  SGridEvent event;
  event.id = kGridKeyDown;
  event.keyCode = static_cast<int16_t>(wparam);
  Raise(event);
  return 0;
}

void CGrid::OnPaint(HDC dc) {
  const RECT client = ClientRect();
  FillSolidRect(dc, &client, GetSysColor(COLOR_WINDOW));
  int32_t y = 0;
  for (int32_t r = 0; r < GetRows() && y < client.bottom; ++r) {
    const SRow& row = m_rows[static_cast<size_t>(r)];
    // Skipped before y advances, so the rows below a hidden one close up.
    if (!IsRowShown(r)) continue;
    int32_t x = 0;
    for (int32_t c = 0; c < m_cols; ++c) {
      const SCell& cell = row.cells[static_cast<size_t>(c)];
      if (static_cast<size_t>(c) < m_colHidden.size() && m_colHidden[static_cast<size_t>(c)]) continue;
      PaintPicture(dc, cell.picture, x + 2, y + 4);
      if (r < m_fixedRows) {
        RECT face{x, y, x + m_colWidths[static_cast<size_t>(c)], y + kRowHeight};
        FillSolidRect(dc, &face, GetSysColor(COLOR_3DFACE));
      }
      SetTextColor(dc, static_cast<COLORREF>(cell.foreColor));
      // Half the margin lies left of the text. A picture 12 wide moves the text from x + 4 to x +
      // 20.
      const int32_t textX = x + kColumnMargin / 2 + (cell.picture.Empty() ? 0 : cell.picture.width + 4);
      if (!cell.text.empty()) TextOutW(dc, textX, y + 2, cell.text.c_str(), static_cast<int>(cell.text.size()));
      x += m_colWidths[static_cast<size_t>(c)];
    }
    y += kRowHeight;
  }
}

namespace testing {
// The setting outlives the grid under test, so pass a negative count when done.
void FailGridCallsAfter(long calls) { g_callsBeforeFault = calls; }
}  // namespace testing

}  // namespace qv::ui
