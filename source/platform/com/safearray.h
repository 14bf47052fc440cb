// SAFEARRAY of the element kinds the system passes across
// automation calls: numbers, BOOL, BSTR, VARIANT and interfaces. Elements of
// kind BSTR, VARIANT and interfaces are owned by the array.
#pragma once

#include <vector>

#include "platform/com/variant.h"
#include "platform/win/wintypes.h"

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;

// Arrays of 1 to 8 dimensions; `bounds` lists them first dimension first,
// and the first dimension varies fastest in the data (a matrix of R rows
// by C columns created with {R, C} holds row j of column i at i*R + j).
// As on Windows the header stores the bounds the other way round:
// rgsabound[0] is the last dimension (for one dimension, the only one).
// Other shapes, or more elements than 32 bits count, give null.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG count);
// Frees the elements it owns and the array. DISP_E_ARRAYISLOCKED while
// accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayCopy(const SAFEARRAY* source, SAFEARRAY** copy);

UINT SafeArrayGetDim(const SAFEARRAY* array);
UINT SafeArrayGetElemsize(const SAFEARRAY* array);
HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* vt);
// `dim` counts from 1 = the first dimension given at creation.
HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dim, LONG* bound);

HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);

// Element at `index`: one index per dimension, first dimension first
// (each within its bounds, else DISP_E_BADINDEX).
// Get copies out (a new BSTR, a VariantCopy, an AddRef'ed interface: the
// caller owns it); Put copies in (the array's old element is released).
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* value);

// The interfaces into a new one-dimensional array of interfaces
// (VT_ARRAY | VT_UNKNOWN, bounds from 0) in `out`; the references pass to
// the array (each one is released, on failure too). E_OUTOFMEMORY leaves
// `out` as it was.
HRESULT PutUnknownArray(VARIANT* out, const std::vector<IUnknown*>& items);

// Calls visit(element) for each interface held by an array of interfaces
// (VT_ARRAY | VT_UNKNOWN); an element that cannot be read is skipped, and
// each is released after the call (visit AddRefs what it keeps).
template <class Visit>
void ForEachArrayUnknown(const VARIANT* list, Visit visit) {
  if (list == nullptr || V_VT(list) != (VT_ARRAY | VT_UNKNOWN) || V_ARRAY(list) == nullptr) return;
  SAFEARRAY* array = V_ARRAY(list);
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(array, 1, &lo);
  SafeArrayGetUBound(array, 1, &hi);
  for (LONG k = lo; k <= hi; ++k) {
    IUnknown* element = nullptr;
    if (FAILED(SafeArrayGetElement(array, &k, &element)) || element == nullptr) continue;
    visit(element);
    element->Release();
  }
}
