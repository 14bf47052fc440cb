// Lists of numbers handed to the host's automation interfaces as
// one-dimensional SAFEARRAYs (lower bound 0) inside a VARIANT: face and
// parameter lists from model intake, coordinate lists from the host channel
// and the mesh core. The caller owns the VARIANT and clears it after use.
// With no elements the VARIANT is left untouched and S_OK returned.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/safearray.h"
#include "platform/com/variant.h"

// VT_ARRAY | VT_I4. E_POINTER when list or out is null.
HRESULT MakeIntSafeArray(const std::vector<int32_t>* list, VARIANT* out);

// VT_ARRAY | VT_R8 from n doubles. E_POINTER when values or out is null.
HRESULT MakeDoubleSafeArray(const double* values, int32_t n, VARIANT* out);

// VT_ARRAY | VT_R8 from an array record with `data` and `count` members
// (the growable arrays). E_POINTER when list or out is null.
template <class List>
HRESULT MakeDoubleSafeArrayFromList(const List* list, VARIANT* out) {
  if (list == nullptr || out == nullptr) return E_POINTER;
  if (list->count <= 0) return S_OK;
  if (list->data == nullptr) return E_POINTER;
  return MakeDoubleSafeArray(list->data, list->count, out);
}
