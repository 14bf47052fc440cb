// Sketch sampling of the XY plots: a sketch of 1000 segments (200 each of
// lines, arcs, ellipses, parabolas and splines) inside a unit box whose
// cells have 0.002 edges, sampled with the plot's mesh-following step
// - SketchSampling: CParamTableThread::Evaluate on the stand-in host's
//   sketch (records read, every point transformed to model coordinates,
//   the step asked of the mesh at each point, crossings looked for at the
//   box, curves named and joined), then its points collected;
// - PlainEvaluation: the same number of points per segment at even
//   parameter steps of each curve's own formula (a loop that only
//   evaluates, with no frames, no clipping, no names and no records).
// Points per second and a checksum of the coordinates are reported beside
// the times. Figures in bench/post_tasks.md.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "host/cad/host_sketch.h"
#include "platform/com/comobj.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/render/BSplineCurve.h"
#include "post/tasks/CParamTableThread.h"

namespace {

using qvhost::SSketch;
using qvhost::SSketchSegment;
using EKind = SSketchSegment::EKind;

constexpr int kEachKind = 200;
constexpr double kEdge = 0.002;

class CUnitBoxMesh final : public ISketchMesh {
 public:
  double SmallestCellEdge(const double*) override { return kEdge; }
  void DomainBox(double box[6]) override {
    for (int k = 0; k < 3; ++k) box[2 * k] = 0.0, box[2 * k + 1] = 1.0;
  }
};

// Segment i of each kind: small curves spread over the box, none touching.
SSketch MakeSketch() {
  SSketch sketch;
  sketch.name = "bench";
  for (int i = 0; i < kEachKind; ++i) {
    const double x = 0.05 + 0.9 * (i % 20) / 20.0, y = 0.05 + 0.9 * (i / 20) / 10.0;
    SSketchSegment line;
    line.start = {x, y, 0.0};
    line.end = {x + 0.03, y + 0.01, 0.0};
    SSketchSegment arc;
    arc.kind = EKind::kArc;
    arc.centre = {x + 0.02, y + 0.03, 0.0};
    arc.start = {x + 0.035, y + 0.03, 0.0};
    arc.end = {x + 0.02, y + 0.045, 0.0};
    SSketchSegment ellipse;
    ellipse.kind = EKind::kEllipse;
    ellipse.centre = {x + 0.02, y + 0.06, 0.0};
    ellipse.major = {x + 0.035, y + 0.06, 0.0};
    ellipse.minor = {x + 0.02, y + 0.07, 0.0};
    ellipse.start = ellipse.end = ellipse.major;
    SSketchSegment parabola;
    parabola.kind = EKind::kParabola;
    parabola.apex = {x + 0.02, y + 0.075, 0.0};
    parabola.focus = {x + 0.02, y + 0.08, 0.0};
    parabola.start = {x + 0.005, y + 0.075 + 0.015 * 0.015 / 0.02, 0.0};
    parabola.end = {x + 0.035, y + 0.075 + 0.015 * 0.015 / 0.02, 0.0};
    SSketchSegment spline;
    spline.kind = EKind::kSpline;
    spline.degree = 3;
    spline.points = {{x, y + 0.085, 0.0}, {x + 0.01, y + 0.09, 0.0}, {x + 0.02, y + 0.08, 0.0}, {x + 0.03, y + 0.085, 0.0}};
    spline.knots = {0, 0, 0, 0, 1, 1, 1, 1};
    for (const SSketchSegment& s : {line, arc, ellipse, parabola, spline}) sketch.segments.push_back(s);
  }
  return sketch;
}

const SSketch& Sketch() {
  static const SSketch sketch = MakeSketch();
  return sketch;
}

CQVPostXYPlot* Plot() {
  static CQVPostXYPlot* plot = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvsketchbench-XXXXXX").string();
    setenv("TEVLOR_SETTINGS_DIR", mkdtemp(pattern.data()), 1);
    return CreatePostFeature<CQVPostXYPlot>();
  }();
  return plot;
}

double Checksum(const std::vector<float>& points) {
  double sum = 0.0;
  for (size_t i = 0; i < points.size(); ++i) sum += points[i] * static_cast<double>(1 + i % 3);
  return sum;
}

