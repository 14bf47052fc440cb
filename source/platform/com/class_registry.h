// COM initialisation and the class-factory registry: in-process servers
// register a class factory under their CLSID, and CoCreateInstance asks
// that factory for a new object. Both the registry and each thread's
// initialisation count live once per process (libqvsystem.so), so a class
// that one module registers can be created from any other.
//
// As on Windows, CoCreateInstance and CoGetClassObject answer
// CO_E_NOTINITIALIZED on a thread that has not called CoInitialize (or
// whose calls have all been undone by CoUninitialize).
#pragma once

#include "platform/com/unknwn.h"
#include "platform/win/wintypes.h"

inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;

// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000,
                                          {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

// S_OK for the thread's first call, S_FALSE for a nested one.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
// Undoes one CoInitialize of the calling thread (nothing when none is left).
void CoUninitialize();

// Registers `factory` (one reference taken) for the class; the cookie
// revokes it. A class registered twice: the later factory serves until
// it is revoked. E_POINTER / E_INVALIDARG for null arguments.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie);
// Releases the registry's reference; E_INVALIDARG for an unknown cookie.
HRESULT CoRevokeClassObject(DWORD cookie);
// The factory's interface `iid` (usually IID_IClassFactory);
// REGDB_E_CLASSNOTREG when no factory is registered.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID iid, void** object);
// A new object of the class through its factory: only in-process servers
// are known here (a context without CLSCTX_INPROC_SERVER gives
// REGDB_E_CLASSNOTREG). The out pointer is cleared first.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// --- ProgIDs and running objects (the spreadsheet server's lookup) ---
// Both tables live once per process, beside the class registry.

inline constexpr HRESULT MK_E_UNAVAILABLE = static_cast<HRESULT>(0x800401E3u);
inline constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = static_cast<HRESULT>(0x000401E7u);
inline constexpr DWORD ACTIVEOBJECT_STRONG = 0x0;
inline constexpr DWORD ACTIVEOBJECT_WEAK = 0x1;

// The class of a ProgID (letter case ignored): CO_E_CLASSSTRING when it is
// not registered (the out id is then GUID_NULL), E_INVALIDARG for nulls.
HRESULT CLSIDFromProgID(const wchar_t* progId, CLSID* clsid);
// Maps the ProgID to the class (a later mapping replaces an earlier one).
HRESULT RegisterProgID(const wchar_t* progId, REFCLSID clsid);
// The class's running object with one reference for the caller;
// MK_E_UNAVAILABLE when none is registered.
HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** out);
// Makes `object` the running object of the class. ACTIVEOBJECT_STRONG
// keeps a reference until it is revoked; ACTIVEOBJECT_WEAK keeps none. A
// class that has one already keeps answering with it, and the call says
// MK_S_MONIKERALREADYREGISTERED (the cookie still revokes the new entry).
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie);
// E_INVALIDARG for an unknown cookie.
HRESULT RevokeActiveObject(DWORD cookie, void* reserved);

namespace qv {

// Whether the calling thread has COM initialised.
bool com_initialized();
// Registered classes in the process (tests).
size_t registered_class_count();

// A class factory over a creation function, for servers that need nothing
// more: `create` makes the object and answers its interface `iid`.
using ClassCreateFunction = HRESULT (*)(REFIID iid, void** object);
// A new factory with one reference for the caller (aggregation refused).
IClassFactory* new_class_factory(ClassCreateFunction create);

}  // namespace qv
