// Reports and spreadsheet exports of the post document: the report
// library (outside the system, loaded by name from the bin folder on the
// first request and kept until a report fails or the document closes),
// the forward to the post dialogs, and the goals, XY-plot and parameter
// exports that run the spreadsheet tasks and wait for them.
#include <new>
#include <utility>

#include "common/runtime/qvutil_msg.h"
#include "hostapi/IQVPostDialogs.h"
#include "hostapi/IQVProject.h"
#include "hostapi/IQVReport.h"
#include "platform/win/dynlib.h"
#include "post/core/App.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"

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
