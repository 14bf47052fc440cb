/*
 * Shows the records of a refinement history one at a time in a two-column grid. Opening fills the
 * list with one entry per record and writes the row captions; after that a selection in the list
 * makes ShowRecord overwrite the value column, the captions staying as they are. List index,
 * record index and the fixed row order tie the parts together, so captions and values must be
 * changed in step. The record array is borrowed and must outlive the dialog.
 */
#include "post/dialogs/CRefTableDialog.h"

#include <cwchar>

#include "common/results/b_io_2005.h"
#include "platform/ui/grid.h"
#include "post/core/HelpTopics.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/DialogKeys.h"
#include "post/dialogs/GridGuard.h"
#include "post/document/cdoc.h"

namespace {

using qv::ui::CGrid;

constexpr int32_t kNoUnit = 42, kTimeUnit = 22, kCpuTimeUnit = 29;

// The resource texts in the order the dialog keeps them.
constexpr unsigned kTextIds[13] = {270, 451, 452, 453, 454, 455, 476, 469, 470, 565, 566, 567, 6};
// Positions in kTextIds, in the same order: kCpuTime is 12 and so picks the last id, 6. A text
// added to one needs its place in the other and in the array sizes of 13.
enum ETextIndex {
  kIteration, kPhysicalTime, kTotalCells, kFluidCells, kSolidCells, kPartialCells, kIrregularCells,
  kNameHeader, kValueHeader, kLevelSetting, kRefinements, kScheduleValue, kCpuTime
};

// The fields of a record: the twelve integers after the four first fields.
constexpr int kLevelField = 0, kRefinementsField = 1, kBeforeField = 2, kAfterField = 7;
// The five cell counts of a record in their order (total, partial,
// fluid, solid, irregular) and the row each is shown in.
constexpr int32_t kCountRows[5] = {6, 9, 7, 8, 10};

std::wstring Integer(int32_t value) { return std::to_wstring(value); }

std::wstring BeforeAndAfter(int32_t before, int32_t after) {
  // Two 32-bit numbers take at most 11 characters each, so with the separator and the terminator
  // 26 of the 48 are used.
  wchar_t text[48];
  std::swprintf(text, 48, L"%d / %d", static_cast<int>(before), static_cast<int>(after));
  return text;
}

}  // namespace

// A null table counts as empty whatever the count says, so it is not read. The document is used
// without a test and must not be null.
CRefTableDialog::CRefTableDialog(CDoc* doc, const SRefinementRow* table, int32_t count)
    : CDialog(MakeTemplate()), m_doc(doc), m_table(table), m_count(table != nullptr ? count : 0) {
  CPostResScope scope;
  for (int i = 0; i < 13; ++i) m_texts[i] = LoadPostString(kTextIds[i]);
}

qv::ui::SDialogTemplate CRefTableDialog::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kTemplate;
  t.caption = L"Refinement Table";
  t.items = {{kRecordList, ControlKind::kListBox, RECT{10, 10, 110, 250}, L"", -1.0},
             {kTable, ControlKind::kGrid, RECT{120, 10, 460, 250}, L"", 0.0},
             {IDOK, ControlKind::kButton, RECT{220, 260, 290, 282}, L"OK", 0.0},
             {kHelpButton, ControlKind::kButton, RECT{300, 260, 370, 282}, L"Help", 0.0}};
  t.cancelButton = 0;
  return t;
}

bool CRefTableDialog::OnInitDialog() {
  auto* list = dynamic_cast<qv::ui::CListBox*>(Control(kRecordList));
  auto* table = dynamic_cast<CGrid*>(Control(kTable));
  if (list == nullptr || table == nullptr) return false;
  for (int32_t i = 0; i < m_count; ++i)
    list->AddItem(m_doc->FormatValueText(static_cast<double>(m_table[i].i0), kNoUnit, false));
  table->SetEventHandler([](qv::ui::SGridEvent& event) {
    if (event.id == qv::ui::kGridBeforeEdit) event.cancel = TRUE;
  });
  GridGuard("CRefTableDialog::OnInitDialog", [&] { SetUpTable(*table); });
  ShowRecord();
  return true;
}

void CRefTableDialog::SetUpTable(CGrid& table) {
  table.SetCols(2);
  table.SetFixedRows(1);
  table.SetRows(1);
  table.PutTextMatrix(0, 0, m_texts[kNameHeader]);
  table.PutTextMatrix(0, 1, m_texts[kValueHeader]);
  const std::wstring time = m_texts[kPhysicalTime] + L" [" + m_doc->GetUnitNameText(kTimeUnit) + L"]";
  const std::wstring cpu = m_texts[kCpuTime] + L" [" + m_doc->GetUnitNameText(kCpuTimeUnit) + L"]";
  // The order here is the row numbering that ShowRecord and kCountRows use: fluid cells, for
  // instance, stand at 7.
  const std::wstring captions[kRows] = {m_texts[kIteration],    m_texts[kScheduleValue], time,
                                        cpu,                    m_texts[kLevelSetting],  m_texts[kRefinements],
                                        m_texts[kTotalCells],   m_texts[kFluidCells],    m_texts[kSolidCells],
                                        m_texts[kPartialCells], m_texts[kIrregularCells]};
  // The trailing tab leaves the value cell empty.
  for (const std::wstring& caption : captions) table.AddItem(caption + L"\t");
}

void CRefTableDialog::ShowRecord() {
  const auto* list = dynamic_cast<qv::ui::CListBox*>(Control(kRecordList));
  auto* table = dynamic_cast<CGrid*>(Control(kTable));
  if (list == nullptr || table == nullptr) return;
  const int32_t index = list->Selection();
  // An index outside the records leaves the values shown before.
  if (index < 0 || index >= m_count) return;
  const SRefinementRow& record = m_table[index];
  GridGuard("CRefTableDialog::ShowRecord", [&] {
    // Row 0 of the grid is the header, hence the + 1.
    auto put = [&](int32_t row, const std::wstring& text) { table->PutTextMatrix(row + 1, 1, text); };
    put(0, Integer(record.i0));
    put(1, m_doc->FormatValueText(record.d0, kNoUnit, false));
    put(2, m_doc->FormatValueText(record.d1, kTimeUnit, false));
    put(3, m_doc->FormatValueText(static_cast<double>(record.i1), kCpuTimeUnit, false));
    put(4, Integer(record.ints[kLevelField]));
    put(5, Integer(record.ints[kRefinementsField]));
    // The counts are stored in another order than they are shown. For c = 1, the partial cells,
    // ints[3] and ints[8] go to row 9, which is grid row 10.
    for (int c = 0; c < 5; ++c)
      put(kCountRows[c], BeforeAndAfter(record.ints[kBeforeField + c], record.ints[kAfterField + c]));
  });
}

void CRefTableDialog::OnCommand(int32_t id) {
  if (id == kRecordList) ShowRecord();
  if (id == kHelpButton) ShowPostHelp(kHelpTopic);
}

BOOL CRefTableDialog::OnHelpInfo(qv::ui::HELPINFO*) {
  ShowPostHelp(kHelpTopic);
  return TRUE;
}

BOOL CRefTableDialog::PreTranslateMessage(MSG* msg) {
  return RouteReturnToHelpOrOk(*this, msg, kHelpButton, kHelpTopic, [this] { OnOK(); }, [this] { OnCancel(); });
}
