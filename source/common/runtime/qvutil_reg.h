// Registry settings and installation paths: every deliverable finds its
// installation root, bin folder, language resource folder and the user's
// stored settings here. Settings live under the product root SoftName() in
// the user's hive (HKEY_CURRENT_USER) and the machine's hive
// (HKEY_LOCAL_MACHINE); the installation root falls back to the environment
// variable "Tevlorx".
//
// The language folder holds data files only (string tables, unit names);
// nothing found there is loaded as code.
#pragma once

#include <string>

#include "platform/com/bstr.h"
#include "platform/registry/registry.h"

// Types of GetUserSetting / SetUserSetting.
inline constexpr int QV_SETTING_TEXT = 1;   // REG_SZ
inline constexpr int QV_SETTING_DWORD = 4;  // REG_DWORD

// The text value `name` of hive\SoftName()`subkey` (subkey empty or starting
// with "\\"); empty when missing or not text.
std::wstring GetRegString(const wchar_t* name, const wchar_t* subkey, HKEY hive);
// The same under HKEY_LOCAL_MACHINE with a full key path.
std::wstring GetMachineRegString(const wchar_t* name, const wchar_t* full_subkey);
// 1 when HKEY_CURRENT_USER\full_subkey opens for reading.
int UserRegKeyExists(const wchar_t* full_subkey);

// Type 4: `destination` is an int32_t. Type 1: `destination` is a wchar_t*
// that receives a new tracked buffer (tag mem__qvutil__TCHAR_pszKeyValue)
// with the text and its terminator; the caller releases it with m_free.
// 1 on success; 0 leaves the destination unchanged.
int GetUserSetting(const wchar_t* name, const wchar_t* subkey, void* destination, int type);
// Type 4: `source` is an int32_t. Type 1: `source` is a std::wstring.
// 1 when stored; 0 (with a message when the key cannot be made) otherwise.
int SetUserSetting(const wchar_t* name, const wchar_t* subkey, const void* source, int type);
int SetMachineSetting(const wchar_t* name, const wchar_t* subkey, const void* source, int type);

// Installation root: the machine's "Path", else the environment variable
// "Tevlorx"; trimmed, without a trailing backslash; empty when neither.
std::wstring GetRootPath();
// The same with "TopPath".
std::wstring GetTopPath();
// Root + "\\" + GetBinFolder(), or empty without a root.
std::wstring GetBinPath();
// Root + "\\lang\\" + the user's language folder name.
std::wstring GetResDir();
// Stores the user's language folder name.
void SetResDir(const std::wstring& language);
// The host CAD system's language folder: "Path" + "\\SolidWorks\\lang\\" + language.
std::wstring GetHostLangDir();

// The same texts as new BSTRs; the caller frees them.
BSTR GetRootPathBSTR();
BSTR GetResDirBSTR();
