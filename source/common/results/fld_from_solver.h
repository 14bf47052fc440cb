// FLD_FROM_SOLVER: the record through which a running solver (or another
// copy of the results library) lends its field to a results-library
// instance without a file. The producer fills it from its own mesh-module
// state; the taker points its mesh-module state at the producer's arrays
// and copies the small blocks. The arrays stay the producer's: the taker
// never frees, resizes or writes through a borrowed pointer.
//
// Both sides include this one declaration. Pointers are pointer-sized
// fields (the older form kept them in 32-bit words), and the record opens
// with its size and layout version so that a taker refuses a record of
// another build instead of reading past it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/mesh/3d_brick.h"  // SFaceList, FW_TABLE_SIZE

inline constexpr uint32_t FLD_FROM_SOLVER_VERSION = 2;

struct FLD_FROM_SOLVER {
  uint32_t size;            // sizeof(FLD_FROM_SOLVER), set by the producer
  uint32_t version;         // FLD_FROM_SOLVER_VERSION
  int32_t kind;             // 1 mesh, 2 results: the kind of the producer's field
  int32_t n[3];             // base-mesh cells nx, ny, nz
  double* planes[3];        // base planes, n[a] + 1 each
  double* a_arr;            // 320 real settings, copied by the taker
  int32_t* I_arr;           // 100 integer settings, copied by the taker
  double run_time;          // block 105 value 0
  int32_t relative_pressure;  // block 105 flag
  int32_t radiation;        // 1 when the calculation has radiation
  // The mesh module's state, borrowed.
  int32_t max_level;
  int32_t periodic[3];
  BRICK* base_bricks;       // nx * ny * nz base bricks with their trees
  int32_t n_cells;
  BRICK** cells;            // leaf brick of each cell number
  CV** cv_arr;              // n_cv_fluid + n_cv_solid control volumes
  int32_t n_cv_fluid, n_cv_solid, n_cv, n_cv_s;
  FACE_W* fw_total;
  int32_t n_fw_total;
  // The w-face kind lists of the mesh derivation, in the order Face_fs,
  // Face_fw, Face_sw, Face_ss, Face_fo, Face_frw, Face_srw (pointers into
  // fw_total), the kind table and the wall-type marker per fid.
  SFaceList fw_lists[7];
  int32_t fw_table[FW_TABLE_SIZE];
  int8_t* fw_wtype;
  SUBDOMAIN* subdomains;
  int32_t n_subdomains;
  // Cell statistics of the field.
  int32_t nc_total, nc_part, nc_ingas, nc_inbod, nc_unres, nc_flow;
  // The force distribution of the section block (see b_io_field_tables.h),
  // copied by the taker; null when the producer has none: the total force
  // and moment (6), the force of each layer along x (3 (nx + 1)) and the
  // flow area of each x line (nx + 1).
  const double* force_totals;
  const double* layer_forces;
  const double* flow_areas;
};

static_assert(offsetof(FLD_FROM_SOLVER, size) == 0, "the size word leads the record");
static_assert(offsetof(FLD_FROM_SOLVER, version) == 4, "the version word follows the size");
static_assert(alignof(FLD_FROM_SOLVER) == alignof(void*), "pointer fields are pointer-sized");

// The update of the small blocks after the producer has moved on.
struct SOLVER_DATA_UPDATE {
  uint32_t size;            // sizeof(SOLVER_DATA_UPDATE)
  uint32_t version;         // FLD_FROM_SOLVER_VERSION
  double* a_arr;            // 320 real settings, copied
  int32_t* I_arr;           // 100 integer settings, copied
  double run_time;          // block 105 value 0
  uint8_t mesh_uuid[16];
  uint8_t results_uuid[16];
};

static_assert(offsetof(SOLVER_DATA_UPDATE, size) == 0, "the size word leads the record");

// What create_params_val_and_cv_intrp hands its caller: the library's
// control-volume neighbourhood over the field it holds (the cvs that share
// an interpolation stencil with a fluid cv, by cv number), through which
// the caller spreads wall values over the cvs around each wall face. Owned
// by the library, valid while its field is held.
struct SPostprocessorData {
  uint32_t size;     // sizeof(SPostprocessorData)
  uint32_t version;  // FLD_FROM_SOLVER_VERSION
  // The count of neighbours of a fluid cv of the held field, with their
  // numbers in *numbers (valid until the next call); 0 for any other cv.
  int32_t (*neighbours)(const CV* cv, const int32_t** numbers);
};

// The neighbourhood of a data object of this layout, else null.
inline auto postprocessor_neighbours(const void* data) -> decltype(SPostprocessorData::neighbours) {
  const auto* d = static_cast<const SPostprocessorData*>(data);
  if (d == nullptr || d->size != sizeof *d || d->version != FLD_FROM_SOLVER_VERSION) return nullptr;
  return d->neighbours;
}

// Fills every field of `record` but the statistics from this module's mesh
// state, a_arr, I_arr and run state (the producer's side).
void fld_record_fill(FLD_FROM_SOLVER* record);
// True for a record of this layout with a base mesh (nx, ny, nz > 0) and
// the pointers a taker needs: planes, a_arr, I_arr, base bricks, and cells
// when it counts any.
bool fld_record_check(const FLD_FROM_SOLVER* record);
// Points this module's mesh state at the record's arrays and copies a_arr
// and I_arr. The record must have passed fld_record_check.
void fld_record_take(const FLD_FROM_SOLVER* record);
// Forgets every pointer fld_record_take set, freeing nothing.
void fld_record_drop();
