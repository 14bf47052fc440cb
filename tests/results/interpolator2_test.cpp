// The field interpolator: exactness on linear fields, nodes, the periodic
// wrap and bad points, modes, the cache and its switch-off, the simple bits.
#include "common/results/interpolator2.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <random>

#include "blockfile/test_support.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/c_mesh_iterators.h"
#include "results/interp_fixture.h"

namespace {

using interptest::UniformMesh;

double Linear(const double p[3]) { return 3 + 2 * p[0] - p[1] + 0.5 * p[2]; }

class Interpolator2Test : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    ResetInterpolatorCache(1);
  }
  void TearDown() override {
    FreeSimpleInterpolator();
    ResetInterpolatorCache(1);
    LogTest::TearDown();
  }
  static double At(double x, double y, double z, int32_t mode = 0) {
    const double p[3] = {x, y, z};
    double v[UniformMesh::kValues] = {};
    EXPECT_EQ(InterpolateAtPoint(p, v, mode, 0), 1) << x << " " << y << " " << z;
    return v[0];
  }
};

TEST_F(Interpolator2Test, LinearFieldIsExactAtInteriorPointsOnBothPaths) {
  UniformMesh mesh(8, 0.125);
  mesh.Fill(Linear);
  for (bool simple : {false, true}) {
    SCOPED_TRACE(simple);
    if (simple) {
      ASSERT_EQ(InitSimpleInterpolator(nullptr), 1);
    }
    std::mt19937 random(19);
    std::uniform_real_distribution<double> inside(0.125, 0.875);  // bricks off the boundary
    for (int i = 0; i < 1000; ++i) {
      const double p[3] = {inside(random), inside(random), inside(random)};
      double v[UniformMesh::kValues] = {};
      ASSERT_EQ(InterpolateAtPoint(p, v, 0, 0), 1);
      ASSERT_NEAR(v[0], Linear(p), 1e-12 * std::fabs(Linear(p))) << p[0] << " " << p[1] << " " << p[2];
      ASSERT_NEAR(v[3], Linear(p) / 4, 1e-12 * std::fabs(Linear(p)));
    }
  }
}

TEST_F(Interpolator2Test, CornerAndCentreOfABrick) {
  UniformMesh mesh(4, 1.0);
  mesh.Fill([](const double p[3]) { return p[0] * p[1] * p[2]; });
  // The corner (2, 2, 2) is the mean of the eight cells around it.
  double mean = 0.0;
  for (double x : {1.5, 2.5})
    for (double y : {1.5, 2.5})
      for (double z : {1.5, 2.5}) mean += x * y * z / 8;
  EXPECT_DOUBLE_EQ(At(2.0, 2.0, 2.0), mean);
  // The centre of brick (1, 1, 1) is the mean of its eight corner nodes.
  double corners = 0.0;
  for (double cx : {1.0, 2.0})
    for (double cy : {1.0, 2.0})
      for (double cz : {1.0, 2.0}) {
        double m = 0.0;
        for (double dx : {-0.5, 0.5})
          for (double dy : {-0.5, 0.5})
            for (double dz : {-0.5, 0.5}) m += (cx + dx) * (cy + dy) * (cz + dz) / 8;
        corners += m / 8;
      }
  EXPECT_NEAR(At(1.5, 1.5, 1.5), corners, 1e-12);
}

TEST_F(Interpolator2Test, RefinedNeighbourUsesTheOctantsAndStaysExactAtTheFaceCentre) {
  UniformMesh mesh(4, 1.0, {{{2, 1, 1}}});
  mesh.Fill(Linear);
  // The centre of the side shared with the refined brick is a direct node.
  const double p[3] = {2.0 - 1e-12, 1.5, 1.5};
  EXPECT_NEAR(At(p[0], p[1], p[2]), Linear(p), 1e-9);
}

TEST_F(Interpolator2Test, PeriodicWrapAndPointsThatFail) {
  UniformMesh mesh(4, 1.0);
  mesh.Fill(Linear);
  Periodic[0] = 1;
  const double inside = At(0.25, 1.5, 1.5);
  EXPECT_DOUBLE_EQ(At(4.25, 1.5, 1.5), inside);
  EXPECT_DOUBLE_EQ(At(-3.75, 1.5, 1.5), inside);
  EXPECT_DOUBLE_EQ(At(4e6 + 0.25, 1.5, 1.5), inside);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct { const char* id; double p[3]; } bad[] = {
      {"beyond a non-periodic axis", {1.5, 4.25, 1.5}}, {"NaN", {nan, 1.5, 1.5}},
      {"infinity on a periodic axis", {inf, 1.5, 1.5}}, {"minus infinity", {1.5, -inf, 1.5}}};
  double v[UniformMesh::kValues];
  for (const auto& b : bad) {
    SCOPED_TRACE(b.id);
    EXPECT_EQ(InterpolateAtPoint(b.p, v, 0, 0), 0);
  }
  domain_box[1] = domain_box[0];  // a zero period
  const double beyond[3] = {4.25, 1.5, 1.5};
  EXPECT_EQ(InterpolateAtPoint(beyond, v, 0, 0), 0);
}

