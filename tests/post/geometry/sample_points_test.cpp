// Sample points along sketches, reference curves and edges: the sharing of
// points by segment length, the one point on a segment, the component's
// placement, points outside the domain dropped, the sketch sampler's step
// search and the sketch's own points; the host edge's point at a
// parameter. The fake project's domain is x [-1, 1], y [-2, 2], z [-3, 3].
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <BRepPrimAPI_MakeBox.hxx>

#include "common/runtime/m_alloc.h"
#include "host/cad/host_modeler.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IHostSketch.h"
#include "post/document/doc_fixture.h"

namespace {

using qv::ComPtr;

// The reported length is separate from the distance between the ends, so a test can set how points
// are shared without moving the line: Line(0, 0, 0.5, 0, 1) spans 0.5 but reports 1.
struct SLine {
  double a[3], b[3];
  double length;           // as the host reports it
  bool measurable = true;  // the curve answers its length
};

class CLineCurve final : public qv::ComObject<IHostCurve> {
 public:
  explicit CLineCurve(SLine line) : m_line(line) {}
  HRESULT GetTessellationCount(const double*, const double*, double, double, LONG*) override { return E_NOTIMPL; }
  HRESULT GetTessellation(const double*, const double*, double, double, LONG, double*) override { return E_NOTIMPL; }
  // Writes the length even when it reports failure, so a sampler that ignores the result would
  // count an unmeasurable segment in.
  HRESULT GetLength(double, double, double* length) override {
    *length = m_line.length;
    return m_line.measurable ? S_OK : E_FAIL;
  }

 private:
  SLine m_line;
};

// Segment i of a list of lines, parameters 10 to 20.
class CSegment final : public qv::ComObject<IHostCurveSegment> {
 public:
  // Shares the list with the feature, so a segment stays usable after the feature that handed it
  // out is gone.
  CSegment(std::shared_ptr<std::vector<SLine>> lines, size_t i) : m_lines(std::move(lines)), m_i(i) {}
  HRESULT GetCurve(IHostCurve** curve) override {
    *curve = new CLineCurve((*m_lines)[m_i]);
    return S_OK;
  }
  HRESULT GetParameterRange(double* start, double* end) override {
    *start = 10.0;
    *end = 20.0;
    return S_OK;
  }
  HRESULT Evaluate(double t, double p[3]) override {
    const SLine& l = (*m_lines)[m_i];
    // Maps 10 to the start and 20 to the end, so 15 is the middle. Since the range does not begin
    // at 0, a sampler must use the reported range; assuming 0 to 1 would land off the line.
    for (int k = 0; k < 3; ++k) p[k] = l.a[k] + (t - 10.0) / 10.0 * (l.b[k] - l.a[k]);
    return S_OK;
  }
  // Makes a new segment on each call, which the caller then owns. The end of the chain is a null
  // pointer together with S_FALSE.
  HRESULT GetNext(IHostCurveSegment** next) override {
    *next = m_i + 1 < m_lines->size() ? new CSegment(m_lines, m_i + 1) : nullptr;
    return *next ? S_OK : S_FALSE;
  }

 private:
  std::shared_ptr<std::vector<SLine>> m_lines;
  size_t m_i;
};

// Answers only the placement, a pure shift; the other calls return E_NOTIMPL.
class CComponentFake final : public qv::ComObject<IHostComponent> {
 public:
  explicit CComponentFake(const double shift[3]) { std::copy(shift, shift + 3, m_shift); }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetTransform(double m[16]) override {
    // Nine rotation values form the identity, the shift sits at indexes 9 to 11 and the scale 1 at
    // index 12.
    const double values[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, m_shift[0], m_shift[1], m_shift[2], 1, 0, 0, 0};
    std::copy(values, values + 16, m);
    return S_OK;
  }

