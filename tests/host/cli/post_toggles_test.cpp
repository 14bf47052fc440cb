// The Display menu's toggles seen in the frame `tevlor post` exports from
// the loaded pipe: each toggle changes the picture only where its drawing
// belongs (the domain box on the domain's outline, the ruler inside its
// margins, lighting on the plot inside the domain, the captions in their
// lines at the top, the map view's inset in the top-right corner), and the
// same toggle again gives back the first frame byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using posttest::ReadBitmap;
using posttest::SBitmap;

constexpr int kWidth = 320, kHeight = 240;

struct SChange {
  int count = 0;
  int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;  // the changed pixels' bounds, y down
  std::vector<std::pair<int, int>> pixels;
};

SChange Changed(const SBitmap& a, const SBitmap& b) {
  SChange c;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (std::equal(a.At(x, y), a.At(x, y) + 3, b.At(x, y))) continue;
      ++c.count;
      c.x0 = std::min(c.x0, x), c.y0 = std::min(c.y0, y), c.x1 = std::max(c.x1, x), c.y1 = std::max(c.y1, y);
      c.pixels.emplace_back(x, y);
    }
  return c;
}

class PostToggles : public posttest::SolvedPipeSuite<PostToggles> {
 protected:
  // The frame after the results are loaded (the host's model hidden, so
  // the plots' drawing stands on white) and `lines` ran.
  static SBitmap Frame(const std::vector<std::string>& lines, nlohmann::json* json = nullptr,
                       const char* model = "hidden") {
    static int serial = 0;
    const fs::path bmp = project_->Root() / ("frame" + std::to_string(++serial) + ".bmp");
    std::vector<std::string> args = {"--view", std::to_string(kWidth) + "x" + std::to_string(kHeight), "--orient",
                                      "front", "--do", std::string("View model ") + model, "--do", "Load"};
    for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
    args.insert(args.end(), {"--export", bmp.string()});
    const auto post = Post(args);
    EXPECT_EQ(post.run.code, 0) << post.run.err;
    if (json != nullptr) *json = post.json;
    SBitmap frame = ReadBitmap(bmp);
    fs::remove(bmp);
    EXPECT_EQ(frame.width, kWidth);
    return frame;
  }
};

struct SToggleCase {
  const char* name;
  std::vector<std::string> before;  // lines before the toggle
  const char* command;
  // Whether a changed pixel (x, y down) lies where the toggle draws.
  std::function<bool(int x, int y, const nlohmann::json& view)> where;
};

bool InsideDomain(int x, int y, const nlohmann::json& view) {
  const auto& d = view["domain_px"];
  return x >= d[0].get<int>() - 2 && x <= d[2].get<int>() + 2 && y >= d[1].get<int>() - 2 && y <= d[3].get<int>() + 2;
}

TEST_F(PostToggles, EachToggleDrawsInItsPlaceAndTheSecondRestoresTheFrame) {
  const SToggleCase cases[] = {
      {"domain box", {}, "OnBoxOnOff", InsideDomain},
      // The ruler keeps the default pixel margins from the window's sides:
      // left 120, right 70, bottom 25, top 50.
      {"2D ruler", {}, "On2DRuler",
       [](int x, int y, const nlohmann::json&) { return x >= 118 && x <= 252 && y >= 48 && y <= 217; }},
      // The captions stand from x = 180, their baselines 20 and 40 pixels
      // below the top.
      {"iteration info", {}, "OnDisplayIterationInfo",
       [](int x, int y, const nlohmann::json&) { return x >= 180 && y >= 4 && y <= 25; }},
      {"global min/max", {}, "OnDisplayGlobalMinMax",
       [](int x, int y, const nlohmann::json&) { return x >= 180 && y >= 24 && y <= 45; }},
      // Lighting reaches the plots alone, not the colour bar beside them.
      {"lighting", {"OnCutPlot plane=z:0.02 param=Pressure"}, "OnLighting", InsideDomain},
      // The inset needs a domain larger than the window.
      {"map view", {"View zoom 3"}, "OnDisplayMapView",
       [](int x, int y, const nlohmann::json&) { return x >= kWidth - 150 && y < 150; }},
  };
  for (const SToggleCase& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json json;
    const SBitmap base = Frame(c.before, &json);
    std::vector<std::string> once = c.before, twice = c.before;
    once.push_back(c.command);
    twice.insert(twice.end(), {c.command, c.command});
    const SBitmap on = Frame(once), off = Frame(twice);
    ASSERT_FALSE(base.bytes.empty());
    EXPECT_TRUE(off.bytes == base.bytes);
    const SChange change = Changed(base, on);
    EXPECT_GE(change.count, 20);
    int misplaced = 0;
    for (const auto& [x, y] : change.pixels) misplaced += c.where(x, y, json["view"]) ? 0 : 1;
    EXPECT_EQ(misplaced, 0) << "bounds " << change.x0 << "," << change.y0 << " - " << change.x1 << "," << change.y1;
  }
}

