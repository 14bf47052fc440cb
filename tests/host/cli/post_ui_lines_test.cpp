// The Ui lines of `tevlor post`: how their words are read (the driver's
// request, or the answer to queue) and refused naming the word, and a run
// that drives no dialog because none is open. The steps `Ui next` queues
// for a template, played by a modal dialog of that template: one showing
// per template until a dialog takes it, and a showing left untaken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cli/post_run.h"
#include "host/cli/post_script.h"
#include "host/cli/post_ui_lines.h"
#include "platform/gfx/gfx.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_driver.h"

namespace {

using qv::ui::EUiVerb;
using tevlor::post::SLine;
using tevlor::post::SUiLine;

// Follows a Ui line from text to effect: ParseLine splits it, ParseUiLine turns it into a request,
// RunUiLine queues the `Ui next` steps, and a CQueuedDialog plays them in DoModal. The table tests
// stop after the parsing and compare the request or the refusal's reason. The PostUiNext tests go
// on to the dialog and compare what it kept when it closed. The queued showings are state shared
// between tests, so that fixture clears them before and after each one. The last test checks whole
// runs by exit code and error text.
struct SCase {
  const char* text;
  bool good;
  EUiVerb verb;
  int32_t id, number;
  const wchar_t* typed;  // the request's text
  const char* named;     // a word the reason names
};

// In the refused rows only the last column counts; their verb and numbers are fillers that the
// loop skips. A select word of # and a number is an index (#3 gives number 3), other text is
// matched as an item's name. Key names become virtual-key codes, Escape 0x1B and f1 0x70, and the
// case of verbs and key names does not matter.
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
    // Even the refused rows must pass ParseLine: "Ui frob 1" is a well-formed line, and its verb
    // is turned down only by ParseUiLine.
    ASSERT_TRUE(tevlor::post::ParseLine(c.text, [](const std::string&) { return false; }, &line, &reason)) << reason;
    SUiLine ui;
    const bool good = tevlor::post::ParseUiLine(line, &ui, &reason);
    ASSERT_EQ(good, c.good) << reason;
    // The named word is null in the good rows, so it may be searched for only in this branch.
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
  // Here 14050 is the control's ID, 12 the row and 1 the column; the quotes around 0.25 do not
  // reach the text.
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
  // A colour needs exactly three parts, and 256 is already too large for one. Both spellings
  // report the kind "colour", a file answer needs its path, and yes takes no further word.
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
    // A fresh SUiLine per row keeps an earlier colour out of the rows that expect 0, such as Yes
    // right after 1,2,3.
    SUiLine answer;
    ASSERT_TRUE(tevlor::post::ParseLine(a.text, NoExport, &line, &reason)) << reason;
    ASSERT_EQ(tevlor::post::ParseUiLine(line, &answer, &reason), a.good) << reason;
    if (!a.good) continue;
    EXPECT_EQ(answer.answerKind, a.kind);
    EXPECT_EQ(answer.colour, a.colour);
  }
}

