// Reports and spreadsheet exports of the post document: the report
// library (outside the system, loaded by name from the bin folder on the
// first request and kept until a report fails or the document closes),
// the forward to the post dialogs, and the goals, XY-plot and parameter
// exports that run the spreadsheet tasks and wait for them.
#include <new>
#include <utility>

#include "common/results/b_io_goals.h"
#include "common/runtime/qvutil_msg.h"
#include "hostapi/IQVPostDialogs.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IQVReport.h"
#include "platform/win/dynlib.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostGoalsPlot.h"
#include "post/tasks/CGoalsPlotThread.h"
#include "postapi/IQVPostFeature.h"

// The report library of a document: loaded, with its entry, or not.
class CReportLib {
 public:
  CReportLib() {
    m_module = qv::load_library_from_bin(L"report");
    if (m_module != nullptr) m_getReport = reinterpret_cast<PFN_GetIQVReport>(GetProcAddress(m_module, kGetIQVReportName));
    m_ok = m_getReport != nullptr ? 1 : 0;
  }
  ~CReportLib() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  CReportLib(const CReportLib&) = delete;
  CReportLib& operator=(const CReportLib&) = delete;

  bool ok() const { return m_ok != 0; }
  PFN_GetIQVReport entry() const { return m_getReport; }

 private:
  HMODULE m_module = nullptr;
  uint8_t m_ok = 0;
  PFN_GetIQVReport m_getReport = nullptr;
};

HRESULT CDoc::GetReportObject(IUnknown** report) {
  if (report == nullptr) return E_POINTER;
  *report = nullptr;
  if (m_project == nullptr) return 1;
  if (m_reportLibrary == nullptr) m_reportLibrary = new (std::nothrow) CReportLib();
  if (m_reportLibrary == nullptr || !m_reportLibrary->ok()) {
    MessageBoxFW(L"Failed to load report.dll!");
    return 1;
  }
  IUnknown* project = nullptr;
  if (FAILED(m_project->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&project))) || project == nullptr)
    return 1;
  IQVReport* made = nullptr;
  m_reportLibrary->entry()(project, &made);
  project->Release();
  *report = made;
  return made != nullptr ? 0 : 1;
}

void CDoc::RunReport() {
  IUnknown* object = nullptr;
  if (GetReportObject(&object) != 0 || object == nullptr) return;
  int16_t done = 0;
  const HRESULT hr = static_cast<IQVReport*>(object)->Run(&done);
  object->Release();
  if (FAILED(hr) || done == 0) ReleaseReportLibrary();
}

HRESULT CDoc::GetReport(IUnknown** report) {  // slot 102
  if (report == nullptr) return E_POINTER;
  *report = nullptr;
  IUnknown* object = nullptr;
  if (GetReportObject(&object) != 0 || object == nullptr) return 1;
  object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(report));
  object->Release();
  return S_OK;
}

void CDoc::ReleaseReportLibrary() { delete std::exchange(m_reportLibrary, nullptr); }

HRESULT CDoc::ForwardToPostDialogs(VARIANT* first, VARIANT* second) {  // slot 105
  if (first == nullptr || second == nullptr) return E_POINTER;
  theApp.UpdatePostDialogs();
  IQVPostDialogs* dialogs = theApp.postDialogs;
  if (dialogs == nullptr) {
    m_postDialogsForwardOk = false;
    return E_FAIL;
  }
  const HRESULT hr = dialogs->Forward(first, second);
  m_postDialogsForwardOk = hr == S_OK;
  return hr;
}

// --- the goals workbook ---

namespace {

CQVPostGoalsPlot* GoalsPlotOf(IUnknown* object) {
  IQVPostFeature* primary = nullptr;
  if (FAILED(object->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&primary))) || primary == nullptr)
    return nullptr;
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  primary->Release();
  return dynamic_cast<CQVPostGoalsPlot*>(plot);
}

}  // namespace

const GOALS_DATA* CDoc::GetGoalsData() const {
  return m_fieldLink != nullptr && m_fieldLink->get_GOALS_DATA != nullptr ? m_fieldLink->get_GOALS_DATA() : nullptr;
}

// The plot's x-axis mode is its display choice; the output path (the
// name the workbook is written under) goes to the stored plot and the
// caller's.
HRESULT CDoc::PlotGoals(IUnknown* goalsPlot) {
  if (goalsPlot == nullptr) return E_POINTER;
  CQVPostGoalsPlot* plot = GoalsPlotOf(goalsPlot);
  const int32_t busy = std::exchange(m_busy, 1);
  if (plot != nullptr) AddFeature(qvPostFeatureGoals, plot);
  const GOALS_DATA* goals = GetGoalsData();
  DWORD code = 0;
  if (plot != nullptr && m_fieldLink != nullptr && m_resultsLoaded != 0 && !IsLimitedResults() && goals != nullptr &&
      goals->n_iterations >= 1) {
    auto* thread =
        new (std::nothrow) CGoalsPlotThread(this, goals, plot->templateName, plot->displayChoice, plot->goalNames);
    if (thread == nullptr) {
      m_busy = busy;
      return 1;
    }
    thread->SetQuiet(m_quiet != 0);
    const std::wstring path = CExcelThread::WrittenName(MakeOutputFileName(plot->name, L"xls"));
    thread->SetSavePath(path);
    plot->outputFile = path;
    if (CQVPostPlot* stored = FindFeature(qvPostFeatureGoals, plot->identifier.c_str())) stored->outputFile = path;
    if (thread->CreateThread()) {
      code = thread->WaitForEndPumping();
    } else {
      delete thread;
      code = 1;
    }
  }
  m_busy = busy;
  return code != 0 ? 1 : 0;
}

HRESULT CDoc::ExportGoalsTable(IUnknown* goalsPlot) { return PlotGoals(goalsPlot); }  // slot 42
