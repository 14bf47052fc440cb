// The caller-owned records of the point queries (get_Point_Value and the
// record types that embed a parameter list or per-point model faces).
// Every field that holds an address is pointer-sized; counts stay 32-bit
// signed. One declaration serves the library and its clients.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The caller's list of parameter identifiers: GUID texts without braces.
// The library reads `items` and `count` only.
struct ID_TEXT_ARRAY {
  void* table;                   // the caller's own array bookkeeping
  const char16_t* const* items;  // `count` zero-terminated UTF-16 texts
  int32_t count;
  int32_t allocated;
  int32_t grow_by;
};

// A model face near a probe point: the face's index in the mesh, the point
// of that face nearest to the probe point, and the distance to it (>= 0).
struct POINT_REF_FACE {
  int32_t ref_face;
  double nearest[3];
  double distance;
};

// Per point, the model faces it may lie on; only the first item is used.
// count <= 0, or a null `items`, means no face.
struct POINT_REF_FACES {
  int32_t count;
  POINT_REF_FACE* items;
  int32_t allocated;
};

// What to evaluate at a point (other bits are ignored).
enum : int32_t {
  POINT_FLAG_FLUID = 1,
  POINT_FLAG_SOLID = 2,
  POINT_FLAG_FLUID_ALT = 4,
  POINT_FLAG_SURFACE = 128,
};

// One request and its answer. `result_val` holds n_points x P doubles (P =
// the identifiers that name a parameter of the loaded field), row-major by
// point; the library allocates it and FREE_Point_Value releases it.
struct POINT_VALUE {
  const double* points;          // x, y, z of point i at 3i .. 3i+2
  const int32_t* point_flags;    // POINT_FLAG_* per point
  int32_t n_points;
  const POINT_REF_FACES* ref_faces;  // n_points lists, or null
  ID_TEXT_ARRAY param_ids;
  double* result_val;
};

}  // extern "C"

static_assert(offsetof(ID_TEXT_ARRAY, items) == sizeof(void*));
static_assert(offsetof(ID_TEXT_ARRAY, count) == 2 * sizeof(void*));
static_assert(offsetof(POINT_REF_FACE, nearest) == 8);
static_assert(sizeof(POINT_REF_FACE) == 40);
static_assert(offsetof(POINT_REF_FACES, items) == sizeof(void*));
static_assert(offsetof(POINT_VALUE, n_points) == 2 * sizeof(void*));
static_assert(offsetof(POINT_VALUE, param_ids) == 4 * sizeof(void*));
