// The framework's serialization archive: objects write themselves into a
// byte buffer or an IStream, and read themselves back, in the wire forms
// that stored documents already use (all little-endian):
//   integers of 1, 2, 4 and 8 bytes, float and double as IEEE bit patterns;
//   the count form: a 16-bit count below 0xFFFF, else 0xFFFF and 32 bits;
//   the string form: written as the mark 0xFF 0xFFFE, then the length in
//     UTF-16 code units (one byte below 0xFF; 0xFF and 16 bits below 0xFFFE;
//     0xFF, 0xFFFF and 32 bits), then the code units; read also without
//     the mark, when the length counts Windows-1252 bytes;
//   the date form: an int status and a double (days since 1899-12-30).
// Objects are written by calling their Serialize directly: no class tags.
//
// The reader is bounded. Every count and length read from the data is
// compared with the bytes that remain before anything is allocated for it,
// and a read past the end raises CArchiveException(endOfFile), so damaged
// or hostile data fails cleanly instead of asking for gigabytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/oledatetime.h"

struct IStream;

// Raised by the archive for data that ends early (endOfFile), for a
// stream that fails to read or write (genericException), and for a
// store on a loading archive or the other way round (readOnly, writeOnly).
class CArchiveException : public std::exception {
 public:
  enum Cause : int32_t {
    none = 0,
    genericException = 1,
    readOnly = 2,
    endOfFile = 3,
    writeOnly = 4,
    badIndex = 5,
    badClass = 6,
    badSchema = 7,
  };
  explicit CArchiveException(int32_t cause) : m_cause(cause) {}
  const char* what() const noexcept override;

  int32_t m_cause;
};

class CArchive;

// The root of serializable classes. Records derive from it and stream
// themselves in Serialize; nothing here writes a class tag.
class CObject {
 public:
  virtual ~CObject() = default;
  virtual void Serialize(CArchive& ar) {}
  virtual void AssertValid() const {}
  // Appends a description of the object for diagnostics.
  virtual void Dump(std::string& out) const {}

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

class CArchive {
 public:
  enum Mode : uint32_t { store = 0, load = 1 };

  // Loads from bytes that the caller keeps alive while the archive reads.
  explicit CArchive(std::span<const uint8_t> bytes);
  // Stores by appending to a buffer that the caller owns.
  explicit CArchive(std::vector<uint8_t>& out);
  // Over a stream, from its present position. Loading takes the bytes up
  // to the stream's end and, on Close, leaves the stream just after the
  // bytes it consumed. Storing writes through in blocks; Close writes the
  // rest. A stream error raises CArchiveException(genericException).
  CArchive(IStream* stream, Mode mode);
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;
  // Closes without raising: call Close to learn of a failed last write.
  ~CArchive();
  void Close();

  bool IsLoading() const { return m_loading; }
  bool IsStoring() const { return !m_loading; }
  // Bytes a loading archive has still to read; 0 for a storing one.
  uint64_t GetBytesLeft() const { return m_loading ? m_end - m_cursor : 0; }

  void Write(const void* data, size_t bytes);
  void Read(void* data, size_t bytes);
  // Consumes bytes without looking at them (old tables that are dropped).
  void Skip(uint64_t bytes);
  // Raises endOfFile unless `count` items of at least `min_bytes` each
  // can still follow; loaders call it before they allocate for a count.
  void CheckCount(uint64_t count, uint64_t min_bytes) const;

  void WriteCount(uint32_t count);
  uint32_t ReadCount();
  void WriteString(std::wstring_view text);
  std::wstring ReadString();

  CArchive& operator<<(uint8_t v) { return put(v); }
  CArchive& operator<<(int8_t v) { return put(static_cast<uint8_t>(v)); }
  CArchive& operator<<(uint16_t v) { return put(v); }
  CArchive& operator<<(int16_t v) { return put(static_cast<uint16_t>(v)); }
  CArchive& operator<<(uint32_t v) { return put(v); }
  CArchive& operator<<(int32_t v) { return put(static_cast<uint32_t>(v)); }
  CArchive& operator<<(uint64_t v) { return put(v); }
  CArchive& operator<<(int64_t v) { return put(static_cast<uint64_t>(v)); }
  CArchive& operator<<(float v);
  CArchive& operator<<(double v);
  CArchive& operator<<(const std::wstring& v) { WriteString(v); return *this; }
  CArchive& operator<<(const COleDateTime& v);

