// The document's dialogs and model commands: the modeless dialogs of the
// commands and their slots, results selection through the post-controls
// object, the results-to-mesh conversion, model transparency, the
// injection editor, the refresh of the geometry plots' display records
// and the notifications to the post-dialogs object.
#include <cwchar>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/runtime/qvutil_msg.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IMonitor.h"
#include "hostapi/IQVPostControls.h"
#include "hostapi/IQVPostDialogs.h"
#include "platform/com/bstr.h"
#include "platform/ui/dialogs.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/dialogs/CGoalsDataDlg.h"
#include "post/dialogs/CGoalsPlotDlg.h"
#include "post/dialogs/CMeshSheet.h"
#include "post/dialogs/CMinMaxDlg.h"
#include "post/dialogs/CRefTableDialog.h"
#include "post/dialogs/CSimplifyDialog.h"
#include "post/dialogs/CSummaryDialog.h"
#include "post/dialogs/CTransparencyDlg.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"
#include "post/render/ModelView.h"

namespace {

constexpr unsigned kConversionFailedText = 633;
constexpr int32_t kResultsSelectionModes = 3;
// The injection editor's code among the post-dialogs object's editors.
constexpr int kInjectionEditor = 5;
// The cut plot's region codes (fluid, solid, porous).
constexpr int32_t kCutPlotRegionCodes[] = {1, 2, 17};

const char* const kDialogNames[CComponent::kModelessDialogCount] = {
    "goals dialog",        "second goals dialog", "mesh information sheet", "model simplification dialog",
    "results summary dialog", "min/max table dialog", "refinement table dialog"};

qv::ui::CDialog* MakeGoalsPlotDialog(const CComponent::SModelessDialogRequest& request) {
  return CGoalsPlotDlg::MakeForSlot(request.doc, request.identifier);
}

qv::ui::CDialog* MakeGoalsDataDialog(const CComponent::SModelessDialogRequest& request) {
  return CGoalsDataDlg::MakeForSlot(request.doc);
}

qv::ui::CDialog* MakeMinMaxDialog(const CComponent::SModelessDialogRequest& request) {
  return new CMinMaxDlg(request.doc);
}

qv::ui::CDialog* MakeSimplifyDialog(const CComponent::SModelessDialogRequest& request) {
  return new CSimplifyDialog(request.doc);
}

qv::ui::CDialog* MakeSummaryDialog(const CComponent::SModelessDialogRequest& request) {
  return new CSummaryDialog(request.doc, request.summaryText);
}

qv::ui::CDialog* MakeRefTableDialog(const CComponent::SModelessDialogRequest& request) {
  return new CRefTableDialog(request.doc, request.refinementRows, request.refinementCount);
}

qv::ui::CDialog* MakeMeshSheet(const CComponent::SModelessDialogRequest& request) {
  return new CMeshSheet(request.caption, request.parent, request.firstPage, request.doc, request.view, request.mode);
}

// The dialog classes in this build, by slot.
CComponent::ModelessDialogFactory g_dialogFactories[CComponent::kModelessDialogCount] = {
    &MakeGoalsPlotDialog, &MakeGoalsDataDialog, &MakeMeshSheet, &MakeSimplifyDialog, &MakeSummaryDialog, &MakeMinMaxDialog, &MakeRefTableDialog};

// Two names of one file: the same existing file, or the same path once
// both are made absolute and normal (a target that does not exist yet).
bool SameFile(const std::wstring& a, const std::wstring& b) {
  const std::filesystem::path first(qv::to_posix_path(a)), second(qv::to_posix_path(b));
  std::error_code error;
  if (std::filesystem::equivalent(first, second, error) && !error) return true;
  error.clear();
  const auto left = std::filesystem::weakly_canonical(first, error);
  if (error) return false;
  const auto right = std::filesystem::weakly_canonical(second, error);
  return !error && left == right;
}

void ShowConversionFailure(const std::wstring& file) {
  std::wstring text;
  {
    CPostResScope scope;
    text = LoadPostString(kConversionFailedText);
  }
  MessageBoxFW((text + L" " + file).c_str());
}

}  // namespace

