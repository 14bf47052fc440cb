// XY data along curve entities: the segments tessellated at the step of
// the mesh, the crossing points at the results box (marked, flag 0 in the
// request, the outside end -1), the axis skip of the clipping, and the
// chaining of polylines that meet.
#include "post/tasks/CXYPlotThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hostapi/IHostModeler.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostSketch.h"
#include "platform/com/comobj.h"
#include "post/plots/CQVPostXYPlot.h"
#include "post/plots/plot_fixture.h"

namespace {

using Point = std::array<double, 3>;

// The domain is the unit cube and the cell edge is 0.1 everywhere, so expected step sizes follow
// from the task's fourth argument alone: 0.7 gives a step of 0.07.
class CBoxMesh final : public ISketchMesh {
 public:
  double SmallestCellEdge(const double*) override { return 0.1; }
  void DomainBox(double out[6]) override {
    const double box[6] = {0, 1, 0, 1, 0, 1};
    std::copy(box, box + 6, out);
  }
};

// Refuses the host's own tessellation, which leaves the task only the length and the segment's
// Evaluate to place points with.
class CStraight final : public qv::ComObject<IHostCurve> {
 public:
  CStraight(double length, bool measurable) : m_length(length), m_measurable(measurable) {}
  HRESULT GetTessellationCount(const double*, const double*, double, double, LONG*) override { return E_NOTIMPL; }
  HRESULT GetTessellation(const double*, const double*, double, double, LONG, double*) override { return E_NOTIMPL; }
  // The length is written even when the call reports failure, so a caller that ignored the HRESULT
  // would go on with a plausible number.
  HRESULT GetLength(double, double, double* length) override {
    *length = m_length;
    return m_measurable ? S_OK : E_FAIL;
  }

 private:
  double m_length;
  bool m_measurable;
};

// A straight segment a -> b over the parameters 0 to 1; the next one of
// its owner when given.
class CLineSegment final : public qv::ComObject<IHostCurveSegment> {
 public:
  CLineSegment(Point a, Point b, bool measurable = true) : m_a(a), m_b(b), m_measurable(measurable) {}
  // The new curve's initial reference passes to the caller, who has to release it.
  HRESULT GetCurve(IHostCurve** curve) override {
    const double d = std::hypot(m_b[0] - m_a[0], m_b[1] - m_a[1], m_b[2] - m_a[2]);
    *curve = new CStraight(d, m_measurable);
    return S_OK;
  }
  HRESULT GetParameterRange(double* start, double* end) override {
    *start = 0.0;
    *end = 1.0;
    return S_OK;
  }
  HRESULT Evaluate(double t, double p[3]) override {
    // The position is linear in t, so equal parameter steps are equal distances. On the segment
    // from x = 0.5 to x = 1.5, t = 0.5 lands exactly on the box face x = 1.
    for (int k = 0; k < 3; ++k) p[k] = m_a[k] + t * (m_b[k] - m_a[k]);
    return S_OK;
  }
  // The end of the chain is a null pointer with S_FALSE, which still counts as success for
  // SUCCEEDED(); a walker has to test the pointer or compare with S_OK.
  HRESULT GetNext(IHostCurveSegment** next) override {
    *next = m_next;
    if (m_next != nullptr) m_next->AddRef();
    return m_next != nullptr ? S_OK : S_FALSE;
  }
  qv::ComPtr<IHostCurveSegment> holder;  // keeps the next one alive
  // Borrowed pointer without a reference of its own; it must point at what holder owns, or it
  // dangles.
  IHostCurveSegment* m_next = nullptr;

