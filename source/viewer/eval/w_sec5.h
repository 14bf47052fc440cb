// Cut plots and surface plots: the section state of the library instance,
// the build of a plot (SetCoordinates), its hand-out in portions of colour
// bands and isoline segments (GetPortion) and the release
// (FreeCoordinates).
//
// The build cuts every cell that the request's plane meets into a convex
// section polygon clipped to the box (a cut plane), gives each piece of
// the caller's triangles to the cell that holds it (triangles that carry
// the values), or takes the polygons of the selected wall faces (surface
// plots). A polygon whose cell lies in one
// colour band is stored whole in that band's record; every other polygon
// is fanned into work triangles whose corners are evaluated afterwards,
// all corners of one cell in one call. GetPortion pops the work triangles
// and cuts each into band pieces and isoline segments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "viewer/section_records.h"

class CVisualizationParameter;
class CSolidColor;
struct BRICK;
struct CV;
struct FACE_W;

// The allocation failure of a plot builder that cannot be survived; the
// source file and line of the failing site.
struct CPlotMemoryException {
  const char* file;
  int32_t line;
};

// One work triangle: values at the corners, the corners, and what it takes
// part in (flag 1 uniform, drawn in record N; 4 fill; 8 isolines).
struct SECTION_TRIANGLE {
  double fill_values[3] = {0, 0, 0};
  double iso_values[3] = {0, 0, 0};
  float vertices[9] = {};
  float* near_wall = nullptr;  // 15 floats, or null
  int32_t source_triangle = -1;
  uint8_t flags = 0;

  SECTION_TRIANGLE() = default;
  SECTION_TRIANGLE(const SECTION_TRIANGLE&) = delete;
  SECTION_TRIANGLE& operator=(const SECTION_TRIANGLE&) = delete;
  ~SECTION_TRIANGLE() { Reset(); }
  void Reset();
};

// Request arrays and level counts beyond what the cutter can hold.
inline constexpr int32_t kMaxFillLevels = 256;
inline constexpr int32_t kMaxIsoLevels = 254;
// Points of a section polygon at most: the scanner's 24 points of a brick,
// 12 hanging corners and the crossings of the box clipping, plus the
// centroid.
inline constexpr int32_t kSectionPolygonMax = 64;
// Grid lines of a 3D profile along one axis of one piece at most.
inline constexpr double kMaxGridLinesPerPiece = 10000;

// One registration of a work triangle's corner with its cell.
struct SCornerEntry {
  SECTION_TRIANGLE* triangle;
  uint8_t corner;  // 0..2, plus 4 on a wall
};

class CSectionBuilder {
 public:
  CSectionBuilder();
  ~CSectionBuilder();
  CSectionBuilder(const CSectionBuilder&) = delete;
  CSectionBuilder& operator=(const CSectionBuilder&) = delete;

  // The build of one request: 1 built, 0 not (logged where useful).
  int32_t Build(SECTION_COORDINATES* request);
  // One registration of a work triangle's corner; a list that cannot grow
  // is emptied and the entry lost.
  void RegisterCorner(c_array& list, SECTION_TRIANGLE* t, uint8_t corner);
  // One portion; 1, or 0 after an allocation failure.
  int32_t Portion(double* progress, SECTION_PORTION** bands, ISOLINE_PORTION** isolines, int32_t* finished);
  // Releases every build; harmless twice.
  void Free();

  // The request's copy (texts deep-copied into the two strings).
  SECTION_COORDINATES req{};
  std::u16string fill_text, iso_text;
  std::wstring lookup_id_;  // the parameter look-up's id, kept between requests
  block_list work_stack{0, nullptr, nullptr, -1, 0, 0};
  int32_t portion_total = 0;
  int32_t portions_done = 0;
  uint8_t portion_full = 0;
  int32_t current_triangle = -1;
  CV** cell_table = nullptr;
  int32_t cell_count = 0;
  c_array* cell_lists = nullptr;  // SCornerEntry per cell
  int32_t face_count = 0;         // wall faces with lists (face-valued parameters)
  c_array* face_lists = nullptr;  // SCornerEntry per wall face
  uint8_t* face_marks = nullptr;  // one byte per wall face: on the surface plot
  int32_t fill_on_faces = 0, iso_on_faces = 0;
  float* labels = nullptr;        // x, y, z and the isoline index (as float bits) per label
  int32_t label_count = 0;
  int32_t label_capacity = 0;
  CVisualizationParameter* fill_parameter = nullptr;
  CVisualizationParameter* iso_parameter = nullptr;
  // The fill or isoline parameter whose near-wall profile the plot shows
  // (not a reference of its own), or null.
  CVisualizationParameter* near_wall_parameter = nullptr;
  uint8_t fill_first = 1, iso_first = 1;
  SECTION_PORTION* portion_bands = nullptr;
  ISOLINE_PORTION* portion_isolines = nullptr;
  CSolidColor* fill_cache = nullptr;
  CSolidColor* iso_cache = nullptr;
  // The first entries of every registration list, carved from blocks of
  // this builder (a list of such entries has a negative `allocated`); a
  // list that outgrows them moves to a heap array of its own.
  std::vector<SCornerEntry*> corner_blocks;
  int32_t corner_block_used = 0;
  c_array scratch_points{0, nullptr, 0};
  c_array scratch_values{0, nullptr, 0};
  c_array scratch_near_wall{0, nullptr, 0};

