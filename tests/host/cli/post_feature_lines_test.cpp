// The feature command lines of `tevlor post` on the solved pipe, the
// model's bodies hidden: hiding the cut plot of the mid plane leaves the
// frame's centre pixel as background, showing it again brings the plot's
// colour back; a command whose state is
// 0 fails the line; a feature is found by its display name too; an unknown
// kind or feature is bad usage naming the line and the word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A pixel of a 24-bit bottom-up BMP as B, G, R; y down from the top.
struct SPixel {
  int b = -1, g = -1, r = -1;
};

SPixel PixelAt(const fs::path& path, int x, int y) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  SPixel p;
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return p;
  uint32_t offset = 0;
  int32_t width = 0, height = 0;
  std::memcpy(&offset, bytes.data() + 10, 4);
  std::memcpy(&width, bytes.data() + 18, 4);
  std::memcpy(&height, bytes.data() + 22, 4);
  const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const size_t at = offset + row * static_cast<size_t>(height - 1 - y) + 3 * static_cast<size_t>(x);
  if (at + 3 > bytes.size()) return p;
  const auto* v = reinterpret_cast<const uint8_t*>(bytes.data() + at);
  return {v[0], v[1], v[2]};
}

bool Near(const SPixel& a, const SPixel& b) {
  return a.b >= 0 && b.b >= 0 && std::abs(a.b - b.b) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.r - b.r) <= 2;
}

std::string Text(const SPixel& p) {
  return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
}

class PostFeatureCommands : public posttest::SolvedPipeSuite<PostFeatureCommands> {
 protected:
  // The lines after hiding the bodies, loading the results and drawing the
  // cut plot C1 of pressure on the mid plane, the frame exported to `bmp`.
  static posttest::SPostRun RunAfterCutPlot(const std::vector<std::string>& lines, const fs::path& bmp) {
    std::vector<std::string> args = {"--view", "400x400", "--orient", "top", "--do", "View model hidden",
                                     "--do", "Load", "--do", "Plot cut C1 plane=y:0 param=Pressure"};
    for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
    args.insert(args.end(), {"--export", bmp.string()});
    return Post(args);
  }
  static const json& LastLine(const posttest::SPostRun& run) { return run.json["lines"].back(); }
};

TEST_F(PostFeatureCommands, HideLeavesTheBackgroundAndShowBringsThePlotBack) {
  const fs::path drawn = project_->Root() / "drawn.bmp", hidden = project_->Root() / "hidden.bmp",
                 shown = project_->Root() / "shown.bmp";
  const auto plain = RunAfterCutPlot({}, drawn);
  ASSERT_EQ(plain.run.code, 0) << plain.run.err;
  const SPixel background = PixelAt(drawn, 0, 0), plot = PixelAt(drawn, 200, 200);
  ASSERT_FALSE(Near(plot, background)) << "plot " << Text(plot) << ", corner " << Text(background);

  const auto hide = RunAfterCutPlot({"Feature hide 0 C1"}, hidden);
  ASSERT_EQ(hide.run.code, 0) << hide.run.err;
  EXPECT_EQ(LastLine(hide)["out"]["state"], 1);
  EXPECT_TRUE(Near(PixelAt(hidden, 200, 200), background)) << Text(PixelAt(hidden, 200, 200));

  const auto show = RunAfterCutPlot({"Feature hide cutplot C1", "Feature show cutplot C1"}, shown);
  ASSERT_EQ(show.run.code, 0) << show.run.err;
  EXPECT_EQ(LastLine(show)["out"]["state"], 1);
  EXPECT_TRUE(Near(PixelAt(shown, 200, 200), plot)) << Text(PixelAt(shown, 200, 200)) << " vs " << Text(plot);
}

TEST_F(PostFeatureCommands, AStateOfZeroFailsTheLine) {
  const auto run = RunAfterCutPlot({"Feature hide 0 C1", "Feature hide 0 C1"}, project_->Root() / "twice.bmp");
  EXPECT_EQ(run.run.code, 1);
  EXPECT_NE(run.run.err.find("hide C1: state 0"), std::string::npos) << run.run.err;
  ASSERT_TRUE(run.json.is_object()) << run.run.out;
  EXPECT_EQ(LastLine(run)["ok"], 0);
  EXPECT_EQ(LastLine(run)["out"]["state"], 0);
}

TEST_F(PostFeatureCommands, AFeatureIsFoundByItsDisplayName) {
  const auto run = Post({"--do", "Feature add 0 K1 name=\"Cut X\"", "--do", "Feature delete 0 \"Cut X\"", "--do",
                         "Feature list"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  for (const json& feature : LastLine(run)["out"]["features"]) EXPECT_NE(feature["key"], "K1");
}

TEST_F(PostFeatureCommands, AnUnknownKindOrFeatureIsBadUsage) {
  struct Case {
    std::string line, word;
  };
  const Case kCases[] = {
      {"Feature hide cutplots C1", "\"cutplots\""},
      {"Feature showall 17", "\"17\""},
      {"Feature show 0 Nowhere", "\"Nowhere\""},
      {"Feature delete 1 C1", "\"C1\""},  // C1 is a cut plot, not a surface plot
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const auto run = RunAfterCutPlot({c.line}, project_->Root() / "usage.bmp");
    EXPECT_EQ(run.run.code, 2);
    EXPECT_NE(run.run.err.find(c.line), std::string::npos) << run.run.err;
    EXPECT_NE(run.run.err.find(c.word), std::string::npos) << run.run.err;
  }
}

}  // namespace