  CArchive& operator>>(uint8_t& v) { return get(v); }
  CArchive& operator>>(int8_t& v) { return get_as<uint8_t>(v); }
  CArchive& operator>>(uint16_t& v) { return get(v); }
  CArchive& operator>>(int16_t& v) { return get_as<uint16_t>(v); }
  CArchive& operator>>(uint32_t& v) { return get(v); }
  CArchive& operator>>(int32_t& v) { return get_as<uint32_t>(v); }
  CArchive& operator>>(uint64_t& v) { return get(v); }
  CArchive& operator>>(int64_t& v) { return get_as<uint64_t>(v); }
  CArchive& operator>>(float& v);
  CArchive& operator>>(double& v);
  CArchive& operator>>(std::wstring& v) { v = ReadString(); return *this; }
  CArchive& operator>>(COleDateTime& v);

  // Writes or reads `v` as the archive's direction says, so that a
  // stream whose two directions have one layout is written once.
  template <class T>
  CArchive& Exchange(T& v) {
    return m_loading ? (*this >> v) : (*this << v);
  }
  template <class T, size_t N>
  CArchive& Exchange(T (&values)[N]) {
    for (T& v : values) Exchange(v);
    return *this;
  }

 private:
  // Storing over a stream writes through in blocks of this size.
  static constexpr size_t kStreamBlock = 64 * 1024;

  // The fields go straight into the buffer, little-endian, with the
  // checks of Write and Read made in place.
  template <class U>
  CArchive& put(U v) {
    uint8_t* to = grow(sizeof(U));
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(to, &v, sizeof(U));
    } else {
      for (size_t i = 0; i < sizeof(U); ++i) to[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    written();
    return *this;
  }
  template <class U>
  CArchive& get(U& v) {
    const uint8_t* from = take(sizeof(U));
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, from, sizeof(U));
    } else {
      U out = 0;
      for (size_t i = 0; i < sizeof(U); ++i) out |= static_cast<U>(static_cast<U>(from[i]) << (8 * i));
      v = out;
    }
    return *this;
  }
  template <class U, class S>
  CArchive& get_as(S& v) {
    U u;
    get(u);
    v = static_cast<S>(u);
    return *this;
  }
  // `bytes` more at the end of the output, to be filled; raises for a
  // loading or closed archive.
  uint8_t* grow(size_t bytes) {
    if (m_loading || m_closed) [[unlikely]]
      refuse_store();
    const size_t at = m_out->size();
    m_out->resize(at + bytes);
    return m_out->data() + at;
  }
  // After a write: a stream gets its full blocks.
  void written() {
    if (m_stream && m_pending.size() >= kStreamBlock) [[unlikely]]
      flush_stream();
  }
  // The next `bytes` to read, consumed; raises for a storing archive or
  // when fewer remain.
  const uint8_t* take(uint64_t bytes) {
    if (!m_loading || bytes > m_end - m_cursor) [[unlikely]]
      refuse_load();
    const uint8_t* at = m_data + m_cursor;
    m_cursor += bytes;
    return at;
  }
  [[noreturn]] void refuse_store() const;
  [[noreturn]] void refuse_load() const;
  uint32_t read_length(bool* utf16);
  void flush_stream();

  bool m_loading;
  // Loading: the bytes still to read are [m_cursor, m_end) of m_data.
  const uint8_t* m_data = nullptr;
  uint64_t m_cursor = 0;
  uint64_t m_end = 0;
  std::vector<uint8_t> m_loaded;  // the stream's bytes, when loading from one
  // Storing: into *m_out, which is m_pending while a stream is the target.
  std::vector<uint8_t>* m_out = nullptr;
  std::vector<uint8_t> m_pending;
  IStream* m_stream = nullptr;
  uint64_t m_stream_start = 0;  // the stream's position when loading began
  bool m_closed = false;
};
