// What the trajectory tests share: a post document bound to the results
// library's binding stub whose tracer is the scripted fake, a model view
// drawing into a window surface of its own, the progress display of the
// stand-in post controls, and flow-trajectory plots with start points.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/cad/post_controls_server.h"
#include "platform/gfx/gfx.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/document/results_fixture.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"
#include "post/render/flowpath_fake.h"
#include "post/render/gl_view_fixture.h"

namespace qvtest {

class TrajectoryTest : public ResultsDocTest {
 protected:
  fs::path Library() const override { return ResultsLibraryStub(); }
  void SetUp() override {
    ResultsDocTest::SetUp();
    setenv("QVPOSTJOURNAL", folder_.c_str(), 1);
    window_ = CreateMessageWindow(QuietWindow, nullptr);
    dc_ = CreateWindowSurface(window_, 64, 64);
    ASSERT_NE(dc_, nullptr);
    PIXELFORMATDESCRIPTOR pfd;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    ASSERT_TRUE(SetPixelFormat(dc_, ChoosePixelFormat(dc_, &pfd), &pfd));
    context_ = wglCreateContext(dc_);
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    view_ = std::make_unique<CModelView>(doc_, nullptr);
    view_->m_glDeviceContext = dc_;
    view_->m_glContext = context_;
    qv::host::set_post_controls_script({});
    if (doc_->m_postControls == nullptr) doc_->m_postControls = qv::host::create_post_controls();
    doc_->CComponent::StartProgress();
    qv::host::clear_post_controls_calls();
    InstallFakeTracer(&tracer_);
    link_->FlowPath_mt = FakeFlowPath;
    link_->FREE_FlowPath_mt = FakeFreeFlowPath;
  }
  void TearDown() override {
    for (CQVPostFlowTrajPlot* plot : plots_) plot->Release();
    view_.reset();
    wglMakeCurrent(nullptr, nullptr);
    if (context_ != nullptr) wglDeleteContext(context_);
    DestroyWindowSurface(window_);
    DestroyWindow(window_);
    qv::host::set_post_controls_script({});
    ResultsDocTest::TearDown();
  }

  // A plot of the document's kind-4 map with `count` start points
  // (k, 0, 0) for k = 0 .. count - 1 (start point items).
  CQVPostFlowTrajPlot* AddPlot(const wchar_t* name, int32_t count, int32_t style = 0) {
    auto* plot = CreatePostFeature<CQVPostFlowTrajPlot>();
    plot->identifier = name;
    plot->name = name;
    plot->drawStyle = style;
    plot->SetDoc(doc_);
    plot->PutSourceMode(1);
    for (int32_t k = 0; k < count; ++k) {
      const double p[3] = {static_cast<double>(k), 0.0, 0.0};
      LONG index = 0;
      plot->AddPointItem(p, 0, &index);
    }
    plot->AddRef();
    doc_->MapOfKind(4)->SetAt(name, plot);
    plots_.push_back(plot);
    return plot;
  }
  COpenGL& scene() { return doc_->m_scene; }
  std::string Journal() const { return Read("global_qvpost.txt"); }

  SFakeTracer tracer_;
  std::vector<CQVPostFlowTrajPlot*> plots_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  std::unique_ptr<CModelView> view_;
};

}  // namespace qvtest
