// The headless control model: states, messages through the pump, the
// picture, the trackbar's geometry, scripted dialogs, and the GDI drawing
// the controls paint with.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/gdi_drawing.h"
#include "platform/ui/controls.h"

namespace {

using namespace qv::ui;

// Records what reaches its handler and paints itself in one colour.
class CRecordingControl : public CControl {
 public:
  // The rectangle is in the parent's coordinates: 10 to 50 and 20 to 40 make a client area 40 wide
  // and 20 high.
  CRecordingControl() : CControl(7, ControlKind::kButton, RECT{10, 20, 50, 40}) {}
  std::vector<UINT> messages;
  int paints = 0;
  COLORREF colour = RGB(10, 200, 30);

 protected:
  // Only messages delivered here are listed. Paints arrive through OnPaint and are counted apart,
  // so a test can compare the list exactly even when the pump also painted.
  LRESULT OnMessage(UINT message, WPARAM, LPARAM) override {
    messages.push_back(message);
    return 0;
  }
  void OnPaint(HDC dc) override {
    ++paints;
    // Filling the whole client area lets a test read any pixel, up to the last corner, to see
    // whether the picture was painted at the current size.
    const RECT client = ClientRect();
    FillSolidRect(dc, &client, colour);
  }
};

class ControlsTest : public ::testing::Test {
 protected:
  // The queue is shared by all controls, so it is emptied on both sides of a test; a message left
  // behind would otherwise be pumped in the next one.
  void SetUp() override { clear_queue(); }
  void TearDown() override {
    clear_queue();
    ClearDialogScript();
  }
};

TEST_F(ControlsTest, AControlKeepsItsStatesAndItsClientIsItsSize) {
  CRecordingControl control;
  EXPECT_EQ(control.Id(), 7);
  EXPECT_EQ(control.Kind(), ControlKind::kButton);
  control.SetCaption(L"Apply");
  control.SetValue(2.5);
  EXPECT_EQ(control.Caption(), L"Apply");
  EXPECT_EQ(control.Value(), 2.5);
  // The client rectangle starts at 0,0, so right and bottom are the width and height: 50 - 10 = 40
  // and 40 - 20 = 20.
  const RECT client = control.ClientRect();
  EXPECT_EQ(client.right, 40);
  EXPECT_EQ(client.bottom, 20);
  control.Move(RECT{0, 0, 64, 8});
  EXPECT_EQ(control.ClientRect().right, 64);
  // Move changes the rectangle at once, but the picture is checked only after the pump has painted
  // it. At 64 by 8 the last pixel is (63, 7), and x = 64 is already outside.
  pump();
  EXPECT_EQ(control.PixelAt(63, 7), control.colour);  // the picture follows the size
  EXPECT_EQ(control.PixelAt(64, 7), CLR_INVALID);
}

TEST_F(ControlsTest, MessagesPostedToTheControlArriveThroughThePump) {
  CRecordingControl control;
  // Pumping and then clearing drops whatever the construction caused, so the list compared at the
  // end holds just the two posted messages.
  pump();
  control.messages.clear();
  ASSERT_TRUE(PostMessageW(control.Window(), WM_LBUTTONDOWN, 0, PointParam(3, 4)));
  ASSERT_TRUE(PostMessageW(control.Window(), WM_KEYDOWN, 'A', 0));
  // Posting only queues: the handler sees nothing until the pump runs, and then gets the messages
  // in the order they were posted.
  EXPECT_TRUE(control.messages.empty());
  pump();
  EXPECT_EQ(control.messages, (std::vector<UINT>{WM_LBUTTONDOWN, WM_KEYDOWN}));
}

TEST_F(ControlsTest, ADisabledOrHiddenControlGetsNoInputButStillPaints) {
  // Round 0 disables the control and round 1 hides it. Each round has a fresh control, so the two
  // states are never combined.
  for (int hidden = 0; hidden < 2; ++hidden) {
    CRecordingControl control;
    pump();
    control.messages.clear();
    if (hidden != 0)
      control.Show(false);
    else
      control.Enable(false);
    PostMessageW(control.Window(), WM_LBUTTONDOWN, 0, PointParam(3, 4));
    PostMessageW(control.Window(), WM_CHAR, 'x', 0);
    // A focus message is not input in this sense: it still arrives, while the mouse and character
    // messages before it are dropped.
    PostMessageW(control.Window(), WM_SETFOCUS, 0, 0);
    // Taken after Show or Enable but before the pump, because the state change only requests a
    // paint. The count rises by one in the pump, for the hidden control too.
    const int paints = control.paints;
    pump();
    EXPECT_EQ(control.messages, std::vector<UINT>{WM_SETFOCUS}) << hidden;
    EXPECT_EQ(control.paints, paints + 1) << hidden;  // the state change asked for one
  }
}

TEST_F(ControlsTest, InvalidatingTwiceBeforeThePumpPaintsOnce) {
  CRecordingControl control;
  pump();
  // The first pump has already done the paint due from construction, so the difference below comes
  // from the two Invalidate calls alone.
  const int paints = control.paints;
  control.Invalidate();
  control.Invalidate();
  EXPECT_TRUE(control.PaintPending());
  pump();
  EXPECT_EQ(control.paints, paints + 1);
  EXPECT_FALSE(control.PaintPending());
  EXPECT_EQ(control.PixelAt(0, 0), control.colour);
}

TEST_F(ControlsTest, TheTrackbarCountsATickAtEachEndAndOnePerStepBetween) {
  struct Case {
    // The expected count is the two ends plus the steps strictly between them. Every 30 over
    // 0..100 gives 30, 60 and 90, so 3 + 2 = 5; every 100 gives none between, so 2. The empty
    // range 5..5 still counts both ends.
    int32_t min, max, frequency, ticks;
  } cases[] = {{0, 100, 10, 11}, {0, 100, 1, 101}, {0, 100, 30, 5}, {0, 100, 100, 2}, {5, 5, 1, 2}};
  for (const Case& c : cases) {
    CTrackbar bar(1, RECT{0, 0, 200, 40});
    bar.Send(TBM_SETRANGEMIN, 0, c.min);
    bar.Send(TBM_SETRANGEMAX, 0, c.max);
    bar.Send(TBM_SETTICFREQ, static_cast<WPARAM>(c.frequency));
    EXPECT_EQ(bar.Send(TBM_GETNUMTICS), c.ticks) << c.min << ".." << c.max << " every " << c.frequency;
  }
  CTrackbar bar(1, RECT{0, 0, 200, 40});
  RECT channel{}, thumb{};
  // The control writes its answer through the LPARAM, which carries the address of a RECT that
  // must stay alive during the call.
  bar.Send(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  bar.Send(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  // The channel is inset by 8 on each side of the 200 wide bar, which gives 8 and 200 - 8 = 192.
  EXPECT_EQ(channel.left, 8);
  EXPECT_EQ(channel.right, 192);
  // The thumb is taller than the channel and sticks out both above and below it.
  EXPECT_LT(thumb.top, channel.top);
  EXPECT_GT(thumb.bottom, channel.bottom);
}

TEST_F(ControlsTest, ScriptedDialogsAnswerInOrderThenCancel) {
  // Answers are scripted before the prompts run, and each prompt uses one up. With none left a
  // prompt returns false, as a cancelled dialog would, and does not wait.
  ScriptValue(4.5);
  ScriptColor(RGB(1, 2, 3));
  double value = 0.0;
  COLORREF colour = 0;
  EXPECT_TRUE(PromptValue(L"Value", L"T", &value));
  EXPECT_EQ(value, 4.5);
  EXPECT_TRUE(PromptColor(&colour));
  EXPECT_EQ(colour, RGB(1, 2, 3));
  // A value other than the scripted 4.5 shows that a cancelled prompt leaves the caller's variable
  // untouched.
  value = 9.0;
  EXPECT_FALSE(PromptValue(L"Value", L"T", &value));
  EXPECT_EQ(value, 9.0);
  EXPECT_FALSE(PromptColor(&colour));
}

// --- GDI drawing ---

class GdiDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 64;
    // A negative height makes the bitmap top-down, so row 0 is the top row and y grows downwards
    // as in the drawing calls.
    info.bmiHeader.biHeight = -32;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The object selected before is kept so that TearDown can put it back; the white fill then
    // gives the tests a known background to compare with.
    previous_ = SelectObject(dc_, bitmap_);
    const RECT all{0, 0, 64, 32};
    FillSolidRect(dc_, &all, RGB(255, 255, 255));
  }
  void TearDown() override {
    // The bitmap must leave the DC before it is deleted, since GDI does not delete an object that
    // is still selected.
    SelectObject(dc_, previous_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

TEST_F(GdiDrawingTest, ALineEndsBeforeItsLastPointInThePensColour) {
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(200, 0, 0));
  SelectObject(dc_, pen);
  // LineTo starts at the current position set here and leaves out its end point: from x = 2 to 10
  // the inked pixels are 2 to 9. The vertical line below keeps the same rule, inking y = 0 to 3.
  MoveToEx(dc_, 2, 5, nullptr);
  ASSERT_TRUE(LineTo(dc_, 10, 5));
  EXPECT_EQ(GetPixel(dc_, 2, 5), RGB(200, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 9, 5), RGB(200, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 10, 5), RGB(255, 255, 255));
  MoveToEx(dc_, 20, 0, nullptr);
  LineTo(dc_, 20, 4);
  EXPECT_EQ(GetPixel(dc_, 20, 3), RGB(200, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 20, 4), RGB(255, 255, 255));
  EXPECT_FALSE(DeleteObject(pen));  // still selected
}

TEST_F(GdiDrawingTest, TextIsDrawnInTheTextColourWhereTheAlignmentPutsIt) {
  LOGFONTW font{};
  font.lfHeight = 12;
  HFONT made = CreateFontIndirectW(&font);
  // The font must be selected before the text is measured, because the extent is that of the DC's
  // current font.
  HGDIOBJ before = SelectObject(dc_, made);
  SetTextColor(dc_, RGB(0, 0, 255));
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc_, L"88", 2, &size));
  EXPECT_GT(size.cx, 4);
  // Bottom-centred on (32, 30): inked pixels only left and right of 32 by
  // half the width, and above row 30.
  SetTextAlign(dc_, TA_BOTTOM | TA_CENTER);
  ASSERT_TRUE(TextOutW(dc_, 32, 30, L"88", 2));
  int inked = 0, outside = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      // Only pixels in exactly the text colour count as ink, which leaves out the white
      // background.
      if (GetPixel(dc_, x, y) != RGB(0, 0, 255)) continue;
      ++inked;
      // One pixel of slack is allowed on each side. With a width of 14, for example, ink may lie
      // from 32 - 7 - 1 = 24 to 32 + 7 + 1 = 40; row 30 itself must stay free because the bottom
      // alignment ends the text above it.
      if (x < 32 - size.cx / 2 - 1 || x > 32 + size.cx / 2 + 1 || y >= 30) ++outside;
    }
  // Without this check, a call that drew nothing would pass, as no pixel could then be outside.
  EXPECT_GT(inked, 10);
  EXPECT_EQ(outside, 0);
  // The earlier font goes back first, so that the made one is no longer selected when it is
  // deleted.
  SelectObject(dc_, before);
  DeleteObject(made);
}

