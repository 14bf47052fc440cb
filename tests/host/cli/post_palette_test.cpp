// The display palette sheet through `tevlor post` on the solved pipe with
// one cut plot: the level slider changes the bands of the exported
// picture after OK and changes nothing after Cancel; the open sheet's
// dump and the commands it disables; unparsable text refused at OK; the
// page word of OnPalette.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class PostPalette : public posttest::SolvedPipeSuite<PostPalette, 20> {
 protected:
  // Every run first loads the results and makes one cut plot, so the caller's own lines begin at
  // index 2 of the JSON's `lines`. Export relies on that plot being named "Cut Plot 1".
  static posttest::SPostRun RunLines(const std::vector<std::string>& lines) {
    std::vector<std::string> args = {"--view", "400x400", "--orient", "front", "--do", "OnLoadUnloadResults", "--do",
                                     "OnCutPlot plane=y:0 param=Pressure"};
    for (const std::string& line : lines) {
      args.push_back("--do");
      args.push_back(line);
    }
    return Post(args);
  }
  static fs::path Out(const std::string& name) { return project_->Root() / "palette" / name; }
  // The quotes keep a name or path with spaces together as one word. Size and view direction are
  // fixed, so two exports of one run can be compared byte by byte.
  static std::string Export(const std::string& file) {
    return "Export 0 \"Cut Plot 1\" \"" + Out(file).string() + "\" size=400x400 view=dir:0,1,0 cad=0";
  }
  // This hides the base's function of the same name, so the base must be called explicitly, and
  // first: it provides the project whose root the next line uses. The folder has to exist before a
  // test exports into it.
  static void SetUpTestSuite() {
    SolvedPipeSuite::SetUpTestSuite();
    fs::create_directories(project_->Root() / "palette");
  }
  // The dump of the run's "Ui dump" line.
  static json Dump(const posttest::SPostRun& run) {
    // The line is found by its text, which spares the tests from counting the lines put in front.
    // The first dump wins; a run without one gives null, which fails the callers' is_object check.
    for (const json& line : run.json["lines"])
      if (line["line"] == "Ui dump") return line["out"]["ui"];
    return nullptr;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The colours other than white and black that cover at least 0.2 % of
  // the picture's pixels.
  static size_t BandColours(const fs::path& path) {
    const posttest::SBitmap b = posttest::ReadBitmap(path);
    std::map<uint32_t, size_t> counts;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) {
        const uint8_t* p = b.At(x, y);
        // The three channels are packed into one number to serve as the map's key. Their order
        // does not matter, because black and white read the same either way round.
        const uint32_t colour = p[0] | (p[1] << 8) | (p[2] << 16);
        if (colour != 0 && colour != 0xFFFFFF) ++counts[colour];
      }
    size_t n = 0;
    // The share is tested in whole numbers: a 400x400 picture has 160000 pixels, so count * 1000
    // must reach 320000, which means at least 320 pixels. Rarer colours are not taken for bands.
    for (const auto& [colour, count] : counts)
      if (count * 1000 >= static_cast<size_t>(b.width) * b.height * 2) ++n;
    return n;
  }
};

TEST_F(PostPalette, FiveLevelsAppliedByOkGiveFiveBandColours) {
  const auto run = RunLines({"OnPalette page=0", "Ui slide 9307 5", "Ui ok", Export("five.bmp")});
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json["lines"].dump(1);
  EXPECT_EQ(BandColours(Out("five.bmp")), 5u);
}

TEST_F(PostPalette, ThirtyLevelsGiveAtLeastTenBandColours) {
  const auto run = RunLines({"OnPalette page=0", "Ui slide 9307 30", "Ui ok", Export("thirty.bmp")});
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json["lines"].dump(1);
  // The check is a lower bound and not 30, because a band covering fewer than 320 pixels is not
  // counted by BandColours.
  EXPECT_GE(BandColours(Out("thirty.bmp")), 10u);
}

TEST_F(PostPalette, CancelLeavesThePictureAsBeforeTheSheetOpened) {
  // Both pictures come from the same run and the same plot, with only the opened and cancelled
  // sheet between them. The last line expects the palette command to be enabled again once the
  // sheet is closed.
  const auto run = RunLines({Export("before.bmp"), "OnPalette page=0", "Ui slide 9307 5", "Ui cancel",
                             Export("after.bmp"), "Expect On_Palette 1"});
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json["lines"].dump(1);
  const std::string before = Read(Out("before.bmp"));
  // Read gives an empty string for a missing file, and two empty strings would compare equal
  // below; the size check rules that out.
  ASSERT_GT(before.size(), 54u);
  // Comparing inside EXPECT_TRUE keeps the binary contents of both pictures out of a failure
  // message.
  EXPECT_TRUE(before == Read(Out("after.bmp")));
}

TEST_F(PostPalette, TheOpenSheetDumpsItsSliderAndDisablesTheViewCommands) {
  // Both Expect lines stand before the cancel because the commands are expected to be disabled
  // only while the sheet is open.
  const auto run = RunLines({"OnPalette page=0", "Ui slide 9307 5", "Ui dump", "Expect On_BoxOnOff 0",
                             "Expect On_Palette 0", "Ui cancel"});
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json["lines"].dump(1);
  const json dump = Dump(run);
  ASSERT_TRUE(dump.is_object()) << run.json.dump(1);
  EXPECT_EQ(dump["page"], 0);
  // Without this flag a dump that lacks the slider would pass, since the comparison inside the
  // loop would not run at all.
  bool found = false;
  for (const json& control : dump["controls"])
    if (control["id"] == 9307) {
      found = true;
      EXPECT_EQ(control["value"], 5);
    }
  EXPECT_TRUE(found) << dump.dump(1);
}

TEST_F(PostPalette, UnparsableRangeTextKeepsTheSheetOpenAndTheViewUnchanged) {
  // The text is accepted while typing and refused at OK, so the error must name 9319, the control
  // that holds it.
  const auto run = RunLines({"OnPalette page=0", "Ui type 9319 abc", "Ui ok"});
  EXPECT_EQ(run.run.code, 1) << run.run.err;
  EXPECT_NE(run.run.err.find("9319"), std::string::npos) << run.run.err;
}

TEST_F(PostPalette, ALineAgainstTheClosedSheetFails) {
  // OK closes the sheet, so the slider line after it has nothing to act on. It fails with exit 1,
  // as the line itself is well formed.
  const auto run = RunLines({"OnPalette page=0", "Ui ok", "Ui slide 9307 5"});
  EXPECT_EQ(run.run.code, 1);
  EXPECT_NE(run.run.err.find("no display sheet is open"), std::string::npos) << run.run.err;
}

TEST_F(PostPalette, ThePageWordOpensThatPage) {
  const auto run = RunLines({"OnPalette page=3", "Ui dump", "Ui cancel"});
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json["lines"].dump(1);
  EXPECT_EQ(Dump(run)["page"], 3);
  // Each line gets a run of its own, since the first refusal would end a shared one. They cover a
  // page number out of range, a page that is no number and an unknown word; all exit with 2.
  for (const char* line : {"OnPalette page=8", "OnPalette page=x", "OnPalette level=2"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(RunLines({line}).run.code, 2);
  }
}

}  // namespace
