// Value lists as automation arrays; see v_safe_arrays.h.
#include "common/geometry/v_safe_arrays.h"

#include <cstring>

namespace {

// Creates the vector array, copies the values through the array's data
// access and stores it in the VARIANT; a failed creation leaves the VARIANT
// as it was.
HRESULT make_vector(VARTYPE vt, const void* values, size_t n, size_t width, VARIANT* out) {
  if (n > 0x7FFFFFFF) return E_INVALIDARG;
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(n));
  if (array == nullptr) return E_OUTOFMEMORY;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return E_FAIL;
  }
  if (data == nullptr) {  // an empty array is locked all the same
    SafeArrayUnaccessData(array);
    SafeArrayDestroy(array);
    return E_FAIL;
  }
  std::memcpy(data, values, n * width);
  SafeArrayUnaccessData(array);
  out->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  out->parray = array;
  return S_OK;
}

}  // namespace

HRESULT MakeIntSafeArray(const std::vector<int32_t>* list, VARIANT* out) {
  if (list == nullptr || out == nullptr) return E_POINTER;
  if (list->empty()) return S_OK;
  return make_vector(VT_I4, list->data(), list->size(), sizeof(int32_t), out);
}

HRESULT MakeDoubleSafeArray(const double* values, int32_t n, VARIANT* out) {
  if (values == nullptr || out == nullptr) return E_POINTER;
  if (n <= 0) return S_OK;
  return make_vector(VT_R8, values, size_t(n), sizeof(double), out);
}
