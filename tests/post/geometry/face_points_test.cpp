// Plot points on faces: the point buffer's inline and overflow entries,
// the minimum distance, the box extent, the arrow spacing and the
// perpendicular, the planar grid (3D and one row in 2D), the median
// points, the re-sampling passes, and arrows on the faces of post bodies.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "platform/com/safearray.h"
#include "post/document/doc_fixture.h"
#include "post/geometry/CFacePointBuffer.h"
#include "post/geometry/Component.h"
#include "post/geometry/FacePoints.h"
#include "post/render/ArrowGeometry.h"
#include "post/render/CTessData.h"
#include "post/render/GlyphSize.h"
#include "tess_host_fake.h"

namespace {

using tessfake::SFace;

// Tests the sampling of plot points from its parts up to whole faces. Put fills a CFacePointBuffer
// by hand for the buffer tests, while the grid and median samplers of CComponent append to the
// same kind of buffer, which Points copies out in append order. The FacePoints tests then run
// GetFacePoints on a CSheetFace, a host face with scripted facets, normal and box, and count the
// grid passes in a journal written to a temporary folder. Position and direction arrays that come
// back belong to the caller and are released with m_free.
void Put(CFacePointBuffer* buffer, float x, float y, float z) {
  SFacePointEntry* e = buffer->Append();
  // ASSERT needs a function returning void, and a failure leaves only this helper, not the calling
  // test.
  ASSERT_NE(e, nullptr);
  e->position[0] = x;
  e->position[1] = y;
  e->position[2] = z;
}

TEST(FacePointBuffer, The101stEntryIsTheFirstOfTheOverflowBlock) {
  CFacePointBuffer buffer;
  EXPECT_EQ(buffer.GetCount(), 0);
  // Entry 99 is the last inline one; it can be read although the count is still 0.
  EXPECT_EQ(buffer.At(99).position[0], 0.0f) << "inline entries start zeroed";
  for (int i = 0; i < 100; ++i) Put(&buffer, float(i), 0, 0);
  EXPECT_EQ(buffer.GetOverflowCapacity(), 0) << "100 points need no block";
  Put(&buffer, 100.0f, 0, 0);
  // The block holds the new point and 100 more, that is entries 100 to 200.
  EXPECT_EQ(buffer.GetOverflowCapacity(), 101) << "room for 100 more";
  // Entry 201 no longer fits the block of 101, so this loop forces a second growth; the check
  // below then shows that the earlier entries survived the move.
  for (int i = 101; i < 250; ++i) Put(&buffer, float(i), 0, 0);
  for (int i = 0; i < 250; ++i) ASSERT_EQ(buffer.At(i).position[0], float(i)) << i;
  buffer.Empty();
  EXPECT_EQ(buffer.GetCount(), 0);
  EXPECT_GT(buffer.GetOverflowCapacity(), 0) << "the block is kept between passes";
}

TEST(FacePointBuffer, AFailedGrowthForgetsEveryEntryAndDropsThePoint) {
  CFacePointBuffer buffer;
  for (int i = 0; i < 100; ++i) Put(&buffer, 1, 2, 3);
  // Zero makes the very next allocation fail, and -1 switches the failure off again. The setting
  // outlives the call, so it must be reset before other code allocates.
  m_alloc_fail_after(0);
  EXPECT_EQ(buffer.Append(), nullptr);
  m_alloc_fail_after(-1);
  // The 100 inline entries are forgotten too, although only the overflow block could not be had.
  // Callers must take the count afresh after a null from Append.
  EXPECT_EQ(buffer.GetCount(), 0);
  EXPECT_EQ(buffer.GetOverflowCapacity(), 0);
  ASSERT_NE(buffer.Append(), nullptr) << "sampling goes on";
  EXPECT_EQ(buffer.GetCount(), 1);
}

TEST(FacePointBuffer, ClearOfPointsComparesWithEveryEntryInlineAndOverflow) {
  CFacePointBuffer buffer;
  const float p[3] = {0, 0, 0};
  EXPECT_EQ(CComponent::IsClearOfPoints(buffer, p, 1.0f), 1) << "empty buffer";
  // Points at x = 10 to 129 all lie farther than 1 from the origin, and the last 20 sit in the
  // overflow block.
  for (int i = 0; i < 120; ++i) Put(&buffer, 10.0f + i, 0, 0);
  EXPECT_EQ(CComponent::IsClearOfPoints(buffer, p, 1.0f), 1);
  Put(&buffer, 0.5f, 0, 0);  // entry 121, in the block
  EXPECT_EQ(CComponent::IsClearOfPoints(buffer, p, 1.0f), 0);
  EXPECT_EQ(CComponent::IsClearOfPoints(buffer, p, 0.5f), 1) << "exactly the distance is clear";
}

TEST(FacePointHelpers, BoxExtentFromTheCentreIsHalfTheExtentWhateverTheLength) {
  // This box is in pairs, minimum then maximum for each axis: x 1 to 3, y -1 to 1, z 0 to 4. The
  // boxes of ComputeGlyphSize and of the host put the three minimums first.
  const double box[6] = {1, 3, -1, 1, 0, 4};
  for (float length : {1.0f, 5.0f}) {
    const float o[3] = {2, 0, 2}, d[3] = {length, 0, 0};
    float lo = 0, hi = 0;
    // The limits are distances, not multiples of d: for a direction of length 5 a multiple would
    // give 0.2 where 1 is expected.
    BoxExtentAlong(o, d, box, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, -1.0f);
    EXPECT_FLOAT_EQ(hi, 1.0f);
  }
  const double od[3] = {2, 0, 2}, dd[3] = {0, 0, -2};
  double lo = 0, hi = 0;
  BoxExtentAlongD(od, dd, box, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, -2.0);
  EXPECT_DOUBLE_EQ(hi, 2.0);
}

// The largest component is dropped and the other two are swapped with one sign changed: (1, 2, 3)
// gives (2, -1, 0) over sqrt 5, and 1 x 2 - 2 x 1 = 0. For an axis direction both remaining
// components are zero, so a fixed axis has to stand in for the swap.
TEST(FacePointHelpers, PerpendicularIsAUnitVectorAcrossTheLargestComponent) {
  struct SCase {
    double n[3], p[3];
  } cases[] = {
      {{0, 0, 1}, {0, 1, 0}},
      {{1, 0, 0}, {0, 0, 1}},
      {{1, 2, 3}, {2 / std::sqrt(5.0), -1 / std::sqrt(5.0), 0}},
      {{1, 1, 1}, {-std::sqrt(0.5), std::sqrt(0.5), 0}},  // ties: z is dropped, x counts as the larger
  };
  for (const SCase& c : cases) {
    double p[3];
    MakePerpendicular(c.n, p);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.p[k], 1e-12) << c.n[0] << c.n[1] << c.n[2] << " " << k;
  }
}

