// Animations recorded by `tevlor post` on a solved copy of examples/pipe:
// a cut plot's plane moving through the pipe recorded as an uncompressed
// AVI file, as Microsoft Video 1 (decoded within one 5-bit unit of the
// uncompressed frames) and as numbered BMP frames; Play and Stop; the
// refusals (an AVI place that takes no file, an unknown animation).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/cli/post_run.h"
#include "platform/video_tools.h"

namespace {

namespace fs = std::filesystem;

// This line makes the feature that Transient refers to as "Cut Plot 1", so it has to run before
// any animation line that names that plot.
constexpr const char* kCut = "OnCutPlot plane=z:0.02 param=Pressure";

// The plot is addressed as kind 0 and its name, quoted because the name holds spaces. A duration
// of 2000 at rate 10 gives 20 steps, and with both ends drawn that is 21 frames, the count the
// tests below expect.
std::string Transient(const std::string& name, const std::string& output) {
  return "OnTransient name=" + name + " duration=2000 rate=10 plot=\"0:Cut Plot 1\" from=0.01 to=0.1 " + output;
}

class PostAnimation : public posttest::SolvedPipeSuite<PostAnimation, 20> {
 protected:
  // Three lines go ahead of the caller's, so the caller's first line is index 3 of the JSON
  // "lines" array and its second, the Record or Play line, is index 4.
  static posttest::SPostRun Run(const std::vector<std::string>& lines) {
    std::vector<std::string> args = {"--view", "320x240", "--orient", "front", "--do", "View model hidden",
                                     "--do",   "Load",    "--do",       kCut};
    for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
    return Post(args);
  }
  // Relative names in the animation lines are looked up here, in the project's own folder.
  static fs::path Out(const std::string& name) { return project_->Project() / name; }
};

TEST_F(PostAnimation, TheMovingPlaneIsRecordedAsAnAviFileInBothForms) {
  if (!videotest::HaveVideoTools()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
  const auto run = Run({Transient("A", "output=avi file=a.avi compress=0"), "Record A",
                        Transient("B", "output=avi file=b.avi compress=1"), "Record B"});
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json.dump(1);
  EXPECT_EQ(run.json["lines"][4]["out"]["frames"], 21);
  auto raw = videotest::ProbeStream(Out("a.avi").string());
  EXPECT_EQ(raw["codec_name"], "rawvideo");
  EXPECT_EQ(raw["width"], "320");
  EXPECT_EQ(raw["height"], "240");
  EXPECT_EQ(raw["r_frame_rate"], "10/1");
  EXPECT_EQ(raw["nb_frames"], "21");
  // The whole output is compared, so a warning printed beside the frame count would fail the test
  // too.
  EXPECT_EQ(videotest::ProbeWarnings(Out("a.avi").string()), "21\n");
  const auto plain = videotest::DecodeFrames(Out("a.avi").string(), 320, 240);
  ASSERT_EQ(plain.size(), 21u);
  // A frame count alone would also pass for 21 copies of one picture.
  EXPECT_NE(plain.front(), plain.back()) << "the plane has moved";
  auto cram = videotest::ProbeStream(Out("b.avi").string());
  EXPECT_EQ(cram["codec_name"], "msvideo1");
  EXPECT_EQ(cram["nb_frames"], "21");
  const auto coded = videotest::DecodeFrames(Out("b.avi").string(), 320, 240);
  ASSERT_EQ(coded.size(), 21u);
  // The same frames through the codec: within one 5-bit unit (8 of 255).
  size_t near = 0, all = 0;
  // Each decoded byte is compared with the same byte of the uncompressed frame. One step of a
  // 5-bit channel is 255 / 31, about 8.2, hence the limit of 8; up to 1% of the bytes may miss it.
  for (size_t f = 0; f < coded.size(); ++f)
    for (size_t i = 0; i < coded[f].size(); ++i, ++all)
      if (std::abs(int(coded[f][i]) - int(plain[f][i])) <= 8) ++near;
  EXPECT_GE(static_cast<double>(near), 0.99 * static_cast<double>(all));
}

TEST_F(PostAnimation, NumberedFramesGoToTheirFolderOnePerFrame) {
  const auto run = Run({Transient("C", "output=frames folder=F prefix=anim"), "Record C"});
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json.dump(1);
  int files = 0;
  // Every entry counts, so a stray file in the folder fails the test as surely as a lost frame.
  for (const auto& entry : fs::directory_iterator(Out("F"))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 21);
  // Frames are numbered from 1.
  for (const char* name : {"anim - 000001.bmp", "anim - 000011.bmp", "anim - 000021.bmp"}) {
    const posttest::SBitmap bitmap = posttest::ReadBitmap(Out("F") / name);
    EXPECT_EQ(bitmap.width, 320) << name;
    EXPECT_EQ(bitmap.height, 240) << name;
    EXPECT_EQ(bitmap.bits, 24) << name;
  }
  EXPECT_FALSE(fs::exists(Out("F") / "anim - 000022.bmp"));
}

TEST_F(PostAnimation, PlayWritesNothingAndStopWithoutARunIsHarmless) {
  const auto run = Run({Transient("D", "output=avi file=d.avi compress=0"), "Play D", "Stop"});
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json.dump(1);
  // Index 4 is the Play line: it steps through the same 21 frames as a recording and has finished
  // by the time it answers.
  EXPECT_EQ(run.json["lines"][4]["out"]["frames"], 21);
  EXPECT_EQ(run.json["lines"][4]["out"]["playing"], false);
  EXPECT_FALSE(fs::exists(Out("d.avi")));
}

TEST_F(PostAnimation, TheResultsLoadedBeforeARunAreLoadedAgainAfterIt) {
  // The run's span loads the other file at every frame; its end loads the
  // first one again.
  const fs::path results = Out("pipe.fld"), other = Out("other.fld");
  fs::copy_file(results, other, fs::copy_options::overwrite_existing);
  const auto run = Post({"--view", "160x120", "--do", "Load " + results.string(), "--do", kCut, "--do",
                         "OnTransient name=R duration=2000 rate=10 results=other.fld,other.fld "
                         "output=avi file=r.avi compress=0",
                         "--do", "Record R"});
  // The copy is removed before the first ASSERT, which would leave the test early and keep the
  // extra results file in the project.
  fs::remove(other);
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json.dump(1);
  EXPECT_EQ(run.json["results"]["path"], results.string());
}

// A well-formed recording whose file cannot be written exits 1, while a name that is unknown or
// left out is bad usage and exits 2.
TEST_F(PostAnimation, ARecordingThatCannotStartExitsOneAndWritesNothing) {
  struct SCase {
    std::vector<std::string> lines;
    int code;
    const char* why;
  };
  // The parent folder does not exist, and the last check makes sure that the failed recording did
  // not create it.
  const std::string away = (project_->Root() / "no-such-folder" / "e.avi").string();
  const SCase cases[] = {
      {{Transient("E", "output=avi file=" + away + " compress=0"), "Record E"}, 1, "Cannot write"},
      {{"Record Nothing"}, 2, "no animation"},
      {{"Record"}, 2, "an animation"},
  };
  for (const SCase& c : cases) {
    const auto run = Run(c.lines);
    EXPECT_EQ(run.run.code, c.code) << c.lines.back() << run.run.err;
    EXPECT_NE(run.run.err.find(c.why), std::string::npos) << run.run.err;
  }
  EXPECT_FALSE(fs::exists(project_->Root() / "no-such-folder"));
}

}  // namespace
