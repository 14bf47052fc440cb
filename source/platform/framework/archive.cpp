#include "platform/framework/archive.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/com/stream.h"
#include "platform/win/wtext.h"

namespace {

// Loading from a stream reads it in blocks of this size.
constexpr ULONG kReadBlock = 64 * 1024;

// Length prefixes of the string form.
constexpr uint8_t kByteEscape = 0xFF;
constexpr uint16_t kUtf16Mark = 0xFFFE;
constexpr uint16_t kWordEscape = 0xFFFF;

// Windows-1252 bytes 0x80 to 0x9F; the five bytes the code page leaves
// unassigned map to the C1 control of the same value, as Windows does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A character as its UTF-16 code units (1 or 2), as qv::to_utf16 gives
// them: lone surrogates and values beyond Unicode become U+FFFD.
int Utf16Units(wchar_t wc, char16_t out[2]) {
  const auto c = static_cast<uint32_t>(wc);
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    out[0] = 0xFFFD;
    return 1;
  }
  if (c <= 0xFFFF) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  out[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  return 2;
}

char16_t from_cp1252(uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char16_t{byte};
}

[[noreturn]] void fail(int32_t cause) { throw CArchiveException(cause); }

// True when every character is one UTF-16 code unit of its own value.
bool AllSingleUnits(std::wstring_view text) {
  bool single = true;
  for (wchar_t wc : text) {
    const auto c = static_cast<uint32_t>(wc);
    single &= c < 0xD800 || (c > 0xDFFF && c <= 0xFFFF);
  }
  return single;
}

}  // namespace

const char* CArchiveException::what() const noexcept {
  switch (m_cause) {
    case endOfFile: return "archive: unexpected end of data";
    case readOnly: return "archive: store on a loading archive";
    case writeOnly: return "archive: load from a storing archive";
    case genericException: return "archive: stream error";
    default: return "archive: error";
  }
}

CArchive::CArchive(std::span<const uint8_t> bytes)
    : m_loading(true), m_data(bytes.data()), m_end(bytes.size()) {}

CArchive::CArchive(std::vector<uint8_t>& out) : m_loading(false), m_out(&out) {}

CArchive::CArchive(IStream* stream, Mode mode) : m_loading(mode == load), m_stream(stream) {
  if (!stream) fail(CArchiveException::genericException);
  if (!m_loading) {
    m_out = &m_pending;
    return;
  }
  ULARGE_INTEGER at{};
  if (FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at))) {
    fail(CArchiveException::genericException);
  }
  m_stream_start = at.QuadPart;
  // Only the bytes the stream really holds are taken, block by block, so
  // the buffer never outgrows the stream whatever its header claims.
  for (;;) {
    const size_t have = m_loaded.size();
    m_loaded.resize(have + kReadBlock);
    ULONG got = 0;
    if (FAILED(stream->Read(m_loaded.data() + have, kReadBlock, &got))) {
      fail(CArchiveException::genericException);
    }
    m_loaded.resize(have + std::min<ULONG>(got, kReadBlock));
    if (got < kReadBlock) break;
  }
  m_loaded.shrink_to_fit();
  m_data = m_loaded.data();
  m_end = m_loaded.size();
}

CArchive::~CArchive() {
  try {
    Close();
  } catch (...) {
    // A destructor must not raise; Close reports the failure to callers
    // that ask for it.
  }
}

void CArchive::Close() {
  if (m_closed) return;
  m_closed = true;
  if (!m_stream) return;
  if (!m_loading) {
    flush_stream();
    return;
  }
  LARGE_INTEGER after{};
  after.QuadPart = static_cast<LONGLONG>(m_stream_start + m_cursor);
  if (FAILED(m_stream->Seek(after, STREAM_SEEK_SET, nullptr))) {
    fail(CArchiveException::genericException);
  }
}

void CArchive::flush_stream() {
  size_t done = 0;
  while (done < m_pending.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min(m_pending.size() - done, kStreamBlock));
    ULONG put = 0;
    const HRESULT hr = m_stream->Write(m_pending.data() + done, chunk, &put);
    if (FAILED(hr) || put != chunk) {
      m_pending.clear();
      fail(CArchiveException::genericException);
    }
    done += chunk;
  }
  m_pending.clear();
}

void CArchive::refuse_store() const {
  if (m_loading) fail(CArchiveException::readOnly);
  fail(CArchiveException::genericException);
}

void CArchive::refuse_load() const {
  if (!m_loading) fail(CArchiveException::writeOnly);
  fail(CArchiveException::endOfFile);
}

void CArchive::Write(const void* data, size_t bytes) {
  uint8_t* to = grow(bytes);
  if (bytes) std::memcpy(to, data, bytes);
  written();
}

void CArchive::Read(void* data, size_t bytes) {
  const uint8_t* from = take(bytes);
  if (bytes) std::memcpy(data, from, bytes);
}

