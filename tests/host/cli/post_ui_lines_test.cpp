// The Ui lines of `tevlor post`: how their words are read (the driver's
// request, or the answer to queue) and refused naming the word, and a run
// that drives no dialog because none is open.
#include <gtest/gtest.h>

#include <string>

#include "host/cli/post_run.h"
#include "host/cli/post_script.h"
#include "host/cli/post_ui_lines.h"
#include "platform/gfx/gfx.h"
#include "platform/ui/ui_driver.h"

namespace {

using qv::ui::EUiVerb;
using tevlor::post::SLine;
using tevlor::post::SUiLine;

struct SCase {
  const char* text;
  bool good;
  EUiVerb verb;
  int32_t id, number;
  const wchar_t* typed;  // the request's text
  const char* named;     // a word the reason names
};

const SCase kCases[] = {
    {"Ui click 1", true, EUiVerb::kClick, 1, 0, L"", nullptr},
    {"ui CHECK 9301 1", true, EUiVerb::kCheck, 9301, 1, L"", nullptr},
    {"Ui select 9302 #3", true, EUiVerb::kSelect, 9302, 3, L"", nullptr},
    {"Ui select 9302 \"Rainbow 2\"", true, EUiVerb::kSelectText, 9302, 0, L"Rainbow 2", nullptr},
    {"Ui type 9319 -1.5e3", true, EUiVerb::kType, 9319, 0, L"-1.5e3", nullptr},
    {"Ui slide 9307 5", true, EUiVerb::kSlide, 9307, 5, L"", nullptr},
    {"Ui key 9319 Escape", true, EUiVerb::kKey, 9319, 0x1B, L"", nullptr},
    {"Ui key 0 f1", true, EUiVerb::kKey, 0, 0x70, L"", nullptr},
    {"Ui page 7", true, EUiVerb::kPage, 7, 0, L"", nullptr},
    {"Ui ok", true, EUiVerb::kOk, 0, 0, L"", nullptr},
    {"Ui dump", true, EUiVerb::kDump, 0, 0, L"", nullptr},
    {"Ui", false, EUiVerb::kDump, 0, 0, L"", "takes a verb"},
    {"Ui frob 1", false, EUiVerb::kDump, 0, 0, L"", "\"frob\""},
    {"Ui click", false, EUiVerb::kDump, 0, 0, L"", "Ui click ID"},
    {"Ui click x", false, EUiVerb::kDump, 0, 0, L"", "\"x\""},
    {"Ui check 5 2", false, EUiVerb::kDump, 0, 0, L"", "0 or 1"},
    {"Ui select 5 #", true, EUiVerb::kSelectText, 5, 0, L"#", nullptr},  // "#" alone is a text
    {"Ui select 5 #-1", false, EUiVerb::kDump, 0, 0, L"", "\"#-1\""},
    {"Ui slide 5 two", false, EUiVerb::kDump, 0, 0, L"", "\"two\""},
    {"Ui key 5 home", false, EUiVerb::kDump, 0, 0, L"", "\"home\""},
    {"Ui grid 5 1 x 3", false, EUiVerb::kDump, 0, 0, L"", "whole numbers"},
    {"Ui ok now", false, EUiVerb::kDump, 0, 0, L"", "Ui ok"},
    {"Ui type 9319 v=3", false, EUiVerb::kDump, 0, 0, L"", "\"v=3\""},
};

bool NoExport(const std::string&) { return false; }

TEST(PostUiLines, WordsAreReadIntoTheRequestOrRefusedNamingTheWord) {
  for (const SCase& c : kCases) {
    SCOPED_TRACE(c.text);
    SLine line;
    std::string reason;
    ASSERT_TRUE(tevlor::post::ParseLine(c.text, [](const std::string&) { return false; }, &line, &reason)) << reason;
    SUiLine ui;
    const bool good = tevlor::post::ParseUiLine(line, &ui, &reason);
    ASSERT_EQ(good, c.good) << reason;
    if (!good) {
      EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
      continue;
    }
    EXPECT_EQ(ui.request.verb, static_cast<int32_t>(c.verb));
    EXPECT_EQ(ui.request.id, c.id);
    EXPECT_EQ(ui.request.number, c.number);
    EXPECT_EQ(ui.text, c.typed);
  }
}

TEST(PostUiLines, GridCellsAndAnswers) {
  SLine line;
  std::string reason;
  SUiLine ui;
  ASSERT_TRUE(tevlor::post::ParseLine("Ui grid 14050 12 1 \"0.25\"", NoExport, &line, &reason)) << reason;
  ASSERT_TRUE(tevlor::post::ParseUiLine(line, &ui, &reason)) << reason;
  EXPECT_EQ(ui.request.row, 12);
  EXPECT_EQ(ui.request.column, 1);
  EXPECT_EQ(ui.text, L"0.25");

  struct SAnswer {
    const char* text;
    bool good;
    const char* kind;
    uint32_t colour;
  };
  const SAnswer answers[] = {
      {"Ui answer colour 255,0,16", true, "colour", RGB(255, 0, 16)},
      {"Ui answer color 1,2,3", true, "colour", RGB(1, 2, 3)},
      {"Ui answer Yes", true, "yes", 0},
      {"Ui answer file out/a.bmp", true, "file", 0},
      {"Ui answer colour 1,2", false, "", 0},
      {"Ui answer colour 1,2,256", false, "", 0},
      {"Ui answer maybe", false, "", 0},
      {"Ui answer file", false, "", 0},
      {"Ui answer yes please", false, "", 0},
  };
  for (const SAnswer& a : answers) {
    SCOPED_TRACE(a.text);
    SUiLine answer;
    ASSERT_TRUE(tevlor::post::ParseLine(a.text, NoExport, &line, &reason)) << reason;
    ASSERT_EQ(tevlor::post::ParseUiLine(line, &answer, &reason), a.good) << reason;
    if (!a.good) continue;
    EXPECT_EQ(answer.answerKind, a.kind);
    EXPECT_EQ(answer.colour, a.colour);
  }
}

// Without an open dialog a Ui line fails (exit 1) and says so; bad words
// are bad usage (exit 2); an answer needs no dialog.
TEST(PostUiLines, ARunWithoutAnOpenDialog) {
  posttest::PostProject project;
  struct SRunCase {
    const char* line;
    int code;
    const char* says;
  };
  const SRunCase cases[] = {
      {"Ui dump", 1, "no dialog is open"},
      {"Ui frob", 2, "\"frob\" is not a verb"},
      {"Ui answer yes", 0, nullptr},
  };
  for (const SRunCase& c : cases) {
    SCOPED_TRACE(c.line);
    const auto post = posttest::RunPost(project.Project().string(), project.Settings(), {"--do", c.line, "--json"});
    EXPECT_EQ(post.run.code, c.code) << post.run.err;
    if (c.says != nullptr) {
      EXPECT_NE(post.run.err.find(c.says), std::string::npos) << post.run.err;
    }
  }
}

}  // namespace
