// The batch run: CBRPBatch::Run. It loads the results when the tasks need
// them (and unloads them after when it did), opens the log, connects the
// spreadsheet and the report session when needed, runs every task in list
// order with its errors caught one by one, and leaves the document's
// batch-mode flag and results as they were.
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "hostapi/IQVReport.h"
#include "post/core/CExcelThread.h"
#include "post/core/PostJournal.h"
#include "post/core/ResultsLoader.h"
#include "post/document/cdoc.h"
#include "post/export/CBRPBatch.h"

namespace {

// The report session of a run: opened when a task needs the report
// library, closed at the end unless it was open before.
class CReportSession {
 public:
  explicit CReportSession(CDoc* doc) {
    IUnknown* object = nullptr;
    if (doc->GetReportObject(&object) != 0 || object == nullptr) return;
    if (FAILED(object->QueryInterface(IID_IQVReport, reinterpret_cast<void**>(&m_report)))) m_report = nullptr;
    object->Release();
    if (m_report != nullptr) m_report->BeginSession(0, 2, &m_wasOpen);
  }
  ~CReportSession() { Close(); }
  CReportSession(const CReportSession&) = delete;
  CReportSession& operator=(const CReportSession&) = delete;
  void Close() {
    if (m_report == nullptr) return;
    if (m_wasOpen == 0) m_report->EndSession();
    std::exchange(m_report, nullptr)->Release();
  }

 private:
  IQVReport* m_report = nullptr;
  int16_t m_wasOpen = 0;
};

}  // namespace

HRESULT CBRPBatch::Run(LONG mode) {
  if (enabled == 0 || m_doc == nullptr) return S_OK;
  CDoc* doc = m_doc;
  const bool progress = mode == 0 || mode == 2;
  if (progress) doc->CComponent::StartProgress();
  const int16_t quiet = doc->m_quiet;
  if (mode > 0) doc->m_quiet = 1;
  m_log.Open();
  const int32_t needs = GetNeeds();
  bool loadedHere = false;
  if (doc->m_resultsLoaded == 0 && (needs & (brpNeedGoalResults | brpNeedFullResults)) != 0) {
    CResultsLoader loader(doc, (needs & brpNeedFullResults) != 0 ? CResultsLoader::kTargetField
                                                                  : CResultsLoader::kTargetGoals);
    loader.Load(CResultsLoader::kModeWithFallBack);
    loadedHere = true;
  }
  m_log.Write(L"Fld: \t\t" + doc->GetLoadedPath() + L"\n\n");
  CExcelThread spreadsheet;
  spreadsheet.SetQuiet(doc->m_quiet);
  if ((needs & brpNeedSpreadsheet) != 0) spreadsheet.Connect();
  std::optional<CReportSession> report;
  if ((needs & brpNeedReport) != 0) report.emplace(doc);

  // The list as it stands at the start: a task's operation never edits the
  // batch, and one task's failure does not stop the others.
  const std::vector<CBRPTask*> tasks = m_tasks;
  const size_t count = tasks.size();
  bool cancelled = false;
  for (size_t done = 1; done <= count; ++done) {
    try {
      tasks[done - 1]->Execute(m_log);
    } catch (const std::exception& error) {
      PostJournal("CBRPBatch::Run: task %zu: %s\n", done, error.what());
      m_log.Write(L"\n");
      m_log.Write(L" failed.\n");
    } catch (...) {
      m_log.Write(L"\n");
      m_log.Write(L" failed.\n");
    }
    if (!progress) continue;
    if (doc->IsCancelled() != 0) {
      cancelled = true;
      break;
    }
    doc->CComponent::SetProgressPos(static_cast<int32_t>(static_cast<double>(done + 1) * 100.0 / count));
  }
  m_log.Close();
  if (report) report->Close();
  if (progress) doc->CComponent::SetProgressState(cancelled ? 0 : 1);
  if (loadedHere) doc->UnloadResults();
  doc->m_quiet = quiet;
  return S_OK;
}
