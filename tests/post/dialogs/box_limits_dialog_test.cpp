// The box limits dialog: the six edits' ranges inside the domain with the
// length step as gap, the pair kept apart while editing, the box written
// live, the reset to the domain, OK refused while a text is invalid, and
// Cancel dropping invalid text without a message and leaving the edited
// values in the box.
#include "post/dialogs/CBoxLimitsDlg.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/prompt.h"
#include "post/document/doc_fixture.h"

namespace {

class BoxLimitsDialogTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());  // domain -1..1, -2..2, -3..3 m; lengths in mm to 0.01
    doc_->GetLengthStep(&gap_);
    qv::prompt_clear_log();
  }
  bool Open(CBoxLimitsDlg& dialog) { return dialog.Create(); }
  // Typing into an edit, then leaving it, which commits the text (Enter
  // would be the dialog's OK).
  static bool Enter(CBoxLimitsDlg& dialog, int32_t index, const std::wstring& text) {
    return dialog.Type(CBoxLimitsDlg::kFirstEdit + index, text) && dialog.Edit(index)->Validate() != FALSE;
  }

  double box_[6] = {-0.5, 0.5, -1.0, 1.0, -2.0, 2.0};
  double gap_ = 0.0;
};

TEST_F(BoxLimitsDialogTest, EditsRangeOverTheDomainKeepingTheGap) {
  CBoxLimitsDlg dialog(box_, doc_);
  ASSERT_TRUE(Open(dialog));
  EXPECT_DOUBLE_EQ(dialog.Gap(), gap_);
  ASSERT_GT(gap_, 0.0);
  const double domain[6] = {-1, 1, -2, 2, -3, 3};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    CValueEdit* edit = dialog.Edit(i);
    ASSERT_NE(edit, nullptr);
    EXPECT_DOUBLE_EQ(edit->GetValue(), box_[i]);
    EXPECT_EQ(edit->GetCategory(), 10);
  }
  // A pair's bounds follow its partner's value.
  EXPECT_DOUBLE_EQ(dialog.Edit(0)->GetMin(), domain[0]);
  EXPECT_NEAR(dialog.Edit(0)->GetMax(), 0.5 - gap_, 1e-12);
  EXPECT_NEAR(dialog.Edit(1)->GetMin(), -0.5 + gap_, 1e-12);
  EXPECT_DOUBLE_EQ(dialog.Edit(1)->GetMax(), domain[1]);
  EXPECT_EQ(dialog.Edit(0)->GetText(), L"-500") << "shown in the project's length unit";
  dialog.Cancel();
}

TEST_F(BoxLimitsDialogTest, TypedValuesGoIntoTheBoxAtOnceWithinThePartnersBound) {
  CBoxLimitsDlg dialog(box_, doc_);
  ASSERT_TRUE(Open(dialog));
  ASSERT_TRUE(Enter(dialog, 1, L"200"));  // x max 0.2 m
  EXPECT_DOUBLE_EQ(box_[1], 0.2);
  EXPECT_NEAR(dialog.Edit(0)->GetMax(), 0.2 - gap_, 1e-12) << "the x minimum stays below the new maximum";
  // An x maximum below x minimum plus the gap is held at that bound.
  ASSERT_TRUE(Enter(dialog, 1, L"-800"));
  EXPECT_NEAR(box_[1], -0.5 + gap_, 1e-12);
  ASSERT_TRUE(Enter(dialog, 4, L"-2500"));  // z min
  EXPECT_DOUBLE_EQ(box_[4], -2.5);
  EXPECT_NEAR(dialog.Edit(5)->GetMin(), -2.5 + gap_, 1e-12);
  EXPECT_TRUE(qv::prompt_log().empty());
  // Cancel leaves the edited values in the caller's box.
  dialog.Cancel();
  EXPECT_DOUBLE_EQ(box_[4], -2.5);
}

TEST_F(BoxLimitsDialogTest, ResetRestoresTheDomainAfterEdits) {
  CBoxLimitsDlg dialog(box_, doc_);
  ASSERT_TRUE(Open(dialog));
  Enter(dialog, 0, L"100");
  Enter(dialog, 3, L"300");
  ASSERT_DOUBLE_EQ(box_[0], 0.1);
  ASSERT_TRUE(dialog.Click(CBoxLimitsDlg::kResetButton));
  const double domain[6] = {-1, 1, -2, 2, -3, 3};
  for (int i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(box_[i], domain[i]) << i;
    EXPECT_DOUBLE_EQ(dialog.Edit(i)->GetValue(), domain[i]) << i;
  }
  ASSERT_TRUE(dialog.Ok());
  EXPECT_FALSE(dialog.IsOpen());
  EXPECT_EQ(dialog.Result(), IDOK);
}

TEST_F(BoxLimitsDialogTest, InvalidTextIsAnsweredWhileOpen) {
  CBoxLimitsDlg dialog(box_, doc_);
  ASSERT_TRUE(Open(dialog));
  ASSERT_TRUE(dialog.Type(CBoxLimitsDlg::kFirstEdit + 2, L"abc"));
  EXPECT_TRUE(dialog.Ok());
  EXPECT_TRUE(dialog.IsOpen()) << "OK waits for valid text";
  EXPECT_EQ(qv::prompt_log().size(), 1u);
  EXPECT_DOUBLE_EQ(box_[2], -1.0);
  dialog.Cancel();
}

// Cancel takes the focus first (the text is never read); the close box
// takes it as the window goes (read with the closing flag set): neither
// shows the invalid-value message.
TEST_F(BoxLimitsDialogTest, InvalidTextIsDroppedSilentlyWhileClosing) {
  for (const bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox ? "close box" : "Cancel");
    qv::prompt_clear_log();
    CBoxLimitsDlg dialog(box_, doc_);
    ASSERT_TRUE(Open(dialog));
    ASSERT_TRUE(dialog.Type(CBoxLimitsDlg::kFirstEdit + 3, L"xyz"));
    if (closeBox) dialog.DestroyWindow();
    else dialog.Cancel();
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_TRUE(qv::prompt_log().empty());
    EXPECT_DOUBLE_EQ(box_[3], 1.0);
  }
}

TEST_F(BoxLimitsDialogTest, RefusesToOpenWithoutBoxOrDocument) {
  CBoxLimitsDlg noBox(nullptr, doc_);
  EXPECT_FALSE(noBox.Create());
  CBoxLimitsDlg noDoc(box_, nullptr);
  EXPECT_FALSE(noDoc.Create());
}

}  // namespace
