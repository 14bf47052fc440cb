// Sketch curves sampled into curves of points: the parameter-table task's
// set-up, the mesh-following step, the crossing points at the domain's
// box, the samplers of each segment kind, the names, the joining, and the
// segments and steps that are refused. The sketches are the stand-in
// host's; the mesh is a 1 x 1 x 1 box of 0.1 cells.
#include "post/tasks/CParamTableThread.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "host/cad/host_sketch.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostSketch.h"
#include "platform/com/comobj.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/plots/params_test_support.h"
#include "post/plots/plot_fixture.h"
#include "post/render/BSplineCurve.h"

namespace {

using qvhost::SSketch;
using qvhost::SSketchSegment;
using EKind = SSketchSegment::EKind;
using Point = std::array<double, 3>;

// A uniform mesh: the cell edge ignores the position it is asked for, so the step is the same
// everywhere on a curve. Both fields are public because tests change them, and they must do so
// before building a task, which takes its step in the constructor.
class CBoxMesh final : public ISketchMesh {
 public:
  double edge = 0.1;
  double box[6] = {0, 1, 0, 1, 0, 1};
  double SmallestCellEdge(const double*) override { return edge; }
  void DomainBox(double out[6]) override { std::copy(box, box + 6, out); }
};

SSketchSegment Line(Point a, Point b) {
  SSketchSegment s;
  s.start = a, s.end = b;
  return s;
}
// An arc whose start equals its end is a whole circle, which is how the tests below ask for one.
// The default direction of 1.0 runs counter-clockwise in the sketch plane.
SSketchSegment Arc(Point centre, Point start, Point end, double direction = 1.0) {
  SSketchSegment s;
  s.kind = EKind::kArc;
  s.centre = centre, s.start = start, s.end = end, s.direction = direction;
  return s;
}
// The axes are given as points at their ends, not as lengths: centre (0.5, 0.5) with major (0.9,
// 0.5) means a semi-axis of 0.4. Going through Arc also gives the ellipse the default direction.
SSketchSegment Ellipse(Point centre, Point major, Point minor, Point start, Point end) {
  SSketchSegment s = Arc(centre, start, end);
  s.kind = EKind::kEllipse;
  s.major = major, s.minor = minor;
  return s;
}
// The shape is fixed by focus and apex alone, so the caller must pick a start and an end that lie
// on the curve. With the apex at (0.5, 0.3) and the focus 0.1 above it, x = 0.9 needs y = 0.3 +
// 0.16 / 0.4 = 0.7.
SSketchSegment Parabola(Point focus, Point apex, Point start, Point end) {
  SSketchSegment s;
  s.kind = EKind::kParabola;
  s.focus = focus, s.apex = apex, s.start = start, s.end = end;
  return s;
}
SSketchSegment Spline(int degree, std::vector<Point> points) {
  SSketchSegment s;
  s.kind = EKind::kSpline;
  s.degree = degree;
  s.points = std::move(points);
  // A B-spline needs points + degree + 1 knots. The first degree + 1 are 0 and the rest are 1, so
  // there are no inner knots and the ends are properly clamped only for exactly degree + 1 points:
  // degree 2 with three points gives 0, 0, 0, 1, 1, 1, a single Bezier piece.
  const size_t n = s.points.size() + static_cast<size_t>(degree) + 1;
  for (size_t i = 0; i < n; ++i) s.knots.push_back(i <= static_cast<size_t>(degree) ? 0.0 : 1.0);
  return s;
}

// A sketch named S in the plane z = 0.5 of the model: sketch (x, y, 0) is
// model (x, y, 0.5).
SSketch Sketch(std::vector<SSketchSegment> segments) {
  SSketch s;
  s.name = "S";
  s.origin = {0.0, 0.0, 0.5};
  s.segments = std::move(segments);
  return s;
}

// A sketch of one line whose host cannot give its arcs.
class CNoArcsSketch final : public qv::ComObject<IHostFeature, IHostSketch> {
 public:
  HRESULT GetTypeName(BSTR* type) override { return None(type); }
  HRESULT GetName(BSTR* name) override { return None(name); }
  HRESULT GetDefinition(IUnknown** definition) override { return None(definition); }
  HRESULT GetSuppressed(VARIANT_BOOL* suppressed) override { return None(suppressed); }
  // The feature and its sketch are one object here, so the sketch is reached by asking this same
  // object again.
  HRESULT GetSpecificFeature(IUnknown** object) override {
    *object = static_cast<IHostFeature*>(this);
    // The caller receives a counted reference and will release it, so the count must rise before
    // the pointer is handed out.
    AddRef();
    return S_OK;
  }
  HRESULT GetFirstSegment(IHostCurveSegment** segment) override { return None(segment); }
  HRESULT GetSketchPointCount(LONG* count) override { return None(count); }
  HRESULT GetSketchPoints(LONG, double*) override { return E_NOTIMPL; }
  // Nine rotation values, three of translation and the scale. The identity leaves the line below
  // where it is, already at z = 0.5 in the model.
  HRESULT GetTransform(double t[13]) override {
    const double identity[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(identity, identity + 13, t);
    return S_OK;
  }
  HRESULT GetLineCount(LONG* count) override {
    *count = 1;
    return S_OK;
  }
  // One record of seven values, the last six being two points inside the unit box. The line is a
  // good one, so the arcs are the only reason for the reading to fail.
  HRESULT GetLines(LONG, double* r) override {
    const double line[7] = {1, 0.1, 0.1, 0.5, 0.9, 0.1, 0.5};
    std::copy(line, line + 7, r);
    return S_OK;
  }
  // This is a real failure, not a count of zero: a count of zero would just mean a sketch without
  // arcs and the line would be kept.
  HRESULT GetArcCount(LONG*) override { return E_FAIL; }

 private:
  // Clears the output before refusing, so that a caller that looks at it in spite of the error
  // finds a null pointer or a zero count and not an uninitialised value.
  template <class T>
  static HRESULT None(T* out) {
    *out = T{};
    return E_NOTIMPL;
  }
};

class SketchSampling : public qvtest::PlotTest {
 protected:
  void SetUp() override {
    PlotTest::SetUp();
    LoadModuleTexts();
    plot_ = CreatePostFeature<CQVPostXYPlot>();
  }
  void TearDown() override {
    // The plot goes before the base class takes down the surroundings it was created in.
    plot_->Release();
    PlotTest::TearDown();
  }
  // The sketch read by a task with the plot (or without, the drawing use).
  std::unique_ptr<CParamTableThread> Sample(const SSketch& sketch, double factor = 1.0, bool withPlot = true) {
    // attach takes over the reference that the factory returns, without adding one, so the feature
    // is not leaked when the pointer goes out of scope.
    auto entity = qv::ComPtr<IUnknown>::attach(qv::host::CreateSketchFeature(sketch));
    // The task keeps to the fixture's own mesh, so mesh_.edge must have its final value before
    // Sample is called.
    auto task = std::make_unique<CParamTableThread>(nullptr, withPlot ? plot_ : nullptr, entity.get(), factor, 0, &mesh_);
    // The name has to be in place before Evaluate, because each curve's name is built from it, as
    // in S@Line1.
    task->SetSketchName(L"S");
    task->Evaluate();
    return task;
  }
  // Flattens the lists into one sequence of plain pointers. The task still owns the curves, so the
  // result is valid only while the task lives and its lists stay as they are.
  static std::vector<const CPointChain*> Curves(const CParamTableThread& task) {
    std::vector<const CPointChain*> out;
    for (const auto& list : task.CurveLists())
      for (const auto& curve : list->chains) out.push_back(curve.get());
    return out;
  }
  // The distance of a point is the arc length from the start of its curve, so the last entry is
  // the length of the whole curve.
  static std::vector<double> Distances(const CPointChain& c) {
    std::vector<double> d;
    for (const SChainPoint& p : c.points) d.push_back(p.distance);
    return d;
  }
  // The tests that read the journal point QVPOSTJOURNAL at folder_ before they sample.
  std::string Journal() { return Read("global_qvpost.txt"); }

