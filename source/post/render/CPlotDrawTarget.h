// CPlotDrawTarget: where the plot drawings send their line segments, line
// colours and 3D arrow glyphs. Mode 1 is OpenGL, emitted into the display
// list the caller compiles; mode 3 is a body of the 3-D viewer document:
// lines go into curve lists of the body (a new list for each colour) and
// glyphs become solid arrows; any other mode draws nothing. One drawing
// routine thus serves the screen and the export.
//
// The vector plot builds vectors over the tessellated faces of a plot in
// portions of triangles through CTess and draws them as line arrows (a
// shaft and two head strokes) or as 3D arrow glyphs, as the user setting
// "ArrowStyle" chooses.
//
// Beside the target: the operations on a view's display-record maps. The
// symbol-set lists that the plot-geometry collectors fill (ArrowSet) are
// emptied by ClearGeomList (ArrowGeometry.h).
#pragma once

#include <cstdint>
#include <string>

#include "post/render/ArrowGeometry.h"
#include "post/render/ModelView.h"

class CDoc;
class CMediaData;
class CTess;
class eDBody;
class eDCurveList;
struct CFaceGeometry;
struct EDrawingsExport;

// What the vector plot reads of a cut or surface plot.
struct SVectorPlotRecord {
  int32_t vectorsShown = 0;             // the plot's switch for shown vectors
  uint32_t arrowColour = 0;             // Windows colour value (red in the low byte)
  const double* settings = nullptr;     // the plot's settings block, handed to CTess unread
  int32_t settingsSwitch = 0;           // the plot's 32-bit switch, handed to CTess unread
};

class CPlotDrawTarget {
 public:
  static constexpr int32_t kModeNone = 0;
  static constexpr int32_t kModeOpenGL = 1;
  static constexpr int32_t kModeExport = 3;  // a body of the 3-D viewer document

  // Mode 0; the caller sets mode 1 for the screen.
  CPlotDrawTarget(CDoc* doc, CModelView* view);
  virtual ~CPlotDrawTarget() = default;
  CPlotDrawTarget(const CPlotDrawTarget&) = delete;
  CPlotDrawTarget& operator=(const CPlotDrawTarget&) = delete;

  // Mode 3 with the exporter and its body, only when neither is null.
  void SetExportTarget(EDrawingsExport* exporterObject, eDBody* exportBody);

  void BeginLines(uint32_t colour);
  void SetLineColor(const float rgb[3]);
  void AddLine(float x1, float y1, float z1, float x2, float y2, float z2);
  void EndLines();
  // With colouring by value the colour goes first; then the scene's arrow.
  void AddArrowGlyph(const float origin[3], const float direction[3], float length, float headSize,
                     const float rgb[3]);

  // Line arrows of a portion (three segments each, six two-sided): 0 when
  // count < 1, else 1. `records` holds `stride` doubles per vector (x, y, z,
  // magnitude, colouring value), `origins` three floats, `triangles` the
  // triangle of the portion each origin lies in; the face's normal source
  // (the face normal when planar, else the vertex normals) and vertices
  // start at the face's first vertex, the portion at vertexCount - remaining.
  int32_t DrawLineArrows(uint32_t colour, int32_t stride, const double* records, const float* origins,
                         const int32_t* triangles, int32_t count, int32_t remaining, float offset, int32_t planar,
                         const float* normals, int32_t twoSided, int32_t vertexCount, const float* vertices);
  void DrawArrowGlyphs(uint32_t colour, int32_t stride, const double* records, const float* origins,
                       const int32_t* triangles, int32_t count, int32_t remaining, int32_t planar,
                       const float* normals, int32_t vertexCount);
  // The vectors of the media record's current region, face by face in
  // portions of `portionSize` vertices. May switch lighting off (and says
  // so through *lighting). Answers the result flag: 0 at once in mode 0 or
  // without an export target in mode 3, `result` unchanged when cancelled
  // or when vectors are not shown, else `result` OR-ed with the builds.
  int32_t DrawVectorPlot(const CMediaData* media, const SVectorPlotRecord& plot, int32_t regionKey, float offset,
                         int32_t twoSided, int32_t portionSize, uint8_t* lighting, int32_t result);

  CDoc* doc;
  CModelView* view;
  int32_t mode = kModeNone;
  EDrawingsExport* exporter = nullptr;  // the export the body belongs to
  eDBody* body = nullptr;               // the export toolkit's body
  eDCurveList* curves = nullptr;        // its current curve list
  // Arrows emitted since construction (shafts and glyphs), for the plots'
  // drawing counters.
  int32_t vectorsDrawn = 0;
  float longestArrow = 0.0f;  // model units, of the arrows drawn so far

 protected:
  // What the vector plot asks of the document; tests answer them.
  virtual bool Cancelled();
  // The progress display's text; `endsStep` 1 for the "done"/"failed" texts.
  virtual void ShowProgress(const std::wstring& text, int32_t endsStep);
  virtual CTess* Tess();
  // The results library's selection of the colouring (mode 14) or vector
  // (mode 15) parameter; null releases it.
  virtual void SelectParameter(int32_t modeNumber, const std::wstring* name);
  // The results library's cached work arrays released after each face.
  virtual void ReleaseWorkArrays();
  virtual int32_t ArrowStyle();

 private:
  // A vector record taken for drawing: finite, at least `skipBelow` long,
  // clamped into [minimum, maximum] with its direction kept.
  struct SArrowInput {
    float origin[3];
    float v[3];
    float magnitude;
  };
  bool ColoursByValue() const;
  bool Projects() const;
  void ValueColour(double value, float rgb[3]) const;
  // The range's ends and the model length per unit of magnitude; false
  // when the range gives no length.
  bool ArrowScale(float* minimum, float* maximum, double* scale) const;
  bool TakeVector(const double* record, const float* origin, float skipBelow, float minimum, float maximum,
                  SArrowInput* out) const;
  // A new curve list of the body in `rgb` (mode 3).
  void NewCurveList(const float rgb[3]);
  void DrawFacePortions(const CFaceGeometry& face, const SVectorPlotRecord& plot, int32_t regionKey, float offset,
                        int32_t twoSided, int32_t portion, int32_t style, int32_t* result);
};

// ---- a view's display-record maps ----
// For each record marked for rebuild that holds a list: the list deleted
// and its name set to 0.
void DeleteDirtyDisplayLists(CMapStringToDisplayRec& map);
// The rebuild mark cleared on every record of a plot on screen (shown and
// available).
void ClearRebuildFlags(CMapStringToDisplayRec& map);
void SetAllRebuildFlags(CMapStringToDisplayRec& map, int32_t value);
// 1, or 0 when `name` is not in the map (nothing is inserted).
int32_t SetRebuildFlag(CMapStringToDisplayRec& map, const std::wstring& name, int32_t value);
// Every list deleted, then every record removed.
void DeleteAllDisplayLists(CMapStringToDisplayRec& map);
// 1 when no record holds a list.
int32_t HasNoDisplayLists(const CMapStringToDisplayRec& map);