// `Ui next TEMPLATE` reads the rest as the verb's own line; the verbs that
// are no dialog step, a nested next and a bad template are refused.
TEST(PostUiLines, QueuedStepsAreReadAsTheirVerbForATemplate) {
  struct SNext {
    const char* text;
    int32_t templateId;  // 0: refused
    EUiVerb verb;
    int32_t id, number;
    const char* named;   // a word the reason names
  };
  // Both ends of the template range are tried: 1 and 65535 are read, 0 and 65536 refused. The "is
  // no step" rows are refused for the verb itself, since grid 1 2 3 x has all the words a grid
  // line needs.
  const SNext cases[] = {
      {"Ui next 14025 slide 14344 37", 14025, EUiVerb::kSlide, 14344, 37, nullptr},
      {"ui NEXT 1 Check 9301 1", 1, EUiVerb::kCheck, 9301, 1, nullptr},
      {"Ui next 65535 select 5 Beta", 65535, EUiVerb::kSelectText, 5, 0, nullptr},
      {"Ui next 14014 key 0 escape", 14014, EUiVerb::kKey, 0, 0x1B, nullptr},
      {"Ui next 14014 apply", 14014, EUiVerb::kApply, 0, 0, nullptr},
      {"Ui next", 0, EUiVerb::kDump, 0, 0, "Ui next TEMPLATE VERB"},
      {"Ui next 14025", 0, EUiVerb::kDump, 0, 0, "Ui next TEMPLATE VERB"},
      {"Ui next x ok", 0, EUiVerb::kDump, 0, 0, "\"x\" is not a dialog template"},
      {"Ui next 0 ok", 0, EUiVerb::kDump, 0, 0, "1 to 65535"},
      {"Ui next 65536 ok", 0, EUiVerb::kDump, 0, 0, "\"65536\""},
      {"Ui next 5 frob 1", 0, EUiVerb::kDump, 0, 0, "\"frob\" is not a verb"},
      {"Ui next 5 slide 1 two", 0, EUiVerb::kDump, 0, 0, "\"two\""},
      {"Ui next 5 click", 0, EUiVerb::kDump, 0, 0, "Ui click ID"},
      {"Ui next 5 dump", 0, EUiVerb::kDump, 0, 0, "\"dump\" is no step"},
      {"Ui next 5 page 1", 0, EUiVerb::kDump, 0, 0, "\"page\" is no step"},
      {"Ui next 5 grid 1 2 3 x", 0, EUiVerb::kDump, 0, 0, "\"grid\" is no step"},
      {"Ui next 5 answer yes", 0, EUiVerb::kDump, 0, 0, "\"answer\" is no step"},
      {"Ui next 5 next 6 ok", 0, EUiVerb::kDump, 0, 0, "\"next\" is no step"},
  };
  for (const SNext& c : cases) {
    SCOPED_TRACE(c.text);
    SLine line;
    std::string reason;
    ASSERT_TRUE(tevlor::post::ParseLine(c.text, NoExport, &line, &reason)) << reason;
    SUiLine ui;
    const bool good = tevlor::post::ParseUiLine(line, &ui, &reason);
    // Template 0 is never valid, so the expected ID can double as the mark of a refused row.
    ASSERT_EQ(good, c.templateId != 0) << reason;
    if (!good) {
      EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
      continue;
    }
    EXPECT_EQ(ui.nextTemplate, c.templateId);
    EXPECT_EQ(ui.request.verb, static_cast<int32_t>(c.verb));
    EXPECT_EQ(ui.request.id, c.id);
    EXPECT_EQ(ui.request.number, c.number);
  }
}

// A modal dialog of template 900: a slider (0 to 100), a check box, an
// edit and a list of three; OK keeps what the controls held.
constexpr int32_t kTestTemplate = 900;
class CQueuedDialog : public qv::ui::CDialog {
 public:
  CQueuedDialog() : CDialog(Template()) {}
  // Only OnOK writes these, so the -1 defaults survive a cancel and differ from the 0 that an
  // untouched slider or check box gives on OK. For the list, -1 is also what OK gives with nothing
  // selected.
  struct SValues {
    double slider = -1, check = -1, list = -1;
    std::wstring edit;
  } kept;

 protected:
  // The casts rely on Template() making 101 a trackbar and 104 a list box; change them together.
  // The range and the items must be in place before the queued steps play: slide 101 101 is
  // refused for lying above 100, and select 104 Gamma needs the item to find index 2.
  bool OnInitDialog() override {
    static_cast<qv::ui::CTrackbar*>(Control(101))->SetRange(0, 100);
    auto* list = static_cast<qv::ui::CListBox*>(Control(104));
    for (const wchar_t* item : {L"Alpha", L"Beta", L"Gamma"}) list->AddItem(item);
    return true;
  }
  // Reads the controls before the base class handles OK. The braces follow the field order of
  // SValues, slider, check, list, edit, which is why 104 is read before 103.
  void OnOK() override {
    kept = {Control(101)->Value(), Control(102)->Value(), Control(104)->Value(), Control(103)->GetWindowText()};
    CDialog::OnOK();
  }

