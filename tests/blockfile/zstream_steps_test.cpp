// Streams read in steps (stream_open_read_in_steps2): nothing is inflated
// before the reader asks, so a damaged stream shows at its close, which
// fails and counts it as refused; a sound one reads as one inflated whole
// and leaves the file right behind it, however much of it was read.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "blockfile/test_support.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"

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

struct SStepRead {
  std::string bytes;   // what the reader got of the `asked` bytes
  int closed = -1;     // stream_close2's result
  int64_t refused = 0; // streams counted as refused by the read
  bool behind = false; // the file's next item was the block's tail
};

class ZstreamSteps : public LogTest {
 protected:
  // Reads `asked` bytes of block 50's stream in steps, then closes it.
  SStepRead read_block(const std::string& bytes, size_t asked) {
    write_file(dir_.file("b.fld"), bytes);
    SStepRead got;
    CFldFile f;
    if (f.Open(dir_.file("b.fld").c_str(), "rb") != 1) return got;
    f.ReadFormatCode();
    int32_t size = 0, lead = 0, tail = 0;
    int64_t pos = 0;
    const int64_t refused = zstream_refused_count();
    if (f.OpenBlockAt(50, &size, &pos) == 1 && f.int_read(&lead, 1) == 1 &&
        stream_open_read_in_steps2(f.file) != nullptr) {
      got.bytes.assign(asked, '\0');
      got.bytes.resize(size_t(std::max(0, chr_read2(got.bytes.data(), static_cast<int>(asked)))));
      got.closed = stream_close2();
      got.behind = f.int_read(&tail, 1) == 1 && tail == 5000 && f.tell() == pos + size + 8;
    }
    got.refused = zstream_refused_count() - refused;
    f.Close();
    return got;
  }
};

// Read to its end, or left after a part: the same bytes as the plain
// data, a sound close, the file behind the stream.
TEST_F(ZstreamSteps, SoundStreamReadsBackAndEndsBehindItWhateverWasRead) {
  for (size_t n : {size_t{10}, size_t{300} << 10, size_t{3} << 20}) {
    const std::string plain = varied_bytes(n);
    const std::string file = block_file(deflated(plain));
    for (size_t asked : {n, n / 3}) {
      SCOPED_TRACE(testing::Message() << n << " bytes, " << asked << " read");
      const SStepRead got = read_block(file, asked);
      EXPECT_TRUE(got.bytes == plain.substr(0, asked));
      EXPECT_EQ(got.closed, 1);
      EXPECT_EQ(got.refused, 0);
      EXPECT_TRUE(got.behind);
    }
  }
}

// A stream cut short, one whose Adler-32 is wrong and one damaged late
// may hand out bytes, but the close fails and counts the stream as
// refused, whether the reader read all of it or stopped early.
TEST_F(ZstreamSteps, DamagedOrCutStreamFailsItsClose) {
  const std::string plain = varied_bytes(size_t{1} << 20);
  const std::string packed = deflated(plain);
  std::string wrong_check = packed, damaged_late = packed;
  wrong_check.back() = static_cast<char>(wrong_check.back() ^ 0x01);
  for (size_t k = damaged_late.size() * 7 / 8; k < damaged_late.size() - 8; k += 31)
    damaged_late[k] = static_cast<char>(~damaged_late[k]);
  const struct {
    const char* id;
    std::string bytes;
  } cases[] = {{"cut short", packed.substr(0, packed.size() * 3 / 4)},
               {"wrong Adler-32", wrong_check},
               {"damaged late", damaged_late}};
  for (const auto& c : cases) {
    for (size_t asked : {plain.size(), plain.size() / 4}) {
      SCOPED_TRACE(testing::Message() << c.id << ", " << asked << " read");
      const SStepRead got = read_block(block_file(c.bytes), asked);
      EXPECT_EQ(got.closed, 0);
      EXPECT_EQ(got.refused, 1);
    }
  }
}

}  // namespace
