// The point searches, the vector builds and the point-in-triangle test of
// the plot-geometry workshop, against stand-ins of the point generators
// and of the results library.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "post/geometry/CFacePointBuffer.h"
#include "post/render/CTess.h"
#include "post/render/probe_list_fixture.h"

namespace {

// One recorded ProbeTriangle call. The nine coordinates are copied, while the other pointers are
// kept as addresses so that a test can check which block was passed on.
struct SProbeCall {
  std::vector<float> triangle;
  const float* companion;
  int32_t key;
  const double* settings;
  int32_t flags;
  const void* trailing;
};

// Runs the real searches and builds of CTess on scripted answers and records what they ask for.
// Use a new object for each case: the triangle number comes from the length of probes, and the
// cancel counter is never set back.
class FakeTess : public CTess {
 public:
  // Points a generation yields for a spacing.
  std::function<int32_t(float)> pointsFor = [](float) { return 0; };
  // Vectors found on triangle k.
  std::function<std::vector<qvtest::SProbePoint>(int32_t)> vectorsOn = [](int32_t) {
    return std::vector<qvtest::SProbePoint>{};
  };
  // One entry per generation in call order, so the size is the number of tries and back() the
  // spacing of the last one.
  std::vector<float> spacings;
  std::vector<SProbeCall> probes;
  // Answer of TriangleFrame; 0 makes the planar search give up before its first generation.
  int32_t frameResult = 1;
  int32_t dimension = 0;
  int32_t freed = 0;
  int32_t cancelAfter = -1;  // cancel checks answered no before the first yes
  int32_t cancelChecks = 0;
  // Stands behind the first spacing when no hint is given: 10 / sqrt(N).
  double size = 10.0;
  // Lower and upper bound per axis, so the extents are 4, 2 and 1 and each axis gives a different
  // first spacing.
  double box[6] = {0, 4, 0, 2, 0, 1};

 protected:
  int32_t PlanarPoints(CFacePointBuffer* buffer, int32_t, const float*, const float*, const double*, float spacing,
                       const float*, const float*) override {
    return Generate(buffer, spacing);
  }
  int32_t SurfacePoints(CFacePointBuffer* buffer, int32_t, const float*, const float*, float spacing) override {
    return Generate(buffer, spacing);
  }
  int32_t TriangleFrame(const float*, const float*, float origin[3], float direction[3]) override {
    for (int i = 0; i < 3; ++i) origin[i] = direction[i] = 0.0f;
    direction[0] = 1.0f;
    return frameResult;
  }
  int32_t DimensionMode() override { return dimension; }
  double DomainSize() override { return size; }
  bool DomainBox(double out[6]) override {
    for (int i = 0; i < 6; ++i) out[i] = box[i];
    return true;
  }
  // With cancelAfter = 1 the first check compares 0 >= 1 and says no, the second compares 1 >= 1
  // and says yes, as do all later ones. A negative cancelAfter never cancels and leaves the
  // counter alone.
  bool IsCancelled() override { return cancelAfter >= 0 && cancelChecks++ >= cancelAfter; }
  LINE_LIST* ProbeTriangle(const float triangle[9], const float* companion, int32_t key, const double* settings,
                           int32_t flags, const void* trailing) override {
    probes.push_back({std::vector<float>(triangle, triangle + 9), companion, key, settings, flags, trailing});
    // Preparation calls yield no list, so vectorsOn is not asked for them.
    if (flags == 8) return nullptr;
    // The call was recorded just above, so size - 1 is the number of this triangle, counted from
    // 0.
    const std::vector<qvtest::SProbePoint> found = vectorsOn(static_cast<int32_t>(probes.size()) - 1);
    return found.empty() ? nullptr : qvtest::MakeProbeList(found);
  }
  void FreeProbe(LINE_LIST* list) override {
    ++freed;
    qvtest::FreeProbeList(list);
  }
  void SetProgress(int32_t) override {}

