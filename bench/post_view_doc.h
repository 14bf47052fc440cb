// What the post-processor's drawing benchmarks share: a post document with
// a results file loaded (its path from an environment variable) and one
// model view drawing into a window surface of its own, SIZE x SIZE.
#pragma once

#include <cstdlib>
#include <memory>

#include "platform/gfx/gfx.h"
#include "post/document/results_fixture.h"
#include "post/render/ModelView.h"

namespace benchsupport {

class ResultsViewSetup : public qvtest::ResultsDocTest {
 public:
  void TestBody() override {}
  // False when `variable` names no file, the file does not load or the view
  // gets no context.
  bool OpenView(const char* variable, int size) {
    const char* fld = std::getenv(variable);
    if (fld == nullptr) return false;
    SetUp();
    if (doc_ == nullptr || Load(fld) != S_OK) return false;
    window_ = CreateMessageWindow(QuietWindow, nullptr);
    dc_ = CreateWindowSurface(window_, size, size);
    PIXELFORMATDESCRIPTOR pfd;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    if (dc_ == nullptr || !SetPixelFormat(dc_, ChoosePixelFormat(dc_, &pfd), &pfd)) return false;
    context_ = wglCreateContext(dc_);
    view_ = std::make_unique<CModelView>(doc_, nullptr);
    view_->m_glDeviceContext = dc_;
    view_->m_glContext = context_;
    return context_ != nullptr;
  }
  void CloseView() {
    view_.reset();
    wglMakeCurrent(nullptr, nullptr);
    if (context_ != nullptr) wglDeleteContext(context_);
    DestroyWindowSurface(window_);
    DestroyWindow(window_);
    TearDown();
  }

  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  std::unique_ptr<CModelView> view_;

 private:
  static LRESULT QuietWindow(HWND, UINT, WPARAM, LPARAM) { return 0; }
};

}  // namespace benchsupport
