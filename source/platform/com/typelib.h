// Type libraries: registered descriptions of dual interfaces, from which
// objects answer IDispatch by name and DISPID.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/unknwn.h"

using REFGUID = const GUID&;
using SYSKIND = int32_t;
inline constexpr SYSKIND SYS_WIN32 = 1;

inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801Du);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);

struct ITypeInfo : IUnknown {
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, UINT* argErr) = 0;
  virtual HRESULT GetGuid(GUID* guid) = 0;
};

struct ITypeLib : IUnknown {
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
};

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** out);
HRESULT RegisterTypeLibFile(REFGUID libid, WORD major, WORD minor, const wchar_t* path);
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND kind);
