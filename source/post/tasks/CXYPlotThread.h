// CXYPlotThread: XY data along curve-like host entities (reference curves
// and edges): each curve segment is tessellated into a polyline in model
// coordinates, points are added where a polyline crosses the loaded
// results' box, polylines that touch are chained, one results-library
// request is made per polyline, and the values go to the workbook, one
// two-column block per piece and parameter. Never started as a thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "post/core/CExcelThread.h"
#include "post/core/CPointChain.h"
#include "post/geometry/Transform.h"
#include "post/tasks/CParamTableThread.h"

class CDoc;
class CQVPostXYPlot;
struct IHostCurveSegment;
struct IUnknown;

class CXYPlotThread : public CExcelThread {
 public:
  // With `mesh` null the document's results give the results box and the
  // tessellation step.
  CXYPlotThread(CDoc* doc, CQVPostXYPlot* plot, IUnknown* entity, double factor, int32_t option,
                ISketchMesh* mesh = nullptr);
  ~CXYPlotThread() override;
  CXYPlotThread(const CXYPlotThread&) = delete;
  CXYPlotThread& operator=(const CXYPlotThread&) = delete;

  void SetName(const std::wstring& name) { m_name = name; }
  // Samples, chains and keeps the polylines; 1 in every case.
  int Prepare();
  // One request per polyline of two or more points; the number made.
  int BuildRequests();
  std::vector<std::unique_ptr<SXYRequest>>& Requests() { return m_requests; }
  // 1 when everything written succeeded; 0 when the spreadsheet is not
  // reachable, the workbook does not open or a write fails.
  int Export(bool isLast, std::wstring& workbookName);
  void FreeRequests() { m_requests.clear(); }

  size_t SegmentCount() const { return m_segments.size(); }
  const CPointChainLists& Polylines() const { return m_lists; }

  // --- the steps, as tests drive them ---
  // Crossings of the segment a-b (model coordinates) with the results box,
  // ordered by t; their count.
  int ClipSegment(const double a[3], const double b[3], double points[2][3], double t[2]);
  // False when a segment could not be tessellated (nothing is kept).
  bool SampleCurves(CPointChainList* list);
  static void ChainPolylines(CPointChainList* list);

 private:
  bool Tessellate(IHostCurveSegment* segment, std::vector<SChainPoint>* points);
  int WriteParameter(const std::wstring& id, const std::wstring& templatePath, const std::wstring& title,
                     std::wstring& workbookName, int k);

  CDoc* m_doc;
  CQVPostXYPlot* m_plot;
  ISketchMesh* m_mesh;
  std::unique_ptr<ISketchMesh> m_ownMesh;
  std::vector<IHostCurveSegment*> m_segments;
  std::wstring m_name;
  double m_factor;
  int32_t m_option;
  double m_arcLength = 0.0;
  TTransform m_toModel;
  TTransform m_ownSystem;
  CPointChainLists m_lists;
  std::vector<std::unique_ptr<SXYRequest>> m_requests;
};
