// The module journal: nothing without QVPOSTJOURNAL, one appended message
// per call with it, and the cut of a message longer than the buffer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "post/core/PostJournal.h"

namespace {

// Points QVPOSTJOURNAL at a private temporary folder, calls PostJournal and reads
// global_qvpost.txt back to see what was appended. The variable belongs to the whole process, so
// it is unset before and after each test, and a test that wants output sets it itself. The last
// test checks the cutting rule on PostJournalText directly, without a file.
class PostJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/post_journal_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    unsetenv("QVPOSTJOURNAL");
  }
  void TearDown() override {
    unsetenv("QVPOSTJOURNAL");
    std::filesystem::remove_all(folder_);
  }
  std::string journal_path() const { return folder_ + "/global_qvpost.txt"; }
  // A file that does not exist reads as an empty string, so the tests for no output check
  // existence instead.
  std::string journal() const {
    std::ifstream in(journal_path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string folder_;
};

TEST_F(PostJournalTest, NothingWithoutTheVariable) {
  PostJournal("line %d\n", 1);
  EXPECT_FALSE(std::filesystem::exists(journal_path()));
}

TEST_F(PostJournalTest, EveryCallAppendsOneFormattedMessage) {
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  PostJournal("CApp::docRemoveMenu %s Failed\n", "m_pSldWorks->RemoveMenuPopupItem");
  PostJournal("%d-%d", 7, 8);
  EXPECT_EQ(journal(), "CApp::docRemoveMenu m_pSldWorks->RemoveMenuPopupItem Failed\n7-8");
}

TEST_F(PostJournalTest, AMissingFolderWritesNothingAndDoesNotFail) {
  const std::string missing = folder_ + "/missing";
  setenv("QVPOSTJOURNAL", missing.c_str(), 1);
  PostJournal("lost\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(PostJournalTest, ALongMessageIsCutTo1023CharactersAndANewline) {
  setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
  const std::string exact(1023, 'a');
  PostJournal("%s", exact.c_str());
  EXPECT_EQ(journal(), exact);
  // Calls append, so without the removal the 1023 a's would precede the second message.
  std::filesystem::remove(journal_path());
  const std::string longer(5000, 'b');
  PostJournal("%s", longer.c_str());
  EXPECT_EQ(journal(), std::string(1023, 'b') + "\n");
}

TEST(PostJournalText, CutsOnlyWhatDoesNotFitTheBuffer) {
  EXPECT_EQ(PostJournalText(""), "");
  // 1024 characters come back as 1024: the last one gives way to the newline.
  EXPECT_EQ(PostJournalText(std::string(1024, 'c')), std::string(1023, 'c') + "\n");
  EXPECT_EQ(PostJournalText(std::string(1023, 'c')), std::string(1023, 'c'));
}

}  // namespace
