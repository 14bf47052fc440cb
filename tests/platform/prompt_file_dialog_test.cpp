// File dialogs through the prompt sink: scripted paths answer them in
// order, an empty path or no path cancels, and each is logged like a box.
#include <gtest/gtest.h>

#include "platform/win/prompt.h"

namespace {

// The script and the log outlive a single test, so both are emptied before each one; paths left
// unused are dropped afterwards so they can't answer a later dialog.
class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::prompt_clear_file_script();
    qv::prompt_clear_log();
  }
  void TearDown() override { qv::prompt_clear_file_script(); }
};

// Only the open flag varies, which decides the logged caption: "Open" or "Save As". The filter and
// folder are searched for in the log text.
qv::FileDialog Dialog(bool open) {
  qv::FileDialog d;
  d.open = open;
  d.filter = L"(*.kin)|*.kin||";
  d.initialFolder = L"\\projects\\one";
  d.fileName = L"Kinetics.kin";
  return d;
}

TEST_F(FileDialogTest, ScriptedPathsAnswerInOrderAndAnEmptyOneOrNoneCancels) {
  qv::prompt_script_file(L"/data/a.kin");
  qv::prompt_script_file(L"");
  qv::prompt_script_file(L"/data/b.kin");
  std::wstring path = L"kept";
  EXPECT_TRUE(qv::prompt_file_dialog(Dialog(true), &path));
  EXPECT_EQ(path, L"/data/a.kin");
  path = L"kept";
  // The empty path is used up by this dialog, so the next one gets b.kin. Open and save dialogs
  // draw from the same queue.
  EXPECT_FALSE(qv::prompt_file_dialog(Dialog(false), &path));
  EXPECT_EQ(path, L"kept");  // a cancelled dialog leaves the path alone
  EXPECT_TRUE(qv::prompt_file_dialog(Dialog(false), &path));
  EXPECT_EQ(path, L"/data/b.kin");
  EXPECT_FALSE(qv::prompt_file_dialog(Dialog(true), &path));  // nothing queued

  // Cancelled dialogs are logged too, hence four entries for three scripted paths. The last found
  // the queue empty, so it counts as not scripted.
  const std::vector<qv::Prompt> log = qv::prompt_log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].caption, L"Open");
  EXPECT_EQ(log[0].answer, IDOK);
  EXPECT_TRUE(log[0].scripted);
  EXPECT_NE(log[0].text.find(L"(*.kin)|*.kin||"), std::wstring::npos);
  EXPECT_NE(log[0].text.find(L"\\projects\\one"), std::wstring::npos);
  EXPECT_EQ(log[1].caption, L"Save As");
  EXPECT_EQ(log[1].answer, IDCANCEL);
  EXPECT_EQ(log[2].answer, IDOK);
  EXPECT_EQ(log[3].answer, IDCANCEL);
  EXPECT_FALSE(log[3].scripted);
}

TEST_F(FileDialogTest, ClearingTheScriptDropsQueuedPaths) {
  qv::prompt_script_file(L"/data/a.kin");
  qv::prompt_clear_file_script();
  std::wstring path;
  EXPECT_FALSE(qv::prompt_file_dialog(Dialog(true), &path));
  EXPECT_TRUE(path.empty());
}

}  // namespace