 private:
  // Both point generators end here and ignore the geometry. Point k gets x = k and y = spacing, so
  // a test can tell from the last point whether the whole array was handed over. The answer is 1
  // even when no point was made.
  int32_t Generate(CFacePointBuffer* buffer, float spacing) {
    spacings.push_back(spacing);
    const int32_t n = pointsFor(spacing);
    for (int32_t k = 0; k < n; ++k) {
      SFacePointEntry* e = buffer->Append();
      e->position[0] = static_cast<float>(k);
      e->position[1] = spacing;
      e->position[2] = 0.0f;
    }
    return 1;
  }
};

// A square face in z = 0 as two triangles.
const float kSquare[18] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};
// A single normal, passed with the switch at 1 in the builds, where all triangles share one block.
const float kUp[3] = {0, 0, 1};

// Points like a grid of spacing h on a 4 x 4 face: (4/h)^2, never exact
// for the targets below.
int32_t GridCount(float h) { return static_cast<int32_t>(std::floor(16.0 / (double(h) * h) + 0.37)); }

// ---- point searches ----

struct SSearchCase {
  const char* what;
  int32_t target;
  std::function<int32_t(float)> generator;
  int32_t maxGenerations;  // the search never makes more
  bool exact;              // the found count equals the target
  // A value of -1 demands that all generations are used up; 0 goes with the exact case and turns
  // both other checks off.
  double tolerance;        // else |found - target| <= tolerance * target, unless the limit was reached
};

TEST(PlanarTessPoints, SearchLimitsAndAcceptance) {
  // Without a hint the search starts at 10 / sqrt(target). For 30 that is 1.83, where the second
  // generator yields 10 points, so the spacing has to come below 1 before the count fits. For 500
  // it is 0.447, which gives only 80 grid points against the accepted 490 to 510.
  const SSearchCase cases[] = {
      {"30 points, never exact: all 50 generations", 30, [](float h) { return GridCount(h) % 2 == 0 ? 28 : 33; }, 50,
       false, -1},
      {"30 points, exact at some spacing: ends early", 30, [](float h) { return h < 1.0f ? 30 : 10; }, 49, true, 0},
      {"500 points: 2 % accepted", 500, GridCount, 50, false, 0.02},
      {"20000 points: at most 5 generations", 20000, [](float h) { return GridCount(h) + 7; }, 5, false, 0.02},
  };
  for (const SSearchCase& c : cases) {
    FakeTess tess;
    tess.pointsFor = c.generator;
    // Goes in as the wanted number and comes back as the number found.
    int32_t count = c.target;
    float* points = nullptr;
    ASSERT_EQ(tess.GetPlanarTessPoints(6, kSquare, kUp, &count, &points, 0.0f), 1) << c.what;
    const int32_t tries = static_cast<int32_t>(tess.spacings.size());
    EXPECT_LE(tries, c.maxGenerations) << c.what;
    if (!c.exact && c.tolerance < 0) {
      EXPECT_EQ(tries, c.maxGenerations) << c.what;
    }
    // The generators depend on the spacing alone, so asking again with the last recorded spacing
    // gives the count of that generation.
    EXPECT_EQ(count, c.generator(tess.spacings.back())) << c.what;  // the last generation is handed back
    if (c.exact) {
      EXPECT_EQ(count, c.target) << c.what;
    }
    // A search that used its last try may end outside the tolerance, so only one that stopped
    // earlier is held to it.
    if (c.tolerance > 0 && tries < c.maxGenerations) {
      EXPECT_LE(std::abs(count - c.target), c.tolerance * c.target) << c.what;
    }
    ASSERT_NE(points, nullptr) << c.what;
    EXPECT_EQ(points[3 * (count - 1)], static_cast<float>(count - 1)) << c.what;
    // The array belongs to the caller, and m_free takes the address of the pointer.
    m_free(&points);
  }
}

TEST(PlanarTessPoints, TwentyThousandAcceptsTwoPercentAtOnce) {
  FakeTess tess;
  tess.pointsFor = [](float) { return 20350; };  // 1.75 % above
  int32_t count = 20000;
  float* points = nullptr;
  ASSERT_EQ(tess.GetPlanarTessPoints(6, kSquare, kUp, &count, &points, 0.0f), 1);
  // The 350 points too many are within the 400 that 2 % of 20000 allows, so no second spacing is
  // tried.
  EXPECT_EQ(tess.spacings.size(), 1u);
  EXPECT_EQ(count, 20350);
  m_free(&points);
}

