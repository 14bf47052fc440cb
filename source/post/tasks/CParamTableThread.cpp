// CParamTableThread: the set-up from the document and the host entity, the
// reading of the sketch's segments, the requests and the workbook blocks.
// The samplers are in CParamTableSampling.cpp.
#include "post/tasks/CParamTableThread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "common/results/fieldviewer_objects.h"
#include "common/runtime/qvutil_reg.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostSketch.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/core/PostJournal.h"
#include "post/core/PostResScope.h"
#include "post/document/ProjectFiles.h"
#include "post/document/cdoc.h"
#include "post/document/units_format.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/render/BSplineCurve.h"
#include "post/tasks/TaskVectors.h"
#include "post/tasks/XYWorkbookBlocks.h"

namespace {

// Turns the segments of a host sketch into curves of points, the curves into results-library
// requests, and the values returned for them into workbook blocks. The constructor takes the
// sketch, the component's placement and the base step, which the later calls rely on. Evaluate
// reads the segments kind by kind through the samplers, which fill an open list that is kept in
// m_lists only when the whole sketch was read. MakeRequests then builds one request from each kept
// curve of two or more points, and ExportToExcel writes from those requests, so the calls have to
// come in that order.
constexpr double kBoxEpsilon = 2.220446049250313e-15;

// Gives the object's interface with a reference of its own, which the caller must release, or null
// when the object is null or lacks the interface.
template <class T>
T* Query(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(iid, &out))) return nullptr;
  return static_cast<T*>(out);
}

// The sketch behind the entity: its feature's own object.
IHostSketch* SketchOf(IUnknown* entity) {
  IHostFeature* feature = Query<IHostFeature>(entity, IID_IHostFeature);
  IUnknown* object = nullptr;
  IHostSketch* sketch = nullptr;
  if (feature != nullptr && feature->GetSpecificFeature(&object) == S_OK && object != nullptr)
    sketch = Query<IHostSketch>(object, IID_IHostSketch);
  // The sketch pointer holds its own reference from Query, so the feature and its object can be
  // released here; the caller releases the sketch.
  if (object != nullptr) object->Release();
  if (feature != nullptr) feature->Release();
  return sketch;
}

// The host transform array of the entity's component; false without one.
bool EntityTransform(IUnknown* entity, double array[16]) {
  IHostEntity* asEntity = Query<IHostEntity>(entity, IID_IHostEntity);
  IHostComponent* component = nullptr;
  // The tests run left to right and stop at the first failure, so neither pointer is used before
  // it is known to be set. The result is stored because the releases below still have to run.
  const bool got = asEntity != nullptr && asEntity->GetComponent(&component) == S_OK && component != nullptr &&
                   component->GetTransform(array) == S_OK;
  if (component != nullptr) component->Release();
  if (asEntity != nullptr) asEntity->Release();
  return got;
}

// The loaded results as sampling asks them.
class CDocSketchMesh final : public ISketchMesh {
 public:
  explicit CDocSketchMesh(CDoc* doc) : m_doc(doc) {}
  double SmallestCellEdge(const double* point) override {
    // The size stays 0 when there is no document or field link, and the step derived from it is
    // then 0 as well, which the samplers do not accept as a step.
    double size = 0.0;
    CFieldLink* link = m_doc != nullptr ? m_doc->GetFieldLink() : nullptr;
    if (link != nullptr) link->GetMinCellSize(point, &size);
    return size;
  }
  void DomainBox(double box[6]) override {
    // The box is cleared first so that a caller without a document reads zeros and not
    // uninitialised memory.
    std::fill(box, box + 6, 0.0);
    if (m_doc != nullptr) m_doc->GetDomainBox(box);
  }

 private:
  CDoc* m_doc;
};

// Scales a triple to length 1, for example (0, 3, 4) to (0, 0.6, 0.8). A zero triple is left as it
// is, since dividing by its length would fill the rotation with NaNs.
void Normalise(double* triple) {
  const double length = std::sqrt(triple[0] * triple[0] + triple[1] * triple[1] + triple[2] * triple[2]);
  if (length > 0.0)
    for (int k = 0; k < 3; ++k) triple[k] /= length;
}

}  // namespace

std::unique_ptr<ISketchMesh> MakeDocSketchMesh(CDoc* doc) { return std::make_unique<CDocSketchMesh>(doc); }

