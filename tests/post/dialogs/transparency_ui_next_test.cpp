// The model transparency command's modal dialog answered by the steps the
// `Ui next` lines of `tevlor post` queue for its template: the slider's
// position applied on OK as the dialog's own OK applies it, nothing on
// cancel, and the opening value for an OK alone.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "post/document/doc_fixture.h"
#include "host/cli/post_script.h"
#include "host/cli/post_ui_lines.h"
#include "platform/ui/dialogs.h"
#include "post/dialogs/CTransparencyDlg.h"
#include "post/document/cdoc.h"

namespace {

// A `Ui` line of the words of `text` (no quotes), run; its exit code.
int RunUi(const std::string& text, std::string* reason) {
  tevlor::post::SLine line;
  line.text = text;
  line.kind = tevlor::post::ELineKind::kUi;
  std::istringstream words(text);
  std::string word;
  words >> word;  // Ui
  while (words >> word) line.args.push_back({word, "", false});
  tevlor::post::SLineReport report;
  return tevlor::post::RunUiLine(line, "", &report, reason);
}

class TransparencyUiNext : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    qv::ui::ClearDialogScripts();
    doc_ = MakeDoc();
  }
  void TearDown() override {
    std::string reason;
    tevlor::post::UiShowingsTaken(&reason);
    qv::ui::ClearDialogScripts();
    DocTest::TearDown();
  }
};

TEST_F(TransparencyUiNext, TheQueuedSlideAndOkSetTheModelsTransparency) {
  struct SCase {
    const char* what;
    std::vector<std::string> lines;
    double expected;
  } cases[] = {
      {"slid to 30, ok", {"Ui next 14025 slide 14344 30", "Ui next 14025 ok"}, 0.3},
      {"slid to 80, cancelled: the last applied value stays", {"Ui next 14025 slide 14344 80", "Ui next 14025 cancel"},
       0.3},
      {"slid to 0, Enter", {"Ui next 14025 slide 14344 0", "Ui next 14025 key 0 enter"}, 0.0},
      {"ok alone: the opening value", {"Ui next 14025 ok"}, 0.5},
      {"past the slider's end: refused, then ok", {"Ui next 14025 slide 14344 140", "Ui next 14025 ok"}, 0.5},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    for (const std::string& line : c.lines) ASSERT_EQ(RunUi(line, &reason), 0) << line << ": " << reason;
    doc_->SetModelTransparency();
    EXPECT_DOUBLE_EQ(doc_->m_modelTransparency, c.expected);
    EXPECT_EQ(qv::ui::ScriptedDialogCount(CTransparencyDlg::kTemplate), 0u);
  }
  std::string reason;
  EXPECT_TRUE(tevlor::post::UiShowingsTaken(&reason)) << reason;
}

}  // namespace
