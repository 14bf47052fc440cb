// The XY plot's workbook (IPostDoc first table, 12): every sketch
// reference through a CParamTableThread, every curve or edge reference
// through a CXYPlotThread, all into one workbook; and the module's export
// that fills an XY plot for the host's script line.
#include <algorithm>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "common/runtime/qvutil_msg.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/document/post_xy_lines.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/plots/CRefItem.h"
#include "post/tasks/CParamTableThread.h"
#include "post/tasks/CXYPlotThread.h"

namespace {

constexpr int32_t kSketchReference = 2;
constexpr unsigned kFailedText = 77;

// The reference that QueryInterface adds is released before the return, so the caller gets a
// borrowed pointer that is good only while `object` itself is held. The cast steps back from the
// interface to the plot base, and the dynamic_cast then turns a feature of another class into
// null. A null `object` also gives null.
CQVPostXYPlot* XYPlotBehind(IUnknown* object) {
  IQVPostFeature* primary = nullptr;
  if (object == nullptr ||
      FAILED(object->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&primary))) || primary == nullptr)
    return nullptr;
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  primary->Release();
  return dynamic_cast<CQVPostXYPlot*>(plot);
}

// These two types are served by CXYPlotThread. ExportXYPlot leaves out a reference whose type is
// neither one of them nor kSketchReference.
bool IsCurveReference(int32_t type) { return type == 3 || type == 9; }

// Evaluates every request; the number evaluated (all of them, or up to
// and including the first that failed).
size_t EvaluateRequests(CFieldLink* link, std::vector<std::unique_ptr<SXYRequest>>& requests, bool* allDone) {
  *allDone = link != nullptr && link->get_XY_Plot != nullptr && !requests.empty();
  // An empty request list counts as not done, just like a missing library entry, so a reference
  // that yields no requests is reported as failed.
  size_t evaluated = 0;
  if (!*allDone) return 0;
  for (auto& request : requests) {
    // Counted before the call so that the failing request is included: when the third of five
    // fails, the answer is 3 and FreeRequests covers indexes 0 to 2.
    ++evaluated;
    if (link->get_XY_Plot(&request->xy) != 1) {
      *allDone = false;
      break;
    }
  }
  return evaluated;
}

// Hands the first `evaluated` results back to the library. It reads the requests themselves, so it
// has to run before the task drops them with its own FreeRequests.
void FreeRequests(CFieldLink* link, std::vector<std::unique_ptr<SXYRequest>>& requests, size_t evaluated) {
  for (size_t i = 0; i < evaluated && link != nullptr && link->FREE_XY_Plot != nullptr; ++i)
    link->FREE_XY_Plot(&requests[i]->xy);
}

}  // namespace

// One reference of the plot: the task made, evaluated and exported; false
// when a step failed.
template <class Task>
bool CDoc::ExportXYReference(CQVPostXYPlot* plot, Task& task, bool last, std::wstring& workbook) {
  task.SetQuiet(m_quiet != 0);
  task.SetAutoClose(last ? 1 : 0);
  bool done = false;
  size_t evaluated = 0;
  // The two task classes name their steps differently. The choice is made at compile time because
  // each class need only have the methods of its own branch.
  if constexpr (std::is_same_v<Task, CParamTableThread>) {
    task.Evaluate();
    task.MakeRequests();
  } else {
    task.Prepare();
    task.BuildRequests();
  }
  evaluated = EvaluateRequests(m_fieldLink, task.Requests(), &done);
  bool ok = done;
  if (done) {
    // Reached only when every request was evaluated, so a failed evaluation leaves the outputFile
    // of the plot as it was.
    const std::wstring path = CExcelThread::WrittenName(MakeOutputFileName(plot->name, L"xls"));
    task.SetSavePath(path);
    int written = 0;
    if constexpr (std::is_same_v<Task, CParamTableThread>) written = task.ExportToExcel(last, workbook);
    else written = task.Export(last, workbook);
    ok = written != 0;
    plot->outputFile = path;
    // The plot handed in can be a different object from the feature the document keeps under the
    // same identifier, so the path is recorded in both.
    if (CQVPostPlot* stored = FindFeature(qvPostFeatureXYPlot, plot->identifier.c_str())) stored->outputFile = path;
  }
  // Runs after a failure too, since none of the steps above returns early. The library's results
  // go first, then the requests that hold them.
  FreeRequests(m_fieldLink, task.Requests(), evaluated);
  task.FreeRequests();
  return ok;
}

