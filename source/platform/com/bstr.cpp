/*
 * Builds, measures and frees length-prefixed UTF-16 strings on the C heap. Each allocation ends in
 * SysAllocStringLen, and the pointer handed out lies 4 bytes inside the malloc block, so it must
 * go back through SysFreeString, which steps back with prefix_of; a plain free would get the wrong
 * address. Lengths come from the prefix, not from a search for the terminator, so embedded zeros
 * count.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/win/wtext.h"

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);

uint32_t* prefix_of(BSTR text) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefixBytes);
}

}  // namespace

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  // The byte length must fit the 32-bit prefix.
  if (length > (std::numeric_limits<uint32_t>::max() - kPrefixBytes - 2) / 2) return nullptr;
  // For "abc" this is 6: the block takes 4 + 6 + 2 = 12 bytes and the prefix holds 6, without the
  // terminator.
  const size_t bytes = size_t{length} * 2;
  char* block = static_cast<char*>(std::malloc(kPrefixBytes + bytes + 2));
  if (!block) return nullptr;
  const uint32_t byte_length = static_cast<uint32_t>(bytes);
  std::memcpy(block, &byte_length, kPrefixBytes);
  BSTR out = reinterpret_cast<BSTR>(block + kPrefixBytes);
  if (text) {
    std::memcpy(out, text, bytes);
  } else {
    std::memset(out, 0, bytes);
  }
  out[length] = 0;
  return out;
}

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

BOOL SysReAllocString(BSTR* target, LPCOLESTR text) {
  if (!target) return FALSE;
  // Copying before freeing lets text point into *target itself.
  BSTR copy = SysAllocString(text);
  if (text && !copy) return FALSE;
  SysFreeString(*target);
  *target = copy;
  return TRUE;
}

void SysFreeString(BSTR text) {
  if (text) std::free(prefix_of(text));
}

UINT SysStringByteLen(BSTR text) { return text ? *prefix_of(text) : 0; }

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

namespace qv {

BSTR bstr_from_wstring(std::wstring_view text) {
  const std::u16string units = to_utf16(text);
  return SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
}

std::wstring bstr_to_wstring(BSTR text) {
  if (!text) return {};
  return from_utf16(std::u16string_view(text, SysStringLen(text)));
}

}  // namespace qv
