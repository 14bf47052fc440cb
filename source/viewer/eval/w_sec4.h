// Vectors for the post-processor's vector plots: the probe on one
// triangle (get_from_triangle) with the probe settings of
// set_mode_and_params, on the simple or adaptive grid of the probe plane
// or on the cells a surface crosses, and the release of the lists the
// section and probe exports hand out (Free_List).
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "viewer/section_records.h"

// Flags of get_from_triangle.
enum : int32_t {
  PROBE_VECTORS = 4,
  PROBE_ACCUMULATE = 8,
  PROBE_BOX = 16,
  PROBE_CELL_VALUES = 64,
  PROBE_NEAR_WALL = 128,
};

// The reference faces of a polygon probe: count, then the indexes.
struct SRefFaceList {
  int32_t count;
  const int32_t* items;
};

// Probe kind 1 with flag 4: the vectors at the grid points of the probe
// plane inside the triangle (the simple grid, or with the grid variant
// set the adaptive grid), as a list the caller frees with Free_List (flag
// 4); null without a grid step or with a singular plane frame. Probe kinds
// 0 and 2, the polygon probe: flag 8 adds the triangle's pieces to the
// per-cell surface records (null), flag 4 gives one vector per cell the
// triangle crosses, at the cell's recorded surface point (an empty list
// before any flag-8 pass). `ref_faces` points to an SRefFaceList or is
// null.
QV_EXPORT LINE_LIST* get_from_triangle(const float* triangle, int32_t spare, int32_t side, const double* box,
                                       int32_t flags, const int32_t* ref_faces);
// Flag 8: frees the polygon probe's surface records; flag 2: empties a
// MESH_LINE_LIST; flag 4: frees a LINE_LIST and its nodes. Flags 2 and 4
// at once are refused (nothing is freed).
QV_EXPORT void Free_List(void* list, int32_t flags);
// Empties a MESH_LINE_LIST; null is ignored.
QV_EXPORT void Free_Line_List(MESH_LINE_LIST* list);

// Grid points of one triangle at most.
inline constexpr int64_t kMaxGridPoints = 4000000;
