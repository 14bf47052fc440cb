#include "post/core/ViewEvents.h"

#include <GL/gl.h>

#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "hostapi/IHostModelView.h"
#include "platform/gfx/gfx.h"
#include "platform/ui/message_queue.h"
#include "platform/win/prompt.h"
#include "post/core/DocMap.h"
#include "post/core/DocProjects.h"
#include "post/core/HandleEvents.h"
#include "common/runtime/prj_identity.h"
#include "post/core/App.h"
#include "post/core/CommandGate.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/export/CAnimationEditor.h"
#include "post/export/CAnimationPlayer.h"
#include "post/render/CPostViewAutomation.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"

namespace {

constexpr unsigned kFeedbackTooLargeText = 703;
constexpr WPARAM kLeftButton = 0x0001;
constexpr WPARAM kControlKey = 0x0008;

int32_t lastPressX = -1;
int32_t lastPressY = -1;
bool pressSeen = false;

CDoc* ActiveDoc(const swViewEvents& sink) {
  return sink.record != nullptr ? CDocProjects::ActiveDocOf(sink.record) : nullptr;
}

// The model view's own context must be current; a view that has none yet
// takes the current one (its glyph lists are built then).
bool ViewReady(CModelView* view) {
  if (view->m_glContext != nullptr) return wglGetCurrentContext() == static_cast<HGLRC>(view->m_glContext);
  view->InitFontLists();
  return view->FontsReady();
}

// Draws the document's scene into the host's frame. With `fit` the depth
// range is set to [0, 1], the frame's matrices are saved in the view and
// the projection is widened to the domain box, `range` getting the depth
// range that keeps the old planes' depths; without it the projection and
// depth range a first document set stay. The depth range ends as `range`.
// False when an exception ended the drawing.
bool DrawIntoFrame(CDoc* doc, CModelView* view, bool fit, double range[2]) {
  try {
    glFinish();
    glPushAttrib(GL_CURRENT_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_POLYGON_BIT | GL_LIGHTING_BIT |
                 GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT | GL_ENABLE_BIT |
                 GL_COLOR_BUFFER_BIT | GL_HINT_BIT | GL_EVAL_BIT | GL_LIST_BIT);
    glDisable(GL_LIGHTING);
    double fitted[16];
    if (fit) {
      glDepthRange(0.0, 1.0);
      glMatrixMode(GL_PROJECTION);
      view->SaveFrameMatrices();
      std::copy(view->m_projection.begin(), view->m_projection.end(), fitted);
      range[0] = 0.0;
      range[1] = 1.0;
      if (FitDepthRange(fitted, view->m_modelView.data(), doc->m_domainBox, &range[0], &range[1]))
        glLoadMatrixd(fitted);
    } else {
      glGetDoublev(GL_PROJECTION_MATRIX, fitted);
    }
    const double scale = std::sqrt(fitted[0] * fitted[0] + fitted[5] * fitted[5]);
    view->m_glyphScale = scale > 0.0 ? static_cast<float>(3.0 / scale) : 1.0f;
    glMatrixMode(GL_MODELVIEW);
    doc->m_scene.DrawScene(view);
    glPopAttrib();
    glDepthRange(range[0], range[1]);
    glFinish();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The post documents of the record's other configurations.
std::vector<CDoc*> FurtherDocs(CDocProjects* record, CDoc* active) {
  std::vector<CDoc*> docs;
  if (record != nullptr) record->CollectDocs(docs);
  std::erase(docs, active);
  return docs;
}

bool AnimationEditorBusy(CDoc* doc) {
  const CAnimationEditor* editor = doc->GetAnimationEditor();
  return editor != nullptr && editor->busy != 0;
}

// A press the colour bar did not take: the view automation object tells
// its sinks the model point under the mouse, and the document's picking
// takes it (not while an animation plays).
bool PassPress(CDoc* doc, CModelView* view, int x, int y) {
  if (doc->m_viewAutomation != nullptr) doc->m_viewAutomation->FirePointPicked(x, y);
  if (doc->IsAnimationPlaying() == 0) doc->OnViewButtonDown(0, x, y, view);
  return true;
}

void ShowFeedbackTooLarge() {
  CPostResScope scope;
  const std::wstring text = LoadPostString(kFeedbackTooLargeText);
  MessageBoxW(nullptr, text.c_str(), PrjName(), MB_OK);
}

}  // namespace

bool FitDepthRange(double P[16], const double M[16], const double box[6], double* nearDepth, double* farDepth) {
  double nearest = -HUGE_VAL, farthest = HUGE_VAL;
  for (int corner = 0; corner < 8; ++corner) {
    const double x = box[corner & 1], y = box[2 + ((corner >> 1) & 1)], z = box[4 + ((corner >> 2) & 1)];
    const double depth = M[2] * x + M[6] * y + M[10] * z + M[14];
    nearest = std::max(nearest, depth);
    farthest = std::min(farthest, depth);
  }
  const double nearPlane = -(P[14] + 1.0) / P[10];
  const double farPlane = -(P[14] - 1.0) / P[10];
  const double newFar = farthest < farPlane ? farthest : farPlane;
  const double newNear = nearest > nearPlane ? nearest : nearPlane;
  if (newFar == farPlane && newNear == nearPlane) {
    *nearDepth = 0.0;
    *farDepth = 1.0;
    return false;
  }
  const double d = newFar - newNear;
  P[10] = 2.0 / d;
  P[14] = (newFar + newNear) / (newNear - newFar);
  *nearDepth = (nearPlane - newNear) / d;
  *farDepth = (farPlane - newNear) / d;
  return true;
}

// --- repaint ---

bool swViewEvents::OnRepaint(LONG /*paintType*/) {
  CDoc* doc = ActiveDoc(*this);
  if (doc == nullptr || modelView == nullptr || doc->m_capturingImage != 0) return true;
  int16_t query = 0;
  if (view != nullptr && SUCCEEDED(view->HostQuery26(&query)) && query != 0) view->HostCall25();
  CModelView* v = modelView;
  if (v->m_feedbackRequest == 0) return true;
  if (v->m_feedbackStart != 0) {
    // A pass is done: a first buffer, or one larger after an overflow. The
    // size is checked, in 64 bits, before anything is allocated.
    const bool grow = v->m_feedbackOverflow != 0;
    const int64_t size = grow ? int64_t{v->m_feedbackSize} + kFeedbackStep : kFeedbackStep;
    if (grow) v->FreeFeedback();
    if (size >= kFeedbackCap) {
      v->m_feedbackRequest = 0;
      v->m_feedbackOverflow = 0;
      if (wglGetCurrentContext() != nullptr) glRenderMode(GL_RENDER);
      ShowFeedbackTooLarge();
      return true;
    }
    v->m_feedbackSize = static_cast<int32_t>(size);
    if (v->m_feedbackBuffer == nullptr) v->m_feedbackBuffer = new (std::nothrow) float[static_cast<size_t>(size)];
  }
  if (v->m_feedbackBuffer == nullptr) return true;
  if (!wglMakeCurrent(static_cast<HDC>(v->m_glDeviceContext), static_cast<HGLRC>(v->m_glContext))) return true;
  GLint mode = GL_RENDER;
  glGetIntegerv(GL_RENDER_MODE, &mode);
  if (mode == GL_FEEDBACK) glRenderMode(GL_RENDER);
  glFeedbackBuffer(v->m_feedbackSize, GL_3D_COLOR, v->m_feedbackBuffer);
  glRenderMode(GL_FEEDBACK);
  glPassThrough(0.0f);
  v->m_feedbackStart = 0;
  return true;
}

bool swViewEvents::OnBufferSwap() {
  CDocMap* map = CDocMap::Module();
  if (map == nullptr || record == nullptr || map->GetActiveRecord() != record) return true;
  CDoc* doc = ActiveDoc(*this);
  if (doc == nullptr || modelView == nullptr) return true;
  if (!ViewReady(modelView)) return true;
  const std::vector<CDoc*> further = FurtherDocs(record, doc);
  for (CDoc* other : further)
    if (CModelView* otherView = other->FindView(view)) ViewReady(otherView);
  double range[2] = {0.0, 1.0};
  bool drawn = false;
  if (doc->m_capturingImage == 0) {
    drawn = DrawIntoFrame(doc, modelView, true, range);
    // The animation's frame counts as drawn once its view has been drawn.
    CAnimationPlayer* player = CAnimationPlayer::Current();
    if (player != nullptr && player->Doc() == doc) player->OnViewDrawn(modelView);
  }
  // The plots of the other configurations' documents go into the same
  // frame, in the depth range the first drawing fitted.
  for (CDoc* other : further) {
    CModelView* otherView = other->FindView(view);
    if (otherView == nullptr || other->m_capturingImage != 0) continue;
    drawn = DrawIntoFrame(other, otherView, !drawn, range) || drawn;
  }
  CModelView* v = modelView;
  if (v->m_feedbackRequest == 0) return true;
  GLint mode = GL_RENDER;
  glGetIntegerv(GL_RENDER_MODE, &mode);
  if (mode == GL_FEEDBACK) {
    const GLint values = glRenderMode(GL_RENDER);
    if (values < 0) {
      v->m_feedbackOverflow = 1;
    } else {
      v->m_feedbackSize = values;
      v->m_feedbackOverflow = 0;
    }
  }
  v->m_feedbackStart = 1;
  return true;
}

bool swViewEvents::OnRepaintPost() {
  CDoc* doc = ActiveDoc(*this);
  if (doc == nullptr || modelView == nullptr) return true;
  CModelView* v = modelView;
  if (v->m_feedbackRequest != 0 && v->m_feedbackStart != 0) {
    if (v->m_feedbackOverflow != 0) {
      doc->Redraw();
      return true;
    }
    doc->m_scene.WriteViewPicture(v, doc->m_scene.m_pictureFile);
    v->m_feedbackRequest = 0;
    return true;
  }
  // While the host manipulates the view (or cannot say), the refresh
  // waits for the first repaint after it. The flag is cleared before the
  // refresh, so a host that repaints at once does not refresh again.
  LONG manipulation = 0;
  if (view == nullptr || FAILED(view->GetInteractionState(&manipulation)) || manipulation != 0) {
    redrawPending = 1;
    return true;
  }
  if (redrawPending == 0) return true;
  redrawPending = 0;
  doc->SelectView(view);
  if (doc->m_capturingImage == 0) doc->m_scene.RefreshHostView();
  return true;
}

// --- mouse ---

bool swViewEvents::OnMouseDown(WPARAM /*keys*/, int x, int y) {
  CDoc* doc = ActiveDoc(*this);
  if (doc == nullptr) return true;
  if (AnimationEditorBusy(doc)) return false;
  doc->SelectView(view);
  if (modelView == nullptr) return true;
  CColorBar& bar = modelView->m_colorBar;
  if (bar.IsShown() != 0) {
    // A press on a range marker starts its drag; a second press on it while
    // the drag runs goes to the document.
    if (bar.CanDragMarkers(modelView) && bar.HitMarker(x, y)) {
      if (bar.rangeEditActive != 0) return PassPress(doc, modelView, x, y);
      dragging = 1;
      bar.BeginDrag(y);
      return false;
    }
    if (bar.HitTest(x, y) != 0) {
      if (bar.rangeEditActive != 0) return false;
      dragging = 1;
      bar.BeginDrag(x, y);
      return false;
    }
    if (bar.rangeEditActive != 0) {
      dragging = 0;
      bar.EndDrag(false);
      doc->Redraw();
      return false;
    }
  }
  return PassPress(doc, modelView, x, y);
}

bool swViewEvents::OnMouseMove(WPARAM keys, int x, int y) {
  CDoc* doc = ActiveDoc(*this);
  if (doc == nullptr || modelView == nullptr) return true;
  CColorBar& bar = modelView->m_colorBar;
  bool redraw = false;
  if (bar.IsShown() != 0) {
    if (bar.rangeEditActive == 0) {
      const uint8_t hovered = bar.HitTest(x, y) != 0 ? 1 : 0;
      if (hovered != bar.hovered && doc->m_capturingImage == 0) redraw = true;
      bar.hovered = hovered;
      if (bar.CanDragMarkers(modelView)) {
        const uint8_t wasOnMarker = bar.arrowHovered;
        bar.HitMarker(x, y);
        if (bar.arrowHovered != wasOnMarker) redraw = true;
      }
    }
    if (dragging != 0) {
      const bool held = (keys & kLeftButton) != 0;
      if (held && bar.rangeEditActive == 0) {
        bar.DragTo(x, y);
        doc->m_scene.RedrawHostView();
        return false;
      }
      if (held && bar.arrowHovered != 0) {
        const int32_t offset = bar.dragOffset;
        if (bar.Drag(y) && bar.dragOffset != offset) {
          doc->m_scene.RedrawHostView();
          return false;
        }
      }
      if (!held && bar.rangeEditActive == 0) dragging = 0;
      if (redraw) doc->m_scene.RedrawHostView();
      return false;
    }
  }
  doc->OnViewMouseMove(0, x, y, modelView);
  if (redraw) doc->m_scene.RedrawHostView();
  return true;
}

bool swViewEvents::OnMouseUp(WPARAM /*keys*/, int x, int y) {
  CDoc* doc = ActiveDoc(*this);
  if (doc == nullptr || modelView == nullptr) return true;
  CColorBar& bar = modelView->m_colorBar;
  if (dragging != 0) {
    if (bar.rangeEditActive != 0) {
      // The dragged marker keeps its new value; the range edit goes on
      // until a press off the bar or its end from outside.
      bar.ApplyDrag();
      doc->m_scene.RedrawHostView();
    } else {
      dragging = 0;
    }
  }
  doc->SelectView(view);
  doc->OnViewButtonUp(0, x, y, modelView);
  return true;
}

// --- the hook's filter ---

void ForgetLastViewPress() { pressSeen = false; }

int ViewWindowFilter(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  swViewEvents* const* found = viewWindows.find(window);
  if (fieldLinksPending != 0) {
    fieldLinksPending = 0;
    if (CDocMap* map = CDocMap::Module()) map->CreateMissingFieldLinks();
  }
  swViewEvents* sink = found != nullptr ? *found : nullptr;
  CDoc* doc = sink != nullptr ? ActiveDoc(*sink) : nullptr;
  if (sink == nullptr || doc == nullptr || sink->modelView == nullptr) return 1;
  if (doc->m_busy != 0 || AnimationEditorBusy(doc)) return 0;
  if (doc->m_hostEventState != 0) {
    doc->m_hostEventState = 0;
    doc->RegenerateViews();
  }
  const int x = static_cast<int>(lParam & 0xFFFF), y = static_cast<int>((lParam >> 16) & 0xFFFF);
  switch (message) {
    case WM_LBUTTONDBLCLK: {
      CModelView* view = sink->modelView;
      if (!view->IsPalSheetOpen() && UpdateExportAnswer(EUpdate::kPalette) != 0 &&
          view->m_colorBar.IsShown() != 0 && view->m_colorBar.HitTest(x, y) != 0) {
        view->ShowPalSheet(0, 0);
        return 0;
      }
      return 1;
    }
    case WM_KEYUP:
      if (doc->m_capturingImage == 0) doc->m_scene.RefreshHostView();
      return 1;
    case WM_LBUTTONDOWN: {
      if (pressSeen && x == lastPressX && y == lastPressY) return 1;
      // A plain left press while the document picks points counts as one
      // with Ctrl.
      const bool picking = doc->IsPointPickMode() || doc->IsRayPickMode();
      const WPARAM keys = wParam == kLeftButton && picking ? kLeftButton | kControlKey : wParam;
      const bool handled = sink->OnMouseDown(keys, x, y);
      pressSeen = true;
      lastPressX = x;
      lastPressY = y;
      return handled ? 1 : 0;
    }
    case WM_LBUTTONUP: return sink->OnMouseUp(wParam, x, y) ? 1 : 0;
    case WM_MOUSEMOVE:
      if ((wParam & kLeftButton) != 0 && sink->dragging == 0) return 1;
      return sink->OnMouseMove(wParam, x, y) ? 1 : 0;
    default: return 1;
  }
}
