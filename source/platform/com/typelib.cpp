// Stand-in until the type-library registry lands: nothing is registered.
#include "platform/com/typelib.h"

HRESULT LoadRegTypeLib(REFGUID, WORD, WORD, LCID, ITypeLib** out) {
  if (out) *out = nullptr;
  return TYPE_E_LIBNOTREGISTERED;
}
HRESULT RegisterTypeLibFile(REFGUID, WORD, WORD, const wchar_t*) { return E_NOTIMPL; }
HRESULT UnRegisterTypeLib(REFGUID, WORD, WORD, LCID, SYSKIND) { return TYPE_E_LIBNOTREGISTERED; }
