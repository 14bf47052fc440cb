// Blocks of a results file written by hand, in either byte order, for the
// readers of blocks that no writer of this build makes (or not in every
// version), and a scratch file that holds them.
#pragma once

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"

namespace resultstest {

class SItemWriter {
 public:
  explicit SItemWriter(bool big_endian) : m_swap(big_endian) {}
  template <class T>
  void put(T v) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof v);
    if (m_swap) std::reverse(b, b + sizeof b);
    bytes.insert(bytes.end(), b, b + sizeof b);
  }
  template <class T>
  void put_all(const std::vector<T>& v) {
    for (T x : v) put(x);
  }
  // A text field of `chars` UTF-16 units, zero-filled.
  void text(const std::u16string& s, size_t chars) {
    for (size_t i = 0; i < chars; ++i) put<uint16_t>(i < s.size() ? s[i] : 0);
  }
  std::vector<unsigned char> bytes;

 private:
  bool m_swap;
};

// A block frame {id, size, payload} in the given byte order.
inline std::vector<unsigned char> block_bytes(int32_t id, const std::vector<unsigned char>& payload,
                                              bool big_endian = false) {
  SItemWriter w(big_endian);
  w.put<int32_t>(id);
  w.put<int32_t>(static_cast<int32_t>(payload.size()));
  w.bytes.insert(w.bytes.end(), payload.begin(), payload.end());
  return w.bytes;
}

// The bytes compressed as the results file's compressed stream holds them.
inline std::vector<unsigned char> deflated(const std::vector<unsigned char>& in) {
  uLongf len = compressBound(in.size());
  std::vector<unsigned char> z(len);
  compress2(z.data(), &len, in.data(), in.size(), 2);
  z.resize(len);
  return z;
}

// A results file (format code 4) holding only the given blocks, open for
// reading while the object lives.
class HandFile {
 public:
  explicit HandFile(const std::vector<std::vector<unsigned char>>& blocks, bool big_endian = false) {
    char pattern[] = "/tmp/handblocksXXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    m_path = pattern;
    SItemWriter w(big_endian);
    w.put<int16_t>(4);
    for (const auto& b : blocks) w.bytes.insert(w.bytes.end(), b.begin(), b.end());
    std::ofstream(m_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.bytes.size()));
    if (file.Open(m_path.c_str(), "rb")) file.ReadFormatCode();
  }
  ~HandFile() {
    file.Close();
    std::remove(m_path.c_str());
  }
  HandFile(const HandFile&) = delete;
  HandFile& operator=(const HandFile&) = delete;
  CFldFile file;

 private:
  std::string m_path;
};

// What a reader test needs in one line: `using namespace resultstest::hand;`.
namespace hand {
using Bytes = std::vector<unsigned char>;
using resultstest::block_bytes;
using resultstest::HandFile;
using resultstest::SItemWriter;
// A log sink for readers that report damaged blocks.
inline void quiet_log(const char*) {}
// n values of an array, or none for a null one.
inline std::vector<double> values(const double* v, int64_t n) {
  return v ? std::vector<double>(v, v + n) : std::vector<double>{};
}
}  // namespace hand

}  // namespace resultstest
