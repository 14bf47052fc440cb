// Texts and version stamps in COM streams. Works with any stream that has
// the sequential-stream calls Read(void*, ULONG, ULONG*) and
// Write(const void*, ULONG, ULONG*) returning an HRESULT (IStream).
//
// Text record, little-endian: a 32-bit byte count N, then N bytes of UTF-16
// text with its 2-byte terminator (an empty text is N = 2 and one zero
// character). Version stamp: one 32-bit number; the writer always writes 302.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"
#include "platform/win/wtext.h"

inline constexpr int32_t QV_STREAM_VERSION = 302;  // the version every writer stamps

namespace qvutil_stream_detail {

// Bytes of a text record read at a time, so that a damaged count cannot make
// the reader ask for more memory than the stream really holds.
inline constexpr uint32_t kChunk = 65536;

template <class Stream>
HRESULT read_exact(Stream* stream, void* data, ULONG bytes) {
  ULONG got = 0;
  const HRESULT hr = stream->Read(data, bytes, &got);
  if (FAILED(hr)) return hr;
  return got == bytes ? S_OK : E_FAIL;
}

template <class Stream>
HRESULT write_exact(Stream* stream, const void* data, ULONG bytes) {
  ULONG put = 0;
  const HRESULT hr = stream->Write(data, bytes, &put);
  if (FAILED(hr)) return hr;
  return put == bytes ? S_OK : E_FAIL;
}

template <class Stream>
HRESULT read_u32(Stream* stream, uint32_t& value) {
  uint8_t b[4];
  const HRESULT hr = read_exact(stream, b, 4);
  if (SUCCEEDED(hr)) value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return hr;
}

template <class Stream>
HRESULT write_u32(Stream* stream, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return write_exact(stream, b, 4);
}

}  // namespace qvutil_stream_detail

// Sets `number` to 302, then reads it (loading) or writes it; the stream's status.
template <class Stream>
HRESULT SerializeStreamVersion(Stream* stream, bool loading, int32_t& number) {
  number = QV_STREAM_VERSION;
  if (stream == nullptr) return E_POINTER;
  if (loading) {
    uint32_t value = 0;
    const HRESULT hr = qvutil_stream_detail::read_u32(stream, value);
    if (SUCCEEDED(hr)) number = static_cast<int32_t>(value);
    return hr;
  }
  return qvutil_stream_detail::write_u32(stream, static_cast<uint32_t>(number));
}

// Loading: `text` becomes the stored text, or empty when the record cannot be
// read whole. Saving: writes the record of `text`.
template <class Stream>
void SerializeStreamText(Stream* stream, bool loading, std::wstring& text) {
  using namespace qvutil_stream_detail;
  if (stream == nullptr) return;
  if (loading) {
    text.clear();
    uint32_t count = 0;
    if (FAILED(read_u32(stream, count)) || count == 0) return;
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
      const uint32_t step = std::min<uint32_t>(kChunk, count - static_cast<uint32_t>(bytes.size()));
      const size_t at = bytes.size();
      bytes.resize(at + step);
      if (FAILED(read_exact(stream, bytes.data() + at, step))) return;
    }
    text = qv::from_utf16le_bytes(bytes.data(), bytes.size());
    return;
  }
  const std::vector<uint8_t> bytes = qv::to_utf16le_bytes(text, true);
  const uint32_t count = static_cast<uint32_t>(bytes.size());
  if (SUCCEEDED(write_u32(stream, count)) && count != 0) write_exact(stream, bytes.data(), count);
}