TEST(PlanarTessPoints, NoPointsAtAnySpacing) {
  FakeTess tess;
  int32_t count = 30;
  float* points = nullptr;
  // Finding nothing is not an error: after all 50 tries the answer is 1 with a count of 0 and a
  // null array, so callers have to look at the count.
  EXPECT_EQ(tess.GetPlanarTessPoints(6, kSquare, kUp, &count, &points, 0.0f), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(points, nullptr);
  EXPECT_EQ(tess.spacings.size(), 50u);
}

TEST(PlanarTessPoints, FaceWithoutFrameLeavesTheOutputs) {
  FakeTess tess;
  // The frame is asked for before any generation. On this 0 the count still holds the wanted 30,
  // which must not be taken for a number of points.
  tess.frameResult = 0;
  tess.pointsFor = GridCount;
  int32_t count = 30;
  float* points = reinterpret_cast<float*>(&tess);  // must stay
  EXPECT_EQ(tess.GetPlanarTessPoints(6, kSquare, kUp, &count, &points, 0.0f), 0);
  EXPECT_EQ(count, 30);
  EXPECT_EQ(points, reinterpret_cast<float*>(&tess));
  EXPECT_TRUE(tess.spacings.empty());
}

TEST(PlanarTessPoints, FirstSpacingFromTheHintAndTheDimensionMode) {
  struct SCase {
    int32_t dimension;
    float hint;
    double first;
  } cases[] = {
      {0, 0.0f, 10.0 / 10.0},          // domain size / sqrt(100)
      {0, 2.0f, 2.0 / 10.0},           // hint / sqrt(100)
      {1, 2.0f, 4.0 / 4.0 / 100.0},    // hint^2 / x extent / N
      {2, 2.0f, 4.0 / 2.0 / 100.0},    // y extent
      {3, 2.0f, 4.0 / 1.0 / 100.0},    // z extent
      {7, 2.0f, 2.0 / 100.0},          // hint / N
  };
  for (const SCase& c : cases) {
    FakeTess tess;
    tess.dimension = c.dimension;
    // The first generation already hits the target of 100, so the one recorded spacing is the
    // starting value under test. Mode 1 with hint 2, for example, gives 4 / 4 / 100 = 0.01.
    tess.pointsFor = [](float) { return 100; };
    int32_t count = 100;
    float* points = nullptr;
    ASSERT_EQ(tess.GetPlanarTessPoints(6, kSquare, kUp, &count, &points, c.hint), 1);
    ASSERT_EQ(tess.spacings.size(), 1u);
    EXPECT_NEAR(tess.spacings[0], c.first, 1e-6) << c.dimension << " " << c.hint;
    m_free(&points);
  }
}

TEST(SurfaceTessPoints, BisectsToTheTarget) {
  FakeTess tess;
  // The search starts at 0.5 with 64 points and has to shrink the spacing to about 0.2, where 16 /
  // 0.04 = 400. Anything from 392 to 408 is within 2 %.
  tess.pointsFor = GridCount;
  int32_t count = 400;
  float* points = nullptr;
  EXPECT_EQ(tess.GetSurfaceTessPoints(6, kSquare, kUp, &count, &points, 0.0f), 1);
  EXPECT_LE(std::abs(count - 400), 8);
  EXPECT_LT(tess.spacings.size(), 50u);
  EXPECT_NEAR(tess.spacings[0], 10.0 / 20.0, 1e-6);  // domain size / sqrt(400)
  m_free(&points);
}

// ---- vector builds ----

qvtest::SProbePoint PointOf(int32_t triangle, int32_t k) {
  const float x = static_cast<float>(triangle) + 0.1f * static_cast<float>(k);
  return {{x, 0.5f, 0.0f}, {1.0 + triangle, 2.0, 3.0}, 4.0 + k, 100.0 + triangle};
}

TEST(BuildVectors3, FlagsFromTheSwitches) {
  // The flags add up from 4 as the base, 16 for the first switch, 64 when the second is 0 and 128
  // for the third: 1, 0, 1 gives 4 + 16 + 64 + 128 = 212.
  struct SCase {
    int32_t first, second, third, flags;
  } cases[] = {{0, 1, 0, 4}, {1, 1, 0, 20}, {0, 0, 0, 68}, {1, 0, 1, 212}, {0, 1, 1, 132}};
  for (const SCase& c : cases) {
    FakeTess tess;
    int32_t count = -1;
    float* points = nullptr;
    double* values = nullptr;
    int32_t* owners = nullptr;
    const double settings[6] = {0, 1, 0, 1, 0, 1};
    const int32_t trailing[2] = {0, 0};
    ASSERT_EQ(tess.BuildVectors3(6, kSquare, 1, kUp, &count, &points, &values, 5, &owners, 2, c.first, settings,
                                 c.second, c.third, trailing),
              1);
    // Six vertices make two triangles; key, settings and trailing block are checked on the second
    // to show that they stay the same along the way.
    ASSERT_EQ(tess.probes.size(), 2u);
    EXPECT_EQ(tess.probes[0].flags, c.flags);
    EXPECT_EQ(tess.probes[1].key, 2);
    EXPECT_EQ(tess.probes[1].settings, settings);
    EXPECT_EQ(tess.probes[1].trailing, trailing);
    EXPECT_EQ(tess.probes[1].companion, kUp);  // one block for every triangle
  }
}

TEST(BuildVectors3, CopiesEveryListInTriangleOrderAndFreesThem) {
  FakeTess tess;
  // Two vectors on the first triangle and one on the second: three entries from two lists, hence
  // two calls of FreeProbe.
  tess.vectorsOn = [](int32_t t) {
    std::vector<qvtest::SProbePoint> found;
    for (int32_t k = 0; k < (t == 0 ? 2 : 1); ++k) found.push_back(PointOf(t, k));
    return found;
  };
  const float normals[18] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0};
  int32_t count = 0;
  float* points = nullptr;
  double* values = nullptr;
  int32_t* owners = nullptr;
  ASSERT_EQ(tess.BuildVectors3(6, kSquare, 0, normals, &count, &points, &values, 5, &owners, 0, 0, nullptr, 1, 0,
                               nullptr),
            1);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(tess.freed, 2);
  EXPECT_EQ(tess.probes[1].companion, normals + 9);  // per-triangle blocks walk with the triangles
  // This coordinate is 0 in the first triangle, so a build that did not move on by nine floats
  // would be caught.
  EXPECT_EQ(tess.probes[1].triangle[4], 1.0f);  // the second triangle's second vertex
  const int32_t expectedOwner[3] = {0, 0, 1};
  for (int32_t i = 0; i < 3; ++i) {
    // Entry 1 is the second vector of triangle 0; the other two are the first of their triangle.
    const int32_t t = expectedOwner[i], k = i == 1 ? 1 : 0;
    const qvtest::SProbePoint p = PointOf(t, k);
    EXPECT_EQ(owners[i], t);
    EXPECT_FLOAT_EQ(points[3 * i], p.at[0]);
    // The five doubles stored per vector, in this order; entry i starts at 5 * i.
    const double record[5] = {p.vector[0], p.vector[1], p.vector[2], p.length, p.value};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(values[5 * i + c], record[c]) << i << " " << c;
  }
  m_free(&points);
  m_free(&values);
  m_free(&owners);
}

