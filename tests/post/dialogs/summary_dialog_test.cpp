// The results summary dialog and the level value dialog. The summary: the
// text shown, Save writing it with CR LF line ends under the chosen name,
// the replace question before an existing file is overwritten (refused:
// the old file untouched), a file that cannot be written reported and
// nothing left behind, a cancelled file dialog writing nothing. The level
// value: both bounds accepted, a value outside them refused with text 53
// and both bounds, an unparsable text refused with the invalid-value
// message; after a refusal the text is selected and the dialog open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "post/dialogs/CSummaryDialog.h"
#include "post/dialogs/CValueEntryDialog.h"
#include "post/dialogs/post_texts.h"
#include "post/document/doc_fixture.h"

namespace {

namespace fs = std::filesystem;
using qv::ui::SDialogStep;

class SummaryDialog : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());
    qv::prompt_clear_log();
    qv::prompt_clear_script();
    qv::prompt_clear_file_script();
  }
  void TearDown() override {
    qv::prompt_clear_script();
    qv::prompt_clear_file_script();
    DocTest::TearDown();
  }
  std::string Target() const { return folder_ + "/summary.txt"; }
  bool Asked(const std::wstring& fragment) const {
    for (const qv::Prompt& p : qv::prompt_log())
      if (p.text.find(fragment) != std::wstring::npos) return true;
    return false;
  }
  posttest::CPostTexts texts_;
};

TEST_F(SummaryDialog, SaveWritesTheTextWithCrLfLineEnds) {
  CSummaryDialog dialog(doc_, L"Iterations \t12\nFluid \tWater\n");
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(dialog.Control(CSummaryDialog::kText)->Caption(), dialog.Text());
  qv::prompt_script_file(qv::to_stored_path(Target()));
  ASSERT_TRUE(dialog.Click(CSummaryDialog::kSaveButton));
  EXPECT_EQ(Read("summary.txt"), "Iterations \t12\r\nFluid \tWater\r\n");
  EXPECT_TRUE(dialog.IsOpen());
  // The file dialog offered the name, the folder and the filter.
  const auto log = qv::prompt_log();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.front().text.find(LoadPostString(CSummaryDialog::kFileNameText) + L".txt"), std::wstring::npos);
  EXPECT_NE(log.front().text.find(L"*.TXT"), std::wstring::npos);
}