 private:
  // Static because the constructor calls it to build the argument of the base class, before the
  // object itself exists.
  static qv::ui::SDialogTemplate Template() {
    using qv::ui::ControlKind;
    qv::ui::SDialogTemplate t;
    t.id = kTestTemplate;
    t.items = {{101, ControlKind::kTrackbar, RECT{10, 10, 210, 36}, L"", 0.0},
               {102, ControlKind::kCheckBox, RECT{10, 40, 110, 60}, L"On", 0.0},
               {103, ControlKind::kEdit, RECT{10, 70, 110, 90}, L"", 0.0},
               {104, ControlKind::kListBox, RECT{120, 40, 220, 120}, L"", 0.0},
               {IDOK, ControlKind::kButton, RECT{10, 130, 80, 150}, L"OK", 0.0},
               {IDCANCEL, ControlKind::kButton, RECT{90, 130, 160, 150}, L"Cancel", 0.0}};
    return t;
  }
};

// Runs the lines as `Ui` lines; false at the first that does not exit 0.
bool Queue(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    SLine line;
    std::string reason;
    tevlor::post::SLineReport report;
    // RunUiLine is reached only with a line that parsed. Steps queued before a failing line stay
    // queued until the fixture's TearDown drops them.
    if (!tevlor::post::ParseLine(text, NoExport, &line, &reason) ||
        tevlor::post::RunUiLine(line, "", &report, &reason) != 0) {
      ADD_FAILURE() << text << ": " << reason;
      return false;
    }
  }
  return true;
}

class PostUiNext : public ::testing::Test {
 protected:
  // Starts from an empty queue, so the showing counts in the tests are exact.
  void SetUp() override { qv::ui::ClearDialogScripts(); }
  void TearDown() override {
    std::string reason;
    // Called for its side effect: it forgets showings no dialog took, so they are not reported in
    // a later test. Its result is ignored because a test may leave some on purpose.
    tevlor::post::UiShowingsTaken(&reason);
    qv::ui::ClearDialogScripts();
  }
};

TEST_F(PostUiNext, AModalDialogPlaysTheQueuedVerbsAsTheUiLinesWouldDriveIt) {
  struct SShowing {
    const char* what;
    std::vector<std::string> lines;
    int result;
    CQueuedDialog::SValues values;  // after OK
  };
  // A repeated check sets the same state and ends at 1, while two clicks toggle the box back to 0.
  // List indexes start at 0, so #1 is Beta. Enter in the edit closes with IDOK without an ok step,
  // and escape closes with IDCANCEL although an ok step follows it. A refused step leaves its
  // control as it was, and the steps after it still play.
  const SShowing cases[] = {
      {"every value, then ok",
       {"Ui next 900 slide 101 37", "Ui next 900 check 102 1", "Ui next 900 type 103 \"a b\"",
        "Ui next 900 select 104 Gamma", "Ui next 900 ok"},
       IDOK, {37, 1, 2, L"a b"}},
      {"a list item by index, a check box set twice, Enter in the edit",
       {"Ui next 900 select 104 #1", "Ui next 900 check 102 1", "Ui next 900 check 102 1", "Ui next 900 key 103 enter"},
       IDOK, {0, 1, 1, L""}},
      {"a click toggles the check box", {"Ui next 900 click 102", "Ui next 900 click 102", "Ui next 900 ok"}, IDOK,
       {0, 0, -1, L""}},
      {"cancel", {"Ui next 900 slide 101 37", "Ui next 900 cancel"}, IDCANCEL, {}},
      {"escape", {"Ui next 900 key 0 escape", "Ui next 900 ok"}, IDCANCEL, {}},
      {"left open: cancelled", {"Ui next 900 slide 101 37"}, IDCANCEL, {}},
      {"a refused value is skipped", {"Ui next 900 slide 101 101", "Ui next 900 select 104 Delta", "Ui next 900 ok"},
       IDOK, {0, 0, -1, L""}},
  };
  for (const SShowing& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Queue(c.lines));
    EXPECT_EQ(qv::ui::ScriptedDialogCount(kTestTemplate), 1u);  // one showing for all the lines
    CQueuedDialog dialog;
    EXPECT_EQ(dialog.DoModal(), c.result);
    // The dialog uses up its showing whole, even when it closes before the last step, as in the
    // escape row.
    EXPECT_EQ(qv::ui::ScriptedDialogCount(kTestTemplate), 0u);
    // For the cancelled rows the expected values are the -1 defaults, which shows that OnOK did
    // not run.
    EXPECT_EQ(dialog.kept.slider, c.values.slider);
    EXPECT_EQ(dialog.kept.check, c.values.check);
    EXPECT_EQ(dialog.kept.list, c.values.list);
    EXPECT_EQ(dialog.kept.edit, c.values.edit);
  }
  std::string reason;
  EXPECT_TRUE(tevlor::post::UiShowingsTaken(&reason)) << reason;
}