// The box's edges are the domain's outline seen from the front, the
// ruler's frame the rectangle of its margins: what they draw reaches every
// side of it.
TEST_F(PostToggles, TheBoxAndTheRulerReachEverySideOfTheirRectangles) {
  nlohmann::json json;
  const SBitmap base = Frame({}, &json);
  const auto& d = json["view"]["domain_px"];
  const struct {
    const char* command;
    int x0, y0, x1, y1;
  } cases[] = {
      {"OnBoxOnOff", d[0].get<int>(), d[1].get<int>(), d[2].get<int>(), d[3].get<int>()},
      {"On2DRuler", 120, 50, kWidth - 70, kHeight - 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const SChange change = Changed(base, Frame({c.command}));
    EXPECT_NEAR(change.x0, c.x0, 2);
    EXPECT_NEAR(change.y0, c.y0, 2);
    EXPECT_NEAR(change.x1, c.x1, 2);
    EXPECT_NEAR(change.y1, c.y1, 2);
  }
}

// While the whole domain fits in the window the map view shows no inset.
TEST_F(PostToggles, TheMapViewShowsNoInsetWhileTheDomainFits) {
  const SBitmap base = Frame({});
  EXPECT_TRUE(Frame({"OnDisplayMapView"}).bytes == base.bytes);
}

// Shading off has the host draw its model as the edges of its triangles:
// the grey fill inside the domain goes, and shading on again restores it.
TEST_F(PostToggles, ShadingOffDrawsTheModelsEdgesInsideTheDomain) {
  nlohmann::json json;
  const SBitmap shaded = Frame({}, &json, "shaded");
  const SBitmap edges = Frame({"OnShadedOnOff"}, nullptr, "shaded");
  EXPECT_TRUE(Frame({"OnShadedOnOff", "OnShadedOnOff"}, nullptr, "shaded").bytes == shaded.bytes);
  const SChange change = Changed(shaded, edges);
  EXPECT_GE(change.count, 1000);
  int misplaced = 0;
  for (const auto& [x, y] : change.pixels) misplaced += InsideDomain(x, y, json["view"]) ? 0 : 1;
  EXPECT_EQ(misplaced, 0);
}

// The host's light keeps a lit plot in its colours: the cut plot's centre
// is no darker lit than unlit, and still far from white.
TEST_F(PostToggles, ALitCutPlotKeepsItsColours) {
  nlohmann::json json;
  const std::vector<std::string> cut = {"OnCutPlot plane=z:0.02 param=Pressure"};
  const SBitmap unlit = Frame(cut, &json);
  std::vector<std::string> lit_lines = cut;
  lit_lines.push_back("OnLighting");
  const SBitmap lit = Frame(lit_lines);
  const auto& d = json["view"]["domain_px"];
  const int x = (d[0].get<int>() + d[2].get<int>()) / 2, y = (d[1].get<int>() + d[3].get<int>()) / 2;
  const unsigned char* a = unlit.At(x, y);  // blue, green, red
  const unsigned char* b = lit.At(x, y);
  EXPECT_GE(b[0] + b[1] + b[2], a[0] + a[1] + a[2]);
  EXPECT_GT(std::max({b[0], b[1], b[2]}) - std::min({b[0], b[1], b[2]}), 100);
}

}  // namespace
