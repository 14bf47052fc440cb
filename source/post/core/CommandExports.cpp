// The command exports: the host calls one when the user chooses a menu
// item or a toolbar button. Each finds the active post document and runs
// one operation of it; without a document, without a view where one is
// needed, or while the document is busy, nothing happens. A step whose
// method comes with a later build writes its journal line and ends the
// command (its update export answers 0).
#include <string>

#include "common/runtime/qvutil_msg.h"
#include "hostapi/IMonitor.h"
#include "hostapi/IQVPostDialogs.h"
#include "platform/com/bstr.h"
#include "platform/export.h"
#include "platform/win/lasterror.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "platform/win/wtext.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/core/CommandGate.h"
#include "post/core/DocProjects.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ModelView.h"

namespace {

// Runs a command's body; an exception is journalled and goes no further.
template <class Body>
void Guarded(const char* name, Body body) noexcept {
  try {
    body();
  } catch (...) {
    PostJournal("%s: failed\n", name);
  }
}

// The body with the active post document.
template <class Body>
void WithDoc(const char* name, Body body) noexcept {
  Guarded(name, [&] {
    if (CDoc* doc = theApp.GetActiveDoc()) body(doc);
  });
}

// The body with the active document's current view, unless it is busy.
template <class Body>
void WithIdleView(const char* name, Body body) noexcept {
  WithDoc(name, [&](CDoc* doc) {
    if (doc->m_busy != 0) return;
    if (CModelView* view = doc->GetModelView()) body(doc, view);
  });
}

void Negate(int32_t& flag) { flag = flag != 0 ? 0 : 1; }

void Insert(const char* name, int32_t kind) {
  WithDoc(name, [kind](CDoc* doc) { doc->InsertFeature(kind); });
}

// The model part's results selection (the interface's slot of the same
// name takes other arguments): no path of its own, no chosen path back.
void SelectResults(CDoc* doc, int32_t mode) { static_cast<CComponent*>(doc)->SelectResults(std::wstring(), nullptr, mode); }

// The results file the conversion starts from: the project folder's latest
// one when the results library would convert it, else the folder itself.
std::wstring ConversionStart(CDoc* doc) {
  const std::wstring folder = doc->GetProjectFolder();
  CFieldLink* link = doc->GetFieldLink();
  const std::wstring latest = link != nullptr ? link->GetLatestResultsFile(folder) : std::wstring();
  if (!latest.empty() && link->CheckFLDversion != nullptr && link->CheckFLDversion(qv::to_utf16(latest).c_str()) == 1)
    return latest;
  return folder + L"\\";
}

}  // namespace

// ---- results ----

QV_EXPORT void UnLoadResults() {
  WithDoc("UnLoadResults", [](CDoc* doc) { doc->UnloadResults(); });
}

QV_EXPORT void OnLoadResults() {
  Guarded("OnLoadResults", [] {
    CDocProjects* record = theApp.GetActiveRecord();
    if (record == nullptr) return;
    record->CreateMissingFieldLinks();
    CDoc* doc = theApp.GetActiveDoc();
    if (doc != nullptr && doc->GetModelView() != nullptr) SelectResults(doc, 0);
  });
}

QV_EXPORT void OnSelectResults() {
  WithDoc("OnSelectResults", [](CDoc* doc) { SelectResults(doc, 2); });
}

QV_EXPORT void OnLoadUnloadResults() {
  Guarded("OnLoadUnloadResults", [] {
    if (UpdateExportAnswer(EUpdate::kLoadResults0) == 1) OnLoadResults();
    else UnLoadResults();
  });
}

QV_EXPORT void OnResultsSummary() {
  WithDoc("OnResultsSummary", [](CDoc* doc) { doc->ShowResultsSummary(); });
}

QV_EXPORT void OnMinMaxDialog() {
  WithDoc("OnMinMaxDialog", [](CDoc* doc) { doc->ShowMinMaxTable(); });
}

QV_EXPORT void OnRefTableDialog() {
  WithDoc("OnRefTableDialog", [](CDoc* doc) { doc->ShowRefinementTable(); });
}

