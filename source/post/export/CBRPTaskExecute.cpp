// The batch task run: CBRPTask::Execute and the executor of each task
// kind. Each executor sets the progress text, writes its entry to the log
// and ends it with " done.\n" or " failed.\n" (result code 0 or not).
// Features are found by the task's key in the document's map of the kind.
#include <string>

#include "common/runtime/qvutil_reg.h"
#include "common/services/rt_config.h"
#include "common/services/rt_profiler.h"
#include "hostapi/IQVReport.h"
#include "platform/com/bstr.h"
#include "post/core/CExcelThread.h"
#include "post/document/cdoc.h"
#include "post/export/CBRPLog.h"
#include "post/export/CBRPTask.h"
#include "post/plots/CQVExportOptions.h"
#include "post/plots/CQVPostPlot.h"
#include "post/render/ModelView.h"
#include "post/tasks/CParticleStudy.h"

namespace {

// Runs a single batch task: Execute picks the executor by kind, which finds what it works on,
// calls the document's operation and logs the outcome. Goals and XY plots share one sequence of
// steps and the parameter tables another, while reports, exports and particle studies have their
// own. The executors check that results are loaded but do not load them, so the batch run must do
// that first. Apart from exports, an executor returns true even when its log entry says failed.
constexpr const wchar_t* kDone = L" done.\n";
constexpr const wchar_t* kFailed = L" failed.\n";

// A named block of the diagnostic log around an executor.
class CLogBlock {
 public:
  // Begin and end are tied to the scope, so the block is also closed when an operation throws
  // through the executor.
  explicit CLogBlock(const char* caption) { rt_log_block_begin(caption); }
  ~CLogBlock() { rt_log_block_end(); }
  CLogBlock(const CLogBlock&) = delete;
  CLogBlock& operator=(const CLogBlock&) = delete;
};

// Only 0 counts as done. Any other code is a failure, even S_FALSE (1), which SUCCEEDED would
// accept; the executors therefore use a plain 1 for "could not run".
void Outcome(CDoc* doc, CBRPLog& log, HRESULT code) {
  const wchar_t* text = code == 0 ? kDone : kFailed;
  doc->CComponent::SetProgressText(text, 0);
  log.Write(text);
}

bool ResultsLoaded(const CDoc* doc) { return doc->m_resultsLoaded != 0; }

// The feature of the task's kind and key; null when the map has no entry
// or an entry without an object.
CQVPostPlot* FindTaskFeature(CDoc* doc, int32_t featureKind, const std::wstring& key) {
  return doc->FindFeature(featureKind, key.c_str());
}

// The texts of the table executors: progress text, first log line.
struct STableTexts {
  const wchar_t* progress;
  const wchar_t* title;
};

// The report library's object as IQVReport, or null.
IQVReport* ReportOf(IUnknown* object) {
  // The result carries its own reference, which the caller must release; the object passed in may
  // be released independently.
  IQVReport* report = nullptr;
  if (object != nullptr && FAILED(object->QueryInterface(IID_IQVReport, reinterpret_cast<void**>(&report))))
    report = nullptr;
  return report;
}

// The steps the goals plot and the XY plot share: the feature's entry, the
// document's operation when `canRun`, the output file and the outcome.
template <class Operation>
void RunFeatureTable(CDoc* doc, CBRPLog& log, const STableTexts& texts, CQVPostPlot* feature, bool canRun,
                     Operation&& operation) {
  doc->CComponent::SetProgressText(texts.progress, 0);
  log.Write(texts.title);
  // Without a feature the entry consists of its title and the failure, as there is no name to
  // write.
  if (feature == nullptr) return Outcome(doc, log, 1);
  log.Write(L"\t" + feature->name + L" -> ");
  const HRESULT code = canRun ? operation(feature->GetMainUnknown()) : 1;
  // Read after the operation, so a file name set by it is the one logged. The line is written
  // after a failure too.
  log.Write(feature->outputFile + L"\n");
  Outcome(doc, log, code);
}

// The spreadsheet file the parameter tables write.
std::wstring TableFileName(CDoc* doc, const CQVPostPlot* feature) {
  return CExcelThread::WrittenName(doc->MakeOutputFileName(feature->name, L"xls"));
}

// The steps the parameter tables share: the feature's entry (nothing run
// without results), `calculate` then, when it succeeds, `exportTable` on
// the feature's object, the table file and the outcome.
template <class Calculate, class ExportTable>
void RunParameterTable(CDoc* doc, CBRPLog& log, const STableTexts& texts, CQVPostPlot* feature,
                       Calculate&& calculate, ExportTable&& exportTable) {
  doc->CComponent::SetProgressText(texts.progress, 0);
  log.Write(texts.title);
  // Missing results end the entry before the feature's name is written, whereas RunFeatureTable
  // still writes name and file in that case.
  if (feature == nullptr || !ResultsLoaded(doc)) return Outcome(doc, log, 1);
  log.Write(L"\t" + feature->name + L" -> ");
  // The operations below are handed only the feature's object, so a feature not yet bound to a
  // document is bound first.
  if (feature->document == nullptr) feature->SetDoc(doc);
  IUnknown* object = feature->GetMainUnknown();
  HRESULT code = calculate(object);
  // The export is skipped after a failed calculation, so the first failing code is the one
  // reported.
  if (code == 0) code = exportTable(object);
  // This name is worked out from the feature's name, not returned by the export, so it appears in
  // the log whatever the outcome.
  log.Write(TableFileName(doc, feature) + L"\n");
  Outcome(doc, log, code);
}

}  // namespace

