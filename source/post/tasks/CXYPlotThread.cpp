/*
 * Follows a host edge or reference curve from its segments to workbook columns. The constructor
 * gathers the segments and the component placement, Prepare samples the segments and chains them
 * into m_lists, BuildRequests turns those chains into m_requests, and Export writes the requests
 * that exist by then, so the calls belong in that order. The name must be set before Prepare
 * because each polyline copies it while being sampled. Sampling works in model coordinates
 * throughout; the component's own system returns only when Export picks an abscissa.
 */
#include "post/tasks/CXYPlotThread.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "hostapi/IHostComponent.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostSketch.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/tasks/TaskVectors.h"
#include "post/tasks/XYWorkbookBlocks.h"

namespace {

// Ten times the double epsilon; ClipSegment hands it over negated.
constexpr double kAxisEpsilon = 2.220446049250313e-15;

// The result carries a reference that the caller must release. T has to be the interface iid
// names, since the cast from void* checks nothing.
template <class T>
T* Query(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(iid, &out))) return nullptr;
  return static_cast<T*>(out);
}

double Distance(const SChainPoint& a, const double b[3]) {
  return std::sqrt((a.x - b[0]) * (a.x - b[0]) + (a.y - b[1]) * (a.y - b[1]) + (a.z - b[2]) * (a.z - b[2]));
}

SChainPoint PointAt(const double p[3], double distance, uint8_t flag) {
  SChainPoint point;
  point.x = p[0], point.y = p[1], point.z = p[2];
  point.distance = distance;
  point.flag = flag;
  return point;
}

}  // namespace

CXYPlotThread::CXYPlotThread(CDoc* doc, CQVPostXYPlot* plot, IUnknown* entity, double factor, int32_t option,
                             ISketchMesh* mesh)
    : m_doc(doc), m_plot(plot), m_mesh(mesh), m_factor(factor), m_option(option) {
  // A mesh passed in is only borrowed and must outlive this object; one made here is owned by
  // m_ownMesh. Later code uses m_mesh in both cases.
  if (m_mesh == nullptr) {
    m_ownMesh = MakeDocSketchMesh(doc);
    m_mesh = m_ownMesh.get();
  }
  // The entity's placement: its component's transform.
  IHostEntity* asEntity = Query<IHostEntity>(entity, IID_IHostEntity);
  // Starts null so that the release below is right at whichever step the chain of calls stops.
  // Without a transform, m_toModel and m_ownSystem keep their default values.
  IHostComponent* component = nullptr;
  double array[16];
  if (asEntity != nullptr && asEntity->GetComponent(&component) == S_OK && component != nullptr &&
      component->GetTransform(array) == S_OK) {
    m_toModel = TransformRecFromHostArray(array);
    ComputeRefCoordinateSystem(m_toModel, &m_ownSystem);
  }
  if (component != nullptr) component->Release();
  if (asEntity != nullptr) asEntity->Release();
  // One curve, or the segments of a reference curve in order.
  if (IHostCurveSegment* single = Query<IHostCurveSegment>(entity, IID_IHostCurveSegment)) {
    // The reference gained by the query moves into m_segments and is given back by the destructor.
    m_segments.push_back(single);
    return;
  }
  IHostFeature* feature = Query<IHostFeature>(entity, IID_IHostFeature);
  IUnknown* object = nullptr;
  IHostReferenceCurve* curve = nullptr;
  if (feature != nullptr && feature->GetSpecificFeature(&object) == S_OK)
    curve = Query<IHostReferenceCurve>(object, IID_IHostReferenceCurve);
  IHostCurveSegment* segment = nullptr;
  if (curve != nullptr && curve->GetFirstSegment(&segment) != S_OK) segment = nullptr;
  // Each segment's reference passes to m_segments, so none is released here. A failing GetNext
  // ends the walk and keeps the segments found so far.
  while (segment != nullptr) {
    m_segments.push_back(segment);
    IHostCurveSegment* next = nullptr;
    if (segment->GetNext(&next) != S_OK) next = nullptr;
    segment = next;
  }
  if (curve != nullptr) curve->Release();
  if (object != nullptr) object->Release();
  if (feature != nullptr) feature->Release();
}

CXYPlotThread::~CXYPlotThread() {
  for (IHostCurveSegment* segment : m_segments) segment->Release();
}

int CXYPlotThread::Prepare() {
  auto list = std::make_unique<CPointChainList>();
  // If any segment fails, the list is dropped and m_lists stays as it was. A further successful
  // call adds another list beside the earlier ones.
  if (SampleCurves(list.get())) {
    ChainPolylines(list.get());
    m_lists.push_back(std::move(list));
  }
  return 1;
}

// The segment's points at equal parameter steps, as many as its length
// takes at the sampling step, in model coordinates.
bool CXYPlotThread::Tessellate(IHostCurveSegment* segment, std::vector<SChainPoint>* points) {
  IHostCurve* curve = nullptr;
  double t0 = 0.0, t1 = 0.0, length = 0.0;
  // The order matters: GetLength needs both the curve and the range filled in by the calls before
  // it.
  const bool measured = segment->GetCurve(&curve) == S_OK && curve != nullptr &&
                        segment->GetParameterRange(&t0, &t1) == S_OK && curve->GetLength(t0, t1, &length) == S_OK;
  if (curve != nullptr) curve->Release();
  const double step = m_factor * m_mesh->SmallestCellEdge(nullptr);
  // Written as !(step > 0.0) so that a NaN step is refused along with zero and negative ones.
  if (!measured || !(step > 0.0) || !std::isfinite(step) || !std::isfinite(length)) return false;
  // Length 1.0 at step 0.3 gives ceil(3.33) = 4 intervals, hence five points; a zero length still
  // gives one interval. Clamping while still a double keeps the cast below in range, and the upper
  // bound caps the points at kMaxSegmentPoints.
  const double intervals = std::clamp(std::ceil(length / step), 1.0, static_cast<double>(CParamTableThread::kMaxSegmentPoints - 1));
  const int64_t k = static_cast<int64_t>(intervals);
  for (int64_t j = 0; j <= k; ++j) {
    double p[3], model[3];
    if (segment->Evaluate(t0 + static_cast<double>(j) * (t1 - t0) / static_cast<double>(k), p) != S_OK) return false;
    TransformPoint(model, p, m_toModel);
    // Distance and flag are placeholders; SampleCurves works out the final ones.
    points->push_back(PointAt(model, 0.0, 0));
  }
  return true;
}

