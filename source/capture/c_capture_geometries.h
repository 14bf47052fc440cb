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
// Casts the current geometry's rays and captures every undetermined leaf;
// false when the rays failed or the stop flag ended the walk.
bool capture_undetermined_bricks();
// Refines every leaf marked for refinement, balanced; false when the stop
// flag ended the walk.
bool refine_marked_bricks();
// The thin-walls walk: refines, balanced, every leaf that the current
// geometry's neighbour test picks, the refinement running on along the
// surface within the walk; false when the stop flag ended it.
bool refine_by_neighbours();
// The cell refinement test of the current geometry's cell criteria.
bool needs_cell_refinement(const BRICK* brick);
// The triangle queries of the channel refinement on the current geometry's
// surface: the triangles that meet the brick with the ray of each (false
// when none does or no geometry is current), and the nearest point farther
// than `gap` from `point` where the ray along `direction` meets the
// surface inside the brick (1 with `hit`, else 0).
bool brick_triangles_test(BRICK* brick, std::vector<int32_t>* list, std::vector<STriangleRay>* info);
int brick_point_triangles_test(BRICK* brick, const double direction[3], const double point[3], double gap,
                               double hit[3]);
// Turns the intermediate types 3, 5 and 6 into 2, 1 and 0 for every geometry.
void finalize_brick_types();

// The capture stages this program contains, bound over the missing ones.
SCaptureStages capture_stages_built();