// Elements 0 to 8 become the rotation, 9 to 11 the origin and 12 the scale; the last three are not
// read. Any length in a rotation triple is divided out, so the record's scale comes from element
// 12 alone.
TTransformRec TransformRecFromHostArray(const double array[16]) {
  TTransformRec record;
  std::copy(array, array + 9, record.rotation);
  for (int r = 0; r < 3; ++r) Normalise(record.rotation + 3 * r);
  std::copy(array + 9, array + 12, record.translation);
  record.scale = array[12];
  return record;
}

// A given mesh stays the caller's and must outlive this object; otherwise m_ownMesh holds the one
// made here and m_mesh only points to it. The mesh has to be chosen before the base step is
// computed from it. Without a component transform the records stay neutral, so the component's
// coordinates count as the model's. Record 0 takes component coordinates to the model and record 4
// is the reverse.
CParamTableThread::CParamTableThread(CDoc* doc, CQVPostXYPlot* plot, IUnknown* entity, double factor,
                                     int32_t setting, ISketchMesh* mesh)
    : m_doc(doc), m_plot(plot), m_mesh(mesh), m_setting(setting), m_factor(factor) {
  if (m_mesh == nullptr) {
    m_ownMesh = MakeDocSketchMesh(doc);
    m_mesh = m_ownMesh.get();
  }
  m_sketch = SketchOf(entity);
  VARIANT_BOOL in3d = VARIANT_FALSE;
  if (m_sketch != nullptr && m_sketch->GetIs3D(&in3d) == S_OK) m_is3d = in3d != 0 ? 1 : 0;
  double array[16];
  if (EntityTransform(entity, array)) {
    m_records[0] = TransformRecFromHostArray(array);
    ComputeRefCoordinateSystem(m_records[0], &m_records[4]);
  }
  m_baseStep = factor * m_mesh->SmallestCellEdge(nullptr);
  m_step = m_baseStep;
}

CParamTableThread::~CParamTableThread() {
  // Gives back the reference that SketchOf obtained in the constructor.
  if (m_sketch != nullptr) m_sketch->Release();
}

// ---- reading ----

int CParamTableThread::Evaluate() {
  // Leftovers of an earlier reading are dropped first, so that they cannot be joined with the new
  // curves. The lists already in m_lists stay, and each successful call adds to them.
  m_openList.reset();
  m_openCurve.reset();
  if (ReadSketch()) {
    if (m_join) JoinCurves();
    KeepOpenCurves();
  }
  m_openList.reset();
  return 1;
}

// Moving the list out leaves m_openList null, so a second call adds nothing, and a reading that
// sampled no curve adds no empty list.
void CParamTableThread::KeepOpenCurves() {
  if (m_openList) m_lists.push_back(std::move(m_openList));
}

bool CParamTableThread::ReadSketch() {
  m_refused = false;
  if (m_sketch == nullptr) return false;
  TTransformRec placement, inverse;
  if (m_sketch->GetTransform(reinterpret_cast<double*>(&placement)) != S_OK) {
    PostJournal("%s", ("CParamTableThread: sketch \"" + qv::to_utf8(m_sketchName) + "\" gives no transform\n").c_str());
    return false;
  }
  // The triples need length 1 before the inversion below, as for the component's array in the
  // constructor.
  for (int r = 0; r < 3; ++r) Normalise(placement.rotation + 3 * r);
  if (!ComputeRefCoordinateSystem(placement, &inverse)) return false;
  // The host's transform leads into the sketch, so its inverse leads out of it. Combined with the
  // component's record, it takes sketch coordinates all the way to the model's.
  ComposeTransforms(&m_sketchFrame, inverse, m_records[0]);
  // One row for each kind whose records have a fixed length: the number of doubles in a record and
  // the two host methods that count and deliver them. The size must match both what the host
  // writes and the offsets in SampleRecord.
  struct SKind {
    int32_t kind, size;
    HRESULT (IHostSketch::*count)(LONG*);
    HRESULT (IHostSketch::*get)(LONG, double*);
  };
  const SKind kinds[] = {{kLine, 7, &IHostSketch::GetLineCount, &IHostSketch::GetLines},
                         {kArc, 11, &IHostSketch::GetArcCount, &IHostSketch::GetArcs},
                         {kEllipse, 20, &IHostSketch::GetEllipseCount, &IHostSketch::GetEllipses}};
  for (const SKind& k : kinds) {
    LONG n = 0;
    // One kind that fails ends the whole reading, and Unreadable drops what the earlier kinds have
    // sampled, so a sketch is kept in full or not at all.
    if ((m_sketch->*k.count)(&n) != S_OK || !ReadRecords(k.kind, n, k.size, k.get)) return Unreadable(k.kind);
  }
  if (!ReadSplines()) return Unreadable(kSpline);
  LONG n = 0;
  if (m_sketch->GetParabolaCount(&n) != S_OK || !ReadRecords(kParabola, n, 16, &IHostSketch::GetParabolas))
    return Unreadable(kParabola);
  return true;
}