// The results conversion: the post dialogs' status display over the
// starting file, whose progress interface the document keeps.
QV_EXPORT void OnFldConvert() {
  WithDoc("OnFldConvert", [](CDoc* doc) {
    if (theApp.postDialogs == nullptr) theApp.UpdatePostDialogs();
    IQVPostDialogs* dialogs = theApp.postDialogs;
    if (dialogs == nullptr) return;
    const qv::Bstr start(ConversionStart(doc));
    IUnknown* display = nullptr;
    if (FAILED(dialogs->ShowStatusDisplay(static_cast<IPostDoc*>(doc), start.get(), 0, &display)) || display == nullptr)
      return;
    IUnknown* sink = nullptr;
    if (SUCCEEDED(display->QueryInterface(IID_IMonitor, reinterpret_cast<void**>(&sink))) && sink != nullptr)
      doc->KeepStatusSink(sink);
    display->Release();
  });
}

QV_EXPORT void OnFLDCPTConvert() {
  WithDoc("OnFLDCPTConvert", [](CDoc* doc) { doc->ConvertFldToCpt(); });
}

// ---- pictures ----

QV_EXPORT void OnCopyImage() {
  WithDoc("OnCopyImage", [](CDoc* doc) { doc->m_scene.CopyViewImage(doc->GetModelView()); });
}

QV_EXPORT void OnPrintImage() {
  WithDoc("OnPrintImage", [](CDoc* doc) { doc->m_scene.PrintImage(); });
}

// The view's save-picture command: the save-picture dialog (a cancel ends
// it), then the picture.
QV_EXPORT void OnSaveImage2() {
  WithDoc("OnSaveImage2", [](CDoc* doc) {
    if (CModelView* view = doc->GetModelView()) view->SaveImage();
  });
}

// ---- display toggles ----

QV_EXPORT void OnPalette() {
  WithIdleView("OnPalette", [](CDoc*, CModelView* view) { view->ShowPalSheet(0, 0); });
}

QV_EXPORT void OnShadedOnOff() {
  WithDoc("OnShadedOnOff", [](CDoc* doc) { doc->ToggleShaded(); });
}

QV_EXPORT void OnColorBar() {
  WithIdleView("OnColorBar", [](CDoc* doc, CModelView* view) {
    Negate(view->m_colorBarShown);
    if (view->m_colorBarShown == 0 && view->m_colorBar.rangeEditActive != 0) view->m_colorBar.EndDrag(false);
    doc->Redraw();
  });
}

QV_EXPORT void OnBoxOnOff() {
  WithIdleView("OnBoxOnOff", [](CDoc* doc, CModelView* view) {
    Negate(view->m_showBox);
    theApp.SetSaveFlag();
    doc->Redraw();
  });
}

QV_EXPORT void On2DRuler() {
  WithIdleView("On2DRuler", [](CDoc* doc, CModelView* view) {
    Negate(view->m_show2DRuler);
    doc->Redraw();
  });
}

QV_EXPORT void OnLighting() {
  WithIdleView("OnLighting", [](CDoc* doc, CModelView* view) {
    Negate(view->Settings().applyLighting);
    doc->Redraw();
  });
}

QV_EXPORT void OnDisplayMapView() {
  WithIdleView("OnDisplayMapView", [](CDoc*, CModelView* view) {
    Negate(view->m_mapView);
    view->ToggleMapView();
  });
}

QV_EXPORT void OnDisplayIterationInfo() {
  WithIdleView("OnDisplayIterationInfo", [](CDoc* doc, CModelView* view) {
    Negate(view->m_showIterationInfo);
    doc->m_scene.RedrawHostView();
  });
}

QV_EXPORT void OnDisplayGlobalMinMax() {
  WithIdleView("OnDisplayGlobalMinMax", [](CDoc* doc, CModelView* view) {
    Negate(view->m_showGlobalMinMax);
    doc->m_scene.RedrawHostView();
  });
}

// ---- feature insertion ----

QV_EXPORT void OnCutPlot() { Insert("OnCutPlot", 0); }
QV_EXPORT void OnSurfPlotNew() { Insert("OnSurfPlotNew", 1); }
QV_EXPORT void OnSurfaceParameters() { Insert("OnSurfaceParameters", 2); }
QV_EXPORT void OnVolumeParameters() { Insert("OnVolumeParameters", 3); }
QV_EXPORT void OnFlowPathNew() { Insert("OnFlowPathNew", 4); }
QV_EXPORT void OnXYPlotNew() { Insert("OnXYPlotNew", 5); }
QV_EXPORT void OnPointValueNew() { Insert("OnPointValueNew", 6); }
QV_EXPORT void OnIsoSurface() { Insert("OnIsoSurface", 7); }
QV_EXPORT void OnParticleStudy() { Insert("OnParticleStudy", 8); }
QV_EXPORT void On3DProfile() { Insert("On3DProfile", 9); }

