// The inflate buffers that closed read streams keep for the next ones go
// back to the system on request (the solver does so after its load): the
// streams read after that, whole or inflated ahead on another thread, give
// the same bytes as before, and a second release with nothing kept is
// harmless.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "blockfile/test_support.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "support/thread_count.h"

namespace {

using testsupport::LogTest;
using testsupport::write_file;

std::string varied_bytes(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 4242;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(i % 3 == 0 ? (x >> 24) : (i / 7));
  }
  return s;
}

// Block 50 holding one deflated stream of `plain`.
std::string block_file(const std::string& plain) {
  uLongf len = compressBound(plain.size());
  std::string packed(len, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &len, reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 2);
  packed.resize(len);
  std::string file("\x06\x00", 2);
  const int32_t head[2] = {50, static_cast<int32_t>(packed.size())};
  return file + std::string(reinterpret_cast<const char*>(head), 8) + packed;
}

class SpareRelease : public LogTest {
 protected:
  std::string read_block(size_t n, bool ahead) {
    CFldFile f;
    if (f.Open(dir_.file("b.fld").c_str(), "rb") != 1) return "<no file>";
    f.ReadFormatCode();
    if (ahead) f.InflateAhead({{50, 4}});
    int32_t size = 0;
    int64_t pos = 0;
    std::string got = "<no stream>";
    if (f.OpenBlockAt(50, &size, &pos) == 1 && stream_open_read2(f.file) != nullptr) {
      got.assign(n, '\0');
      if (chr_read2(got.data(), static_cast<int>(n)) != static_cast<int>(n)) got = "<short>";
      stream_close2();
    }
    f.Close();
    return got;
  }
};

TEST_F(SpareRelease, StreamsReadAfterTheReleaseGiveTheSameBytes) {
  for (const char* threads : {"1", "3"}) {
    testsupport::ThreadCount count(threads);
    const bool ahead = threads[0] != '1';
    for (size_t n : {size_t{5000}, size_t{3} << 20}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << n << " bytes");
      const std::string plain = varied_bytes(n);
      write_file(dir_.file("b.fld"), block_file(plain));
      EXPECT_TRUE(read_block(n, ahead) == plain);
      zstream_release_spare_buffers();
      EXPECT_TRUE(read_block(n, ahead) == plain);
      zstream_release_spare_buffers();
      zstream_release_spare_buffers();
      EXPECT_TRUE(read_block(n, ahead) == plain);
    }
  }
}

}  // namespace
