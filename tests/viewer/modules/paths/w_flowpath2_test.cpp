// Storage of trajectory points: the growth rule of the per-point arrays,
// appending, reversing and thinning.
#include "viewer/paths/w_flowpath2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "viewer/paths/traj_point.h"

namespace {

TEST(WFlowpath2, GrowthSwitchesFromFixedStepsToOneSixtyFourth) {
  struct {
    const char* id;
    int64_t n;
    int32_t positions, others;  // capacity of a c_array<float, 300> and a c_array<double, 100>
  } cases[] = {
      {"one", 1, 301, 101},
      {"last fixed step of the others", 6463, 6763, 6563},
      {"first n/64 step of the others", 6464, 6764, 6565},
      {"last fixed step of the positions", 19263, 19563, 19263 + 300},
      {"first n/64 step of the positions", 19264, 19565, 19565},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    c_array<float, 300> positions;
    c_array<double, 100> others;
    ASSERT_TRUE(GrowTrajectoryArray(&positions, c.n));
    ASSERT_TRUE(GrowTrajectoryArray(&others, c.n));
    EXPECT_EQ(positions.capacity, c.positions);
    EXPECT_EQ(others.capacity, c.others);
    EXPECT_EQ(positions.count, 0);  // growth leaves the count to the caller
  }
}

TEST(WFlowpath2, GrowthRefusesSizesBeyondThirtyTwoBitsAndKeepsTheBuffer) {
  c_array<double, 100> a;
  ASSERT_TRUE(GrowTrajectoryArray(&a, 10));
  a.data[3] = 7.0;
  a.count = 10;
  const int64_t tooMany[] = {int64_t{std::numeric_limits<int32_t>::max()} + 1, int64_t{1} << 40,
                             int64_t{600} * 1000 * 1000, -1};
  for (int64_t n : tooMany) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(GrowTrajectoryArray(&a, n));
    ASSERT_NE(a.data, nullptr);
    EXPECT_EQ(a.data[3], 7.0);
    EXPECT_EQ(a.count, 10);
    EXPECT_EQ(a.capacity, 110);
  }
}

// Trajectories built point by point without a field.
struct SBuilt {
  FP_OPTIONS options{};
  FP_TRAJECTORY t;

  explicit SBuilt(int32_t recorded = 0) {
    options.recorded_count = recorded;
    options.colour_param = -1;
    options.flags = FP_FLAG_RAW_VALUES;
  }
  // Appends a point with time = index and the given values.
  void Add(double x, double y, double z, std::vector<double> values = {}, uint8_t flag = 1) {
    TRAJ_POINT p;
    const double pos[3] = {x, y, z};
    p.SetPosition(pos);
    t.time = t.point_count;
    ASSERT_EQ(AddTrajectoryPoint(&t, &options, &p, 0.0, nullptr, flag), 1);
    for (size_t j = 0; j < values.size(); ++j)
      t.values.data[int64_t(t.point_count - 1) * options.recorded_count + int64_t(j)] = values[j];
  }
  float X(int32_t i, int k) const { return t.positions.data[3 * i + k]; }
};

TEST(WFlowpath2, AppendStoresFloatsAndCounts) {
  SBuilt b(2);
  b.t.length = 0.25;
  b.Add(1.0 / 3.0, 2.0, 3.0);
  ASSERT_EQ(b.t.point_count, 1);
  EXPECT_EQ(b.X(0, 0), float(1.0 / 3.0));
  EXPECT_EQ(b.t.lengths.data[0], 0.25f);
  EXPECT_EQ(b.t.flags.data[0], 1);
  EXPECT_EQ(b.t.positions.count, 3);
  EXPECT_EQ(b.t.values.count, 2);
  EXPECT_EQ(b.t.values.data[0], 0.0);
}

TEST(WFlowpath2, RawValuesOfAPointWithoutFlowValuesAreZero) {
  SBuilt b(3);
  TRAJ_POINT p;  // no field is loaded: the point lies in no cell
  const double pos[3] = {0.5, 0.5, 0.5}, velocity[3] = {1, 0, 0};
  p.SetPosition(pos);
  ASSERT_EQ(AddTrajectoryPoint(&b.t, &b.options, &p, 0.0, velocity, 1), 1);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(b.t.values.data[j], 0.0);
}

TEST(WFlowpath2, ReverseMovesSegmentBreaks) {
  struct {
    const char* id;
    std::vector<uint8_t> flags, reversed;
  } cases[] = {
      {"no break", {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"break in the middle", {1, 1, 0, 1, 1}, {1, 1, 1, 0, 1}},
      // The second point followed a jump: reversed, the last point starts the new segment.
      {"break at the second point", {1, 0, 1}, {1, 1, 0}},
      {"two breaks", {1, 0, 1, 1, 0, 1}, {1, 1, 0, 1, 1, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    SBuilt b(1);
    const int32_t n = int32_t(c.flags.size());
    for (int32_t i = 0; i < n; ++i) b.Add(i, 0, 0, {10.0 * i}, c.flags[size_t(i)]);
    ReverseTrajectory(&b.t, 1);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(b.X(i, 0), float(n - 1 - i));
      EXPECT_EQ(b.t.times.data[i], float(n - 1 - i));
      EXPECT_EQ(b.t.values.data[i], 10.0 * (n - 1 - i));
      EXPECT_EQ(b.t.flags.data[i], c.reversed[size_t(i)]) << i;
    }
  }
}

TEST(WFlowpath2, ThinningKeepsWhatTheDrawingNeeds) {
  struct {
    const char* id;
    std::vector<std::vector<double>> points;  // x, y, z, value
    std::vector<int32_t> kept;                // indices of the points that stay
  } cases[] = {
      {"two points", {{0, 0, 0, 0}, {1, 0, 0, 0}}, {0, 1}},
      {"three collinear", {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}}, {0, 2}},
      {"a corner", {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}}, {0, 1, 2}},
      {"a value step", {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 5}, {3, 0, 0, 5}}, {0, 1, 2, 3}},
      // Closer than 1e-5 to the last kept point: dropped whatever its value.
      {"a point too close", {{0, 0, 0, 1}, {1e-6, 0, 0, 9}, {1, 1, 0, 1}}, {0, 2}},
      {"a long stretch before a short one", {{0, 0, 0, 1}, {10, 0, 0, 1}, {10.5, 0, 0, 1}}, {0, 1, 2}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    SBuilt b(1);
    b.options.flags = FP_FLAG_THIN;
    for (const auto& p : c.points) b.Add(p[0], p[1], p[2], {p[3]});
    ThinTrajectory(&b.options, &b.t);
    ASSERT_EQ(b.t.point_count, int32_t(c.kept.size()));
    for (size_t i = 0; i < c.kept.size(); ++i) {
      const auto& p = c.points[size_t(c.kept[i])];
      EXPECT_EQ(b.X(int32_t(i), 0), float(p[0]));
      EXPECT_EQ(b.X(int32_t(i), 1), float(p[1]));
      EXPECT_EQ(b.t.times.data[i], float(c.kept[i]));
      EXPECT_EQ(b.t.values.data[i], p[3]);
    }
    EXPECT_EQ(b.t.positions.count, 3 * b.t.point_count);
    // A thinned trajectory is shrunk to its points; two are never thinned.
    if (c.points.size() >= 3) {
      EXPECT_EQ(b.t.times.capacity, b.t.point_count);
    }
  }
}

}  // namespace