  // Work triangles made since the build began (tests, benchmarks).
  int64_t pushed = 0;

  // ---- steps of the build, public for the tests ----
  // Band 0..N of a cell's own value (N: no value); updates the found range.
  int32_t FillBandOfCell(const CV* cell);
  // Stores a polygon of n points whole in a band record: 1, or 0 when an
  // allocation failed (the polygon is dropped, the record keeps the rest).
  // Its normal is request triangle `triangle`'s at the polygon's centroid,
  // or `normal` for an index that names no request triangle.
  int32_t StoreWholePolygon(SECTION_PORTION* record, const double* points, int32_t n, const double normal[3],
                            int32_t triangle);
  PLOT_TRIANGLE* RequestTriangle(int32_t index) const;
  // Clips a polygon (room for kSectionPolygonMax points) to the request box;
  // the new point count, the centroid at [n] for n > 3.
  int32_t ClipPolygonToBox(double* points, int32_t n, int32_t axis);
  // One mesh line into the scratch list, clipped to the request box.
  void AddMeshLine(const double p[3], const double q[3]);
  // The mesh lines and cut outlines of one cell's section polygon.
  void AddCellMeshLines(const double* points, int32_t n, const double bounds[6], const BRICK* brick, const CV* cell);
  bool OnRequestEdge(const double* e, const double* f) const;
  // Band 0..N of a wall face's value (N: no value); updates the found range.
  int32_t FillBandOfFace(const FACE_W* face);
  // Pushes one work triangle and registers its corners with the cell or
  // the wall face, as the parameters' kinds say. With `split`, a triangle
  // that the edge of the near-wall layer crosses goes in as three, split
  // where the wall distance meets the widened layer thickness.
  void PushTriangle(const double* corners, const CV* cell, const FACE_W* face, uint8_t flags, bool split = false);
  // True when the near-wall profile applies to the cell: the near-wall
  // parameter is a velocity (5..8) or the fluid temperature (74) and its
  // near-wall table holds a record of the cell.
  bool NearWallCell(const CV* cell) const;
  // Surface plots: the wall faces of the plot into face_marks; 1, or 0 for
  // another kind or when the marks cannot be allocated.
  int32_t MarkWallFaces();
  // The section of one selected wall face: the model's wall triangles in
  // its brick where the geometry cache holds them and they belong to this
  // face alone, else the flat mesh face.
  void AddWallFace(const FACE_W* face);

