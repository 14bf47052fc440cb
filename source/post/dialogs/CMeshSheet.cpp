#include "post/dialogs/CMeshSheet.h"

#include <algorithm>
#include <cwchar>
#include <set>

#include "common/runtime/qvutil_link.h"
#include "common/runtime/qvutil_msg.h"
#include "post/core/App.h"
#include "post/core/HelpTopics.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/CButtonPanel.h"
#include "post/dialogs/CMeshSearchDlg.h"
#include "post/dialogs/CPathDialog.h"
#include "post/dialogs/CProgressDlg.h"
#include "post/document/cdoc.h"
#include "post/document/cdoc_tables.h"
#include "post/document/post_cell_calls.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/plots/post_automation.h"
#include "post/render/ModelView.h"

namespace {

constexpr unsigned kTitles[3] = {471, 515, 516};
constexpr int32_t kHelpContexts[3] = {8019, 8021, 8022};
constexpr unsigned kDefaultTemplateText = 194;
constexpr unsigned kDefaultFileText = 54;

struct SPanelButton {
  unsigned caption;
  int32_t command;
};
constexpr SPanelButton kButtons[] = {{19, IDOK},
                                     {20, qv::ui::ID_APPLY_NOW},
                                     {23, CMeshSheet::kResetBox},
                                     {16, CMeshSheet::kTimeSteps},
                                     {21, IDCANCEL},
                                     {18, qv::ui::IDHELP}};

constexpr DWORD kWsExDlgModalFrame = 0x1, kWsExContextHelp = 0x400, kWsExControlParent = 0x10000;

// The open sheets, for the teardown of their views.
std::set<CMeshSheet*>& OpenSheets() {
  static std::set<CMeshSheet*> sheets;
  return sheets;
}

}  // namespace

CMeshSheet::CMeshSheet(const std::wstring& caption, HWND parent, int32_t firstPage, CDoc* doc, CModelView* view,
                       int32_t mode)
    : CPropertySheet(caption, parent, firstPage),
      m_doc(doc),
      m_view(view),
      m_pathList(std::make_unique<std::vector<CListItem>>()),
      m_mode(std::clamp(mode, 0, 2)) {
  m_record = CreatePostFeature<CQVPostMeshPlot>();
  m_page0.SetMeshSheet(this);
  m_page1.SetMeshSheet(this);
  AddPage(&m_page0);
  AddPage(&m_page1);
  TakeRecord();
  ModifyStyleEx(0, kWsExDlgModalFrame | kWsExContextHelp | kWsExControlParent);
  OpenSheets().insert(this);
}

CMeshSheet::~CMeshSheet() {
  OpenSheets().erase(this);
  m_progress.reset();
  m_pathDialog.reset();
  m_panel.reset();
  if (m_record != nullptr) m_record->Release();
}

bool CMeshSheet::IsTimeDependent() const { return m_doc != nullptr && m_doc->HasCalculationResultsFlag(); }

void CMeshSheet::TakeRecord() {
  CQVPostMeshPlot& record = *m_record;
  if (m_mode == 0 && m_view != nullptr) {
    record = m_view->MeshDisplay();
  } else if (m_mode == 1 && m_doc != nullptr && m_doc->m_meshExcelPlot != nullptr) {
    record = *m_doc->m_meshExcelPlot;
    if (record.tableTitle.empty()) {
      CPostResScope scope;
      record.tableTitle = LoadPostString(kDefaultTemplateText);
    }
  } else if (m_mode == 2 && m_doc != nullptr && m_doc->m_meshTextPlot != nullptr) {
    record = *m_doc->m_meshTextPlot;
    if (IsTimeDependent()) m_pathDialog = std::make_unique<CPathDialog>(m_doc, m_pathList.get());
  }
  // A record made before results were loaded has no box yet: it takes the
  // computational domain.
  const double* box = record.domainBox;
  if (!(box[0] < box[1] && box[2] < box[3] && box[4] < box[5])) record.TakeDomainBox(m_doc);
  const std::wstring folder = m_doc != nullptr ? m_doc->GetProjectFolder() : std::wstring();
  CPostResScope scope;
  if (record.textFilePath.empty()) record.textFilePath = folder + L"\\" + LoadPostString(kDefaultFileText) + L".txt";
  // The per-step files of time-dependent results start out beside it,
  // under the same name.
  if (record.textFolder.empty()) record.textFolder = folder;
  if (record.textFileName.empty()) record.textFileName = LoadPostString(kDefaultFileText);
}