TEST(BuildVectors3, NothingFoundOrNoWholeTriangleLeavesTheOutputs) {
  // Two vertices make no whole triangle, six make two on which nothing is found. Both answer 1
  // without writing any output, so the odd start values must survive; the addresses are only
  // compared, never read or freed.
  for (int32_t vertices : {2, 6}) {
    FakeTess tess;  // finds nothing
    int32_t count = -7;
    float* points = reinterpret_cast<float*>(&tess);
    double* values = reinterpret_cast<double*>(&tess);
    int32_t* owners = reinterpret_cast<int32_t*>(&tess);
    EXPECT_EQ(tess.BuildVectors3(vertices, kSquare, 1, kUp, &count, &points, &values, 5, &owners, 0, 0, nullptr, 0,
                                 0, nullptr),
              1);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(points, reinterpret_cast<float*>(&tess));
    EXPECT_EQ(values, reinterpret_cast<double*>(&tess));
    EXPECT_EQ(owners, reinterpret_cast<int32_t*>(&tess));
  }
}

TEST(BuildVectors3, NoVerticesAnswersZero) {
  FakeTess tess;
  int32_t count = 0;
  float* points = nullptr;
  double* values = nullptr;
  int32_t* owners = nullptr;
  // Unlike two vertices, which answer 1, a count of 0 is refused before any triangle is probed.
  EXPECT_EQ(tess.BuildVectors3(0, kSquare, 1, kUp, &count, &points, &values, 5, &owners, 0, 0, nullptr, 0, 0,
                               nullptr),
            0);
  EXPECT_TRUE(tess.probes.empty());
  EXPECT_EQ(tess.PrepareVectors(0, kSquare, 1, kUp, 0, nullptr), 0);
}