 private:
  Point m_a, m_b;
  bool m_measurable;
};

// A reference-curve feature of segments.
class CCurveFeature final : public qv::ComObject<IHostFeature, IHostReferenceCurve> {
 public:
  explicit CCurveFeature(std::vector<std::pair<Point, Point>> lines) {
    // Built from the last line to the first, so that each new segment can take over the chain made
    // so far and m_first ends up at the first line given.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      auto* segment = new CLineSegment(it->first, it->second);
      if (m_first) {
        // detach and attach move the one reference from m_first to the new segment without
        // changing the count.
        segment->holder = qv::ComPtr<IHostCurveSegment>::attach(m_first.detach());
        segment->m_next = segment->holder.get();
      }
      m_first = qv::ComPtr<IHostCurveSegment>::attach(segment);
    }
  }
  HRESULT GetTypeName(BSTR* type) override { return None(type); }
  HRESULT GetName(BSTR* name) override { return None(name); }
  HRESULT GetDefinition(IUnknown** definition) override { return None(definition); }
  HRESULT GetSuppressed(VARIANT_BOOL* suppressed) override { return None(suppressed); }
  HRESULT GetSpecificFeature(IUnknown** object) override {
    *object = static_cast<IHostFeature*>(this);
    // The cast above picks one of the two interface bases, as each brings its own IUnknown; the
    // reference added here belongs to the caller.
    AddRef();
    return S_OK;
  }
  HRESULT GetFirstSegment(IHostCurveSegment** segment) override {
    *segment = m_first.get();
    if (*segment != nullptr) (*segment)->AddRef();
    return *segment != nullptr ? S_OK : S_FALSE;
  }

 private:
  // Clears the output before refusing, so a caller that reads it despite the error finds null or
  // zero instead of stack contents.
  template <class T>
  static HRESULT None(T* out) {
    *out = T{};
    return E_NOTIMPL;
  }
  qv::ComPtr<IHostCurveSegment> m_first;
};

class XYPlotThread : public qvtest::PlotTest {
 protected:
  void SetUp() override {
    PlotTest::SetUp();
    plot_ = CreatePostFeature<CQVPostXYPlot>();
    plot_->parameterNames = {L"{p}"};
  }
  void TearDown() override {
    // The feature is given back before the base fixture takes down the environment it was created
    // in.
    plot_->Release();
    PlotTest::TearDown();
  }
  // Flattens the lists of all items into one vector. The pointers are borrowed from the task and
  // are good only while it lives and keeps its polylines.
  std::vector<const CPointChain*> Polylines(const CXYPlotThread& task) {
    std::vector<const CPointChain*> out;
    for (const auto& list : task.Polylines())
      for (const auto& p : list->chains) out.push_back(p.get());
    return out;
  }
  CBoxMesh mesh_;
  CQVPostXYPlot* plot_ = nullptr;
};

TEST_F(XYPlotThread, ASegmentLeavingTheBoxGainsAMarkedCrossingAndItsRequestSaysSo) {
  auto segment = qv::ComPtr<IHostCurveSegment>::attach(new CLineSegment({0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}));
  // The step is 0.7 times the cell edge 0.1. The 1 after it is the option that comes back as
  // near_wall_profile in the request.
  CXYPlotThread task(nullptr, plot_, segment.get(), 0.7, 1, &mesh_);
  EXPECT_EQ(task.SegmentCount(), 1u) << "the single-curve entity is its only segment";
  task.SetName(L"C");
  EXPECT_EQ(task.Prepare(), 1);
  const auto lines = Polylines(task);
  ASSERT_EQ(lines.size(), 1u);
  const auto& points = lines[0]->points;
  // The length 1 over 0.07 is 14.3, rounded up to 15 equal steps; that makes 16 points, and the
  // crossing is the 17th.
  ASSERT_EQ(points.size(), 17u) << "15 steps of 0.07 and the crossing";
  size_t crossing = 0;
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].flag == 1) crossing = i;
  // The face x = 1 lies 7.5 steps along, so points 0 to 7 come before the crossing. Had no point
  // been flagged, the index would still be 0 and fail here.
  ASSERT_EQ(crossing, 8u);
  EXPECT_NEAR(points[crossing].x, 1.0, 1e-15);
  EXPECT_GT(points[crossing].distance, points[crossing - 1].distance);
  EXPECT_LT(points[crossing].distance, points[crossing + 1].distance);
  EXPECT_NEAR(points.back().distance, 1.0, 1e-12);
  ASSERT_EQ(task.BuildRequests(), 1);
  const SXYRequest& request = *task.Requests()[0];
  EXPECT_EQ(request.validity[crossing], 0);
  EXPECT_EQ(request.validity.front(), 1);
  EXPECT_EQ(request.validity.back(), -1);
  EXPECT_EQ(request.xy.near_wall_profile, 1) << "the option value";
  EXPECT_EQ(request.name, L"C");
}

