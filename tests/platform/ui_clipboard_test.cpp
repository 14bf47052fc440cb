// The clipboard as a scripted prompt.
#include "platform/ui/clipboard.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Exercises one clipboard from two sides: the script's functions, which read and set the text
// without opening anything, and the Win32-style calls, which need the calling thread to hold the
// clipboard open. The text and the hold outlast a test, so the fixture releases and clears them
// around each one.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { qv::ui::clear_clipboard(); }
  void TearDown() override {
    // Closing comes first, so a test stopped by a failed ASSERT while holding the clipboard does
    // not pass its hold on; when nothing is open the call merely returns FALSE.
    CloseClipboard();
    qv::ui::clear_clipboard();
  }
};

TEST_F(ClipboardTest, TextSetByTheScriptIsReadThroughTheOpenClipboard) {
  EXPECT_FALSE(qv::ui::clipboard_text().has_value());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  qv::ui::set_clipboard_text(L"12.5\t3,75");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(2 /* CF_BITMAP */));

  EXPECT_FALSE(qv::ui::GetClipboardTextData(CF_TEXT).has_value());  // not open
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(OpenClipboard(nullptr));  // again by the same thread
  EXPECT_EQ(qv::ui::GetClipboardTextData(CF_TEXT), std::wstring(L"12.5\t3,75"));
  EXPECT_FALSE(qv::ui::GetClipboardTextData(2).has_value());
  EXPECT_TRUE(CloseClipboard());
  // Opening twice by one thread does not nest: the single close above released the clipboard, so
  // this one finds nothing to close.
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(qv::ui::clipboard_text(), std::wstring(L"12.5\t3,75"));  // reading keeps it
}

TEST_F(ClipboardTest, AnEmptyTextIsStillAText) {
  qv::ui::set_clipboard_text(L"");
  EXPECT_EQ(qv::ui::clipboard_text(), std::wstring());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Emptying differs from setting an empty text: afterwards clipboard_text() has no value at all,
  // where L"" gave an empty string.
  EXPECT_TRUE(EmptyClipboard());
  CloseClipboard();
  EXPECT_FALSE(qv::ui::clipboard_text().has_value());
}

TEST_F(ClipboardTest, OneThreadAtATime) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  std::thread other([] {
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_FALSE(CloseClipboard());
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_FALSE(qv::ui::SetClipboardTextData(L"theirs"));
  });
  // The join comes while this thread still holds the clipboard, so the refusals above depend on
  // ownership and not on timing.
  other.join();
  EXPECT_TRUE(qv::ui::SetClipboardTextData(L"mine"));
  EXPECT_TRUE(CloseClipboard());
  std::thread after([] {
    EXPECT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(qv::ui::GetClipboardTextData(CF_UNICODETEXT), std::wstring(L"mine"));
    EXPECT_TRUE(CloseClipboard());
  });
  after.join();
}

}  // namespace
