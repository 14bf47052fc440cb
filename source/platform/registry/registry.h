// The settings store: the two registry hives the system uses,
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, each kept in one file under the
// settings folder. The folder is named by the environment variable
// TEVLOR_SETTINGS_DIR; without it, $XDG_CONFIG_HOME (or ~/.config) followed
// by "zentartevlor/settings".
//
// The calls have the shape and the result codes of the Windows registry.
// Key paths are backslash-separated and compared without regard to case;
// key and value names are only names inside the hive file and never become
// file-system paths. Every change is written to a temporary file that then
// replaces the hive file, so a reader never sees half a store. A missing or
// corrupt hive file (one whose content does not parse) reads as an empty
// hive (ERROR_FILE_NOT_FOUND for whatever is asked); the first change after
// a corrupt file keeps the bad file beside the new one as "<hive>.corrupt",
// or "<hive>.corrupt.N" when earlier copies are there. A hive file that
// cannot be opened or read (ERROR_TOO_MANY_OPEN_FILES, ERROR_ACCESS_DENIED,
// ERROR_CANTREAD), or that is a symbolic link or not a regular file
// (ERROR_ACCESS_DENIED), fails every call on that hive and is left as it is.
// Value names hold at most 16,383 characters.
//
// Value data is stored and returned as the bytes Windows would hold: REG_SZ
// is UTF-16LE text, usually with its 2-byte terminator, and byte counts are
// counted in those bytes. Use qv::reg_query_string / qv::reg_set_string to
// move text in and out as std::wstring.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/wintypes.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

using REGSAM = DWORD;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Longest key name component, in characters (as Windows allows).
inline constexpr DWORD QV_REG_MAX_KEY_NAME = 255;

LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class, DWORD options,
                     REGSAM access, void* security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);

// Value name null or "" is the key's default value. With data null only
// the type and the size are answered; a buffer too small gives
// ERROR_MORE_DATA with the size needed.
LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD data_bytes);
LONG RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD data_bytes);
LONG RegDeleteValueW(HKEY key, LPCWSTR value_name);

// Sub-keys in order of their names (case-insensitive); `name_chars` is the
// buffer size in characters with the terminator, and gets the name length.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved,
                   LPWSTR key_class, LPDWORD class_chars, FILETIME* last_write);
// Values in the order they were first set.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD data_bytes);
LONG RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_chars, LPDWORD reserved,
                      LPDWORD sub_keys, LPDWORD max_sub_key_chars, LPDWORD max_class_chars,
                      LPDWORD values, LPDWORD max_value_name_chars, LPDWORD max_value_bytes,
                      LPDWORD security_bytes, FILETIME* last_write);

// Deletes a key that has no sub-keys.
LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key);
// Deletes sub_key with everything below it; with sub_key null, empties the
// key itself (its sub-keys and values) and keeps it.
LONG RegDeleteTreeW(HKEY key, LPCWSTR sub_key);

// Only this computer's registry is reachable: a null or empty name, or
// this computer's own name (with or without leading "\\\\"), gives the
// local hive. Any other computer gives ERROR_BAD_NETPATH and leaves
// *result alone.
LONG RegConnectRegistryW(LPCWSTR machine, HKEY hive, PHKEY result);

namespace qv {

// The folder that holds the hive files (POSIX form), as named above.
std::string settings_folder();

// REG_SZ / REG_EXPAND_SZ text as std::wstring; ERROR_FILE_NOT_FOUND when
// absent, ERROR_INVALID_DATA when the value is not text.
LONG reg_query_string(HKEY key, std::wstring_view value_name, std::wstring& text);
// Writes REG_SZ with its terminator (2 bytes a character plus 2).
LONG reg_set_string(HKEY key, std::wstring_view value_name, std::wstring_view text);
LONG reg_query_dword(HKEY key, std::wstring_view value_name, DWORD& value);
LONG reg_set_dword(HKEY key, std::wstring_view value_name, DWORD value);

}  // namespace qv
