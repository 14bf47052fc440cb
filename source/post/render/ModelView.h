// CModelView: the post-processor's object for one host view of a post
// document: its own copy of the view settings, the OpenGL handles of the
// host's context as the view found them, the glyph lists of its text font,
// one display-record map per plot kind, the results lock, the render
// thread, the feedback record of the last picture and the matrices of the
// last frame.
//
// The queries the plot features and the palette ask of a view (parameter
// flags, ranges, which plot kinds can be shown) are virtual so that tests
// can answer them with a double.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/framework/collections.h"
#include "post/render/CColorBar.h"

struct IHostModelView;
class CDoc;
class CQVPostViewSettings;
class CQVPostMeshPlot;
class CGLRenderThread;
class CVisualizationObject;
class CQVExportOptions;
class CMediaData;
class CPalSheet;

// What one view knows of one plot: default {1, 0, 1, 0, 1, 0, 0}.
struct TFeatureDisplayRec {
  int32_t hidden = 1;     // 1: not shown in this view
  int32_t reserved = 0;   // copied with the record, read by nothing
  int32_t rebuild = 1;    // 1: the list must be compiled again
  uint32_t list = 0;      // display-list name, 0 for none
  int32_t available = 1;  // CanShowPlot for this view
  int32_t passSelector = 0;  // 0 first pass, 1 second, -1 by threshold
  float passThreshold = 0.0f;
};
static_assert(sizeof(TFeatureDisplayRec) == 28);

using CMapStringToDisplayRec = CMap<std::wstring, TFeatureDisplayRec>;
// Object name -> visualization object, one reference per entry.
using CMapStringToVisObject = CMap<std::wstring, CVisualizationObject*>;

// The eight display-record maps, in field order.
enum DisplayMapIndex : int {
  kCutPlotMap = 0,     // kind 0
  kSurfacePlotMap,     // kind 1
  kTrajectoryMap,      // kind 4
  kIsosurfaceMap,      // kind 7, one record
  kMapViewMap,         // the map view, one record
  kMeshMap,            // kind 10
  kParticleStudyMap,   // kind 13
  kProfile3DMap,       // kind 9
  kDisplayMapCount
};

// Medium codes of plot regions.
inline constexpr int kMediumFluid = 0;
inline constexpr int kMediumSolid = 1;
inline constexpr int kMediumPorous = 2;

// Bits of GetAllowedPlotModes: the four switches of GetAvailableModes.
inline constexpr int kPlotModeContours = 1;
inline constexpr int kPlotModeIsolines = 2;
inline constexpr int kPlotModeVectors = 4;
inline constexpr int kPlotModeAdvancedMesh = 8;

class CModelView {
 public:
  static constexpr double kUnbounded = std::numeric_limits<double>::max();
  static constexpr int kGlyphCount = 65536;
  static constexpr int kEagerGlyphs = 255;  // code units 0..254 built up front

  CModelView(CDoc* doc, IHostModelView* hostView);
  virtual ~CModelView();
  CModelView(const CModelView&) = delete;
  CModelView& operator=(const CModelView&) = delete;

  CDoc* GetDoc() const { return m_doc; }
  IHostModelView* GetHostView() const { return m_hostView; }

  // Whether the view's display property sheet is open.
  bool IsPalSheetOpen() const { return m_palSheetOpen; }
  // Hides, destroys and forgets the display property sheet
  // (ModelViewPalSheet.cpp).
  void ClosePalSheet();
  // --- the display palette sheet (ModelViewPalSheet.cpp) ---
  // The view's sheet, null while none is open. The sheet sets and clears it.
  CPalSheet* m_palSheet = nullptr;
  // Opens the view's sheet, or gives the open one the focus (`page` has no
  // effect). With `applyOnly` a sheet without window checks the settings'
  // parameters against the results and applies them, then goes.
  void ShowPalSheet(int page, int applyOnly);
  // Marks the sheet open or closed (the sheet's own calls).
  void SetPalSheet(CPalSheet* sheet);
  // Compares `settings` with the view's, group by group (contours;
  // isolines unless `isoSurfaceOnly`; vectors; streams; isosurfaces; 3D
  // profile; coordinate system): TRUE when a group changed, so that the
  // display lists must be regenerated.
  BOOL ApplySettingsChanges(const CQVPostViewSettings& settings, BOOL isoSurfaceOnly);

