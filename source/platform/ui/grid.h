// The headless grid control: the one table widget of the dialogs. A grid
// has columns and rows of cells; its first rows may be fixed (headers).
// A cell holds a text and three settings a program reads and writes by
// number: its check state (5: 0 none, 1 checked, 2 unchecked), its text
// colour (7) and a 32-bit number the program keeps with it (20). A row
// can be hidden. The grid has a cursor cell (current row and column) and
// a selected block, which it copies to the clipboard as tab-separated
// lines.
//
// The grid tells its owner what the user does through events raised by
// dispatch id to one handler: 21 before a cell edit (the handler may
// cancel it, or choose the cell's editor with PutComboList), 22 when the
// editor starts (cancellable), 28 when its text changes, 23 when the
// edited text is to be accepted (the handler reads GetEditorText and may
// refuse), 24 after it was accepted; 34 a click on the cell's "..."
// button; 19 and 20 around a node's collapse, and the key event (-602)
// for WM_KEYDOWN delivered to the control. A user's click on a cell is
// UserEdit; a click on a check box toggles its state.
//
// Outline: a row may be a node (a heading) with a level (0 group, 1
// member); collapsing a node hides the rows below it of a greater level
// up to the next row of its level or less, without changing their own
// hidden flags. A cell may carry a picture (a small bitmap of pixels, the
// colour swatch of a colour row).
//
// Every operation that fails (a row or column outside the grid) throws
// CGridError with the HRESULT, as a call of the grid's automation
// interface raises its COM error; the dialog handlers catch it.
//
// Settings of the outside grid control whose meaning no program shows
// (258, 302, 312) are recorded by number and change nothing.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls.h"

namespace qv::ui {

// A failed grid operation.
class CGridError : public std::exception {
 public:
  explicit CGridError(HRESULT hr) : m_hr(hr) {}
  const char* what() const noexcept override { return "grid call failed"; }
  HRESULT Error() const { return m_hr; }

 private:
  HRESULT m_hr;
};

// Cell settings of GetCell and PutCell.
inline constexpr int32_t kCellChecked = 5;
inline constexpr int32_t kCellForeColor = 7;
inline constexpr int32_t kCellData = 20;
// Check states.
inline constexpr int32_t kCheckNone = 0;
inline constexpr int32_t kChecked = 1;
inline constexpr int32_t kUnchecked = 2;

// The grid's events by dispatch id.
inline constexpr int32_t kGridBeforeCollapse = 19;
inline constexpr int32_t kGridAfterCollapse = 20;
inline constexpr int32_t kGridSelChange = 1;
inline constexpr int32_t kGridBeforeEdit = 21;
inline constexpr int32_t kGridStartEdit = 22;
inline constexpr int32_t kGridValidateEdit = 23;
inline constexpr int32_t kGridAfterEdit = 24;
inline constexpr int32_t kGridChangeEdit = 28;
inline constexpr int32_t kGridCellButtonClick = 34;
// Node states of PutIsCollapsed.
inline constexpr int32_t kNodeExpanded = 0;
inline constexpr int32_t kNodeCollapsed = 2;

// A cell's picture: `width` x `height` pixels, row by row from the top.
struct SCellPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<COLORREF> pixels;
  bool Empty() const { return width <= 0 || height <= 0; }
};
inline constexpr int32_t kGridKeyDown = -602;

struct SGridEvent {
  int32_t id = 0;  // the dispatch id
  int32_t row = 0;
  int32_t column = 0;
  int16_t state = 0;     // a node's state (19, 20)
  int16_t keyCode = 0;   // the key event's key, which the handler may change
  int16_t shift = 0;     // the key event's shift state (none headless)
  BOOL cancel = FALSE;   // set by the handler to refuse (19, 21)
};
using GridEventHandler = std::function<void(SGridEvent& event)>;

class CGrid : public CControl {
 public:
  CGrid(int32_t id, const RECT& position);

  void SetEventHandler(GridEventHandler handler) { m_onEvent = std::move(handler); }

  // --- size ---
  int32_t GetRows() const { return static_cast<int32_t>(m_rows.size()); }
  void SetRows(int32_t rows);
  int32_t GetCols() const { return m_cols; }
  void SetCols(int32_t cols);
  int32_t GetFixedRows() const { return m_fixedRows; }
  void SetFixedRows(int32_t rows);

  // Drawing off (false) while many cells change; on again repaints.
  void PutRedraw(bool on);
  bool GetRedraw() const { return m_redraw; }

  // A row made from `text` (cells separated by tabs) at `position`, or at
  // the end when it is -1.
  void AddItem(const std::wstring& text, int32_t position = -1);
  void RemoveItem(int32_t row);

  const std::wstring& GetTextMatrix(int32_t row, int32_t column) const;
  void PutTextMatrix(int32_t row, int32_t column, const std::wstring& text);

  // Columns first..last widened to their longest text (pixels of the
  // control's font plus a margin).
  void AutoSize(int32_t firstColumn, int32_t lastColumn, int32_t equal = 0, int32_t extra = 0);
  int32_t GetColWidth(int32_t column) const;