// A disabled task counts as success and leaves no log entry. A missing document or an unknown kind
// gives false, also without an entry. The block and profile scopes are locals, so they last until
// the executor has returned.
bool CBRPTask::Execute(CBRPLog& log) {
  if (enabled == 0) return true;
  if (document == nullptr) return false;
  switch (kind) {
    case brpReport: {
      CLogBlock block("Execute report");
      CProfileScope scope("report");
      return ExecuteReport(log);
    }
    case brpGoalsPlot: {
      CLogBlock block("Execute Goals report");
      CProfileScope scope("goals");
      return ExecuteGoalsPlot(log);
    }
    case brpXYPlot: {
      CLogBlock block("Execute XYPlot");
      CProfileScope scope("xyplot");
      return ExecuteXYPlot(log);
    }
    case brpSurfaceParams:
    case brpVolumeParams: {
      CLogBlock block("Execute Surface/vol params");
      CProfileScope scope("Surparam");
      return ExecuteParamsPlot(log);
    }
    case brpPointParams: return ExecutePointParams(log);
    case brpExportCutPlot:
    case brpExportProfile3D:
    case brpExportSurfPlot:
    case brpExportIsosurface: return ExecuteExport(log);
    case brpParticleStudy: return ExecuteParticleStudy(log);
    default: return false;
  }
}

bool CBRPTask::ExecuteReport(CBRPLog& log) {
  CDoc* doc = document;
  IUnknown* object = nullptr;
  HRESULT code = doc->GetReportObject(&object) == 0 && object != nullptr ? 0 : 1;
  IQVReport* report = ReportOf(object);
  // `report` holds a reference of its own, so the plain object can go at once.
  if (object != nullptr) object->Release();
  doc->CComponent::SetProgressText(L"Creating Report ...", 0);
  log.Write(L"Creating Report:\n\t" + name);
  int16_t ready = 0;
  if (report != nullptr && SUCCEEDED(report->CanMakeDocuments(&ready)) && ready != 0) {
    const std::wstring templatePath = GetResDir() + L"\\template\\reports\\" + name;
    const std::wstring output = doc->MakeOutputFileName(1, 1, name, L"doc");
    log.Write(L" -> " + output);
    // The input data report asks for no results and is made without them; the other reports need
    // them loaded.
    if ((GetNeeds() & brpNeedFullResults) == 0 || ResultsLoaded(doc)) {
      const qv::Bstr templateText(templatePath), outputText(output);
      code = report->MakeDocument(templateText.get(), outputText.get(), 1, 0);
    }
  }
  if (report != nullptr) report->Release();
  log.Write(L"\n");
  Outcome(doc, log, code);
  return true;
}

bool CBRPTask::ExecuteGoalsPlot(CBRPLog& log) {
  CDoc* doc = document;
  // Either flag is enough: GetNeeds asks only for goal results here, so a goals plot can run
  // without the full results the XY plot insists on.
  const bool canRun = ResultsLoaded(doc) || doc->m_resultsDataLoaded != 0;
  RunFeatureTable(doc, log, {L"Creating Goals plot ...", L"Creating Goals plot:\n"},
                  FindTaskFeature(doc, qvPostFeatureGoals, key), canRun,
                  [&](IUnknown* feature) { return doc->PlotGoals(feature); });
  return true;
}

bool CBRPTask::ExecuteXYPlot(CBRPLog& log) {
  CDoc* doc = document;
  RunFeatureTable(doc, log, {L"Creating XY-plot ...", L"Creating XY plot:\n"},
                  FindTaskFeature(doc, qvPostFeatureXYPlot, key), ResultsLoaded(doc),
                  [&](IUnknown* feature) { return doc->ExportXYPlot(feature); });
  return true;
}

bool CBRPTask::ExecuteParamsPlot(CBRPLog& log) {
  CDoc* doc = document;
  // Surface and volume tasks differ only in their texts and in the map searched; the document's
  // operations are the same for both.
  const bool surface = kind == brpSurfaceParams;
  const STableTexts texts = surface ? STableTexts{L"Creating surface parameters plot ...",
                                                  L"Creating surface parameters plot:\n"}
                                    : STableTexts{L"Creating volume parameters plot ...",
                                                  L"Creating volume parameters plot:\n"};
  RunParameterTable(
      doc, log, texts, FindTaskFeature(doc, surface ? qvPostFeatureSurfParams : qvPostFeatureVolumeParams, key),
      [&](IUnknown* object) { return doc->CalculateParameters(object); },
      [&](IUnknown* object) { return doc->ExportParametersTable(object); });
  return true;
}

