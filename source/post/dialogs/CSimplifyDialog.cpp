/*
 * Lists the model's small fillets in a grid and suppresses or restores them in the host. The
 * host's selection is the link between the two: grid rows are first turned into selected host
 * features, and SuppressOrRestore then works on whatever the host reports as selected. Each such
 * action ends in Refresh, which collects the fillets again, rebuilds the grid and clears the
 * selection. Grid rows and m_lstFillets run in the same order, and rows are mapped to fillets by
 * position alone, so the two must change together.
 */
#include "post/dialogs/CSimplifyDialog.h"

#include <algorithm>

#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostSelectionMgr.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/ui/grid.h"
#include "post/core/HelpTopics.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/CLengthValueDialog.h"
#include "post/dialogs/DialogKeys.h"
#include "post/dialogs/GridGuard.h"
#include "post/document/cdoc.h"
#include "post/document/units_format.h"

namespace {

using qv::ui::CGrid;

constexpr int32_t kSelectionChanged = 1;

std::wstring LengthText(CDoc* doc, double value) {
  qv::Bstr text;
  doc->FormatLength(value, VARIANT_TRUE, VARIANT_FALSE, text.out());
  return text.str();
}

std::wstring LengthUnitName(CDoc* doc) {
  qv::Bstr name;
  doc->GetLengthUnitName(name.out());
  return name.str();
}

}  // namespace

// A model size of 0.42 gives 0.042 and so a starting threshold of 0.04. Without a document the
// threshold stays 0 and OnInitDialog returns false.
CSimplifyDialog::CSimplifyDialog(CDoc* doc) : CDialog(MakeTemplate()), m_pDoc(doc) {
  if (doc != nullptr) m_dThreshold = RoundToLeadingDigit(0.1 * doc->m_modelSize);
}

qv::ui::SDialogTemplate CSimplifyDialog::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kTemplate;
  t.caption = L"Simplify Model";
  t.items = {{kGrid, ControlKind::kGrid, RECT{10, 10, 300, 250}, L"", 0.0},
             {kSuppressPicked, ControlKind::kButton, RECT{310, 10, 420, 32}, L"Suppress", 0.0},
             {kRestorePicked, ControlKind::kButton, RECT{310, 40, 420, 62}, L"Restore", 0.0},
             {kSuppressAll, ControlKind::kButton, RECT{310, 80, 420, 102}, L"Suppress all", 0.0},
             {kRestoreAll, ControlKind::kButton, RECT{310, 110, 420, 132}, L"Restore all", 0.0},
             {kThresholdButton, ControlKind::kButton, RECT{310, 150, 420, 172}, L"Threshold...", 0.0},
             {IDOK, ControlKind::kButton, RECT{310, 200, 420, 222}, L"Close", 0.0},
             {kHelpButton, ControlKind::kButton, RECT{310, 228, 420, 250}, L"Help", 0.0}};
  t.cancelButton = 0;
  return t;
}

CGrid* CSimplifyDialog::Grid() const { return dynamic_cast<CGrid*>(Control(kGrid)); }

IHostModelDoc* CSimplifyDialog::Host() const { return m_pDoc != nullptr ? m_pDoc->GetModelDoc() : nullptr; }

// The fillets are collected before FillGrid runs, because FillGrid only shows what m_lstFillets
// already holds.
bool CSimplifyDialog::OnInitDialog() {
  CGrid* grid = Grid();
  if (grid == nullptr || m_pDoc == nullptr) return false;
  grid->SetEventHandler([this](qv::ui::SGridEvent& event) { OnGridEvent(event); });
  m_pDoc->CollectSmallFillets(m_lstFillets, m_dThreshold);
  GridGuard("CSimplifyDialog::OnInitDialog", [this] { FillGrid(); });
  return true;
}

