/*
 * Draws a model view's scene in a fixed order and passes its pixels on to a file or the printer.
 * DrawScene replays the compiled display lists, unlit ones before lit ones, then adds decorations,
 * overlays and finally captions in pixel coordinates; pass-through markers split the frame into
 * four groups for feedback mode. The drawing flag m_drawingInProgress stops DrawScene from being
 * entered again, and SaveViewBitmap raises it while it reads the pixels. The lighting setup pushes
 * attributes that DrawScene itself must pop.
 */
#include "post/render/COpenGL.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdlib>

#include "common/runtime/prj_identity.h"
#include "platform/gfx/gfx.h"
#include "platform/win/prompt.h"
#include "post/core/PostResScope.h"
#include "post/export/DibFile.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelView.h"
#include "post/export/DibUtil.h"
#include "post/render/AnimatedTrajectories.h"
#include "post/render/DibCapture.h"
#include "post/render/GlyphPrimitives.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"

// Pushes the lighting and enable state and leaves it pushed: the caller owes one glPopAttrib.
// Colour material lets the colours set by the lists act as ambient and diffuse material under
// lighting.
void SetupSceneLighting(bool twoSided) {
  glPushAttrib(GL_LIGHTING_BIT | GL_ENABLE_BIT);
  glEnable(GL_LIGHTING);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  if (twoSided) glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  glEnable(GL_NORMALIZE);
}

void COpenGL::SetupGLState(CModelView* view) {
  glFrontFace(GL_CCW);
  if (!glIsEnabled(GL_DEPTH_TEST)) glEnable(GL_DEPTH_TEST);
  const bool dither = view->m_dithering != 0;
  if (glIsEnabled(GL_DITHER) != (dither ? GL_TRUE : GL_FALSE)) {
    if (dither) glEnable(GL_DITHER);
    else glDisable(GL_DITHER);
  }
  GLint shade = 0;
  glGetIntegerv(GL_SHADE_MODEL, &shade);
  const GLint wanted = view->m_smoothShading != 0 ? GL_SMOOTH : GL_FLAT;
  if (shade != wanted) glShadeModel(static_cast<GLenum>(wanted));
  // Both sides of a face are drawn by default; CallPassLists relies on this when it switches
  // culling off again after a list.
  glDisable(GL_CULL_FACE);
  // Smoothed lines carry their edge coverage in alpha, so they need this blending to look smooth.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
}

void COpenGL::CallLists(const CMapStringToDisplayRec& map) const {
  map.ForEach([](const std::wstring&, const TFeatureDisplayRec& rec) {
    // List 0 means nothing is compiled yet; glIsList also skips numbers that are no list in the
    // current context.
    if (rec.hidden == 0 && rec.list != 0 && glIsList(rec.list)) glCallList(rec.list);
  });
}

void COpenGL::CallPassLists(const CMapStringToDisplayRec& map, int pass, float glyphScale, bool lit) const {
  map.ForEach([&](const std::wstring&, const TFeatureDisplayRec& rec) {
    if (rec.hidden != 0 || rec.list == 0 || !glIsList(rec.list)) return;
    // Selector -1 leaves the choice to the glyph scale: at scale 1.0 a threshold of 0.5 gives pass
    // 0, and a threshold of 1.0, not being smaller, gives pass 1. Any other selector is the pass
    // number itself.
    const int recPass =
        rec.passSelector == -1 ? (rec.passThreshold < glyphScale ? 0 : 1) : rec.passSelector;
    if (recPass != pass) return;
    // Lists that the scale put into the lit pass are drawn with one-sided lighting and back faces
    // culled. The reset afterwards assumes two-sided lighting and no culling, which is what
    // DrawScene has set whenever it passes `lit` as true.
    const bool oneSided = lit && pass == 1 && rec.passSelector == -1;
    if (oneSided) {
      glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
      glEnable(GL_CULL_FACE);
    }
    glCallList(rec.list);
    if (oneSided) {
      glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
      glDisable(GL_CULL_FACE);
    }
  });
}