// ---------------------------------------------------------------------------
// The modeless dialogs.

void CComponent::SetModelessDialogFactory(EModelessDialog which, ModelessDialogFactory factory) {
  if (which >= 0 && which < kModelessDialogCount) g_dialogFactories[which] = factory;
}

CComponent::ModelessDialogFactory CComponent::GetModelessDialogFactory(EModelessDialog which) {
  return which >= 0 && which < kModelessDialogCount ? g_dialogFactories[which] : nullptr;
}

void CComponent::OpenModelessDialog(SModelessDialogRequest request) {
  const EModelessDialog which = request.which;
  ModelessDialogFactory factory = g_dialogFactories[which];
  if (factory == nullptr) {
    PostJournal("CComponent: the %s is not available in this build\n", kDialogNames[which]);
    return;
  }
  if (m_ownerDoc != nullptr) m_ownerDoc->BeginBlocking();
  request.doc = m_ownerDoc;
  request.parent = nullptr;  // headless: the application has no main window
  qv::ui::CDialog* dialog = nullptr;
  bool created = false;
  {
    // Made in the resource scope; shown outside it, since what a shown
    // dialog starts (a spreadsheet thread that loads texts while this
    // thread waits for it) must be able to enter the scope.
    CPostResScope scope;
    dialog = factory(request);
    created = dialog != nullptr && dialog->Create(request.parent);
  }
  if (!created) {
    delete dialog;
    if (m_ownerDoc != nullptr) m_ownerDoc->EndBlocking();
    return;
  }
  m_dialogs[which] = dialog;
  dialog->SetCloseHandler([this](qv::ui::CDialog& closed, int) { OnModelessDialogClosed(closed); });
  dialog->ShowWindow(qv::ui::SW_SHOW);
}

void CComponent::OnModelessDialogClosed(qv::ui::CDialog& dialog) {
  for (qv::ui::CDialog*& slot : m_dialogs) {
    if (slot != &dialog) continue;
    slot = nullptr;
    if (m_ownerDoc != nullptr) m_ownerDoc->EndBlocking();
    delete &dialog;
    return;
  }
}

void CComponent::ShowRefinementTable() {
  if (IsDialogOpen(kRefTableDialog) || m_ownerDoc == nullptr) return;
  CFieldLink* link = m_ownerDoc->GetFieldLink();
  if (link == nullptr || link->get_Refinement_table == nullptr) return;
  int32_t rows = 0;
  const SRefinementRow* table = link->get_Refinement_table(&rows);
  if (table == nullptr || rows < 1) return;
  SModelessDialogRequest request;
  request.which = kRefTableDialog;
  request.refinementRows = table;
  request.refinementCount = rows;
  OpenModelessDialog(std::move(request));
}

void CComponent::ShowMinMaxTable() {
  if (IsDialogOpen(kMinMaxDialog)) return;
  SModelessDialogRequest request;
  request.which = kMinMaxDialog;
  OpenModelessDialog(std::move(request));
}

void CComponent::ShowResultsSummary() {
  if (IsDialogOpen(kSummaryDialog)) return;
  SModelessDialogRequest request;
  request.which = kSummaryDialog;
  if (m_ownerDoc != nullptr) request.summaryText = m_ownerDoc->GetResultsSummaryText();
  OpenModelessDialog(std::move(request));
}

void CComponent::ShowSimplifyModel() {
  if (IsDialogOpen(kSimplifyDialog)) return;
  SModelessDialogRequest request;
  request.which = kSimplifyDialog;
  OpenModelessDialog(std::move(request));
}

void CComponent::ShowGoals2() {
  if (IsDialogOpen(kGoals2Dialog)) return;
  SModelessDialogRequest request;
  request.which = kGoals2Dialog;
  OpenModelessDialog(std::move(request));
}

