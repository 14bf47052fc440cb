// `tevlor post`: its usage errors (exit code 2 and what the message
// names), and runs of the post-processor in the stand-in host: the
// toolbar show/hide commands with their update answers and stored
// setting, Expect, Doc lines and the lines that cannot run; and, with a
// stand-in module, a command its update greys out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/post_run.h"

namespace {

using posttest::PostProject;
using posttest::RunPost;

struct SRefusal {
  std::vector<std::string> args;
  std::string says;
};

void ExpectRefused(const PostProject& project, const std::vector<SRefusal>& cases) {
  for (const SRefusal& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const auto post = RunPost(project.Project().string(), project.Settings(), c.args);
    EXPECT_EQ(post.run.code, 2) << post.run.err;
    EXPECT_NE(post.run.err.find(c.says), std::string::npos) << post.run.err;
  }
}

TEST(PostVerb, RefusesBadArguments) {
  PostProject project;
  ExpectRefused(project, {
                             {{"--view", "640x0"}, "--view: a view side is 1 to 8192 pixels"},
                             {{"--orient", "sideways"}, "--orient takes front, back"},
                             {{"--export", ""}, "--export needs a file name"},
                             {{"--frobnicate"}, "unknown option \"--frobnicate\""},
                             {{"--config"}, "--config needs a value"},
                             {{"--script", "/nonexistent/script.txt"}, "cannot be read"},
                             {{"--config", "A", "--config", "B"}, "--config is given twice"},
                         });
}

TEST(PostVerb, RefusesAMissingFolder) {
  PostProject project;
  const auto post = RunPost((project.Root() / "nothing").string(), project.Settings(), {});
  EXPECT_EQ(post.run.code, 2) << post.run.err;
  EXPECT_NE(post.run.err.find("nothing"), std::string::npos) << post.run.err;
}

// An unreadable project is exit code 2 with the project reader's message;
// JSON is still printed, with no document.
TEST(PostVerb, RefusesAnUnreadableProject) {
  PostProject project;
  std::ofstream(project.Project() / "project.json") << "{ not json";
  const auto post = RunPost(project.Project().string(), project.Settings(), {"--json"});
  EXPECT_EQ(post.run.code, 2) << post.run.err;
  EXPECT_NE(post.run.err.find("project.json"), std::string::npos) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  EXPECT_EQ(post.json["exit"], 2);
  EXPECT_EQ(post.json["documents"].size(), 0u);
}

// Lines that are bad usage name the line and the word.
TEST(PostVerb, RefusesBadLinesNamingTheLineAndTheWord) {
  PostProject project;
  ExpectRefused(project, {
                             {{"--do", "Frobnicate now"}, "line \"Frobnicate now\": unknown keyword or export \"Frobnicate\""},
                             {{"--do", "onmaintoolbar"}, "unknown keyword or export \"onmaintoolbar\""},
                             {{"--do", "Config"}, "Config takes a configuration's name"},
                             {{"--do", "OnMainToolbar state=1"}, "\"state=1\": OnMainToolbar asks for nothing"},
                             {{"--do", "InitUserDLL3"}, "is no command of the module's menus"},
                             {{"--do", "Config Nowhere"}, "no configuration \"Nowhere\""},
                             {{"--config", "Nowhere"}, "no configuration \"Nowhere\""},
                             {{"--do", "Doc NoSuchMethod"}, "the post document has no method \"NoSuchMethod\""},
                             {{"--do", "Doc GetProblemType 3"}, "\"GetProblemType\" takes 0 arguments, not 1"},
                         });
}

// A toolbar's show/hide command: its update answers 1 while the toolbar
// is hidden, 3 once shown; the command stores the new state, and the next
// start shows a toolbar stored as 3.
TEST(PostVerb, ToolbarCommandTogglesAndIsStored) {
  PostProject project;
  const std::string folder = project.Project().string();
  const auto first = RunPost(folder, project.Settings(),
                             {"--json", "--do", "Expect On_MainToolbar 1", "--do", "OnMainToolbar", "--do",
                              "Expect OnMainToolbar 3", "--do", "Expect On_InsertToolbar 1"});
  ASSERT_EQ(first.run.code, 0) << first.run.err;
  ASSERT_TRUE(first.json.is_object()) << first.run.out;
  const auto& lines = first.json["lines"];
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["result"], 1);
  EXPECT_EQ(lines[1]["ok"], 1);
  EXPECT_TRUE(lines[1]["result"].is_null());
  EXPECT_EQ(lines[2]["result"], 3);
  const auto again = RunPost(folder, project.Settings(),
                             {"--do", "Expect On_MainToolbar 3", "--do", "Expect On_DisplayToolbar 1"});
  EXPECT_EQ(again.run.code, 0) << again.run.err;
  const auto off = RunPost(folder, project.Settings(), {"--do", "OnMainToolbar", "--do", "Expect On_MainToolbar 1"});
  EXPECT_EQ(off.run.code, 0) << off.run.err;
  const auto stays = RunPost(folder, project.Settings(), {"--do", "Expect On_MainToolbar 1"});
  EXPECT_EQ(stays.run.code, 0) << stays.run.err;
}

