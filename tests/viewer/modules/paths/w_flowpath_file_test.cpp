// The flow-path text file: the exact bytes of a request's file, block
// numbering through appends, the empty path, and write failures at every
// line that leave the previous file as it was.
#include "viewer/paths/w_flowpath_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/win/wtext.h"
#include "common/results/flowpath_records.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"

namespace {

struct SPoint {
  float x, y, z, length, time;
  std::vector<double> values;  // recorded, then particle values
};

void Fill(FP_TRAJECTORY* t, const std::vector<SPoint>& points, int32_t recorded, int32_t particle) {
  const auto n = static_cast<int32_t>(points.size());
  ASSERT_TRUE(t->positions.SetSize(3 * n) && t->lengths.SetSize(n) && t->times.SetSize(n) &&
              t->values.SetSize(n * recorded) && t->particle_values.SetSize(n * particle) && t->flags.SetSize(n));
  for (int32_t i = 0; i < n; ++i) {
    const SPoint& p = points[size_t(i)];
    t->positions[3 * i] = p.x;
    t->positions[3 * i + 1] = p.y;
    t->positions[3 * i + 2] = p.z;
    t->lengths[i] = p.length;
    t->times[i] = p.time;
    t->flags[i] = 1;
    for (int32_t k = 0; k < recorded; ++k) t->values[i * recorded + k] = p.values[size_t(k)];
    for (int32_t k = 0; k < particle; ++k) t->particle_values[i * particle + k] = p.values[size_t(recorded + k)];
  }
  t->point_count = n;
}

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

// The Created line's date, which no two runs share, as a fixed text.
std::string WithoutDate(const std::string& text) {
  static const std::regex created("Created [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\r\n");
  return std::regex_replace(text, created, "Created DATE\r\n", std::regex_constants::format_first_only);
}

class FlowPathFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv_fpfile_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    g_fpBlockCounter = 0;
    for (const wchar_t* name : {L"Pressure", L"Temp\u00e9rature"}) {
      CVisualizationParameter* p = new CVisualizationParameter;
      p->m_name = name;
      SPointParameter sp;
      sp.object = p;
      params_.push_back(sp);
    }
    request_.options.param_list = params_.data();
    request_.options.recorded_count = 1;
    request_.write_file = 1;
    request_.trajectories = &trajectories_;
    SetPath("paths.txt");
  }
  void TearDown() override {
    flowpath_file_fail_write_at(0);
    for (SPointParameter& p : params_) p.object->Release();
    std::filesystem::remove_all(dir_);
  }
  void SetPath(const char* name) {
    path16_ = qv::to_utf16(qv::from_utf8((dir_ / name).string()));
    request_.file_path = path16_.c_str();
  }
  // n trajectories of two points each, with one recorded value.
  void MakeTrajectories(int n) {
    trajectories_.clear();
    trajectories_.resize(size_t(n));
    for (int i = 0; i < n; ++i)
      Fill(&trajectories_[size_t(i)],
           {{0.1f * float(i), 0.25f, 0.5f, 0.0f, 0.0f, {101325.0 + i}},
            {0.1f * float(i) + 0.125f, 0.25f, 0.5f, 0.125f, 0.0625f, {101300.25}}},
           request_.options.recorded_count, request_.options.particle_param_count);
  }
  // The folder's entries other than the target (temporary files left behind).
  int Strays() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename() != "paths.txt") ++n;
    return n;
  }

  std::filesystem::path dir_;
  std::vector<SPointParameter> params_;
  std::vector<FP_TRAJECTORY> trajectories_;
  std::u16string path16_;
  FLOW_PATH request_{};
};

TEST_F(FlowPathFile, TwoTrajectoriesWithOneParameterGiveTheExactText) {
  trajectories_.resize(2);
  Fill(&trajectories_[0],
       {{0.5f, 0.0f, 0.1f, 0.0f, 0.0f, {101325.0}}, {0.25f, 0.4330127f, 0.1f, 0.5235988f, 0.3490659f, {101324.25}}},
       1, 0);
  Fill(&trajectories_[1], {{-1.5f, 2.0f, 1e-7f, -0.75f, -12.5f, {1.5e-12}}}, 1, 0);
  ASSERT_EQ(WriteFlowPathFile(&request_), 1);
  EXPECT_EQ(WithoutDate(Read(dir_ / "paths.txt")),
            "[GENERAL]\r\n"
            "Created DATE\r\n"
            "\r\n"
            "\r\n"
            "[FIELDS]\r\n"
            "X (m)\r\n"
            "Y (m)\r\n"
            "Z (m)\r\n"
            "Length (m)\r\n"
            "Time (s)\r\n"
            "Pressure\r\n"
            "\r\n"
            "[FP0 DATA]\r\n"
            "0.500000\t0.000000\t0.100000\t0.000000\t0.000000\t101325\r\n"
            "0.250000\t0.433013\t0.100000\t0.523599\t0.349066\t101324\r\n"
            "\r\n"
            "[FP1 DATA]\r\n"
            "-1.500000\t2.000000\t0.000000\t-0.750000\t-12.500000\t1.5e-12\r\n");
  EXPECT_EQ(g_fpBlockCounter, 2);
  EXPECT_EQ(Strays(), 0);
}

