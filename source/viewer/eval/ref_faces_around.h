// The model faces near a point: the reference faces of the w-faces in the
// brick that holds the point and in its adjacent bricks, handed to the
// caller as an automation array of face indexes.
#pragma once

#include <cstdint>

#include "platform/com/safearray.h"
#include "platform/export.h"

// How the answer's array is made (tests make it fail).
using ref_faces_array_fn = SAFEARRAY* (*)(VARTYPE vt, LONG lower_bound, ULONG count);
extern ref_faces_array_fn RefFacesArrayCreate;

extern "C" {
// 1 when the search ran: `indexes` becomes a VT_ARRAY | VT_I4 of the
// indexes in ascending order, or is left untouched when none was found
// (or the array cannot be made). 0 for `face` -1 or a point outside the
// mesh.
QV_EXPORT int32_t GetRefFacesIndexesAroundPoint(const double* point, int32_t face, VARIANT* indexes);
}
