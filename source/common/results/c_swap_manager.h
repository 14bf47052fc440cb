// The solver's geometry swap manager: one instance with two kinds, the
// current geometry's sparse coordinate rows (rewritten at every switch) and
// its surface data (written once per geometry change). Its files live in
// the process's private folder, never in the project folder.
#pragma once

#include <cstdint>

#include "common/results/c_swap_manager_base.h"

class CSwapManager : public CSwapManagerBase {
 public:
  // Registers the two kinds (when enabled) and creates the tables for the
  // geometry table's slots; binds the mesh core's geometry selection to
  // the manager. False when the private folder cannot be made.
  bool Init(bool enabled);
  // Releases the triangle buffers the manager keeps for the solver.
  void FreeTriangles();
  // Clear, and unbinds the geometry selection.
  void End();

  int32_t rows_kind = -1;      // kind index of the sparse rows
  int32_t geometry_kind = -1;  // kind index of the surface data

 private:
  double* m_triangles = nullptr;
  double* m_normals = nullptr;
  double* m_tr_matrixes = nullptr;
  double* m_buff_d = nullptr;
  int32_t* m_buff_i = nullptr;
};

extern CSwapManager SwapManager;

// Switches the single manager to geometry g (from the mesh's current one).
bool swap_to_geometry(int32_t g);

// The callbacks of the two kinds.
bool swap_write_rows(CFldFile* file, int32_t g);
bool swap_read_rows(CFldFile* file, int32_t g);
void swap_clear_rows(int32_t g);
bool swap_write_geometry(CFldFile* file, int32_t g);
bool swap_read_geometry(CFldFile* file, int32_t g);
void swap_clear_geometry(int32_t g);
