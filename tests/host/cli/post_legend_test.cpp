// `tevlor post --json` reports the legend of the active view: the band
// count, the contours range and one colour per band with the out-of-range
// band last; no legend without a view that draws.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"
#include "run_program.h"

namespace {

using posttest::PostProject;
using posttest::RunPost;

class PostLegend : public posttest::SolvedPipeSuite<PostLegend> {};

TEST_F(PostLegend, TheLoadedViewReportsItsBandsWithTheOutOfRangeBandLast) {
  const auto post = Post({"--view", "160x120", "--do", "Load"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  const nlohmann::json& legend = post.json["legend"];
  ASSERT_TRUE(legend.is_object()) << post.json.dump();
  const int levels = legend["levels"].get<int>();
  ASSERT_GE(levels, 2);
  EXPECT_LE(legend["min"].get<double>(), legend["max"].get<double>());
  const nlohmann::json& colours = legend["colours"];
  ASSERT_EQ(colours.size(), static_cast<size_t>(levels) + 1);
  for (const nlohmann::json& rgb : colours) {
    ASSERT_EQ(rgb.size(), 3u);
    for (const nlohmann::json& c : rgb) {
      EXPECT_GE(c.get<double>(), 0.0);
      EXPECT_LE(c.get<double>(), 1.0);
    }
  }
  EXPECT_NE(colours.front(), colours[levels - 1]);  // the palette's two ends
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(colours.back()[k].get<double>(), 0.7, 1e-6);
}

TEST_F(PostLegend, WithoutAViewThereIsNoLegend) {
  const auto post = Post({"--do", "Load"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  EXPECT_FALSE(post.json.contains("legend")) << post.json.dump();
}

}  // namespace