TEST_F(Interpolator2Test, ModesAndBadQueries) {
  UniformMesh mesh(4, 1.0);
  mesh.Fill(Linear);
  EXPECT_DOUBLE_EQ(At(1.3, 1.6, 2.2, 100), At(1.3, 1.6, 2.2, 0));
  const double p[3] = {1.3, 1.6, 2.2};
  double v[UniformMesh::kValues];
  EXPECT_EQ(InterpolateAtPoint(p, v, 1, 0), 0);
  EXPECT_EQ(InterpolateAtPointEx(p, v, 2, 1, 0), 0);
  double fraction[2];
  ASSERT_EQ(InterpolateAtPointEx(p, fraction, kInterpFraction, 0, 0), 1);
  EXPECT_DOUBLE_EQ(fraction[0], 1.0);
  CInterpolator2 slot;
  CV* cv = mesh.At(p);
  cv->flags = CV_SOLID;
  EXPECT_EQ(slot.Configure(cv, 0, 1, 0), 0);
  EXPECT_EQ(slot.Interpolate(p, v), 0);
  cv->flags = 0;
  SolverCells.valueCount = 0;
  EXPECT_EQ(slot.Configure(cv, 0, 1, 0), 0);
  SolverCells.valueCount = UniformMesh::kValues;
  // A zero density cannot be interpolated.
  mesh.Fill([](const double*) { return 1.0; });
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv->U[4] = 0.0;
  EXPECT_EQ(InterpolateAtPoint(p, v, 0, 0), 0);
}

TEST_F(Interpolator2Test, CacheReusesSlotsAndEvictsTheOldest) {
  UniformMesh mesh(4, 1.0);
  mesh.Fill(Linear);
  ResetInterpolatorCache(10);
  At(0.5, 0.5, 0.5);
  At(0.6, 0.5, 0.5);  // same cell, same mode and tag
  int32_t total = 0, optimised = 0, slots = 0;
  InterpolatorCacheStats(&total, &optimised, &slots);
  EXPECT_EQ(total, 2);
  EXPECT_EQ(optimised, 1);
  for (int i = 1; i <= 10; ++i) At(0.5 + (i % 4), 0.5 + (i / 4), 1.5);  // ten further cells
  At(0.5, 0.5, 0.5);  // the first cell was evicted as the oldest
  InterpolatorCacheStats(&total, &optimised, &slots);
  EXPECT_EQ(optimised, 1);
  At(0.5 + 10 % 4, 0.5 + 10 / 4, 1.5);  // the newest is still held
  InterpolatorCacheStats(&total, &optimised, &slots);
  EXPECT_EQ(optimised, 2);
}

TEST_F(Interpolator2Test, CacheGoesOffBelowFivePercentAtTheSixthIteration) {
  UniformMesh mesh(4, 1.0);
  mesh.Fill(Linear);
  const struct { int hits; bool off; } cases[] = {{4, true}, {5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hits);
    restart();
    SolverRunState.firstIteration = 0;
    SolverRunState.iteration = 0;
    UpdateInterpolatorCache();  // the first iteration: 10 slots
    SolverRunState.iteration = 6;
    // 100 calls: the cells in turn, then `hits` more in the last one.
    for (int i = 0; i < 100 - c.hits; ++i) At(0.5 + (i % 4), 0.5 + ((i / 4) % 4), 0.5 + ((i / 16) % 4));
    const int last = 99 - c.hits;
    for (int i = 0; i < c.hits; ++i) At(0.5 + (last % 4), 0.5 + ((last / 4) % 4), 0.6 + ((last / 16) % 4));
    int32_t total = 0, optimised = 0, slots = 0;
    InterpolatorCacheStats(&total, &optimised, &slots);
    ASSERT_EQ(total, 100);
    ASSERT_EQ(optimised, c.hits);
    UpdateInterpolatorCache();
    InterpolatorCacheStats(nullptr, nullptr, &slots);
    EXPECT_EQ(slots, c.off ? 1 : 10);
    EXPECT_EQ(log_text().find("Interpolator cache: OFF, due to inefficiency\n") != std::string::npos, c.off);
  }
}

