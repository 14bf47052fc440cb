// The script lines of `tevlor post`: a table of lines and the words,
// keyword or export each gives, and a table of bad usage with what the
// reason names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/cli/post_script.h"

namespace {

using tevlor::post::EExpectWhat;
using tevlor::post::ELineKind;
using tevlor::post::SLine;
using tevlor::post::SWord;

// What the module exports in these cases.
bool IsExport(const std::string& name) {
  // Built on the first call and shared by later ones. The lookup is case-sensitive, and the
  // spellings with and without an underscore are separate entries.
  static const std::set<std::string> exports = {"OnMainToolbar", "On_MainToolbar", "OnCutPlot", "on_CutPlot"};
  return exports.count(name) != 0;
}

// A word as the table writes it: "KEY=VALUE" for a keyed word, else the text.
std::string Shown(const SWord& w) { return w.keyed ? w.key + "=" + w.text : w.text; }

// One accepted line and what ParseLine must make of it. For an Expect on an export, name holds the
// export and args still begins with that same word; for "expect RESULT" name stays empty and only
// args carries the word.
struct SGood {
  std::string line;
  ELineKind kind;
  std::string name;                // the export or method; empty for none
  std::vector<std::string> args;   // Shown() of each argument
};

TEST(PostScriptLine, ReadsWordsKeywordsAndExports) {
  // Together the rows fix how words are split: runs of blanks and tabs separate them, quotes keep
  // blanks and tabs inside one word and are themselves dropped, and "" still counts as one empty
  // argument.
  const std::vector<SGood> cases = {
      {"OnMainToolbar", ELineKind::kExport, "OnMainToolbar", {}},
      {"  OnCutPlot   plane=z:0.05 param=Temperature ", ELineKind::kExport, "OnCutPlot",
       {"plane=z:0.05", "param=Temperature"}},
      {"OnCutPlot title=\"Cut plot 1\"", ELineKind::kExport, "OnCutPlot", {"title=Cut plot 1"}},
      {"OnCutPlot \"a=b c\"", ELineKind::kExport, "OnCutPlot", {"a=b c"}},
      {"doc GetProblemType", ELineKind::kDoc, "GetProblemType", {}},
      {"DOC SetUnits 10 \"m m\" 2.5", ELineKind::kDoc, "SetUnits", {"10", "m m", "2.5"}},
      {"Config \"Cooled down\"", ELineKind::kConfig, "", {"Cooled down"}},
      {"config Cooled", ELineKind::kConfig, "", {"Cooled"}},
      {"Open \"/tmp/x\ty\"", ELineKind::kOpen, "", {"/tmp/x\ty"}},
      {"Select\tFace1", ELineKind::kSelect, "", {"Face1"}},
      {"close", ELineKind::kClose, "", {}},
      {"Select \"Face 3@Body 1\"", ELineKind::kSelect, "", {"Face 3@Body 1"}},
      {"Select \"\"", ELineKind::kSelect, "", {""}},
      {"Expect On_MainToolbar 3", ELineKind::kExpect, "On_MainToolbar", {"On_MainToolbar", "3"}},
      {"expect RESULT -2147467263", ELineKind::kExpect, "", {"RESULT", "-2147467263"}},
  };
  for (const SGood& c : cases) {
    SCOPED_TRACE(c.line);
    SLine line;
    std::string reason;
    // ASSERT rather than EXPECT, because the fields checked below mean nothing after a refused
    // line; the first refusal therefore ends the whole table.
    ASSERT_TRUE(tevlor::post::ParseLine(c.line, IsExport, &line, &reason)) << reason;
    EXPECT_EQ(line.kind, c.kind);
    // The text is kept as typed, so the row with leading, doubled and trailing blanks must come
    // back with all of them.
    EXPECT_EQ(line.text, c.line);
    EXPECT_EQ(line.name, c.name);
    std::vector<std::string> args;
    // Flattened to plain strings so that one comparison checks count, order and content:
    // title="Cut plot 1" arrives as key title and text Cut plot 1, and is compared as title=Cut
    // plot 1.
    for (const SWord& w : line.args) args.push_back(Shown(w));
    EXPECT_EQ(args, c.args);
  }
}

TEST(PostScriptLine, ExpectTellsWhatAndTheNumber) {
  SLine line;
  std::string reason;
  ASSERT_TRUE(tevlor::post::ParseLine("Expect result -1", IsExport, &line, &reason)) << reason;
  EXPECT_EQ(line.expectWhat, EExpectWhat::kResult);
  EXPECT_EQ(line.expected, -1);
  // The same SLine is parsed into again, so the second call has to replace what the first left:
  // kResult and -1 become kExport and 3. The leading plus sign is accepted as part of the number.
  ASSERT_TRUE(tevlor::post::ParseLine("Expect OnMainToolbar +3", IsExport, &line, &reason)) << reason;
  EXPECT_EQ(line.expectWhat, EExpectWhat::kExport);
  EXPECT_EQ(line.name, "OnMainToolbar");
  EXPECT_EQ(line.expected, 3);
}

// A keyword wins over an export of the same name only when the export is
// not spelt exactly: keywords are matched in any case, exports exactly.
TEST(PostScriptLine, ExportsAreMatchedExactly) {
  SLine line;
  std::string reason;
  // The word is no keyword in any case and differs from OnMainToolbar in case alone, so neither
  // lookup takes it.
  EXPECT_FALSE(tevlor::post::ParseLine("onmaintoolbar", IsExport, &line, &reason));
  EXPECT_NE(reason.find("\"onmaintoolbar\""), std::string::npos) << reason;
}

struct SBad {
  std::string line;
  std::string says;  // a fragment of the reason
};

TEST(PostScriptLine, RefusesBadUsageNamingTheLineAndTheWord) {
  // The fragments also fix the singular and plural of the word count ("not 1 word", "not 2
  // words"). The number of twenty nines is larger than 64 bits can hold, so it must be refused
  // rather than wrapped or clamped.
  const std::vector<SBad> cases = {
      {"Plot show 0 \"Cut Plot 1\"", "Plot takes cut, surface or profile"},
      {"Plots show", "unknown keyword or export \"Plots\""},
      {"OnNothing", "unknown keyword or export \"OnNothing\""},
      {"a=b OnMainToolbar", "unknown keyword or export \"a=b\""},
      {"Doc", "Doc takes a method"},
      {"Config", "takes a configuration's name, not 0 words"},
      {"Config A B", "not 2 words"},
      {"Close now", "Close takes no words, not 1 word"},
      {"Open a b", "Open takes a project folder, not 2 words"},
      {"Open", "takes a project folder"},
      {"Select a b", "takes one text"},
      {"Expect result", "not 1 word"},
      {"Expect result three", "takes a whole number, not \"three\""},
      {"Expect result 1.5", "whole number"},
      {"Expect On_MainToolbar 99999999999999999999", "whole number"},
      {"Config name=Cooled", "unexpected \"name=Cooled\""},
      {"Select \"open", "is not closed"},
      {"OnCutPlot ab\"c d\"", "a quote inside the word \"ab\""},
      {"OnCutPlot a=b=\"c\"", "a quote inside the word"},
      {"OnCutPlot \"x\"y", "a blank must follow"},
  };
  for (const SBad& c : cases) {
    SCOPED_TRACE(c.line);
    SLine line;
    std::string reason;
    EXPECT_FALSE(tevlor::post::ParseLine(c.line, IsExport, &line, &reason));
    // The line is quoted raw, without escaping its own quotes: for Select "open the reason must
    // hold line "Select "open".
    EXPECT_NE(reason.find("line \"" + c.line + "\""), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
  }
}

TEST(PostScriptFile, SkipsBlankLinesAndComments) {
  // mkstemp writes the unique name over the six X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char name[] = "/tmp/post_script_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read. The text covers a CRLF ending, a line of blanks alone, an indented
  // comment and a last line without a newline.
  std::ofstream(name) << "# a comment\n\nDoc GetProblemType\r\n   \n  # another\nConfig Cooled";
  // The entry already present shows that the reader appends to the vector and does not clear it.
  std::vector<std::string> lines = {"first"};
  std::string reason;
  ASSERT_TRUE(tevlor::post::ReadScriptFile(name, &lines, &reason)) << reason;
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "Doc GetProblemType", "Config Cooled"}));
  std::remove(name);
  // The path has just been removed, so this read must fail and the reason must name the file.
  EXPECT_FALSE(tevlor::post::ReadScriptFile(name, &lines, &reason));
  EXPECT_NE(reason.find(name), std::string::npos) << reason;
}

}  // namespace
