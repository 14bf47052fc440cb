// The main mesh-generation sequence of a capture run (the body of the
// worker thread), the capture's pause and stop poll and the release of the
// run's mesh memory.
//
// The stages that capture the model's geometry (reading the geometry
// database, hashing and capturing every geometry, the refinement passes,
// conservation and the conversion for the solver) are reached through the
// table CaptureStages. Those this program does not contain log so and fail,
// which ends the run there.
#pragma once

#include <cstdint>

struct IQVProject;

struct SCaptureStages {
  // Reads the model's geometry database on the host's thread: 1 read, 0 no
  // part to mesh, -1 failed.
  int (*init_geometries)(IQVProject* project, int flags);
  int (*hash_geometries)();           // 1 on success
  int (*prepare_capture_bricks)();    // 1 on success
  int (*build_geometries)();          // 1 captured; 0 stopped or failed
  void (*check_2d_symmetry)();
  void (*mark_bricks_near_vol_refd)();
  void (*finalize_brick_types)();
  void (*conserve_geometry)();
  int (*process_captured_mesh)();     // 1 done, 2 terminated, 3 failed
  void (*count_geometry_cells)(int32_t geometry);
  void (*publish_cell_counts)();
};
extern SCaptureStages CaptureStages;
// The table of this program: every stage missing (tests swap in their own).
SCaptureStages capture_stages_missing();

// Runs one capture; 1 when the mesh file was written, 0 otherwise.
int main_capture();
// The pause and stop poll of every long loop; returns the abort flag.
int cpt_check_pause_stop();
// Frees the run's mesh memory.
void release_capture_memory();
// The deepest level among the mesh's bricks.
int32_t capture_max_level();