void COpenGL::DrawScene(CModelView* view) {
  if (view == nullptr || m_drawingInProgress != 0) return;
  const int32_t drawing = m_drawingInProgress;
  m_drawingInProgress = 1;
  // Pass-through values leave a marker in the feedback record and do nothing in normal rendering.
  // The numbers 1 to 4 must stay in step with whatever replays the record by group.
  glPassThrough(1.0f);
  SetupGLState(view);
  const float scale = view->m_glyphScale;
  const bool applyLighting = view->Settings().applyLighting != 0;
  bool lit = false;
  // The stand-in host never reports a dynamic operation, so the plots are
  // always drawn.
  CallLists(view->DisplayMap(kMeshMap));
  CallPassLists(view->DisplayMap(kTrajectoryMap), 0, scale, false);
  CallPassLists(view->DisplayMap(kParticleStudyMap), 0, scale, false);
  // traj: the animation's trajectories of the unlit pass
  DrawAnimatedTrajectories(view, false);
  DrawAnimatedParticleStudies(view, false);
  // Advanced lighting starts before the surface plots. Otherwise the setup waits until the
  // isosurfaces are drawn, and only the cut plots and what follows are lit by it.
  const bool earlyLight = applyLighting && m_advancedLighting != 0;
  if (earlyLight) {
    SetupSceneLighting(true);
    lit = true;
  }
  view->DisplayMap(kSurfacePlotMap).ForEach([&](const std::wstring&, const TFeatureDisplayRec& rec) {
    if (rec.hidden != 0 || rec.list == 0 || !glIsList(rec.list)) return;
    glCallList(rec.list);
    // Switched on again after each list, so a list that turns lighting off does not affect the
    // next one.
    if (earlyLight) glEnable(GL_LIGHTING);
  });
  const SAnimationPlayer* player = m_animationPlayer;
  // While plots are animated in this view, the player's copies replace the view's own profile and
  // cut plots, falling back to the view's map where a copy is missing. Isosurfaces then come from
  // the player's batch alone.
  const bool copies = player != nullptr && player->plotsPlaying && player->view == view;
  CallLists(copies && player->profileCopies != nullptr ? *player->profileCopies : view->DisplayMap(kProfile3DMap));
  if (copies) DrawIsoSurfaceBatch(view, player->isoBatch, player->isoIndex);
  else CallLists(view->DisplayMap(kIsosurfaceMap));
  if (!earlyLight && applyLighting) {
    SetupSceneLighting(true);
    lit = true;
  }
  CallLists(copies && player->cutCopies != nullptr ? *player->cutCopies : view->DisplayMap(kCutPlotMap));
  CallPassLists(view->DisplayMap(kTrajectoryMap), 1, scale, lit);
  CallPassLists(view->DisplayMap(kParticleStudyMap), 1, scale, lit);
  // traj: the animation's trajectories of the lit pass
  DrawAnimatedTrajectories(view, true);
  DrawAnimatedParticleStudies(view, true);
  // Keeps the attribute stack balanced. Either one of the two setups above has already pushed, and
  // only two-sided lighting is dropped, or lighting is off in the settings and the push happens
  // here. Each path reaches the pop below with exactly one push.
  if (lit) glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  else SetupSceneLighting(false);
  // --- visualization objects of the scene (first pass) ---
  DrawVisualizationObjects(view, view->m_sceneObjects, true);
  // Also brings back every enable flag changed since the push, so the second call for the scene
  // objects runs without the scene lighting setup.
  glPopAttrib();
  glPassThrough(2.0f);
  DrawVisualizationObjects(view, view->m_sceneObjects, false);
  // --- scene decorations (the stand-in host never moves a view) ---
  DrawDomainDecorations(view, 0, view->OutlineGlyphBase());
  DrawComputationalDomain();
  DrawPlaneOutlines();
  // --- end of scene decorations ---
  glPassThrough(3.0f);
  // From here on the order of calls alone decides what covers what; the test comes back on at the
  // end.
  glDisable(GL_DEPTH_TEST);
  // --- visualization objects over the scene ---
  DrawVisualizationObjects(view, view->m_overlayObjects, false);
  DrawLights();
  // --- construction aids over the scene: plane markers, preview plane
  // (the mesh lines are the plane outlines above, depth-tested) ---
  DrawPlaneMarkers();
  DrawCutPlanePreview();
  // --- end of construction aids ---
  // --- planar grid ---
  if (m_doc != nullptr && m_doc->AreResultsLoaded()) {
    DrawPlanarGrid(view, view->OutlineGlyphBase());
    DrawMapViewInset(view);
  }
  // --- end of planar grid and map view ---
  glPassThrough(4.0f);
  // Maps one unit to one pixel with y pointing up, which the frame, captions and colour bar below
  // depend on. Both matrices are pushed here and must both be popped after the colour bar.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluOrtho2D(0, view->m_viewport[2], 0, view->m_viewport[3]);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  if (m_doc != nullptr && m_doc->GetModelView() == view) DrawViewportFrame(view);
  // traj: the results' time and the contour parameter's range
  if (m_doc != nullptr && m_doc->AreResultsLoaded()) {
    DrawTimeCaption(view, view->BitmapGlyphBase());
    DrawParameterCaption(view, view->BitmapGlyphBase());
  }
  // bar: the colour bar, last, over everything else
  DrawLegendOverlay(view);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glEnable(GL_DEPTH_TEST);
  m_drawingInProgress = drawing;
}

void COpenGL::DrawLights() {
  if (m_doc == nullptr) return;
  CDoc* doc = m_doc;
  doc->m_lights.ForEach([doc](const std::wstring&, const CLightSource& stored) {
    const CLightSource light = stored;
    // The plane frame is drawn for a light that is off too; only the arrow depends on `on`.
    DrawPlaneFrame(doc, light.axis, light.normal, light.origin, light.offset);
    if (light.on != 0) DrawNormalArrowOutline(doc, light.axis, light.normal, light.origin, light.offset, 1.0);
  });
}