void CComponent::ShowGoals(const std::wstring& identifier) {
  if (IsDialogOpen(kGoalsDialog)) return;
  SModelessDialogRequest request;
  request.which = kGoalsDialog;
  request.identifier = identifier;
  OpenModelessDialog(std::move(request));
}

void CComponent::ShowMeshInfo(int32_t mode) {
  if (IsDialogOpen(kMeshInfoSheet) || m_ownerDoc == nullptr) return;
  CModelView* view = m_ownerDoc->GetModelView();
  if (view == nullptr) return;
  SModelessDialogRequest request;
  request.which = kMeshInfoSheet;
  request.caption = L" ";
  request.firstPage = 0;
  request.view = view;
  request.mode = mode;
  OpenModelessDialog(std::move(request));
  if (IsDialogOpen(kMeshInfoSheet)) view->UpdatePalSheet();
}

void CComponent::CloseDialogs() {
  if (theApp.postDialogs != nullptr) theApp.postDialogs->CloseWindows();
  CloseDialogSlots();
}

void CComponent::CloseDialogSlots() {
  for (qv::ui::CDialog*& slot : m_dialogs) {
    qv::ui::CDialog* dialog = slot;
    if (dialog == nullptr) continue;
    dialog->ShowWindow(qv::ui::SW_HIDE);
    dialog->DestroyWindow();  // the close handler clears the slot
    if (slot == dialog) {     // a dialog made without the handler
      slot = nullptr;
      delete dialog;
    }
  }
}

// ---------------------------------------------------------------------------
// Results selection and conversion.

HRESULT CComponent::SelectResults(const std::wstring& path, std::wstring* chosen, int32_t mode) {
  if (mode < 0 || mode >= kResultsSelectionModes) return E_INVALIDARG;
  if (m_postControls == nullptr) return E_FAIL;
  CDoc* doc = m_ownerDoc;
  std::wstring offered;
  if (mode != 1 && doc != nullptr) {
    const bool exists = !path.empty() && (qv::file_exists(path) || qv::folder_exists(path));
    const std::wstring folder = exists ? path : doc->GetProjectFolder();
    if (CFieldLink* link = doc->GetFieldLink()) offered = link->GetLatestResultsFile(folder);
  }
  // The document would record the application's main window as the parent
  // of the dialogs to come; headless there is none.
  BSTR selection = offered.empty() ? nullptr : qv::bstr_from_wstring(offered);
  IDispatch* postDoc = doc != nullptr ? static_cast<IPostDoc*>(doc) : nullptr;
  const HRESULT hr = m_postControls->SelectResults(postDoc, mode, &selection);
  if (chosen != nullptr) *chosen = qv::bstr_to_wstring(selection);
  SysFreeString(selection);
  std::wstring caption;
  if (doc != nullptr && doc->TakeConversionRequest(&caption) && theApp.postDialogs != nullptr) {
    qv::Bstr text(caption);
    IUnknown* display = nullptr;
    if (SUCCEEDED(theApp.postDialogs->ShowStatusDisplay(postDoc, text.get(), 1, &display)) && display != nullptr) {
      IUnknown* sink = nullptr;
      if (SUCCEEDED(display->QueryInterface(IID_IMonitor, reinterpret_cast<void**>(&sink))) && sink != nullptr) {
        if (doc->m_statusSink != nullptr) doc->m_statusSink->Release();
        doc->m_statusSink = sink;
      }
      display->Release();
    }
  }
  return hr == S_OK ? 1 : 0;
}

