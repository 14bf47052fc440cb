/*
 * Lets the user choose goals, a workbook template and an x axis for a goals plot, then stores the
 * plot in the document and exports its table. The constructor gathers the goals, first those of
 * the results and then the remaining ones of the project; OnInitDialog sorts them and fills the
 * controls. From then on a grid row finds its goal through the list position kept in its index
 * cell, so m_goalList must keep its order. OnOK collects the checked identifiers, and StorePlot
 * writes them into the edited plot or a new one.
 */
#include "post/dialogs/CGoalsPlotDlg.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <utility>

#include "common/results/b_io_goals.h"
#include "common/runtime/qvutil_link.h"
#include "common/runtime/qvutil_msg.h"
#include "common/runtime/qvutil_reg.h"
#include "hostapi/IQVCollection.h"
#include "hostapi/IQVConditionItem.h"
#include "hostapi/IQVProject.h"
#include "platform/ui/grid.h"
#include "platform/win/files.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/core/HelpTopics.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostGoalsPlot.h"

namespace {

using qv::ui::CGrid;
using qv::ui::CListBox;

constexpr unsigned kNoTemplateText = 2;
constexpr unsigned kTemplateFolderText = 4;
constexpr unsigned kDefaultTemplateText = 5;
constexpr unsigned kCpuTimeText = 6;
constexpr unsigned kIterationText = 7;
constexpr unsigned kPhysicalTimeText = 12;
constexpr unsigned kAllKindsText = 24;
constexpr unsigned kNoGoalCheckedText = 35;
constexpr unsigned kNoGoalsText = 40;
constexpr unsigned kGoalColumnText = 46;
constexpr unsigned kTravelsText = 552;
constexpr unsigned kPlotNameText = 638;
// The project's goal collections (plain, surface, volume, equation goals).
constexpr int32_t kGoalCollections[] = {190, 191, 192, 193};
// The index column holds, as cell data, the goal's position in m_goalList; the handlers go by that
// value and not by the row number.
constexpr int32_t kCheckColumn = 0, kNameColumn = 1, kIndexColumn = 2;

// The resource scope is held just for the load, so callers need none of their own.
std::wstring Text(unsigned id) {
  CPostResScope scope;
  return LoadPostString(id);
}

// The case of the extension does not matter: "Plot.XLT" passes, while "plot.xltx" fails because
// its last four characters are "xltx".
bool EndsWithXlt(const std::wstring& name) {
  if (name.size() < 4) return false;
  std::wstring tail = name.substr(name.size() - 4);
  for (wchar_t& c : tail) c = static_cast<wchar_t>(std::towlower(c));
  return tail == L".xlt";
}

// The comparison heeds case, and an empty prefix matches any text.
bool BeginsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A fixed-size record text, up to its first zero.
std::wstring RecordText(const char16_t* units, size_t count) {
  // A text that fills the whole record has no closing zero, so the count must bound the search.
  size_t length = 0;
  while (length < count && units[length] != 0) ++length;
  return qv::from_utf16(std::u16string_view(units, length));
}

void ShowGridError(HRESULT hr) {
  wchar_t text[64];
  std::swprintf(text, 64, L"Grid error 0x%08X", static_cast<unsigned>(hr));
  MessageBoxFW(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

CGoalsPlotDlg::CGoalsPlotDlg(CDoc* doc, const std::wstring& identifier) : CDialog(MakeTemplate()), m_doc(doc) {
  // Both early returns skip BuildGoalList and its result; MakeForSlot relies on the ready state to
  // tell whether the dialog can be used.
  if (doc == nullptr) return;
  if (!identifier.empty()) {
    m_plot = dynamic_cast<CQVPostGoalsPlot*>(doc->FindFeature(CQVPostGoalsPlot::kKind, identifier.c_str()));
    if (m_plot == nullptr) return;
    // The dialog holds its own reference to the edited plot until the destructor releases it.
    m_plot->AddRef();
  }
  m_ready = BuildGoalList();
}

CGoalsPlotDlg::~CGoalsPlotDlg() {
  if (m_plot != nullptr) m_plot->Release();
}

// Returns null when the dialog did not become ready, for example because the identifier names no
// goals plot or there are no goals at all.
qv::ui::CDialog* CGoalsPlotDlg::MakeForSlot(CDoc* doc, const std::wstring& identifier) {
  auto* dialog = new CGoalsPlotDlg(doc, identifier);
  if (dialog->IsReady()) return dialog;
  delete dialog;
  return nullptr;
}

qv::ui::SDialogTemplate CGoalsPlotDlg::MakeTemplate() {
  using qv::ui::ControlKind;
  qv::ui::SDialogTemplate t;
  t.id = kGoalsPlotTemplate;
  t.caption = L"Goals Plot";
  t.items = {{kGoalsGrid, ControlKind::kGrid, RECT{10, 10, 290, 210}, L"", 0.0},
             {kKindFilter, ControlKind::kListBox, RECT{300, 10, 460, 32}, L"", -1.0},
             {kSelectAllButton, ControlKind::kButton, RECT{300, 40, 380, 62}, L"Select all", 0.0},
             {kClearAllButton, ControlKind::kButton, RECT{390, 40, 460, 62}, L"Clear all", 0.0},
             {kTemplateList, ControlKind::kListBox, RECT{300, 80, 460, 102}, L"", -1.0},
             {kXAxisList, ControlKind::kListBox, RECT{300, 120, 460, 142}, L"", -1.0},
             {IDOK, ControlKind::kButton, RECT{300, 180, 370, 202}, L"OK", 0.0},
             {IDCANCEL, ControlKind::kButton, RECT{380, 180, 460, 202}, L"Cancel", 0.0},
             {kHelpButton, ControlKind::kButton, RECT{300, 210, 370, 232}, L"Help", 0.0}};
  return t;
}

CGrid* CGoalsPlotDlg::Grid() const { return static_cast<CGrid*>(Control(kGoalsGrid)); }

CListBox* CGoalsPlotDlg::List(int32_t id) const { return static_cast<CListBox*>(Control(id)); }

// ---------------------------------------------------------------------------
// The goal list

bool CGoalsPlotDlg::BuildGoalList() {
  // The results come first because their goals must form the front of the list: AddProjectGoals
  // compares against exactly that part to leave out goals already present.
  CFieldLink* link = m_doc->GetFieldLink();
  m_goalsData = link != nullptr && link->get_GOALS_DATA != nullptr ? link->get_GOALS_DATA() : nullptr;
  AddResultsGoals();
  const size_t resultsGoals = m_goalList.size();
  const bool projectHasGoals = AddProjectGoals(resultsGoals);
  if (resultsGoals == 0 && !projectHasGoals) {
    MessageBoxFW(Text(kNoGoalsText).c_str());
    return false;
  }
  return true;
}

void CGoalsPlotDlg::AddResultsGoals() {
  // Nothing is added without at least one iteration, or when service goals make up the whole
  // count, as with 3 goals of which 3 are service goals.
  const GOALS_DATA* data = m_goalsData;
  if (data == nullptr || data->goals == nullptr || data->n_iterations < 1 || data->n_goals <= data->n_service_goals)
    return;
  IQVProject* project = m_doc->GetProjectInterface();
  for (int32_t g = 0; g < data->n_goals; ++g) {
    const GOAL_RECORD& record = data->goals[g];
    if (record.service != 0) continue;
    auto item = std::make_unique<TGoalListItem>();
    item->calculated = 1;
    item->name = RecordText(record.name, GOAL_NAME_CHARS);
    item->identifier = RecordText(record.identifier, GOAL_IDENTIFIER_CHARS);
    item->kind = record.type;
    // The index in the project decides the place in the list later; without a project the item
    // keeps its initial index.
    if (project != nullptr) project->GetGoalIndexOf(item->identifier, &item->projectIndex);
    m_goalList.push_back(std::move(item));
  }
}

// The project's goals the results do not hold, collection by collection.
// An item whose calls fail is one the project does not contain. True when
// any collection holds an item.
bool CGoalsPlotDlg::AddProjectGoals(size_t resultsGoals) {
  IQVProject* project = m_doc->GetProjectInterface();
  if (project == nullptr) return false;
  bool anyItem = false;
  for (const int32_t slot : kGoalCollections) {
    IQVCollection* collection = nullptr;
    // A collection that cannot be had is passed over, and the others are still read.
    if (FAILED(project->GetGoalCollection(slot, &collection)) || collection == nullptr) continue;
    int32_t count = 0;
    if (FAILED(collection->GetCount(&count))) count = 0;
    // This counts what the collections report, not what is added: a project whose goals are all in
    // the results already still counts as having goals.
    anyItem = anyItem || count > 0;
    // The items of a collection are numbered from 1, so the last index is the count itself.
    for (int32_t i = 1; i <= count; ++i) AddProjectGoal(collection, i, resultsGoals);
    collection->Release();
  }
  return anyItem;
}

void CGoalsPlotDlg::AddProjectGoal(IQVCollection* collection, int32_t index, size_t resultsGoals) {
  IUnknown* item = nullptr;
  if (FAILED(collection->GetItem(index, &item)) || item == nullptr) return;
  IQVGoalItem* goal = nullptr;
  const HRESULT hr = item->QueryInterface(IID_IQVGoalItem, reinterpret_cast<void**>(&goal));
  // A successful QueryInterface gives the goal a reference of its own, so the item can be released
  // here whatever the outcome.
  item->Release();
  if (FAILED(hr) || goal == nullptr) return;
  auto entry = std::make_unique<TGoalListItem>();
  // All three calls must succeed; the first failure skips the rest and the entry is dropped.
  const bool read = SUCCEEDED(goal->GetSecondName(&entry->identifier)) && SUCCEEDED(goal->GetName(&entry->name)) &&
                    SUCCEEDED(goal->GetParameter(&entry->kind));
  // Released before the test, so that a failed read gives the reference back too.
  goal->Release();
  if (!read) return;
  // The iterators are valid until the push_back below. They span the results' goals alone, so a
  // goal is matched by identifier against those and not against project goals added earlier.
  const auto first = m_goalList.begin(), last = first + static_cast<std::ptrdiff_t>(resultsGoals);
  if (std::any_of(first, last, [&](const auto& e) { return e->identifier == entry->identifier; })) return;
  m_doc->GetProjectInterface()->GetGoalIndexOf(entry->identifier, &entry->projectIndex);
  m_goalList.push_back(std::move(entry));
}

// Selection sort by ascending project index: indices 3, 1, 2 become 1, 3, 2 and then 1, 2, 3. It
// must run before FillGrid, which stores list positions in the rows. Writing the bound as i + 1
// keeps an empty list from wrapping the unsigned size.
void CGoalsPlotDlg::SortGoalList() {
  for (size_t i = 0; i + 1 < m_goalList.size(); ++i) {
    size_t smallest = i;
    for (size_t j = i + 1; j < m_goalList.size(); ++j)
      if (m_goalList[j]->projectIndex < m_goalList[smallest]->projectIndex) smallest = j;
    if (smallest != i) std::swap(m_goalList[i], m_goalList[smallest]);
  }
}

// ---------------------------------------------------------------------------
// Initialisation

bool CGoalsPlotDlg::OnInitDialog() {
  // The order matters: sorting precedes the rows, and the kind filter and the rows must both exist
  // before ApplyKindFilter reads them. The event handler is set after the filling. A grid error at
  // any step is shown and makes the initialisation fail.
  CGrid* grid = Grid();
  if (grid == nullptr) return false;
  bool filled = false;
  try {
    grid->PutRedraw(false);
    grid->SetCols(3);
    grid->PutSetting(312, 2, 1);
    grid->PutTextMatrix(0, kNameColumn, Text(kGoalColumnText));
    FillKindFilter();
    SortGoalList();
    FillGrid();
    ApplyKindFilter();
    FillTemplateList();
    FillXAxisList();
    grid->SetEventHandler([this](qv::ui::SGridEvent& event) { OnGridEvent(event); });
    m_initialised = 1;
    grid->PutRedraw(true);
    filled = true;
  } catch (const qv::ui::CGridError& error) {
    ShowGridError(error.Error());
  }
  return filled;
}

void CGoalsPlotDlg::FillGrid() {
  CGrid* grid = Grid();
  // A goal missing from the results is greyed only while results are loaded; without them every
  // goal would be grey.
  const bool greyMissing = m_doc->AreResultsLoaded();
  for (size_t k = 0; k < m_goalList.size(); ++k) {
    const TGoalListItem& entry = *m_goalList[k];
    grid->AddItem(L"");
    const int32_t r = grid->GetRows() - 1;
    grid->PutTextMatrix(r, kNameColumn, entry.name);
    grid->PutCell(qv::ui::kCellData, r, kIndexColumn, -1, -1, static_cast<int32_t>(k));
    grid->PutSetting(258, 1);
    grid->PutSetting(302, 0);
    if (greyMissing && entry.calculated == 0)
      grid->PutCell(qv::ui::kCellForeColor, r, kCheckColumn, r, kIndexColumn,
                    static_cast<int32_t>(qv::ui::GetSysColor(qv::ui::COLOR_GRAYTEXT)));
    // Despite its name, goalNames holds identifiers: StorePlot writes the checked identifiers
    // there, and they are matched here.
    const bool listed = m_plot != nullptr && std::find(m_plot->goalNames.begin(), m_plot->goalNames.end(),
                                                       entry.identifier) != m_plot->goalNames.end();
    grid->PutCell(qv::ui::kCellChecked, r, kCheckColumn, -1, -1, listed ? qv::ui::kChecked : qv::ui::kUnchecked);
  }
}

// Lists each kind once, in the order of its first goal, with the kind as item data, and the entry
// for all kinds last. A kind whose name cannot be had gets an empty text but can still be chosen.
void CGoalsPlotDlg::FillKindFilter() {
  CListBox* filter = List(kKindFilter);
  IQVProject* project = m_doc->GetProjectInterface();
  const int32_t plotFilter = m_plot != nullptr ? m_plot->groupFilter : kAllKinds;
  std::vector<int32_t> kinds;
  int32_t remembered = -1;
  for (const auto& entry : m_goalList) {
    if (std::find(kinds.begin(), kinds.end(), entry->kind) != kinds.end()) continue;
    kinds.push_back(entry->kind);
    std::wstring name;
    if (project == nullptr || FAILED(project->GetGoalKindName(entry->kind, &name))) name.clear();
    const int32_t at = filter->AddItem(name, entry->kind);
    if (entry->kind == plotFilter) remembered = at;
  }
  const int32_t all = filter->AddItem(Text(kAllKindsText), kAllKinds);
  // No entry is remembered when the plot's kind has no goal in the list; the entry for all kinds
  // is then selected.
  filter->SetSelection(remembered >= 0 ? remembered : all);
}

void CGoalsPlotDlg::FillTemplateList() {
  CListBox* list = List(kTemplateList);
  const std::wstring folder = GetResDir() + L"\\" + Text(kTemplateFolderText);
  for (const std::wstring& name : qv::find_files(folder, L"*", qv::FindKind::files))
    if (EndsWithXlt(name)) list->AddItem(name);
  // The names are taken from the list box itself, so the positions that pick returns are valid
  // selections.
  const std::vector<std::wstring>& names = list->Items();
  auto pick = [&](const std::wstring& prefix) {
    for (size_t i = 0; i < names.size(); ++i)
      if (BeginsWith(names[i], prefix)) return static_cast<int32_t>(i);
    return int32_t{-1};
  };
  // The plot's template is looked up by prefix and the first match wins. If it is gone, or the
  // plot is new, the default template's name is tried the same way.
  int32_t chosen = m_plot != nullptr ? pick(m_plot->templateName) : -1;
  if (chosen < 0) chosen = pick(Text(kDefaultTemplateText));
  // The value is -1 when neither name matches; OnOK then falls back to the first template.
  list->SetSelection(chosen);
}

void CGoalsPlotDlg::FillXAxisList() {
  CListBox* list = List(kXAxisList);
  list->AddItem(Text(kCpuTimeText), 0);
  list->AddItem(Text(kIterationText), 1);
  // This entry exists only with the flag set. Without it the entry at position 2 is the one with
  // data 3, which XAxisMode has to allow for.
  if (m_doc->HasCalculationResultsFlag()) list->AddItem(Text(kPhysicalTimeText), 2);
  list->AddItem(Text(kTravelsText), 3);
  // Position 1, the iterations, serves a new plot and a stored choice that the list does not
  // offer.
  int32_t chosen = 1;
  if (m_plot != nullptr)
    for (int32_t i = 0; i < static_cast<int32_t>(list->Items().size()); ++i)
      if (list->ItemData(i) == m_plot->displayChoice) chosen = i;
  list->SetSelection(chosen);
}

// ---------------------------------------------------------------------------
// Handlers

// A failed grid call is shown with its HRESULT; the dialog stays open and
// usable, with what the handler did before the failure.
template <class F>
void CGoalsPlotDlg::Guarded(F handler) {
  try {
    handler();
  } catch (const qv::ui::CGridError& error) {
    ShowGridError(error.Error());
  }
}

void CGoalsPlotDlg::OnCommand(int32_t id) {
  switch (id) {
    case kSelectAllButton: Guarded([this] { OnSelectAll(); }); break;
    case kClearAllButton: Guarded([this] { OnClearAll(); }); break;
    case kKindFilter: Guarded([this] { ApplyKindFilter(); }); break;
    case kHelpButton: ShowPostHelp(kHelpTopic); break;
    default: break;
  }
}

// Editing is let through in the check column alone. A finished edit changes the counts behind the
// buttons, and the update is guarded because the grid calls this outside OnCommand.
void CGoalsPlotDlg::OnGridEvent(qv::ui::SGridEvent& event) {
  if (event.id == qv::ui::kGridBeforeEdit) {
    if (event.column != kCheckColumn) event.cancel = TRUE;
  } else if (event.id == qv::ui::kGridAfterEdit) {
    Guarded([this] { UpdateButtons(); });
  }
}

// Hides the rows of other kinds and leaves their checks alone, so goals checked under one kind
// stay in the plot when another is shown.
void CGoalsPlotDlg::ApplyKindFilter() {
  CGrid* grid = Grid();
  const CListBox* filter = List(kKindFilter);
  const int32_t kind = filter->ItemData(filter->Selection());
  for (int32_t r = 1; r < grid->GetRows(); ++r) {
    // A negative cell value turns into a huge size_t, so the bound test below rejects it as well.
    const auto k = static_cast<size_t>(grid->GetCell(qv::ui::kCellData, r, kIndexColumn));
    const bool other = k < m_goalList.size() && m_goalList[k]->kind != kind;
    grid->PutRowHidden(r, kind != kAllKinds && other);
  }
  grid->AutoSize(0, 1, 0, 0);
  UpdateButtons();
}

// Select all and Clear all go by the visible rows, OK by all rows. With two visible unchecked rows
// and one hidden checked row, Select all and OK are enabled and Clear all is disabled.
void CGoalsPlotDlg::UpdateButtons() {
  const CGrid* grid = Grid();
  int32_t checked = 0, shown = 0, shownChecked = 0;
  for (int32_t r = 1; r < grid->GetRows(); ++r) {
    const bool on = grid->GetCell(qv::ui::kCellChecked, r, kCheckColumn) == qv::ui::kChecked;
    const bool visible = !grid->GetRowHidden(r);
    checked += on ? 1 : 0;
    shown += visible ? 1 : 0;
    shownChecked += on && visible ? 1 : 0;
  }
  Control(kSelectAllButton)->Enable(shownChecked < shown);
  Control(kClearAllButton)->Enable(shownChecked > 0);
  Control(IDOK)->Enable(checked > 0);
}

// Hidden rows keep their state, so both buttons act within the chosen kind.
void CGoalsPlotDlg::SetAllShown(int32_t state) {
  CGrid* grid = Grid();
  for (int32_t r = 1; r < grid->GetRows(); ++r)
    if (!grid->GetRowHidden(r)) grid->PutCell(qv::ui::kCellChecked, r, kCheckColumn, -1, -1, state);
  UpdateButtons();
}

void CGoalsPlotDlg::OnSelectAll() {
  SetAllShown(qv::ui::kChecked);
  // With every visible row checked, Select all is now disabled, so the focus goes to OK.
  Control(IDOK)->Send(WM_SETFOCUS);
}

void CGoalsPlotDlg::OnClearAll() {
  SetAllShown(qv::ui::kUnchecked);
  // Clear all is disabled by now, so the focus goes to the grid.
  Grid()->Send(WM_SETFOCUS);
}

// Returns the identifiers in row order and includes checked rows that the kind filter hides.
std::vector<std::wstring> CGoalsPlotDlg::CheckedIdentifiers() {
  const CGrid* grid = Grid();
  std::vector<std::wstring> identifiers;
  for (int32_t r = 1; r < grid->GetRows(); ++r) {
    if (grid->GetCell(qv::ui::kCellChecked, r, kCheckColumn) != qv::ui::kChecked) continue;
    const auto k = static_cast<size_t>(grid->GetCell(qv::ui::kCellData, r, kIndexColumn));
    if (k < m_goalList.size()) identifiers.push_back(m_goalList[k]->identifier);
  }
  return identifiers;
}

int32_t CGoalsPlotDlg::XAxisMode() const {
  const CListBox* list = List(kXAxisList);
  // No selection (-1) counts as the first entry.
  const int32_t entry = std::max(0, list->Selection());
  // The list has four entries with the flag set and three without, so position 2 means mode 2 in
  // the first case and mode 3 in the second. Position 3 gives mode 3.
  if (entry == 2) return m_doc->HasCalculationResultsFlag() ? 2 : 3;
  return entry < 2 ? entry : 3;
}

void CGoalsPlotDlg::OnOK() {
  std::vector<std::wstring> identifiers;
  // Guarded shows a grid error but does not report it, so this flag tells a failed collection from
  // an empty one. After a failure the dialog stays open and nothing is stored.
  bool collected = false;
  Guarded([&] {
    identifiers = CheckedIdentifiers();
    collected = true;
  });
  if (!collected) return;
  if (identifiers.empty()) MessageBoxFW(Text(kNoGoalCheckedText).c_str());
  const CListBox* templates = List(kTemplateList);
  const int32_t entry = std::max(0, templates->Selection());
  // An empty template list leaves the name empty, which shows the message below and returns to the
  // open dialog.
  m_templateName = entry < static_cast<int32_t>(templates->Items().size()) ? templates->Items()[entry] : L"";
  if (m_templateName.empty()) {
    MessageBoxFW(Text(kNoTemplateText).c_str());
    return;
  }
  ShowWindow(qv::ui::SW_HIDE);
  // The x axis is still read from its list box in this call, so the window is hidden first and
  // destroyed only afterwards.
  StorePlot(identifiers);
  DestroyWindow();
}

void CGoalsPlotDlg::StorePlot(const std::vector<std::wstring>& identifiers) {
  const int32_t mode = XAxisMode();
  CQVPostGoalsPlot* plot = m_plot;
  // Holds the factory's reference to a new plot and stays null when an existing one is edited;
  // that one is covered by the dialog's own reference.
  CQVPostPlot* made = nullptr;
  if (plot == nullptr) {
    FeatureFactory factory = CDoc::FactoryOfKind(CQVPostGoalsPlot::kKind);
    made = factory != nullptr ? factory() : nullptr;
    plot = dynamic_cast<CQVPostGoalsPlot*>(made);
    if (plot == nullptr) {
      // An object of another type is given back before leaving, and the document remains
      // unchanged.
      if (made != nullptr) made->Release();
      return;
    }
    plot->identifier = CreateUuidString();
    plot->SetDoc(m_doc);
    // The number comes from the plots already in the document and is put after the name text with
    // a space.
    const int32_t number = CDoc::NextFeatureId(*m_doc->MapOfKind(CQVPostGoalsPlot::kKind));
    wchar_t name[256];
    std::swprintf(name, 256, L"%ls %d", Text(kPlotNameText).c_str(), number);
    plot->name = name;
  }
  // From here a new and an edited plot are treated alike; an edited one keeps its identifier and
  // name.
  plot->displayChoice = mode;
  plot->templateName = m_templateName;
  plot->goalNames = identifiers;
  // Stored first, so that the choice stays with the document whatever the
  // workbook's fate; the document's goals table (slot 42) stores it again
  // and writes the workbook.
  m_doc->AddFeature(CQVPostGoalsPlot::kKind, plot);
  m_doc->ExportGoalsTable(plot->GetMainUnknown());
  // Only the reference made here is dropped, and only after the export has used the plot.
  if (made != nullptr) made->Release();
}
