// The common dialogs as scripted prompts: answered by the script of their
// kind or by their default, and named in the prompt log either way.
#include "platform/ui/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/prompt.h"

namespace {

// Scripts and log live outside the fixture, so a script left unused by one test would answer a
// prompt in the next.
class Prompts : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::ui::ClearPromptScripts();
    qv::prompt_clear_log();
  }
  void TearDown() override { qv::ui::ClearPromptScripts(); }
};

TEST_F(Prompts, TheColourDialogTakesTheScriptedColourElseIsCancelled) {
  qv::ui::ScriptColor(RGB(10, 20, 30));
  qv::ui::CColorDialog chosen(RGB(1, 2, 3), qv::ui::CC_ANYCOLOR);
  EXPECT_EQ(chosen.DoModal(), IDOK);
  EXPECT_EQ(chosen.GetColor(), RGB(10, 20, 30));
  // The single scripted colour was used up by the first dialog, so this one is cancelled and keeps
  // its initial colour.
  qv::ui::CColorDialog unanswered(RGB(1, 2, 3));
  EXPECT_EQ(unanswered.DoModal(), IDCANCEL);
  EXPECT_EQ(unanswered.GetColor(), RGB(1, 2, 3));
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].caption, L"Color");
  EXPECT_TRUE(log[0].scripted);
  EXPECT_EQ(log[0].answer, IDOK);
  EXPECT_NE(log[0].text.find(L"R = 10; G = 20; B = 30"), std::wstring::npos);
  EXPECT_FALSE(log[1].scripted);
  EXPECT_EQ(log[1].answer, IDCANCEL);
}

TEST_F(Prompts, FoldersAndBoxesTakeTheirOwnAnswers) {
  // The answer is scripted before the path, yet the folder prompt comes first: each kind draws on
  // its own script, so kYes waits for the message box.
  qv::ui::ScriptAnswer(qv::ui::EPromptAnswer::kYes);
  qv::ui::ScriptPath(L"/tmp/out");
  std::wstring folder;
  EXPECT_TRUE(qv::ui::PromptFolder(L"Frames", L"/tmp", &folder));
  EXPECT_EQ(folder, L"/tmp/out");
  EXPECT_EQ(MessageBoxW(nullptr, L"Replace?", L"Tevlor", MB_YESNO | MB_DEFBUTTON2), IDYES);
  // No answer is left, so the default button decides: MB_DEFBUTTON2 of Yes/No is No.
  EXPECT_EQ(MessageBoxW(nullptr, L"Replace?", L"Tevlor", MB_YESNO | MB_DEFBUTTON2), IDNO);  // the default
  EXPECT_FALSE(qv::ui::PromptFolder(L"Frames", L"/tmp", &folder));
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].caption, L"Browse for Folder");
  // Entries run folder, box, box, folder; the last is the folder prompt that found no path.
  EXPECT_FALSE(log[3].scripted);
}

TEST_F(Prompts, ClearingForgetsEveryKind) {
  qv::ui::ScriptColor(RGB(1, 1, 1));
  qv::ui::ScriptValue(4.0);
  qv::ui::ScriptAnswer(qv::ui::EPromptAnswer::kOk);
  qv::ui::ScriptPath(L"/x");
  qv::ui::ClearPromptScripts();
  COLORREF colour = 0;
  double value = 0.0;
  std::wstring path;
  EXPECT_FALSE(qv::ui::PromptColor(&colour));
  EXPECT_FALSE(qv::ui::PromptValue(L"", L"", &value));
  EXPECT_FALSE(qv::ui::PromptFolder(L"", L"", &path));
  // The second button of OK/Cancel is Cancel, so a kOk that survived the clearing would show up as
  // IDOK.
  EXPECT_EQ(MessageBoxW(nullptr, L"?", L"T", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
}

}  // namespace