  CBoxMesh mesh_;
  CQVPostXYPlot* plot_ = nullptr;
};

TEST_F(SketchSampling, TheSetUpTakesTheStepFromTheMeshAndTheFactorFromTheResolution) {
  // The factor falls linearly from 2 to 0.2 as the resolution rises from 0 to 1: a quarter of the
  // way gives 2 - 1.8 * 0.25 = 1.55. A higher resolution thus means a shorter step.
  EXPECT_DOUBLE_EQ(CParamTableThread::ResolutionFactor(0.0), 2.0);
  EXPECT_DOUBLE_EQ(CParamTableThread::ResolutionFactor(1.0), 0.2);
  EXPECT_DOUBLE_EQ(CParamTableThread::ResolutionFactor(0.25), 1.55);
  // Set before the constructor, since the step is checked below without a call to Evaluate: 0.01 *
  // 0.2 = 0.002.
  mesh_.edge = 0.01;
  CParamTableThread task(nullptr, plot_, nullptr, 0.2, 1, &mesh_);
  EXPECT_DOUBLE_EQ(task.BaseStep(), 0.002);
  EXPECT_DOUBLE_EQ(task.CurrentStep(), 0.002);
  EXPECT_DOUBLE_EQ(task.Factor(), 0.2);
  EXPECT_TRUE(task.JoinFlag());
  const TTransformRec& neutral = task.TransformRecord(0);
  EXPECT_EQ(neutral.rotation[0], 1.0);
  EXPECT_EQ(neutral.rotation[4], 1.0);
  EXPECT_EQ(neutral.scale, 1.0) << "no host entity: the records stay neutral";
}

TEST_F(SketchSampling, AHostTransformArrayGivesUnitTriplesTheOriginAndTheScale) {
  // The layout is three axis triples, the origin at 9 to 11 and the scale at 12. The triples have
  // lengths 2, 3 and 4, so the check shows each is normalised by itself, and the negative one that
  // its sign survives. The closing nines must not reach the record.
  const double array[16] = {2, 0, 0, 0, 3, 0, 0, 0, -4, 1.5, -2, 7, 0.5, 9, 9, 9};
  const TTransformRec r = TransformRecFromHostArray(array);
  const double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.rotation[i], rotation[i]) << i;
  EXPECT_EQ(r.translation[0], 1.5);
  EXPECT_EQ(r.translation[1], -2.0);
  EXPECT_EQ(r.translation[2], 7.0);
  EXPECT_EQ(r.scale, 0.5);
}

TEST_F(SketchSampling, ALineInsideTheBoxGivesItsStartMiddleAndEnd) {
  const auto task = Sample(Sketch({Line({0.1, 0.5, 0}, {0.9, 0.5, 0})}));
  const auto curves = Curves(*task);
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_EQ(curves[0]->name, L"S@Line1");
  EXPECT_EQ(curves[0]->kind, CParamTableThread::kLine);
  const std::vector<double> d = Distances(*curves[0]);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_DOUBLE_EQ(d[0], 0.0);
  EXPECT_DOUBLE_EQ(d[1], 0.4);
  EXPECT_DOUBLE_EQ(d[2], 0.8);
  EXPECT_DOUBLE_EQ(curves[0]->points[1].x, 0.5);
  EXPECT_DOUBLE_EQ(curves[0]->points[1].z, 0.5) << "the sketch's plane places the points";
}

TEST_F(SketchSampling, ALineLeavingTheBoxGainsACrossingPointAndItsRequestMarksIt) {
  plot_->parameterNames = {L"{pressure}"};
  // The line runs from x = 0.2 to 1.4, so its own points lie at distances 0, 0.6 and 1.2. The face
  // x = 1 is met at distance 0.8, which puts the crossing third, between the middle at x = 0.8 and
  // the end.
  const auto task = Sample(Sketch({Line({0.2, 0.5, 0}, {1.4, 0.5, 0})}));
  const auto curves = Curves(*task);
  ASSERT_EQ(curves.size(), 1u);
  const CPointChain& c = *curves[0];
  ASSERT_EQ(c.points.size(), 4u);
  EXPECT_EQ(c.points[2].flag, 1);
  EXPECT_NEAR(c.points[2].x, 1.0, 1e-15);
  EXPECT_GT(c.points[2].distance, c.points[1].distance);
  EXPECT_LT(c.points[2].distance, c.points[3].distance);
  EXPECT_NEAR(c.points[2].distance, 0.8, 1e-15);
  ASSERT_EQ(task->MakeRequests(), 1);
  const SXYRequest& request = *task->Requests()[0];
  // One entry per point, in the order of the points: 1 inside the box, 0 on it, -1 outside. The
  // flag set on the crossing point is what tells it apart from a point that merely lies close to
  // the face.
  EXPECT_EQ(request.validity, (std::vector<int32_t>{1, 1, 0, -1})) << "inside, inside, on the box, outside";
  EXPECT_EQ(request.xy.n_points, 4);
  EXPECT_EQ(request.xy.param_ids.count, 1);
  EXPECT_EQ(request.name, L"S@Line1");
  EXPECT_EQ(request.xy.simplify_accuracy, 0.5);
  EXPECT_EQ(request.xy.resample_count, 100);
}

TEST_F(SketchSampling, AFullCircleAdvancesByTheStepOverItsRadius) {
  const double r = 0.3, factor = 1.5;
  const auto task = Sample(Sketch({Arc({0.5, 0.5, 0}, {0.8, 0.5, 0}, {0.8, 0.5, 0})}), factor);
  const auto curves = Curves(*task);
  ASSERT_EQ(curves.size(), 1u);
  const CPointChain& c = *curves[0];
  EXPECT_EQ(c.name, L"S@Circle1") << "a start equal to the end makes a circle";
  // An arc length of 0.1 * 1.5 = 0.15 on a radius of 0.3 is 0.5 radian. The full turn of 6.283
  // holds twelve whole steps and a shorter last one, so thirteen intervals and fourteen points.
  const double step = 0.1 * factor / r;
  const size_t expected = static_cast<size_t>(std::ceil(2.0 * std::numbers::pi / step)) + 1;
  ASSERT_EQ(c.points.size(), expected);
  // The last interval is left out: it covers only the remaining 0.283 radian and ends at the
  // closing point.
  for (size_t i = 1; i + 1 < c.points.size(); ++i) {
    const double a0 = std::atan2(c.points[i - 1].y - 0.5, c.points[i - 1].x - 0.5);
    const double a1 = std::atan2(c.points[i].y - 0.5, c.points[i].x - 0.5);
    // atan2 jumps from pi to -pi halfway round the circle; remainder folds the difference back, so
    // the pair that straddles the jump also gives the plain step.
    EXPECT_NEAR(std::remainder(a1 - a0, 2.0 * std::numbers::pi), step, 1e-12) << i;
    EXPECT_NEAR(c.points[i].distance - c.points[i - 1].distance, 0.1 * factor, 1e-12) << i;
  }
  EXPECT_NEAR(c.points.back().distance, 2.0 * std::numbers::pi * r, 1e-12) << "the end at the whole circumference";
  EXPECT_NEAR(c.points.back().x, 0.8, 1e-15);
}

// The cap is b / 2 on the major axis and a / 2 on the minor one, and the advance is asin(cap /
// distance from the centre). From the major axis that is asin(0.15 / 0.4) = 0.384 radian, from the
// minor asin(0.2 / 0.3) = 0.730. The factor of 20 makes the uncapped step 0.1 * 20 = 2, so only
// the cap can decide.
TEST_F(SketchSampling, AnEllipsesStepIsCappedAtHalfItsSemiAxes) {
  // a = 0.4 along x, b = 0.3 along y; a step of 2 is far above both caps.
  struct SCase {
    const char* what;
    Point start;
    double cap, radius;  // the cap at the start and the start's distance from the centre
  } cases[] = {
      {"on the major axis: b / 2", {0.9, 0.5, 0}, 0.15, 0.4},
      {"on the minor axis: a / 2", {0.5, 0.8, 0}, 0.2, 0.3},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto task =
        Sample(Sketch({Ellipse({0.5, 0.5, 0}, {0.9, 0.5, 0}, {0.5, 0.8, 0}, c.start, {0.1, 0.5, 0})}), 20.0);
    const auto curves = Curves(*task);
    ASSERT_EQ(curves.size(), 1u);
    ASSERT_GE(curves[0]->points.size(), 3u);
    const SChainPoint& p0 = curves[0]->points[0];
    const SChainPoint& p1 = curves[0]->points[1];
    // This is the ellipse's parameter, not the polar angle: each coordinate is divided by its own
    // semi-axis first. The two agree only on the axes, so the second point would give a wrong
    // advance without the division.
    const double angle0 = std::atan2((p0.y - 0.5) / 0.3, (p0.x - 0.5) / 0.4);
    const double angle1 = std::atan2((p1.y - 0.5) / 0.3, (p1.x - 0.5) / 0.4);
    EXPECT_NEAR(angle1 - angle0, std::asin(c.cap / c.radius), 1e-12);
    EXPECT_EQ(curves[0]->name, L"S@Ellipse1");
  }
}

TEST_F(SketchSampling, AParabolaAcrossItsAxisHasTheExactArcLengths) {
  // Apex (0.5, 0.3), focus 0.1 above it: y - 0.3 = (x - 0.5)^2 / 0.4.
  const double p = 0.2;
  // The closed form for the arc length of y = v^2 / (2p) from the apex, where w = v / p is the
  // slope. It is odd in v, so the difference of two values stays right when the points lie on
  // either side of the apex. For v = 0.4, w is 2 and the length about 0.592.
  auto length = [p](double v) {
    const double w = v / p;
    return p / 2.0 * (w * std::sqrt(1.0 + w * w) + std::asinh(w));
  };
  const auto task = Sample(Sketch({Parabola({0.5, 0.4, 0}, {0.5, 0.3, 0}, {0.1, 0.7, 0}, {0.9, 0.7, 0})}));
  const auto curves = Curves(*task);
  ASSERT_EQ(curves.size(), 1u);
  const CPointChain& c = *curves[0];
  ASSERT_GE(c.points.size(), 10u);
  double lowest = 1.0;
  for (size_t i = 1; i < c.points.size(); ++i) {
    // Each interval is compared with the true arc length, which a sum of straight chords would
    // miss by far more than 1e-12.
    const double exact = std::fabs(length(c.points[i].x - 0.5) - length(c.points[i - 1].x - 0.5));
    EXPECT_NEAR(c.points[i].distance - c.points[i - 1].distance, exact, 1e-12) << i;
    EXPECT_NEAR(c.points[i].y - 0.3, (c.points[i].x - 0.5) * (c.points[i].x - 0.5) / 0.4, 1e-12) << "on the curve";
    lowest = std::min(lowest, c.points[i].y);
  }
  // A point 0.05 from the axis is only 0.05^2 / 0.4 = 0.00625 above the apex, so a walk that goes
  // through the bottom passes, while one that jumps from arm to arm does not.
  EXPECT_LT(lowest, 0.3 + 0.01) << "walked through the apex";
  EXPECT_NEAR(c.points.back().distance, 2.0 * length(0.4), 1e-12);
  EXPECT_NEAR(c.points.back().x, 0.9, 1e-15);
}

// Every boundary point's arc length lies between its neighbours', on each
// kind that is walked in steps.
TEST_F(SketchSampling, CrossingPointsLieBetweenTheirNeighboursOnEveryKind) {
  struct SCase {
    const char* what;
    SSketchSegment segment;
    // How often the curve passes x = 1, the only face these shapes reach. The circle and the
    // ellipse start outside and come in and go out once; the arc bulges out and back, which also
    // needs it to run counter-clockwise; the parabola and the spline cross once.
    int crossings;
  } cases[] = {
      {"circle", Arc({0.9, 0.5, 0}, {1.2, 0.5, 0}, {1.2, 0.5, 0}), 2},
      {"arc", Arc({0.9, 0.5, 0}, {0.9, 0.2, 0}, {0.9, 0.8, 0}), 2},
      {"ellipse", Ellipse({0.9, 0.5, 0}, {1.3, 0.5, 0}, {0.9, 0.7, 0}, {1.3, 0.5, 0}, {1.3, 0.5, 0}), 2},
      {"parabola", Parabola({0.5, 0.8, 0}, {0.5, 0.3, 0}, {1.2, 0.545, 0}, {0.1, 0.38, 0}), 1},
      {"spline", Spline(2, {{0.5, 0.5, 0}, {1.0, 0.9, 0}, {1.5, 0.5, 0}}), 1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto task = Sample(Sketch({c.segment}));
    const auto curves = Curves(*task);
    ASSERT_EQ(curves.size(), 1u);
    const auto& points = curves[0]->points;
    int seen = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      // Points placed by the walk have flag 0; only the inserted crossings are examined.
      if (points[i].flag == 0) continue;
      ++seen;
      // A crossing always has a walked point on either side. The assertions also stop the test
      // before the neighbours are read outside the vector.
      ASSERT_GT(i, 0u);
      ASSERT_LT(i + 1, points.size());
      // Equality is allowed, because a walked point may fall on the face itself.
      EXPECT_GE(points[i].distance, points[i - 1].distance);
      EXPECT_LE(points[i].distance, points[i + 1].distance);
      // On a curve the crossing is only required to be close to the face, in contrast to the
      // straight line, where it is exact to 1e-15.
      EXPECT_NEAR(points[i].x, 1.0, 0.02) << "near the face it crossed";
    }
    EXPECT_EQ(seen, c.crossings);
  }
}

TEST_F(SketchSampling, LinesThatShareAnEndJoinAndACircleNever) {
  const SSketch sketch = Sketch({Line({0.1, 0.1, 0}, {0.5, 0.1, 0}), Line({0.5, 0.5, 0}, {0.5, 0.1, 0}),
                                 Arc({0.5, 0.7, 0}, {0.5, 0.5, 0}, {0.5, 0.5, 0})});
  const auto task = Sample(sketch);
  const auto curves = Curves(*task);
  ASSERT_EQ(curves.size(), 2u);
  // Both end at (0.5, 0.1) with as many points: the first turns, and the
  // second, which ends there, keeps its points.
  const CPointChain& joined = *curves[0];
  EXPECT_EQ(joined.name, L"S@Line2@Line1");
  EXPECT_EQ(joined.kind, CParamTableThread::kJoined);
  // Three points from each line: the shared end is kept twice. Its second copy adds no length, so
  // the total is 0.4 + 0.4 = 0.8.
  ASSERT_EQ(joined.points.size(), 6u);
  EXPECT_DOUBLE_EQ(joined.points.front().y, 0.5);
  EXPECT_DOUBLE_EQ(joined.points.back().x, 0.1);
  EXPECT_DOUBLE_EQ(joined.points.back().distance, 0.8);
  EXPECT_EQ(curves[1]->name, L"S@Circle1") << "the circle starts where the lines end, yet stays apart";

  // Sample runs Evaluate itself, and the flag must be cleared before that, so the second task is
  // built by hand.
  auto entity = qv::ComPtr<IUnknown>::attach(qv::host::CreateSketchFeature(sketch));
  CParamTableThread apart(nullptr, plot_, entity.get(), 1.0, 0, &mesh_);
  apart.SetJoinFlag(false);
  apart.Evaluate();
  EXPECT_EQ(Curves(apart).size(), 3u);
}

// Feeds points to the task directly, with no sketch behind it. A first curve has a plain name;
// once a second one appears, the first is renamed as well, from S@Line3 to S@Line3_1.
TEST_F(SketchSampling, ASecondCurveOfOneSegmentNumbersThemAll) {
  CParamTableThread task(nullptr, plot_, nullptr, 1.0, 0, &mesh_);
  task.SetSketchName(L"S");
  task.SetSegment(CParamTableThread::kLine, 3);
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, o[3] = {0.1, 0.1, 0.1};
  task.BeginSegment(x, y, z, o, 1.0);
  const double a[3] = {0, 0, 0}, b[3] = {0.1, 0, 0};
  // The names are copied after every curve, because later curves change the names of earlier ones
  // and the end state alone would not show it.
  std::vector<std::vector<std::wstring>> names;
  for (int curve = 0; curve < 3; ++curve) {
    task.AddPoint(a, false, 0);
    // The true closes the curve, so the next AddPoint opens another one under the same segment.
    task.AddPoint(b, true, 0);
    std::vector<std::wstring> now;
    for (const auto& c : task.OpenCurves()->chains) now.push_back(c->name);
    names.push_back(now);
  }
  EXPECT_EQ(names[0], (std::vector<std::wstring>{L"S@Line3"}));
  EXPECT_EQ(names[1], (std::vector<std::wstring>{L"S@Line3_1", L"S@Line3_2"}));
  EXPECT_EQ(names[2], (std::vector<std::wstring>{L"S@Line3_1", L"S@Line3_2", L"S@Line3_3"}));
}

TEST_F(SketchSampling, ASegmentWithoutAFrameIsSkippedWithAJournalLine) {
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  // Each bad segment lacks a direction its frame needs: a line without length, an arc without
  // radius, a parabola without an axis, and one whose ends say nothing about the side it opens to
  // across the axis.
  struct SCase {
    const char* what;
    SSketchSegment bad;
    const char* named;
  } cases[] = {
      {"a zero-length line", Line({0.3, 0.3, 0}, {0.3, 0.3, 0}), "Line 1"},
      {"a zero-radius arc", Arc({0.3, 0.3, 0}, {0.3, 0.3, 0}, {0.3, 0.3, 0}), "Circle 1"},
      {"a parabola whose focus is its apex", Parabola({0.5, 0.3, 0}, {0.5, 0.3, 0}, {0.1, 0.7, 0}, {0.9, 0.7, 0}),
       "Parabola 1"},
      {"a parabola whose ends lie on its axis", Parabola({0.5, 0.4, 0}, {0.5, 0.3, 0}, {0.5, 0.6, 0}, {0.5, 0.9, 0}),
       "Parabola 1"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Two sound lines follow the bad segment, so an early end of the reading would show as an
    // empty result.
    const auto task = Sample(Sketch({c.bad, Line({0.1, 0.1, 0}, {0.2, 0.1, 0}), Line({0.6, 0.6, 0}, {0.8, 0.6, 0})}));
    const auto curves = Curves(*task);
    ASSERT_FALSE(curves.empty()) << "the other segments are read";
    // Normalising a zero vector by division would leave NaN in the coordinates, which this catches
    // on every curve that was kept.
    for (const CPointChain* curve : curves)
      for (const SChainPoint& p : curve->points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    const std::string journal = Journal();
    EXPECT_NE(journal.find(std::string("sketch \"S\", ") + c.named), std::string::npos) << journal;
    EXPECT_NE(journal.find("the segment is skipped"), std::string::npos);
  }
  unsetenv("QVPOSTJOURNAL");
}

// A bad segment costs only itself, but a kind that cannot be read at all costs the whole sketch:
// Evaluate returns 1, the line already read is dropped and no request is made, so no partial
// sketch is passed off as a complete one.
TEST_F(SketchSampling, ASegmentKindTheHostCannotGiveEndsTheReadingWithoutCurves) {
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  auto sketch = qv::ComPtr<IHostFeature>::attach(new CNoArcsSketch);
  CParamTableThread task(nullptr, plot_, sketch.get(), 1.0, 0, &mesh_);
  task.SetSketchName(L"S");
  EXPECT_EQ(task.Evaluate(), 1);
  EXPECT_TRUE(Curves(task).empty()) << "the line read before is not kept";
  EXPECT_EQ(task.MakeRequests(), 0);
  EXPECT_NE(Journal().find("sketch \"S\": the host cannot give its Arc segments"), std::string::npos) << Journal();
  unsetenv("QVPOSTJOURNAL");
}

TEST_F(SketchSampling, AStepThatIsNoPositiveLengthRefusesTheSketch) {
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  // Each value slips past a different check: NaN compares false with everything, so testing for
  // step <= 0 would let it through, and infinity is positive.
  for (double edge : {0.0, -0.1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(edge);
    mesh_.edge = edge;
    // The line would need no step for its three points, yet it is refused together with the
    // circle.
    const auto task = Sample(Sketch({Line({0.1, 0.1, 0}, {0.9, 0.1, 0}), Arc({0.5, 0.5, 0}, {0.8, 0.5, 0}, {0.8, 0.5, 0})}));
    EXPECT_TRUE(Curves(*task).empty());
  }
  EXPECT_NE(Journal().find("the sketch is refused"), std::string::npos);
  unsetenv("QVPOSTJOURNAL");
}

// In the drawing use a line is walked in steps like the other kinds: a length of 0.35 gives points
// at 0, 0.1, 0.2 and 0.3, and then the end, so the last step is shorter.
TEST_F(SketchSampling, WithoutAPlotALineGetsEvenSteps) {
  const auto task = Sample(Sketch({Line({0.1, 0.1, 0}, {0.45, 0.1, 0})}), 1.0, false);
  const auto curves = Curves(*task);
  ASSERT_EQ(curves.size(), 1u);
  const std::vector<double> d = Distances(*curves[0]);
  ASSERT_EQ(d.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(d[i], 0.1 * static_cast<double>(i), 1e-15);
  EXPECT_NEAR(d[4], 0.35, 1e-15);
  std::vector<float> points;
  task->CollectPoints(&points);
  // Three floats per point, in the order of the curve: 12 to 14 are the x, y and z of the fifth
  // point, with z taken from the sketch's plane.
  ASSERT_EQ(points.size(), 15u);
  EXPECT_FLOAT_EQ(points[12], 0.45f);
  EXPECT_FLOAT_EQ(points[14], 0.5f);
}

TEST_F(SketchSampling, ASegmentStopsAtAMillionPoints) {
  // A length of 1 would need a hundred million steps. The task gets no plot, as with one the line
  // would have three points whatever the step.
  mesh_.edge = 1e-8;
  const auto task = Sample(Sketch({Line({0.0, 0.1, 0}, {1.0, 0.1, 0})}), 1.0, false);
  const auto curves = Curves(*task);
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_EQ(static_cast<int64_t>(curves[0]->points.size()), CParamTableThread::kMaxSegmentPoints);
  // A million steps of 1e-8 reach only x = 0.01, so the last point allowed must be spent on the
  // end itself.
  EXPECT_DOUBLE_EQ(curves[0]->points.back().x, 1.0) << "the last point is the line's end";
}

}  // namespace
