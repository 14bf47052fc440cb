/*
 * Creates random UUIDs and converts them to and from text. One formatter and one strict parser
 * serve all the conversions; the public calls differ in braces, letter case, character type and
 * error codes. Text returned through a pointer comes from malloc and belongs to the caller until
 * the matching RpcStringFree call. Malformed text leaves the caller's GUID unchanged, because
 * parsing fills a local one first.
 */
#include "platform/win/uuid.h"

#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/win/wtext.h"

namespace {

// The first three fields print as whole numbers and Data4 byte by byte, 36 characters in all, so
// 40 leaves room for the terminator.
std::wstring format(const GUID& g, bool braces, bool upper) {
  wchar_t text[40];
  const wchar_t* f = upper ? L"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"
                           : L"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x";
  std::swprintf(text, 40, f, g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return braces ? L"{" + std::wstring(text) + L"}" : std::wstring(text);
}

// Returns -1 for a non-digit; plain range tests keep the result independent of the locale.
int hex_value(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Parses exactly the 36-character form.
bool parse_bare(std::wstring_view t, GUID& g) {
  if (t.size() != 36) return false;
  uint8_t bytes[16];
  size_t b = 0;
  // The groups have 8, 4, 4, 4 and 12 digits, all even, so a pair never straddles a hyphen and t[i
  // + 1] stays inside the text. The 32 digits fill bytes exactly.
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != L'-') return false;
      ++i;
      continue;
    }
    const int hi = hex_value(t[i]), lo = hex_value(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[b++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  // Shifting makes the result independent of host byte order: "12345678" becomes bytes 12 34 56 78
  // and Data1 0x12345678.
  g.Data1 = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
            bytes[3];
  g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, 8);
  return true;
}

}  // namespace

namespace qv {

std::wstring guid_to_string(const GUID& guid) { return format(guid, true, true); }
std::wstring uuid_to_text(const GUID& guid) { return format(guid, false, false); }

bool guid_from_string(std::wstring_view text, GUID& guid) {
  // Text with only one brace is not stripped and then fails the parser's length or digit checks.
  if (text.size() == 38 && text.front() == L'{' && text.back() == L'}') {
    text = text.substr(1, 36);
  }
  GUID parsed{};
  if (!parse_bare(text, parsed)) return false;
  guid = parsed;
  return true;
}

}  // namespace qv

RPC_STATUS UuidCreate(UUID* uuid) {
  if (!uuid) return RPC_S_INVALID_STRING_UUID;
  uint8_t bytes[16];
  // A short read counts as failure too, so no partly random UUID is returned.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    *uuid = GUID_NULL;
    return RPC_S_UUID_NO_ADDRESS;
  }
  // Only the high bits change: 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes 0xBF. The third
  // text group therefore starts with 4 and the fourth with 8, 9, a or b.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  uuid->Data1 = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
                bytes[3];
  uuid->Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  uuid->Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(uuid->Data4, bytes + 8, 8);
  return RPC_S_OK;
}

RPC_STATUS UuidToStringW(const UUID* uuid, wchar_t** text) {
  if (!uuid || !text) return RPC_S_INVALID_STRING_UUID;
  const std::wstring t = qv::uuid_to_text(*uuid);
  // Must stay malloc, because RpcStringFreeW releases the text with std::free.
  auto* out = static_cast<wchar_t*>(std::malloc((t.size() + 1) * sizeof(wchar_t)));
  if (!out) return ERROR_NOT_ENOUGH_MEMORY;
  std::wmemcpy(out, t.c_str(), t.size() + 1);
  *text = out;
  return RPC_S_OK;
}

RPC_STATUS UuidToStringA(const UUID* uuid, char** text) {
  if (!uuid || !text) return RPC_S_INVALID_STRING_UUID;
  const std::string t = qv::to_utf8(qv::uuid_to_text(*uuid));
  char* out = static_cast<char*>(std::malloc(t.size() + 1));
  if (!out) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(out, t.c_str(), t.size() + 1);
  *text = out;
  return RPC_S_OK;
}

RPC_STATUS RpcStringFreeW(wchar_t** text) {
  if (text) {
    // The pointer is cleared afterwards, so a repeated call frees null, which does nothing.
    std::free(*text);
    *text = nullptr;
  }
  return RPC_S_OK;
}

RPC_STATUS RpcStringFreeA(char** text) {
  if (text) {
    std::free(*text);
    *text = nullptr;
  }
  return RPC_S_OK;
}

RPC_STATUS UuidFromStringW(const wchar_t* text, UUID* uuid) {
  if (!uuid) return RPC_S_INVALID_STRING_UUID;
  // Null text is not an error: it yields the nil UUID.
  if (!text) {
    *uuid = GUID_NULL;
    return RPC_S_OK;
  }
  GUID parsed{};
  if (!parse_bare(text, parsed)) return RPC_S_INVALID_STRING_UUID;
  *uuid = parsed;
  return RPC_S_OK;
}

int StringFromGUID2(const GUID& guid, LPOLESTR buffer, int buffer_chars) {
  // 39 is 36 characters, two braces and the terminator. The text is ASCII, so UTF-16 needs one
  // unit for each.
  if (!buffer || buffer_chars < 39) return 0;
  const std::u16string t = qv::to_utf16(qv::guid_to_string(guid));
  std::memcpy(buffer, t.c_str(), (t.size() + 1) * sizeof(char16_t));
  return static_cast<int>(t.size() + 1);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  const std::wstring t = qv::from_utf16(text);
  // The length test refuses the bare form, which guid_from_string would accept.
  if (t.size() != 38 || !qv::guid_from_string(t, *clsid)) return CO_E_CLASSSTRING;
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  const HRESULT hr = CLSIDFromString(text, iid);
  // Callers cannot tell malformed text from a null argument here, as both give E_INVALIDARG.
  return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}