  // A setting of the cell (row1, column1); PutCell sets it over the block
  // to (row2, column2), -1 meaning the first row or column.
  int32_t GetCell(int32_t setting, int32_t row1, int32_t column1, int32_t row2 = -1, int32_t column2 = -1) const;
  void PutCell(int32_t setting, int32_t row1, int32_t column1, int32_t row2, int32_t column2, int32_t value);

  bool GetRowHidden(int32_t row) const;
  void PutRowHidden(int32_t row, bool hidden);

  // --- the cursor and the selection ---
  int32_t GetRow() const { return m_row; }
  void PutRow(int32_t row);
  int32_t GetCol() const { return m_col; }
  void PutCol(int32_t column);
  // The block from the cursor to (rowSel, colSel), ends in any order.
  void Select(int32_t row1, int32_t column1, int32_t row2, int32_t column2);
  RECT Selection() const;  // left, top = first column, row; right, bottom = last
  // The selected block's visible rows as text lines (cells joined by tabs)
  // on the clipboard.
  void CopySelection() const;

  // --- settings recorded and not used ---
  void PutSetting(int32_t setting, int32_t value1, int32_t value2 = 0);
  std::pair<int32_t, int32_t> GetSetting(int32_t setting) const;

  // --- the user ---
  // A click on the cell: the cursor moves there, event 21, then (unless
  // cancelled) the check box toggles and event 24 follows; or, when `text`
  // is given, the editor starts (22), takes the text (28), the text is
  // offered (23) and, accepted, becomes the cell's (24). False when the
  // edit was refused or the cell is fixed or hidden.
  bool UserEdit(int32_t row, int32_t column, const std::wstring* text = nullptr);
  // A click on the "..." button of the cell's editor (its combo list is
  // "..."): event 21, then 34. False when refused or the cell has none.
  bool UserButtonClick(int32_t row, int32_t column);
  // A user's click on a node's box: event 19 (cancellable), the new state,
  // event 20. False when the row is no node or the change was refused.
  bool UserCollapse(int32_t row, bool collapse);

  // --- the editor ---
  // The editor of the cell about to be edited: "#0;a|#1;b" a drop-down
  // list, "..." a button, empty a plain edit. Kept until the next edit.
  void PutComboList(const std::wstring& list) { m_comboList = list; }
  const std::wstring& GetComboList() const { return m_comboList; }
  // The text in the editor while a cell is edited.
  const std::wstring& GetEditorText() const { return m_editorText; }
  void PutEditorText(const std::wstring& text) { m_editorText = text; }
  bool IsEditing() const { return m_editing; }

  // --- outline ---
  void PutRowNode(int32_t row, bool node);
  bool GetRowNode(int32_t row) const;
  void PutRowLevel(int32_t row, int32_t level);
  int32_t GetRowLevel(int32_t row) const;
  // kNodeExpanded or kNodeCollapsed.
  void PutIsCollapsed(int32_t row, int32_t state);
  int32_t GetIsCollapsed(int32_t row) const;
  // Neither hidden nor below a collapsed node.
  bool IsRowShown(int32_t row) const;
  void PutColHidden(int32_t column, bool hidden);
  bool GetColHidden(int32_t column) const;

  // --- pictures ---
  // The picture of the cursor's cell (an empty one removes it).
  void PutCellPicture(const SCellPicture& picture);
  const SCellPicture& GetCellPicture(int32_t row, int32_t column) const;
  // The first row from the fixed rows on that is shown and has a cell
  // reading `text`; -1 when none.
  int32_t FindRow(const std::wstring& text) const;
  // The first column of the row whose cell has a check box; -1 when none.
  int32_t CheckColumn(int32_t row) const;

  // Raises an event to the handler; the handler's changes come back in it.
  void Raise(SGridEvent& event);

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnPaint(HDC dc) override;

 private:
  struct SCell {
    std::wstring text;
    int32_t checked = kCheckNone;
    int32_t foreColor = 0;
    int32_t data = 0;
    SCellPicture picture;
  };
  struct SRow {
    std::vector<SCell> cells;
    bool hidden = false;
    bool node = false;
    int32_t level = 0;
    int32_t collapsed = kNodeExpanded;
  };

  SRow& RowAt(int32_t row);
  const SRow& RowAt(int32_t row) const;
  void CheckCell(int32_t row, int32_t column) const;
  SRow MakeRow() const;
  void Changed();

  std::vector<SRow> m_rows;
  std::vector<int32_t> m_colWidths;
  int32_t m_cols = 2;
  int32_t m_fixedRows = 1;
  int32_t m_row = 0;
  int32_t m_col = 0;
  int32_t m_rowSel = 0;
  int32_t m_colSel = 0;
  bool m_redraw = true;
  std::map<int32_t, std::pair<int32_t, int32_t>> m_settings;
  std::vector<bool> m_colHidden;
  std::wstring m_comboList;
  std::wstring m_editorText;
  bool m_editing = false;
  GridEventHandler m_onEvent;
};

namespace testing {
// The next `calls` grid operations succeed and every later one fails with
// E_FAIL; a negative count ends the fault. For the handlers' fault tests.
void FailGridCallsAfter(long calls);
}  // namespace testing

}  // namespace qv::ui