// Cutting the grid to one row leaves just the header, so a repeated call does not add to old rows.
// Fillets are then appended in list order: with one fixed row, grid row 3 shows the fillet at
// index 2.
void CSimplifyDialog::FillGrid() {
  CGrid& grid = *Grid();
  grid.SetCols(2);
  grid.SetFixedRows(1);
  grid.SetRows(1);
  {
    CPostResScope scope;
    grid.PutTextMatrix(0, 0, LoadPostString(kNameText));
    grid.PutTextMatrix(0, 1, LoadPostString(kRadiusText) + L" [" + LengthUnitName(m_pDoc) + L"]");
  }
  // The tab separates the two columns of the added row.
  for (const CFilletRecord& fillet : m_lstFillets)
    grid.AddItem(fillet.featureName + L"\t" + LengthText(m_pDoc, fillet.radius));
}

void CSimplifyDialog::Refresh() {
  CGrid& grid = *Grid();
  // The data rows go before the list is cleared, so no row is left standing for a fillet that is
  // no longer in the list.
  grid.SetRows(grid.GetFixedRows());
  m_lstFillets.clear();
  m_pDoc->CollectSmallFillets(m_lstFillets, m_dThreshold);
  FillGrid();
  ClearHostSelection();
}

void CSimplifyDialog::ClearHostSelection() {
  if (IHostModelDoc* host = Host()) host->ClearSelection2(VARIANT_TRUE);
}

// The host's selection becomes the fillets of the grid's selected rows.
void CSimplifyDialog::SelectPickedInHost() {
  IHostModelDoc* host = Host();
  const CGrid& grid = *Grid();
  if (host == nullptr) return;
  host->ClearSelection2(VARIANT_TRUE);
  // The block is clipped to the data rows. With one fixed row and five rows in all, a block from 0
  // to 9 becomes rows 1 to 4, which are list indexes 0 to 3. With only the header, first is 1 and
  // last is 0, so the loop does not run and the host's selection stays empty.
  const RECT block = grid.Selection();
  const int32_t first = std::max<int32_t>(block.top, grid.GetFixedRows());
  const int32_t last = std::min<int32_t>(block.bottom, grid.GetRows() - 1);
  const qv::Bstr type(L"BODYFEATURE");
  for (int32_t row = first; row <= last; ++row) {
    const auto index = static_cast<size_t>(row - grid.GetFixedRows());
    if (index >= m_lstFillets.size()) break;
    const CFilletRecord& fillet = *std::next(m_lstFillets.begin(), static_cast<std::ptrdiff_t>(index));
    const qv::Bstr name(fillet.selectionName);
    VARIANT_BOOL selected = VARIANT_FALSE;
    // Each call adds to the selection, which was emptied above; replacing it instead would leave
    // only the last row's fillet selected. A feature the host does not select is simply missing
    // from what SuppressOrRestore reads back.
    host->SelectByID2(name.get(), type.get(), 0.0, 0.0, 0.0, VARIANT_TRUE, &selected);
  }
}

void CSimplifyDialog::SelectAllRows() {
  CGrid& grid = *Grid();
  // With no data rows the host's selection is emptied, so the SuppressOrRestore that follows finds
  // nothing selected and does not act on something picked earlier in the host.
  if (grid.GetRows() <= grid.GetFixedRows()) {
    ClearHostSelection();
    return;
  }
  grid.PutRow(grid.GetFixedRows());
  grid.Select(grid.GetFixedRows(), 0, grid.GetRows() - 1, grid.GetCols() - 1);
  SelectPickedInHost();
}