HRESULT CDoc::ExportXYPlot(IUnknown* object) {
  if (object == nullptr) return E_POINTER;
  CQVPostXYPlot* plot = XYPlotBehind(object);
  if (plot == nullptr) return E_INVALIDARG;
  // The former value is kept and put back at the end, so a call made while the document is already
  // busy does not clear the mark.
  const int32_t busy = std::exchange(m_busy, 1);
  BeginPlotEvaluation(plot);
  std::vector<CRefItem*> items;
  // The usable references are gathered before the loop so that the last of them is known. With
  // types 2, 5 and 3 in the plot, two are kept and the one of type 3 is the last.
  for (int32_t i = 0; i < plot->references.GetSize(); ++i)
    if (CRefItem* ref = plot->references[i];
        ref != nullptr && (ref->refType == kSketchReference || IsCurveReference(ref->refType)))
      items.push_back(ref);
  bool failed = items.empty();
  // Declared outside the loop and passed by reference to each export, which is how the references
  // after the first reach the same workbook.
  std::wstring workbook;
  const double factor = CParamTableThread::ResolutionFactor(plot->xyFractionA);
  for (size_t i = 0; i < items.size(); ++i) {
    CRefItem* ref = items[i];
    const bool last = i + 1 == items.size();
    if (!ref->IsBound()) {
      IUnknown* entity = nullptr;
      if (CComponent::GetEntityByName(&entity, ref->entityKey) == 0 || entity == nullptr) continue;
      ref->SetBoundEntity(entity);
    }
    bool ok = false;
    if (ref->refType == kSketchReference) {
      CParamTableThread task(this, plot, ref->boundEntity, factor, plot->showBoundaryLayer);
      task.SetSketchName(ref->displayName);
      ok = ExportXYReference(plot, task, last, workbook);
    } else {
      CXYPlotThread task(this, plot, ref->boundEntity, factor, plot->showBoundaryLayer);
      task.SetName(ref->displayName);
      ok = ExportXYReference(plot, task, last, workbook);
    }
    // A failure is journalled and remembered, but the loop goes on with the remaining references.
    // The final S_FALSE therefore means that at least one failed, not that nothing was written,
    // and a plot without usable references gives it too.
    if (!ok) {
      failed = true;
      PostJournal("%s", ("CDoc::ExportXYPlot: the values along \"" + qv::to_utf8(ref->displayName) +
                   "\" could not be made\n")
                      .c_str());
      if (m_quiet == 0) {
        CPostResScope scope;
        MessageBoxFW(L"%ls", LoadPostString(kFailedText).c_str());
      }
    }
  }
  EndPlotEvaluation(plot);
  m_busy = busy;
  return failed ? S_FALSE : S_OK;
}

// ---- the script line's fill ----

int32_t PostXYPlotFill(IPostDoc* postDoc, IUnknown* object, const SPostXYRequest* request, wchar_t* message) {
  // Copies at most 255 characters and a terminator, so a `message` that is not null must have room
  // for 256. The answer 1 means refused; a successful fill answers 0.
  auto refuse = [message](const std::wstring& why) {
    if (message != nullptr) {
      const size_t n = std::min<size_t>(why.size(), 255);
      why.copy(message, n);
      message[n] = L'\0';
    }
    return 1;
  };
  if (postDoc == nullptr || request == nullptr || request->sketch == nullptr) return refuse(L"no document or request");
  CQVPostXYPlot* plot = XYPlotBehind(object);
  if (plot == nullptr) return refuse(L"the editor's feature is no XY plot");
  if (request->paramCount < 1 || request->params == nullptr) return refuse(L"the plot needs one parameter or more");
  // The cast is unchecked, so `postDoc` must be a CDoc.
  CDoc* doc = static_cast<CDoc*>(postDoc);
  IUnknown* entity = nullptr;
  if (doc->CComponent::GetEntityByName(&entity, request->sketch) == 0 || entity == nullptr)
    return refuse(L"the model has no sketch \"" + std::wstring(request->sketch) + L"\"");
  // All refusals lie above this point, so a refused request leaves the plot unchanged.
  plot->SetDoc(doc);
  if (request->name != nullptr) plot->name = request->name;
  // A negative resolution keeps the plot's own value, and one above 1 is capped: 1.7 is stored as
  // 1.0.
  if (request->resolution >= 0.0) plot->xyFractionA = std::min(request->resolution, 1.0);
  plot->parameterNames.clear();
  // Repeated names are dropped and the first occurrence keeps its place: A, B, A becomes A, B.
  for (int32_t i = 0; i < request->paramCount; ++i)
    if (std::find(plot->parameterNames.begin(), plot->parameterNames.end(), request->params[i]) ==
        plot->parameterNames.end())
      plot->parameterNames.emplace_back(request->params[i]);
  CRefItem* held = nullptr;
  // A reference already found under the sketch's name is only bound again, not added a second
  // time. References to other sketches stay in the plot.
  if (plot->references.FindById(request->sketch, &held) == 1) {
    held->SetBoundEntity(entity);
    return 0;
  }
  CRefItem* ref = CRefItem::CreateObject();
  ref->refType = kSketchReference;
  ref->entityKey = request->sketch;
  ref->displayName = request->sketch;
  ref->SetBoundEntity(entity);
  plot->references.Add(ref);
  return 0;
}