  // The view operations the document's walks call.
  // Re-reads what the results and the plots show: the map view's record
  // is made again for the next regeneration when its switch is on and a
  // reset dropped it, then the colour bar's counts and kind (UpdateLegend).
  virtual void UpdateResultsState();
  virtual void ReleaseFonts() { DeleteFontLists(); }
  // The open sheet is told the document's display state (none open:
  // nothing).
  virtual void UpdatePalSheet();
  virtual void UpdatePalSheetPage() {}
  virtual void RefreshActivePalPage() {}
  // Deletes the lists of all eight maps and empties them (`handOver`:
  // the visualization objects go to another view).
  virtual void ResetView(int handOver);
  virtual void RebuildAll();
  virtual void RebuildPlot(const wchar_t* name);

  // --- display records ---
  CMapStringToDisplayRec& DisplayMap(int index) { return m_displayMaps[static_cast<size_t>(index)]; }
  const CMapStringToDisplayRec& DisplayMap(int index) const { return m_displayMaps[static_cast<size_t>(index)]; }
  // The map of a plot kind (0, 1, 4, 7, 9, 10, 13), else null.
  CMapStringToDisplayRec* DisplayMapOfKind(int kind);
  // Deletes every list of the map and removes its records.
  virtual void ClearDisplayMap(CMapStringToDisplayRec& map);
  // Hides the record of `name`, marks it for rebuild and deletes its list;
  // `remove` also drops the record. 0 when the map has no record of the name, else 1.
  virtual int DeletePlotLists(const wchar_t* name, CMapStringToDisplayRec& map, int remove);
  // ResetDisplayLists: the lists of one map go, then the colour bar is
  // recounted and the document redrawn.
  void ResetDisplayLists(CMapStringToDisplayRec& map);
  void MarkPlotForRebuild(const std::wstring& name);
  int NeedsCompile(const std::wstring& name) const;
  // Rebuilds the visualization objects of the plots shown in the view
  // (rendered again by the next regeneration); RebuildAll also marks every
  // display record for rebuild.
  virtual void RebuildPlots();

  // --- results lock ---
  virtual void LockResults();
  virtual void UnlockResults();
  bool HoldsResults() const { return m_resultsHeld != 0; }

  // --- glyph lists ---
  void InitFontLists();
  int DeleteFontLists();
  bool FontsReady() const { return m_fontsReady != 0; }
  uint32_t BitmapGlyphBase() const { return m_bitmapGlyphBase; }
  uint32_t OutlineGlyphBase() const { return m_outlineGlyphBase; }
  bool BitmapGlyphBuilt(uint16_t unit) const { return m_bitmapBuilt[unit] != 0; }
  bool OutlineGlyphBuilt(uint16_t unit) const { return m_outlineBuilt[unit] != 0; }

  // --- settings in step with the document and the results ---
  // 0 without a document, else 1.
  int TakeDefaultViewSettings();
  int ApplyViewSettings();
  void StoreViewSettings();
  int ClearContoursLinks();
  // Recounts the plots that use the colour bar and sets its kind; 1.
  int UpdateLegend();
  bool SettingsTaken() const { return m_settingsTaken != 0; }

  // --- plots shown ---
  virtual int IsPlotShown(BSTR name, int kind);
  virtual int CanShowPlot(BSTR name, int kind);
  void UpdateAvailability(int kind, CMapStringToDisplayRec& map);
  void UpdatePlotAvailability();

  // --- parameter flags (1 set, 0 not set or unknown parameter) ---
  virtual int GetContoursParamAttr1();
  virtual int GetContoursParamAttr2();
  virtual int GetContoursParamAttr3();
  virtual int GetContoursParamAttr22();
  virtual int GetContoursParamAttr23();
  virtual int GetIsolinesParamAttr1();
  virtual int GetIsolinesParamAttr2();
  virtual int GetIsolinesParamAttr3();
  virtual int GetIsolinesParamAttr22();
  virtual int GetIsolinesParamAttr23();
  virtual int GetVectorsParamAttr1();
  virtual int GetVectorsParamAttr2();
  // The flag `index` of parameter `name` in the results library.
  virtual int GetParamFlag(const std::wstring& name, int index);

