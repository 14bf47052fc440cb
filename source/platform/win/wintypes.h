// Windows-style scalar types, result codes and limits used throughout the
// system. The original was a 32-bit program: its `long` is 32 bits, so LONG
// and DWORD are fixed at 32 bits here.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using HRESULT = int32_t;
using WCHAR = wchar_t;

#ifndef TRUE
// Guarded because another header may already have defined the macro.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Counts the terminator, so a path has at most 259 characters; GetTempFileNameW refuses longer
// ones.
inline constexpr int MAX_PATH = 260;

// HRESULT codes, with their Windows values so that stored or logged codes match.
inline constexpr HRESULT S_OK = 0;
// A success code that is not S_OK: SUCCEEDED accepts it, while a comparison with S_OK does not.
inline constexpr HRESULT S_FALSE = 1;
// The failure codes have the top bit set and do not fit a positive int32_t, so they are written
// unsigned and cast. This one becomes -2147467263, and that sign is what FAILED tests.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// The 0x8007 codes carry a Win32 error in their low 16 bits: 5 here is ERROR_ACCESS_DENIED, and
// 0x57 in E_INVALIDARG is 87, ERROR_INVALID_PARAMETER.
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);

// Tests the sign alone, so every non-negative value passes, not just S_OK.
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Win32 error codes returned by the file, registry and process stand-ins.
inline constexpr LONG ERROR_SUCCESS = 0;
// These codes are positive, so SUCCEEDED and FAILED must not be applied to them directly:
// FAILED(ERROR_FILE_NOT_FOUND) is false. Convert with HRESULT_FROM_WIN32 first.
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_BAD_FORMAT = 11;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_READ_FAULT = 30;
inline constexpr LONG ERROR_BAD_NETPATH = 53;
inline constexpr LONG ERROR_FILE_EXISTS = 80;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr LONG ERROR_INVALID_NAME = 123;
inline constexpr LONG ERROR_MOD_NOT_FOUND = 126;
inline constexpr LONG ERROR_PROC_NOT_FOUND = 127;
inline constexpr LONG ERROR_ALREADY_EXISTS = 183;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADKEY = 1010;
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_NOT_SUPPORTED = 50;
inline constexpr LONG ERROR_DIR_NOT_EMPTY = 145;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
inline constexpr LONG ERROR_TIMEOUT = 1460;
inline constexpr LONG ERROR_NOT_OWNER = 288;
inline constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_DLL_INIT_FAILED = 1114;
inline constexpr LONG ERROR_OPERATION_ABORTED = 995;
// RPC status values share the Win32 number space, which lets UuidToStringW return
// ERROR_NOT_ENOUGH_MEMORY as an RPC_STATUS.
inline constexpr LONG RPC_S_OK = 0;
inline constexpr LONG RPC_S_UUID_NO_ADDRESS = 1739;

// Further HRESULT codes of the automation types.
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

// An HRESULT that carries a Win32 error code.
inline constexpr HRESULT HRESULT_FROM_WIN32(LONG code) {
  // Zero stays S_OK, and a negative value passes through unchanged because it is already a failure
  // HRESULT. Otherwise the low 16 bits go under 0x8007: 2 becomes 0x80070002, and 87 becomes
  // 0x80070057, equal to E_INVALIDARG. Higher bits of a code above 0xFFFF are lost.
  return code <= 0 ? code
                   : static_cast<HRESULT>((static_cast<uint32_t>(code) & 0xFFFFu) | 0x80070000u);
}

// Handles. Each kind is a distinct opaque pointer type so that a handle of
// one kind cannot be passed where another is expected.
using HANDLE = void*;
// The type is left incomplete, so a handle can be passed and compared but not dereferenced;
// window.cpp casts its registry entries to it. Any of these pointers still converts silently to
// HANDLE, which is void*, but not back.
struct HWND__;
using HWND = HWND__*;
// HINSTANCE is an alias of the same pointer type, so the two are interchangeable.
struct HMODULE__;
using HMODULE = HMODULE__*;
using HINSTANCE = HMODULE;
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;

// This value is not null, so a null test does not detect it. It is const rather than constexpr
// because reinterpret_cast is not allowed in a constant expression.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPVOID = void*;

// 100-nanosecond intervals since 1601-01-01, as the file and registry times are kept.
struct FILETIME {
  // The full count is dwHighDateTime * 2^32 + dwLowDateTime; one step of the high half is about
  // 429.5 seconds. The struct is only 4-byte aligned, so combine the halves instead of casting its
  // address to a 64-bit pointer.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// The halves line up with QuadPart only on a little-endian machine, where LowPart overlays the low
// 32 bits. HighPart is signed and carries the sign: -1 is LowPart 0xFFFFFFFF with HighPart -1.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_NO_MORE_FILES = 18;
inline constexpr LONG ERROR_ENVVAR_NOT_FOUND = 203;
// The Uuid calls in uuid.cpp also return this for a null output pointer.
inline constexpr LONG RPC_S_INVALID_STRING_UUID = 1705;

// Same layout with an unsigned high half, so values from 2^63 up stay positive.
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
