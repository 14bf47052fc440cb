// A feature inserted by its command end to end: the export line's answers
// (`OnCutPlot plane=y:0 param=Pressure`) go to the editor the command
// opens in the stand-in post dialogs, which fills in the feature the
// document prepared and commits it; the plot is then in the tree as "Cut
// Plot 1" with order 1 and drawn. The answers' forms are read as the
// script lines are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"
#include "host/cli/post_script.h"

namespace {

using json = nlohmann::json;
using tevlor::post::ParseEditorAnswers;
using tevlor::post::ParseLine;
using tevlor::post::SLine;
using tevlor::post::SPlotArgs;

// The line read as `tevlor post` reads it, the three commands being
// exports.
bool Answers(const std::string& text, SPlotArgs* args, std::string* reason) {
  // Each name beginning with "On" counts as an export, so OnBoxOnOff is read as a command and can
  // be refused for having no editor. The answers are read only if the line itself was accepted,
  // and `reason` comes from whichever step refused.
  SLine line;
  auto isExport = [](const std::string& name) { return name.rfind("On", 0) == 0; };
  return ParseLine(text, isExport, &line, reason) && ParseEditorAnswers(line, args, reason);
}

// One `args` serves all four lines, so a later line must replace what an earlier one left:
// contours=0 has to clear the true of the first line. The offsets are compared exactly, which
// holds only if the text is read to the same double as the literal.
TEST(PostEditorAnswers, TheThreeCommandsTakeThePlotPagesAnswers) {
  SPlotArgs args;
  std::string reason;
  ASSERT_TRUE(Answers("OnCutPlot plane=y:0 param=Pressure", &args, &reason)) << reason;
  EXPECT_EQ(args.kind, 0);
  // The axes count from x = 0, so y is 1 and z is 2; the next line shows that the letter's case
  // and the order of the words are free.
  EXPECT_EQ(args.axis, 1);
  EXPECT_EQ(args.offset, 0.0);
  EXPECT_EQ(args.param, "Pressure");
  // Neither word was given: contours are on and vectors off unless the line says otherwise.
  EXPECT_TRUE(args.contours);
  EXPECT_FALSE(args.vectors);

  ASSERT_TRUE(Answers("OnCutPlot param=Velocity plane=Z:-0.5 contours=0 vectors=1", &args, &reason)) << reason;
  EXPECT_EQ(args.axis, 2);
  EXPECT_EQ(args.offset, -0.5);
  EXPECT_FALSE(args.contours);
  EXPECT_TRUE(args.vectors);

  ASSERT_TRUE(Answers("OnSurfPlotNew face=0,0.01,0.2 param=Temperature", &args, &reason)) << reason;
  EXPECT_EQ(args.kind, 1);
  EXPECT_EQ(args.face[2], 0.2);

  ASSERT_TRUE(Answers("On3DProfile plane=x:1e-3 param=Pressure", &args, &reason)) << reason;
  EXPECT_EQ(args.kind, 9);
  EXPECT_EQ(args.offset, 1e-3);
}

// A wrong word is quoted in the reason, while a missing one brings the command's whole form. Of a
// word given twice the second is named, here vectors=0.
TEST(PostEditorAnswers, WordsThePageDoesNotTakeAreRefusedByName) {
  struct Case {
    const char* line;
    const char* named;  // what the reason names
  } cases[] = {
      {"OnCutPlot plane=w:0 param=Pressure", "\"plane=w:0\""},
      {"OnCutPlot plane=y:0", "OnCutPlot plane=AXIS:V param=NAME"},
      {"OnCutPlot param=Pressure", "OnCutPlot plane=AXIS:V param=NAME"},
      {"OnCutPlot plane=y:0 param=Pressure contours=2", "\"contours=2\""},
      {"OnCutPlot plane=y:0 param=Pressure vectors=1 vectors=0", "\"vectors=0\""},
      {"OnCutPlot plane=y:0 param=Pressure isolines", "\"isolines\""},
      {"OnSurfPlotNew plane=y:0 param=Pressure", "\"plane=y:0\""},
      {"OnSurfPlotNew face=1,2 param=Pressure", "\"face=1,2\""},
      {"On3DProfile plane=y:0 param=Pressure vectors=1", "\"vectors=1\""},
      {"OnBoxOnOff plane=y:0 param=Pressure", "OnBoxOnOff opens no editor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Fresh for each case, so a reason left by the case before cannot satisfy the checks.
    SPlotArgs args;
    std::string reason;
    EXPECT_FALSE(Answers(c.line, &args, &reason));
    EXPECT_NE(reason.find(std::string("line \"") + c.line + "\""), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
  }
}

class PostInsert : public posttest::SolvedPipeSuite<PostInsert, 40> {
 protected:
  // Each entry becomes its own --do in the given order, so entry i is reported as lines[i]. The
  // view is there for the plots to be drawn in.
  static posttest::SPostRun Run(const std::vector<std::string>& lines) {
    std::vector<std::string> args = {"--view", "400x400", "--orient", "top"};
    for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
    return Post(args);
  }
};

// Follows one feature through the command's report, the feature list, the tree and the drawn
// plots; the key from the report ties the list and the plots to it. Load must come first, which
// puts the command at index 1 and the list at index 2.
TEST_F(PostInsert, TheCutPlotCommandsEditorCommitsCutPlotOneAndItIsDrawn) {
  const auto post = Run({"Load", "OnCutPlot plane=y:0 param=Pressure", "Feature list"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  const json& line = post.json["lines"][1];
  EXPECT_EQ(line["out"]["feature"], "Cut Plot 1");
  EXPECT_EQ(line["out"]["committed"], true);
  EXPECT_EQ(line["result"], 0);
  const std::string key = line["out"]["key"].get<std::string>();
  // 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(key.size(), 36u);  // the new feature's UUID

  std::vector<json> cutPlots;
  for (const json& feature : post.json["lines"][2]["out"]["features"])
    if (feature["kind"] == 0) cutPlots.push_back(feature);
  // Exactly one: a commit that added a second feature instead of filling in the prepared one would
  // show here, and so would a cut plot already in the project.
  ASSERT_EQ(cutPlots.size(), 1u) << post.json["lines"][2].dump();
  EXPECT_EQ(cutPlots[0]["key"], key);
  EXPECT_EQ(cutPlots[0]["name"], "Cut Plot 1");
  EXPECT_EQ(cutPlots[0]["order"], 1);
  int treeItems = 0;
  // Counted to the end of the tree instead of stopping at the first match, so a doubled item is
  // caught.
  for (const json& item : post.json["tree"])
    if (item["kind"] == 0 && item["name"] == "Cut Plot 1") ++treeItems;
  EXPECT_EQ(treeItems, 1) << post.json["tree"].dump();

  const json* drawn = nullptr;
  // Points into post.json, which lives to the end of the test. It stays null when the plot was not
  // drawn, so the assertion has to come before the first use.
  for (const json& p : post.json["plots"])
    if (p["key"] == key) drawn = &p;
  ASSERT_NE(drawn, nullptr) << post.json["plots"].dump();
  EXPECT_EQ((*drawn)["kind"], 0);
  EXPECT_EQ((*drawn)["stale"], 0);
  // At least one portion, as a plot can be listed and up to date and still hold nothing to show.
  EXPECT_GE((*drawn)["portions"].get<int>(), 1);
}

// Both lines end with code 2, one for a well-formed name that no parameter has, the other for an
// axis letter that does not exist. The message must carry the whole line, since a script may hold
// many.
TEST_F(PostInsert, BadAnswersStopTheRunBeforeTheCommandNamingTheLine) {
  struct Case {
    const char* line;
    int code;
    const char* message;
  } cases[] = {
      {"OnCutPlot plane=y:0 param=Nonsense", 2, "unknown parameter"},
      {"OnCutPlot plane=q:0 param=Pressure", 2, "\"plane=q:0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto post = Run({"Load", c.line});
    EXPECT_EQ(post.run.code, c.code) << post.run.err;
    EXPECT_NE(post.run.err.find(std::string("line \"") + c.line + "\""), std::string::npos) << post.run.err;
    EXPECT_NE(post.run.err.find(c.message), std::string::npos) << post.run.err;
  }
}

}  // namespace