// Drops the curves sampled so far and returns false, so that callers can return its result
// directly. The journal line is left out when a step refused the sketch, because the host's data
// are then not the cause.
bool CParamTableThread::Unreadable(int32_t kind) {
  if (!m_refused)
    PostJournal("%s", ("CParamTableThread: sketch \"" + qv::to_utf8(m_sketchName) + "\": the host cannot give its " +
                 qv::to_utf8(KindName(kind)) + " segments; the sketch is not read\n")
                    .c_str());
  m_openList.reset();
  m_openCurve.reset();
  return false;
}

bool CParamTableThread::ReadRecords(int32_t kind, LONG count, int32_t size, HRESULT (IHostSketch::*get)(LONG, double*)) {
  // A kind with no segments counts as read, and the host is not asked for an empty array.
  if (count <= 0) return true;
  std::vector<double> records(static_cast<size_t>(count) * static_cast<size_t>(size));
  if ((m_sketch->*get)(count, records.data()) != S_OK) return false;
  int32_t arcs = 0, circles = 0;
  for (LONG i = 0; i < count; ++i) {
    // Records lie one after another: with 11 doubles for an arc, the third one starts at double
    // 22.
    const double* r = records.data() + static_cast<size_t>(i) * static_cast<size_t>(size);
    int32_t segment = kind, index = static_cast<int32_t>(i) + 1;
    if (kind == kArc) {
      // A start equal to the end makes a full circle; arcs and circles
      // are counted apart.
      const bool full = r[1] == r[4] && r[2] == r[5] && r[3] == r[6];
      segment = full ? kCircle : kArc;
      // An arc, a full circle and another arc are numbered arc 1, circle 1 and arc 2, although the
      // host lists them as records 1 to 3.
      index = full ? ++circles : ++arcs;
    }
    SetSegment(segment, index);
    if (!SampleRecord(segment, r)) return false;
  }
  return true;
}

// The offsets are those of the host's records. The double at 0 is not used, and neither are 1 to 3
// for ellipses and parabolas. Returning false refuses the sketch, which is also the answer to an
// unknown kind.
bool CParamTableThread::SampleRecord(int32_t kind, const double* r) {
  switch (kind) {
    case kLine: return SampleLine(r + 1, r + 4);
    case kArc:
    // A circular arc has one radius, so its start point also serves as both axis points; an
    // ellipse passes two separate ones.
    case kCircle: return SampleArc(r + 1, r + 1, r + 1, r + 4, r + 7, r[10]);
    case kEllipse: return SampleArc(r + 13, r + 16, r + 4, r + 7, r + 10, r[19]);
    case kParabola: return SampleParabola(r + 4, r + 7, r + 10, r + 13);
    default: return false;
  }
}

