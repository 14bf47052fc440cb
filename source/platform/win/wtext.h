// Wide text at the edges: the system keeps std::wstring in memory and UTF-16LE
// wherever a byte layout, a file or a record holds text. This is the one
// helper pair that converts between them; narrow text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// UTF-16 code units <-> std::wstring (UTF-32 on Linux). Unpaired surrogates
// and code points outside Unicode become U+FFFD; nothing is dropped silently.
std::u16string to_utf16(std::wstring_view text);
std::wstring from_utf16(std::u16string_view text);

// UTF-8 <-> std::wstring. Invalid UTF-8 sequences become U+FFFD.
std::string to_utf8(std::wstring_view text);
std::wstring from_utf8(std::string_view text);

// UTF-16LE bytes, as stored on disk and in records. `bytes` of odd length has
// its last byte ignored; a terminating zero code unit ends the text.
std::vector<uint8_t> to_utf16le_bytes(std::wstring_view text, bool with_terminator);
std::wstring from_utf16le_bytes(const uint8_t* bytes, size_t byte_count);

// Case-insensitive comparison of wide texts (simple case folding, as the
// Windows wide compare functions do for the texts the system uses).
int wcsicmp_qv(std::wstring_view a, std::wstring_view b);

}  // namespace qv