bool CXYPlotThread::SampleCurves(CPointChainList* list) {
  for (size_t s = 0; s < m_segments.size(); ++s) {
    std::vector<SChainPoint> sampled;
    // Polylines of earlier segments may already be in the list, so a caller that gets false has to
    // discard it, as Prepare does.
    if (!Tessellate(m_segments[s], &sampled)) return false;
    auto polyline = std::make_unique<CPointChain>();
    polyline->name = m_name;
    // Distances restart at zero for each segment.
    m_arcLength = 0.0;
    for (size_t j = 0; j < sampled.size(); ++j) {
      const double here[3] = {sampled[j].x, sampled[j].y, sampled[j].z};
      if (j > 0) {
        const SChainPoint& from = sampled[j - 1];
        const double there[3] = {from.x, from.y, from.z};
        double c[2][3], t[2];
        const int n = ClipSegment(there, here, c, t);
        // Crossings go in before the end sample, keeping the points in order of distance.
        // m_arcLength must still be the distance at `from` here: with 2.0 there and a crossing 0.5
        // further on, the crossing gets 2.5 and flag 1. Only afterwards is the whole step added.
        for (int i = 0; i < n; ++i) polyline->points.push_back(PointAt(c[i], m_arcLength + Distance(from, c[i]), 1));
        m_arcLength += Distance(from, here);
      }
      polyline->points.push_back(PointAt(here, m_arcLength, 0));
    }
    list->Append(std::move(polyline));
  }
  return true;
}

int CXYPlotThread::ClipSegment(const double a[3], const double b[3], double points[2][3], double t[2]) {
  double box[6];
  m_mesh->DomainBox(box);
  // Only points strictly inside the box are inside here.
  return ChordBoxCrossings(box, a, b, -kAxisEpsilon, points, t);
}

void CXYPlotThread::ChainPolylines(CPointChainList* list) {
  // Empty and already closed polylines take no part in joining.
  auto open = [](const CPointChain& c) { return !c.points.empty() && !c.points.front().IsSame(c.points.back()); };
  // A join can bring new ends together or close a chain, so the search is repeated until it
  // reports nothing more to join.
  while (list->JoinFirstMeeting(open)) {
  }
}

int CXYPlotThread::BuildRequests() {
  if (m_plot == nullptr) return 0;
  double box[6];
  m_mesh->DomainBox(box);
  int made = 0;
  for (const auto& list : m_lists)
    for (const auto& polyline : list->chains)
      if (polyline->points.size() >= 2) {
        // Requests are added to those already held; FreeRequests empties them. The returned count
        // covers this call alone.
        m_requests.push_back(MakeXYRequest(*polyline, *m_plot, m_option, box));
        ++made;
      }
  return made;
}

int CXYPlotThread::Export(bool isLast, std::wstring& workbookName) {
  if (m_plot == nullptr || m_doc == nullptr) return 0;
  try {
    if (Connect() == 0) return 0;
    Show();
    const std::wstring templatePath = XYTemplatePath();
    std::wstring folder;
    const std::wstring title = XYWorkbookTitle(m_doc, &folder);
    // Abscissas 1 to 3 in the reference's own system, 4 to 6 in the
    // model's (the plot's own system is the global one in this build).
    auto abscissa = [this](const double* p, double length) {
      // Choice 2 gives the local y, choice 5 the model y and choice 7 the distance along the
      // polyline; any other value outside 1 to 7 gives 0.
      const int32_t choice = m_plot->xyMode;
      if (choice >= 1 && choice <= 3) {
        double local[3];
        TransformPoint(local, p, m_ownSystem);
        return local[choice - 1];
      }
      if (choice >= 4 && choice <= 6) return p[choice - 4];
      return choice == 7 ? length : 0.0;
    };
    int ok = 1;
    int k = 0;
    for (const std::wstring& id : m_plot->parameterNames) {
      SXYParameter parameter;
      // An id that cannot be looked up is skipped without advancing k, so k numbers only the
      // parameters written.
      if (!LookupXYParameter(m_doc, id, &parameter)) continue;
      const std::wstring heading = parameter.name + L" (" + m_doc->GetUnitNameText(parameter.unitKind) + L")";
      if (StartXYParameter(*this, templatePath, workbookName, title, heading) == 0) return 0;
      // A failed block clears ok but does not stop the remaining ones from being written.
      for (const auto& request : m_requests)
        ok &= WriteXYBlocks(*this, m_doc, *request, k, m_plot->xyMode, parameter.unitKind, abscissa);
      ++k;
    }
    // The macro and the save wait for the last export, and the save comes second so that the file
    // includes what the macro did.
    if (isLast) {
      ok &= RunMacro(workbookName, L"DisplayData", folder, 0);
      if (IsQuiet() && !SavePath().empty()) SaveAs(SavePath());
    }
    CloseIfQuiet();
    return ok;
  } catch (const CDispatchException& error) {
    ReportError(error);
    return 0;
  }
}