// The points per segment of one sampling, in sketch order of the kinds
// (lines, arcs, ellipses, splines, parabolas as the reader goes).
std::vector<size_t> PointsPerCurve() {
  CUnitBoxMesh mesh;
  auto entity = qv::ComPtr<IUnknown>::attach(qv::host::CreateSketchFeature(Sketch()));
  CParamTableThread task(nullptr, Plot(), entity.get(), 1.0, 0, &mesh);
  task.SetJoinFlag(false);
  task.Evaluate();
  std::vector<size_t> counts;
  for (const auto& list : task.CurveLists())
    for (const auto& curve : list->chains) counts.push_back(curve->points.size());
  return counts;
}

void SketchSampling(benchmark::State& state) {
  CUnitBoxMesh mesh;
  auto entity = qv::ComPtr<IUnknown>::attach(qv::host::CreateSketchFeature(Sketch()));
  std::vector<float> points;
  for (auto _ : state) {
    CParamTableThread task(nullptr, Plot(), entity.get(), 1.0, 0, &mesh);
    task.Evaluate();
    points.clear();
    task.CollectPoints(&points);
    benchmark::DoNotOptimize(points.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(points.size() / 3));
  state.counters["points"] = static_cast<double>(points.size() / 3);
  state.counters["checksum"] = Checksum(points);
}

// Each segment's own formula at n even parameter steps.
void Evaluate(const SSketchSegment& s, size_t n, std::vector<float>* out) {
  auto put = [out](double x, double y) {
    out->push_back(static_cast<float>(x));
    out->push_back(static_cast<float>(y));
    out->push_back(0.0f);
  };
  const double last = n > 1 ? static_cast<double>(n - 1) : 1.0;
  switch (s.kind) {
    case EKind::kLine:
      for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / last;
        put(s.start[0] + t * (s.end[0] - s.start[0]), s.start[1] + t * (s.end[1] - s.start[1]));
      }
      break;
    case EKind::kArc:
    case EKind::kEllipse: {
      const double a = std::fabs((s.kind == EKind::kArc ? s.start : s.major)[0] - s.centre[0]);
      const double b = s.kind == EKind::kArc ? a : std::fabs(s.minor[1] - s.centre[1]);
      const double sweep = s.kind == EKind::kArc ? std::numbers::pi / 2.0 : 2.0 * std::numbers::pi;
      for (size_t i = 0; i < n; ++i) {
        const double t = sweep * static_cast<double>(i) / last;
        put(s.centre[0] + a * std::cos(t), s.centre[1] + b * std::sin(t));
      }
      break;
    }
    case EKind::kParabola: {
      const double p = 2.0 * (s.focus[1] - s.apex[1]);
      for (size_t i = 0; i < n; ++i) {
        const double v = (s.start[0] - s.apex[0]) + (s.end[0] - s.start[0]) * static_cast<double>(i) / last;
        put(s.apex[0] + v, s.apex[1] + v * v / (2.0 * p));
      }
      break;
    }
    case EKind::kSpline: {
      std::vector<double> control;
      for (const auto& q : s.points) control.insert(control.end(), q.begin(), q.end());
      const CBSplineCurve curve(s.degree, CKnotVector(static_cast<int32_t>(s.knots.size()), s.knots.data()),
                                CMatrixD(static_cast<int32_t>(s.points.size()), 3, control.data()));
      for (size_t i = 0; i < n; ++i) {
        double q[3];
        curve.Evaluate(static_cast<double>(i) / last, q);
        put(q[0], q[1]);
      }
      break;
    }
  }
}

void PlainEvaluation(benchmark::State& state) {
  const std::vector<size_t> counts = PointsPerCurve();
  // The reader's order: all lines, arcs, ellipses, splines, parabolas.
  std::vector<const SSketchSegment*> order;
  for (EKind kind : {EKind::kLine, EKind::kArc, EKind::kEllipse, EKind::kSpline, EKind::kParabola})
    for (const SSketchSegment& s : Sketch().segments)
      if (s.kind == kind) order.push_back(&s);
  std::vector<float> points;
  for (auto _ : state) {
    points.clear();
    for (size_t i = 0; i < order.size() && i < counts.size(); ++i) Evaluate(*order[i], counts[i], &points);
    benchmark::DoNotOptimize(points.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(points.size() / 3));
  state.counters["points"] = static_cast<double>(points.size() / 3);
  state.counters["checksum"] = Checksum(points);
}

BENCHMARK(SketchSampling)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainEvaluation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
