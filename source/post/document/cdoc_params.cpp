// The document's entry points of the parameter tasks: the point
// parameters (kind 6) evaluated and given points inline, and their table
// written on a thread of its own; the surface and volume parameters (kinds
// 2 and 3) evaluated inline and their table written on a thread of its own.
#include <new>

#include "post/core/CExcelThread.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostParamsPlot.h"
#include "post/plots/CQVPostPointParamsPlot.h"
#include "post/tasks/CPointParamsThread.h"
#include "post/tasks/CPointTableThread.h"
#include "post/tasks/CSPCalculator.h"
#include "post/tasks/CSPTableThread.h"

namespace {

// The feature record behind a feature interface; null for another class.
template <class Feature>
Feature* FeatureOf(IUnknown* object) {
  IQVPostFeature* primary = nullptr;
  if (FAILED(object->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&primary))) || primary == nullptr)
    return nullptr;
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  primary->Release();
  return dynamic_cast<Feature*>(plot);
}

// Runs a task inline: S_OK when its run answered 0.
template <class Task>
HRESULT RunInline(Task* task) {
  if (task == nullptr) return E_OUTOFMEMORY;
  const int code = task->Run();
  delete task;
  return CWorkerThread::ExitCodeResult(static_cast<DWORD>(code));
}

// Starts a table task and waits, pumping, for its end: S_OK for exit code 0.
HRESULT RunOnThread(CExcelThread* task) {
  if (task == nullptr) return E_OUTOFMEMORY;
  if (!task->CreateThread()) {
    delete task;
    return S_FALSE;
  }
  return CWorkerThread::ExitCodeResult(task->WaitForEndPumping());
}

}  // namespace

HRESULT CDoc::RunPointTable0(IUnknown* feature) {  // slot 75
  if (feature == nullptr) return E_POINTER;
  return RunInline(new (std::nothrow) CPointParamsThread(this, FeatureOf<CQVPostPointParamsPlot>(feature),
                                                         CPointParamsThread::kEvaluate));
}

HRESULT CDoc::RunPointTable1(IUnknown* feature) {  // slot 77
  if (feature == nullptr) return E_POINTER;
  return RunInline(new (std::nothrow) CPointParamsThread(this, FeatureOf<CQVPostPointParamsPlot>(feature),
                                                         CPointParamsThread::kFromReferences));
}

HRESULT CDoc::RunPointTable2(IUnknown* feature) {  // slot 78
  if (feature == nullptr) return E_POINTER;
  return RunInline(new (std::nothrow) CPointParamsThread(this, FeatureOf<CQVPostPointParamsPlot>(feature),
                                                         CPointParamsThread::kFromClipboard));
}

HRESULT CDoc::ExportPointTable(IUnknown* feature) {  // slot 76
  if (feature == nullptr) return E_POINTER;
  CQVPostPointParamsPlot* plot = FeatureOf<CQVPostPointParamsPlot>(feature);
  auto* task = new (std::nothrow) CPointTableThread(this, plot);
  if (task == nullptr) return E_OUTOFMEMORY;
  task->SetQuiet(m_quiet != 0);
  if (plot != nullptr) task->SetSavePath(CExcelThread::WrittenName(MakeOutputFileName(plot->name, L"xls")));
  return RunOnThread(task);
}

HRESULT CDoc::CalculateParameters(IUnknown* plot) {  // slot 68
  if (plot == nullptr) return E_POINTER;
  return RunInline(new (std::nothrow) CSPCalculator(this, FeatureOf<CQVPostParamsPlot>(plot)));
}

HRESULT CDoc::ExportParametersTable(IUnknown* plot) {  // slot 69
  if (plot == nullptr) return E_POINTER;
  CQVPostParamsPlot* feature = FeatureOf<CQVPostParamsPlot>(plot);
  auto* task = new (std::nothrow) CSPTableThread(this, feature);
  if (task == nullptr) return E_OUTOFMEMORY;
  task->SetQuiet(m_quiet != 0);
  if (feature != nullptr) task->SetSavePath(CExcelThread::WrittenName(MakeOutputFileName(feature->name, L"xls")));
  return RunOnThread(task);
}
