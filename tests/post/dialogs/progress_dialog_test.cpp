// The progress dialog: the cancelled flag set by the button and by Cancel
// (the dialog stays open and visible), Reset clearing it, the texts of
// both, Escape swallowed, the low 16 bits of the range, one pending
// message dispatched per poll without waiting.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/message_queue.h"
#include "post/dialogs/CProgressDlg.h"
#include "post/dialogs/post_texts.h"

namespace {

// A control that counts the timer messages it is handed.
class CountingControl : public qv::ui::CControl {
 public:
  CountingControl() : CControl(1, qv::ui::ControlKind::kCustom, RECT{0, 0, 4, 4}) {}
  int delivered = 0;

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_TIMER) ++delivered;
    return CControl::OnMessage(message, wparam, lparam);
  }
};

class ProgressDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_ = std::make_unique<CProgressDlg>(nullptr);
    dialog_->ShowWindow(qv::ui::SW_SHOW);
    qv::ui::pump();
  }
  posttest::CPostTexts texts_;
  std::unique_ptr<CProgressDlg> dialog_;
};

TEST_F(ProgressDialog, CancelSetsTheFlagAndShowsItsTextWhileTheDialogStays) {
  ASSERT_TRUE(dialog_->IsOpen());
  EXPECT_FALSE(dialog_->IsCancelled());
  // The button, and the caller's Cancel.
  for (const bool byButton : {true, false}) {
    SCOPED_TRACE(byButton ? "button" : "Cancel()");
    dialog_->Reset();
    EXPECT_EQ(dialog_->StatusText(), LoadPostString(CProgressDlg::kResetText));
    EXPECT_FALSE(dialog_->IsCancelled());
    if (byButton)
      EXPECT_TRUE(dialog_->Click(IDCANCEL));
    else
      dialog_->Cancel();
    EXPECT_TRUE(dialog_->IsCancelled());
    EXPECT_EQ(dialog_->StatusText(), LoadPostString(CProgressDlg::kCancelText));
    EXPECT_TRUE(dialog_->IsVisible());
  }
  EXPECT_NE(LoadPostString(CProgressDlg::kCancelText), LoadPostString(CProgressDlg::kResetText));
}

TEST_F(ProgressDialog, EscapeNeitherCancelsNorCloses) {
  EXPECT_TRUE(dialog_->Key(0, qv::ui::VK_ESCAPE));
  EXPECT_TRUE(dialog_->Key(CProgressDlg::kStatusLine, qv::ui::VK_ESCAPE));
  EXPECT_FALSE(dialog_->IsCancelled());
  EXPECT_TRUE(dialog_->IsVisible());
}

TEST_F(ProgressDialog, TheRangeKeepsTheLow16BitsOfEachBound) {
  struct Case {
    int low, high, wantLow, wantHigh;
  } cases[] = {{0, 1000, 0, 1000}, {0, 65535, 0, 65535}, {0, 65536, 0, 0}, {1, 70000, 1, 70000 - 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.high);
    dialog_->SetRange(7, 9);
    const LRESULT previous = dialog_->SetRange(c.low, c.high);
    EXPECT_EQ(previous, (9 << 16) | 7);
    EXPECT_EQ(dialog_->RangeLow(), c.wantLow);
    EXPECT_EQ(dialog_->RangeHigh(), c.wantHigh);
  }
  dialog_->SetPos(42);
  EXPECT_EQ(dialog_->Position(), 42);
}

TEST_F(ProgressDialog, EachPollDispatchesOnePendingMessageAndNeverWaits) {
  CountingControl target;
  for (int i = 0; i < 2; ++i) PostMessageW(target.Window(), WM_TIMER, 0, 0);
  EXPECT_FALSE(dialog_->IsCancelled());
  EXPECT_EQ(target.delivered, 1);
  dialog_->SetStatusText(L"working");
  EXPECT_EQ(target.delivered, 2);
  EXPECT_EQ(dialog_->StatusText(), L"working");
  // An empty queue: the answer comes at once.
  EXPECT_FALSE(dialog_->IsCancelled());
  EXPECT_EQ(target.delivered, 2);
}

}  // namespace
