// The feature command lines as the script reader takes them: the action
// becomes the line's name, a kind by number or name and the feature by key
// or quoted display name; wrong word counts, keyed words and unknown kinds
// are bad usage naming the line and the word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cli/post_script.h"

namespace {

using tevlor::post::ELineKind;
using tevlor::post::SLine;

bool NoExports(const std::string&) { return false; }

TEST(PostFeatureScript, ReadsTheCommandsOnOneFeatureAndOnAKind) {
  struct Case {
    std::string line, name;
    std::vector<std::string> args;
  };
  const Case kCases[] = {
      {"Feature hide 0 \"Cut Plot 1\"", "hide", {"0", "Cut Plot 1"}},
      {"feature SHOW cutplot C1", "show", {"cutplot", "C1"}},
      {"Feature clear 9 P", "clear", {"9", "P"}},
      {"Feature copy 0 C1", "copy", {"0", "C1"}},
      {"Feature delete 15 A", "delete", {"15", "A"}},
      {"Feature edit surfplot S", "edit", {"surfplot", "S"}},
      {"Feature showall 0", "showall", {"0"}},
      {"Feature hideall flowtraj", "hideall", {"flowtraj"}},
      {"Feature clearall 13", "clearall", {"13"}},
      {"Feature deleteall 8", "deleteall", {"8"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    SLine line;
    std::string reason;
    ASSERT_TRUE(tevlor::post::ParseLine(c.line, NoExports, &line, &reason)) << reason;
    EXPECT_EQ(line.kind, ELineKind::kFeature);
    EXPECT_EQ(line.name, c.name);
    std::vector<std::string> args;
    for (const auto& w : line.args) args.push_back(w.text);
    EXPECT_EQ(args, c.args);
  }
}

TEST(PostFeatureScript, BadUsageNamesTheLineAndTheWord) {
  struct Case {
    std::string line, named;
  };
  const Case kCases[] = {
      {"Feature hide cutplots C1", "\"cutplots\""},
      {"Feature hide 16 C1", "\"16\""},
      {"Feature hide -1 C1", "\"-1\""},
      {"Feature hide 0", "takes a kind and a feature, not 1 word"},
      {"Feature hide 0 C1 C2", "not 3 words"},
      {"Feature showall", "takes a kind, not 0 words"},
      {"Feature showall 0 C1", "not 2 words"},
      {"Feature hide 0 key=C1", "\"key=C1\""},
      {"Feature unhide 0 C1", "\"unhide\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    SLine line;
    std::string reason;
    EXPECT_FALSE(tevlor::post::ParseLine(c.line, NoExports, &line, &reason));
    EXPECT_NE(reason.find("line \"" + c.line + "\""), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
  }
}

}  // namespace