TEST(FacePointHelpers, ArrowSpacingFollowsTheFacesProportions) {
  struct SCase {
    const char* name;
    bool planar;
    double box[6];  // minimum x, y, z, maximum x, y, z
    int32_t result;
    float scale;
  } cases[] = {
      {"a line", true, {0, 0, 0, 1, 0, 0}, 0, 0},
      {"square sheet", false, {0, 0, 0, 1, 1, 0}, 1, float(std::sqrt(1.0 / 300))},
      {"planar box doubles", true, {0, 0, 0, 1, 1, 1}, 1, float(2 * std::sqrt(1.0 / 300))},
      {"strip 1 x 0.02", false, {0, 0, 0, 1, 0.02, 0}, 1, 0.01f},
      {"strip 1 x 0.01: 0.2 A, capped", false, {0, 0, 0, 1, 0.01, 0}, 1, 0.02f * 10},
      {"capped by the domain", false, {0, 0, 0, 10, 10, 0}, 1, 0.02f * 10},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    float scale = -1, spacing = -1;
    // The cap is 0.02 of the size passed here, so 0.2. The 10 x 10 sheet would get sqrt(100 / 300)
    // = 0.577 and is cut to it, while the unit square keeps 0.058.
    ASSERT_EQ(ComputeGlyphSize(c.planar, c.box, 10.0, &scale, &spacing), c.result);
    // A line has no area to spread arrows over; after a zero result the scale and spacing are not
    // looked at.
    if (!c.result) continue;
    EXPECT_FLOAT_EQ(scale, c.scale);
    EXPECT_FLOAT_EQ(spacing, 5 * c.scale);
  }
}

