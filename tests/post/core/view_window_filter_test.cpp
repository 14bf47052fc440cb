// The filter of the view windows' messages: a busy document swallows them,
// a press on the colour bar starts its drag and is swallowed, and a press
// at the position of the last handled one passes without being handled.
#include <gtest/gtest.h>

#include "platform/ui/message_queue.h"
#include "post/core/App.h"
#include "post/core/HandleEvents.h"
#include "post/core/ViewEvents.h"
#include "post/core/sink_fixture.h"
#include "post/document/cdoc.h"
#include "post/render/ModelView.h"

namespace {

using namespace sinkfakes;

LPARAM At(int x, int y) { return static_cast<LPARAM>((y << 16) | x); }

class ViewWindowFilterTest : public SinkFixture {
 protected:
  void SetUp() override {
    SinkFixture::SetUp();
    ForgetLastViewPress();
    ConnectAppSink();
    OpenActiveDoc();
    postDoc_ = MakePostDoc(part, defaultConfig);
    ASSERT_NE(postDoc_, nullptr);
    window_ = reinterpret_cast<HWND>(view1.window);
    swViewEvents* const* sink = viewWindows.find(window_);
    ASSERT_NE(sink, nullptr);
    sink_ = *sink;
    doc_ = dynamic_cast<CDoc*>(postDoc_);
    ASSERT_NE(doc_, nullptr);
    if (sink_->modelView == nullptr) sink_->modelView = doc_->FindView(&view1);
    ASSERT_NE(sink_->modelView, nullptr);
  }
  void TearDown() override {
    if (postDoc_) postDoc_->Release();
    ForgetLastViewPress();
    SinkFixture::TearDown();
  }

  IPostDoc* postDoc_ = nullptr;
  CDoc* doc_ = nullptr;
  HWND window_ = nullptr;
  swViewEvents* sink_ = nullptr;
};

TEST_F(ViewWindowFilterTest, ABusyDocumentSwallowsClicksMovesWheelAndScroll) {
  doc_->m_busy = 1;
  for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE, WM_MOUSEWHEEL, WM_VSCROLL, WM_KEYUP})
    EXPECT_EQ(ViewWindowFilter(window_, message, 0, At(5, 5)), 0) << message;
  doc_->m_busy = 0;
  for (UINT message : {WM_LBUTTONUP, WM_MOUSEMOVE, WM_MOUSEWHEEL, WM_VSCROLL})
    EXPECT_EQ(ViewWindowFilter(window_, message, 0, At(5, 5)), 1) << message;
}

TEST_F(ViewWindowFilterTest, APressOnTheBarDragsItAndTheSamePressAgainPasses) {
  CColorBar& bar = sink_->modelView->m_colorBar;
  bar.counts[CColorBar::kContours] = 1;
  bar.left = 10;
  bar.top = 10;
  EXPECT_EQ(ViewWindowFilter(window_, WM_LBUTTONDOWN, 1, At(15, 50)), 0);
  EXPECT_EQ(sink_->dragging, 1);
  // The move with the button held carries the bar along.
  EXPECT_EQ(ViewWindowFilter(window_, WM_MOUSEMOVE, 1, At(25, 70)), 0);
  EXPECT_EQ(bar.left, 20);
  EXPECT_EQ(bar.top, 30);
  EXPECT_EQ(ViewWindowFilter(window_, WM_LBUTTONUP, 0, At(25, 70)), 1);
  EXPECT_EQ(sink_->dragging, 0);
  // The same press as the last handled one is passed on unhandled.
  bar.left = 10;
  bar.top = 10;
  EXPECT_EQ(ViewWindowFilter(window_, WM_LBUTTONDOWN, 1, At(15, 50)), 1);
  EXPECT_EQ(sink_->dragging, 0);
  // Off the bar a press passes to the document.
  EXPECT_EQ(ViewWindowFilter(window_, WM_LBUTTONDOWN, 1, At(200, 50)), 1);
}

TEST_F(ViewWindowFilterTest, AWindowWithoutASinkPassesEverything) {
  EXPECT_EQ(ViewWindowFilter(reinterpret_cast<HWND>(0x7777), WM_LBUTTONDOWN, 1, At(1, 1)), 1);
}

}  // namespace
