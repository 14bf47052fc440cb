// Vectors on a plane for the post-processor's vector plots: the probe on
// one triangle (get_from_triangle) with the probe settings of
// set_mode_and_params, on the simple grid of the probe plane, and the
// release of the lists the section and probe exports hand out (Free_List).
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

// Probe kind 1 with flag 4: the vectors at the grid points of the probe
// plane inside the triangle, as a list the caller frees with Free_List
// (flag 4); null without a grid step, with a singular plane frame, or for
// a probe this library does not build (the adaptive grid, the polygon
// probe).
QV_EXPORT LINE_LIST* get_from_triangle(const float* triangle, int32_t spare, int32_t side, const double* box,
                                       int32_t flags, const int32_t* ref_faces);
// Flag 2: empties a MESH_LINE_LIST; flag 4: frees a LINE_LIST and its
// nodes. Both at once are refused (nothing is freed).
QV_EXPORT void Free_List(void* list, int32_t flags);
// Empties a MESH_LINE_LIST; null is ignored.
QV_EXPORT void Free_Line_List(MESH_LINE_LIST* list);

// Grid points of one triangle at most.
inline constexpr int64_t kMaxGridPoints = 4000000;
