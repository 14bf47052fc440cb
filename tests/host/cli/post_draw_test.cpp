// Plots drawn by `tevlor post` on the solved pipe: a cut plot of the
// pressure on the pipe's mid plane is built and drawn (fresh, with
// portions), its legend spans the field's pressure range, and along the
// frame's central column the colours read back as the bands `tevlor probe`
// gives at the picked points, falling along the flow; a surface plot's
// reference is stamped on the pipe's face and survives reopening; an
// unknown parameter and a plane outside the domain.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using posttest::ReadBitmap;
using posttest::SBitmap;
using nlohmann::json;
using posttest::PostProject;
using posttest::RunPost;

// The legend of the JSON: its bands' colours (0 to 255) and range.
struct SLegend {
  int levels = 0;
  double min = 0, max = 0;
  std::vector<std::array<double, 3>> colours;  // band n (out of range) last
};

SLegend LegendOf(const json& legend) {
  SLegend l;
  l.levels = legend["levels"].get<int>();
  l.min = legend["min"].get<double>();
  l.max = legend["max"].get<double>();
  for (const json& c : legend["colours"]) l.colours.push_back({255 * c[0].get<double>(), 255 * c[1].get<double>(),
                                                              255 * c[2].get<double>()});
  return l;
}

// The band of the legend whose colour is nearest the pixel, and how far
// off it is (the largest channel difference).
int NearestBand(const SLegend& legend, const uint8_t* bgr, double* off) {
  int best = -1;
  double bestDistance = 1e9;
  for (int k = 0; k < legend.levels; ++k) {
    const auto& c = legend.colours[static_cast<size_t>(k)];
    const double d = std::max({std::fabs(c[0] - bgr[2]), std::fabs(c[1] - bgr[1]), std::fabs(c[2] - bgr[0])});
    if (d < bestDistance) {
      bestDistance = d;
      best = k;
    }
  }
  *off = bestDistance;
  return best;
}

// The band of a value: n equal bands over the range.
int BandOf(const SLegend& legend, double value) {
  const double f = (value - legend.min) / (legend.max - legend.min);
  return std::clamp(static_cast<int>(std::floor(f * legend.levels)), 0, legend.levels - 1);
}

// The picked point of a Pick line on the plane y = 0.
std::array<double, 3> OnMidPlane(const json& out) {
  const json& n = out["near"];
  const json& f = out["far"];
  const double t = n[1].get<double>() / (n[1].get<double>() - f[1].get<double>());
  std::array<double, 3> p{};
  for (int i = 0; i < 3; ++i) p[i] = n[i].get<double>() + t * (f[i].get<double>() - n[i].get<double>());
  return p;
}

// The pipe solved once for the suite.
class PostDraw : public posttest::SolvedPipeSuite<PostDraw, 40> {
 protected:
  static std::vector<std::string> Lines(const std::vector<std::string>& lines) {
    std::vector<std::string> args;
    for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
    return args;
  }
  static const json& Line(const posttest::SPostRun& run, size_t index) { return run.json["lines"][index]; }
  static const json* Plot(const posttest::SPostRun& run, const std::string& key) {
    for (const json& p : run.json["plots"])
      if (p["key"] == key) return &p;
    return nullptr;
  }
  // The pressure at each point (null where the file has no value).
  static std::vector<json> Probe(const std::vector<std::array<double, 3>>& points) {
    std::vector<std::string> args = {std::string(QV_TEST_BIN_DIR) + "/tevlor", "probe",
                                     (project_->Project() / "pipe.fld").string(), "--param", "Pressure", "--json"};
    for (const auto& p : points) {
      std::ostringstream at;
      at.precision(17);
      at << p[0] << "," << p[1] << "," << p[2];
      args.insert(args.end(), {"--at", at.str()});
    }
    const hosttest::SRun run = hosttest::run_program(args);
    const json answer = json::parse(run.out, nullptr, false);
    std::vector<json> values;
    if (answer.is_discarded() || !answer.contains("points")) return values;
    for (const json& p : answer["points"]) values.push_back(p.contains("values") ? p["values"]["Pressure"] : json());
    return values;
  }
};