// Splines: dimension, order, control-point count, knots, control points;
// the knots are taken onto 0..1, where the evaluator works.
bool CParamTableThread::ReadSplines() {
  LONG count = 0;
  if (m_sketch->GetSplineCount(&count) != S_OK) return false;
  for (LONG i = 0; i < count; ++i) {
    LONG size = 0;
    // The first call, without a buffer, only asks for the number of values. Fewer than three
    // cannot hold the dimension, order and point count read below.
    if (FAILED(m_sketch->GetSplineParameters(i, 0, nullptr, &size)) || size < 3) return false;
    std::vector<double> values(static_cast<size_t>(size));
    if (m_sketch->GetSplineParameters(i, size, values.data(), &size) != S_OK) return false;
    const int32_t dimension = static_cast<int32_t>(values[0]), order = static_cast<int32_t>(values[1]);
    const int32_t points = static_cast<int32_t>(values[2]);
    // A B-spline has as many knots as control points plus its order. The sum is taken in 64 bits
    // so that large counts from the host cannot overflow before the size test.
    const int64_t knots = int64_t{points} + order;
    SetSegment(kSpline, static_cast<int32_t>(i) + 1);
    // Everything the curve reads must lie within the values received. A 3D spline of order 4 with
    // 5 points needs 3 + 9 + 15 = 27 values. One that fails is skipped and the reading goes on,
    // unlike a host failure, which ends it.
    if (dimension < 2 || dimension > 3 || order < 1 || points < order ||
        3 + knots + int64_t{points} * dimension > size) {
      SkipSegment("a spline whose parameters do not describe a B-spline curve");
      continue;
    }
    std::vector<double> t(values.begin() + 3, values.begin() + 3 + knots);
    const double t0 = t.front(), t1 = t.back();
    // Written as a negation so that NaN knots are caught too; an equal first and last knot would
    // make the division below one by zero.
    if (!(t1 > t0)) {
      SkipSegment("a spline whose knots span nothing");
      continue;
    }
    // Knots 2, 4 and 6 become 0, 0.5 and 1. The shape does not change, since only the parameter is
    // rescaled.
    for (double& k : t) k = (k - t0) / (t1 - t0);
    const CKnotVector vector(static_cast<int32_t>(knots), t.data());
    const CMatrixD control(points, dimension, values.data() + 3 + knots);
    // The curve takes the degree, which is one less than the order.
    CBSplineCurve curve(order - 1, vector, control);
    if (!SampleSpline(curve)) return false;
  }
  return true;
}

// Appends to the list without clearing it, and puts no mark between curves, so the caller cannot
// tell from the floats where one ends.
void CParamTableThread::CollectPoints(std::vector<float>* list) const {
  for (const auto& curves : m_lists)
    for (const auto& curve : curves->chains)
      for (const SChainPoint& p : curve->points) {
        list->push_back(static_cast<float>(p.x));
        list->push_back(static_cast<float>(p.y));
        list->push_back(static_cast<float>(p.z));
      }
}

// ---- requests ----

std::unique_ptr<SXYRequest> MakeXYRequest(const CPointChain& curve, const CQVPostXYPlot& plot, int32_t option,
                                          const double box[6]) {
  // Sums the squares of the box's sides; the root is taken when model_size is set. Sides of 1, 2
  // and 2 give 9 and so a size of 3.
  double diagonal = 0.0;
  for (int k = 0; k < 3; ++k) diagonal += (box[2 * k + 1] - box[2 * k]) * (box[2 * k + 1] - box[2 * k]);
  auto request = std::make_unique<SXYRequest>();
  request->name = curve.name;
  const size_t n = curve.points.size();
  for (const SChainPoint& p : curve.points) {
    request->points.insert(request->points.end(), {p.x, p.y, p.z});
    request->lengths.push_back(p.distance);
    const double at[3] = {p.x, p.y, p.z};
    bool inside = true;
    // The small margin keeps points on the box's face inside when rounding has put them just past
    // it.
    for (int k = 0; k < 3; ++k)
      if (at[k] < box[2 * k] - kBoxEpsilon || at[k] > box[2 * k + 1] + kBoxEpsilon) inside = false;
    // The crossing flag goes before the position test: a crossing point gets 0 wherever rounding
    // has placed it.
    request->validity.push_back(p.flag != 0 ? 0 : (inside ? 1 : -1));
  }
  request->faces.assign(n, POINT_REF_FACES{0, nullptr, 0});
  for (const std::wstring& id : plot.parameterNames) request->ids.push_back(qv::to_utf16(id));
  // The pointers are taken in a second loop, after the last id is stored: a growing vector moves
  // its strings, and short texts kept inside the string objects would move with them.
  for (const std::u16string& id : request->ids) request->idTexts.push_back(id.c_str());
  XY_PLOT& xy = request->xy;
  xy.no_geometry = plot.useSWGeometry == 0 ? 1 : 0;
  // The record only points into the request's own vectors, so these must not be resized
  // afterwards, and the request has to live as long as the library uses the record.
  xy.points = request->points.data();
  xy.point_lx = request->lengths.data();
  xy.n_points = static_cast<int32_t>(n);
  xy.ref_faces = request->faces.data();
  xy.point_domain = request->validity.data();
  xy.last_request = 0;
  xy.param_ids.items = request->idTexts.data();
  xy.param_ids.count = static_cast<int32_t>(request->idTexts.size());
  xy.near_wall_profile = option;
  xy.interpolate = plot.interpolateResults;
  xy.model_size = std::sqrt(diagonal);
  xy.simplify = 1;
  xy.simplify_accuracy = plot.xyFractionB;
  xy.resample = plot.xyFlag;
  xy.resample_count = plot.xyCount;
  xy.caller_label = &request->name;
  return request;
}

