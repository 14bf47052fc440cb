// UUIDs: creation (random, version 4) and the two text forms the system
// uses: the registry/COM form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in
// upper case, and the RPC form without braces in lower case.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/win/wintypes.h"

using UUID = GUID;
using RPC_STATUS = LONG;

// RPC_S_OK, or RPC_S_UUID_NO_ADDRESS when no random source answered (the
// UUID is then all zero).
RPC_STATUS UuidCreate(UUID* uuid);
// New text in RPC form; free it with RpcStringFreeW / RpcStringFreeA.
RPC_STATUS UuidToStringW(const UUID* uuid, wchar_t** text);
RPC_STATUS UuidToStringA(const UUID* uuid, char** text);
RPC_STATUS RpcStringFreeW(wchar_t** text);
RPC_STATUS RpcStringFreeA(char** text);
// RPC_S_INVALID_STRING_UUID for anything but the 36-character form.
RPC_STATUS UuidFromStringW(const wchar_t* text, UUID* uuid);

// COM form with braces; returns the characters written with the
// terminator (39), or 0 when the buffer is smaller.
int StringFromGUID2(const GUID& guid, LPOLESTR buffer, int buffer_chars);
// Accepts the braced form only; CO_E_CLASSSTRING otherwise.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);

namespace qv {

std::wstring guid_to_string(const GUID& guid);  // braced, upper case
std::wstring uuid_to_text(const GUID& guid);    // no braces, lower case
// Either form, any case, surrounding blanks not allowed.
bool guid_from_string(std::wstring_view text, GUID& guid);

}  // namespace qv