// The unit square z = 0 as two triangles, the first (0,0), (1,0), (1,1):
// the frame's origin is (0.75, 0.5) and its direction (0, 1, 0).
std::vector<float> Square() { return {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}; }
std::vector<float> UpNormals() {
  std::vector<float> n;
  for (int v = 0; v < 6; ++v) n.insert(n.end(), {0, 0, 1});
  return n;
}

// Keeps the append order, which the grid and median tests rely on when they compare by index.
std::vector<std::array<float, 3>> Points(const CFacePointBuffer& buffer) {
  std::vector<std::array<float, 3>> out;
  for (int32_t k = 0; k < buffer.GetCount(); ++k)
    out.push_back({buffer.At(k).position[0], buffer.At(k).position[1], buffer.At(k).position[2]});
  return out;
}

TEST(PlanarFacePoints, AUnitSquareAtSpacing03GetsTheGridPointsInsideItRowZeroFirst) {
  CComponent component;
  const std::vector<float> p = Square(), n = UpNormals();
  float o[3], d[3];
  ASSERT_EQ(component.GetTriangleFrame(p.data(), n.data(), o, d), 1);
  EXPECT_FLOAT_EQ(o[0], 0.75f);
  EXPECT_FLOAT_EQ(o[1], 0.5f);
  EXPECT_FLOAT_EQ(d[1], 1.0f);
  const double box[6] = {0, 1, 0, 1, 0, 0};
  CFacePointBuffer buffer;
  Put(&buffer, 9, 9, 9);  // the grid empties the buffer first
  ASSERT_EQ(component.GetPlanarFacePoints2(&buffer, 6, p.data(), n.data(), box, 0.3f, o, d), 1);
  const auto got = Points(buffer);
  // Rows along w = d x n = (1, 0, 0): a = 0, then -0.3, -0.6; in a row
  // b = 0, 0.3, then -0.3.
  const float xs[3] = {0.75f, 0.45f, 0.15f}, ys[3] = {0.5f, 0.8f, 0.2f};
  // From the origin (0.75, 0.5) a step of 0.3 leaves the square at x = 1.05 and -0.15 and at y =
  // 1.1 and -0.1, so three rows of three remain.
  ASSERT_EQ(got.size(), 9u);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(got[3 * r + c][0], xs[r], 1e-6) << r << c;
      EXPECT_NEAR(got[3 * r + c][1], ys[c], 1e-6) << r << c;
    }
  EXPECT_EQ(buffer.At(0).direction[2], 1.0f) << "the direction is the face normal";
}

TEST(PlanarFacePoints, NoRowStartsAtZeroWhenTheBoxEndsAtTheOrigin) {
  CComponent component;
  const std::vector<float> p = Square(), n = UpNormals();
  const float o[3] = {0, 0, 0}, d[3] = {1, 0, 0};  // w = (0, -1, 0): the square lies at a <= 0
  const double box[6] = {0, 1, 0, 1, 0, 0};
  CFacePointBuffer buffer;
  component.GetPlanarFacePoints2(&buffer, 6, p.data(), n.data(), box, 0.3f, o, d);
  for (const auto& q : Points(buffer)) EXPECT_GT(q[1], 0.1f) << "row a = 0 (y = 0) is not made";
  // Rows at y = 0.3, 0.6 and 0.9 with x = 0, 0.3, 0.6 and 0.9 in each make 3 x 4 points.
  EXPECT_EQ(buffer.GetCount(), 12);
}

TEST(MedianPoints, StartAtThirtyPercentOfEachMedianAndKeepTheSpacing) {
  CComponent component;
  const std::vector<float> p = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  const std::vector<float> n = {0, 0, 1, 0, 1, 0, 1, 0, 0};  // the first vertex's normal is used
  CFacePointBuffer buffer;
  ASSERT_EQ(component.ProcessFaceTriangles(&buffer, 3, p.data(), n.data(), 0.5f), 1);
  const auto got = Points(buffer);
  ASSERT_FALSE(got.empty());
  // Corner 0's median runs to (1, 1), length sqrt 2: the first point at 0.3 of it.
  EXPECT_NEAR(got[0][0], 0.3f, 1e-6);
  EXPECT_NEAR(got[0][1], 0.3f, 1e-6);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(buffer.At(int32_t(i)).direction[2], 1.0f);
    for (size_t j = 0; j < i; ++j) {
      const float dx = got[i][0] - got[j][0], dy = got[i][1] - got[j][1];
      // Squared distances are compared, so the spacing of 0.5 becomes 0.25, less a margin for
      // float rounding. The z term can be left out because the triangle lies in z = 0.
      EXPECT_GE(dx * dx + dy * dy, 0.25f - 1e-6f) << i << " " << j;
    }
  }
  CFacePointBuffer dense;
  component.ProcessFaceTriangles(&dense, 3, p.data(), n.data(), 0.05f);
  EXPECT_GT(dense.GetCount(), static_cast<int32_t>(got.size()));
}

