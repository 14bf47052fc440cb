#include "platform/com/safearray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/dispatch.h"

namespace {

// The element kind is kept beside the public header, where callers never look.
// The elements follow in the same allocation (after the bounds), so that
// an array costs one allocation and one release, not two.
struct ArrayBlock {
  VARTYPE vt;
  SAFEARRAY array;
};

constexpr size_t kDataAlign = alignof(std::max_align_t);
constexpr UINT kMaxDims = 8;

// The bounds of an array of `dims` dimensions end the header; the elements
// start at the next aligned offset.
size_t data_offset(UINT dims) {
  const size_t header = offsetof(ArrayBlock, array) + offsetof(SAFEARRAY, rgsabound) + dims * sizeof(SAFEARRAYBOUND);
  const size_t size = header > sizeof(ArrayBlock) ? header : sizeof(ArrayBlock);
  return (size + kDataAlign - 1) / kDataAlign * kDataAlign;
}

// The stored bounds: as on Windows, rgsabound[0] is the LAST dimension
// given at creation and rgsabound[cDims - 1] the first.
SAFEARRAYBOUND* bounds_of(SAFEARRAY* array) { return array->rgsabound; }
const SAFEARRAYBOUND* bounds_of(const SAFEARRAY* array) { return array->rgsabound; }

// The element count of all dimensions together.
ULONG element_count(const SAFEARRAY* array) {
  const SAFEARRAYBOUND* b = bounds_of(array);
  uint64_t n = 1;
  for (UINT k = 0; k < array->cDims; ++k) n *= b[k].cElements;
  return static_cast<ULONG>(n);
}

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

// Position of the element at `index` (one index per dimension, the first
// dimension first; it varies fastest), or false when out of bounds.
bool offset_of(const SAFEARRAY* array, const LONG* index, ULONG* offset) {
  if (!index) return false;
  const SAFEARRAYBOUND* b = bounds_of(array);
  int64_t pos = 0, stride = 1;
  for (UINT k = 0; k < array->cDims; ++k) {
    const SAFEARRAYBOUND& bound = b[array->cDims - 1 - k];
    const int64_t at = int64_t{index[k]} - bound.lLbound;
    if (at < 0 || at >= int64_t{bound.cElements}) return false;
    pos += at * stride;
    stride *= bound.cElements;
  }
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

namespace {

// A new array of `dims` dimensions; `bounds` in creation order (first
// dimension first).
SAFEARRAY* create_array(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  const ULONG size = element_size(vt);
  if (size == 0 || dims < 1 || dims > kMaxDims) return nullptr;
  const size_t offset = data_offset(dims);
  uint64_t count = 1;
  for (UINT k = 0; k < dims; ++k) {
    count *= bounds[k].cElements;
    if (count > (SIZE_MAX / 2 - offset) / size || count > 0xFFFFFFFFu) return nullptr;
  }
  const size_t bytes = size_t(count) * size;
  char* memory = static_cast<char*>(std::malloc(offset + bytes));
  if (!memory) return nullptr;
  auto* block = new (memory) ArrayBlock{};
  void* data = nullptr;
  if (count > 0) {
    data = memory + offset;
    std::memset(data, 0, bytes);
  }
  block->vt = vt;
  SAFEARRAY& a = block->array;
  a.cDims = static_cast<USHORT>(dims);
  a.fFeatures = features_of(vt);
  a.cbElements = size;
  a.cLocks = 0;
  a.pvData = data;
  SAFEARRAYBOUND* stored = bounds_of(&a);
  for (UINT k = 0; k < dims; ++k) stored[k] = bounds[dims - 1 - k];
  if (vt == VT_VARIANT) {
    for (ULONG i = 0; i < count; ++i) VariantInit(static_cast<VARIANT*>(element_at(&a, i)));
  }
  return &a;
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG count) {
  const SAFEARRAYBOUND bound{count, lower_bound};
  return create_array(vt, 1, &bound);
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  if (!bounds) return nullptr;
  return create_array(vt, dims, bounds);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  ArrayBlock* block = block_of(array);
  // Plain numbers and bytes have nothing to release: a large byte record
  // is not walked element by element.
  if (holds_references(block->vt)) {
    const ULONG count = element_count(array);
    for (ULONG i = 0; i < count; ++i) release_element(block->vt, element_at(array, i));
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
  SAFEARRAYBOUND bounds[kMaxDims];
  const UINT dims = source->cDims;
  for (UINT k = 0; k < dims; ++k) bounds[k] = bounds_of(source)[dims - 1 - k];
  SAFEARRAY* out = create_array(vt, dims, bounds);
  if (!out) return E_OUTOFMEMORY;
  SAFEARRAY* from = const_cast<SAFEARRAY*>(source);
  const ULONG count = element_count(source);
  for (ULONG i = 0; i < count; ++i) {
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
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  *bound = bounds_of(array)[array->cDims - dim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = bounds_of(array)[array->cDims - dim];
  *bound = static_cast<LONG>(int64_t{b.lLbound} + int64_t{b.cElements} - 1);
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

HRESULT PutUnknownArray(VARIANT* out, const std::vector<IUnknown*>& items) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(items.size()));
  for (LONG i = 0; array != nullptr && i < static_cast<LONG>(items.size()); ++i)
    SafeArrayPutElement(array, &i, items[static_cast<size_t>(i)]);
  for (IUnknown* item : items) item->Release();
  if (array == nullptr) return E_OUTOFMEMORY;
  V_VT(out) = VT_ARRAY | VT_UNKNOWN;
  V_ARRAY(out) = array;
  return S_OK;
}
