// The injection data file: its two widths by velocity mode, the columns in
// the project's units, where reading stops and what the status text says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "post/tasks/particle_fixture.h"

namespace {

using qvtest::ParticleTest;

// Each test writes points.txt, points a new injection at it and calls PointsFromFile, directly or
// through ComputeStartPoints, then checks the return value, the start points and the progress
// texts. The velocity mode decides the row width: seven numbers in mode 0, nine in mode 1, and the
// first line's own width in mode 2. A wrong first line fails the call, while a bad later line only
// ends the reading and keeps the points before it. Progress texts pile up across calls, so tests
// that compare them exactly clear them between cases.
class InjectionFile : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    // With SI units the expected values equal the numbers in the file; the unit test below
    // switches this off again.
    project_->si = true;
  }
  // The file name is the same for each call, so a later call overwrites the earlier text. Read one
  // injection's points before preparing the next.
  CParticleInjection* Reading(const std::string& text, int32_t velocityMode, int32_t temperatureMode = 0) {
    CParticleInjection* injection = NewInjection();
    injection->m_nVelocityMode = velocityMode;
    injection->m_nTemperatureMode = temperatureMode;
    injection->m_strFilePath = WriteFile("points.txt", text);
    return injection;
  }
  std::string Stopped(int line) const {
    return "Line " + std::to_string(line) + " of " + folder_ + "/points.txt is not a start point: reading stopped";
  }
};

TEST_F(InjectionFile, SevenNumbersMakeStartPointsThatKeepTheFilesValues) {
  CParticleInjection* injection = Reading("0 0 0 1 300 0.001 0.5\n0 0 0 1 300 0.001 0.5\n0 0 0 1 300 0.001 0.5\n", 0);
  ASSERT_EQ(injection->PointsFromFile(), 0);
  ASSERT_EQ(injection->GetStartPointCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const CParticleStartPoint* p = injection->GetStartPoint(i);
    EXPECT_EQ(p->m_Position[0], 0.0);
    EXPECT_EQ(p->m_dVelocityValue, 1.0);
    EXPECT_EQ(p->m_dDiameter, 0.001);
    EXPECT_EQ(p->m_dMassFlowRate, 0.5);  // not shared among the points
    EXPECT_EQ(p->m_dTemperatureValue, 300.0);
    // The file's 300 goes to m_dTemperatureValue in temperature mode 0; 293.1 is not from the file
    // and shows that m_dTemperature was left alone.
    EXPECT_EQ(p->m_dTemperature, 293.1);
    EXPECT_EQ(p->m_Velocity[0], 0.0);
    EXPECT_EQ(p->m_pInjection, injection);
  }
  const std::vector<std::string> texts = ProgressTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().substr(0, 2), "3 ");
  EXPECT_NE(texts.back().find(folder_ + "/points.txt"), std::string::npos);
}

TEST_F(InjectionFile, NineNumbersFillTheVelocityAndTheTemperatureOfMode1) {
  // The row splits into position 1 2 3, velocity 4 5 6, temperature 310, diameter 0.002 and mass
  // flow 0.25. Temperature mode 1 sends the 310 to m_dTemperature instead of m_dTemperatureValue.
  CParticleInjection* injection = Reading("1 2 3 4 5 6 310 0.002 0.25\n", 1, 1);
  ASSERT_EQ(injection->PointsFromFile(), 0);
  ASSERT_EQ(injection->GetStartPointCount(), 1);
  const CParticleStartPoint* p = injection->GetStartPoint(0);
  EXPECT_EQ(p->m_Position[2], 3.0);
  EXPECT_EQ(p->m_Velocity[0], 4.0);
  EXPECT_EQ(p->m_Velocity[2], 6.0);
  EXPECT_EQ(p->m_dVelocityValue, 0.0);
  EXPECT_EQ(p->m_dTemperature, 310.0);
  EXPECT_EQ(p->m_dTemperatureValue, 0.0);
  EXPECT_EQ(p->m_dDiameter, 0.002);
  EXPECT_EQ(p->m_nVelocityMode, 1);
  EXPECT_EQ(p->m_nTemperatureMode, 1);
}

TEST_F(InjectionFile, AFirstLineOfTheWrongWidthIsAWrongFormat) {
  struct Case {
    const char* line;
    int32_t mode;
  };
  // Each row would be right for the other mode, so only the width can cause the refusal.
  for (const Case& c : {Case{"0 0 0 1 2 3 300 0.001 0.5\n", 0}, Case{"0 0 0 1 300 0.001 0.5\n", 1}}) {
    SCOPED_TRACE(c.line);
    qv::host::clear_post_controls_calls();
    CParticleInjection* injection = Reading(c.line, c.mode);
    EXPECT_EQ(injection->PointsFromFile(), 1);
    EXPECT_EQ(injection->GetStartPointCount(), 0);
    EXPECT_EQ(ProgressTexts(), std::vector<std::string>{"Wrong file format"});
  }
}

// The first line sets the width to five. The third line has three numbers and ends the reading, so
// the fourth is not taken although its width fits, and two points remain.
TEST_F(InjectionFile, AnotherModeTakesTheFirstLinesWidthAndZerosTheRest) {
  CParticleInjection* injection = Reading("1 2 3 4 5\n6 7 8 9 10\n1 2 3\n4 5 6 7 8\n", 2);
  ASSERT_EQ(injection->PointsFromFile(), 0);
  ASSERT_EQ(injection->GetStartPointCount(), 2);
  const CParticleStartPoint* p = injection->GetStartPoint(1);
  EXPECT_EQ(p->m_Position[0], 6.0);
  EXPECT_EQ(p->m_Velocity[1], 10.0);
  EXPECT_EQ(p->m_Velocity[2], 0.0);
  EXPECT_EQ(p->m_dTemperatureValue, 0.0);
  // A missing diameter column gives 0 and the point is kept, whereas a 0 written in the file ends
  // the reading in the test below.
  EXPECT_EQ(p->m_dDiameter, 0.0);
  EXPECT_EQ(p->m_dMassFlowRate, 0.0);
  EXPECT_EQ(p->m_nVelocityMode, 2);
}

