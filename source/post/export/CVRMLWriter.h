// CVRMLWriter: one plot of a post document as a VRML 2.0 scene: a white
// background, optionally an Inline node naming a VRML copy of the host's
// CAD model, examine navigation, six viewpoints around the model box, and
// the plot as Shapes of indexed face and line sets. The appearances
// "VectApp", "MeshApp" and "IsolinesApp" are defined in full at their
// first use in a file and referred to with USE afterwards.
//
// The frame (header, Inline, navigation, viewpoints, appearances) is in
// CVRMLWriter.cpp, the shape writers in VRMLShapes.cpp, the plot writers
// in VRMLPlots.cpp. Every writer does nothing while the file is closed.
#pragma once

#include <cstdint>
#include <string>

#include "post/render/VRMLFile.h"

class CDoc;
class CModelView;
class CQVExportOptions;
class CQVPost3DProfilePlot;
class CQVPostCutPlot;
class CQVPostPlot;
class CQVPostSurfacePlot;
class CQVPostViewSettings;
struct ISOLINE_PORTION;
struct MESH_LINE;
struct SECTION_COORDINATES;
struct SECTION_PORTION;
struct block_list;

class CVRMLWriter : public CVRMLFile {
 public:
  // Opens `path` and writes the header and background.
  CVRMLWriter(const std::wstring& path, CDoc* doc, CModelView* view, const CQVPostViewSettings* settings,
              const SVRMLRanges* ranges);
  ~CVRMLWriter() override = default;

  // ---- the frame of the file ----
  void WriteVRMLHeader();
  // Nothing for an empty url.
  void WriteVRMLInline(const std::wstring& url);
  // type 0 NONE, 1 WALK, 2 FLY, 3 EXAMINE (any other: no name before
  // "ANY"); a speed line only for speed > 0, a headlight line only when
  // it is off.
  void WriteVRMLNavigationInfo(int32_t type, float speed, bool headlight);
  // Front, Back, Left, Right, Top, Bottom at twice the box diagonal from
  // its centre; box as x min, x max, y min, y max, z min, z max.
  void WriteVRMLViewpoints(const double box[6]);
  // The appearance field of a Shape: "USE name" once *defined is set,
  // else the full definition (transparency only for 0 <= t < 1, a diffuse
  // colour per colour given), setting *defined.
  void WriteVRMLAppearance(const char* name, uint8_t* defined, const float* colour, const float* secondColour,
                           float transparency);

  // ---- shapes ----
  // One IndexedFaceSet of faces of `perFace` consecutive points (3 or 4);
  // one colour per face (three floats each) with `perFaceColour`, else
  // the first colour for all.
  void WriteVRMLFaceSet(const float* points, int32_t count, const float* colours, int32_t perFace,
                        int32_t perFaceColour);
  // One IndexedFaceSet of a blocked list, read from its end, in one
  // colour.
  void WriteVRMLTriangleList(const block_list& list, const float colour[3]);
  void WriteVRMLQuadList(const block_list& list, const float colour[3]);
  void WriteVRMLPolygonList(const block_list& list, const float colour[3]);
  // The bands 0 .. N of a portion (N the request's fill levels): loose
  // quads, loose triangles, blocked quads, blocked triangles, polygons;
  // coloured by level from the palette with `byPalette`, else in `colour`
  // (red in the low byte). `levels` holds the level fractions.
  void WriteVRMLFaces(const SECTION_PORTION* records, const SECTION_COORDINATES& request, int32_t byPalette,
                      const float* levels, uint32_t colour);
  // `count` isoline records; with `offset` every segment once on each side.
  void WriteVRMLIsolines(const ISOLINE_PORTION* records, int32_t count, const float* offset, const float colour[3]);
  // The same coloured per record: record i in the palette at i / levels.
  void WriteVRMLColouredIsolines(const ISOLINE_PORTION* records, int32_t count, const float* offset, int32_t levels,
                                 int32_t paletteKind);
  // Shapes of at most 50 segments.
  void WriteVRMLMeshLines(const MESH_LINE* first);
  void WriteVRMLOutlines(const float* segments, int32_t count);
  // Arrows of sampled vectors: `values` holds `stride` doubles per vector
  // (vx, vy, vz, length, colour value), `triangles` the triangle of the
  // batch each vector was sampled in; the batch starts `remaining` nodes
  // before the end of the `total` nodes; `normals` one normal with
  // `singleNormal`, else one per node; `offset` the distance of the two
  // copies of arrows drawn on both sides.
  void WriteVRMLVectors(uint32_t colour, int32_t stride, const double* values, const float* origins,
                        const int32_t* triangles, int32_t count, int32_t remaining, float offset, int32_t singleNormal,
                        const float* normals, int32_t total, const float* nodes);

  // ---- plots ----
  void WriteVRMLCutPlots(CQVPostCutPlot* plot);
  void WriteVRMLProfile3D(CQVPost3DProfilePlot* plot);
  // The first region of the plot only.
  void WriteVRMLSurfacePlots(CQVPostSurfacePlot* plot);
  // Every isosurface of the view's settings.
  void WriteVRMLIsoSurfaces();

  uint8_t vectAppDefined = 0;
  uint8_t meshAppDefined = 0;
  uint8_t isolinesAppDefined = 0;
};

// The VRML export of one plot into `path` (the export settings' file for
// the document): kind 0 cut plot, 1 surface plot, 7 the view's
// isosurfaces (plot may be null), 9 3D profile; any other kind writes the
// frame only. With the settings' include-geometry flag a VRML copy of the
// host's CAD model in the project folder (made once, when missing) is
// named by an Inline node, and its path becomes the settings' caption.
// 1 when the file was written, 0 when it could not be opened or a write
// failed (the old file is then untouched).
int ExportPlotToVRML(CDoc* doc, CQVPostPlot* plot, CQVExportOptions* options, CModelView* view, int32_t kind,
                     const std::wstring& path);