// A failed Expect ends the run with exit code 1; the JSON is printed all
// the same, the failed line last with ok 0, and the lines after it do not
// run.
TEST(PostVerb, FailedExpectEndsTheRunWithItsJson) {
  PostProject project;
  const auto post = RunPost(project.Project().string(), project.Settings(),
                            {"--json", "--do", "Expect On_MainToolbar 3", "--do", "OnMainToolbar"});
  EXPECT_EQ(post.run.code, 1);
  EXPECT_NE(post.run.err.find("expected 3, got 1"), std::string::npos) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  EXPECT_EQ(post.json["exit"], 1);
  ASSERT_EQ(post.json["lines"].size(), 1u);
  EXPECT_EQ(post.json["lines"][0]["ok"], 0);
  EXPECT_EQ(post.json["lines"][0]["result"], 1);
}

// Expect result checks the previous line's result; a line without one
// (a command) has none, which no number matches.
TEST(PostVerb, ExpectResultReadsThePreviousLine) {
  PostProject project;
  const std::string folder = project.Project().string();
  const auto good = RunPost(folder, project.Settings(), {"--do", "Doc GetProblemType", "--do", "Expect result 0"});
  EXPECT_EQ(good.run.code, 0) << good.run.err;
  const auto none = RunPost(folder, project.Settings(), {"--do", "OnMainToolbar", "--do", "Expect result 0"});
  EXPECT_EQ(none.run.code, 1);
  EXPECT_NE(none.run.err.find("got no result"), std::string::npos) << none.run.err;
}

