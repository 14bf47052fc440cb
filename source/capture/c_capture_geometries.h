// The capture geometries: one record per geometry that the capture builds,
// with the refinement criteria that apply to it, and the per-geometry
// capture: rays, brick capture and the refinement passes, geometry by
// geometry. The geometry table itself and the geometries' triangles are
// the mesh core's (3d_sw_mgeo), read from the host's geometry database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/trianglesmap.h"
#include "common/results/c_swap_manager_base.h"

struct BRICK;
class CFldFile;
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

 private:
  bool build_all_geometries();
};
extern CCaptureGeometries CaptureGeometries;

// The capture's swap manager: with several geometries, when the memory
// reserve it makes says memory is short, the data of the geometries that
// are not current go to swap files and come back when their geometry is
// made current again; with memory to spare they stay in memory. Channel A
// holds a geometry's coordinate-stack rows (rewritten at every switch), B
// its capture record's surface map and C its host triangles (both written
// once). The files live in the process's private folder, never in the
// project folder.
class CCaptureSwapManager : public CSwapManagerBase {
 public:
  // With one geometry, or `enabled` clear, nothing is swapped and the
  // result is true. Otherwise makes the memory reserve for the mesh's
  // cells (released on stopping), registers the three channels, prepares
  // the swap files of every geometry in `folder` (deleting only those names),
  // permits and requests every operation, and binds the geometry
  // selection to the manager; false when the folder is not usable.
  bool start_swapping(const std::string& folder, bool enabled);
  // Reads every geometry's swapped data back, so that the stages after
  // the geometry building, which walk all geometries at once, find them in
  // memory; then stops swapping. False when some data could not be read.
  bool load_all_and_stop();
  // Unbinds the geometry selection, deletes the swap files and forgets
  // the channels.
  void stop_swapping();

  int32_t channel_a = -1;
  int32_t channel_b = -1;
  int32_t channel_c = -1;
};
extern CCaptureSwapManager CaptureSwap;

// Channel B: the swap record of geometry i's surface map. The reader
// fails on a short or damaged record and then leaves the map empty.
bool write_capture_geometry(CFldFile* file, int32_t i);
bool read_capture_geometry(CFldFile* file, int32_t i);
void clear_capture_geometry(int32_t i);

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
