// The caller-owned records of the surface and volume parameters
// (sw_CollectSurfaceParameters, FreeFparList): the request with its answer
// fields, the result list and its items. Every field that holds an address
// is pointer-sized; counts stay 32-bit signed. One declaration serves the
// library and its clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/export.h"

struct IUnknown;
struct FPAR_ITEM;
struct SSurfparElement;

// The per-element accumulation and the finishing step of an item.
using fpar_item_accumulate_fn = void (*)(FPAR_ITEM* item, SSurfparElement* element, double v);
using fpar_item_finish_fn = void (*)(FPAR_ITEM* item);

// One result of one parameter on one side (surface or volume).
struct FPAR_ITEM {
  int32_t id;           // catalogue id
  int32_t option;       // 0, -1 for particle parameters, or the fluid index
  int32_t query_index;  // cached query-list position; -2 not looked up
  double min_vec[3];
  double max_vec[3];
  double avg_vec[3];  // weighted average, or the resultant vector
  double bulk_vec[3];
  double min;
  double max;
  double value;  // average of a local item, the integral of an integral item
  double area;   // the weight total: face area or selected volume
  double bulk;
  double bulk_weight;
  uint8_t status;     // 1 computed, 255 no element contributed
  uint8_t is_vector;  // the four vectors are meaningful
  int8_t side;        // 0 surface, 1 volume, -1 not placed yet
  wchar_t* name;      // owned copy of the display name, or null
  uint8_t is_local;   // 1 min/max/average/bulk, 0 integral
  int32_t quantity;   // quantity code of the value's unit
  std::FILE* file;    // never set by the library; closed on release when set
  fpar_item_accumulate_fn accumulate;
  fpar_item_finish_fn finish;
};

// The result list: one contiguous block of items; all three pointers null
// when empty. The library allocates it and FreeFparList releases it.
struct FPAR_RESULTS {
  uint8_t allocator;  // not read
  FPAR_ITEM* begin;
  FPAR_ITEM* end;
  FPAR_ITEM* capacity_end;
};

// A request and its answer fields.
struct FPAR_LIST {
  const wchar_t* name;      // the request's name (support report only)
  IUnknown* const* faces;   // host face objects
  int32_t n_faces;
  IUnknown* const* bodies;  // host body objects
  int32_t n_bodies;
  uint8_t use_symmetry;     // complete the results over the symmetry planes
  FPAR_RESULTS* results;    // written by the call; release with FreeFparList
  int32_t empty_request;    // written: 1 when no face and no body was given
  double origin[3];         // torque reference point, model coordinates
  double axes[9];           // reporting frame m0..m8 (see fpar_report_vector)
  uint8_t symmetric_axis[3];  // written: a symmetry plane on exactly one side
  double symmetry_factor;     // written: 2^(axes with symmetric_axis set)
};

static_assert(sizeof(void*) == 8, "the records are declared for 64-bit builds");
static_assert(offsetof(FPAR_RESULTS, begin) == sizeof(void*));
static_assert(offsetof(FPAR_LIST, faces) == sizeof(void*));
static_assert(offsetof(FPAR_LIST, results) % alignof(void*) == 0);
static_assert(offsetof(FPAR_ITEM, name) % alignof(void*) == 0);
static_assert(offsetof(FPAR_ITEM, file) % alignof(void*) == 0);

// Value kinds: 1 min, 2 max, 3 value, 4 area, 5 bulk, 6 bulk_weight; 0.0
// for any other kind.
double fpar_item_value(const FPAR_ITEM* item, int32_t kind);
// Vector kinds: 1 min_vec, 2 max_vec, 3 avg_vec, 5 bulk_vec; null otherwise.
const double* fpar_item_vector(const FPAR_ITEM* item, int32_t kind);
// The reporting transform T(v) of a request's axes.
void fpar_report_vector(const double axes[9], const double v[3], double out[3]);

// 1 when the parameters were computed; 0 for an empty request or a failed
// step. `results` is always allocated and must be released with FreeFparList.
QV_EXPORT int32_t sw_CollectSurfaceParameters(FPAR_LIST* list);
// Releases a result list (null is harmless).
QV_EXPORT void FreeFparList(FPAR_RESULTS* results);