// A face whose sheet body tessellates into the given facets.
class CSheetFace final : public qv::ComObject<IHostModelerFace> {
 public:
  // The box is given separately from the facets, so a test can pair good facets with a degenerate
  // box.
  CSheetFace(SFace face, const double box[6]) : m_data(tessfake::BodyOf({std::move(face)})) {
    std::copy(box, box + 6, m_box);
  }
  HRESULT GetNormal(double n[3]) override {
    // The sampler sees a planar face through this vector; a zero normal makes it treat the face as
    // curved.
    for (int k = 0; k < 3; ++k) n[k] = m_data->faces[0].normal[k];
    return S_OK;
  }
  // A null next face with S_FALSE ends a walk over faces after this one.
  HRESULT GetNextFace(IHostModelerFace** next) override {
    *next = nullptr;
    return S_FALSE;
  }
  // Methods that sampling does not need in these tests answer E_NOTIMPL.
  HRESULT GetSurface(IHostSurface**) override { return E_NOTIMPL; }
  HRESULT GetEdgeCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetEdges(LONG, IHostEdge**) override { return E_NOTIMPL; }
  HRESULT GetLoopCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetUVRange(double*) override { return E_NOTIMPL; }
  HRESULT GetClosestPoint(double, double, double, double*) override { return E_NOTIMPL; }
  HRESULT GetSense(LONG*) override { return E_NOTIMPL; }
  HRESULT GetFaceBox(double box[6]) override {
    std::copy(m_box, m_box + 6, box);
    return S_OK;
  }
  HRESULT GetBody(IHostModelerBody**) override { return E_NOTIMPL; }
  HRESULT CreateSheetBody(IHostModelerBody** sheet) override {
    // Counts the requests, so a test can show that a face was refused before it was tessellated.
    ++sheets;
    *sheet = new tessfake::CBody(m_data);
    return S_OK;
  }
  HRESULT GetArea(double*) override { return E_NOTIMPL; }
  HRESULT GetTag(LONG*) override { return E_NOTIMPL; }
  HRESULT SetTag(LONG) override { return E_NOTIMPL; }
  int sheets = 0;

 private:
  std::shared_ptr<tessfake::SBody> m_data;
  double m_box[6];
};

// The same square and diagonal as Square(), so the grid counts worked out there hold for whole
// faces too.
SFace SquareFace() {
  SFace face;
  face.normal[2] = 1.0;
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {1, 1, 0}, d[3] = {0, 1, 0};
  face.facets = {tessfake::Triangle(a, b, c), tessfake::Triangle(a, c, d)};
  return face;
}

const double kSquareBox[6] = {0, 0, 0, 1, 1, 0};  // as the host gives it

class FacePoints : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/post_face_points_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    // Must be set before a test samples, because Passes reads the journal from this folder.
    setenv("QVPOSTJOURNAL", m_folder.c_str(), 1);
    m_component.m_modelSize = 1.0;
  }
  void TearDown() override {
    unsetenv("QVPOSTJOURNAL");
    std::filesystem::remove_all(m_folder);
  }
  // Counts the journal entries of the grid sampler and deletes the journal, so each call reports
  // only the passes since the one before. Without a journal file the text is empty and the answer
  // 0.
  int Passes() {
    std::ifstream in(m_folder + "/global_qvpost.txt");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string journal = text.str();
    int n = 0;
    for (size_t at = journal.find("CComponent::GetPlanarFacePoints2 "); at != std::string::npos;
         at = journal.find("CComponent::GetPlanarFacePoints2 ", at + 1))
      ++n;
    std::filesystem::remove(m_folder + "/global_qvpost.txt");
    return n;
  }

  CComponent m_component;
  std::string m_folder;
};

