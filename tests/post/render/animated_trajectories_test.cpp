// The animation's trajectories, with a player record built here: traced
// once (reversed for direction code 2), drawn up to the player's time with
// heads at the time, at repeated emissions and along moving segments, in
// the pass of their style.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "post/render/AnimatedTrajectories.h"
#include "post/render/gl_recorder.h"
#include "post/render/trajectory_fixture.h"

namespace {

class AnimatedTrajectories : public qvtest::TrajectoryTest {
 protected:
  void SetUp() override {
    TrajectoryTest::SetUp();
    // Eleven points one unit apart along +x; time = length.
    tracer_.make = [](const float start[3], int32_t) { return qvtest::StraightTrajectory(start, 11, 1.0f); };
    player_.hasAnimation = true;
    player_.trajectoriesPlaying = 1;
    player_.view = view_.get();
    scene().m_animationPlayer = &player_;
  }
  void TearDown() override {
    scene().m_animationPlayer = nullptr;
    player_.records.clear();
    TrajectoryTest::TearDown();
  }
  // An animated plot of one start with its record at times t0 and t.
  CQVPostFlowTrajPlot* Animate(const wchar_t* name, int32_t style, double t0, double t, double period = 0.0) {
    CQVPostFlowTrajPlot* plot = AddPlot(name, 1, style);
    plot->scale = 0.2;
    SAnimatedTrajectoryRecord& record = player_.records[name];
    EXPECT_EQ(scene().BuildAnimationTrajectories(plot, &record.requests, view_.get()), 1);
    record.startTime = static_cast<float>(t0);
    record.currentTime = static_cast<float>(t);
    record.timeStep = 0.01f;
    record.period = period;
    player_.trajectoryPlots[name] = plot;
    return plot;
  }
  // The x of every glyph placed (the glyphs' own moves leave x and y 0).
  static std::vector<double> HeadsAt(const GLRecorder& recorder) {
    std::vector<double> at;
    for (const GLCall& c : recorder.Named("glTranslatef"))
      if (c.args[0] != 0.0 || c.args[1] != 0.0) at.push_back(c.args[0]);
    return at;
  }
  SAnimationPlayer player_;
};

TEST_F(AnimatedTrajectories, PeriodicSpheresHaveAHeadPerEmissionThatHasNotLeftTheTrajectory) {
  struct SCase {
    double t;
    std::vector<double> heads;
  };
  // Period 2: t - t0 = 2.5 periods gives heads at t, t - p, t - 2p; at
  // t = 25 the heads later than the last time (10) draw nothing.
  for (const SCase& c : {SCase{5.0, {5, 3, 1}}, SCase{25.0, {9, 7, 5, 3, 1}}}) {
    player_.records.clear();
    player_.trajectoryPlots.clear();
    Animate(L"S", kTrajectorySpheres, 0.0, c.t, 2.0);
    GLRecorder recorder;
    scene().DrawAnimatedTrajectories(view_.get(), true);
    EXPECT_EQ(HeadsAt(recorder), c.heads) << c.t;
    EXPECT_EQ(recorder.MatrixDepth(), 0);
  }
}

TEST_F(AnimatedTrajectories, AtTheStartTimeNothingIsDrawnOfTheStylesThatDrawBeforeTheHead) {
  for (const int32_t style : {kTrajectoryLines, kTrajectoryBands, kTrajectoryLinesWithArrows, kTrajectoryPipes}) {
    player_.records.clear();
    player_.trajectoryPlots.clear();
    Animate(L"T", style, 3.0, 3.0);
    GLRecorder recorder;
    scene().DrawAnimatedTrajectories(view_.get(), false);
    scene().DrawAnimatedTrajectories(view_.get(), true);
    EXPECT_EQ(recorder.Count("glBegin"), 0) << style;
  }
}

TEST_F(AnimatedTrajectories, LinesEndInAHeadInterpolatedAtTheTime) {
  Animate(L"T", kTrajectoryLines, 0.0, 4.5);
  GLRecorder recorder;
  scene().DrawAnimatedTrajectories(view_.get(), false);
  const std::vector<std::vector<double>> vertices = recorder.Vertices();
  ASSERT_EQ(vertices.size(), 6u);  // points 0 to 4 and the head
  EXPECT_NEAR(vertices.back()[0], 4.5, 1e-6);
}

TEST_F(AnimatedTrajectories, EachPassDrawsOnlyThePlotsOfItsStyle) {
  Animate(L"a-bands", kTrajectoryBands, 0.0, 5.0);
  Animate(L"b-lines", kTrajectoryLines, 0.0, 5.0);
  GLRecorder lit;
  scene().DrawAnimatedTrajectories(view_.get(), true);
  EXPECT_GT(lit.Count("glVertex3f"), 0);
  EXPECT_EQ(lit.Count("glVertex3fv"), 0);
  GLRecorder unlit;
  scene().DrawAnimatedTrajectories(view_.get(), false);
  EXPECT_EQ(unlit.Count("glVertex3f"), 0);
  EXPECT_GT(unlit.Count("glVertex3fv"), 0);
  // Another view, or no trajectories playing: nothing.
  player_.trajectoriesPlaying = 0;
  GLRecorder none;
  scene().DrawAnimatedTrajectories(view_.get(), true);
  EXPECT_EQ(none.Calls().size(), 0u);
}

TEST_F(AnimatedTrajectories, DirectionCodeTwoReversesPointsTimesAndLengths) {
  CQVPostFlowTrajPlot* plot = AddPlot(L"R", 1, kTrajectoryLines);
  plot->trajOption = 2;
  CTrajectoryRequestList list;
  ASSERT_EQ(scene().BuildAnimationTrajectories(plot, &list, view_.get()), 1);
  ASSERT_EQ(list.size(), 1u);
  const FP_TRAJECTORY& t = list[0]->At(0);
  ASSERT_EQ(t.point_count, 11);
  EXPECT_EQ(t.positions.data[0], 10.0f);
  EXPECT_EQ(t.positions.data[30], 0.0f);
  EXPECT_EQ(t.times.data[0], 10.0f);
  EXPECT_EQ(t.lengths.data[10], 0.0f);
  EXPECT_EQ(tracer_.requests[0].options.flags & FP_FLAG_BACKWARD, FP_FLAG_BACKWARD);
  EXPECT_EQ(tracer_.requests[0].append, 0);
  list.clear();
  EXPECT_EQ(tracer_.released, 1);
}

TEST_F(AnimatedTrajectories, AnimationRequestsAreBuiltInBatchesAndKeptUntilReleased) {
  CQVPostFlowTrajPlot* plot = AddPlot(L"B", 25, kTrajectoryLines);
  CTrajectoryRequestList list;
  ASSERT_EQ(scene().BuildAnimationTrajectories(plot, &list, view_.get()), 1);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(tracer_.released, 0);
  for (const qvtest::SRecordedRequest& r : tracer_.requests) EXPECT_EQ(r.writeFile, 0);
  list.clear();
  EXPECT_EQ(tracer_.released, 3);
  EXPECT_FALSE(view_->HoldsResults());
}

TEST(SegmentHeadTime, TwoStretchesOfATrajectoryTwelveWidthsLongEachCycleOnItsOwn) {
  // Width 1: segments of 5; thirteen points one unit and one second apart.
  std::vector<float> times, lengths;
  for (int32_t i = 0; i <= 12; ++i) times.push_back(static_cast<float>(i)), lengths.push_back(static_cast<float>(i));
  auto heads = [&](double elapsed) {
    double start = 0.0;
    bool last = false;
    std::vector<double> T;
    for (int32_t pass = 0; pass < 2 && !last; ++pass)
      T.push_back(SegmentHeadTime(times.data(), lengths.data(), 13, 5.0f, 0.01f, 0.0, elapsed, &start, &last));
    EXPECT_TRUE(last);
    return T;
  };
  // The stretches run 0 .. 6 and 6 .. 12 (a stretch ends at a point).
  EXPECT_EQ(heads(1.0), (std::vector<double>{1.0, 7.0}));
  EXPECT_EQ(heads(7.0), (std::vector<double>{1.0, 7.0}));
  EXPECT_EQ(heads(11.0), (std::vector<double>{5.0, 11.0}));
}

}  // namespace
