/*
 * Decides which VARIANT kinds are handled, then resets, releases or duplicates a value according
 * to its tag. Clearing and copying both consult the same kind check before touching the payload,
 * so an unknown tag is refused with nothing changed. Copying builds its duplicate in a local and
 * clears the destination last.
 */
#include "platform/com/variant.h"

#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"

namespace {

bool scalar_type(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2:
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_R8:
    case VT_DATE: case VT_BOOL: case VT_ERROR:
      return true;
    default:
      return false;
  }
}

bool array_element_type(VARTYPE vt) {
  return (scalar_type(vt) && vt != VT_EMPTY && vt != VT_NULL) || vt == VT_BSTR ||
         vt == VT_VARIANT || vt == VT_UNKNOWN || vt == VT_DISPATCH;
}

}  // namespace

namespace qv {

bool variant_type_supported(VARTYPE vt) {
  if (vt & VT_BYREF) return true;
  // The mask leaves the element kind: 0x2008 gives 8, VT_BSTR, and is accepted; a bare 0x2000
  // gives VT_EMPTY and is refused.
  if (vt & VT_ARRAY) return array_element_type(vt & VT_TYPEMASK);
  return scalar_type(vt) || vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH;
}

}  // namespace qv

void VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  // Zeroes the eight-byte payload, so its pointer members read as null too.
  v->dblVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!qv::variant_type_supported(v->vt)) return DISP_E_BADVARTYPE;
  if (v->vt & VT_BYREF) {
    // Borrowed: nothing to release.
  } else if (v->vt & VT_ARRAY) {
    if (v->parray) {
      const HRESULT hr = SafeArrayDestroy(v->parray);
      // The tag and pointer stay as they were, so the variant still owns the array.
      if (FAILED(hr)) return hr;
    }
  } else if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if (v->vt == VT_UNKNOWN) {
    if (v->punkVal) v->punkVal->Release();
  } else if (v->vt == VT_DISPATCH) {
    if (v->pdispVal) v->pdispVal->Release();
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!qv::variant_type_supported(src->vt)) return DISP_E_BADVARTYPE;
  if (dest == src) return S_OK;
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      copy.parray = nullptr;
      if (src->parray) {
        const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (src->vt == VT_BSTR) {
      copy.bstrVal = nullptr;
      if (src->bstrVal) {
        // Taking the length from SysStringLen keeps embedded null characters.
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
      }
    } else if (src->vt == VT_UNKNOWN) {
      if (copy.punkVal) copy.punkVal->AddRef();
    } else if (src->vt == VT_DISPATCH) {
      if (copy.pdispVal) copy.pdispVal->AddRef();
    }
  }
  // The destination must already be initialized, because its tag decides what is released. Earlier
  // failures leave it untouched.
  const HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    // Gives back the string, array or reference just acquired.
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}
