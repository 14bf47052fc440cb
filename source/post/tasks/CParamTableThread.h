// CParamTableThread: XY data along the curves of a host sketch. The object
// reads the sketch's segments (lines, arcs, circles, ellipses, splines,
// parabolas), samples each into a curve of points in model coordinates
// with a step that follows the mesh (the smallest edge of the cell a
// point lies in, times the resolution factor), adds a point wherever a
// curve crosses the computational domain's box, joins curves whose ends
// meet, makes one results-library request per curve and writes the
// returned values into a workbook, one two-column block per piece of
// curve and parameter. Without a plot it only gives evenly spaced points
// of the sketch, for drawing. Never started as a thread: its user
// constructs it, calls it and destroys it on its own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "post/core/CExcelThread.h"
#include "post/core/CPointChain.h"
#include "post/geometry/Transform.h"
#include "viewer/fieldviewer_api.h"

class CDoc;
class CQVPostXYPlot;
class CBSplineCurve;
struct IHostSketch;
struct IUnknown;

// The transform record of the tasks: a 3 x 3 rotation (three triples), an
// origin and a scale; neutral when made.
using TTransformRec = TTransform;

// The record of the host's 16-value transform array: each rotation triple
// divided by its own length, the translation as origin, the array's scale.
TTransformRec TransformRecFromHostArray(const double array[16]);

// What sampling asks of the loaded results: the smallest edge of the cell
// that contains a model point (of a basic-mesh cell for a point in no
// cell, or for none), and the computational domain's box (x min, x max,
// y min, ...). The document's results serve it unless a test gives one.
class ISketchMesh {
 public:
  virtual ~ISketchMesh() = default;
  virtual double SmallestCellEdge(const double* point) = 0;
  virtual void DomainBox(double box[6]) = 0;
};

// The document's loaded results as sampling asks them (the field link's
// smallest cell edges, the document's domain box).
std::unique_ptr<ISketchMesh> MakeDocSketchMesh(CDoc* doc);

// The request of one curve: the library's record and the arrays behind it.
struct SXYRequest {
  XY_PLOT xy{};
  std::vector<double> points, lengths;
  std::vector<int32_t> validity;
  std::vector<POINT_REF_FACES> faces;
  std::vector<std::u16string> ids;
  std::vector<const char16_t*> idTexts;
  std::wstring name;
};

// The request of a curve of two or more points for the plot: its
// positions, arc lengths and validity codes (1 inside the box widened by
// 2.220446049250313e-15, -1 outside, 0 for a crossing point), no model
// faces, the plot's parameters and settings, `option` as the near-wall
// switch and the box's diagonal as the model size.
std::unique_ptr<SXYRequest> MakeXYRequest(const CPointChain& curve, const CQVPostXYPlot& plot, int32_t option,
                                          const double box[6]);

class CParamTableThread : public CExcelThread {
 public:
  // Segment kinds; 7 marks a joined curve.
  enum ESegment : int32_t { kLine = 1, kArc, kCircle, kEllipse, kSpline, kParabola, kJoined };
  // The most points of one segment.
  static constexpr int64_t kMaxSegmentPoints = 1000000;

  // The document, the plot (null: the drawing use), the host entity of the
  // sketch reference, the resolution factor and the plot's option. With
  // `mesh` null the document's results answer the sampling's questions.
  CParamTableThread(CDoc* doc, CQVPostXYPlot* plot, IUnknown* entity, double factor, int32_t setting,
                    ISketchMesh* mesh = nullptr);
  ~CParamTableThread() override;
  CParamTableThread(const CParamTableThread&) = delete;
  CParamTableThread& operator=(const CParamTableThread&) = delete;

  // The resolution factor of a plot's resolution setting r (0 to 1):
  // (1 - r) x 1.8 + 0.2.
  static double ResolutionFactor(double r) { return (1.0 - r) * 1.8 + 0.2; }

