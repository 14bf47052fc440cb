// The buffer-swap event draws into the host's frame the plots of the
// active post document and of the post documents of the record's other
// configurations; the depth range is fitted by the first document drawn.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "platform/gfx/gfx.h"
#include "post/core/DocProjects.h"
#include "post/core/HandleEvents.h"
#include "post/core/sink_fixture.h"
#include "post/document/cdoc.h"
#include "post/render/ModelView.h"

namespace {

using namespace sinkfakes;

LRESULT QuietWindow(HWND, UINT, WPARAM, LPARAM) { return 0; }

class ViewEventsFrameTest : public SinkFixture {
 protected:
  void SetUp() override {
    SinkFixture::SetUp();
    ConnectAppSink();
    OpenActiveDoc();
    cooled_ = MakePostDoc(part, cooledConfig);
    active_ = MakePostDoc(part, defaultConfig);
    ASSERT_NE(cooled_, nullptr);
    ASSERT_NE(active_, nullptr);
    swViewEvents* const* sink = viewWindows.find(reinterpret_cast<HWND>(view1.window));
    ASSERT_NE(sink, nullptr);
    sink_ = *sink;
    activeDoc_ = CDocProjects::ActiveDocOf(sink_->record);
    ASSERT_EQ(activeDoc_, dynamic_cast<CDoc*>(active_));
    otherDoc_ = dynamic_cast<CDoc*>(cooled_);
    ASSERT_NE(sink_->modelView, nullptr);
    otherView_ = otherDoc_->FindView(&view1);
    ASSERT_NE(otherView_, nullptr);
    // The host's context, current as the host leaves it at buffer swap.
    window_ = CreateMessageWindow(QuietWindow, nullptr);
    dc_ = CreateWindowSurface(window_, 64, 48);
    ASSERT_NE(dc_, nullptr);
    PIXELFORMATDESCRIPTOR pfd;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    ASSERT_TRUE(SetPixelFormat(dc_, ChoosePixelFormat(dc_, &pfd), &pfd));
    context_ = wglCreateContext(dc_);
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    glViewport(0, 0, 64, 48);
    for (CModelView* v : {sink_->modelView, otherView_}) {
      v->m_glDeviceContext = dc_;
      v->m_glContext = context_;
    }
  }
  void TearDown() override {
    wglMakeCurrent(nullptr, nullptr);
    if (context_ != nullptr) wglDeleteContext(context_);
    DestroyWindowSurface(window_);
    DestroyWindow(window_);
    if (cooled_) cooled_->Release();
    if (active_) active_->Release();
    SinkFixture::TearDown();
  }

  IPostDoc* cooled_ = nullptr;
  IPostDoc* active_ = nullptr;
  CDoc* activeDoc_ = nullptr;
  CDoc* otherDoc_ = nullptr;
  CModelView* otherView_ = nullptr;
  swViewEvents* sink_ = nullptr;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
};

// The glyph scale is set by each drawing (3 / sqrt(2) for the identity
// projection); the frame's matrices are saved only by the document that
// fits the depth range.
TEST_F(ViewEventsFrameTest, TheOtherConfigurationsDocumentIsDrawnIntoTheFrameAndFitsOnlyWhenFirst) {
  const float identityScale = static_cast<float>(3.0 / std::sqrt(2.0));
  otherView_->m_glyphScale = -1.0f;
  otherView_->m_projection.fill(0.0);
  EXPECT_TRUE(sink_->OnBufferSwap());
  EXPECT_FLOAT_EQ(otherView_->m_glyphScale, identityScale);
  EXPECT_EQ(otherView_->m_projection[0], 0.0) << "the active document fitted the frame";
  EXPECT_EQ(sink_->modelView->m_projection[0], 1.0);

  // The active document takes a picture: the other one draws first, fits.
  activeDoc_->m_capturingImage = 1;
  otherView_->m_glyphScale = -1.0f;
  EXPECT_TRUE(sink_->OnBufferSwap());
  activeDoc_->m_capturingImage = 0;
  EXPECT_FLOAT_EQ(otherView_->m_glyphScale, identityScale);
  EXPECT_EQ(otherView_->m_projection[0], 1.0);

  // A document taking a picture is not drawn into the frame.
  otherDoc_->m_capturingImage = 1;
  otherView_->m_glyphScale = -1.0f;
  EXPECT_TRUE(sink_->OnBufferSwap());
  otherDoc_->m_capturingImage = 0;
  EXPECT_EQ(otherView_->m_glyphScale, -1.0f);
}

}  // namespace
