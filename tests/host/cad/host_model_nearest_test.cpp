// The nearest point of a list of faces and the face's normal there.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "host_fixtures.h"
#include "support/thread_count.h"

namespace qvhost {
namespace {

using test::BoxModel;
using test::CylinderModel;
using test::SphereModel;

using Answer = std::array<double, 6>;

std::vector<int32_t> AllFaces(const CHostModel& model) {
  std::vector<int32_t> faces(static_cast<size_t>(model.FaceCount()));
  for (size_t k = 0; k < faces.size(); ++k) faces[k] = static_cast<int32_t>(k);
  return faces;
}

double DistanceTo(const Answer& a, const double point[3]) {
  return std::hypot(a[0] - point[0], a[1] - point[1], a[2] - point[2]);
}

// The rule spelt out face by face: each listed face asked alone, the least
// distance wins, the first listed of equals.
bool FaceByFace(const CHostModel& model, const double point[3], const std::vector<int32_t>& faces, Answer* out) {
  double best = std::numeric_limits<double>::max();
  for (int32_t f : faces) {
    Answer one{};
    if (!model.NearestPointAndNormal(point, {f}, one.data())) continue;
    const double d = DistanceTo(one, point);
    if (d < best) best = d, *out = one;
  }
  return best < std::numeric_limits<double>::max();
}

TEST(HostModelNearest, ListedFacesGiveTheFaceByFaceAnswerInAnyOrder) {
  const auto box = BoxModel();        // (0, 0, 0) to (1, 2, 3)
  const auto cylinder = CylinderModel();  // radius 0.5 along z from 0 to 2
  ASSERT_TRUE(box && cylinder);
  const struct {
    const char* id;
    const CHostModel* model;
    std::array<double, 3> point;
  } cases[] = {
      {"box, inside near x = 1", box.get(), {0.9, 1.0, 1.5}},
      {"box, inside near z = 0", box.get(), {0.5, 1.0, 0.05}},
      {"box, outside beyond a corner", box.get(), {1.5, 2.5, 3.5}},
      {"box, far off", box.get(), {-40.0, 7.0, 90.0}},
      {"cylinder, on the axis at mid-height", cylinder.get(), {0.0, 0.0, 1.0}},
      {"cylinder, near a cap", cylinder.get(), {0.1, 0.0, 1.95}},
      {"cylinder, outside the round side", cylinder.get(), {2.0, 1.0, 0.7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<int32_t> faces = AllFaces(*c.model);
    for (int turn = 0; turn < 2; ++turn) {
      Answer expected{}, got{};
      ASSERT_TRUE(FaceByFace(*c.model, c.point.data(), faces, &expected));
      ASSERT_TRUE(c.model->NearestPointAndNormal(c.point.data(), faces, got.data()));
      for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], expected[k]) << "turn " << turn << ", value " << k;
      std::reverse(faces.begin(), faces.end());
    }
  }
}

TEST(HostModelNearest, TheFirstListedOfEquallyNearFacesWins) {
  const auto box = BoxModel();
  ASSERT_TRUE(box);
  // The middle of the box lies 0.5 from both x faces, and farther from the others.
  const double middle[3] = {0.5, 1.0, 1.5};
  int32_t low = -1, high = -1;
  for (int32_t f : AllFaces(*box)) {
    Answer one{};
    ASSERT_TRUE(box->NearestPointAndNormal(middle, {f}, one.data()));
    if (one[3] == -1.0) low = f;
    if (one[3] == 1.0) high = f;
  }
  ASSERT_GE(low, 0);
  ASSERT_GE(high, 0);
  const struct {
    std::vector<int32_t> faces;
    double normal_x;
  } cases[] = {
      {{low, high}, -1.0},
      {{high, low}, 1.0},
      {{high, low, high}, 1.0},
  };
  for (const auto& c : cases) {
    Answer got{};
    ASSERT_TRUE(box->NearestPointAndNormal(middle, c.faces, got.data()));
    EXPECT_EQ(got[3], c.normal_x);
    EXPECT_DOUBLE_EQ(DistanceTo(got, middle), 0.5);
  }
}

TEST(HostModelNearest, FacesOutsideTheModelAreLeftOut) {
  const auto box = BoxModel();
  ASSERT_TRUE(box);
  const double point[3] = {0.9, 1.0, 1.5};
  Answer all{}, mixed{};
  ASSERT_TRUE(box->NearestPointAndNormal(point, AllFaces(*box), all.data()));
  std::vector<int32_t> faces = {-1, box->FaceCount()};
  for (int32_t f : AllFaces(*box)) faces.push_back(f);
  faces.push_back(1000);
  ASSERT_TRUE(box->NearestPointAndNormal(point, faces, mixed.data()));
  for (int k = 0; k < 6; ++k) EXPECT_EQ(mixed[k], all[k]) << k;
  EXPECT_FALSE(box->NearestPointAndNormal(point, {}, mixed.data()));
  EXPECT_FALSE(box->NearestPointAndNormal(point, {-3, box->FaceCount()}, mixed.data()));
}

// Each face keeps its search state between points: an answer does not
// depend on the points asked before it, nor on a new tessellation.
TEST(HostModelNearest, AnswersDoNotDependOnTheQueriesBefore) {
  const struct {
    const char* id;
    std::shared_ptr<CHostModel> (*make)();
    std::vector<std::array<double, 3>> points;
  } cases[] = {
      {"box", BoxModel, {{0.9, 1.0, 1.5}, {1.5, 2.5, 3.5}, {0.5, 1.0, 0.05}, {-40.0, 7.0, 90.0}, {0.5, 1.9, 1.5}}},
      {"sphere", SphereModel, {{1.0, 1.0, 2.5}, {4.0, -3.0, 1.0}, {1.2, 0.9, 1.1}, {1.0, 1.0, -0.9}}},
      {"cylinder", CylinderModel, {{0.0, 0.0, 1.0}, {0.1, 0.0, 1.95}, {2.0, 1.0, 0.7}, {0.3, -0.3, 0.01}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Every point asked of a model of its own: nothing kept from before.
    std::vector<Answer> fresh(c.points.size());
    for (size_t k = 0; k < c.points.size(); ++k) {
      const auto model = c.make();
      ASSERT_TRUE(model);
      ASSERT_TRUE(model->NearestPointAndNormal(c.points[k].data(), AllFaces(*model), fresh[k].data()));
    }
    // One model asked every point, forwards then backwards, again after
    // meshing with another tolerance.
    const auto model = c.make();
    ASSERT_TRUE(model);
    std::string error;
    for (int round = 0; round < 3; ++round) {
      if (round == 2) {
        ASSERT_TRUE(model->Tessellate(3e-2, &error)) << error;
      }
      for (size_t i = 0; i < c.points.size(); ++i) {
        const size_t k = round == 1 ? c.points.size() - 1 - i : i;
        Answer got{};
        ASSERT_TRUE(model->NearestPointAndNormal(c.points[k].data(), AllFaces(*model), got.data()));
        for (int v = 0; v < 6; ++v) EXPECT_EQ(got[v], fresh[k][v]) << "round " << round << ", point " << k << ", value " << v;
      }
    }
  }
}

// A batch of points, shared out on several threads in runs that keep
// searches of their own, answers each point as a model asked only that
// point does; a point that no listed face answers fails the batch.
TEST(HostModelNearest, BatchesAnswerEachPointAsAskedAlone) {
  // Points on a line through the cylinder and out of it again, so that
  // the runs ask different faces, some of them round.
  constexpr size_t kPoints = 300;
  std::vector<double> points;
  for (size_t k = 0; k < kPoints; ++k) {
    const double t = static_cast<double>(k) / (kPoints - 1);
    points.insert(points.end(), {-1.0 + 2.5 * t, 0.2 - 0.5 * t, -0.5 + 3.0 * t});
  }
  std::vector<Answer> alone(kPoints);
  for (size_t k = 0; k < kPoints; ++k) {
    const auto model = CylinderModel();
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->NearestPointAndNormal(&points[3 * k], AllFaces(*model), alone[k].data()));
  }
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const testsupport::ThreadCount count(threads);
    const auto model = CylinderModel();
    ASSERT_TRUE(model);
    for (int round = 0; round < 2; ++round) {  // the second with the searches kept
      std::vector<double> out(6 * kPoints, -7.0);
      ASSERT_TRUE(model->NearestPointsAndNormals(points.data(), kPoints, AllFaces(*model), out.data()));
      for (size_t k = 0; k < kPoints; ++k)
        for (int v = 0; v < 6; ++v) ASSERT_EQ(out[6 * k + v], alone[k][v]) << "round " << round << ", point " << k;
    }
    std::vector<double> out(6 * kPoints);
    EXPECT_FALSE(model->NearestPointsAndNormals(points.data(), kPoints, {-1, model->FaceCount()}, out.data()));
    EXPECT_TRUE(model->NearestPointsAndNormals(points.data(), 0, AllFaces(*model), out.data()));
  }
}

}  // namespace
}  // namespace qvhost