TEST_F(Interpolator2Test, SimpleBitsAreWrittenAndReadBackAtTheirSizeOnly) {
  UniformMesh mesh(3, 1.0);
  mesh.Fill(Linear);
  ASSERT_EQ(InitSimpleInterpolator(nullptr), 1);
  EXPECT_NE(log_text().find("Init simple interpolator... OK ("), std::string::npos);
  ASSERT_NE(simple_interp_arr, nullptr);
  EXPECT_EQ(simple_interp_arr[0], 0xFF);  // every cv of a uniform fluid mesh
  testsupport::TempDir dir;
  const std::string path = dir.file("bits");
  {
    CFldFile out;
    ASSERT_EQ(out.Open(path.c_str(), "wb"), 1);
    ASSERT_EQ(WriteSimpleInterpolator(&out), 1);
    out.Close();
  }
  const std::vector<uint8_t> before(simple_interp_arr, simple_interp_arr + 27 / 8 + 1);
  {
    CFldFile in;
    ASSERT_EQ(in.Open(path.c_str(), "rb"), 1);
    ASSERT_EQ(ReadSimpleInterpolator(&in), 1);
    in.Close();
  }
  EXPECT_EQ(std::vector<uint8_t>(simple_interp_arr, simple_interp_arr + 4), before);
  std::string bytes = testsupport::read_file(path);
  bytes[0] = 5;  // a count this mesh does not have
  testsupport::write_file(path, bytes);
  CFldFile in;
  ASSERT_EQ(in.Open(path.c_str(), "rb"), 1);
  EXPECT_EQ(ReadSimpleInterpolator(&in), 0);
  in.Close();
  EXPECT_EQ(simple_interp_arr, nullptr);
}

// A cell without values, or left out of the stencils, gives no
// contribution: it and every cell whose stencil (its brick and the bricks
// around it) holds it lose their simple bit; the cells farther away keep
// theirs.
TEST_F(Interpolator2Test, CellsBesideACellWithoutValuesAreNotSimple) {
  for (const bool left_out : {false, true}) {
    SCOPED_TRACE(left_out ? "left out" : "no values");
    UniformMesh mesh(4, 1.0);
    mesh.Fill(Linear);
    const double corner[3] = {0.5, 0.5, 0.5};
    CV* cv = mesh.At(corner);
    std::vector<uint8_t> excluded(64 / 8 + 1, 0);
    if (left_out) {
      excluded[static_cast<size_t>(cv->number >> 3)] |= uint8_t(1u << (cv->number & 7));
      SolverCells.excluded = excluded.data();
    } else {
      cv->U = nullptr;
    }
    ASSERT_EQ(InitSimpleInterpolator(nullptr), 1);
    SolverCells.excluded = nullptr;
    ASSERT_NE(simple_interp_arr, nullptr);
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          const double p[3] = {i + 0.5, j + 0.5, k + 0.5};
          const int32_t id = mesh.At(p)->id;
          const bool simple = (simple_interp_arr[id >> 3] >> (id & 7) & 1) != 0;
          EXPECT_EQ(simple, std::max({i, j, k}) >= 2) << i << " " << j << " " << k;
        }
  }
}

}  // namespace

namespace {

TEST_F(Interpolator2Test, FaceNeighboursWeighTheCellAgainstItsNeighbours) {
  UniformMesh mesh(4, 1.0);
  mesh.Fill(Linear);
  double v[UniformMesh::kValues];
  const double centre[3] = {1.5, 1.5, 1.5};
  ASSERT_EQ(InterpolateByFaceNeighbours(centre, v), 1);
  EXPECT_DOUBLE_EQ(v[0], Linear(centre));
  // A quarter along +x: the +x neighbour weighs 0.25, the cv 0.75 + 1 + 1.
  const double p[3] = {1.75, 1.5, 1.5};
  ASSERT_EQ(InterpolateByFaceNeighbours(p, v), 1);
  const double across[3] = {2.5, 1.5, 1.5};
  EXPECT_DOUBLE_EQ(v[0], (2.75 * Linear(centre) + 0.25 * Linear(across)) / 3.0);
  // In a solid cv the nearest fluid cv of the neighbouring bricks answers,
  // weighed against the cv across its side toward the point (t = 0.9); the
  // domain boundary gives no record along y and z.
  const double solidPoint[3] = {0.6, 0.5, 0.5};
  mesh.At(solidPoint)->flags = CV_SOLID;
  ASSERT_EQ(InterpolateByFaceNeighbours(solidPoint, v), 1);
  const double nearest[3] = {1.5, 0.5, 0.5}, solidCentre[3] = {0.5, 0.5, 0.5};
  EXPECT_NEAR(v[0], 0.1 * Linear(nearest) + 0.9 * Linear(solidCentre), 1e-12);
  CBrickNeighbours::Free();
  const double nan[3] = {std::nan(""), 1.0, 1.0};
  EXPECT_EQ(InterpolateByFaceNeighbours(nan, v), 0);
  const double outside[3] = {9.0, 1.0, 1.0};
  EXPECT_EQ(InterpolateByFaceNeighbours(outside, v), 0);
}

}  // namespace