// Names are UTF-8; particle values follow the recorded values without a
// field line; a trajectory without points is its title alone; a point
// count beyond what the arrays hold writes only the points they hold.
TEST_F(FlowPathFile, NamesParticleColumnsAndShortTrajectories) {
  request_.options.param_list = params_.data() + 1;
  request_.options.particle_param_count = 2;
  trajectories_.resize(3);
  Fill(&trajectories_[0], {{1, 2, 3, 4, 5, {300.5, 1e-3, 2.5e6}}}, 1, 2);
  Fill(&trajectories_[2], {{1, 1, 1, 0, 0, {7, 8, 9}}}, 1, 2);
  trajectories_[2].point_count = 5;
  ASSERT_EQ(WriteFlowPathFile(&request_), 1);
  const std::string text = Read(dir_ / "paths.txt");
  EXPECT_NE(text.find("Time (s)\r\nTemp\xc3\xa9rature\r\n\r\n[FP0 DATA]\r\n"
                      "1.000000\t2.000000\t3.000000\t4.000000\t5.000000\t300.5\t0.001\t2.5e+06\r\n"
                      "\r\n[FP1 DATA]\r\n\r\n[FP2 DATA]\r\n"
                      "1.000000\t1.000000\t1.000000\t0.000000\t0.000000\t7\t8\t9\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - 8), "\t7\t8\t9\r\n");
}

TEST_F(FlowPathFile, AnAppendingCallContinuesTheNumberingWithoutAHeader) {
  MakeTrajectories(3);
  ASSERT_EQ(WriteFlowPathFile(&request_), 1);
  const std::string first = Read(dir_ / "paths.txt");
  MakeTrajectories(1);
  request_.append = 1;
  ASSERT_EQ(WriteFlowPathFile(&request_), 1);
  const std::string both = Read(dir_ / "paths.txt");
  ASSERT_EQ(both.compare(0, first.size(), first), 0);
  EXPECT_EQ(both.substr(first.size()),
            "\r\n[FP3 DATA]\r\n"
            "0.000000\t0.250000\t0.500000\t0.000000\t0.000000\t101325\r\n"
            "0.125000\t0.250000\t0.500000\t0.125000\t0.062500\t101300\r\n");
  EXPECT_EQ(g_fpBlockCounter, 4);
  // A fresh header starts the numbering again.
  request_.append = 0;
  ASSERT_EQ(WriteFlowPathFile(&request_), 1);
  EXPECT_NE(Read(dir_ / "paths.txt").find("[FP0 DATA]"), std::string::npos);
  EXPECT_EQ(Read(dir_ / "paths.txt").find("[FP1 DATA]"), std::string::npos);
}

TEST_F(FlowPathFile, AnEmptyPathOrAMissingFolderWritesNothing) {
  MakeTrajectories(2);
  g_fpBlockCounter = 5;
  const std::u16string empty;
  for (const char16_t* path : {static_cast<const char16_t*>(nullptr), empty.c_str()}) {
    request_.file_path = path;
    for (int32_t append : {0, 1}) {
      request_.append = append;
      EXPECT_EQ(WriteFlowPathFile(&request_), 0);
    }
  }
  SetPath("no_such_folder/paths.txt");
  EXPECT_EQ(WriteFlowPathFile(&request_), 0);
  EXPECT_EQ(g_fpBlockCounter, 5);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_EQ(WriteFlowPathRows(&trajectories_[0], nullptr, 1, 0), 0);
}

// A failure at any line write, creating or appending, leaves the previous
// file byte for byte, no temporary file, and the block numbering as it was.
TEST_F(FlowPathFile, AFailedWriteAtAnyLineLeavesThePreviousFile) {
  MakeTrajectories(3);
  ASSERT_EQ(WriteFlowPathFile(&request_), 1);
  // Header 11 lines, then 2 + 2 lines per trajectory.
  const int lines = 11 + 3 * 4;
  for (int32_t append : {0, 1}) {
    const std::string previous = Read(dir_ / "paths.txt");
    request_.append = append;
    const int total = append ? 3 * 4 : lines;
    for (int k = 1; k <= total; ++k) {
      SCOPED_TRACE(testing::Message() << "append " << append << ", line " << k);
      g_fpBlockCounter = 3;
      flowpath_file_fail_write_at(k);
      EXPECT_EQ(WriteFlowPathFile(&request_), 0);
      flowpath_file_fail_write_at(0);
      EXPECT_EQ(Read(dir_ / "paths.txt"), previous);
      EXPECT_EQ(g_fpBlockCounter, 3);
      EXPECT_EQ(Strays(), 0);
    }
    // One line more than the call writes: no failure.
    flowpath_file_fail_write_at(total + 1);
    EXPECT_EQ(WriteFlowPathFile(&request_), 1);
    flowpath_file_fail_write_at(0);
    if (!append) {
      EXPECT_EQ(WithoutDate(Read(dir_ / "paths.txt")), WithoutDate(previous));
    }
  }
}

// An appending call that fails on a file it made removes it again.
TEST_F(FlowPathFile, AFailedAppendToANewFileLeavesNoFile) {
  MakeTrajectories(1);
  request_.append = 1;
  flowpath_file_fail_write_at(2);
  EXPECT_EQ(WriteFlowPathFile(&request_), 0);
  flowpath_file_fail_write_at(0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
