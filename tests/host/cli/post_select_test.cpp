// `tevlor post ... Select face at=X,Y,Z | edge at=X,Y,Z | plane NAME |
// body NAME | component NAME` and the plot references taken from the host
// selection, on a copy of examples/channel (no run needed): a face or an
// edge picked by a point becomes one reference with a UUID that a second
// take keeps; the model's attributes are listed; an unreadable attributes
// file is kept aside.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using posttest::PostProject;
using posttest::RunPost;

// The plot the selection is taken for: a surface plot.
constexpr const char* kAddPlot = "Feature add 1 S1";

// Runs script lines against a project copy that belongs to one test: googletest builds a new
// fixture for each test, so selections, references and attribute files do not carry over to the
// next.
class PostSelect : public ::testing::Test {
 protected:
  // Puts "--do" before each line and asks for JSON, so the entry at index i of the reported lines
  // answers the line at index i of the argument.
  posttest::SPostRun Run(const std::vector<std::string>& lines) {
    std::vector<std::string> args = {"--json"};
    for (const std::string& line : lines) {
      args.push_back("--do");
      args.push_back(line);
    }
    return RunPost(project_.Project().string(), project_.Settings(), args);
  }
  // The reference points into run.json, so the run must outlive it; the tests hold the run in a
  // local for that reason. Indexing a const JSON value does not create missing entries, so check
  // the exit code first.
  static const nlohmann::json& Line(const posttest::SPostRun& run, size_t i) { return run.json["lines"][i]; }
  fs::path Attributes() const { return project_.Project() / "post" / "attributes.json"; }

  PostProject project_{"channel"};
};

// Checks the 8-4-4-4-12 layout: 32 hexadecimal digits and 4 dashes make 36 characters, with dashes
// at 8, 13, 18 and 23. Uppercase digits fail; version and variant digits are not looked at.
bool IsLowerUuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // isdigit is undefined for negative values, which a plain char can hold, hence the cast.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (dash ? c != '-' : !(std::isdigit(c) || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