TEST(BuildVectors3, CancelStopsTheEvaluationWithWhatWasFound) {
  // 300 triangles: the cancel is asked every ninth triangle (1 % of 900
  // vertices); the second check says yes.
  std::vector<float> strip;
  // Copies of the first triangle of the square, each moved by t along x.
  for (int t = 0; t < 300; ++t)
    for (int i = 0; i < 9; ++i) strip.push_back(kSquare[i] + (i % 3 == 0 ? static_cast<float>(t) : 0.0f));
  FakeTess tess;
  tess.cancelAfter = 1;
  tess.vectorsOn = [](int32_t t) { return std::vector<qvtest::SProbePoint>{PointOf(t, 0)}; };
  int32_t count = 0;
  float* points = nullptr;
  double* values = nullptr;
  int32_t* owners = nullptr;
  ASSERT_EQ(tess.BuildVectors3(900, strip.data(), 1, kUp, &count, &points, &values, 5, &owners, 0, 0, nullptr, 0, 0,
                               nullptr),
            1);
  // The first check comes before triangle 0 and the second before triangle 9, which leaves
  // triangles 0 to 8. The build still answers 1 and hands over their vectors, so the return value
  // does not tell a cancelled build from a full one.
  EXPECT_EQ(tess.probes.size(), 9u);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(owners[8], 8);
  m_free(&points);
  m_free(&values);
  m_free(&owners);
}

TEST(PrepareVectors, EveryTriangleInPreparationMode) {
  FakeTess tess;
  const double settings[6] = {};
  // Preparation makes the same walk over the triangles but has no outputs, and no list comes back
  // that would need freeing.
  EXPECT_EQ(tess.PrepareVectors(6, kSquare, 1, kUp, 1, settings), 1);
  ASSERT_EQ(tess.probes.size(), 2u);
  for (const SProbeCall& call : tess.probes) {
    EXPECT_EQ(call.flags, 8);
    EXPECT_EQ(call.key, 1);
    EXPECT_EQ(call.settings, settings);
    EXPECT_EQ(call.trailing, nullptr);
  }
}

// ---- point in triangle ----

TEST(PointInTriangle, EdgesAndVerticesCountAsInside) {
  // The hypotenuse is the line x + y = 2: (1, 1) lies on it and counts as inside, (1.01, 1) sums
  // to 2.01 and does not. The point at z = 3 is accepted too, so the distance from the plane plays
  // no part and callers must see to it themselves.
  const float t[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  struct SCase {
    const char* what;
    float p[3];
    int32_t inside;
  } cases[] = {
      {"inside", {0.5f, 0.5f, 0}, 1},
      {"on an edge", {1, 0, 0}, 1},
      {"on the hypotenuse", {1, 1, 0}, 1},
      {"on a vertex", {0, 2, 0}, 1},
      {"just outside the hypotenuse", {1.01f, 1.0f, 0}, 0},
      {"beyond an edge", {-0.01f, 0.5f, 0}, 0},
      {"off the plane above the inside", {0.5f, 0.5f, 3}, 1},
  };
  for (const SCase& c : cases) EXPECT_EQ(PointInTriangle(c.p, t), c.inside) << c.what;
}

TEST(PointInTriangle, TheFirstTriangleThatHoldsThePoint) {
  // On the diagonal that both triangles share, so either one would hold it.
  const float p[3] = {0.9f, 0.9f, 0};
  EXPECT_EQ(CTess::PointInTriangles(p, kSquare, 2), 1);
  // With no triangles to look at, the same point gives 0.
  EXPECT_EQ(CTess::PointInTriangles(p, kSquare, 0), 0);
  const float outside[3] = {1.5f, 0.5f, 0};
  EXPECT_EQ(CTess::PointInTriangles(outside, kSquare, 2), 0);
}

}  // namespace