bool CMeshSheet::OnInitDialog() {
  if (!CPropertySheet::OnInitDialog()) return false;
  InitControls();
  if (m_pathDialog != nullptr) m_pathDialog->InitList(m_pathList.get());
  if (m_progress != nullptr) {
    m_progress->SetRange(0, static_cast<int>(m_pathList->size()));
    m_progress->SetPos(0);
  }
  return true;
}

void CMeshSheet::InitControls() {
  m_panel = std::make_unique<CButtonPanel>(this);
  CPostResScope scope;
  for (const SPanelButton& button : kButtons) m_panel->AddButton(LoadPostString(button.caption), button.command);
  SetTitle(LoadPostString(kTitles[m_mode]));
  if (qv::ui::CControl* steps = Control(kTimeSteps)) steps->Enable(m_mode == 2 && IsTimeDependent());
}

void CMeshSheet::OnDestroy() {
  m_closing = 1;
  if (m_progress != nullptr && m_progress->IsOpen()) m_progress->DestroyWindow();
  CPropertySheet::OnDestroy();
}

// ---- the buttons ----

void CMeshSheet::OnOK() {
  if (Apply() != FALSE) DestroyWindow();
}

void CMeshSheet::OnCancel() {
  m_closing = 1;
  DestroyWindow();
}

void CMeshSheet::OnCommand(int32_t id) {
  switch (id) {
    case qv::ui::ID_APPLY_NOW: Apply(); break;
    case kResetBox: m_page0.ResetBox(); break;
    case kTimeSteps: OnChooseTimeSteps(); break;
    case qv::ui::IDHELP: OnHelpInfo(nullptr); break;
    default: break;
  }
}

BOOL CMeshSheet::OnHelpInfo(qv::ui::HELPINFO*) {
  ShowPostHelp(kHelpContexts[m_mode]);
  return TRUE;
}

void CMeshSheet::OnChooseTimeSteps() {
  if (m_pathDialog == nullptr) return;
  {
    CPostResScope scope;
    m_pathDialog->DoModal(GetSafeHwnd());
  }
  // The next apply uses the list as the dialog left it.
}