// A pass with too few points is repeated at 2/3 of the spacing, one with too many at 1.5 times.
// With 0.3 and a maximum of 4, 9 points lead to 0.45 with 6 points and then 0.675 with 2. From 100
// the fifth pass still runs at about 19.8, where only the origin fits, and its single point is
// taken although the minimum is 5.
TEST_F(FacePoints, TooFewOrTooManyPointsSampleAgainFivePassesAtMost) {
  struct SCase {
    const char* name;
    float spacing;
    int32_t minimum, maximum;
    int32_t count;
    int passes;
  } cases[] = {
      {"accepted at once", 0.3f, 5, 40, 9, 1},
      {"too few: x 2/3", 0.3f, 10, 40, 25, 2},
      {"too many: x 1.5 twice", 0.3f, 1, 4, 2, 3},
      {"the fifth pass is taken as it is", 100.0f, 5, 40, 1, 5},
      {"a spacing of 0 makes no grid and ends", 0.0f, 5, 40, 0, 5},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // attach takes over the reference that new hands out; a plain assignment would add a second
    // one and leak the face.
    qv::ComPtr<CSheetFace> face = qv::ComPtr<CSheetFace>::attach(new CSheetFace(SquareFace(), kSquareBox));
    int32_t count = -1;
    float *positions = nullptr, *directions = nullptr, scale = 7.0f;
    ASSERT_EQ(m_component.GetFacePoints(face.get(), c.spacing, &count, &positions, &directions, &scale, c.minimum,
                                        c.maximum, 0),
              1);
    EXPECT_EQ(count, c.count);
    // Has to run in each case, before the continue below, or the next case would count these
    // passes as well.
    EXPECT_EQ(Passes(), c.passes);
    EXPECT_EQ(scale, 7.0f) << "the scale is written only with automatic spacing";
    // Sampling that finds no points still answers 1, so callers must check the count before they
    // touch the arrays.
    if (c.count == 0) {
      EXPECT_EQ(positions, nullptr) << "no arrays without points";
      continue;
    }
    ASSERT_NE(positions, nullptr);
    EXPECT_EQ(directions[2], 1.0f);
    m_free(&positions);
    m_free(&directions);
  }
}

TEST_F(FacePoints, ACurvedFaceGetsMedianPointsAndAutomaticSpacingGivesTheScale) {
  SFace curved = SquareFace();
  curved.normal[2] = 0.0;  // no normal vector: not planar
  qv::ComPtr<CSheetFace> face = qv::ComPtr<CSheetFace>::attach(new CSheetFace(curved, kSquareBox));
  m_component.m_boxDiagonal = 100.0f;
  int32_t count = 0;
  float *positions = nullptr, *directions = nullptr, scale = 0.0f;
  ASSERT_EQ(m_component.GetFacePoints(face.get(), 0.0f, &count, &positions, &directions, &scale, 1, 1000, 1), 1);
  // The spacing passed in is 0 and plays no part; the scale is that of the unit square sheet in
  // the ComputeGlyphSize cases.
  EXPECT_FLOAT_EQ(scale, float(std::sqrt(1.0 / 300)));
  EXPECT_GT(count, 0);
  EXPECT_EQ(Passes(), 0) << "no grid on a curved face";
  m_free(&positions);
  m_free(&directions);
}

// The three refusals share one set of outputs, so the checks at the end cover all of them: count
// keeps its -1 and positions stays null.
TEST_F(FacePoints, RefusedFacesWriteNothing) {
  int32_t count = -1;
  float *positions = nullptr, *directions = nullptr, scale = 0.0f;
  EXPECT_EQ(m_component.GetFacePoints(nullptr, 0.3f, &count, &positions, &directions, &scale, 5, 40, 0), 0);
  const double line[6] = {0, 0, 0, 1, 0, 0};
  qv::ComPtr<CSheetFace> degenerate = qv::ComPtr<CSheetFace>::attach(new CSheetFace(SquareFace(), line));
  EXPECT_EQ(m_component.GetFacePoints(degenerate.get(), 0.0f, &count, &positions, &directions, &scale, 5, 40, 1), 0)
      << "automatic spacing refuses a degenerate box";
  // The box is judged before a sheet body is asked for.
  EXPECT_EQ(degenerate->sheets, 0);
  SFace empty;
  // The normal is valid and the box good, so only the missing facets can cause the refusal.
  empty.normal[2] = 1.0;
  qv::ComPtr<CSheetFace> bare = qv::ComPtr<CSheetFace>::attach(new CSheetFace(empty, kSquareBox));
  EXPECT_EQ(m_component.GetFacePoints(bare.get(), 0.3f, &count, &positions, &directions, &scale, 5, 40, 0), 0)
      << "no triangles";
  EXPECT_EQ(count, -1);
  EXPECT_EQ(positions, nullptr);
}

