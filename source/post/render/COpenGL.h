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
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "post/render/ModelView.h"
#include "post/render/SceneDecorations.h"

class CDoc;
class CQVPostPlot;
class CFaceDisplayRecordList;
class CTessData;
struct BITMAPINFOHEADER;
// sect: the plots drawn from the results library's sections
class CMediaData;
class CQVPost3DProfilePlot;
class CQVPostCutPlot;
class CQVPostSurfacePlot;
class CQVPostViewSettings;
struct ISOLINE_PORTION;
struct ISO_SURFACE;
struct SECTION_COORDINATES;
struct SECTION_PORTION;
// traj: flow trajectories
class CQVPostFlowTrajPlot;
class CTrajectoryRequest;
struct SAnimationPlayer;
using CTrajectoryRequestList = std::vector<std::unique_ptr<CTrajectoryRequest>>;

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
  int32_t m_hostModelFlag = 1;  // read from the host model by the document; the shaded flag
  int32_t m_secondFlag = 0;      // the shaded flag's negation at the last toggle
  // The host model shown shaded or not (SceneShading.cpp): nothing while
  // the document's animation plays; a toggle (low byte nonzero) first
  // keeps the negation of the current flag; the host model document is
  // told.
  void SetShaded(BOOL shaded, BOOL toggle);
  int32_t m_advancedLighting = 1;

  // --- scene decorations (SceneDecorations.cpp, PlanarGrid.cpp) ---
  // The results-domain box with ticks, grid, labels and axis names, as the
  // view's settings ask; `moving` while the host view is being moved.
  void DrawDomainDecorations(CModelView* view, int moving, uint32_t glyphBase);
  // The user's computational domain: edges, marked faces, translucent faces.
  void DrawComputationalDomain();
  // The outlines of the document's coordinate planes.
  void DrawPlaneOutlines();
  // One visualization object in pass `pass`; `render` has the object
  // draw itself (kind 13) or build its list, answering the list.
  void DrawVisualizationObject(CModelView* view, const SVisualObjectDraw& object, bool pass,
                               const std::function<uint32_t()>& render);
  // The measuring grid parallel to the screen.
  void DrawPlanarGrid(CModelView* view, unsigned listBase);
  // The document's lights: each light's plane frame and, while it is on,
  // its normal arrow, in the current colour.
  void DrawLights();
  // --- the map view (MapViewDisplay.cpp) ---
  // The compile callback of the map view: the triangles the map-view
  // loader left with the view, faint, then released. False when the user
  // has cancelled.
  bool ColorMapView(const std::wstring& name, CModelView* view);
  // The overview inset in the view's top-right corner while its setting is
  // on and the domain box does not fit in the window: background, frame,
  // the map view's lists seen along z and the outline of the area the view
  // shows.
  void DrawMapViewInset(CModelView* view);
  // The objects of one of the view's two object maps in pass `pass`, in
  // the map's order.
  void DrawVisualizationObjects(CModelView* view, const CMapStringToVisObject& map, bool pass);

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
  // --- sect: cut plots, surface plots and 3D profiles (SectionDisplay.cpp)
  // and the drawing of their portions (SectionPortion.cpp) ---
  // Each draws the plot for `view` into the list the caller has open; 0
  // when the drawing was cancelled or (cut plot) failed, else 1. The
  // by-name forms look the plot up in the document's map of its kind and
  // answer 0, drawing nothing, when it is not there.
  int SetCutPlotCoordinates(CQVPostCutPlot* plot, CModelView* view);
  int SetCutPlotCoordinates(std::wstring name, CModelView* view);
  int SetSurfPlotCoordinates(CQVPostSurfacePlot* plot, CModelView* view);
  int SetSurfPlotCoordinates(std::wstring name, CModelView* view);
  int SetProfile3DCoordinates(CQVPost3DProfilePlot* plot, CModelView* view);
  int SetProfile3DCoordinates(std::wstring name, CModelView* view);
  // Fills the surface plot's request for region `regionKey`: the
  // triangles of the media's faces (each with a copy of its face's index
  // list), a copy of the media's value list and the remaining roles. 0
  // when an array could not be allocated (what was made is released).
  int FillSurfaceRequest(SECTION_COORDINATES* request, CModelView* view, CQVPostSurfacePlot* plot,
                         CMediaData* media, const CQVPostViewSettings* settings, int32_t regionKey, int uniformFill,
                         int meshLines, int offsetApplies, float domainOffset);
  // Releases what the drawing allocated in a request: the triangle array
  // with its index lists and the face index list.
  static void FreeRequestArrays(SECTION_COORDINATES* request);

  // The colour bands of one portion (null: nothing); `levels` holds the
  // request's level count of fractions k / (n - 1). `colour` is used when
  // `usePalette` is 0. Normals mode 0 none, 1 the elements' own, 2 from
  // each element's first three vertices; sent only with advanced lighting.
  void DrawSectionPortion(const SECTION_PORTION* portion, const SECTION_COORDINATES* request,
                          const CQVPostViewSettings* settings, int usePalette, const float* levels, uint32_t colour,
                          int normalsMode);
  // The isolines of a portion as GL_LINES; with a plane normal each
  // segment twice, moved by +-offset along the unit normal.
  void DrawSectionIsolines(const ISOLINE_PORTION* isolines, const SECTION_COORDINATES* request,
                           const CQVPostViewSettings* settings, uint32_t isolineColour,
                           const double* planeNormal = nullptr, float offset = 0);
  // One value text per isoline label, lying along its segment in the plane.
  void DrawIsolineLabels(const ISOLINE_PORTION* isolines, const SECTION_COORDINATES* request,
                         const double planeNormal[3], double modelSize, CModelView* view, int32_t unitCategory);

  // What the last drawing of each plot (by name) drew: portions drawn,
  // triangles sent (a quadrilateral counts two, a polygon of n vertices
  // n - 2) and vector arrows.
  struct SPlotDrawStats {
    int32_t portions = 0;
    int32_t triangles = 0;
    int32_t vectors = 0;
    int32_t isolineSegments = 0;  // each drawn once, whatever its offset copies
    float longestArrow = 0.0f;    // model units
  };
  std::map<std::wstring, SPlotDrawStats> m_drawStats;

 private:
  // The counters the portion drawing adds to while a plot is drawn.
  SPlotDrawStats* m_statsTarget = nullptr;
  // The parameter texts of the surface request being drawn (the request
  // points into them).
  std::u16string m_requestFillParam;
  std::u16string m_requestIsoParam;
  // --- iso: isosurfaces (IsoSurfaceDisplay.cpp) ---
 public:
  // Draws the view's last isosurface result into the open list (or at
  // once) and releases it: triangles in the isosurface colour or, when the
  // colouring parameter is the isosurface parameter, in the palette colour
  // of each surface's value; bands of another parameter; contour lines
  // offset to both sides. 0 when the user asked to stop, else 1.
  int32_t SetIsoSurfaceCoordinates(std::wstring name, CModelView* view);
  // Surface `index` of an animation's isosurface batch, drawn at once.
  void DrawIsoSurfaceBatch(CModelView* view, const ISO_SURFACE* batch, int32_t index);
  // --- bar: the colour bar (LegendOverlay.cpp) ---
  // The view's legend at its place, drawn directly in window pixels
  // (origin at the bottom left), when results are loaded, the view shows
  // its colour bar and the bar has something to show. Its position is kept
  // inside the viewport and stored back in the view's settings.
  void DrawLegendOverlay(CModelView* view);
  // --- feature commands: how many times GLRegenerate6 ran (a show that
  //     reuses a kept list does not count one) ---
 public:
  int32_t m_regenerations = 0;
  // --- construction aids: plane markers and the preview plane (PlaneMarkers.cpp) ---
  // Every plane marker of the document, in the map's order: its outline
  // across the model and, when its arrow is shown, the arrow along its
  // normal, in the marker's colour.
  void DrawPlaneMarkers();
  // The document's preview plane, outline and arrow, in its fixed colour;
  // nothing without one or while an animation is attached.
  void DrawCutPlanePreview();
  // --- picture: the export scene passes of a plot picture drawn off
  //     screen (ExportScene.cpp) ---
  // With `prepare`: the background (the host's preference 99) and the
  // basic state. Then, unless `prepare` is 0 and the view's lighting is
  // off, lighting with the host document's lights. Always true.
  bool SetupExportLighting(CModelView* view, int16_t prepare);
  // The host model's bodies: opaque face records drawn at once, the
  // transparent ones appended to `transparent` for DrawExportOverlay.
  bool DrawModelBodies(CModelView* view, CFaceDisplayRecordList* transparent);
  // The computational domain, the transparent records sorted back to front
  // along the view direction (each record drawn once, then freed; the list
  // is emptied), and the coordinate-system triads of the view's scene
  // objects.
  bool DrawExportOverlay(CModelView* view, CFaceDisplayRecordList* transparent);
  // One body buffer with its material (red, green, blue, ambient, diffuse,
  // specular, shininess 0..1, transparency, emission). `nPolylines`
  // nonzero: one normal per triangle, else one per vertex. `direction`
  // (3 floats, may be null) orders the triangles of a transparent
  // per-vertex buffer by ascending centroid key. Always true.
  static bool DrawTessellation(const CTessData& buffer, const float material[9], const float* direction);
  // The order DrawTessellation draws a transparent per-vertex buffer's
  // triangles in (ascending centroid · direction).
  static std::vector<int32_t> SortTrianglesAlong(const CTessData& buffer, const float direction[3]);
  // --- picture: the view's picture to the clipboard and the printer ---
  // The host redraws `view` (nothing while the update lock is set), whose
  // window is then copied to the clipboard (the whole window): the
  // clipboard's code (0 done, 1 refused, 20 no view or window, 21 the
  // capture failed). COpenGLCopyImage.cpp.
  int16_t CopyViewImage(CModelView* view);
  // The same window printed with the print options below: 20 no window,
  // 21 the capture failed, else the printing's code.
  int16_t PrintImage();
  // The print options of PrintImage: 1 the page width, 2 the page, 3 the
  // scales; the scales of option 3.
  int16_t m_printOption = 1;
  double m_printScale[2] = {0.0, 0.0};

 private:
  HWND ActiveViewWindow();

  // --- traj: flow trajectories and particle studies (TrajectoryDisplay.cpp,
  //     TrajectoryCaptions.cpp, AnimatedTrajectories.cpp) ---
 public:
  // The compile callback of flow-trajectory plots: the plot's trajectories
  // traced in batches of at most ten, each batch appended to the plot's
  // trajectory table and drawn in the plot's style. 1 when the drawing ran
  // to its end (also after a failed batch); 0 when the plot is not in the
  // document, its start points cannot be had or the user cancelled.
  int SetStreamCoordinates4(std::wstring plotName, CModelView* view);
  // Fills the options of a request for `count` starts from the plot and
  // the view; `forDisplay` also sets the path-file flag and has the plot
  // complete the parameter list.
  void FillTrajectoryRequest(CQVPostFlowTrajPlot* plot, CTrajectoryRequest* request, CModelView* view,
                             int32_t count, bool forDisplay);
  // The compile callback of particle-study plots: the study's trajectory
  // tables drawn in its style; 0 when the study or its tables are missing.
  int SetParticleStudyCoordinates(std::wstring studyName, CModelView* view);
  // The captions of the window-space pass: the results' time or iteration,
  // and the contour parameter's name, unit and range.
  void DrawTimeCaption(CModelView* view, unsigned listBase);
  void DrawParameterCaption(CModelView* view, unsigned listBase);
  // The animation's trajectories: computed once into `list` (1 when every
  // batch was computed), drawn in every frame up to the player's time.
  int BuildAnimationTrajectories(CQVPostFlowTrajPlot* plot, CTrajectoryRequestList* list, CModelView* view);
  void DrawAnimatedTrajectories(CModelView* view, bool litPass);
  void DrawAnimatedParticleStudies(CModelView* view, bool litPass);
  // The document's animation player (not owned; set by the player).
  SAnimationPlayer* m_animationPlayer = nullptr;

 private:
  // The drawing of one batch's trajectories in the plot's style.
  void DrawTrajectoryBatch(CQVPostFlowTrajPlot* plot, CTrajectoryRequest* request, CModelView* view);
};

// The lighting set-up of the scene; `twoSided` sets the two-sided model.
void SetupSceneLighting(bool twoSided);