TEST_F(GdiDrawingTest, ARaisedEdgeIsLightAtTheTopLeftAndDarkAtTheBottomRight) {
  // Right and bottom are exclusive, so the last column of this rectangle is 19 and its last row is
  // 15; those are the pixels read below.
  RECT r{4, 4, 20, 16};
  ASSERT_TRUE(DrawEdge(dc_, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE));
  EXPECT_EQ(GetPixel(dc_, 10, 4), kEdgeLight);
  EXPECT_EQ(GetPixel(dc_, 10, 15), kEdgeDarkShadow);
  EXPECT_EQ(GetPixel(dc_, 19, 10), kEdgeDarkShadow);
  EXPECT_EQ(GetPixel(dc_, 10, 10), kEdgeFace);
  // A sunken edge swaps the sides: shadow at the top, highlight at the bottom. Without BF_MIDDLE
  // the inside keeps the white of SetUp.
  RECT sunken{30, 4, 50, 16};
  DrawEdge(dc_, &sunken, EDGE_SUNKEN, BF_RECT);
  EXPECT_EQ(GetPixel(dc_, 40, 4), kEdgeShadow);
  EXPECT_EQ(GetPixel(dc_, 40, 15), kEdgeHighlight);
  EXPECT_EQ(GetPixel(dc_, 40, 10), RGB(255, 255, 255));  // no middle asked
}

}  // namespace
