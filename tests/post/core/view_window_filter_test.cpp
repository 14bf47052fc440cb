// The filter of the view windows' messages: a busy document swallows them,
// a press on the colour bar starts its drag and is swallowed, a press on a
// range marker drags the range's end, and a press at the position of the
// last handled one passes without being handled. The host view's slots
// around a repaint.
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

// A bar with a valid range whose markers can be dragged: the top marker
// lies at y = top + 17 (between top + 15 and top + 20, no text height), to
// the right of the strip.
void MarkersReady(CColorBar& bar, CDoc* doc, CModelView* view) {
  bar.Attach(doc, view);
  bar.counts[CColorBar::kContours] = 1;
  bar.paletteShown = 1;
  bar.textHeight = 0;
  bar.left = 10;
  bar.top = 10;
  bar.width = 100;
}

TEST_F(ViewWindowFilterTest, ATopMarkerDraggedAndReleasedLowersTheMaximumUntilAPressOffTheBar) {
  CModelView* view = sink_->modelView;
  CColorBar& bar = view->m_colorBar;
  MarkersReady(bar, doc_, view);
  const int markerX = 10 + 20 + 10 + 5, markerY = 10 + 17;
  EXPECT_EQ(ViewWindowFilter(window_, WM_LBUTTONDOWN, 1, At(markerX, markerY)), 0);
  ASSERT_EQ(bar.rangeEditActive, 1);
  EXPECT_EQ(bar.topArrowSelected, 1);
  EXPECT_EQ(sink_->dragging, 1);
  EXPECT_EQ(bar.left, 10) << "a marker drag does not move the bar";
  bar.editedMinimum = 0.0;
  bar.editedMaximum = 100.0;
  // 20 pixels down over a strip of 200: a tenth of the range.
  const int redraws = part.redraws;
  EXPECT_EQ(ViewWindowFilter(window_, WM_MOUSEMOVE, 1, At(markerX, markerY + 20)), 0);
  EXPECT_EQ(bar.dragOffset, 20);
  EXPECT_DOUBLE_EQ(bar.dragDelta, 10.0);
  EXPECT_GT(part.redraws, redraws);
  EXPECT_EQ(ViewWindowFilter(window_, WM_LBUTTONUP, 0, At(markerX, markerY + 20)), 1);
  EXPECT_DOUBLE_EQ(bar.editedMaximum, 90.0);
  EXPECT_EQ(bar.dragOffset, 0);
  EXPECT_EQ(bar.rangeEditActive, 1) << "the range edit outlasts the release";
  // A drag that would take the maximum below the minimum is refused.
  EXPECT_EQ(ViewWindowFilter(window_, WM_MOUSEMOVE, 1, At(markerX, markerY + 400)), 0);
  EXPECT_EQ(bar.dragOffset, 0);
  // A press off the bar ends the edit without applying it.
  EXPECT_EQ(ViewWindowFilter(window_, WM_LBUTTONDOWN, 1, At(400, 300)), 0);
  EXPECT_EQ(bar.rangeEditActive, 0);
  EXPECT_EQ(sink_->dragging, 0);
}

TEST_F(ViewWindowFilterTest, MarkersCannotBeDraggedWhileTheBarIsSwitchedOff) {
  CModelView* view = sink_->modelView;
  CColorBar& bar = view->m_colorBar;
  MarkersReady(bar, doc_, view);
  view->m_colorBarShown = 0;
  // The press on the marker goes to the document.
  EXPECT_EQ(ViewWindowFilter(window_, WM_LBUTTONDOWN, 1, At(10 + 20 + 10 + 5, 10 + 17)), 1);
  EXPECT_EQ(bar.rangeEditActive, 0);
  EXPECT_EQ(sink_->dragging, 0);
}

TEST_F(ViewWindowFilterTest, ADoubleClickOnTheBarPassesWhileThePaletteCommandIsUnavailable) {
  CColorBar& bar = sink_->modelView->m_colorBar;
  bar.counts[CColorBar::kContours] = 1;
  bar.left = 10;
  bar.top = 10;
  // No results are loaded, so the palette command is off.
  EXPECT_EQ(ViewWindowFilter(window_, WM_LBUTTONDBLCLK, 1, At(15, 50)), 1);
  EXPECT_FALSE(sink_->modelView->IsPalSheetOpen());
}

// The host view's slots around a repaint: 25 is called when 26 answers
// nonzero; after a manipulation (61 nonzero or failing) the first quiet
// repaint refreshes the host view once.
TEST_F(ViewWindowFilterTest, TheRepaintAsksSlot26AndTheManipulationStateDefersTheRefresh) {
  EXPECT_TRUE(sink_->OnRepaint(0));
  EXPECT_EQ(view1.call25, 0);
  view1.query26 = 1;
  EXPECT_TRUE(sink_->OnRepaint(0));
  EXPECT_EQ(view1.call25, 1);
  view1.query26Result = E_FAIL;
  EXPECT_TRUE(sink_->OnRepaint(0));
  EXPECT_EQ(view1.call25, 1) << "a failed query calls nothing";

  const int redraws = part.redraws;
  EXPECT_TRUE(sink_->OnRepaintPost());
  EXPECT_EQ(part.redraws, redraws) << "nothing pending, nothing refreshed";
  view1.manipulation = 1;
  EXPECT_TRUE(sink_->OnRepaintPost());
  view1.manipulation = 0;
  view1.manipulationResult = E_FAIL;
  EXPECT_TRUE(sink_->OnRepaintPost());
  EXPECT_EQ(sink_->redrawPending, 1);
  EXPECT_EQ(part.redraws, redraws);
  view1.manipulationResult = S_OK;
  EXPECT_TRUE(sink_->OnRepaintPost());
  EXPECT_EQ(sink_->redrawPending, 0);
  EXPECT_EQ(part.redraws, redraws + 1);
  EXPECT_TRUE(sink_->OnRepaintPost());
  EXPECT_EQ(part.redraws, redraws + 1);
}

TEST_F(ViewWindowFilterTest, AWindowWithoutASinkPassesEverything) {
  EXPECT_EQ(ViewWindowFilter(reinterpret_cast<HWND>(0x7777), WM_LBUTTONDOWN, 1, At(1, 1)), 1);
}

}  // namespace
