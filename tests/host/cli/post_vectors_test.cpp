// Vectors and isolines of a cut plot drawn by `tevlor post` on the solved
// pipe: the arrows are sized by the view's arrow length (the model's
// default vector length to one digit), placed densely along the flow and
// kept inside the pipe; isolines come as line segments; a plot that asks
// for neither draws neither.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

// A frame read back: arrows are black; the bands, the host's shaded
// model and the background are all lighter in every channel.
struct SFrame : posttest::SBitmap {
  bool Dark(int x, int y) const {
    const uint8_t* p = At(x, y);
    return p[0] < 80 && p[1] < 80 && p[2] < 80;
  }
};

SFrame ReadFrame(const fs::path& path) {
  SFrame f;
  static_cast<posttest::SBitmap&>(f) = posttest::ReadBitmap(path);
  return f;
}

class PostVectors : public posttest::SolvedPipeSuite<PostVectors, 40> {
 protected:
  static posttest::SPostRun Run(const std::vector<std::string>& lines, const fs::path& bmp) {
    std::vector<std::string> args = {"--view", "640x960", "--orient", "top"};
    for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
    args.insert(args.end(), {"--export", bmp.string()});
    return Post(args);
  }
  static const json* Plot(const posttest::SPostRun& run, const std::string& key) {
    for (const json& p : run.json["plots"])
      if (p["key"] == key) return &p;
    return nullptr;
  }
};

TEST_F(PostVectors, ArrowsOfTheArrowLengthRunAlongTheFlowInsideThePipe) {
  const fs::path bmp = project_->Root() / "vectors.bmp";
  const auto post = Run({"Load", "Plot cut C1 plane=y:0 param=Pressure isolines vectors"}, bmp);
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  const json* plot = Plot(post, "C1");
  ASSERT_NE(plot, nullptr) << post.json.dump();
  EXPECT_EQ((*plot)["stale"], 0);

  // The arrow length is one significant digit of a length well below the
  // pipe's 20 mm diameter (the stored default of 20 model units drew
  // strokes across the frame); no arrow is longer.
  const double length = (*plot)["arrow_length"].get<double>();
  ASSERT_GT(length, 1e-5);
  ASSERT_LT(length, 0.005);
  const double decade = std::pow(10.0, std::floor(std::log10(length)));
  EXPECT_NEAR(length / decade, std::round(length / decade), 1e-9) << length;
  const double longest = (*plot)["longest_arrow"].get<double>();
  EXPECT_GT(longest, 0.5 * length);
  EXPECT_LE(longest, length * (1 + 1e-6));
  // Samples spaced like the arrows: hundreds of arrows over the mid plane
  // (a spacing of 10 mm gave 30 specks).
  EXPECT_GT((*plot)["vectors"].get<int>(), 500);
  EXPECT_GT((*plot)["isolines"].get<int>(), 0);

  const SFrame frame = ReadFrame(bmp);
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 960);
  const json& domain = post.json["view"]["domain_px"];
  const int x0 = domain[0], y0 = domain[1], x1 = domain[2], y1 = domain[3];
  ASSERT_LT(x0 + 20, x1);
  ASSERT_LT(y0 + 20, y1);
  // Beyond the domain's ends (the host's grey model and the background)
  // no arrow pixel; the frame's own border is left out.
  int outside = 0;
  for (int x = x0; x < x1; ++x) {
    for (int y = 3; y < y0 - 3; ++y) outside += frame.Dark(x, y);
    for (int y = y1 + 3; y < frame.height - 3; ++y) outside += frame.Dark(x, y);
  }
  EXPECT_EQ(outside, 0);
  // In the middle of the plot the arrows cover some of the bands and run
  // along z, the frame's vertical: dark pixels continue up or down far
  // more often than sideways.
  int dark = 0, vertical = 0, sideways = 0, area = 0;
  const int cx0 = x0 + (x1 - x0) / 4, cx1 = x1 - (x1 - x0) / 4;
  const int cy0 = y0 + (y1 - y0) / 5, cy1 = y1 - (y1 - y0) / 5;
  for (int y = cy0; y < cy1; ++y) {
    for (int x = cx0; x < cx1; ++x) {
      ++area;
      if (!frame.Dark(x, y)) continue;
      ++dark;
      vertical += frame.Dark(x, y + 1);
      sideways += frame.Dark(x + 1, y);
    }
  }
  EXPECT_GT(dark, area / 50) << "arrows cover too little of the plot to be seen";
  EXPECT_LT(dark, area / 2) << "arrows hide the bands";
  EXPECT_GT(vertical, 5 * sideways) << "arrows do not run along the flow";
}

TEST_F(PostVectors, APlotDrawsIsolinesAndVectorsOnlyWhenAsked) {
  const fs::path bmp = project_->Root() / "plain.bmp";
  const auto post = Run({"Load", "Plot cut C1 plane=y:0 param=Pressure isolines",
                         "Plot cut C2 plane=x:0 param=Pressure"},
                        bmp);
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  struct Case {
    const char* key;
    bool isolines;
  };
  for (const Case& c : {Case{"C1", true}, Case{"C2", false}}) {
    const json* plot = Plot(post, c.key);
    ASSERT_NE(plot, nullptr) << c.key;
    EXPECT_EQ((*plot)["stale"], 0) << c.key;
    EXPECT_GE((*plot)["portions"].get<int>(), 1) << c.key;
    EXPECT_EQ((*plot)["vectors"], 0) << c.key;
    EXPECT_EQ((*plot)["isolines"].get<int>() > 0, c.isolines) << c.key;
  }
}

}  // namespace
