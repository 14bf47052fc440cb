// The plane-section line of `tevlor post` on copies of the examples: the
// host fills the cut tessellation holder through the module's export and
// sums each item's triangles. The sections are planar, so their areas are
// exact: the fluid, the channel's walls and the block against their
// dimensions, the pipe's fluid against the disc it approximates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "post_run.h"

namespace {

using posttest::PostProject;
using posttest::RunPost;

nlohmann::json RunLines(const PostProject& project, const std::vector<std::string>& lines, int code = 0) {
  std::vector<std::string> args;
  for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
  args.push_back("--json");
  const auto post = RunPost(project.Project().string(), project.Settings(), args);
  EXPECT_EQ(post.run.code, code) << post.run.err;
  EXPECT_FALSE(post.json.is_null()) << post.run.out;
  return post.json;
}

// The region's item of that body name.
nlohmann::json Item(const nlohmann::json& line, const std::string& region, const std::string& body) {
  for (const auto& item : line["out"]["regions"][region])
    if (item["body"] == body) return item;
  return {};
}

double Area(const nlohmann::json& line, const std::string& region, const std::string& body) {
  const auto item = Item(line, region, body);
  return item.is_null() ? -1.0 : item["area"].get<double>();
}

TEST(PostCutTess, ChannelSectionsHaveTheExactAreas) {
  PostProject project("channel");
  const auto json = RunLines(project, {"CutTess z=0.011", "CutTess y=0.02"});
  ASSERT_EQ(json["lines"].size(), 2u);
  struct SCase {
    size_t line;
    double fluid, channel, block;
  };
  for (const SCase& c : {SCase{0, 0.003136, 0.000544, 0.00032}, SCase{1, 0.003256, 0.000544, 0.0002}}) {
    const auto& line = json["lines"][c.line];
    ASSERT_EQ(line["ok"], 1) << line.dump();
    EXPECT_NEAR(Area(line, "fluid", "Fluid"), c.fluid, 1e-9 * c.fluid) << line.dump();
    EXPECT_NEAR(Area(line, "solid", "Channel"), c.channel, 1e-9 * c.channel) << line.dump();
    EXPECT_NEAR(Area(line, "solid", "Block"), c.block, 1e-9 * c.block) << line.dump();
  }
}

// Item i of every region belongs to item i of the faces database: a
// region's items outside it are there, and empty.
TEST(PostCutTess, EveryRegionKeepsOneItemPerDatabaseItem) {
  PostProject project("channel");
  const auto json = RunLines(project, {"CutTess z=0.011"});
  const auto& regions = json["lines"][0]["out"]["regions"];
  ASSERT_EQ(regions["fluid"].size(), 4u);
  ASSERT_EQ(regions["solid"].size(), 4u);
  EXPECT_TRUE(regions["porous"].empty()) << "the channel has no porous medium";
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(regions["fluid"][i]["item"], i);
    EXPECT_EQ(regions["fluid"][i]["body"], regions["solid"][i]["body"]);
  }
  EXPECT_EQ(Item(json["lines"][0], "fluid", "Channel")["vertices"], 0);
  EXPECT_EQ(Item(json["lines"][0], "solid", "Fluid")["vertices"], 0);
  EXPECT_EQ(Item(json["lines"][0], "solid", "Computational Domain")["vertices"], 0);
}

TEST(PostCutTess, PipeFluidIsTheDisc) {
  PostProject project("pipe");
  const auto json = RunLines(project, {"CutTess z=0.05", "CutTess z=0.003"});
  const double disc = M_PI * 1e-4;
  EXPECT_NEAR(Area(json["lines"][0], "fluid", "Fluid"), disc, 0.005 * disc) << json["lines"][0].dump();
  EXPECT_LT(Area(json["lines"][0], "fluid", "Fluid"), disc) << "the polygon lies inside its circle";
  // The lid at z = 3 mm is wall: no fluid there.
  EXPECT_EQ(Item(json["lines"][1], "fluid", "Fluid")["vertices"], 0);
}

// The porous plug is drawn in its own region and cut out of the fluid.
TEST(PostCutTess, PlugIsPorousAndNotFluid) {
  PostProject project("plug");
  const auto json = RunLines(project, {"CutTess z=0.004", "CutTess x=0.05", "CutTess z=0.004 box=0,0.05,0,0.012,0,0.008"});
  EXPECT_NEAR(Area(json["lines"][0], "fluid", "Fluid"), 0.0008, 1e-9 * 0.0008);
  EXPECT_NEAR(Area(json["lines"][0], "porous", "Fluid"), 0.0002, 1e-9 * 0.0002);
  EXPECT_EQ(Item(json["lines"][1], "fluid", "Fluid")["vertices"], 0) << "the plug fills the duct at x = 50 mm";
  EXPECT_NEAR(Area(json["lines"][1], "porous", "Fluid"), 0.01 * 0.006, 1e-9 * 6e-5);
  // Clipped to x <= 50 mm: half the plug, the fluid from 1 to 40 mm. The
  // clip box is a little larger than asked (2.8e-6 m at x = 50 mm).
  EXPECT_NEAR(Area(json["lines"][2], "porous", "Fluid"), 0.0001, 5e-4 * 0.0001);
  EXPECT_NEAR(Area(json["lines"][2], "fluid", "Fluid"), 0.039 * 0.01, 1e-9 * 0.00039);
}

// A plane that misses the domain has no sections: every item of every
// region is there and empty (the caller asked for that plane, not for the
// domain's middle one).
TEST(PostCutTess, APlaneOutsideTheDomainGivesEmptyRegions) {
  PostProject project("channel");
  const auto json = RunLines(project, {"CutTess z=0.5", "CutTess y=-0.01", "CutTess z=0.011"});
  for (size_t line : {0u, 1u}) {
    const auto& regions = json["lines"][line]["out"]["regions"];
    ASSERT_EQ(json["lines"][line]["ok"], 1) << json["lines"][line].dump();
    ASSERT_EQ(regions["fluid"].size(), 4u) << line;
    ASSERT_EQ(regions["solid"].size(), 4u) << line;
    for (const char* region : {"fluid", "solid"})
      for (const auto& item : regions[region]) EXPECT_EQ(item["vertices"], 0) << line << " " << region << item.dump();
  }
  EXPECT_GT(Area(json["lines"][2], "fluid", "Fluid"), 0.0) << "a plane inside still cuts";
}

TEST(PostCutTess, BadPlanesAreRefusedBeforeAnythingRuns) {
  PostProject project("channel");
  for (const std::string line : {"CutTess", "CutTess w=1", "CutTess z=abc", "CutTess z=0.01 box=1,0,0,1,0,1",
                                 "CutTess z=0.01 box=0,1", "CutTess z=0.01 0.02", "CutTess z=0.01 y=0.02"}) {
    std::vector<std::string> args{"--do", line, "--json"};
    const auto post = RunPost(project.Project().string(), project.Settings(), args);
    EXPECT_NE(post.run.code, 0) << line;
    EXPECT_NE(post.run.err.find("CutTess"), std::string::npos) << line << ": " << post.run.err;
  }
}

}  // namespace
