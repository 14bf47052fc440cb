// Conversion of wide text between the in-memory form (std::wstring, UTF-32)
// and the stored forms (UTF-16LE, UTF-8).
#include "platform/win/wtext.h"

#include <cwctype>

namespace qv {
namespace {

// Takes the place of whatever cannot be decoded or encoded. The conversions therefore report no
// errors, and damaged text does not survive a round trip.
constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A negative wchar_t arrives here as a huge unsigned value and is replaced as well.
char32_t sanitize(char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  return c;
}

void append_utf16(std::u16string& out, char32_t c) {
  c = sanitize(c);
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // U+1F600 leaves 0xF600: its top ten bits, 0x3D, give D83D and its low ten, 0x200, give DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void append_utf8(std::string& out, char32_t c) {
  c = sanitize(c);
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 splits into 3 and 0x29, giving C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // sanitize caps the value at 0x10FFFF, so four bytes are enough.
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one UTF-8 sequence starting at text[i]; advances i past it.
char32_t decode_utf8(std::string_view text, size_t& i) {
  // Needs i < text.size(). At least one byte is consumed whatever follows, so the loop in
  // from_utf8 ends.
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t c = 0;
  char32_t min = 0;
  // min is the smallest value that needs this length; it exposes overlong forms such as C0 80,
  // which decodes to 0.
  if ((lead & 0xE0) == 0xC0) { extra = 1; c = lead & 0x1F; min = 0x80; }
  else if ((lead & 0xF0) == 0xE0) { extra = 2; c = lead & 0x0F; min = 0x800; }
  else if ((lead & 0xF8) == 0xF0) { extra = 3; c = lead & 0x07; min = 0x10000; }
  else return kReplacement;
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size()) return kReplacement;
    const auto cont = static_cast<unsigned char>(text[i]);
    // The offending byte is not consumed, so the next call starts on it: E2 41 gives U+FFFD and
    // then "A".
    if ((cont & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (cont & 0x3F);
    ++i;
  }
  // sanitize catches what the length test cannot: surrogates encoded as UTF-8 (ED A0 80) and
  // values above 0x10FFFF.
  return c < min ? kReplacement : sanitize(c);
}

}  // namespace

std::u16string to_utf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  // Each wchar_t is taken as a whole code point, so surrogate halves in the wide text are not
  // joined but replaced one by one.
  for (wchar_t w : text) append_utf16(out, static_cast<char32_t>(w));
  return out;
}

std::wstring from_utf16(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired half is replaced alone, and
    // the unit after it is still read normally.
    if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      c = kReplacement;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

std::string to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) append_utf8(out, static_cast<char32_t>(w));
  return out;
}

std::wstring from_utf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) out.push_back(static_cast<wchar_t>(decode_utf8(text, i)));
  return out;
}

std::vector<uint8_t> to_utf16le_bytes(std::wstring_view text, bool with_terminator) {
  std::u16string units = to_utf16(text);
  if (with_terminator) units.push_back(u'\0');
  std::vector<uint8_t> bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    // Low byte first whatever the host order: U+20AC is stored as AC 20.
    bytes.push_back(static_cast<uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  }
  return bytes;
}

std::wstring from_utf16le_bytes(const uint8_t* bytes, size_t byte_count) {
  std::u16string units;
  if (bytes == nullptr) return {};
  units.reserve(byte_count / 2);
  // An odd last byte is ignored. Reading stops at the first zero unit, so stored text gives the
  // same result with or without its terminator, and anything after it is dropped.
  for (size_t i = 0; i + 1 < byte_count; i += 2) {
    const auto u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (u == u'\0') break;
    units.push_back(u);
  }
  return from_utf16(units);
}

// Folds one character at a time with towlower, which follows the current C locale. The first
// difference decides; if there is none, the shorter text sorts first, so "ab" comes before "ABC".
int wcsicmp_qv(std::wstring_view a, std::wstring_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto ca = std::towlower(static_cast<wint_t>(a[i]));
    const auto cb = std::towlower(static_cast<wint_t>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace qv