TEST_F(XYPlotThread, AnAxisAlongWhichTheSegmentHardlyMovesIsNotClipped) {
  // No entity is needed, because ClipSegment is called directly with its own end points and takes
  // just the box from the mesh.
  CXYPlotThread task(nullptr, plot_, nullptr, 1.0, 0, &mesh_);
  struct SCase {
    double dy;
    // Both segments really cross the face y = 1, so the two cases bracket the movement below which
    // an axis is left out.
    int crossings;
  } cases[] = {{2e-15, 0}, {3e-15, 1}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.dy);
    // Half of dy lies on each side of y = 1 while x and z stay well inside, so a crossing can come
    // from the y axis only.
    const double a[3] = {0.5, 1.0 - c.dy / 2, 0.5}, b[3] = {0.6, 1.0 + c.dy / 2, 0.5};
    double points[2][3], t[2] = {-1, -1};
    EXPECT_EQ(task.ClipSegment(a, b, points, t), c.crossings);
  }
  const double in[3] = {0.2, 0.2, 0.2}, alsoIn[3] = {0.8, 0.8, 0.8};
  double points[2][3], t[2];
  EXPECT_EQ(task.ClipSegment(in, alsoIn, points, t), 0);
  const double out[3] = {-0.5, 0.5, 0.5}, across[3] = {1.5, 0.5, 0.5};
  // x runs over a length of 2 from -0.5, reaching 0 at t = 0.25 and 1 at t = 0.75. The count is
  // asserted first because t holds nothing defined without two crossings.
  ASSERT_EQ(task.ClipSegment(out, across, points, t), 2);
  EXPECT_DOUBLE_EQ(t[0], 0.25);
  EXPECT_DOUBLE_EQ(t[1], 0.75);
}

TEST_F(XYPlotThread, SegmentsThatMeetBecomeOnePolyline) {
  auto feature = qv::ComPtr<IHostFeature>::attach(
      new CCurveFeature({{{0.2, 0.5, 0.5}, {0.5, 0.5, 0.5}}, {{0.8, 0.5, 0.5}, {0.5, 0.5, 0.5}}}));
  // The second line is given backwards, from 0.8 to 0.5, so the lines share their end points and
  // one has to be reversed before they can be joined.
  CXYPlotThread task(nullptr, plot_, feature.get(), 0.7, 0, &mesh_);
  EXPECT_EQ(task.SegmentCount(), 2u);
  task.Prepare();
  const auto lines = Polylines(task);
  ASSERT_EQ(lines.size(), 1u);
  const auto& points = lines[0]->points;
  // Each line is 0.3 long, which is 4.3 steps of 0.07 and so 5 steps with 6 points.
  ASSERT_EQ(points.size(), 12u) << "two of 5 steps, the joint held twice";
  // Both end at 0.5 with as many points: the first turns and the second,
  // which ends there, runs on into it.
  EXPECT_DOUBLE_EQ(points.front().x, 0.8);
  EXPECT_DOUBLE_EQ(points.back().x, 0.2);
  // Equality is allowed because the two copies of the joint have the same distance.
  for (size_t i = 1; i < points.size(); ++i) EXPECT_GE(points[i].distance, points[i - 1].distance);
  EXPECT_NEAR(points.back().distance, 0.6, 1e-12);
}

TEST_F(XYPlotThread, ASegmentThatCannotBeTessellatedLeavesTheItemWithoutPolylines) {
  // The last argument makes the curve's GetLength fail, and without a length there is no step
  // count.
  auto segment = qv::ComPtr<IHostCurveSegment>::attach(new CLineSegment({0.1, 0.1, 0.1}, {0.4, 0.1, 0.1}, false));
  CXYPlotThread task(nullptr, plot_, segment.get(), 1.0, 0, &mesh_);
  // The failure does not reach the return value of Prepare; it shows only in the missing polylines
  // and in the zero requests built from them.
  EXPECT_EQ(task.Prepare(), 1);
  EXPECT_TRUE(task.Polylines().empty());
  EXPECT_EQ(task.BuildRequests(), 0);
}

}  // namespace
