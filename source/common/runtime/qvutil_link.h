// The project link line that ties a file to its project, universally unique
// identifiers, the list of network computers kept in the user's settings,
// and texts and version stamps in COM streams.
//
// Only this computer's registry is reachable: a call naming another
// computer fails (no key, result 0 or the registry's error code) and
// changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"

// "NEVER EDIT THIS LINE!{2673b97b-...:path to Tevlor project file !" + path + "!}".
std::wstring MakeProjectLinkLine(const std::wstring& project_path);
// Cuts `text` down to the project path of the link line it holds. 1 when the
// text holds no link or a sound one; 0 for a broken link.
int ParseProjectLinkLine(std::wstring& text);

// A new UUID as its 36-character text, or empty (with a message) when none
// can be made.
std::wstring CreateUuidString();
BSTR CreateUuidBSTR();
std::wstring UuidToCString(const GUID& uuid);
// The UUID of a 36-character text; all zero for anything else.
GUID UuidFromCString(const std::wstring& text);

// Opens `subkey` of `hive` on `computer` (none, empty or this computer: the
// local hive). Null when the key cannot be opened or the computer is out of
// reach. The caller closes the key.
HKEY OpenRegKeyOnComputer(const wchar_t* computer, HKEY hive, const wchar_t* subkey, REGSAM access);
// The name of value `index` of the key: 1 with `name` set, 0 at the end of
// the values and on any error (so a loop over the indices always ends).
int EnumRegValueName(HKEY hive, const wchar_t* subkey, const wchar_t* computer, std::wstring& name, DWORD index);

// The computers named under HKEY_CURRENT_USER\SoftName\NetComputers, then
// this computer when it is not among them.
void GetNetComputers(std::vector<std::wstring>& list);
// Deletes the NetComputers key with everything below it. 1 when deleted, 0
// when it cannot be opened, otherwise the registry's error code.
LONG DeleteNetComputers(HKEY hive, const wchar_t* computer);

// Appends "\\" unless the text ends with one; the new length.
size_t AppendBackslash(std::wstring& text);

// The computer chooser the window layer offers (true with a name picked).
using ComputerBrowser = std::function<bool(HWND parent, std::wstring& name)>;
void SetComputerBrowser(ComputerBrowser browser);
// Lets the user pick a computer; `name` gets its name (at most 259
// characters) and stays as it was when nothing is picked.
void BrowseForComputer(HWND parent, std::wstring& name);