// The selected body features of the host, each suppressed (or restored)
// unless it is in that state already; then the list anew.
void CSimplifyDialog::SuppressOrRestore(bool suppress) {
  // Reads the host's selection and not the grid, so the caller must have selected the wanted
  // features first. With no host, no manager or nothing selected, the list is still refreshed.
  IHostModelDoc* host = Host();
  qv::ComPtr<IHostSelectionMgr> manager;
  LONG count = 0;
  if (host == nullptr || FAILED(host->GetSelectionManager(manager.out())) || !manager ||
      FAILED(manager->GetSelectedObjectCount(&count)) || count < 1) {
    Refresh();
    return;
  }
  // All features are gathered before any is changed, so that the positions, which count from 1,
  // are read from one unaltered selection. Objects of another type, or without the feature
  // interface, are left out.
  std::vector<qv::ComPtr<IHostFeature>> features;
  for (LONG position = 1; position <= count; ++position) {
    LONG type = 0;
    qv::ComPtr<IDispatch> object;
    if (FAILED(manager->GetSelectedObjectType(position, &type)) || type != kHostSelBodyFeature) continue;
    if (FAILED(manager->GetSelectedObject(position, object.out())) || !object) continue;
    if (auto feature = object.as<IHostFeature>()) features.push_back(feature);
  }
  for (const auto& feature : features) {
    VARIANT_BOOL suppressed = VARIANT_FALSE;
    // A feature whose present state cannot be read is left alone, since the choice below depends
    // on it.
    if (FAILED(feature->GetSuppressed(&suppressed))) continue;
    VARIANT_BOOL done = VARIANT_FALSE;
    if (suppress && suppressed == VARIANT_FALSE) feature->SetSuppression2(kHostSuppressFeature, &done);
    if (!suppress && suppressed != VARIANT_FALSE) feature->SetSuppression2(kHostRestoreFeature, &done);
  }
  Refresh();
}

void CSimplifyDialog::EditThreshold() {
  CLengthValueDialog dialog(m_pDoc);
  dialog.SetValue(m_dThreshold);
  // Leaving the value dialog without OK keeps both the threshold and the present list.
  if (dialog.DoModal(nullptr) != IDOK) return;
  m_dThreshold = dialog.GetValue();
  GridGuard("CSimplifyDialog::Refresh", [this] { Refresh(); });
}

void CSimplifyDialog::OnCommand(int32_t id) {
  switch (id) {
    case kSuppressPicked:
    case kRestorePicked:
      GridGuard("CSimplifyDialog::OnPicked", [&] {
        // The rows are selected again at the click, because this window is modeless and the user
        // may have picked something else in the host since choosing them.
        SelectPickedInHost();
        SuppressOrRestore(id == kSuppressPicked);
      });
      break;
    case kSuppressAll:
    case kRestoreAll:
      GridGuard("CSimplifyDialog::OnAll", [&] {
        SelectAllRows();
        SuppressOrRestore(id == kSuppressAll);
      });
      break;
    case kThresholdButton: EditThreshold(); break;
    case kHelpButton: ShowPostHelp(kHelpTopic); break;
    default: break;
  }
}

void CSimplifyDialog::OnGridEvent(qv::ui::SGridEvent& event) {
  // Cancelling the event before editing starts keeps the grid read-only.
  if (event.id == qv::ui::kGridBeforeEdit) event.cancel = TRUE;
  if (event.id == kSelectionChanged) GridGuard("CSimplifyDialog::OnSelectionChanged", [this] { SelectPickedInHost(); });
}

void CSimplifyDialog::OnOK() {
  // PreTranslateMessage sends Return here from other controls too, so without the focus test
  // Return in the grid would close the window. A modeless window is ended with DestroyWindow, not
  // EndDialog.
  if (FocusId() == IDOK) DestroyWindow();
}

void CSimplifyDialog::OnCancel() { DestroyWindow(); }

void CSimplifyDialog::OnDestroy() { ClearHostSelection(); }

BOOL CSimplifyDialog::OnHelpInfo(qv::ui::HELPINFO*) {
  ShowPostHelp(kHelpTopic);
  return TRUE;
}

BOOL CSimplifyDialog::PreTranslateMessage(MSG* msg) {
  return RouteReturnAndEscape(msg, [this] { OnOK(); }, [this] { OnCancel(); });
}
