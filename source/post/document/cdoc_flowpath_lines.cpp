// The module's exports for the host's `OnFlowPathNew` line (see
// post_flowpath_lines.h).
#include <algorithm>
#include <string>

#include "common/mesh/3d_mesh.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/document/post_flowpath_lines.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/tasks/CTrajectoryOutputThread.h"
#include "postapi/IQVPostPlot.h"

namespace {

// Fills a flow-trajectories plot from a request, asks the loaded results about a point or the
// domain, and runs a trajectory output. Filling works on the object it is handed, while output
// looks its plot up in the document by key. The return codes differ: filling gives 0 for success,
// the domain query gives 1, and the point query gives -1 when it cannot ask.
CDoc* DocOf(IPostDoc* doc) { return static_cast<CDoc*>(doc); }

// Returns 1 so that a caller can return the refusal directly. The text is cut to fit its
// terminator: with size 8, "no start point" becomes "no star" and the zero goes to index 7.
int32_t Refuse(const std::wstring& why, wchar_t* message, int32_t size) {
  if (message != nullptr && size > 0) {
    const size_t n = std::min(why.size(), static_cast<size_t>(size - 1));
    why.copy(message, n);
    message[n] = L'\0';
  }
  return 1;
}

CQVPostFlowTrajPlot* TrajectoriesBehind(IUnknown* object) {
  IQVPostFeature* primary = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IQVPostFeature, reinterpret_cast<void**>(&primary))) ||
      primary == nullptr)
    return nullptr;
  auto* plot = static_cast<CQVPostPlot*>(static_cast<CPostDispatch<IQVPostFeature>*>(primary));
  // The returned plot carries no reference of its own; it stays valid only while the caller's
  // object is held.
  primary->Release();
  return dynamic_cast<CQVPostFlowTrajPlot*>(plot);
}

}  // namespace

int32_t PostFlowPathFill(IPostDoc* postDoc, IUnknown* object, const SPostFlowPathRequest* request, wchar_t* message,
                         int32_t size) {
  // All checks come before the first write, so a refused request leaves the plot as it was.
  if (postDoc == nullptr || request == nullptr) return Refuse(L"no document or request", message, size);
  CQVPostFlowTrajPlot* plot = TrajectoriesBehind(object);
  if (plot == nullptr) return Refuse(L"the editor's feature is no flow-trajectories plot", message, size);
  if (request->count < 1 || request->points == nullptr) return Refuse(L"no start point", message, size);
  if (request->style < 0 || request->style > 5 || request->direction < 0 || request->direction > 2)
    return Refuse(L"a style 0 to 5 and a direction 0 to 2", message, size);
  if (request->name != nullptr && request->name[0] != L'\0') plot->name = request->name;
  plot->PutSourceMode(1);
  for (int32_t k = 0; k < request->count; ++k) {
    // Each point takes three consecutive doubles, so point 2 starts at value 6.
    LONG index = 0;
    plot->AddPointItem(request->points + 3 * k, 0, &index);
  }
  plot->drawStyle = request->style;
  plot->trajOption = request->direction;
  plot->trajMode = 0;
  plot->parameterNames.clear();
  for (int32_t k = 0; request->params != nullptr && k < request->paramCount; ++k)
    plot->parameterNames.emplace_back(request->params[k]);
  return 0;
}

int32_t PostFlowPathLocate(IPostDoc* postDoc, const double point[3], double box[6]) {
  CFieldLink* link = postDoc != nullptr ? DocOf(postDoc)->GetFieldLink() : nullptr;
  if (link == nullptr || link->get_brick_is_inflow == nullptr || !DocOf(postDoc)->AreResultsLoaded()) return -1;
  // Zeroed first, so the box gets zeros if the lookup writes no bounds. The early return of -1
  // leaves the box untouched.
  SPointLookup cell{};
  const int32_t found = link->get_brick_is_inflow(point, &cell);
  std::copy(cell.bounds, cell.bounds + 6, box);
  return found;
}

int32_t PostFlowPathDomain(IPostDoc* postDoc, double box[6]) {
  CFieldLink* link = postDoc != nullptr ? DocOf(postDoc)->GetFieldLink() : nullptr;
  const double* domain = link != nullptr && link->get_a_arr != nullptr ? link->get_a_arr() : nullptr;
  if (domain == nullptr || !DocOf(postDoc)->AreResultsLoaded()) return 0;
  std::copy(domain, domain + 6, box);
  return 1;
}

int32_t PostFlowPathOutput(IPostDoc* postDoc, const wchar_t* key, int32_t mode, const wchar_t* file) {
  if (postDoc == nullptr || key == nullptr) return 0;
  CDoc* doc = DocOf(postDoc);
  CQVPostPlot* plot = doc->FindFeature(CQVPostFlowTrajPlot::kKind, key);
  if (plot == nullptr) return 0;
  return RunTrajectoryOutput(doc, plot->GetMainUnknown(), mode, file != nullptr ? file : L"");
}