void COpenGL::DrawViewportFrame(CModelView* view) {
  RECT client{};
  if (!GetClientRect(static_cast<HWND>(view->HostWindow()), &client)) return;
  const int a = view->m_viewport[0], b = view->m_viewport[1], c = view->m_viewport[2], d = view->m_viewport[3];
  // Insets the frame by one pixel. A viewport of 0, 0, 800, 600 and a client area at 0, 0 give x0
  // = y0 = 1, w = 798 and h = 598, so the loop runs between (1, 1) and (799, 599). Client y counts
  // downwards, hence the subtraction from d.
  const int x0 = client.left + 1, y0 = client.top + 1, w = c - a - 2, h = d - b - 2;
  // An empty viewport ends here as well, since x0 = 1 lies beyond a width of 0.
  if (!(w <= c && h <= d && a <= x0 && x0 <= c && b <= y0 && y0 <= d)) return;
  glColor3f(0.0f, 0.0f, 0.0f);
  glBegin(GL_LINE_LOOP);
  glVertex2i(x0, d - y0);
  glVertex2i(x0 + w, d - y0);
  glVertex2i(x0 + w, d - y0 - h);
  glVertex2i(x0, d - y0 - h);
  glEnd();
}

int32_t COpenGL::RefreshHostView() {
  IHostModelDoc* model = m_doc != nullptr ? m_doc->GetModelDoc() : nullptr;
  if (model == nullptr) return 0;
  // A set lock is itself the return value and no redraw takes place. The model is tested first
  // here, so a missing model gives 0 even under a lock; RedrawHostView tests the lock first and
  // would return it.
  if (m_updateLock != 0) return m_updateLock;
  return model->GraphicsRedraw() == S_OK ? 1 : 0;
}

int32_t COpenGL::RedrawHostView() {
  if (m_updateLock != 0) return m_updateLock;
  IHostModelDoc* model = m_doc != nullptr ? m_doc->GetModelDoc() : nullptr;
  return model != nullptr && model->GraphicsRedraw() == S_OK ? 1 : 0;
}

// --- the view's pixels as a file ---

namespace {

constexpr unsigned kPixelsUnreadableText = 88;
constexpr unsigned kFileUnwritableText = 97;
constexpr unsigned kPictureNameText = 105;
constexpr unsigned kSavePictureTitle = 316;

void ShowModuleMessage(const std::wstring& text) { MessageBoxW(nullptr, text.c_str(), PrjName(), MB_OK); }

// The save dialog's answer; false when it was cancelled.
bool AskPictureName(CDoc* doc, std::wstring* fileName) {
  qv::FileDialog dialog;
  dialog.open = false;
  {
    // The scope covers the string loads only and ends before the dialog opens.
    CPostResScope scope;
    dialog.title = LoadPostString(kSavePictureTitle);
    dialog.fileName = (LoadPostString(kPictureNameText) + L".bmp").substr(0, 260);
  }
  dialog.filter = L"Bitmaps|*.BMP||";
  dialog.defaultExtension = L"bmp";
  dialog.initialFolder = doc != nullptr ? doc->GetProjectFolder() : std::wstring();
  return qv::prompt_file_dialog(dialog, fileName);
}

}  // namespace

int COpenGL::SaveViewBitmap(CModelView* view, std::wstring fileName) {
  // DrawScene returns at once while this is set, so no scene is drawn through it during the read.
  // The pixels are taken before the dialog opens and show the view as it was at the call.
  m_drawingInProgress = 1;
  BITMAPINFOHEADER* header = nullptr;
  uint8_t* bits = ReadDIBitmap(&header, view);
  m_drawingInProgress = 0;
  if (bits == nullptr) {
    CPostResScope scope;
    ShowModuleMessage(LoadPostString(kPixelsUnreadableText));
    return 0;
  }
  // A cancelled dialog ends the save without a message.
  bool written = false;
  if (!fileName.empty() || AskPictureName(m_doc, &fileName)) {
    written = WriteDIBFile(fileName, header, bits) == 1;
    if (!written) {
      CPostResScope scope;
      ShowModuleMessage(LoadPostString(kFileUnwritableText) + L" '" + fileName + L"'");
    }
  }
  // Header and pixels belong to this function and are released with free, whether the file was
  // written, failed or was cancelled; the last two both return 0.
  std::free(bits);
  std::free(header);
  return written ? 1 : 0;
}

// --- picture: the view's picture to the clipboard and the printer ---

HWND COpenGL::ActiveViewWindow() {
  // Null when the document, its model view or the host's view is missing.
  CModelView* view = m_doc != nullptr ? m_doc->GetModelView() : nullptr;
  IHostModelView* host = view != nullptr ? view->GetHostView() : nullptr;
  HWND window = nullptr;
  if (host != nullptr) host->GetWindowHandle(&window);
  return window;
}

int16_t COpenGL::PrintImage() {
  // Redraws before the window is captured, without asking m_updateLock as the two redraw methods
  // above do; the redraw's result is not used.
  if (IHostModelDoc* model = m_doc != nullptr ? m_doc->GetModelDoc() : nullptr) model->GraphicsRedraw();
  return PrintWindowImage(ActiveViewWindow(), kCaptureWholeWindow, m_printOption, m_printScale[0], m_printScale[1]);
}