void CArchive::Skip(uint64_t bytes) {
  if (!m_loading) fail(CArchiveException::writeOnly);
  if (bytes > m_end - m_cursor) fail(CArchiveException::endOfFile);
  m_cursor += bytes;
}

void CArchive::CheckCount(uint64_t count, uint64_t min_bytes) const {
  if (!m_loading) return;
  const uint64_t left = m_end - m_cursor;
  if (min_bytes && count > left / min_bytes) fail(CArchiveException::endOfFile);
}

CArchive& CArchive::operator<<(float v) { return put(std::bit_cast<uint32_t>(v)); }
CArchive& CArchive::operator<<(double v) { return put(std::bit_cast<uint64_t>(v)); }

CArchive& CArchive::operator>>(float& v) {
  uint32_t bits;
  get(bits);
  v = std::bit_cast<float>(bits);
  return *this;
}

CArchive& CArchive::operator>>(double& v) {
  uint64_t bits;
  get(bits);
  v = std::bit_cast<double>(bits);
  return *this;
}

CArchive& CArchive::operator<<(const COleDateTime& v) { return *this << v.status << v.value; }
CArchive& CArchive::operator>>(COleDateTime& v) { return *this >> v.status >> v.value; }

void CArchive::WriteCount(uint32_t count) {
  if (count < kWordEscape) {
    *this << static_cast<uint16_t>(count);
  } else {
    *this << kWordEscape << count;
  }
}

uint32_t CArchive::ReadCount() {
  uint16_t word;
  *this >> word;
  if (word != kWordEscape) return word;
  uint32_t count;
  *this >> count;
  return count;
}

void CArchive::WriteString(std::wstring_view text) {
  const bool single = AllSingleUnits(text);
  char16_t pair[2];
  size_t n = text.size();
  if (!single) {
    n = 0;
    for (wchar_t c : text) n += static_cast<size_t>(Utf16Units(c, pair));
  }
  // The mark, the length in its shortest form, then the code units,
  // little-endian, all in one piece of the output.
  uint8_t head[10] = {kByteEscape, 0xFE, 0xFF};
  size_t head_bytes = 3;
  const auto put_le = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) head[head_bytes++] = static_cast<uint8_t>(v >> (8 * i));
  };
  if (n < kByteEscape) {
    put_le(n, 1);
  } else if (n < kUtf16Mark) {
    put_le(kByteEscape, 1);
    put_le(n, 2);
  } else {
    put_le(kByteEscape, 1);
    put_le(kWordEscape, 2);
    put_le(n, 4);
  }
  uint8_t* to = grow(head_bytes + 2 * n);
  std::memcpy(to, head, head_bytes);
  to += head_bytes;
  if (single) {
    for (size_t i = 0; i < n; ++i) {
      to[2 * i] = static_cast<uint8_t>(text[i]);
      to[2 * i + 1] = static_cast<uint8_t>(static_cast<uint32_t>(text[i]) >> 8);
    }
  } else {
    for (wchar_t c : text) {
      const int units = Utf16Units(c, pair);
      for (int u = 0; u < units; ++u) {
        *to++ = static_cast<uint8_t>(pair[u]);
        *to++ = static_cast<uint8_t>(pair[u] >> 8);
      }
    }
  }
  written();
}

// The length of the string form. The first 16-bit value 0xFFFE is the
// UTF-16 mark, after which the length follows again; in that second
// reading 0xFFFE is a length like any other.
uint32_t CArchive::read_length(bool* utf16) {
  *utf16 = false;
  for (;;) {
    uint8_t byte;
    *this >> byte;
    if (byte < kByteEscape) return byte;
    uint16_t word;
    *this >> word;
    if (word == kUtf16Mark && !*utf16) {
      *utf16 = true;
      continue;
    }
    if (word < kWordEscape) return word;
    uint32_t length;
    *this >> length;
    return length;
  }
}

std::wstring CArchive::ReadString() {
  bool utf16 = false;
  const uint32_t length = read_length(&utf16);
  CheckCount(length, utf16 ? 2 : 1);
  // The checked bytes are decoded in place, straight into the text.
  const uint8_t* at = take(static_cast<uint64_t>(length) * (utf16 ? 2 : 1));
  std::wstring text(length, L'\0');
  if (!utf16) {
    for (uint32_t i = 0; i < length; ++i) text[i] = static_cast<wchar_t>(from_cp1252(at[i]));
    return text;
  }
  // As qv::from_utf16: a surrogate pair is one character, a lone
  // surrogate becomes U+FFFD.
  size_t out = 0;
  for (uint32_t i = 0; i < length; ++i) {
    char32_t c = static_cast<char16_t>(at[2 * i] | (at[2 * i + 1] << 8));
    if (c >= 0xD800 && c <= 0xDFFF) {
      const char32_t low = i + 1 < length ? static_cast<char16_t>(at[2 * i + 2] | (at[2 * i + 3] << 8)) : 0;
      if (c <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    }
    text[out++] = static_cast<wchar_t>(c);
  }
  text.resize(out);
  return text;
}