// Reading stops at the first line that is no start point; the points read
// stay and the status text and the journal say where it stopped.
TEST_F(InjectionFile, ReadingStopsAtALineThatIsNoStartPointAndSaysSo) {
  struct Case {
    const char* name;
    std::string text;
    int32_t mode;
    int stopLine;
    int32_t points;
  };
  const std::string nine = "0 0 0 1 2 3 300 0.001 0.5\n";
  const std::string seven = "0 0 0 1 300 0.001 0.5\n";
  const Case cases[] = {
      {"a blank line before more rows", nine + "\n" + nine, 1, 2, 1},
      {"a word on the third line", seven + seven + "x 0 0 1 300 0.001 0.5\n" + seven, 0, 3, 2},
      {"a shorter row", seven + "0 0 0 1 300\n", 0, 2, 1},
      {"a value that is not finite", seven + "0 0 0 inf 300 0.001 0.5\n", 0, 2, 1},
      {"a diameter of zero", seven + "0 0 0 1 300 0 0.5\n", 0, 2, 1},
      {"a negative mass flow rate", nine + "0 0 0 1 2 3 300 0.001 -0.5\n", 1, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qv::host::clear_post_controls_calls();
    CParticleInjection* injection = Reading(c.text, c.mode);
    // Stopping early still returns 0; only the progress text tells that rows were left out.
    EXPECT_EQ(injection->PointsFromFile(), 0);
    EXPECT_EQ(injection->GetStartPointCount(), c.points);
    const std::vector<std::string> texts = ProgressTexts();
    // The stop message comes first and the count of points second.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], Stopped(c.stopLine));
    EXPECT_EQ(texts[1].substr(0, 2), std::to_string(c.points) + " ");
  }
}

// Lines that are empty or hold only spaces count as the end when no row follows, so the count is
// the only text.
TEST_F(InjectionFile, BlankLinesThatEndTheFileStopNothing) {
  CParticleInjection* injection = Reading("0 0 0 1 300 0.001 0.5\n\n  \n", 0);
  ASSERT_EQ(injection->PointsFromFile(), 0);
  EXPECT_EQ(injection->GetStartPointCount(), 1);
  EXPECT_EQ(ProgressTexts().size(), 1u);
}

// A second call appends to the points already held, so one row read twice gives 2 in both the list
// and the status.
TEST_F(InjectionFile, TheStatusCountsThePointsHeldBeforeTheCall) {
  CParticleInjection* injection = Reading("0 0 0 1 300 0.001 0.5\n", 0);
  ASSERT_EQ(injection->PointsFromFile(), 0);
  ASSERT_EQ(injection->PointsFromFile(), 0);
  EXPECT_EQ(injection->GetStartPointCount(), 2);
  EXPECT_EQ(ProgressTexts().back().substr(0, 2), "2 ");
}

TEST_F(InjectionFile, AnEmptyFileGivesNoPointAndAMissingFileFailsSilently) {
  CParticleInjection* empty = Reading("", 0);
  EXPECT_EQ(empty->PointsFromFile(), 0);
  EXPECT_EQ(empty->GetStartPointCount(), 0);
  EXPECT_EQ(ProgressTexts().back().substr(0, 2), "0 ");

  // The empty file left a status text behind, which would hide whether the missing file adds one.
  qv::host::clear_post_controls_calls();
  CParticleInjection* missing = NewInjection();
  missing->m_strFilePath = qv::from_utf8(folder_ + "/absent.txt");
  EXPECT_EQ(missing->PointsFromFile(), 1);
  EXPECT_TRUE(ProgressTexts().empty());
}

TEST_F(InjectionFile, EachColumnConvertsFromItsProjectUnit) {
  project_->si = false;
  // Lengths, speed and mass flow shrink by 1000, so a diameter of 0.1 becomes 0.0001 and a flow of
  // 4 becomes 0.004. The temperature shifts instead: 26.85 + 273.15 = 300.
  CParticleInjection* injection = Reading("1000 0 -500 2000 26.85 0.1 4\n", 0);
  ASSERT_EQ(injection->PointsFromFile(), 0);
  ASSERT_EQ(injection->GetStartPointCount(), 1);
  const CParticleStartPoint* p = injection->GetStartPoint(0);
  EXPECT_DOUBLE_EQ(p->m_Position[0], 1.0);
  EXPECT_DOUBLE_EQ(p->m_Position[2], -0.5);
  EXPECT_DOUBLE_EQ(p->m_dVelocityValue, 2.0);
  EXPECT_DOUBLE_EQ(p->m_dTemperatureValue, 300.0);
  EXPECT_DOUBLE_EQ(p->m_dDiameter, 0.0001);
  EXPECT_DOUBLE_EQ(p->m_dMassFlowRate, 0.004);
}

TEST_F(InjectionFile, ComputeStartPointsReadsTheFileInPointMode2) {
  CParticleInjection* injection = Reading("0 0 0 1 300 0.001 0.5\n", 0);
  injection->PutSourceMode(2);
  EXPECT_EQ(injection->ComputeStartPoints(), 0);
  EXPECT_EQ(injection->GetStartPointCount(), 1);
}

}  // namespace
