/*
 * Checks how MessageBoxW is answered without a user: from queued answers first, otherwise by the
 * box's default button, with each box logged. A replaced sink takes over the answering until the
 * previous one is put back. Script and log are shared by the whole process, so the fixture clears
 * them before each test.
 */
#include "platform/win/prompt.h"

#include <gtest/gtest.h>

namespace {

class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::prompt_clear_script();
    qv::prompt_clear_log();
  }
  void TearDown() override { qv::prompt_clear_script(); }
};

TEST_F(PromptTest, DefaultsFollowTheDefaultButton) {
  struct Case {
    UINT type;
    int answer;
  };
  // Modality and icon flags must not affect the answer; only the button set and the default button
  // count.
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_SYSTEMMODAL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},  // no third button: the first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageBoxW(nullptr, L"text", L"caption", c.type), c.answer) << c.type;
  }
  EXPECT_EQ(qv::prompt_log().size(), std::size(cases));
}

TEST_F(PromptTest, ScriptedAnswersInOrderAndLogged) {
  qv::prompt_script_answer(IDCANCEL);
  // If this answer stayed queued, the "Delete?" box would return IDYES instead of IDNO. The OK box
  // falls back to its default, so log[1] is not marked as scripted.
  qv::prompt_script_answer(IDYES);  // not a button of an OK box: dropped
  qv::prompt_script_answer(IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, L"Continue?", L"ZentarTevlor 2007", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxW(nullptr, L"Done", L"ZentarTevlor 2007", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, L"Delete?", nullptr, MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, L"Again?", nullptr, MB_YESNO), IDYES);  // script used up

  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].caption, L"ZentarTevlor 2007");
  EXPECT_EQ(log[0].text, L"Continue?");
  EXPECT_EQ(log[0].type, MB_OKCANCEL);
  EXPECT_TRUE(log[0].scripted);
  EXPECT_FALSE(log[1].scripted);
  EXPECT_EQ(log[2].answer, IDNO);
  EXPECT_FALSE(log[3].scripted);
}

struct RecordingSink : qv::PromptSink {
  int ask(const qv::Prompt& p) override {
    last = p.text;
    return IDRETRY;
  }
  std::wstring last;
};

TEST_F(PromptTest, AnotherSinkCanTakeOver) {
  RecordingSink sink;
  qv::PromptSink* previous = qv::set_prompt_sink(&sink);
  EXPECT_EQ(MessageBoxW(nullptr, L"disk full", L"c", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(sink.last, L"disk full");
  // The sink is a local object, so it must be unhooked before the test returns.
  qv::set_prompt_sink(previous);
  EXPECT_EQ(MessageBoxW(nullptr, L"disk full", L"c", MB_RETRYCANCEL), IDRETRY);  // default
  // The box answered by the other sink is logged as well.
  EXPECT_EQ(qv::prompt_log().size(), 2u);
}

}  // namespace