TEST_F(SummaryDialog, AnExistingFileIsReplacedOnlyAfterTheUserAgrees) {
  struct Case {
    const char* what;
    int answer;  // 0: no answer, the default (No)
    std::string content;
  } cases[] = {{"no answer", 0, "old\n"}, {"No", IDNO, "old\n"}, {"Yes", IDYES, "new\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(Target()) << "old\n";
    CSummaryDialog dialog(doc_, L"new\n");
    ASSERT_TRUE(dialog.Create());
    qv::prompt_clear_log();
    qv::prompt_script_file(qv::to_stored_path(Target()));
    if (c.answer != 0) qv::prompt_script_answer(c.answer);
    dialog.Click(CSummaryDialog::kSaveButton);
    EXPECT_TRUE(Asked(LoadPostString(375)));
    EXPECT_EQ(Read("summary.txt"), c.content);
  }
}

TEST_F(SummaryDialog, AFileThatCannotBeWrittenIsReportedAndNothingIsLeft) {
  std::ofstream(folder_ + "/plain") << "x";
  fs::create_directories(folder_ + "/taken/inside");
  struct Case {
    const char* what;
    std::string target;
  } cases[] = {{"a folder that is a file", folder_ + "/plain/summary.txt"},
               {"a name that is a folder", folder_ + "/taken"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv::prompt_clear_log();
    CSummaryDialog dialog(doc_, L"text\n");
    ASSERT_TRUE(dialog.Create());
    qv::prompt_script_file(qv::to_stored_path(c.target));
    dialog.Click(CSummaryDialog::kSaveButton);
    EXPECT_TRUE(Asked(L"' " + LoadPostString(294)));
    EXPECT_TRUE(dialog.IsOpen());
  }
  // No temporary file is left behind, and the folder keeps what it held.
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_NE(entry.path().filename().string().rfind("taken.", 0), 0u) << entry.path();
  EXPECT_TRUE(fs::exists(folder_ + "/taken/inside"));
}

TEST_F(SummaryDialog, ACancelledFileDialogWritesNothing) {
  CSummaryDialog dialog(doc_, L"text\n");
  ASSERT_TRUE(dialog.Create());
  dialog.Click(CSummaryDialog::kSaveButton);
  EXPECT_FALSE(Exists("summary.txt"));
  EXPECT_TRUE(dialog.IsOpen());
}

// Numbers parsed and printed plainly, for the level value dialog.
class PlainOwner : public IValueEntryOwner {
 public:
  explicit PlainOwner(CDoc* doc) : doc_(doc) {}
  bool ParseValueText(const std::wstring& text, double* value) override {
    wchar_t* end = nullptr;
    *value = std::wcstod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == 0;
  }
  std::wstring PrintValueText(double value) override { return L"<" + std::to_wstring(static_cast<int>(value)) + L">"; }
  CDoc* GetValueDoc() override { return doc_; }

 private:
  CDoc* doc_;
};

TEST_F(SummaryDialog, TheLevelValueTakesBothBoundsAndRefusesTheRest) {
  PlainOwner owner(doc_);
  struct Case {
    const char* text;
    int result;
    double value;
    const wchar_t* message;  // a fragment of the message shown; null: none
  } cases[] = {
      {"10", IDOK, 10.0, nullptr},
      {"20", IDOK, 20.0, nullptr},
      {"15.5", IDOK, 15.5, nullptr},
      {"20.001", IDCANCEL, 0.0, L"<10>"},
      {"9", IDCANCEL, 0.0, L"<20>"},
      {"abc", IDCANCEL, 0.0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    qv::prompt_clear_log();
    CValueEntryDialog dialog;
    dialog.m_dMin = 10.0;
    dialog.m_dMax = 20.0;
    dialog.m_pOwner = &owner;
    dialog.m_strText = L"12";
    qv::ui::ScriptDialog(CValueEntryDialog::kTemplate,
                         {SDialogStep::Type(CValueEntryDialog::kEdit, qv::from_utf8(c.text)), SDialogStep::Ok()});
    EXPECT_EQ(dialog.DoModal(), c.result);
    if (c.result == IDOK) {
      EXPECT_DOUBLE_EQ(dialog.m_dValue, c.value);
      EXPECT_EQ(dialog.m_strText, qv::from_utf8(c.text));
      EXPECT_TRUE(qv::prompt_log().empty());
      continue;
    }
    // Refused: one message, the text selected, the dialog left open until
    // the script ended.
    const auto log = qv::prompt_log();
    ASSERT_EQ(log.size(), 1u);
    if (c.message != nullptr) {
      EXPECT_NE(log[0].text.find(L"<10>"), std::wstring::npos);
      EXPECT_LT(log[0].text.find(L"<10>"), log[0].text.find(L"<20>"));
    } else {
      EXPECT_EQ(log[0].text, doc_->GetInvalidValueText());
    }
    EXPECT_EQ(dialog.SelectionStart(), 0);
    EXPECT_EQ(dialog.SelectionEnd(), -1);
    EXPECT_EQ(dialog.FocusId(), CValueEntryDialog::kEdit);
    EXPECT_EQ(dialog.m_strText, L"12");
  }
}

}  // namespace

namespace {

TEST_F(SummaryDialog, EnlargingTheDialogGrowsTheTextAndMovesTheButtonsWithTheCorner) {
  CSummaryDialog dialog(doc_, L"text\n");
  ASSERT_TRUE(dialog.Create());
  const RECT client = dialog.GetClientRect();
  const int32_t ids[] = {CSummaryDialog::kText, IDOK, CSummaryDialog::kSaveButton, CSummaryDialog::kHelpButton};
  std::vector<RECT> before;
  for (int32_t id : ids) before.push_back(dialog.Control(id)->Position());
  dialog.SetWindowSize(client.right + 100, client.bottom + 50);
  const RECT text = dialog.Control(CSummaryDialog::kText)->Position();
  EXPECT_EQ(text.left, before[0].left);
  EXPECT_EQ(text.top, before[0].top);
  EXPECT_EQ(text.right, before[0].right + 100);
  EXPECT_EQ(text.bottom, before[0].bottom + 50);
  for (size_t i = 1; i < std::size(ids); ++i) {
    SCOPED_TRACE(ids[i]);
    const RECT moved = dialog.Control(ids[i])->Position();
    EXPECT_EQ(moved.left, before[i].left + 100);
    EXPECT_EQ(moved.right, before[i].right + 100);
    EXPECT_EQ(moved.top, before[i].top + 50);
    EXPECT_EQ(moved.bottom, before[i].bottom + 50);
  }
}

}  // namespace