// Follows the same steps as the surface and volume tables, but with the document's point
// operations for calculating and exporting.
bool CBRPTask::ExecutePointParams(CBRPLog& log) {
  CDoc* doc = document;
  RunParameterTable(
      doc, log, {L"Creating point parameters plot ...", L"Creating point parameters plot:\n"},
      FindTaskFeature(doc, qvPostFeaturePointParams, key),
      [&](IUnknown* object) { return doc->RunPointTable0(object); },
      [&](IUnknown* object) { return doc->ExportPointTable(object); });
  return true;
}

bool CBRPTask::ExecuteExport(CBRPLog& log) {
  struct SExportKind {
    int32_t featureKind;
    const char* profilerName;
    const wchar_t* title;
  };
  static constexpr SExportKind kKinds[] = {
      {qvPostFeatureCutPlot, "qvPostFeatureCutPlot", L"Exporting cut plot:\n\t"},
      {qvPostFeatureProfile3D, "qvPostFeatureProfile3D", L"Exporting 3D-profile plot:\n\t"},
      {qvPostFeatureSurfPlot, "qvPostFeatureSurfPlot", L"Exporting surface plot:\n\t"},
      {qvPostFeatureIsosurface, "Isosurface", L"Exporting isosurface plot:\n\t"},
  };
  CDoc* doc = document;
  // The rows must follow the order of the task kinds from cut plot to isosurface: a surface plot
  // (8) takes row 8 - 6 = 2. Execute lets only these four kinds through; any other would index
  // outside the table.
  const SExportKind& row = kKinds[kind - brpExportCutPlot];
  CQVPostPlot* feature = nullptr;
  CQVExportOptions* settings = nullptr;
  std::wstring featureName = L"Isosurface";
  // Isosurface settings come from the model view, and the key is not used. `feature` stays null,
  // so the export gets a null object and is told what to do by the feature kind and settings.
  if (kind == brpExportIsosurface) {
    if (CModelView* view = doc->GetModelView()) settings = view->m_isosurfaceExportOptions;
  } else {
    feature = FindTaskFeature(doc, row.featureKind, key);
    if (feature != nullptr) settings = feature->exportOptions;
    featureName = feature != nullptr ? feature->name : std::wstring();
  }
  doc->CComponent::SetProgressText(row.title, 0);
  log.Write(row.title + featureName);
  if (settings == nullptr) {
    log.Write(L"\n");
    Outcome(doc, log, 1);
    return false;
  }
  // The export settings stay alive across the export, which releases the
  // references it is handed.
  settings->AddRef();
  log.Write(L" -> ");
  HRESULT code = 1;
  if (ResultsLoaded(doc)) {
    CLogBlock block("Execute ExportFeature");
    rt_profile_begin(row.profilerName);
    IUnknown* object = feature != nullptr ? feature->GetMainUnknown() : nullptr;
    if (object != nullptr) object->AddRef();
    // This second reference is the one the export uses up; the first keeps the settings valid for
    // the file name below.
    settings->AddRef();
    code = doc->ExportFeature(row.featureKind, object, settings);
    rt_profile_end(row.profilerName);
  }
  BSTR file = nullptr;
  // Asked for even when nothing was exported, so a failed entry still names its target file.
  settings->GetFileName(static_cast<IPostDoc*>(doc), &file);
  log.Write(qv::bstr_to_wstring(file) + L"\n");
  SysFreeString(file);
  settings->Release();
  Outcome(doc, log, code);
  return code == 0;
}

bool CBRPTask::ExecuteParticleStudy(CBRPLog& log) {
  CDoc* doc = document;
  doc->CComponent::SetProgressText(L"Running particle study ...", 0);
  log.Write(L"Running particle study:\n");
  CParticleStudy* study = doc->FindParticleStudy(key);
  // The failure is logged before the study's name is used, since there may be no study at all.
  if (study == nullptr || !ResultsLoaded(doc)) {
    Outcome(doc, log, 1);
    return true;
  }
  log.Write(L"\t" + study->name);
  HRESULT code = 0;
  // The study must be the active one before it runs. One that is already active is not activated
  // again, and a failed activation skips the run and becomes the task's outcome.
  if (study != doc->ActiveParticleStudy()) code = doc->OnActivateFeature(qvPostFeatureParticleStudy, qv::bstr_from_wstring(key));
  if (code == 0) code = study->Run();
  log.Write(L"\n");
  Outcome(doc, log, code);
  return true;
}