  // --- ranges: the user limit of the settings, else the results' range;
  // null settings: the view's own ---
  virtual double GetContoursMin(const CQVPostViewSettings* settings = nullptr);
  virtual double GetContoursMax(const CQVPostViewSettings* settings = nullptr);
  virtual double GetIsolinesMin(const CQVPostViewSettings* settings = nullptr);
  virtual double GetIsolinesMax(const CQVPostViewSettings* settings = nullptr);
  virtual double GetVectorsMin(const CQVPostViewSettings* settings = nullptr);
  virtual double GetVectorsMax(const CQVPostViewSettings* settings = nullptr);
  virtual double GetProfile3DMin(const CQVPostViewSettings* settings = nullptr);
  virtual double GetProfile3DMax(const CQVPostViewSettings* settings = nullptr);
  // The results library's status, 0 on success; both ends start at 0.
  virtual int32_t GetParamRange(const std::wstring& name, double* minimum, double* maximum,
                                const CQVPostViewSettings* settings = nullptr);

  // --- plot modes of a medium ---
  // Fills contours, isolines, vectors and the advanced-mesh switch;
  // returns how many are non-zero.
  int GetAvailableModes(int medium, int32_t modes[4]);
  // The same as a mask of kPlotMode* bits.
  virtual int GetAllowedPlotModes(int regionCode);

  // --- picking: the model points under window pixel (x, y), origin at
  // the top left; always 1 ---
  virtual int ScreenToModel(int x, int y, double nearPoint[3], double farPoint[3]) const;

  // --- the view's settings and mesh display ---
  CQVPostViewSettings& Settings() { return *m_settings; }
  const CQVPostViewSettings& Settings() const { return *m_settings; }
  CQVPostMeshPlot& MeshDisplay() { return *m_meshDisplay; }

  // --- the frame the view last drew, saved by the draw event ---
  std::array<double, 16> m_projection{};
  std::array<double, 16> m_modelView{};
  std::array<int32_t, 4> m_viewport{};
  float m_glyphScale = 1.0f;
  // Sets the three from the current OpenGL state and derives the glyph
  // scale.
  void SaveFrameMatrices();

  // --- the host view's window (asked of the host view at its first use),
  // and the OpenGL handles of the host's context as first found ---
  void* HostWindow();
  void* m_hostWindow = nullptr;
  void* m_glContext = nullptr;
  void* m_glDeviceContext = nullptr;
  CGLRenderThread* m_renderThread = nullptr;  // owned

  // --- the save-picture command (ModelViewSaveImage.cpp) ---
  // Runs the save-picture dialog with the document's picture settings; on
  // OK stores them back and saves the picture: the view's pixels at once
  // for the view's size (preset 6), otherwise from the feedback record of
  // the next frame at the chosen size. 1 when the dialog was confirmed.
  int SaveImage();
  // The name of the first shown plot the document holds (cut plots, 3D
  // profiles, surface plots, trajectories); empty without results.
  std::wstring GetFirstShownPlotName() const;
  // The shown plots' kinds with their parameters' short names, joined with
  // "_", for picture names; empty without results.
  std::wstring GetDisplayedParamsTag() const;

  // --- feedback record of a picture request ---
  int32_t m_dithering = 1;
  int32_t m_smoothShading = 0;
  int32_t m_feedbackRequest = 0;
  int32_t m_feedbackStart = 1;
  int32_t m_feedbackOverflow = 0;
  float* m_feedbackBuffer = nullptr;  // owned, tracked allocator
  int32_t m_feedbackSize = 0;
  void FreeFeedback();

  int32_t m_treeIconsSuspended = 0;
  int32_t m_colorBarShown = 1;
  CColorBar m_colorBar;

  // The pending-reset mark that ResetViews clears.
  int m_pendingReset = 0;
  // The view's box (x min, x max, y min, y max, z min, z max): unbounded
  // until the document clamps it to the computational domain after a load.
  double m_box[6] = {-kUnbounded, kUnbounded, -kUnbounded, kUnbounded, -kUnbounded, kUnbounded};

 protected:
  // The settings switches the display toggles name: the box of the
  // domain decorations, the 2D ruler and the map view.
  enum ESettingsSwitch { kBoxSwitch, kRulerSwitch, kMapViewSwitch };
  int32_t& SettingsSwitch(ESettingsSwitch which);
  // Makes the view's context current when another one is; false when
  // that fails. `switched` tells whether it changed the current context.
  bool MakeViewCurrent(bool* switched) const;
  void ReleaseIfSwitched(bool switched) const;
  static void DeleteList(uint32_t list);
  bool HasResults() const;
  bool LimitedResults() const;

  bool m_palSheetOpen = false;