  void SetSketchName(const std::wstring& name) { m_sketchName = name; }
  // Reads the sketch into a new curve list (curves joined while the join
  // flag is set) and keeps it; 1 in every case (a sketch that cannot be
  // read gives no curves, and the journal says why).
  int Evaluate();
  // Every point of every curve, three floats of its model position each.
  void CollectPoints(std::vector<float>* list) const;
  // One request per curve of two or more points, in curve order; the
  // number made.
  int MakeRequests();
  std::vector<std::unique_ptr<SXYRequest>>& Requests() { return m_requests; }
  // The workbook of the plot's values (see the file's comment); nonzero on
  // success. `workbookName` is shared by all sketches of one plot.
  int ExportToExcel(bool runMacro, std::wstring& workbookName);
  void FreeRequests() { m_requests.clear(); }

  // --- the set-up and the sampling state, as tests read them ---
  const TTransformRec& TransformRecord(int i) const { return m_records[i]; }
  double BaseStep() const { return m_baseStep; }
  double CurrentStep() const { return m_step; }
  double Factor() const { return m_factor; }
  bool JoinFlag() const { return m_join; }
  void SetJoinFlag(bool join) { m_join = join; }
  const CPointChainLists& CurveLists() const { return m_lists; }
  // The curves of the open list (those sampled since the last reading).
  CPointChainList* OpenCurves() { return m_openList.get(); }
  // Ends a reading: the open list (when any) joins the kept lists.
  void KeepOpenCurves();

  // --- sampling, all points in sketch coordinates ---
  // The current segment's kind and index within its kind (from 1).
  void SetSegment(int32_t kind, int32_t index) {
    m_kind = kind;
    m_index = index;
  }
  void BeginSegment(const double x[3], const double y[3], const double z[3], const double origin[3], double scale);
  // Adds a point given in the segment frame; the end flag closes the
  // curve. 1.
  int AddPoint(const double local[3], bool end, uint8_t boundary);
  void NameCurve();
  // The crossings (0, 1 or 2, ordered by t) of the chord a-b, given in the
  // segment frame, with the domain's box; points back in the segment frame.
  int ClipByDomain(const double a[3], const double b[3], double points[2][3], double t[2]);
  // A segment that gives no frame (a zero length or radius, a degenerate
  // parabola) is skipped with a journal line naming it (true); false
  // refuses the sketch: a step that is not a finite positive length.
  bool SampleLine(const double start[3], const double end[3]);
  bool SampleArc(const double axisA[3], const double axisB[3], const double start[3], const double end[3],
                 const double centre[3], double direction);
  bool SampleParabola(const double start[3], const double end[3], const double focus[3], const double apex[3]);
  bool SampleSpline(CBSplineCurve& curve);
  void JoinCurves();
  bool IsJoinable(const CPointChain& curve) const;

 private:
  bool ReadSketch();
  bool ReadRecords(int32_t kind, LONG count, int32_t size, HRESULT (IHostSketch::*get)(LONG, double*));
  bool ReadSplines();
  bool SampleRecord(int32_t kind, const double* record);
  bool StepUsable(const char* what);
  bool Unreadable(int32_t kind);
  void SkipSegment(const char* why) const;
  void ToModel(const double local[3], double out[3]) const;
  std::wstring KindName(int32_t kind) const;
  double Abscissa(const double point[3], double length) const;

  CDoc* m_doc;
  CQVPostXYPlot* m_plot;
  ISketchMesh* m_mesh;
  std::unique_ptr<ISketchMesh> m_ownMesh;
  IHostSketch* m_sketch = nullptr;
  int16_t m_is3d = 0;
  std::wstring m_sketchName;
  int32_t m_setting;
  bool m_join = true;
  TTransformRec m_records[7];
  TTransformRec m_sketchFrame;     // sketch coordinates to model coordinates
  TTransformRec m_sketchToModel;   // the current segment's frame to model coordinates
  TTransformRec m_localToSketch;   // the current segment's frame to sketch coordinates
  TTransformRec m_plotFrame;
  double m_baseStep = 0.0;
  double m_step = 0.0;
  double m_factor;
  double m_arcLength = 0.0;
  int32_t m_kind = kLine;
  int32_t m_index = 1;
  int32_t m_continuation = 0;
  int64_t m_segmentPoints = 0;
  bool m_refused = false;  // a step refused the sketch being read
  std::unique_ptr<CPointChainList> m_openList;
  std::unique_ptr<CPointChain> m_openCurve;
  CPointChainLists m_lists;
  std::vector<std::unique_ptr<SXYRequest>> m_requests;
};
