/*
 * Fills a grid with parameter names, units and extremes taken from the document's visualization
 * parameters. Creating the window finds the grid, installs the handler that refuses edits and
 * makes the single pass over the parameter collection; later calls deal just with help and
 * closing. The document pointer is borrowed and is read during that pass.
 */
#include "post/dialogs/CMinMaxDlg.h"

#include "common/results/fieldviewer_objects.h"
#include "platform/com/comobj.h"
#include "platform/ui/grid.h"
#include "post/core/HelpTopics.h"
#include "post/core/ParamCollectionItem.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/DialogKeys.h"
#include "post/dialogs/GridGuard.h"
#include "post/document/cdoc.h"

namespace {

using qv::ui::CGrid;

constexpr int32_t kColumns = 3;

}  // namespace

CMinMaxDlg::CMinMaxDlg(CDoc* doc) : CDialog(MakeTemplate()), m_doc(doc) {}

qv::ui::SDialogTemplate CMinMaxDlg::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kTemplate;
  t.caption = L"Min/Max Table";
  t.items = {{kGrid, ControlKind::kGrid, RECT{10, 10, 390, 250}, L"", 0.0},
             {kHelpButton, ControlKind::kButton, RECT{310, 260, 390, 282}, L"Help", 0.0}};
  // No control here has the id 0, so the keys get their meaning in PreTranslateMessage.
  t.defaultButton = 0;
  t.cancelButton = 0;
  return t;
}

bool CMinMaxDlg::OnInitDialog() {
  auto* grid = dynamic_cast<CGrid*>(Control(kGrid));
  if (grid == nullptr) return false;
  grid->SetEventHandler(&CMinMaxDlg::OnGridEvent);
  GridGuard("CMinMaxDlg::OnInitDialog", [&] { FillTable(*grid); });
  return true;
}

// No cell of the table can be edited.
void CMinMaxDlg::OnGridEvent(qv::ui::SGridEvent& event) {
  if (event.id == qv::ui::kGridBeforeEdit) event.cancel = TRUE;
}

void CMinMaxDlg::FillTable(CGrid& grid) {
  grid.SetCols(kColumns);
  grid.SetFixedRows(1);
  grid.SetRows(1);
  {
    CPostResScope scope;
    grid.PutTextMatrix(0, 0, LoadPostString(kParameterText));
    grid.PutTextMatrix(0, 1, LoadPostString(kMinimumText));
    grid.PutTextMatrix(0, 2, LoadPostString(kMaximumText));
  }
  IVisualizationParameters* parameters = m_doc != nullptr ? m_doc->GetResultsParameters() : nullptr;
  qv::ComPtr<IParamCollection> collection;
  LONG count = 0;
  // Without a document, a readable collection or an entry in it, the table keeps just the heading
  // row written above.
  if (parameters == nullptr || FAILED(parameters->GetParameters(collection.out())) || !collection ||
      FAILED(collection->Count(&count)) || count < 1)
    return;
  // The collection is indexed from 1, so the last valid index is count itself.
  for (LONG i = 1; i <= count; ++i) {
    qv::ComPtr<IVisualizationParameter> parameter = ParamCollectionItem(collection.get(), i);
    VARIANT_BOOL skip = 0;
    // A parameter whose hidden state cannot be read is left out like a hidden one.
    if (!parameter || FAILED(parameter->GetHidden(&skip)) || skip != 0) continue;
    qv::Bstr name;
    LONG unit = 0;
    double minimum = 0.0, maximum = 0.0;
    parameter->GetName(name.out());
    parameter->GetUnitKind(&unit);
    // Tested before the row is added, so a skipped parameter leaves no blank row. Success codes
    // other than S_OK, such as S_FALSE, skip it too.
    if (parameter->GetMinMax(&minimum, &maximum) != S_OK) continue;
    grid.AddItem(L" ");
    // The added row is the last one: with the heading in row 0, the first parameter lands in row
    // 1.
    const int32_t row = grid.GetRows() - 1;
    grid.PutTextMatrix(row, 0, name.str() + L" [" + m_doc->GetUnitNameText(unit) + L"]");
    grid.PutTextMatrix(row, 1, m_doc->FormatValueText(minimum, unit, false));
    grid.PutTextMatrix(row, 2, m_doc->FormatValueText(maximum, unit, false));
  }
}

void CMinMaxDlg::OnCommand(int32_t id) {
  if (id == kHelpButton) ShowPostHelp(kHelpTopic);
}

BOOL CMinMaxDlg::OnHelpInfo(qv::ui::HELPINFO*) {
  ShowPostHelp(kHelpTopic);
  return TRUE;
}

BOOL CMinMaxDlg::PreTranslateMessage(MSG* msg) {
  return RouteReturnToHelpOrOk(*this, msg, kHelpButton, kHelpTopic, [this] { OnOK(); }, [this] { OnOK(); });
}