 private:
  double m_shift[3];
};

// A referenced feature (its own specific object): a reference curve or a
// sketch of lines, with the sketch's own points and placement; optionally
// in a shifted component.
class CFeature final
    : public qv::ComObject<IHostFeature, IHostEntity, IHostReferenceCurve, IHostSketch> {
 public:
  CFeature(std::vector<SLine> lines, bool sketch) : m_lines(std::make_shared<std::vector<SLine>>(std::move(lines))), m_sketch(sketch) {}
  HRESULT GetSpecificFeature(IUnknown** object) override {
    *object = static_cast<IHostFeature*>(this);
    // The caller gets a reference of its own to release, as with any object handed out through a
    // COM out parameter.
    AddRef();
    return S_OK;
  }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The class derives from both the curve and the sketch interface, so the base would answer for
    // either. Refusing the one that does not fit makes a feature look like exactly one kind to a
    // sampler.
    if ((iid == IID_IHostSketch && !m_sketch) || (iid == IID_IHostReferenceCurve && m_sketch)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, out);
  }
  // The feature and entity queries the samplers do not ask.
  HRESULT GetTypeName(BSTR* type) override { return Unasked(type); }
  HRESULT GetName(BSTR* name) override { return Unasked(name); }
  HRESULT GetDefinition(IUnknown** definition) override { return Unasked(definition); }
  HRESULT GetSuppressed(VARIANT_BOOL* suppressed) override { return Unasked(suppressed); }
  HRESULT GetTypeInfoCount(UINT* count) override { return Unasked(count); }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Unasked(info); }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT FindAttribute(IHostAttributeDef*, LONG, IHostAttribute** instance) override { return Unasked(instance); }
  HRESULT GetEntityType(LONG* type) override { return Unasked(type); }
  HRESULT Select(VARIANT_BOOL, VARIANT_BOOL* selected) override { return Unasked(selected); }

  HRESULT GetComponent(IHostComponent** component) override {
    *component = shifted ? new CComponentFake(shift) : nullptr;
    // A feature outside any component gives null with S_FALSE, which is not a failure; the sampler
    // then has no placement to apply.
    return *component ? S_OK : S_FALSE;
  }
  HRESULT GetFirstSegment(IHostCurveSegment** segment) override {
    *segment = m_lines->empty() ? nullptr : new CSegment(m_lines, 0);
    return *segment ? S_OK : S_FALSE;
  }
  // The sketch's lines as records (id, start, end); each reading of the
  // sketch asks for their count once.
  HRESULT GetLineCount(LONG* count) override {
    // Counts the passes of the sketch sampler's step search, which the test compares with the
    // expected number of tries.
    ++samplings;
    *count = static_cast<LONG>(m_lines->size());
    return S_OK;
  }
  HRESULT GetLines(LONG count, double* records) override {
    for (LONG i = 0; i < count; ++i) {
      const SLine& l = (*m_lines)[static_cast<size_t>(i)];
      // Each record takes seven doubles, so the caller's array must hold 7 * count. Ids start at
      // 1.
      const double r[7] = {double(i + 1), l.a[0], l.a[1], l.a[2], l.b[0], l.b[1], l.b[2]};
      std::copy(r, r + 7, records + 7 * i);
    }
    return S_OK;
  }
  HRESULT GetArcCount(LONG* count) override { return None(count); }
  HRESULT GetEllipseCount(LONG* count) override { return None(count); }
  HRESULT GetParabolaCount(LONG* count) override { return None(count); }
  HRESULT GetSplineCount(LONG* count) override { return None(count); }
  HRESULT GetSketchPointCount(LONG* count) override {
    *count = static_cast<LONG>(sketchPoints.size() / 3);
    // The count is written even on failure, so only the result tells the sampler that the query
    // failed.
    return countFails ? E_FAIL : S_OK;
  }
  HRESULT GetSketchPoints(LONG count, double* points) override {
    std::copy(sketchPoints.begin(), sketchPoints.begin() + 3 * count, points);
    return S_OK;
  }
  HRESULT GetTransform(double t[13]) override {
    // Thirteen values here, without the three trailing zeros of the component's matrix: rotation,
    // translation, then scale.
    const double values[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, placement[0], placement[1], placement[2], 1};
    std::copy(values, values + 13, t);
    return S_OK;
  }

  // The shift has an effect only while this is set; otherwise no component is returned.
  bool shifted = false;
  double shift[3] = {};
  std::vector<double> sketchPoints;
  double placement[3] = {};
  bool countFails = false;
  int samplings = 0;

 private:
  static HRESULT None(LONG* count) {
    *count = 0;
    return S_OK;
  }
  template <class T>
  static HRESULT Unasked(T* out) {
    // Clears the out value before refusing, so that a caller never picks up an uninitialized
    // pointer or number.
    if (out != nullptr) *out = T{};
    return E_NOTIMPL;
  }
  std::shared_ptr<std::vector<SLine>> m_lines;
  bool m_sketch;
};

