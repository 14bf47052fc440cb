// A model view drawing into a window surface of its own, as the host's
// draw leaves it: the view took the host's context at its first draw.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/gfx/gfx.h"
#include "post/document/doc_fixture.h"
#include "post/render/ModelView.h"

namespace qvtest {

inline LRESULT QuietWindow(HWND, UINT, WPARAM, LPARAM) { return 0; }

class GLViewTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());
    window_ = CreateMessageWindow(QuietWindow, nullptr);
    MakeSurface(128, 48);
    view_ = std::make_unique<CModelView>(doc_, nullptr);
    view_->m_glDeviceContext = dc_;
    view_->m_glContext = context_;
  }
  void TearDown() override {
    view_.reset();
    wglMakeCurrent(nullptr, nullptr);
    if (context_ != nullptr) wglDeleteContext(context_);
    DestroyWindowSurface(window_);
    DestroyWindow(window_);
    DocTest::TearDown();
  }
  void MakeSurface(int width, int height) {
    dc_ = CreateWindowSurface(window_, width, height);
    ASSERT_NE(dc_, nullptr);
    PIXELFORMATDESCRIPTOR pfd;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    ASSERT_TRUE(SetPixelFormat(dc_, ChoosePixelFormat(dc_, &pfd), &pfd));
    if (context_ == nullptr) context_ = wglCreateContext(dc_);
    ASSERT_NE(context_, nullptr);
  }
  // Clears the surface to one colour with the view's context current.
  void Clear(float r, float g, float b, int width, int height) {
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    glViewport(0, 0, width, height);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
  }

  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  std::unique_ptr<CModelView> view_;
};

}  // namespace qvtest
