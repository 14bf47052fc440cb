// Streams that inflate beyond the whole limit: the pass that finds them
// too large for one buffer checks them to their end, so a damaged or cut
// one is still refused when opened, before a byte is handed out, and a
// sound one reads back in steps exactly as one inflated whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "support/thread_count.h"

namespace {

using testsupport::LogTest;
using testsupport::write_file;

std::string varied_bytes(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 777;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(i % 5 == 0 ? (x >> 24) : (i / 11));
  }
  return s;
}

std::string deflated(const std::string& plain) {
  uLongf len = compressBound(plain.size());
  std::string out(len, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 2);
  out.resize(len);
  return out;
}

// A block 50 holding a plain int, the stream and a plain int, then block 51.
std::string block_file(const std::string& packed) {
  std::string file("\x06\x00", 2);
  const int32_t head[2] = {50, static_cast<int32_t>(packed.size() + 8)};
  const int32_t lead = 500, tail = 5000;
  file += std::string(reinterpret_cast<const char*>(head), 8) + std::string(reinterpret_cast<const char*>(&lead), 4);
  file += packed + std::string(reinterpret_cast<const char*>(&tail), 4);
  const int32_t next[3] = {51, 4, 777};
  return file + std::string(reinterpret_cast<const char*>(next), 12);
}

// The limit of a test, put back at its end.
class WholeLimit : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    saved_ = zstream_whole_limit();
    zstream_set_whole_limit(kLimit);
  }
  void TearDown() override {
    zstream_set_whole_limit(saved_);
    LogTest::TearDown();
  }
  // Opens block 50's stream of the file and reads `n` bytes: what it held,
  // "<refused>" with the file still at the stream's start, or a fault.
  std::string read_block(const std::string& name, size_t n, bool ahead) {
    CFldFile f;
    if (f.Open(dir_.file(name).c_str(), "rb") != 1) return "<no file>";
    f.ReadFormatCode();
    if (ahead) f.InflateAhead({{50, 4}});
    int32_t size = 0, lead = 0, tail = 0;
    int64_t pos = 0;
    std::string got = "<no block>";
    if (f.OpenBlockAt(50, &size, &pos) == 1 && f.int_read(&lead, 1) == 1) {
      const int64_t start = f.tell();
      if (stream_open_read2(f.file) == nullptr) {
        got = f.tell() == start ? "<refused>" : "<refused, moved>";
      } else {
        got.assign(n, '\0');
        char extra = 0;
        const bool whole = chr_read2(got.data(), static_cast<int>(n)) == static_cast<int>(n) && chr_read2(&extra, 1) == 0;
        stream_close2();
        if (!whole) got = "<short or long>";
        else if (f.int_read(&tail, 1) != 1 || tail != 5000 || f.tell() != pos + size + 8) got = "<wrong position>";
      }
    }
    f.Close();
    return got;
  }
  static constexpr uint32_t kLimit = 64u << 10;
  uint32_t saved_ = 0;
};

// Sizes about the limit, read with one thread and with the stream
// inflated ahead on another (which leaves a stream beyond the limit to
// the reader).
TEST_F(WholeLimit, StreamsAboutTheLimitReadBackAndEndBehindTheStream) {
  for (const char* threads : {"1", "3"}) {
    testsupport::ThreadCount count(threads);
    for (size_t n : {size_t{kLimit} - 1, size_t{kLimit}, size_t{kLimit} + 1, size_t{5} * kLimit + 3}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << n << " bytes");
      const std::string plain = varied_bytes(n);
      write_file(dir_.file("sound.fld"), block_file(deflated(plain)));
      const int64_t refused = zstream_refused_count();
      EXPECT_TRUE(read_block("sound.fld", n, threads[0] != '1') == plain);
      EXPECT_EQ(zstream_refused_count(), refused);
    }
  }
}

// Beyond the limit, a stream cut short, one whose Adler-32 is wrong and
// one damaged after the limit's worth of output are refused when opened
// and counted; the file stays at the stream's start.
TEST_F(WholeLimit, DamagedOrCutStreamsBeyondTheLimitAreRefusedWhenOpened) {
  const std::string plain = varied_bytes(size_t{6} * kLimit);
  const std::string packed = deflated(plain);
  struct Case {
    const char* id;
    std::string bytes;
  } cases[] = {
      {"cut short", packed.substr(0, packed.size() * 3 / 4)},
      {"wrong Adler-32", [&] {
         std::string s = packed;
         s[s.size() - 1] = static_cast<char>(s[s.size() - 1] ^ 0x01);
         return s;
       }()},
      {"damaged late", [&] {
         std::string s = packed;
         for (size_t k = s.size() * 7 / 8; k < s.size() - 8; k += 31) s[k] = static_cast<char>(~s[k]);
         return s;
       }()},
  };
  for (const char* threads : {"1", "3"}) {
    testsupport::ThreadCount count(threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << c.id);
      write_file(dir_.file("bad.fld"), block_file(c.bytes));
      const int64_t refused = zstream_refused_count();
      EXPECT_EQ(read_block("bad.fld", plain.size(), threads[0] != '1'), "<refused>");
      EXPECT_EQ(zstream_refused_count() - refused, 1);
    }
  }
}

}  // namespace