// ---- documents' dialogs and tools ----

QV_EXPORT void OnTransient() {
  WithDoc("OnTransient", [](CDoc* doc) {
    CModelView* view = doc->GetModelView();
    if (view == nullptr) return;
    if (doc->m_resultsLoaded != 0) view->StoreViewSettings();
    doc->InsertAnimation(nullptr, 0, 0, nullptr);
  });
}

QV_EXPORT void OnSetModelTransparency() {
  WithDoc("OnSetModelTransparency", [](CDoc* doc) {
    if (doc->m_busy == 0) doc->SetModelTransparency();
  });
}

QV_EXPORT void OnGoals() {
  WithDoc("OnGoals", [](CDoc* doc) { doc->ShowGoalsDialog(0); });
}

QV_EXPORT void OnGoals2() {
  WithDoc("OnGoals2", [](CDoc* doc) { doc->ShowGoals2(); });
}

QV_EXPORT void OnMesh3DView() {
  WithDoc("OnMesh3DView", [](CDoc* doc) { doc->ShowMeshInfo(0); });
}

QV_EXPORT void OnMeshOutputToExcel() {
  WithDoc("OnMeshOutputToExcel", [](CDoc* doc) { doc->ShowMeshInfo(1); });
}

QV_EXPORT void OnMeshOutputToAscii() {
  WithDoc("OnMeshOutputToAscii", [](CDoc* doc) { doc->ShowMeshInfo(2); });
}

QV_EXPORT void OnSimplifyModel() {
  WithDoc("OnSimplifyModel", [](CDoc* doc) { doc->ShowSimplifyModel(); });
}

QV_EXPORT void OnDefaultWallTref() {
  WithDoc("OnDefaultWallTref", [](CDoc* doc) { doc->EditDefaultWallTref(); });
}

QV_EXPORT void OnReport() {
  WithDoc("OnReport", [](CDoc* doc) { doc->RunReport(); });
}

QV_EXPORT void OnBRP() {
  WithDoc("OnBRP", [](CDoc* doc) { doc->ShowBRPDialog(VARIANT_FALSE); });
}

QV_EXPORT void OnPlotManager() {
  WithDoc("OnPlotManager", [](CDoc* doc) { doc->ShowPlotManager(); });
}

QV_EXPORT void OnCustomParametersDialog() {
  WithDoc("OnCustomParametersDialog", [](CDoc* doc) { doc->ShowCustomParametersDialog(); });
}

QV_EXPORT void OnPrepareModel2ZENTAR() {
  WithDoc("OnPrepareModel2ZENTAR", [](CDoc* doc) { doc->PrepareModelAttributes(); });
}

QV_EXPORT void OnKINETICSLoad() {
  WithDoc("OnKINETICSLoad", [](CDoc* doc) { doc->LoadKinetics(); });
}

QV_EXPORT void OnKINETICSCalculate() {
  WithDoc("OnKINETICSCalculate", [](CDoc* doc) { doc->CalculateKinetics(); });
}

QV_EXPORT void OnKINETICSUnLoad() {
  WithDoc("OnKINETICSUnLoad", [](CDoc* doc) { doc->FreeKinetics(); });
}

QV_EXPORT void OnDisplayWarnings() {
  WithDoc("OnDisplayWarnings", [](CDoc* doc) {
    qv::Bstr text;
    if (SUCCEEDED(doc->GetWarningsText(text.out())) && !text.str().empty()) MessageBoxFW(L"%ls", text.str().c_str());
  });
}

// ---- commands without a document ----

// The viewer program of the bin folder, started by its absolute path with
// no shell between (so no text of the path is interpreted).
QV_EXPORT void OnGlimpsa() {
  Guarded("OnGlimpsa", [] {
    HANDLE process = qv::start_program(L"Glimpsa.exe", {});
    if (process != nullptr) {
      CloseHandle(process);
      return;
    }
    MessageBoxFW(L"Failed to load Glimpsa.exe\nerror: %d", static_cast<int>(GetLastError()));
  });
}

QV_EXPORT int32_t OnInsertWallTref() {
  int32_t result = 0;
  Guarded("OnInsertWallTref", [&] {
    if (CAddInLink* link = theApp.addInLink()) result = link->Menu_WallTref_CB();
  });
  return result;
}

QV_EXPORT int OnBCShowHide(int32_t, const wchar_t*) { return 1; }