TEST_F(PostDraw, TheCutPlotOfPressureReadsBackAsTheProbedBands) {
  const fs::path bmp = project_->Root() / "cut.bmp";
  std::vector<std::string> args = {"--view", "640x960", "--orient", "top"};
  const auto lines = Lines({"Load", "Plot cut C1 plane=y:0 param=Pressure", "Pick 320 0", "Pick 320 959",
                            "Pick 320 480", "Doc GetResultsSummary"});
  args.insert(args.end(), lines.begin(), lines.end());
  args.insert(args.end(), {"--export", bmp.string()});
  const auto post = Post(args);
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  const json* plot = Plot(post, "C1");
  ASSERT_NE(plot, nullptr) << post.json["plots"].dump();
  EXPECT_EQ((*plot)["kind"], 0);
  EXPECT_EQ((*plot)["stale"], 0);
  EXPECT_GE((*plot)["portions"].get<int>(), 1);
  EXPECT_EQ(Line(post, 1)["result"], 0);
  EXPECT_EQ(Line(post, 1)["out"]["moved"], 0);

  // The legend spans the field's pressure range as the results summary
  // gives it ("Pressure \t[MIN; MAX]", in whole pascals).
  ASSERT_TRUE(post.json["legend"].is_object()) << post.json.dump();
  const SLegend legend = LegendOf(post.json["legend"]);
  ASSERT_GE(legend.levels, 2);
  ASSERT_EQ(legend.colours.size(), static_cast<size_t>(legend.levels) + 1);
  const std::string summary = Line(post, 5)["out"]["value"].get<std::string>();
  const size_t at = summary.find("\nPressure \t[");
  ASSERT_NE(at, std::string::npos) << summary;
  const size_t semicolon = summary.find(';', at);
  ASSERT_NE(semicolon, std::string::npos) << summary;
  const double lo = std::atof(summary.c_str() + at + 12), hi = std::atof(summary.c_str() + semicolon + 1);
  EXPECT_LT(legend.min, legend.max);
  EXPECT_NEAR(legend.min, lo, 0.5) << summary.substr(at, 40);
  EXPECT_NEAR(legend.max, hi, 0.5) << summary.substr(at, 40);

  // The central column's picked points: the view is a parallel
  // projection, so the middle pick lies half-way between the ends.
  const auto top = OnMidPlane(Line(post, 2)["out"]), bottom = OnMidPlane(Line(post, 3)["out"]);
  const auto middle = OnMidPlane(Line(post, 4)["out"]);
  const double pixel = std::fabs(bottom[2] - top[2]) / 959;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(middle[i], top[i] + (bottom[i] - top[i]) * 480 / 959, 2 * pixel);
  std::vector<int> rows;
  std::vector<std::array<double, 3>> points;
  for (int y = 0; y < 960; ++y) {
    std::array<double, 3> p{};
    for (int i = 0; i < 3; ++i) p[i] = top[i] + (bottom[i] - top[i]) * y / 959;
    if (p[2] < 0.015 || p[2] > 0.095) continue;
    rows.push_back(y);
    points.push_back(p);
  }
  ASSERT_GT(rows.size(), 100u);
  const std::vector<json> pressures = Probe(points);
  ASSERT_EQ(pressures.size(), points.size());

  const SBitmap frame = ReadBitmap(bmp);
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 960);
  size_t fluid = 0, agreeing = 0, matched = 0;
  std::vector<std::pair<double, int>> bandsAlongZ;
  for (size_t k = 0; k < rows.size(); ++k) {
    if (!pressures[k].is_number()) continue;
    ++fluid;
    double off = 0;
    const int band = NearestBand(legend, frame.At(320, rows[k]), &off);
    if (off <= 2) ++matched;
    if (std::abs(band - BandOf(legend, pressures[k].get<double>())) <= 1) ++agreeing;
    bandsAlongZ.push_back({points[k][2], band});
  }
  ASSERT_GT(fluid, 100u);
  EXPECT_GE(matched, fluid * 95 / 100) << "pixels in a legend colour";
  EXPECT_GE(agreeing, fluid * 95 / 100) << "pixels within one band of the probed value";
  std::sort(bandsAlongZ.begin(), bandsAlongZ.end());
  int highest = bandsAlongZ.back().second;
  for (auto it = bandsAlongZ.rbegin(); it != bandsAlongZ.rend(); ++it) {
    EXPECT_LE(highest - it->second, 1) << "at z = " << it->first << " the band rises along the flow";
    highest = std::max(highest, it->second);
  }
}

TEST_F(PostDraw, ASurfacePlotsReferenceIsStampedOnThePipeAndSurvivesReopening) {
  std::vector<std::string> args = {"--view", "640x960", "--orient", "top"};
  const auto lines = Lines({"Load", "Plot surface S1 face=0.01,0,0.05 param=Pressure"});
  args.insert(args.end(), lines.begin(), lines.end());
  args.push_back("--save");
  const auto saved = Post(args);
  ASSERT_EQ(saved.run.code, 0) << saved.run.err;
  const json* plot = Plot(saved, "S1");
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ((*plot)["stale"], 0);
  EXPECT_GE((*plot)["portions"].get<int>(), 1);
  // The model's one body is the pipe: body 0 of the attributes.
  const auto reopened = Post(Lines({"Feature call S1 GetReferenceIds", "Select body Pipe"}));
  ASSERT_EQ(reopened.run.code, 0) << reopened.run.err;
  const json& ids = Line(reopened, 0)["out"]["value"];
  ASSERT_EQ(ids.size(), 1u) << ids.dump();
  const std::string id = ids[0].get<std::string>();
  int stamped = 0;
  for (const json& a : reopened.json["attributes"]) {
    if (a["definition"] != "pubCutPlotRefDef" || a["params"]["Uuid"] != id) continue;
    ++stamped;
    EXPECT_EQ(a["entity"]["kind"], "face");
    EXPECT_EQ(a["entity"]["body"], 0);
  }
  EXPECT_EQ(stamped, 1) << reopened.json["attributes"].dump();
}

TEST_F(PostDraw, AnUnknownParameterIsRefusedWithTheClosestNames) {
  const auto post = Post(Lines({"Load", "Plot cut C1 plane=y:0 param=Nonsense"}));
  EXPECT_EQ(post.run.code, 2);
  EXPECT_NE(post.run.err.find("unknown parameter \"Nonsense\" (the closest names:"), std::string::npos)
      << post.run.err;
}

TEST_F(PostDraw, APlaneOutsideTheDomainIsDrawnInItsMiddle) {
  const auto post = Post({"--view", "320x320", "--do", "Load", "--do", "Plot cut C2 plane=z:5 param=Pressure"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  const json& out = Line(post, 1)["out"];
  EXPECT_EQ(out["moved"], 1);
  const double z = out["offset"].get<double>();
  EXPECT_GT(z, 0.0);
  EXPECT_LT(z, 0.11);
  EXPECT_NE(out["note"].get<std::string>().find("outside the domain; the plot is drawn at z="), std::string::npos)
      << out.dump();
  const json* plot = Plot(post, "C2");
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ((*plot)["stale"], 0);
  EXPECT_GE((*plot)["portions"].get<int>(), 1);
}

}  // namespace