void CComponent::ConvertFldToCpt() {
  if (theApp.postDialogs == nullptr) theApp.UpdatePostDialogs();
  IQVPostDialogs* dialogs = theApp.postDialogs;
  if (dialogs == nullptr || m_ownerDoc == nullptr) return;
  qv::Bstr offered(m_ownerDoc->GetResultsFilePath());
  BSTR source = nullptr, target = nullptr;
  const HRESULT hr = dialogs->ShowConvertDialog(offered.get(), &source, &target);
  const std::wstring from = qv::bstr_to_wstring(source), to = qv::bstr_to_wstring(target);
  SysFreeString(source);
  SysFreeString(target);
  if (hr != S_OK) return;
  // Converting a file onto itself would overwrite the results as they are
  // read.
  if (from.empty() || to.empty() || SameFile(from, to)) {
    ShowConversionFailure(to);
    return;
  }
  // A private copy of the results library of its own, released at the end.
  CFieldLink link;
  if (!link.ok() || link.ConvertFld_2_Cpt == nullptr) {
    ShowConversionFailure(to);
    return;
  }
  const std::u16string a = qv::to_utf16(from), b = qv::to_utf16(to);
  if (link.ConvertFld_2_Cpt(a.c_str(), b.c_str()) != 0) ShowConversionFailure(to);
}

// ---------------------------------------------------------------------------
// Model commands.

void CComponent::SetModelTransparency() {
  double value = 0.0;
  {
    // The dialog opens at 0.5 whatever the model shows now; it runs inside
    // the resource scope, the transparency is applied outside it.
    CPostResScope scope;
    CTransparencyDlg dialog;
    if (dialog.DoModal(nullptr) != IDOK) return;
    value = dialog.Value();
  }
  m_modelTransparency = value;
  SetModelTransparency(m_modelTransparency);
  m_scene.RefreshHostView();
}

void CComponent::ShowInjectionEditor(IUnknown* object, LONG argument) {
  if (m_ownerDoc == nullptr || m_ownerDoc->m_editorOpen[kInjectionEditor] != 0) return;
  if (IHostModelDoc* host = m_ownerDoc->GetModelDoc()) host->HostCall82();
  theApp.UpdatePostDialogs();
  if (theApp.postDialogs == nullptr) return;
  theApp.postDialogs->ShowInjectionEditor(static_cast<IPostDoc*>(m_ownerDoc), object, 0, argument);
}

void CDoc::UpdatePlotMedias(CModelView* view) {
  auto takeView = [this, view](CQVPostGeomPlot& plot, CQVPostPlot& feature) {
    feature.SetDoc(this);
    plot.modelView = view;
  };
  m_cutPlots.ForEach([&](const std::wstring&, CQVPostPlot* feature) {
    auto* cut = dynamic_cast<CQVPostCutPlot*>(feature);
    if (cut == nullptr) return;
    takeView(*cut, *cut);
    int32_t allowed[4] = {};
    for (int32_t code : kCutPlotRegionCodes) cut->GetUpdateModeAllowance(code, allowed, TRUE);
    cut->RemoveEmptyMedias();
  });
  m_profiles3D.ForEach([&](const std::wstring&, CQVPostPlot* feature) {
    auto* profile = dynamic_cast<CQVPost3DProfilePlot*>(feature);
    if (profile == nullptr) return;
    takeView(*profile, *profile);
    profile->UpdateMedias(view);
  });
  m_surfacePlots.ForEach([&](const std::wstring&, CQVPostPlot* feature) {
    auto* surface = dynamic_cast<CQVPostSurfacePlot*>(feature);
    if (surface == nullptr) return;
    takeView(*surface, *surface);
    // Reading the modes moves the plot's record to the side the view's
    // parameter fixes and clears the modes the view no longer allows.
    VARIANT_BOOL modes[4] = {};
    LONG side = 0;
    surface->GetPlotMode(&modes[0], &modes[1], &modes[2], &modes[3], &side);
  });
}

// ---------------------------------------------------------------------------
// Notifications to the post-dialogs object.

void CApp::NotifyPostDialogs() {
  if (postDialogs != nullptr) postDialogs->ParametersChanged();
}

void CApp::NotifyPostDialogs2(int32_t value) {
  if (postDialogs != nullptr) postDialogs->EnableWindows(value);
}

void CApp::NotifyPostDialogs3(int32_t value) {
  if (postDialogs != nullptr) postDialogs->PaletteChanged(value);
}
