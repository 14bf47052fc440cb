// The help viewer stand-in: a topic shown is recorded in the prompt log,
// with the page the help index beside the help file gives it.
#include "platform/ui/help.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/win/prompt.h"
#include "temp_folder.h"

namespace {

class HelpTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    qv::prompt_clear_log();
  }
  // The help file in the stored form the product's paths have.
  std::wstring HelpFile() const { return stored("Tevlor.chm"); }
  void WriteIndex(const std::string& text) const { std::ofstream(dir_ / "Tevlor.topics") << text; }
  static std::wstring LastText() {
    const auto log = qv::prompt_log();
    return log.empty() ? L"(none)" : log.back().caption + L": " + log.back().text;
  }
};

TEST_F(HelpTest, ATopicIsRecordedWithItsPageFromTheIndex) {
  WriteIndex("# topics\n\n6014 display/length.htm\n6030 goals/goals_dialogs.htm\n");
  EXPECT_EQ(qv::ui::HtmlHelpW(nullptr, HelpFile(), qv::ui::HH_HELP_CONTEXT, 6030), nullptr);
  EXPECT_EQ(LastText(), L"Help: help topic 6030: goals/goals_dialogs.htm");
  qv::ui::HtmlHelpW(nullptr, HelpFile(), qv::ui::HH_HELP_CONTEXT, 77);  // not in the index
  EXPECT_EQ(LastText(), L"Help: help topic 77");
}

TEST_F(HelpTest, WithoutAnIndexTheTopicAloneIsRecorded) {
  qv::ui::HtmlHelpW(nullptr, HelpFile(), qv::ui::HH_HELP_CONTEXT, 6014);
  EXPECT_EQ(LastText(), L"Help: help topic 6014");
  EXPECT_EQ(qv::ui::HelpTopicPage(HelpFile(), 6014), L"");
}

TEST_F(HelpTest, OtherViewerCommandsRecordNothing) {
  qv::ui::HtmlHelpW(nullptr, HelpFile(), qv::ui::HH_DISPLAY_TOPIC, 0);
  EXPECT_TRUE(qv::prompt_log().empty());
}

}  // namespace