 private:
  int CanShowSurfacePlot(const std::wstring& name);
  int CanShowProfile3D(const std::wstring& name);
  int CanShowCutPlot(const std::wstring& name);
  int CanShowParticleStudy(const std::wstring& name);
  // The parameter a mode of a region uses: 0 contours, 1 isolines, 2 vectors.
  std::wstring ModeParam(int mode) const;
  double RangeEnd(const CQVPostViewSettings* settings, int which, bool maximum);

  std::unique_ptr<uint8_t[]> m_bitmapBuilt;
  std::unique_ptr<uint8_t[]> m_outlineBuilt;
  int32_t m_resultsHeld = 0;
  CDoc* m_doc;
  IHostModelView* m_hostView;
  CQVPostViewSettings* m_settings = nullptr;  // one reference
  CQVPostMeshPlot* m_meshDisplay = nullptr;   // one reference
  uint32_t m_bitmapGlyphBase = 0;
  uint32_t m_outlineGlyphBase = 0;
  int32_t m_fontsReady = 0;
  uint8_t m_settingsTaken = 0;
  std::array<CMapStringToDisplayRec, kDisplayMapCount> m_displayMaps;

 public:
  // --- glyph tables of the text drawing (SceneDecorations.cpp) ---
  // Marks the glyph of `unit` built in the table of glyph mode `mode`
  // (0 bitmap, 1 outline; other modes have no table).
  void MarkGlyphBuilt(int32_t mode, uint16_t unit);
  // Whether the glyph of `unit` is built in the table of `mode`.
  bool GlyphBuilt(int32_t mode, uint16_t unit) const;
  // --- iso: the view's visualization objects (ModelViewObjects.cpp) ---
 public:
  // The scene's objects (drawn with the plots, rendered by the
  // regeneration) and the overlay's (drawn after them without depth test;
  // the colour bar's legend object lives here).
  CMapStringToVisObject m_sceneObjects;
  CMapStringToVisObject m_overlayObjects;
  // The object of `name` in the first map (`overlay` false) or the second,
  // made (hidden, kind 1) and stored when missing; one reference for the
  // caller. Null only for an empty name.
  CVisualizationObject* GetVisualizationObject(const std::wstring& name, bool overlay);
  // Hands both maps' objects to the document's current view when it is
  // another one (marked for rebuild, their lists gone), else lets them go;
  // the maps end empty. The lists are deleted only when `listsCurrent`.
  // While the view is being destroyed, an object a client still holds and
  // no view takes is left without view and document.
  void HandOverObjects(bool listsCurrent);
  bool m_closing = false;  // set by the destructor
  // Renders every object of the first map that is shown and needs it.
  void RenderSceneObjects();
  // --- cmd: the display toggles of the Display menu (nonzero: on). The
  // box, the 2D ruler and the map view are switches of the view's settings
  // (so they are stored with them): these name them. The lighting toggle
  // is the settings' lighting switch, the colour bar's m_colorBarShown ---
 public:
  int32_t& m_showBox = SettingsSwitch(kBoxSwitch);
  int32_t& m_show2DRuler = SettingsSwitch(kRulerSwitch);
  int32_t m_showIterationInfo = 0;
  int32_t m_showGlobalMinMax = 0;
  int32_t& m_mapView = SettingsSwitch(kMapViewSwitch);
  // --- the map view (ModelViewMapView.cpp): the overview inset of the
  // domain in the view's top-right corner ---
  // Shows the map-view record when the settings' switch is on (made under
  // a new name and compiled when there is none), hides it when off, then
  // redraws.
  void UpdateMapView();
  // The map-view switch applied: the settings stored as the document's
  // default, then the record shown or hidden and its list regenerated.
  void ToggleMapView();
  // The map view's one record; with `make` a new one (shown, to be
  // compiled) when there is none, else null then.
  TFeatureDisplayRec* MapViewRecord(bool make);
  // --- picture: the export of the view's isosurfaces ---
 public:
  // Their export options (one reference, released with the view); null
  // until the export dialog makes them.
  CQVExportOptions* m_isosurfaceExportOptions = nullptr;
  // The colour legend of a picture of plot kind `kind` drawn in window
  // pixels of `width` x `height` (the current viewport) for the display
  // data `media` (may be null): the view's colour bar at its place. 1.
  int DrawExportLegend(int32_t kind, const CMediaData* media, int32_t width, int32_t height);
  // --- traj: the trajectory colouring switch (nonzero: trajectories take
  // the palette colour of the contour parameter, else their plot's colour);
  // the captions follow the Display menu's iteration-info and
  // global-min/max toggles ---
 public:
  int32_t m_colourTrajectories = 0;
};
