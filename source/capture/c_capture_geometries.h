// The capture geometries: one record per geometry that the capture builds,
// with the refinement criteria that apply to it, and the per-geometry
// capture: rays, brick capture and the refinement passes, geometry by
// geometry. The geometry table itself and the geometries' triangles are
// the mesh core's (3d_sw_mgeo), read from the host's geometry database.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/trianglesmap.h"

struct BRICK;
struct IQVProject;
struct SCaptureStages;

struct CCaptureGeometry {
  TrianglesMap map;                             // the geometry's surface
  std::vector<int32_t> triangulation_criteria;  // codes 2, 4, 6
  std::vector<int32_t> cell_criteria;           // code 1
  int32_t rays_level = -1;  // the coordinate-stack level its rays were cast at
  // Fills both lists from the geometry kind (0 fluid, 1 solid, 2 void,
  // 3 transparent solid; any other kind gets none).
  void set_criteria_lists(int32_t kind);
};

class CCaptureGeometries {
 public:
  std::vector<CCaptureGeometry> records;

  void clear() { records.clear(); }
  int hash_geometries();
  bool build_geometries();
  bool build_geometry(int32_t i);
};
extern CCaptureGeometries CaptureGeometries;

// The record of the current geometry, or null.
CCaptureGeometry* current_capture_geometry();

// Reads the geometry database and sets up one capture record per geometry:
// 1 read, 0 no part to mesh.
int init_capture_geometries(IQVProject* project, int flags);
// The cell refinement test of the current geometry's cell criteria.
bool needs_cell_refinement(const BRICK* brick);
// Turns the intermediate types 3, 5 and 6 into 2, 1 and 0 for every geometry.
void finalize_brick_types();

// The capture stages this program contains, bound over the missing ones.
SCaptureStages capture_stages_built();