BOOL CMeshSheet::PreTranslateMessage(MSG* msg) {
  if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
  if (msg->wParam == qv::ui::VK_RETURN) {
    OnOK();
    return TRUE;
  }
  if (msg->wParam == qv::ui::VK_ESCAPE) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

qv::ui::CDialog* CMeshSheet::DialogOf(int32_t id) {
  if (CDialog* holder = CPropertySheet::DialogOf(id)) return holder;
  if (GetActiveIndex() != 1 || !m_page1.IsCreated()) return nullptr;
  CMeshSearchDlg* shown = m_page1.ShownSearchDialog();
  return shown != nullptr && shown->Control(id) != nullptr ? shown : nullptr;
}

// ---- apply ----

BOOL CMeshSheet::Apply() {
  if (GetActiveIndex() == 0) {
    if (ApplyPage0() == FALSE) return FALSE;
  } else {
    // The text typed into the shown search dialog is committed first, as
    // leaving the field commits it; a half-typed key is never applied.
    if (m_page1.IsCreated() && m_page1.ValidateSearchDialog() == FALSE) return FALSE;
    ApplyPage1();
  }
  theApp.SetSaveFlag();
  return TRUE;
}

BOOL CMeshSheet::ApplyPage0() {
  CQVPostMeshPlot& r = *m_record;
  if (r.cellSwitch0 == 0 && r.cellSwitch1 == 0 && r.cellSwitch2 == 0 && r.cellSwitch3 == 0 && r.cellSwitch4 == 0) {
    std::wstring text;
    {
      CPostResScope scope;
      text = LoadPostString(kNoCellTypeText);
    }
    MessageBoxFW(L"%ls", text.c_str());
    return FALSE;
  }
  if (m_mode == 0) {
    if (m_view == nullptr) return FALSE;
    m_view->MeshDisplay() = r;
    CMapStringToDisplayRec& map = m_view->DisplayMap(kMeshMap);
    std::wstring key;
    TFeatureDisplayRec display{0, 0, 1, 0, 1, 0, 0.0f};
    bool first = true;
    map.ForEach([&](const std::wstring& k, const TFeatureDisplayRec& v) {
      if (!first) return;
      first = false;
      key = k;
      display = v;
    });
    if (first) key = CreateUuidString();
    display.hidden = 0;   // shown
    display.rebuild = 1;  // compiled again
    map.SetAt(key, display);
    if (m_doc != nullptr) {
      m_doc->m_scene.GLRegenerate6(m_view);
      m_doc->Redraw();
    }
    return TRUE;
  }
  if (m_doc == nullptr) return FALSE;
  if (m_mode == 1) {
    if (m_doc->m_meshExcelPlot != nullptr) *m_doc->m_meshExcelPlot = r;
    return WriteTables(1, r.textFilePath);
  }
  return WriteText();
}

BOOL CMeshSheet::WriteText() {
  const int steps = std::max(2, static_cast<int>(m_pathList->size()) + 1);
  // The progress dialog exists while the output runs: a hidden one would
  // stand above the sheet among the open dialogs.
  m_progress = std::make_unique<CProgressDlg>(GetSafeHwnd());
  m_progress->SetRange(0, steps);
  m_progress->SetPos(1);
  ShowProgressView();
  if (m_doc->m_meshTextPlot != nullptr) *m_doc->m_meshTextPlot = *m_record;
  const BOOL written = IsTimeDependent() ? WriteSteps() : WriteTables(0, m_record->textFilePath);
  m_progress->SetPos(steps);
  HideProgressView();
  if (m_progress->IsOpen()) m_progress->DestroyWindow();
  m_progress.reset();
  return written;
}

namespace {

// The text file of one time step: FOLDER\BASE%06d.txt by its iteration.
std::wstring StepFile(const std::wstring& folder, const std::wstring& base, int32_t iteration) {
  wchar_t number[16];
  std::swprintf(number, 16, L"%06d", iteration);
  return folder + L"\\" + base + number + L".txt";
}

}  // namespace

// One text file per step of the path list, each step's results loaded in
// turn. A list left empty (the loaded file is not among the project's
// results) writes the loaded step, so that an output never ends with no
// file and no word. An empty folder name takes the results folder rather
// than the root. The first step that cannot be loaded or written ends the
// series; the steps before it keep their files.
BOOL CMeshSheet::WriteSteps() {
  std::vector<CListItem> steps = *m_pathList;
  if (steps.empty()) {
    CListItem loaded;
    loaded.path = m_doc->GetLoadedPath();
    loaded.iteration = m_doc->GetLoadedIterationValue();
    loaded.time = m_doc->GetLoadedTimeValue();
    steps.push_back(std::move(loaded));
  }
  const CQVPostMeshPlot& r = *m_record;
  const std::wstring folder = r.textFolder.empty() ? m_doc->GetProjectFolder() : r.textFolder;
  m_stepCount = static_cast<int32_t>(steps.size());
  BOOL written = TRUE;
  for (size_t i = 0; i < steps.size() && written != FALSE; ++i) {
    m_stepIndex = static_cast<int32_t>(i);
    const CListItem& step = steps[i];
    if (IsProgressCancelled() != FALSE ||
        (step.path != m_doc->GetLoadedPath() && m_doc->LoadTableListEntry(step) == 0))
      written = FALSE;
    else
      written = WriteTables(0, StepFile(folder, r.textFileName, step.iteration));
  }
  m_stepIndex = 0;
  m_stepCount = 1;
  return written;
}

// The mesh tables of the working record: a text file (0) or the
// spreadsheet (1). A table that could not be written is told; the sheet
// stays open.
BOOL CMeshSheet::WriteTables(int32_t sheet, const std::wstring& file) {
  const CQVPostMeshPlot& r = *m_record;
  SPostCellTableRequest request;
  std::copy(std::begin(r.domainBox), std::end(r.domainBox), request.box);
  const int32_t choices[5] = {r.cellSwitch0, r.cellSwitch1, r.cellSwitch2, r.cellSwitch3, r.cellSwitch4};
  std::copy(std::begin(choices), std::end(choices), request.choices);
  request.withCellSize = r.meshOption != 0 ? 1 : 0;
  std::vector<const wchar_t*> names;
  for (const std::wstring& name : r.meshTexts) names.push_back(name.c_str());
  request.names = names.empty() ? nullptr : names.data();
  request.nameCount = static_cast<int32_t>(names.size());
  request.file = file.c_str();
  request.sheet = sheet;
  if (m_progress != nullptr) {
    // Progress in per-mille, so no count of cells can overflow the bar.
    m_progress->SetRange(0, 1000);
    request.progress = &CMeshSheet::OnWriterProgress;
    request.progressContext = this;
  }
  if (m_doc->WriteCellTables(request) > 0) return TRUE;
  if (IsProgressCancelled() != FALSE) return FALSE;  // cancelled: the old file stays, nothing to tell
  std::wstring text;
  {
    CPostResScope scope;
    text = LoadPostString(kCannotWriteText);
  }
  MessageBoxFW(L"%ls", (sheet != 0 ? text : text + L" " + file).c_str());
  return FALSE;
}

BOOL CMeshSheet::ApplyPage1() {
  m_page1.ShowCell(m_page1.Search());
  if (m_doc != nullptr) m_doc->Redraw();
  return TRUE;
}

void CMeshSheet::ShowProgressView() {
  if (m_panel != nullptr)
    for (int32_t i = 0; i < m_panel->ButtonCount(); ++i)
      if (qv::ui::CControl* b = m_panel->Button(i)) b->Show(false);
  if (qv::ui::CPropertyPage* page = GetActivePage(); page != nullptr && page->IsCreated()) page->ShowWindow(qv::ui::SW_HIDE);
  if (m_progress != nullptr) {
    m_progress->ShowWindow(qv::ui::SW_SHOW);
    m_progress->Reset();
  }
  if (m_doc != nullptr) m_doc->Redraw();
}

void CMeshSheet::HideProgressView() {
  if (m_progress != nullptr) m_progress->ShowWindow(qv::ui::SW_HIDE);
  if (m_panel != nullptr)
    for (int32_t i = 0; i < m_panel->ButtonCount(); ++i)
      if (qv::ui::CControl* b = m_panel->Button(i)) b->Show(true);
  if (qv::ui::CPropertyPage* page = GetActivePage(); page != nullptr && page->IsCreated()) page->ShowWindow(qv::ui::SW_SHOW);
}

// ---- progress and the renderer ----

int32_t CMeshSheet::OnWriterProgress(void* context, int32_t permille) {
  auto* sheet = static_cast<CMeshSheet*>(context);
  // A series shares the bar among its steps.
  sheet->SetProgressPos((sheet->m_stepIndex * 1000 + permille) / std::max(1, sheet->m_stepCount));
  return sheet->IsProgressCancelled() != FALSE ? 1 : 0;
}

void CMeshSheet::SetProgressPos(int32_t position) {
  if (m_progress != nullptr) m_progress->SetPos(position);
}

BOOL CMeshSheet::IsProgressCancelled() { return m_progress != nullptr ? m_progress->IsCancelled() : FALSE; }

void CMeshSheet::CancelProgress() {
  if (m_progress != nullptr) m_progress->Cancel();
}

BOOL CMeshSheet::IsQueryPointShown() const {
  return GetActiveIndex() == 1 && m_page1Ready != 0 ? m_page1.IsPointMode() : FALSE;
}

void CMeshSheet::GetQueryPoint(float out[3]) const { m_page1.GetQueryPoint(out); }

BOOL CMeshSheet::IsCellFound() const { return GetActiveIndex() == 1 && m_page1Ready != 0 ? m_page1.IsFound() : FALSE; }

void CMeshSheet::GetCellBox(double** out) {
  if (out != nullptr) *out = m_page1.Record().bounds;
}

// ---- the view's teardown ----

void CMeshSheet::OnViewDestroyed() {
  m_view = nullptr;
  OnCancel();
}

void CMeshSheet::ViewDestroyed(CModelView* view) {
  std::vector<CMeshSheet*> made;
  for (CMeshSheet* sheet : OpenSheets())
    if (sheet->m_view == view && sheet->IsOpen()) made.push_back(sheet);
  for (CMeshSheet* sheet : made) sheet->OnViewDestroyed();
}
