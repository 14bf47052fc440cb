// A worksheet's cells: rows of cells from column 1, texts kept beside them.
#include <algorithm>

#include "platform/office/office_model.h"

namespace qv::office {
namespace {

// RowCells returns a reference, so a row without storage needs an empty vector that outlives the
// call.
const std::vector<SCell> kNoCells;

}  // namespace

// A cell beyond the stored rows or columns and a stored cell of kind Blank both give null, so
// callers need not know how far storage reaches.
const SCell* CWorksheet::Find(int32_t row, int32_t column) const {
  if (row < 1 || column < 1 || row > StoredRows()) return nullptr;
  const std::vector<SCell>& cells = m_rows[row - 1];
  if (column > static_cast<int32_t>(cells.size())) return nullptr;
  const SCell& cell = cells[column - 1];
  return cell.kind == CellKind::Blank ? nullptr : &cell;
}

bool CWorksheet::IsBlank(int32_t row, int32_t column) const { return Find(row, column) == nullptr; }

// Element 0 is column 1. The vector ends at the last column ever touched in that row and can hold
// Blank cells.
const std::vector<SCell>& CWorksheet::RowCells(int32_t row) const {
  return row >= 1 && row <= StoredRows() ? m_rows[row - 1] : kNoCells;
}

// Row and column must be at least 1; they are not checked here. The reference holds only until
// storage grows again. The used range just widens: writing (3, 2) and then (1, 5) makes it rows 1
// to 3, columns 2 to 5.
SCell& CWorksheet::Slot(int32_t row, int32_t column) {
  if (row > StoredRows()) m_rows.resize(row);
  std::vector<SCell>& cells = m_rows[row - 1];
  if (column > static_cast<int32_t>(cells.size())) cells.resize(column);
  if (!m_used) {
    m_usedRange = {row, column, row, column};
    m_used = true;
  } else {
    m_usedRange.row1 = std::min(m_usedRange.row1, row);
    m_usedRange.row2 = std::max(m_usedRange.row2, row);
    m_usedRange.column1 = std::min(m_usedRange.column1, column);
    m_usedRange.column2 = std::max(m_usedRange.column2, column);
  }
  return cells[column - 1];
}

void CWorksheet::SetNumber(int32_t row, int32_t column, double value) {
  SCell& cell = Slot(row, column);
  // The old text is emptied but its entry stays in m_texts, because other cells refer to their
  // texts by index.
  if (cell.kind == CellKind::Text) m_texts[cell.text].clear();
  cell.kind = CellKind::Number;
  cell.number = value;
}

void CWorksheet::SetRowNumbers(int32_t row, int32_t column, const double* values, size_t count, size_t stride) {
  // With no values the line below would ask for the column before the first, which for column 1 is
  // column 0.
  if (count == 0) return;
  Slot(row, column + static_cast<int32_t>(count) - 1);  // sizes the row once
  // The stride picks every stride-th value: count 3 and stride 2 read values[0], values[2] and
  // values[4].
  for (size_t i = 0; i < count; ++i) SetNumber(row, column + static_cast<int32_t>(i), values[i * stride]);
}

void CWorksheet::SetText(int32_t row, int32_t column, const std::wstring& text) {
  // Going through Clear means that an empty text neither creates storage nor widens the used
  // range.
  if (text.empty()) {
    Clear(row, column);
    return;
  }
  SCell& cell = Slot(row, column);
  // A text cell keeps its slot, so that rewriting cells grows nothing.
  if (cell.kind != CellKind::Text) {
    cell.text = static_cast<uint32_t>(m_texts.size());
    m_texts.emplace_back();
  }
  m_texts[cell.text] = text;
  cell.kind = CellKind::Text;
}

// Leaves the used range as it was, even when the cell lay on its edge.
void CWorksheet::Clear(int32_t row, int32_t column) {
  if (row < 1 || column < 1 || row > StoredRows()) return;
  std::vector<SCell>& cells = m_rows[row - 1];
  if (column > static_cast<int32_t>(cells.size())) return;
  SCell& cell = cells[column - 1];
  if (cell.kind == CellKind::Text) m_texts[cell.text].clear();
  cell.kind = CellKind::Blank;
}

SRect CWorksheet::UsedRange() const { return m_used ? m_usedRange : SRect{}; }

// The bounds are clamped to the stored cells, so CurrentRegion may pass column 0 or a column past
// the end.
bool CWorksheet::RowTouches(int32_t row, int32_t column1, int32_t column2) const {
  if (row < 1 || row > StoredRows()) return false;
  const std::vector<SCell>& cells = m_rows[row - 1];
  const int32_t last = std::min<int32_t>(column2, static_cast<int32_t>(cells.size()));
  for (int32_t c = std::max(column1, 1); c <= last; ++c)
    if (cells[c - 1].kind != CellKind::Blank) return true;
  return false;
}

// Asks cell by cell, since each row has its own stored length.
bool CWorksheet::ColumnTouches(int32_t column, int32_t row1, int32_t row2) const {
  if (column < 1) return false;
  const int32_t last = std::min(row2, StoredRows());
  for (int32_t r = std::max(row1, 1); r <= last; ++r)
    if (!IsBlank(r, column)) return true;
  return false;
}

// Grows one side at a time as far as it goes, then looks at the others
// again, so that a tall block costs one pass down it rather than one pass
// of every side per row.
SRect CWorksheet::CurrentRegion(int32_t row, int32_t column) const {
  // The strips tested reach one cell past each corner, so diagonal neighbours join. With only (1,
  // 1) and (2, 2) filled, a start at (1, 1) takes in row 2, then column 2. The start cell itself
  // is not tested, so a lone blank cell gives a region of one cell.
  SRect r{row, column, row, column};
  for (bool grown = true; grown;) {
    grown = false;
    while (r.row2 < kMaxRows && RowTouches(r.row2 + 1, r.column1 - 1, r.column2 + 1)) ++r.row2, grown = true;
    while (r.row1 > 1 && RowTouches(r.row1 - 1, r.column1 - 1, r.column2 + 1)) --r.row1, grown = true;
    while (r.column2 < kMaxColumns && ColumnTouches(r.column2 + 1, r.row1 - 1, r.row2 + 1)) ++r.column2, grown = true;
    while (r.column1 > 1 && ColumnTouches(r.column1 - 1, r.row1 - 1, r.row2 + 1)) --r.column1, grown = true;
  }
  return r;
}

}  // namespace qv::office
