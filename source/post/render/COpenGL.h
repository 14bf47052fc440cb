// COpenGL: the post document's OpenGL scene. It draws every plot list of
// the document into one host view (the lists live in the view's display
// maps), sets the OpenGL state for that, rebuilds the lists when plots or
// results change (GLRegenerate6, through the view's render thread), draws
// the mesh display, reads a view's pixels back and saves them.
//
// The scene is a member of the document's model-geometry object and lives
// as long as the document. Besides its own flags it keeps the document's
// update lock (no redraw is asked of the host while it is set) and the
// drawing-in-progress flag (the scene does not draw while lists change).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "post/render/ModelView.h"

class CDoc;
class CQVPostPlot;
struct BITMAPINFOHEADER;

class COpenGL {
 public:
  // A compile callback: draws one plot into the list being compiled;
  // non-zero on success.
  using CompileCallback = std::function<int(const std::wstring& name, CModelView* view)>;

  COpenGL() = default;
  COpenGL(const COpenGL&) = delete;
  COpenGL& operator=(const COpenGL&) = delete;

  void Attach(CDoc* doc) { m_doc = doc; }
  CDoc* GetDoc() const { return m_doc; }

  // --- drawing (the host's context current) ---
  void SetupGLState(CModelView* view);
  void DrawScene(CModelView* view);
  // The host's redraw of the document's view; nothing while the update
  // lock is set (its value is returned then).
  int32_t RefreshHostView();
  int32_t RedrawHostView();

  // --- display lists ---
  int32_t GLRegenerate6(CModelView* view);
  // Compiles the list of `name` in `map` on the view's render thread
  // (made on first use); 0 when the callback failed.
  int32_t GLRender(CMapStringToDisplayRec* map, const std::wstring& name, CModelView* view,
                   CompileCallback callback);

  // --- mesh display, picking and read-back ---
  int DrawMeshCells(std::wstring name, CModelView* view);
  static void DrawBoxEdges(const double box[6]);
  // The view's colour buffer as 24-bit BGR rows padded to 4 bytes,
  // bottom-up; *header gets a new header (both blocks malloc'ed, the
  // caller frees them). Null on failure, with *header null.
  uint8_t* ReadDIBitmap(BITMAPINFOHEADER** header, CModelView* view);
  // Replays the view's feedback record into a bitmap of the document's
  // picture size and writes it to `fileName`.
  void WriteViewPicture(CModelView* view, std::wstring fileName);
  // Saves the view's pixels as a BMP; an empty name asks for one (a cancel
  // ends the save without a message). 1 when the file was written.
  int SaveViewBitmap(CModelView* view, std::wstring fileName);

  int32_t m_updateLock = 0;
  int32_t m_drawingInProgress = 0;
  int32_t m_pictureInProgress = 0;
  // The picture WriteViewPicture renders: its file and size.
  std::wstring m_pictureFile;
  int32_t m_pictureWidth = 0;
  int32_t m_pictureHeight = 0;
  int32_t m_hostModelFlag = 1;  // read from the host model by the document
  int32_t m_secondFlag = 0;
  int32_t m_advancedLighting = 1;

 private:
  void DrawViewportFrame(CModelView* view);
  void CallLists(const CMapStringToDisplayRec& map) const;
  // The records of `map` drawn in pass `pass` (0 or 1); `lit` switches the
  // one-sided lighting around records decided by threshold.
  void CallPassLists(const CMapStringToDisplayRec& map, int pass, float glyphScale, bool lit) const;
  bool RegenerateSteps(CModelView* view);
  void DropStaleLists(CModelView* view);
  bool RebuildGroup(CModelView* view, int group);
  bool RebuildRecord(CModelView* view, int group, const std::wstring& name, CQVPostPlot* plot);

  CDoc* m_doc = nullptr;

 public:
  // --- bar: the colour bar (LegendOverlay.cpp) ---
  // The view's legend at its place, drawn directly in window pixels
  // (origin at the bottom left), when results are loaded, the view shows
  // its colour bar and the bar has something to show. Its position is kept
  // inside the viewport and stored back in the view's settings.
  void DrawLegendOverlay(CModelView* view);
};

// The lighting set-up of the scene; `twoSided` sets the two-sided model.
void SetupSceneLighting(bool twoSided);
