// What an outside caller shares with the post-processor module's export
// get_ogl_data: the cut tessellation holder. The caller fills the plane and
// the clip box; the module fills, for each region (fluid, solid, porous),
// one triangle buffer per item of the project's faces database, buffer i
// belonging to item i. The holder owns the buffers it receives: its owner
// deletes each buffer (a CTessData, through its virtual destructor) and
// frees the arrays' storage with free().
//
// The arrays keep the class library's pointer-array form, but every field
// is a pointer wide, so that the holder is the same on either side of the
// call whatever the width of a pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

class CTessData;

struct CTessDataArray {
  const void* table = nullptr;  // the class library's type table: not used, kept for the layout
  CTessData** data = nullptr;   // malloc'ed storage of `allocated` pointers
  intptr_t size = 0;
  intptr_t allocated = 0;
  intptr_t growBy = 0;
};

struct CCutTessHolder {
  CTessDataArray fluid;
  CTessDataArray solid;
  CTessDataArray porous;
  double axis[3] = {0, 0, 0};      // a direction in the plane
  double unused[3] = {0, 0, 0};
  double normal[3] = {0, 0, 0};
  double point[3] = {0, 0, 0};
  double clipBox[6] = {0, 0, 0, 0, 0, 0};  // x min, x max, y min, y max, z min, z max
};

static_assert(std::is_standard_layout_v<CTessDataArray> && std::is_standard_layout_v<CCutTessHolder>);
static_assert(sizeof(CTessDataArray) == 5 * sizeof(void*));
static_assert(offsetof(CTessDataArray, data) == sizeof(void*) && offsetof(CTessDataArray, size) == 2 * sizeof(void*) &&
              offsetof(CTessDataArray, growBy) == 4 * sizeof(void*));
static_assert(offsetof(CCutTessHolder, solid) == 5 * sizeof(void*) &&
              offsetof(CCutTessHolder, porous) == 10 * sizeof(void*));
static_assert(offsetof(CCutTessHolder, axis) == 15 * sizeof(void*) &&
              offsetof(CCutTessHolder, normal) == offsetof(CCutTessHolder, axis) + 6 * sizeof(double) &&
              offsetof(CCutTessHolder, point) == offsetof(CCutTessHolder, axis) + 9 * sizeof(double) &&
              offsetof(CCutTessHolder, clipBox) == offsetof(CCutTessHolder, axis) + 12 * sizeof(double));
static_assert(sizeof(CCutTessHolder) == 15 * sizeof(void*) + 18 * sizeof(double));

// get_ogl_data (host model document, host configuration, holder, a value
// handed on): 0 when the holder was filled, 1 when the document is missing
// or the work failed.
using GetOglDataFn = int (*)(struct IHostModelDoc* hostDoc, struct IHostConfiguration* configuration,
                             CCutTessHolder* holder, intptr_t value);
