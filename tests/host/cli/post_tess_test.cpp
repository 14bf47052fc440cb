// The body tessellation lines of `tevlor post` on copies of the channel and
// pipe examples: areas and signed volumes summed from the triangles the
// post document's tessellation object hands out, faces and edges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "post_run.h"

namespace {

using posttest::PostProject;
using posttest::RunPost;

// The JSON of `tevlor post COPY --do LINE ... --json`, every line run to
// its end.
nlohmann::json RunLines(const PostProject& project, const std::vector<std::string>& lines) {
  std::vector<std::string> args;
  for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
  args.push_back("--json");
  const auto post = RunPost(project.Project().string(), project.Settings(), args);
  EXPECT_EQ(post.run.code, 0) << post.run.err;
  EXPECT_FALSE(post.json.is_null()) << post.run.out;
  return post.json;
}

const nlohmann::json& Out(const nlohmann::json& json, size_t line) {
  static const nlohmann::json none;
  if (json.is_null() || json["lines"].size() <= line) return none;
  EXPECT_EQ(json["lines"][line]["ok"], 1) << json["lines"][line].dump();
  return json["lines"][line]["out"];
}

// Float32 positions (the interface's VT_R4 arrays) carry about 1e-7 of
// each coordinate, so planar sums agree to a few parts in 1e7.
constexpr double kFloatRelative = 5e-7;

TEST(PostTess, ChannelBodiesArePlanarAndFaceOut) {
  PostProject project("channel");
  const auto json = RunLines(project, {"Tess Channel", "Tess Block", "TessFaces Block", "Edges Block"});
  struct SCase {
    size_t line;
    double area, volume;
  };
  for (const SCase& c : {SCase{0, 0.035616, 3.5584e-5}, SCase{1, 0.00136, 3.2e-6}}) {
    const auto& out = Out(json, c.line);
    EXPECT_NEAR(out["area"].get<double>(), c.area, kFloatRelative * c.area) << out.dump();
    EXPECT_NEAR(out["volume"].get<double>(), c.volume, kFloatRelative * c.volume) << out.dump();
  }
  EXPECT_EQ(Out(json, 1)["triangles"], 12);
  const auto& faces = Out(json, 2);
  EXPECT_EQ(faces["faces"], 6);
  EXPECT_EQ(faces["triangles"], nlohmann::json::array({2, 2, 2, 2, 2, 2}));
  const auto& edges = Out(json, 3);
  EXPECT_EQ(edges["edges"].size(), 12u);
  EXPECT_NEAR(edges["length"].get<double>(), 4 * (0.02 + 0.016 + 0.01), 1e-9);
}

TEST(PostTess, PipeWallsAreCurvedAndFaceOut) {
  PostProject project("pipe");
  const auto json = RunLines(project, {"Tess Pipe", "Tess all"});
  const double area = 2 * M_PI * (0.012 * 0.11 + 0.012 * 0.012) + 2 * M_PI * (0.01 * 0.1 + 0.01 * 0.01);
  const double volume = M_PI * (0.012 * 0.012 * 0.11 - 0.01 * 0.01 * 0.1);
  const auto& out = Out(json, 0);
  EXPECT_NEAR(out["area"].get<double>(), area, 0.005 * area) << out.dump();
  EXPECT_NEAR(out["volume"].get<double>(), volume, 0.01 * volume) << out.dump();
  EXPECT_GT(out["volume"].get<double>(), 0.0);
  EXPECT_EQ(Out(json, 1), out) << "the model has one body";
}

TEST(PostTess, UnknownBodiesAndBadCountsAreRefused) {
  PostProject project("channel");
  const auto unknown = RunPost(project.Project().string(), project.Settings(), {"--do", "Tess Nothing", "--json"});
  EXPECT_NE(unknown.run.code, 0);
  EXPECT_NE(unknown.run.err.find("no body"), std::string::npos) << unknown.run.err;
  for (const char* line : {"TessBody Block 0", "TessBody Block x", "Tess", "TessFaces all"}) {
    const auto bad = RunPost(project.Project().string(), project.Settings(), {"--do", line, "--json"});
    EXPECT_NE(bad.run.code, 0) << line;
  }
}

}  // namespace
