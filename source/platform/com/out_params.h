// Out-parameters of automation methods: a value, a text or an array given
// to the caller's pointer, E_POINTER for a null one, and E_OUTOFMEMORY
// when a text cannot be allocated.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/com/bstr.h"

namespace qv {

template <class T>
HRESULT Give(T* out, T value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

inline HRESULT GiveText(BSTR* out, const std::wstring& text) {
  if (out == nullptr) return E_POINTER;
  *out = bstr_from_wstring(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

inline HRESULT GiveArray(double* out, const double* values, size_t n) {
  if (out == nullptr) return E_POINTER;
  std::memcpy(out, values, n * sizeof(double));
  return S_OK;
}

}  // namespace qv
