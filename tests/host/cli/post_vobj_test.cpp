// The Vobj line of `tevlor post`: its words as a table of good and bad
// lines, and objects placed in the pipe's view through
// IVisualizationObject, as --json lists them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"
#include "host/cli/post_script.h"

namespace {

using tevlor::post::ELineKind;
using tevlor::post::SLine;
using tevlor::post::SVobjArgs;

// ParseLine asks this about names that may be exports of the module. Answering no to all of them
// lets the parser be tested without a module, and Vobj must be known as a keyword by itself.
bool NoExports(const std::string&) { return false; }

// The rows cover both ends of the kind's range, 0 and 31, a keyword in lower case, a quoted name
// with a space, and an action before or after the placement. Without an action word the result is
// "show".
TEST(PostVobjLine, ReadsKindNamePlacementAndAction) {
  struct SCase {
    std::string line;
    int32_t kind;
    std::string name, action;
    bool at, dir, scale;
  };
  const std::vector<SCase> cases = {
      {"Vobj 19 Axes", 19, "Axes", "show", false, false, false},
      {"vobj 3 \"Flow in\" at=0,0,0.05 dir=0,0,1 scale=2 hide", 3, "Flow in", "hide", true, true, true},
      {"Vobj 0 M delete at=1,2,3", 0, "M", "delete", true, false, false},
      {"Vobj 31 Last show", 31, "Last", "show", false, false, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    SLine line;
    std::string reason;
    ASSERT_TRUE(tevlor::post::ParseLine(c.line, NoExports, &line, &reason)) << reason;
    EXPECT_EQ(line.kind, ELineKind::kVobj);
    // Made anew for each row, so a flag set by one line cannot hide that the next line failed to
    // set it.
    SVobjArgs args;
    ASSERT_TRUE(tevlor::post::ParseVobj(line, &args, &reason)) << reason;
    EXPECT_EQ(args.kind, c.kind);
    EXPECT_EQ(args.name, c.name);
    EXPECT_EQ(args.action, c.action);
    EXPECT_EQ(args.hasAt, c.at);
    EXPECT_EQ(args.hasDir, c.dir);
    EXPECT_EQ(args.hasScale, c.scale);
  }
}

// The refusal already comes from ParseLine, so a bad line is found without a view or an object. A
// missing or wrong kind and a missing name share one message; a later bad word is quoted. "name=A"
// does not count as a name, and a repeated at= is refused even with the same value.
TEST(PostVobjLine, RefusesWhatItCannotPlace) {
  struct SCase {
    std::string line, named;  // what the reason must name
  };
  const std::vector<SCase> cases = {
      {"Vobj", "Vobj takes a kind 0 to 31"},
      {"Vobj 19", "Vobj takes a kind 0 to 31"},
      {"Vobj 32 A", "Vobj takes a kind 0 to 31"},
      {"Vobj -1 A", "Vobj takes a kind 0 to 31"},
      {"Vobj x A", "Vobj takes a kind 0 to 31"},
      {"Vobj 3 name=A", "Vobj takes a kind 0 to 31"},
      {"Vobj 3 A at=1,2", "not \"at=1,2\""},
      {"Vobj 3 A at=1,2,3 at=1,2,3", "not \"at=1,2,3\""},
      {"Vobj 3 A scale=big", "not \"scale=big\""},
      {"Vobj 3 A colour=1,0,0", "not \"colour=1,0,0\""},
      {"Vobj 3 A show hide", "not \"hide\""},
      {"Vobj 3 A dir=0,0,1", "dir= needs at="},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    SLine line;
    std::string reason;
    EXPECT_FALSE(tevlor::post::ParseLine(c.line, NoExports, &line, &reason));
    EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
  }
}

// One unsolved pipe project serves the whole suite; these objects are placed without any Load
// line.
class PostVobj : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { project_ = new posttest::PostProject("pipe"); }
  static void TearDownTestSuite() { delete project_; }
  // Each line becomes a --do argument, in order. With view false no --view is passed, so the run
  // has no view that draws. --json is always added because the tests read the object list from it.
  static posttest::SPostRun Post(std::vector<std::string> lines, bool view = true) {
    std::vector<std::string> args;
    if (view) args = {"--view", "160x120", "--orient", "iso"};
    for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
    args.push_back("--json");
    return posttest::RunPost(project_->Project().string(), project_->Settings(), args);
  }
  // The listed object of `name`, or null.
  static nlohmann::json Object(const nlohmann::json& json, const std::string& name) {
    for (const nlohmann::json& o : json["vobjs"])
      if (o["name"] == name) return o;
    // The null pointer becomes a JSON null, so callers test the result with is_null().
    return nullptr;
  }

  static inline posttest::PostProject* project_ = nullptr;
};

// One run covers the four outcomes: shown, shown with a direction, hidden and deleted. A hidden
// object stays in the list with hidden 1, while a deleted one is gone from it.
TEST_F(PostVobj, PlacedObjectsGetListsOfTheirOwnAndFollowTheirAction) {
  const auto post = Post({"Vobj 19 Axes at=0,0,0.05 scale=0.02", "Vobj 3 Flow at=0,0,0.05 dir=0,0,1 scale=0.5",
                          "Vobj 0 Marks at=0,0.01,0.05 dir=0,1,0 hide", "Vobj 20 Gone at=0,0,0 delete"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(post.json["vobjs"].is_array()) << post.json.dump();
  for (const char* name : {"Axes", "Flow"}) {
    const nlohmann::json o = Object(post.json, name);
    ASSERT_FALSE(o.is_null()) << name;
    EXPECT_EQ(o["hidden"], 0) << name;
    // A display list number of 0 means no list, so a shown object must have another number.
    EXPECT_NE(o["list"], 0) << name;
  }
  EXPECT_EQ(Object(post.json, "Axes")["kind"], 19);
  EXPECT_EQ(Object(post.json, "Marks")["hidden"], 1);
  EXPECT_TRUE(Object(post.json, "Gone").is_null());
  EXPECT_EQ(post.json["lines"][0]["result"], 0);
}

// A kind that draws nothing fails its show and stops the run; a view that
// does not draw has no context, so the object is kept without a list and
// the show answers S_FALSE.
TEST_F(PostVobj, AnObjectThatCannotDrawFailsAndAViewThatDoesNotDrawGivesNoList) {
  const auto nothing = Post({"Vobj 1 Nothing"});
  EXPECT_EQ(nothing.run.code, 1);
  EXPECT_NE(nothing.run.err.find("show of object \"Nothing\" failed"), std::string::npos) << nothing.run.err;
  // Kind 3 is drawn in the test above, where it has a place and a direction. Without them the line
  // still parses, so the failure comes from the show and gives exit code 1, not 2.
  const auto unplaced = Post({"Vobj 3 Flow"});
  EXPECT_EQ(unplaced.run.code, 1);
  const auto noView = Post({"Vobj 19 Axes at=0,0,0"}, false);
  ASSERT_EQ(noView.run.code, 0) << noView.run.err;
  // S_FALSE is 1, a success code in COM, so the run goes on and ends with 0.
  EXPECT_EQ(noView.json["lines"][0]["result"], 1);
  EXPECT_EQ(Object(noView.json, "Axes")["list"], 0);
  // A kind above 31 is refused as bad usage with exit code 2, unlike kind 1 above, which is in
  // range and fails only when shown.
  EXPECT_EQ(Post({"Vobj 40 Axes"}).run.code, 2);
}

}  // namespace
