// The caller-owned records of the cell listing and the cell inspector
// (Get_bricks, Get_bricks_parameters, get_CELL_by_key). Every field that
// holds an address is pointer-sized; counts stay 32-bit signed. One
// declaration serves the library and its clients.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewer/point_value_records.h"

extern "C" {

// Which leaf cells a listing takes; a cell passes when every enabled test
// passes. Of fluid_shared, solid_shared and fluid_wall30 only the first one
// set is applied.
struct BRICK_FILTER {
  int32_t use_box;           // nonzero: the cell centre must lie in `box`
  double box[6];             // xmin, xmax, ymin, ymax, zmin, zmax (inclusive)
  int32_t use_kind;          // nonzero: filter by `kind`
  int32_t kind;              // -1 solid, 0 fluid, 1 fluid-solid, 2 type code 2; others none
  int32_t marked_fluid;      // a fluid cv in a marked geometry
  int32_t marked_solid;      // a solid cv in a marked geometry
  int32_t fluid_shared;      // a fluid cv with shared w-faces
  int32_t solid_shared;      // a solid cv with shared w-faces
  int32_t fluid_wall30;      // a fluid cv with a w-face of type 30, 31 or 32
  int32_t solid_subdomain2;  // a solid cv in a subdomain of type 2
};

// One listed cell: its bounds and a member the library writes as 0.
struct BRICK_BOX {
  double bounds[6];
  int64_t reserved;
};

struct GET_BRICKS {
  BRICK_FILTER filter;
  int32_t count;     // library
  BRICK_BOX* boxes;  // library: `count` entries; free_Get_bricks releases them
};

struct BRICKS_PARAMETERS {
  BRICK_FILTER filter;
  ID_TEXT_ARRAY param_ids;  // caller: the parameters, GUID texts (not translated)
  int32_t reserved;         // neither read nor written
  int32_t count;            // library: cells listed
  double* center;           // count x 3
  double* param_val;        // count x P (P = identifiers found), null when P is 0
  double* brick_volume;     // count
  double* pc_volume;        // count, only for kind > 0: first cv volume / cell volume
};

// How get_CELL_by_key finds the cell.
enum : int32_t {
  CELL_BY_POINT = 0,
  CELL_BY_POSITION = 1,
  CELL_BY_KEY = 2,
  CELL_BY_INDEX = 3,
  CELL_BY_WFACE = 4,
  CELL_BY_MINIMUM = 5,
  CELL_BY_MAXIMUM = 6,
};

struct CELL_INFO {
  int32_t mode;
  const char16_t* param_id;  // modes 5 and 6
  double extreme_value;
  double point[3];           // mode 0
  double center[3];
  int32_t position[3];       // finest-level units; mode 1 input
  int32_t key[24];           // base i, j, k at 0, 8, 16, child bits between; mode 2 input
  int32_t cell_index;        // mode 3 input
  int32_t wface_index;       // mode 4 input; -1 without a fluid-solid w-face
  int32_t type_code;
  uint8_t level;
  double bounds[6];
  const double* values;      // the first fluid cv's stored row (or solid), or null
  int32_t value_count;
  const double* wall_values;  // the w-face's wall or opening row, or null
  int32_t wall_value_count;
  int32_t reserved[2];
  const double* condition;   // the w-face's condition record, or null
  int32_t condition_count;
  const double* boundary_record;  // the w-face's boundary-value record, or null
  int32_t boundary_value_count;
  int32_t solid_subdomain2;
  double fluid_volume_share;
  double fluid_fraction;
  double porosity;
};

}  // extern "C"

static_assert(sizeof(BRICK_FILTER) == 88);
static_assert(sizeof(BRICK_BOX) == 56);
static_assert(offsetof(GET_BRICKS, boxes) == 88 + sizeof(void*));
static_assert(offsetof(BRICKS_PARAMETERS, param_ids) == 88);
static_assert(offsetof(BRICKS_PARAMETERS, center) == 88 + sizeof(ID_TEXT_ARRAY) + 8);
static_assert(offsetof(CELL_INFO, param_id) == sizeof(void*));
static_assert(offsetof(CELL_INFO, key) % 4 == 0 && offsetof(CELL_INFO, bounds) % 8 == 0);