 private:
  int32_t BuildCut();
  void ProcessCell(const void* item, const CV* cell, int32_t axis, const double normal[3]);
  int32_t EvaluateVertices();
  int32_t EvaluateElement(int32_t index, bool is_face);
  int32_t BuildWalls();
  // How the pieces of one wall face go into the plot, found at its first
  // piece inside the box: left out, stored whole in `band` (when >= 0),
  // and pushed as work triangles of `cell` with `flags` (when 4 or 8 is set).
  struct SWallFaceShare {
    bool known = false, skip = false;
    int32_t band = -1;
    uint8_t flags = 0;
    CV* cell = nullptr;
  };
  void ShareOfWallFace(const FACE_W* face, SWallFaceShare* share);
  // One piece of a wall face (room for kSectionPolygonMax points), ordered
  // about `axis` when the box clips it.
  void AddWallPiece(const FACE_W* face, double* points, int32_t n, int32_t axis, SWallFaceShare* share);
  // The model's triangles of the list clipped to the face's brick that the
  // face's cell meets, as the face's pieces; false (nothing added) when
  // none of them lies there.
  bool AddModelPieces(const FACE_W* face, const int32_t* model, const double* face_points, int32_t n,
                      const double bounds[6], SWallFaceShare* share);
  // A model triangle clipped to a brick (at most nine corners).
  struct SModelPiece {
    static constexpr int32_t kMax = 12;
    int32_t n = 0;
    double points[3 * kMax];
    double area[3];
    bool seen = false;
  };
  std::vector<SModelPiece> model_pieces_;  // scratch of AddModelPieces
  // The model triangles of the wall face's brick when they can stand for
  // the face, else null.
  const int32_t* ModelTrianglesOfFace(const FACE_W* face, const BRICK* brick) const;
  // False for a piece on a side of the brick whose cell does not have its
  // wall there (the brick across lists the same triangle).
  bool KeepOnBrickSide(const FACE_W* face, const BRICK* brick, const double* piece, int32_t n,
                       const double bounds[6]) const;
  // The near-wall parameter of a plot of the caller's triangles; clears
  // the request's near-wall switch when there is none or no data.
  void TakeNearWallParameter();
  // The colour-index caches of the fill and the isolines. In porous cells
  // a velocity-like parameter is shown through the porosity, so its cells'
  // stored ranges cannot place them in one band: no cache then.
  void CreateColourCaches();
  bool PorousException(const CVisualizationParameter* p) const;
  // Splits a triangle at the edge of the near-wall layer: true when it
  // was pushed as three triangles.
  bool SplitAtLayerEdge(const double* corners, const CV* cell, const FACE_W* face, uint8_t flags);
  // The near-wall records of the n registered corners of a cell into their
  // triangles.
  void TakeNearWallRecords(CV* cell, const SCornerEntry* entries, int32_t n, const double* points);
  // The caller's triangles (kind 0): the triangles in order, or through the
  // surface walk with a direction; 1, or 0 when cancelled or failed.
  int32_t RunTriangles();
  void ProcessBrick(const void* item, int32_t axis, const double normal[3]);
  void ProcessPiece(const void* item, const CV* c, const FACE_W* f, int32_t axis, const double normal[3]);
  void AddHangingCorners(double* poly, int32_t* n, const void* item, int32_t axis);
  void FinishTriangle(const double normal[3], const float corners[9]);
  void AddTriangleGridLines(const float corners[9], const float* offset);
  void AddOutsideParts(const double triangle[9], int32_t axis);
  friend class CSectionSteps;
  void FinishRanges();
  void ReleaseWork(bool all);
  void ReleasePortions();
  void ReleaseBandRecords();
  void TakeFill(double v);
  int32_t Band(double v) const;
  void CutTriangle(SECTION_TRIANGLE* t);
  void CutIsolines(SECTION_TRIANGLE* t, const double n[3]);
  // heights: 0 none, 1 the relative fill values, 2 all 1 (3D profile only).
  int32_t AppendPiece(SECTION_PORTION* r, const float* points, int32_t count, const double n[3], bool keep_order,
                      int32_t heights = 0);
  // The regular grid lines across one piece of a 3D profile.
  void AddItemGridLines(const float* A, const float* B, const float* C);
  void AppendSegment(int32_t i, const double a[3], const double b[3], const double n[3]);
  bool LabelPlaceFree(const float p[3], int32_t isoline) const;
  int32_t ResolveParameter(const char16_t* text, CVisualizationParameter** out);

  SECTION_COORDINATES* caller_ = nullptr;
  std::vector<int32_t> face_ids_;  // the model faces of a kind-2 plot
  bool broken_ = false;  // an output array could not be reserved
  const SECTION_TRIANGLE* height_source_ = nullptr;  // the work triangle being cut
  bool grid_cap_logged_ = false;
};

// The library's section state.
extern CSectionBuilder SectionBuilder;

// The cell of a brick that holds a point best: among the cells of the
// domain (cell_domain 1 the solid ones, else the fluid ones) that pass the
// body filter, the one whose wall-face planes keep the point deepest on
// its own side (ties: the first); null without candidates.
CV* best_cell_for_point(const double point[3], const BRICK* brick, int32_t cell_domain, int32_t body_filter);
// The cell that a piece of a caller's triangle in a brick belongs to, with
// the wall face of the triangle's model faces there (or null): 1 with the
// cell, 0 when the brick has none of the domain.
int32_t find_cell_of_polygon(BRICK* brick, CV** cell, FACE_W** face, const double* points, int32_t n,
                             int32_t cell_domain, int32_t body_filter, const int32_t* face_ids, int32_t n_face_ids);

// Element i (0-based) of a list of T; null outside.
template <class T>
T* block_list_at(const block_list& list, int32_t i);
// Element i of a list of float records of `width` floats; null outside.
const float* block_list_floats(const block_list& list, int32_t i, int32_t width);

QV_EXPORT int32_t SetCoordinates(SECTION_COORDINATES* request);
QV_EXPORT int32_t GetPortion(double* progress, SECTION_PORTION** bands, ISOLINE_PORTION** isolines,
                             int32_t* finished);
QV_EXPORT void FreeCoordinates();