// Lines of other templates between them still add to the same showing;
// once a dialog took it, the next line starts a new one.
TEST_F(PostUiNext, LinesAddToTheTemplatesShowingUntilADialogTakesIt) {
  // The two lines for 900 must join one showing although a line for 901 stands between them, and
  // the ok queued next must join it too.
  ASSERT_TRUE(Queue({"Ui next 900 slide 101 20", "Ui next 901 ok", "Ui next 900 type 103 x"}));
  EXPECT_EQ(qv::ui::ScriptedDialogCount(901), 1u);
  ASSERT_TRUE(Queue({"Ui next 900 ok"}));
  EXPECT_EQ(qv::ui::ScriptedDialogCount(kTestTemplate), 1u);
  {
    CQueuedDialog first;
    ASSERT_EQ(first.DoModal(), IDOK);
    EXPECT_EQ(first.kept.slider, 20);
    EXPECT_EQ(first.kept.edit, L"x");
  }
  ASSERT_TRUE(Queue({"Ui next 900 type 103 y", "Ui next 900 ok"}));
  CQueuedDialog second;
  ASSERT_EQ(second.DoModal(), IDOK);
  EXPECT_EQ(second.kept.slider, 0);  // the first showing's steps are not played again
  EXPECT_EQ(second.kept.edit, L"y");
  CQueuedDialog third;
  EXPECT_EQ(third.DoModal(), IDCANCEL);  // nothing queued: cancelled
  // 901's showing is left.
  std::string reason;
  // The reason names both the template and the line that queued the showing, so a script's author
  // can find it.
  EXPECT_FALSE(tevlor::post::UiShowingsTaken(&reason));
  EXPECT_NE(reason.find("template 901"), std::string::npos) << reason;
  EXPECT_NE(reason.find("\"Ui next 901 ok\""), std::string::npos) << reason;
  // Reporting the untaken showing also removed its script, so a later dialog of template 901 would
  // not play it.
  EXPECT_EQ(qv::ui::ScriptedDialogCount(901), 0u);
  EXPECT_TRUE(tevlor::post::UiShowingsTaken(&reason));  // forgotten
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
  // The same verb can fail at two stages: `Ui next 14025x ok` is refused as it is read, with 2,
  // while `Ui next 14025 ok` reads well and fails with 1 because its steps were never taken.
  const SRunCase cases[] = {
      {"Ui dump", 1, "no dialog is open"},
      {"Ui frob", 2, "\"frob\" is not a verb"},
      {"Ui answer yes", 0, nullptr},
      {"Ui next 14025x ok", 2, "\"14025x\" is not a dialog template"},
      {"Ui next 14025 dump", 2, "\"dump\" is no step"},
      // no command shows the dialog
      {"Ui next 14025 ok", 1, "no dialog of template 14025 was shown"},
  };
  for (const SRunCase& c : cases) {
    SCOPED_TRACE(c.line);
    // One run per line, so each exit code belongs to that line alone.
    const auto post = posttest::RunPost(project.Project().string(), project.Settings(), {"--do", c.line, "--json"});
    EXPECT_EQ(post.run.code, c.code) << post.run.err;
    if (c.says != nullptr) {
      EXPECT_NE(post.run.err.find(c.says), std::string::npos) << post.run.err;
    }
  }
}

}  // namespace