// Adds to the requests already held, so a repeated call makes them again unless FreeRequests comes
// between. The returned number counts this call's only.
int CParamTableThread::MakeRequests() {
  if (m_plot == nullptr) return 0;
  double box[6];
  m_mesh->DomainBox(box);
  int made = 0;
  for (const auto& curves : m_lists)
    for (const auto& curve : curves->chains)
      if (curve->points.size() >= 2) {
        m_requests.push_back(MakeXYRequest(*curve, *m_plot, m_setting, box));
        ++made;
      }
  return made;
}

// ---- the workbook ----

// The abscissa of a returned point by the plot's choice: 1 to 3 the
// sketch's coordinates, 4 to 6 the model's (the plot's own system is the
// global one in this build), 7 the curve length. Other choices give 0
// (9, the distance from the results' axis, is not given by the library's
// binding in this build).
double CParamTableThread::Abscissa(const double point[3], double length) const {
  const int32_t choice = m_plot->xyMode;
  if (choice >= 1 && choice <= 3) {
    // m_sketchFrame leads from the sketch to the model, so it is inverted for the returned model
    // point. If it cannot be inverted, the coordinate is 0.
    TTransformRec toSketch;
    double local[3] = {0.0, 0.0, 0.0};
    if (ComputeRefCoordinateSystem(m_sketchFrame, &toSketch)) TransformPoint(local, point, toSketch);
    return local[choice - 1];
  }
  if (choice >= 4 && choice <= 6) return point[choice - 4];
  return choice == 7 ? length : 0.0;
}

// Writes one group of blocks for each known parameter, with every request in it. The caller passes
// the same workbookName for all sketches of a plot and sets runMacro when the macro is due.
int CParamTableThread::ExportToExcel(bool runMacro, std::wstring& workbookName) {
  if (m_plot == nullptr || m_doc == nullptr || m_plot->parameterNames.empty() || m_requests.empty()) return 0;
  try {
    if (Connect() == 0) return 0;
    Show();
    const std::wstring templatePath = XYTemplatePath();
    std::wstring folder;
    const std::wstring title = XYWorkbookTitle(m_doc, &folder);
    int ok = 1;
    // The library answers the parameters it knows, in the plot's order.
    int k = 0;
    for (const std::wstring& id : m_plot->parameterNames) {
      SXYParameter parameter;
      // An unknown parameter does not advance k, because the library returns no values for it:
      // with the second of three unknown, the third is read at index 1.
      if (!LookupXYParameter(m_doc, id, &parameter)) continue;
      const std::wstring heading = parameter.name + L" (" + m_doc->GetUnitNameText(parameter.unitKind) + L")";
      if (StartXYParameter(*this, templatePath, workbookName, title, heading) == 0) return 0;
      for (const auto& request : m_requests)
        if (WriteXYBlocks(*this, m_doc, *request, k, m_plot->xyMode, parameter.unitKind,
                          [this](const double* p, double length) { return Abscissa(p, length); }) == 0) {
          // Ends this parameter's blocks only; the next parameter is still tried, while the result
          // stays 0.
          ok = 0;
          break;
        }
      ++k;
    }
    if (runMacro) {
      ok &= RunMacro(workbookName, L"DisplayData", folder, 0);
      // Saved after the macro, so that the file holds what the macro made, and before the close
      // below.
      if (IsQuiet() && !SavePath().empty()) ok &= SaveAs(SavePath());
    }
    CloseIfQuiet();
    return ok;
  } catch (const CDispatchException& error) {
    // The heading search, the save and the close raise: the export ends
    // with 0 and the host goes on.
    ReportError(error);
    return 0;
  }
}
