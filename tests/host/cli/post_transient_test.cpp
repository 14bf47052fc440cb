// `tevlor post ... OnTransient name=NAME ...` on a solved copy of
// examples/pipe: the command's editor takes the line's answers, builds
// the animation through its automation interfaces and commits it; the
// stored animation then answers its span, frame rate and output by name.
// Bad words stop the run with exit 2 before the command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"

namespace {

using json = nlohmann::json;

// Drives `tevlor post` on a shared solved project and judges it by exit code, JSON report and
// error text. The first test needs two runs in order: one builds and saves the animation and
// reports its key, the next looks it up by that key without building anything. The second test
// gives one bad line per run and expects the run to stop there.
class PostTransient : public posttest::SolvedPipeSuite<PostTransient> {
 protected:
  // Each line becomes its own `--do` pair, in order, so a line's place in the list is also its
  // index in the report's "lines".
  static posttest::SPostRun Run(const std::vector<std::string>& lines) {
    std::vector<std::string> args = {"--view", "320x240", "--orient", "front"};
    for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
    return Post(args);
  }
};

TEST_F(PostTransient, TheEditorBuildsAndCommitsTheAnimation) {
  // The cut plot comes before OnTransient because the animation's plot= names it.
  const auto first = Run({"Load", "OnCutPlot plane=z:0.02 param=Pressure",
                          "OnTransient name=A duration=2000 rate=10 plot=\"0:Cut Plot 1\" from=0.01 to=0.1 "
                          "output=avi file=a.avi compress=0",
                          "Feature list", "Save"});
  ASSERT_EQ(first.run.code, 0) << first.run.err;
  ASSERT_TRUE(first.json.is_object()) << first.run.out;
  // Index 2 is OnTransient: Load is 0, the cut plot 1, and Feature list 3.
  const json& line = first.json["lines"][2];
  EXPECT_EQ(line["out"]["feature"], "A");
  EXPECT_EQ(line["out"]["committed"], true);
  EXPECT_EQ(line["result"], 0);
  const std::string key = line["out"]["key"].get<std::string>();
  // Counting, rather than stopping at the first match, makes an animation stored twice fail.
  int animations = 0;
  for (const json& feature : first.json["lines"][3]["out"]["features"])
    if (feature["kind"] == 15) {
      ++animations;
      EXPECT_EQ(feature["key"], key);
      EXPECT_EQ(feature["name"], "A");
    }
  EXPECT_EQ(animations, 1) << first.json["lines"][3].dump();

  const auto second = Run({"Feature call " + key + " GetDuration", "Feature call " + key + " GetFrameRate",
                           "Feature call " + key + " GetOutputKind", "Feature call " + key + " GetCompressAvi",
                           "Feature call " + key + " GetAviFile"});
  ASSERT_EQ(second.run.code, 0) << second.run.err;
  const json& lines = second.json["lines"];
  EXPECT_EQ(lines[0]["out"]["value"], 2000);
  EXPECT_EQ(lines[1]["out"]["value"], 10);
  EXPECT_EQ(lines[2]["out"]["value"], 2);
  EXPECT_EQ(lines[3]["out"]["value"], 0);  // VARIANT_FALSE
  const std::string avi = lines[4]["out"]["value"].get<std::string>();
  // Only the last six characters, the backslash and a.avi, are compared, so the folder before them
  // may be any.
  EXPECT_EQ(avi.substr(avi.size() - 6), "\\a.avi") << avi;
}

TEST_F(PostTransient, BadWordsAndUnknownPlotsStopTheRunWithExitTwo) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"OnTransient name=A rate=0", "rate="},
      {"OnTransient name=A rate=2001", "rate="},
      {"OnTransient name=A duration=0", "duration="},
      {"OnTransient name=A plot=\"0:No Such Plot\" from=0 to=1", "No Such Plot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto post = Run({"Load", c.line, "Feature list"});
    EXPECT_EQ(post.run.code, 2) << post.run.err;
    // The message must quote the whole line as given, inner quotes included, besides naming the
    // bad word.
    EXPECT_NE(post.run.err.find(std::string("line \"") + c.line + "\""), std::string::npos) << post.run.err;
    EXPECT_NE(post.run.err.find(c.message), std::string::npos) << post.run.err;
  }
}

}  // namespace