TEST_F(FacePoints, AnEmptyPostBodyArrayAddsNoArrows) {
  CArrowSetList list;
  VARIANT empty;
  VariantInit(&empty);
  EXPECT_EQ(m_component.AddPostBodyArrows(empty, &list, 5, 40), 0);
  // With type and pointer both set the variant owns the array, and VariantClear at the end
  // destroys it.
  V_VT(&empty) = VT_ARRAY | VT_UNKNOWN;
  V_ARRAY(&empty) = SafeArrayCreateVector(VT_UNKNOWN, 0, 0);
  EXPECT_EQ(m_component.AddPostBodyArrows(empty, &list, 5, 40), 0);
  EXPECT_TRUE(list.empty());
  VariantClear(&empty);
}

// In a 2D analysis along z a face across the slab gets one row on the
// domain's middle plane (the fake project's domain: z from -3 to 3).
class FacePoints2D : public qvtest::DocTest {};

// The frame starts at x = 0.75 and runs along -x, so the row goes 0.75, 0.45, 0.15, and the step
// the other way, to 1.05, is off the face. Further rows would lie along z, the direction a 2D
// analysis does not resolve.
TEST_F(FacePoints2D, APlanarFaceGetsOneRowOnTheMidPlane) {
  doc_ = MakeDoc();
  qvtest::FakeProject* project = MakeProject();
  project->plane = 3;
  doc_->SetProject(project);
  SFace face;
  face.normal[1] = 1.0;
  const double a[3] = {0, 0, -0.5}, b[3] = {1, 0, -0.5}, c[3] = {1, 0, 0.5}, d[3] = {0, 0, 0.5};
  face.facets = {tessfake::Triangle(a, b, c), tessfake::Triangle(a, c, d)};
  for (auto& facet : face.facets)
    for (auto& n : facet.normal) n[0] = 0, n[1] = 1, n[2] = 0;
  const double box[6] = {0, 0, -0.5, 1, 0, 0.5};
  qv::ComPtr<CSheetFace> host = qv::ComPtr<CSheetFace>::attach(new CSheetFace(face, box));
  int32_t count = 0;
  float *positions = nullptr, *directions = nullptr, scale = 0.0f;
  ASSERT_EQ(doc_->GetFacePoints(host.get(), 0.3f, &count, &positions, &directions, &scale, 1, 40, 0), 1);
  ASSERT_EQ(count, 3);  // x = 0.75, 0.45, 0.15 along d = (-1, 0, 0)
  const float xs[3] = {0.75f, 0.45f, 0.15f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(positions[3 * i], xs[i], 1e-6);
    EXPECT_EQ(positions[3 * i + 2], 0.0f) << "on the domain's middle plane";
  }
  m_free(&positions);
  m_free(&directions);
}

TEST_F(FacePoints2D, AFrameNeedsAnEdgeWithAComponentInThePlane) {
  doc_ = MakeDoc();
  qvtest::FakeProject* project = MakeProject();
  project->plane = 3;
  doc_->SetProject(project);
  // Every edge of this sliver runs along z: nothing is left once z is dropped.
  const float p[9] = {0, 0, 0, 0, 0, 1, 0, 0, 2}, n[9] = {1, 0, 0, 1, 0, 0, 1, 0, 0};
  float o[3], d[3];
  // After a 0 there is no direction to build a grid on, and o and d, never initialised here, must
  // not be read.
  EXPECT_EQ(doc_->GetTriangleFrame(p, n, o, d), 0);
}

}  // namespace