SLine Line(double x0, double y0, double x1, double y1, double length) {
  return SLine{{x0, y0, 0}, {x1, y1, 0}, length};
}

class SamplePoints : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
    // The samplers drop points outside the project's domain, so the document needs a project
    // before any of them runs.
    doc_->SetProject(MakeProject());
  }
  // The sampler's points and result; the array is freed here.
  enum Sampler { kSketch, kCurve, kEdge };
  std::vector<float> Run(Sampler sampler, IUnknown* entity, int32_t wanted, int32_t* result, int32_t* count) {
    float* points = nullptr;
    *count = wanted;
    CComponent* geometry = doc_;
    *result = sampler == kSketch  ? geometry->GetSketchPoints(entity, &points, count)
              : sampler == kCurve ? geometry->GetCurvePoints(entity, &points, count)
                                  : geometry->GetEdgePoints(entity, &points, count);
    std::vector<float> out;
    if (points) out.assign(points, points + 3 * *count);
    // Checked only on success, because a failed call may leave the wanted number in count with no
    // array beside it.
    if (*result) {
      EXPECT_EQ(points == nullptr, *count == 0) << "an array exactly when there are points";
    }
    // Also runs when the sampler left the pointer null.
    m_free(&points);
    return out;
  }
};

TEST_F(SamplePoints, CurvesShareThePointsBySegmentLengthAndDropThoseOutsideTheDomain) {
  struct SCase {
    const char* name;
    std::vector<SLine> lines;
    int32_t wanted;
    bool shifted;
    int32_t result, count;
    // May hold fewer points than the count says. In the first case the second segment gets 6 of
    // the 8 points, so its step is 0.6 / 5 = 0.12, and four points are enough to show the shares
    // and the spacing.
    std::vector<float> first;  // the first points, x, y, z
  } cases[] = {
      {"lengths 1 and 3 with 8 points: 2 and 6", {Line(0, 0, 0.5, 0, 1), Line(0, 1, 0.6, 1, 3)}, 8, false, 1, 8,
       {0, 0, 0, 0.5, 0, 0, 0, 1, 0, 0.12f, 1, 0}},
      {"one point on a segment goes to its start", {Line(0, 0, 0.5, 0, 1), Line(0, 1, 0.5, 1, 3)}, 2, false, 1, 2,
       {0, 0, 0, 0, 1, 0}},
      {"a segment outside keeps its share and loses its points",
       {Line(0, 0, 0.5, 0, 1), Line(5, 0, 6, 0, 3)}, 8, false, 1, 2, {0, 0, 0, 0.5, 0, 0}},
      {"wholly outside", {Line(5, 0, 6, 0, 1)}, 4, false, 0, 0, {}},
      {"an unmeasurable segment is left out", {SLine{{0, 0, 0}, {1, 0, 0}, 1, false}, Line(0, 1, 0.5, 1, 3)}, 3,
       false, 1, 3, {0, 1, 0, 0.25f, 1, 0, 0.5f, 1, 0}},
      {"moved by the component", {Line(0, 0, 0.5, 0, 1)}, 2, true, 1, 2, {0.25f, 1, 0, 0.75f, 1, 0}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // attach takes over the reference that new created without adding one, so the feature goes
    // away with the pointer at the end of each round.
    ComPtr<CFeature> curve = ComPtr<CFeature>::attach(new CFeature(c.lines, false));
    curve->shifted = c.shifted;
    // Set for every case but used only by the shifted one, where x 0 and 0.5 become 0.25 and 0.75
    // and y 0 becomes 1, all still inside the domain.
    curve->shift[0] = 0.25;
    curve->shift[1] = 1.0;
    int32_t result = -1, count = -1;
    const std::vector<float> got =
        Run(kCurve, static_cast<IHostFeature*>(curve.get()), c.wanted, &result, &count);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(count, c.count);
    // Stops the test before the loop below could read past a result that came out too short.
    ASSERT_GE(got.size(), c.first.size());
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_NEAR(got[i], c.first[i], 1e-6) << i;
  }
}

TEST_F(SamplePoints, EntitiesOfTheWrongKindGiveNothing) {
  ComPtr<CFeature> sketch = ComPtr<CFeature>::attach(new CFeature({Line(0, 0, 1, 0, 1)}, true));
  int32_t result = -1, count = -1;
  Run(kCurve, static_cast<IHostFeature*>(sketch.get()), 4, &result, &count);
  EXPECT_EQ(result, 0) << "a sketch is no reference curve";
  ComPtr<CFeature> curve = ComPtr<CFeature>::attach(new CFeature({Line(0, 0, 1, 0, 1)}, false));
  float* points = nullptr;
  // Asks for points in earnest, so the zero results come from the wrong kind of entity and not
  // from an empty request.
  count = 4;
  EXPECT_EQ(doc_->GetSketchPoints(static_cast<IHostFeature*>(curve.get()), &points, &count), 0);
  EXPECT_EQ(doc_->GetEdgePoints(static_cast<IHostFeature*>(curve.get()), &points, &count), 0);
  EXPECT_EQ(points, nullptr);
}

TEST_F(SamplePoints, SketchStepSearch) {
  // Fixes the start of the search: with 5 points wanted the first step is 10 / 5 = 2, and halving
  // it three times gives 0.25. Another diagonal would change the expected number of samplings.
  doc_->m_boxDiagonal = 10.0f;  // the first step is 10 / N
  struct SCase {
    const char* name;
    std::vector<SLine> lines;
    int32_t wanted;
    std::vector<double> own;  // the sketch's points
    int samplings;
    // Can exceed the number wanted. In the second case two equally long lines always get equally
    // many points, so the total is even and 3 is never met; the last try's 4 points stay and the
    // sketch's own point is added.
    int32_t count;
  } cases[] = {
      {"exactly N after four samplings (steps 2, 1, 0.5, 0.25)", {Line(0, 0, 0.8, 0, 8)}, 5, {}, 4, 5},
      {"never exactly N: the 50th sampling and the sketch points",
       {Line(0, 0, 0.1, 0, 1), Line(0, 1, 0.1, 1, 1)}, 3, {1.5, 0, 0}, 50, 4 + 1},
      {"a sketch without points", {}, 4, {}, 50, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<CFeature> sketch = ComPtr<CFeature>::attach(new CFeature(c.lines, true));
    sketch->sketchPoints = c.own;
    // Shifts the sketch by 1 in x, so its own point at 1.5 comes to 0.5. Left where it was it
    // would lie beyond the domain's limit of 1 and be dropped.
    sketch->placement[0] = 1.0;
    int32_t result = -1, count = -1;
    const std::vector<float> got =
        Run(kSketch, static_cast<IHostFeature*>(sketch.get()), c.wanted, &result, &count);
    // A sketch that yields no points still counts as a success, unlike a curve lying wholly
    // outside the domain, which gives 0.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(sketch->samplings, c.samplings);
    if (!c.own.empty()) {
      // The sketch's own points follow those of the lines, so the third value from the end is the
      // x of the last own point.
      EXPECT_NEAR(got[got.size() - 3], 0.5f, 1e-6) << "moved by the inverse placement";
    }
  }
  ComPtr<CFeature> failing = ComPtr<CFeature>::attach(new CFeature({Line(0, 0, 0.8, 0, 8)}, true));
  // Uses the same line as the first case, whose search succeeds, so the failure can come only from
  // the query for the sketch's points.
  failing->countFails = true;
  int32_t result = -1, count = -1;
  Run(kSketch, static_cast<IHostFeature*>(failing.get()), 5, &result, &count);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(count, 5) << "a failed sketch query writes no count";
}

// The stand-in host's edges: points along the parameter range, through
// the edge's own evaluation.
TEST_F(SamplePoints, EdgePointsAlongAHostEdge) {
  ComPtr<IHostModelerBody> box = ComPtr<IHostModelerBody>::attach(
      qvhost::CreateModelerBody(BRepPrimAPI_MakeBox(gp_Pnt(-0.5, 0, 0), gp_Pnt(0.5, 3, 1)).Shape(), 1.0));
  LONG n = 0;
  ASSERT_EQ(box->GetEdgeCount(&n), S_OK);
  // Receives one reference per edge, held as plain pointers and released in the loop at the end of
  // the test.
  std::vector<IHostEdge*> edges(static_cast<size_t>(n), nullptr);
  ASSERT_EQ(box->GetEdges(n, edges.data()), S_OK);
  struct SCase {
    const char* name;
    double a[3], b[3];  // the edge's ends (either way round)
    int32_t wanted, result, count;
  } cases[] = {
      {"five along x", {-0.5, 0, 0}, {0.5, 0, 0}, 5, 1, 5},
      {"one point at the start", {-0.5, 0, 0}, {0.5, 0, 0}, 1, 1, 1},
      {"y beyond 2 is outside", {-0.5, 0, 0}, {-0.5, 3, 0}, 4, 1, 3},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    IHostEdge* found = nullptr;
    double record[kHostCurveRecordSize];
    // Looks for the edge by its end points, because the order and direction of the box's edges are
    // up to the modeler. Both directions are tried, and the six differences together must stay
    // below 1e-9.
    for (IHostEdge* e : edges) {
      e->GetCurveParams(record);
      auto at = [&](const double* p, const double* q) {
        return std::abs(record[0] - p[0]) + std::abs(record[1] - p[1]) + std::abs(record[2] - p[2]) +
                   std::abs(record[3] - q[0]) + std::abs(record[4] - q[1]) + std::abs(record[5] - q[2]) <
               1e-9;
      };
      if (at(c.a, c.b) || at(c.b, c.a)) found = e;
    }
    ASSERT_NE(found, nullptr);
    // Reads the record again, since the search went on to the last edge and left that edge's
    // values in it.
    found->GetCurveParams(record);
    int32_t result = -1, count = -1;
    const std::vector<float> got = Run(kEdge, found, c.wanted, &result, &count);
    EXPECT_EQ(result, c.result);
    ASSERT_EQ(count, c.count);
    // Holds only when no point was dropped. On the edge from y 0 to 3 the four points lie at 0, 1,
    // 2 and 3; 3 is dropped and 2, right on the limit, stays. Run from the far end, the first
    // point would be the missing one.
    if (c.count == c.wanted) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], record[k], 1e-6) << "the first point is the edge's start";
    }
    if (c.count == 5) {
      // Point 2 of five is halfway, at x = -0.5 + 2 * 0.25 = 0, whichever end the edge starts
      // from.
      EXPECT_NEAR(got[3 * 2], 0.0f, 1e-6) << "the middle point";
    }
  }
  for (IHostEdge* e : edges) e->Release();
}

}  // namespace
