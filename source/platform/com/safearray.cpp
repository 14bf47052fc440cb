#include "platform/com/safearray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/dispatch.h"

namespace {

// The element kind is kept beside the public header, where callers never look.
// The elements follow in the same allocation (from `kDataOffset`), so that
// an array costs one allocation and one release, not two.
struct ArrayBlock {
  VARTYPE vt;
  SAFEARRAY array;
};

constexpr size_t kDataAlign = alignof(std::max_align_t);
constexpr size_t kDataOffset = (sizeof(ArrayBlock) + kDataAlign - 1) / kDataAlign * kDataAlign;

ArrayBlock* block_of(const SAFEARRAY* array) {
  return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(const_cast<SAFEARRAY*>(array)) -
                                       offsetof(ArrayBlock, array));
}

ULONG element_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_R8: case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN: return sizeof(IUnknown*);
    case VT_DISPATCH: return sizeof(IDispatch*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

USHORT features_of(VARTYPE vt) {
  USHORT f = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) f |= FADF_BSTR;
  if (vt == VT_UNKNOWN) f |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) f |= FADF_DISPATCH;
  if (vt == VT_VARIANT) f |= FADF_VARIANT;
  return f;
}

void* element_at(SAFEARRAY* array, ULONG offset) {
  return static_cast<char*>(array->pvData) + size_t{offset} * array->cbElements;
}

// Position of *index inside the array, or false when out of bounds.
bool offset_of(const SAFEARRAY* array, const LONG* index, ULONG* offset) {
  if (!index) return false;
  const int64_t pos = int64_t{*index} - array->rgsabound[0].lLbound;
  if (pos < 0 || pos >= int64_t{array->rgsabound[0].cElements}) return false;
  *offset = static_cast<ULONG>(pos);
  return true;
}

// Elements that hold something to release: strings, interfaces, variants.
bool holds_references(VARTYPE vt) {
  return vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_VARIANT;
}

void release_element(VARTYPE vt, void* slot) {
  switch (vt) {
    case VT_BSTR: {
      BSTR* s = static_cast<BSTR*>(slot);
      SysFreeString(*s);
      *s = nullptr;
      break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown** p = static_cast<IUnknown**>(slot);
      if (*p) (*p)->Release();
      *p = nullptr;
      break;
    }
    case VT_VARIANT:
      VariantClear(static_cast<VARIANT*>(slot));
      break;
    default:
      break;
  }
}

// Copies one element from `from` (in array storage form) into `to`, which
// holds nothing that needs releasing.
HRESULT copy_element(VARTYPE vt, ULONG size, void* to, const void* from) {
  switch (vt) {
    case VT_BSTR: {
      BSTR s = *static_cast<const BSTR*>(from);
      BSTR copy = nullptr;
      if (s) {
        copy = SysAllocStringLen(s, SysStringLen(s));
        if (!copy) return E_OUTOFMEMORY;
      }
      *static_cast<BSTR*>(to) = copy;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* p = *static_cast<IUnknown* const*>(from);
      if (p) p->AddRef();
      *static_cast<IUnknown**>(to) = p;
      return S_OK;
    }
    case VT_VARIANT:
      VariantInit(static_cast<VARIANT*>(to));
      return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    default:
      std::memcpy(to, from, size);
      return S_OK;
  }
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG count) {
  const ULONG size = element_size(vt);
  if (size == 0) return nullptr;
  if (count > (SIZE_MAX / 2 - kDataOffset) / size) return nullptr;
  const size_t bytes = size_t{count} * size;
  char* memory = static_cast<char*>(std::malloc(kDataOffset + bytes));
  if (!memory) return nullptr;
  auto* block = new (memory) ArrayBlock{};
  void* data = nullptr;
  if (count > 0) {
    data = memory + kDataOffset;
    std::memset(data, 0, bytes);
  }
  block->vt = vt;
  SAFEARRAY& a = block->array;
  a.cDims = 1;
  a.fFeatures = features_of(vt);
  a.cbElements = size;
  a.cLocks = 0;
  a.pvData = data;
  a.rgsabound[0] = {count, lower_bound};
  if (vt == VT_VARIANT) {
    for (ULONG i = 0; i < count; ++i) VariantInit(static_cast<VARIANT*>(element_at(&a, i)));
  }
  return &a;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  if (dims != 1 || !bounds) return nullptr;
  return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  ArrayBlock* block = block_of(array);
  // Plain numbers and bytes have nothing to release: a large byte record
  // is not walked element by element.
  if (holds_references(block->vt)) {
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) release_element(block->vt, element_at(array, i));
  }
  block->~ArrayBlock();
  std::free(block);
  return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* source, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  if (!source) return S_OK;
  const VARTYPE vt = block_of(source)->vt;
  SAFEARRAY* out =
      SafeArrayCreateVector(vt, source->rgsabound[0].lLbound, source->rgsabound[0].cElements);
  if (!out) return E_OUTOFMEMORY;
  SAFEARRAY* from = const_cast<SAFEARRAY*>(source);
  for (ULONG i = 0; i < source->rgsabound[0].cElements; ++i) {
    const HRESULT hr = copy_element(vt, out->cbElements, element_at(out, i), element_at(from, i));
    if (FAILED(hr)) {
      SafeArrayDestroy(out);
      return hr;
    }
  }
  *copy = out;
  return S_OK;
}

UINT SafeArrayGetDim(const SAFEARRAY* array) { return array ? array->cDims : 0; }

UINT SafeArrayGetElemsize(const SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  *vt = block_of(array)->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = static_cast<LONG>(int64_t{array->rgsabound[0].lLbound} +
                             int64_t{array->rgsabound[0].cElements} - 1);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  ++array->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* value) {
  if (!array || !value) return E_INVALIDARG;
  ULONG offset = 0;
  if (!offset_of(array, index, &offset)) return DISP_E_BADINDEX;
  return copy_element(block_of(array)->vt, array->cbElements, value, element_at(array, offset));
}

// As the automation API has it, a BSTR or interface element is passed as
// the pointer itself; every other kind as the address of the value.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* value) {
  if (!array) return E_INVALIDARG;
  ULONG offset = 0;
  if (!offset_of(array, index, &offset)) return DISP_E_BADINDEX;
  const VARTYPE vt = block_of(array)->vt;
  const bool by_pointer = vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH;
  if (!value && !by_pointer) return E_INVALIDARG;
  // Copy first, so that a failed copy leaves the old element in place.
  alignas(VARIANT) unsigned char fresh[sizeof(VARIANT)];
  const HRESULT hr = copy_element(vt, array->cbElements, fresh, by_pointer ? &value : value);
  if (FAILED(hr)) return hr;
  void* slot = element_at(array, offset);
  release_element(vt, slot);
  std::memcpy(slot, fresh, array->cbElements);
  return S_OK;
}