// A Doc line's words become the method's in-arguments by the kinds its
// dispatch entry tells (a whole number, a number, a boolean); an out text
// is reported as the line's value. A word of the wrong kind is bad usage.
TEST(PostVerb, DocLinesConvertTheirWordsByTheMethodsKinds) {
  PostProject project;
  const std::string folder = project.Project().string();
  const auto post = RunPost(folder, project.Settings(),
                            {"--json", "--do", "Doc GetUnitName 10", "--do", "Doc FormatValue 0.25 10 true 0"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  const auto& lines = post.json["lines"];
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["result"], 0);
  ASSERT_TRUE(lines[0]["out"]["value"].is_string()) << lines[0];
  EXPECT_FALSE(lines[0]["out"]["value"].get<std::string>().empty());
  ASSERT_TRUE(lines[1]["out"]["value"].is_string()) << lines[1];
  EXPECT_NE(lines[1]["out"]["value"].get<std::string>().find("0.25"), std::string::npos) << lines[1];
  ExpectRefused(project, {
                             {{"--do", "Doc FormatValue x 10 1 0"}, "\"x\" is not a number (argument 1 of \"FormatValue\")"},
                             {{"--do", "Doc GetUnitName 1.5"}, "\"1.5\" is not a whole number"},
                             {{"--do", "Doc FormatValue 1 10 maybe 0"}, "\"maybe\" is not 0 or 1"},
                         });
}

// Without a document no Doc line can run (exit 1); the host lines after a
// Close need an open document too.
TEST(PostVerb, LinesWithoutADocumentCannotRun) {
  PostProject project;
  const std::string folder = project.Project().string();
  const auto doc = RunPost(folder, project.Settings(), {"--json", "--do", "Close", "--do", "Doc GetProblemType"});
  EXPECT_EQ(doc.run.code, 1);
  EXPECT_NE(doc.run.err.find("no active post document"), std::string::npos) << doc.run.err;
  ASSERT_TRUE(doc.json.is_object()) << doc.run.out;
  EXPECT_EQ(doc.json["documents"].size(), 0u);
  const auto select = RunPost(folder, project.Settings(), {"--do", "Close", "--do", "Select \"Front Plane\""});
  EXPECT_EQ(select.run.code, 1);
  EXPECT_NE(select.run.err.find("no document is open"), std::string::npos) << select.run.err;
}

// A second model document opens beside the first and becomes active.
TEST(PostVerb, OpenAddsADocument) {
  PostProject project, other("channel");
  const auto post = RunPost(project.Project().string(), project.Settings(),
                            {"--json", "--do", "Open " + other.Project().string(), "--do", "Doc GetProblemType"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  ASSERT_EQ(post.json["documents"].size(), 2u);
  EXPECT_EQ(post.json["lines"][1]["result"], 0);
  const auto bad = RunPost(project.Project().string(), project.Settings(),
                           {"--do", "Open " + (project.Root() / "nothing").string()});
  EXPECT_EQ(bad.run.code, 2) << bad.run.err;
}

}  // namespace

namespace {

// Runs `tevlor post` with the stand-in module of the fixture's bin folder
// and the environment values given, all put back afterwards.
class StubModule : public ::testing::Test {
 protected:
  void SetUp() override { Keep("TEVLOR_BIN_DIR"), Keep("POST_STUB_UPDATE"), Keep("POST_STUB_COUNT"); }
  void TearDown() override {
    for (const auto& [name, value] : kept_) {
      if (value.second) setenv(name.c_str(), value.first.c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  posttest::SPostRun Run(std::vector<std::string> args, const std::string& update = "") {
    setenv("TEVLOR_BIN_DIR", POST_STUB_BIN_DIR, 1);
    setenv("POST_STUB_COUNT", Count().c_str(), 1);
    if (update.empty()) unsetenv("POST_STUB_UPDATE");
    else setenv("POST_STUB_UPDATE", update.c_str(), 1);
    return RunPost(project_.Project().string(), project_.Settings(), args);
  }
  std::string Count() const { return (project_.Root() / "count.txt").string(); }
  int Calls() const {
    std::ifstream in(Count());
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

 private:
  void Keep(const char* name) {
    const char* value = std::getenv(name);
    kept_[name] = {value != nullptr ? value : "", value != nullptr};
  }
  std::map<std::string, std::pair<std::string, bool>> kept_;
  PostProject project_;
};

// A command whose update answers 0 is refused as a greyed menu item would
// be: exit code 1, the export and its update named, the command not run.
TEST_F(StubModule, CommandGreyedOutByItsUpdateIsRefused) {
  const auto refused = Run({"--json", "--do", "OnGreyed", "--do", "OnCounted"});
  EXPECT_EQ(refused.run.code, 1);
  EXPECT_NE(refused.run.err.find("OnGreyed: On_Greyed answered 0"), std::string::npos) << refused.run.err;
  ASSERT_TRUE(refused.json.is_object()) << refused.run.out;
  ASSERT_EQ(refused.json["lines"].size(), 1u);
  EXPECT_EQ(refused.json["lines"][0]["ok"], 0);
  EXPECT_EQ(refused.json["lines"][0]["result"], 0);
  EXPECT_EQ(Calls(), 0);
  const auto enabled = Run({"--do", "OnGreyed", "--do", "OnCounted", "--do", "OnCounted"}, "3");
  EXPECT_EQ(enabled.run.code, 0) << enabled.run.err;
  EXPECT_EQ(Calls(), 2);
}

TEST_F(StubModule, ExpectAsksTheUpdateOfACommandOrTheUpdateItself) {
  EXPECT_EQ(Run({"--do", "Expect OnGreyed 0", "--do", "Expect On_Counted 1"}).run.code, 0);
  // An update on its own line is asked; its answer is the line's result.
  EXPECT_EQ(Run({"--do", "On_Greyed", "--do", "Expect result 4"}, "4").run.code, 0);
  const auto wrong = Run({"--do", "Expect On_Greyed 1"});
  EXPECT_EQ(wrong.run.code, 1);
  EXPECT_NE(wrong.run.err.find("expected 1, got 0"), std::string::npos) << wrong.run.err;
}

// A KEY=VALUE word that nothing asks for is bad usage, and the command
// does not run.
TEST_F(StubModule, WordsNothingAsksForAreBadUsage) {
  const auto post = Run({"--do", "OnCounted x=1"});
  EXPECT_EQ(post.run.code, 2);
  EXPECT_NE(post.run.err.find("\"x=1\": OnCounted asks for nothing of that name"), std::string::npos)
      << post.run.err;
  EXPECT_EQ(Calls(), 0);
}

}  // namespace