TEST_F(PostSelect, APickedFaceBecomesOneReferenceThatASecondTakeKeeps) {
  // Answers are read by position: 2 and 4 are the two takes, 3 and 5 the identifier lists after
  // each.
  const auto run = Run({kAddPlot, "Select face at=0.05,0.02,0.016", "Doc TakeSelectionAsFaces S1",
                        "Feature call S1 GetReferenceIds", "Doc TakeSelectionAsFaces S1",
                        "Feature call S1 GetReferenceIds"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  ASSERT_TRUE(run.json.is_object()) << run.run.out;
  EXPECT_EQ(Line(run, 2)["result"], 0);
  const auto& first = Line(run, 3)["out"]["value"];
  const auto& second = Line(run, 5)["out"]["value"];
  ASSERT_EQ(first.size(), 1u) << first.dump();
  ASSERT_TRUE(first[0].is_string());
  EXPECT_TRUE(IsLowerUuid(first[0].get<std::string>())) << first[0];
  // Comparing the whole lists shows both that the identifier is unchanged and that the second take
  // added no duplicate.
  EXPECT_EQ(second, first);
  // Taking a selection writes no attribute: the stamp comes with a
  // finished plot.
  EXPECT_EQ(run.json["attributes"], nlohmann::json::array());
}

TEST_F(PostSelect, PlanesAndBodiesAreSelectedByName) {
  // The plane's name is quoted because it contains a blank. The body is selected while S1 still
  // holds the plane, so the last count shows what the second take leaves behind.
  const auto run = Run({kAddPlot, "Select plane \"Top Plane\"", "Doc TakeSelectionAsReferences S1",
                        "Feature call S1 GetReferenceIds", "Select body Block", "Doc TakeSelectionAsFaces S1",
                        "Feature call S1 get_ReferenceCount"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  const auto& ids = Line(run, 3)["out"]["value"];
  ASSERT_EQ(ids.size(), 1u) << ids.dump();
  EXPECT_TRUE(IsLowerUuid(ids[0].get<std::string>()));
  EXPECT_EQ(Line(run, 6)["out"]["value"], 0) << "a body is no face: the face take drops the plane";
}

TEST_F(PostSelect, ACutPlotTakesThePickedPlanarFaceAsItsPlane) {
  const auto run = Run({"Feature add 0 C1", "Select face at=0.05,0.02,0.016", "Doc TakeSelectionForSection C1",
                        "Feature call C1 get_ReferenceCount", "Feature call C1 get_FirstReferenceType"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  EXPECT_EQ(Line(run, 2)["result"], 0);
  EXPECT_EQ(Line(run, 2)["out"]["value"], 1) << "changed";
  EXPECT_EQ(Line(run, 3)["out"]["value"], 1);
  EXPECT_EQ(Line(run, 4)["out"]["value"], 5) << "a planar face with its frame";
}

// An edge picked by a point is an XY plot's curve reference; taken again
// it keeps its identifier.
TEST_F(PostSelect, APickedEdgeBecomesACurveReferenceThatASecondTakeKeeps) {
  // The face is selected and taken only after both edge lists have been read (3 and 5), so the
  // empty list at 8 is the work of the third take alone.
  const auto run = Run({"Feature add 5 X1", "Select edge at=0.05,0,0", "Doc TakeSelectionAsEdgesAndCurves X1",
                        "Feature call X1 GetReferenceIds", "Doc TakeSelectionAsEdgesAndCurves X1",
                        "Feature call X1 GetReferenceIds", "Select face at=0.05,0.02,0.016",
                        "Doc TakeSelectionAsEdgesAndCurves X1", "Feature call X1 GetReferenceIds"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  const auto& first = Line(run, 3)["out"]["value"];
  ASSERT_EQ(first.size(), 1u) << first.dump();
  EXPECT_TRUE(IsLowerUuid(first[0].get<std::string>())) << first[0];
  EXPECT_EQ(Line(run, 5)["out"]["value"], first);
  EXPECT_EQ(Line(run, 8)["out"]["value"].size(), 0u) << "a face is no curve: the edge's reference goes";
}

// A Select line that must fail, with its exit code: 2 where the line is malformed, such as two
// coordinates or a missing at=, and 1 where it is well formed but names something the model does
// not have.
struct RefusedCase {
  const char* line;
  int code;
};

// PostSelect already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RefusedSelect : public PostSelect, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSelect, NamesWhatIsWrong) {
  // No plot is added first, so the failure can come only from the Select line.
  const auto run = Run({GetParam().line});
  EXPECT_EQ(run.run.code, GetParam().code) << run.run.err;
  EXPECT_NE(run.run.err.find(GetParam().line), std::string::npos) << run.run.err;
}

INSTANTIATE_TEST_SUITE_P(Lines, RefusedSelect,
                         ::testing::Values(RefusedCase{"Select face at=0.05,0.02", 2},
                                           RefusedCase{"Select face 0.05,0.02,0.016", 2},
                                           RefusedCase{"Select edge 0.05,0.02,0.016", 2},
                                           RefusedCase{"Select plane \"Side Plane\"", 1},
                                           RefusedCase{"Select body Nothing", 1},
                                           RefusedCase{"Select component Part1-1", 1}));

TEST_F(PostSelect, AnUnreadableAttributesFileIsKeptAsBadAndTheRunGoesOn) {
  // An ofstream does not create folders, so the parent must exist before the file is written.
  fs::create_directories(Attributes().parent_path());
  // The closing brace is missing, so this is not valid JSON. The temporary stream closes the file
  // at the end of the statement, before the run starts.
  std::ofstream(Attributes(), std::ios::binary) << "{\"attributes\": 7";
  const auto run = Run({kAddPlot, "Select face at=0.05,0.02,0.016", "Doc TakeSelectionAsFaces S1",
                        "Feature call S1 get_ReferenceCount"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  EXPECT_EQ(Line(run, 3)["out"]["value"], 1);
  // The old file must be moved, not copied, and the run must not write a new one in its place.
  EXPECT_FALSE(fs::exists(Attributes()));
  std::ifstream kept(Attributes().string() + ".bad", std::ios::binary);
  // Compared byte for byte, so the kept file must be the original content and not a rewritten form
  // of it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"attributes\": 7");
  // One prompt naming the kept file is enough; its position among the prompts is left open.
  bool told = false;
  for (const auto& prompt : run.json["prompts"])
    told = told || prompt["text"].get<std::string>().find("attributes.json.bad") != std::string::npos;
  EXPECT_TRUE(told) << run.json["prompts"].dump();
  EXPECT_EQ(run.json["attributes"], nlohmann::json::array());
}

}  // namespace
