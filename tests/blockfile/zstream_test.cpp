// Compressed sub-streams: framing checked against independent zlib paths,
// buffer boundaries, the position after a sub-stream, short reads, misuse,
// write failures and the saved stream.
#include "common/blockfile/zstream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/runtime/aside_threads.h"
#include "blockfile/test_support.h"
#include "support/thread_count.h"

namespace {

using testsupport::LogTest;
using testsupport::read_file;
using testsupport::write_file;

std::string pattern_bytes(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((i % 7 == 0) ? (x >> 16) : (i / 13));
  }
  return s;
}

// Inflates with zlib's one-shot path, independent of CZStream.
std::string one_shot_inflate(const std::string& packed, size_t expected) {
  std::string out(expected + 16, '\0');
  uLongf out_len = out.size();
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &out_len,
                 reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK) {
    return "<inflate failed>";
  }
  out.resize(out_len);
  return out;
}

std::string one_shot_deflate(const std::string& plain, int level) {
  uLongf len = compressBound(plain.size());
  std::string out(len, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &len,
            reinterpret_cast<const Bytef*>(plain.data()), plain.size(), level);
  out.resize(len);
  return out;
}

using testsupport::ThreadCount;

class Zstream : public LogTest {
 protected:
  // Writes `plain` as one sub-stream into a file of its own.
  std::string write_substream(const std::string& plain, const char* name = "sub.bin") {
    const std::string p = dir_.file(name);
    FILE* f = std::fopen(p.c_str(), "wb");
    EXPECT_NE(stream_open_write2(f), nullptr);
    EXPECT_EQ(chr_write2(plain.data(), static_cast<int>(plain.size())),
              static_cast<int>(plain.size()));
    EXPECT_EQ(stream_close2(), 1);
    std::fclose(f);
    return read_file(p);
  }
};

TEST_F(Zstream, SubStreamIsAStandardZlibStreamAtLevelTwo) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{100000}}) {
    SCOPED_TRACE(n);
    const std::string plain = pattern_bytes(n);
    const std::string packed = write_substream(plain);
    ASSERT_GE(packed.size(), 6u);
    // CMF 0x78: deflate, 32 KiB window; FLG 0x5E: compression level class 1.
    EXPECT_EQ(static_cast<uint8_t>(packed[0]), 0x78);
    EXPECT_EQ(static_cast<uint8_t>(packed[1]), 0x5E);
    EXPECT_EQ(one_shot_inflate(packed, n), plain);
  }
}

TEST_F(Zstream, SubStreamInflatesInPython) {
  if (std::system("python3 -c 'import zlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const std::string plain = pattern_bytes(50000);
  write_substream(plain);
  write_file(dir_.file("plain.bin"), plain);
  const std::string cmd = "python3 -c \"import zlib,sys; d=zlib.decompress(open(sys.argv[1],'rb').read());"
                          " sys.exit(0 if d==open(sys.argv[2],'rb').read() else 1)\" '" +
                          dir_.file("sub.bin") + "' '" + dir_.file("plain.bin") + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// A payload of a plain int, a sub-stream made by an independent deflate,
// then the next block: the reader ends exactly behind the zlib stream.
TEST_F(Zstream, ForeignSubStreamReadsBackAndLeavesThePositionBehindIt) {
  // 600000 pattern bytes pack to more than one input step of a whole
  // inflate, so the bytes read beyond the stream come from a later step.
  // The last size is read in steps, beyond what a stream inflates whole
  // (a limit of 2 MiB here, so that the test stays small).
  const uint32_t limit = zstream_whole_limit();
  zstream_set_whole_limit(2u << 20);
  for (size_t n : {size_t{10}, size_t{9000}, size_t{600000}, size_t{1 << 20}, size_t{2u << 20} + 1}) {
    SCOPED_TRACE(n);
    const std::string plain = n >= (1u << 20) ? std::string(n, '\0') : pattern_bytes(n);
    const std::string packed = one_shot_deflate(plain, 9);
    if (n == 600000) {
      ASSERT_GT(packed.size(), size_t{1} << 17);
    }
    const int32_t lead = 1234;
    std::string payload(4, '\0');
    std::memcpy(payload.data(), &lead, 4);
    payload += packed;
    int32_t header[2] = {50, static_cast<int32_t>(payload.size())};
    std::string file("\x06\x00", 2);
    file += std::string(reinterpret_cast<char*>(header), 8) + payload;
    int32_t next[3] = {51, 4, 777};
    file += std::string(reinterpret_cast<char*>(next), 12);
    write_file(dir_.file("foreign.fld"), file);

    CFldFile f;
    ASSERT_EQ(f.Open(dir_.file("foreign.fld").c_str(), "rb"), 1);
    f.ReadFormatCode();
    int32_t size = 0;
    int64_t pos = 0;
    ASSERT_EQ(f.OpenBlockAt(50, &size, &pos), 1);
    int32_t got_lead = 0;
    ASSERT_EQ(f.int_read(&got_lead, 1), 1);
    EXPECT_EQ(got_lead, lead);
    ASSERT_NE(stream_open_read2(f.file), nullptr);
    std::string back(n, '\0');
    EXPECT_EQ(chr_read2(back.data(), static_cast<int>(n)), static_cast<int>(n));
    char extra = 0;
    EXPECT_EQ(chr_read2(&extra, 1), 0);  // the stream holds no more
    stream_close2();
    EXPECT_EQ(back, plain);
    EXPECT_EQ(f.tell(), pos + size + 8);
    int32_t after[3];
    ASSERT_EQ(f.int_read(after, 3), 3);
    EXPECT_EQ(after[0], 51);
    EXPECT_EQ(after[2], 777);
    f.Close();
  }
  zstream_set_whole_limit(limit);
}

// The calling order of a compressed block: plain item, sub-stream of typed
// items, block end; then a second block.
TEST_F(Zstream, TypedItemsRoundTripThroughABlock) {
  std::vector<double> d(5000);
  std::iota(d.begin(), d.end(), 0.5);
  std::vector<int32_t> i(3000);
  std::iota(i.begin(), i.end(), -100);
  const float fl[3] = {1.5f, -2.0f, 3.25f};
  const int16_t sh[2] = {-7, 300};
  const char ch[3] = {'a', 'b', 'c'};
  const unsigned char uc[2] = {200, 1};

  CFldFile w;
  ASSERT_EQ(w.Open(dir_.file("typed.fld").c_str(), "wb"), 1);
  const int16_t code = 6;
  w.shrt_write(&code, 1);
  ASSERT_TRUE(w.BeginBlock(8));
  const int32_t version = 3;
  w.int_write(&version, 1);
  ASSERT_NE(stream_open_write2(w.file), nullptr);
  EXPECT_EQ(dbl_write2(d.data(), 5000), 5000);
  EXPECT_EQ(int_write2(i.data(), 3000), 3000);
  EXPECT_EQ(long_write2(i.data(), 2), 2);
  EXPECT_EQ(flt_write2(fl, 3), 3);
  EXPECT_EQ(shrt_write2(sh, 2), 2);
  EXPECT_EQ(chr_write2(ch, 3), 3);
  EXPECT_EQ(uchr_write2(uc, 2), 2);
  EXPECT_EQ(stream_close2(), 1);
  ASSERT_TRUE(w.EndBlock());
  ASSERT_TRUE(w.BeginBlock(9));
  w.int_write(&version, 1);
  ASSERT_TRUE(w.EndBlock());
  w.Close();

  CFldFile r;
  ASSERT_EQ(r.Open(dir_.file("typed.fld").c_str(), "rb"), 1);
  r.ReadFormatCode();
  int32_t size = 0;
  int64_t pos = 0;
  ASSERT_EQ(r.OpenBlockAt(8, &size, &pos), 1);
  int32_t v = 0;
  r.int_read(&v, 1);
  EXPECT_EQ(v, 3);
  ASSERT_NE(stream_open_read2(r.file), nullptr);
  std::vector<double> d2(5000);
  std::vector<int32_t> i2(3000), l2(2);
  float fl2[3];
  int16_t sh2[2];
  char ch2[3];
  unsigned char uc2[2];
  EXPECT_EQ(dbl_read2(d2.data(), 5000), 5000);
  EXPECT_EQ(int_read2(i2.data(), 3000), 3000);
  EXPECT_EQ(long_read2(l2.data(), 2), 2);
  EXPECT_EQ(flt_read2(fl2, 3), 3);
  EXPECT_EQ(shrt_read2(sh2, 2), 2);
  EXPECT_EQ(chr_read2(ch2, 3), 3);
  EXPECT_EQ(uchr_read2(uc2, 2), 2);
  EXPECT_EQ(stream_close2(), 1);
  EXPECT_EQ(d2, d);
  EXPECT_EQ(i2, i);
  EXPECT_EQ(l2[1], -99);
  EXPECT_EQ(fl2[2], 3.25f);
  EXPECT_EQ(sh2[1], 300);
  EXPECT_EQ(std::string(ch2, 3), "abc");
  EXPECT_EQ(uc2[0], 200);
  EXPECT_EQ(r.tell(), pos + size + 8);  // nothing follows the stream in the block
  EXPECT_EQ(r.FindBlock(9), 1);
  r.Close();
  EXPECT_EQ(log_text(), "");
}

// Small items written one by one, in pieces that end a hair before, on
// and past the 4096-byte buffer's edges, give the bytes of one write of
// them all.
TEST_F(Zstream, SmallWritesGiveTheStreamOfOneWrite) {
  const std::string plain = pattern_bytes(3 * 4096 + 77);
  const size_t pieces[] = {1, 3, 4, 8, 4083, 1, 1, 2, 4089, 5, 1, 2, 9, 12};
  FILE* f = std::fopen(dir_.file("pieces.bin").c_str(), "wb");
  ASSERT_NE(stream_open_write2(f), nullptr);
  size_t at = 0;
  for (size_t k = 0; at < plain.size(); ++k) {
    const size_t n = std::min(pieces[k % std::size(pieces)], plain.size() - at);
    ASSERT_EQ(uchr_write2(reinterpret_cast<const unsigned char*>(plain.data() + at), static_cast<int>(n)),
              static_cast<int>(n));
    at += n;
  }
  EXPECT_EQ(stream_close2(), 1);
  std::fclose(f);
  EXPECT_EQ(read_file(dir_.file("pieces.bin")), write_substream(plain));
}

TEST_F(Zstream, ShortReadReturnsWhatWasThereAndLogs) {
  FILE* f = std::fopen(dir_.file("eight.bin").c_str(), "w+b");
  const double eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  stream_open_write2(f);
  dbl_write2(eight, 8);
  stream_close2();
  std::rewind(f);
  stream_open_read2(f);
  double ten[10] = {};
  EXPECT_EQ(dbl_read2(ten, 10), 8);
  EXPECT_EQ(ten[7], 8.0);
  EXPECT_EQ(int_read2(reinterpret_cast<int32_t*>(ten), 1), 0);  // again: no hang, no more
  stream_close2();
  std::fclose(f);
  EXPECT_EQ(log_text(), "dbl_read2 failed\nint_read2 failed\n");
}

// A stream read whole tells how many of its bytes are still to come; with
// no stream open there is nothing to tell.
TEST_F(Zstream, BytesLeftOfAStreamReadWhole) {
  EXPECT_EQ(stream_whole_bytes_left2(), -1);
  FILE* f = std::fopen(dir_.file("left.bin").c_str(), "w+b");
  const std::string plain = pattern_bytes(10000);
  stream_open_write2(f);
  chr_write2(plain.data(), static_cast<int>(plain.size()));
  EXPECT_EQ(stream_whole_bytes_left2(), -1);  // writing
  stream_close2();
  std::rewind(f);
  stream_open_read2(f);
  EXPECT_EQ(stream_whole_bytes_left2(), 10000);
  char head[2500];
  EXPECT_EQ(chr_read2(head, 2500), 2500);
  EXPECT_EQ(stream_whole_bytes_left2(), 7500);
  EXPECT_EQ(skip_read2(7500), 7500 % 4096);
  EXPECT_EQ(stream_whole_bytes_left2(), 0);
  stream_close2();
  EXPECT_EQ(stream_whole_bytes_left2(), -1);
  std::fclose(f);
}

// A damaged or cut stream is refused when it is opened, before any byte
// of it is handed out, and the file stays where it was.
TEST_F(Zstream, DamagedOrCutStreamIsRefusedWhenOpened) {
  const std::string plain = pattern_bytes(20000);
  std::string packed = one_shot_deflate(plain, 2);
  struct Case {
    const char* id;
    std::string bytes;
  } cases[] = {
      {"cut in half", packed.substr(0, packed.size() / 2)},
      {"garbage", std::string(3000, '\x55')},
      {"flipped bits", [&] {
         std::string s = packed;
         for (size_t k = 20; k < s.size(); k += 97) s[k] = static_cast<char>(~s[k]);
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    write_file(dir_.file("bad.bin"), c.bytes);
    FILE* f = std::fopen(dir_.file("bad.bin").c_str(), "rb");
    EXPECT_EQ(stream_open_read2(f), nullptr);
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
  }
}

// The result is the byte count of the last step, n mod 4096; the next read
// continues right behind the skipped bytes.
TEST_F(Zstream, SkipReadGoesIn4096ByteSteps) {
  struct Case {
    const char* id;
    size_t stream_bytes;
    int skip;
    int result;
    bool byte_follows;
  } cases[] = {
      {"10000: 4096, 4096, 1808", 10001, 10000, 1808, true},
      {"a multiple of 4096 ends with a step of 0", 10001, 8192, 0, true},
      {"less than one buffer", 10001, 100, 100, true},
      {"the last step is cut by the end", 10001, 12000, 10001 - 8192, false},
      {"whole steps past the end", 5000, 12288, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string plain = pattern_bytes(c.stream_bytes);
    write_substream(plain);
    FILE* f = std::fopen(dir_.file("sub.bin").c_str(), "rb");
    ASSERT_NE(stream_open_read2(f), nullptr);
    EXPECT_EQ(skip_read2(c.skip), c.result);
    char next = 0;
    if (c.byte_follows) {
      EXPECT_EQ(uchr_read2(reinterpret_cast<unsigned char*>(&next), 1), 1);
      EXPECT_EQ(next, plain[static_cast<size_t>(c.skip)]);
    }
    EXPECT_EQ(skip_read2(20000), 0);  // the data ends within the whole steps
    stream_close2();
    std::fclose(f);
  }
}

TEST_F(Zstream, MisuseThrows) {
  FILE* f = std::fopen(dir_.file("misuse.bin").c_str(), "w+b");
  CZStream z;
  ASSERT_TRUE(z.OpenWrite(f, 2));
  EXPECT_THROW(
      try { z.OpenRead(f); } catch (int code) {
        EXPECT_EQ(code, ZSTREAM_ERROR_REOPEN);
        throw;
      },
      int);
  char buf[4] = {};
  EXPECT_THROW(
      try { z.Read(buf, 4); } catch (int code) {
        EXPECT_EQ(code, ZSTREAM_ERROR_MODE);
        throw;
      },
      int);
  z.Close(0);
  EXPECT_THROW(z.Write(buf, 4), int);
  EXPECT_THROW(z.Refill(), int);
  std::fclose(f);
}

TEST_F(Zstream, FailedStartsAreReported) {
  FILE* f = std::fopen(dir_.file("start.bin").c_str(), "wb");
  EXPECT_EQ(zstream_open(f, 1, 42), nullptr);  // zlib refuses the level
  EXPECT_EQ(zstream_open(nullptr, 0, 0), nullptr);
  std::fclose(f);
  EXPECT_EQ(stream_open_read2(nullptr), nullptr);
  double d = 0;
  EXPECT_EQ(dbl_read2(&d, 1), 0);  // no current stream
  EXPECT_EQ(log_text(), "dbl_read2 failed\n");
}

TEST_F(Zstream, FullDiskIsReportedByTheHelpersAndTheClose) {
  {
    FILE* f = std::fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(stream_open_write2(f), nullptr);
    std::vector<double> noise(1 << 17);
    for (size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<double>(k * 2654435761u);
    EXPECT_LT(dbl_write2(noise.data(), static_cast<int>(noise.size())),
              static_cast<int>(noise.size()));
    // Once the file refused bytes, no later item is taken, however small.
    const int32_t one = 1;
    EXPECT_EQ(int_write2(&one, 1), 0);
    EXPECT_EQ(stream_close2(), 0);
    std::fclose(f);
  }
  {
    // Small enough to stay in the buffers until the close.
    FILE* f = std::fopen("/dev/full", "wb");
    stream_open_write2(f);
    const int32_t one = 1;
    EXPECT_EQ(int_write2(&one, 1), 1);
    EXPECT_EQ(stream_close2(), 0);
    std::fclose(f);
  }
  const std::string log = log_text();
  EXPECT_NE(log.find("dbl_write2 failed\n"), std::string::npos);
  EXPECT_NE(log.find("ERROR IN WRITING FLD FILE"), std::string::npos);
}

// Long streams written in uneven pieces: the bytes do not depend on
// whether a second thread deflates them, at the edges of the worker's
// batches (64 buffers of 4096 bytes) and across several batches, nor on a
// writer that has its streams deflated on its own thread among several.
TEST_F(Zstream, LongStreamIsTheSameWithTheDeflateThread) {
  constexpr size_t kBatch = 64 * 4096;
  for (size_t n : {kBatch - 1, kBatch, kBatch + 1, 3 * kBatch + 5000}) {
    SCOPED_TRACE(n);
    const std::string plain = pattern_bytes(n);
    std::string packed[3];
    const char* counts[3] = {"1", "4", "4"};
    for (int k = 0; k < 3; ++k) {
      ThreadCount threads(counts[k]);
      zstream_deflate_on_this_thread(k == 2);
      const std::string p = dir_.file("long.bin");
      FILE* f = std::fopen(p.c_str(), "wb");
      ASSERT_NE(stream_open_write2(f), nullptr);
      for (size_t at = 0, piece = 1; at < n; at += piece, piece = piece * 3 % 10007 + 1) {
        const size_t step = std::min(piece, n - at);
        ASSERT_EQ(chr_write2(plain.data() + at, static_cast<int>(step)), static_cast<int>(step));
      }
      EXPECT_EQ(stream_close2(), 1);
      std::fclose(f);
      packed[k] = read_file(p);
      zstream_deflate_on_this_thread(false);
    }
    EXPECT_EQ(packed[0], packed[1]);
    EXPECT_EQ(packed[0], packed[2]);
    EXPECT_EQ(one_shot_inflate(packed[1], n), plain);
  }
  EXPECT_EQ(log_text(), "");
}

// A file's long streams one after another are deflated by one kept thread,
// not by a thread started for each; each stream's bytes are its own.
TEST_F(Zstream, LongStreamsOneAfterAnotherShareOneKeptDeflateThread) {
  ThreadCount threads("4");
  const int started = aside_threads_started();
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const std::string plain = pattern_bytes(3 * 64 * 4096 + 1000 * static_cast<size_t>(k));
    EXPECT_EQ(one_shot_inflate(write_substream(plain), plain.size()), plain);
  }
  EXPECT_LE(aside_threads_started(), started + 1);
  EXPECT_GE(aside_threads_started(), 1);  // the streams were deflated aside
  EXPECT_EQ(log_text(), "");
}

TEST_F(Zstream, FullDiskIsReportedWithTheDeflateThread) {
  ThreadCount threads("4");
  FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(stream_open_write2(f), nullptr);
  std::vector<double> noise(1 << 17);
  for (size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<double>(k * 2654435761u);
  // The refusal shows at a later batch or at the close, never as success.
  int written = 0;
  for (int round = 0; round < 8; ++round) written += dbl_write2(noise.data(), static_cast<int>(noise.size()));
  EXPECT_LT(written, 8 * static_cast<int>(noise.size()));
  EXPECT_EQ(stream_close2(), 0);
  std::fclose(f);
  EXPECT_NE(log_text().find("ERROR IN WRITING FLD FILE"), std::string::npos);
}

TEST_F(Zstream, SavedStreamResumesAfterANestedOne) {
  FILE* outer = std::fopen(dir_.file("outer.bin").c_str(), "wb");
  FILE* inner = std::fopen(dir_.file("inner.bin").c_str(), "wb");
  stream_open_write2(outer);
  chr_write2("abc", 3);
  stream_save2();
  stream_open_write2(inner);
  chr_write2("xyz", 3);
  stream_close2();
  stream_restore2();
  chr_write2("def", 3);
  EXPECT_EQ(stream_close2(), 1);
  std::fclose(outer);
  std::fclose(inner);
  EXPECT_EQ(one_shot_inflate(read_file(dir_.file("outer.bin")), 6), "abcdef");
  EXPECT_EQ(one_shot_inflate(read_file(dir_.file("inner.bin")), 3), "xyz");
}

// The current stream is each thread's own: threads that write streams at
// the same time, while the calling thread has one open, each get the bytes
// of their stream written alone, and the caller's stream goes on.
TEST_F(Zstream, EachThreadWritesItsOwnCurrentStream) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  FILE* outer = std::fopen(dir_.file("outer.bin").c_str(), "wb");
  ASSERT_NE(stream_open_write2(outer), nullptr);
  chr_write2("abc", 3);
  std::atomic<int> rounds_done[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      FILE* f = std::fopen(dir_.file("t" + std::to_string(t) + ".bin").c_str(), "wb");
      if (f == nullptr || stream_open_write2(f) == nullptr) return;
      for (int round = 0; round < kRounds; ++round) {
        // each round waits for the thread before it to reach it, so that
        // the threads' writes interleave
        if (t > 0) {
          while (rounds_done[t - 1].load() < round) std::this_thread::yield();
        }
        const int32_t item = t * kRounds + round;
        int_write2(&item, 1);
        rounds_done[t].store(round + 1);
      }
      stream_close2();
      std::fclose(f);
    });
  }
  for (std::thread& thread : threads) thread.join();
  chr_write2("def", 3);
  EXPECT_EQ(stream_close2(), 1);
  std::fclose(outer);
  EXPECT_EQ(one_shot_inflate(read_file(dir_.file("outer.bin")), 6), "abcdef");
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(rounds_done[t].load(), kRounds);
    std::vector<int32_t> items(kRounds);
    std::iota(items.begin(), items.end(), t * kRounds);
    const std::string plain(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(int32_t));
    EXPECT_EQ(read_file(dir_.file("t" + std::to_string(t) + ".bin")), write_substream(plain, "alone.bin"));
  }
  EXPECT_EQ(log_text(), "");
}

}  // namespace

namespace {

// 200 single-bit flips anywhere in a sub-stream: the stream is either
// refused when it is opened, before a byte is handed out, or reads back to
// exactly the undamaged data (a flip zlib cannot see, e.g. in FLEVEL).
TEST_F(Zstream, DamagedSubStreamIsRefusedBeforeAnyByteIsUsed) {
  const std::string plain = pattern_bytes(20000);
  const std::string packed = write_substream(plain);
  const unsigned seed = 4049;
  std::srand(seed);
  int refused = 0;
  for (int k = 0; k < 200; ++k) {
    const size_t bit = static_cast<size_t>(std::rand()) % (packed.size() * 8);
    SCOPED_TRACE(testing::Message() << "seed " << seed << " bit " << bit);
    std::string damaged = packed;
    damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
    write_file(dir_.file("damaged.bin"), damaged);
    FILE* f = std::fopen(dir_.file("damaged.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    if (stream_open_read2(f) == nullptr) {
      ++refused;
      EXPECT_EQ(std::ftell(f), 0) << "a refused stream leaves the position where it was";
    } else {
      std::string back(plain.size(), '\0');
      EXPECT_EQ(chr_read2(back.data(), static_cast<int>(back.size())), static_cast<int>(back.size()));
      EXPECT_EQ(back, plain);
      stream_close2();
    }
    std::fclose(f);
  }
  EXPECT_GT(refused, 150);
}

}  // namespace

namespace {

// A block file whose blocks each hold a plain int, a sub-stream and a
// plain int behind it, so that a reader that does not end exactly behind
// the stream reads the wrong tail.
struct SAheadBlock {
  int32_t id;
  std::string plain;
  std::string packed;  // what the file holds; a damaged copy of the stream
};

std::string ahead_file(const std::vector<SAheadBlock>& blocks) {
  std::string file("\x06\x00", 2);
  for (const SAheadBlock& b : blocks) {
    const int32_t header[2] = {b.id, static_cast<int32_t>(b.packed.size() + 8)};
    const int32_t lead = b.id * 10, tail = b.id * 100;
    file += std::string(reinterpret_cast<const char*>(header), 8);
    file += std::string(reinterpret_cast<const char*>(&lead), 4) + b.packed;
    file += std::string(reinterpret_cast<const char*>(&tail), 4);
  }
  return file;
}

std::vector<SAheadBlock> sound_ahead_blocks() {
  std::vector<SAheadBlock> blocks;
  // Small, many input steps of a whole inflate, and one that packs well.
  const size_t sizes[] = {1, 9000, 600000, 3 << 20};
  for (int32_t k = 0; k < 4; ++k) {
    const std::string plain = k == 3 ? std::string(sizes[k], 'z') : pattern_bytes(sizes[k]);
    blocks.push_back({60 + k, plain, one_shot_deflate(plain, 2)});
  }
  return blocks;
}

// Opens block `id`'s stream and reads it all: what it held, or "<refused>".
// The lead before it and the tail behind it must be the block's.
std::string read_ahead_block(CFldFile* f, int32_t id, size_t plain_size) {
  int32_t size = 0;
  int64_t pos = 0;
  int32_t lead = 0, tail = 0;
  if (f->OpenBlockAt(id, &size, &pos) != 1 || f->int_read(&lead, 1) != 1 || lead != id * 10) return "<no block>";
  if (stream_open_read2(f->file) == nullptr) return "<refused>";
  std::string back(plain_size, '\0');
  const int got = chr_read2(back.data(), static_cast<int>(plain_size));
  char extra = 0;
  const int more = chr_read2(&extra, 1);
  stream_close2();
  if (got != static_cast<int>(plain_size) || more != 0) return "<short or long>";
  if (f->int_read(&tail, 1) != 1 || tail != id * 100 || f->tell() != pos + size + 8) return "<wrong position>";
  return back;
}

std::vector<std::pair<int32_t, int32_t>> ahead_list(const std::vector<SAheadBlock>& blocks) {
  std::vector<std::pair<int32_t, int32_t>> list;
  for (const SAheadBlock& b : blocks) list.emplace_back(b.id, 4);
  return list;
}

// With the streams inflated on a thread, a reader gets the same bytes and
// ends behind each stream whatever order it reads in: the order listed,
// backwards, a block twice, one that was never listed, and with one thread
// (nothing read ahead).
TEST_F(Zstream, StreamsInflatedAheadReadTheSameInAnyOrder) {
  const std::vector<SAheadBlock> blocks = sound_ahead_blocks();
  write_file(dir_.file("ahead.fld"), ahead_file(blocks));
  struct Case {
    const char* id;
    const char* threads;
    std::vector<int> listed;  // indices of blocks given to InflateAhead
    std::vector<int> order;   // indices in the order they are read
  } cases[] = {
      {"listed order", "3", {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"backwards", "3", {0, 1, 2, 3}, {3, 2, 1, 0}},
      {"twice, and one not listed", "2", {3, 1, 0}, {1, 1, 2, 3, 0, 3}},
      {"one thread", "1", {0, 1, 2, 3}, {2, 0, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ThreadCount threads(c.threads);
    CFldFile f;
    ASSERT_EQ(f.Open(dir_.file("ahead.fld").c_str(), "rb"), 1);
    f.ReadFormatCode();
    std::vector<std::pair<int32_t, int32_t>> listed;
    for (int k : c.listed) listed.emplace_back(blocks[k].id, 4);
    f.InflateAhead(listed);
    for (int k : c.order) {
      SCOPED_TRACE(blocks[k].id);
      EXPECT_TRUE(read_ahead_block(&f, blocks[k].id, blocks[k].plain.size()) == blocks[k].plain);
    }
    f.Close();
  }
}

// A listed stream that is damaged, cut short (its block ends inside it and
// the next block follows), or absent from the file, is refused as with one
// thread: the open fails and is counted, and the sound streams around it
// still read back whole. Closing the file, or dropping it with streams
// nobody took, frees them (the sanitizer build checks).
TEST_F(Zstream, DamagedStreamsInflatedAheadAreRefusedAndLoseNothing) {
  std::vector<SAheadBlock> blocks = sound_ahead_blocks();
  SAheadBlock flipped{70, pattern_bytes(50000), one_shot_deflate(pattern_bytes(50000), 2)};
  flipped.packed[flipped.packed.size() - 2] ^= 0x10;  // the Adler-32
  SAheadBlock cut{71, pattern_bytes(200000), one_shot_deflate(pattern_bytes(200000), 2)};
  cut.packed.resize(cut.packed.size() / 2);
  blocks.insert(blocks.begin() + 1, flipped);
  blocks.insert(blocks.begin() + 3, cut);
  write_file(dir_.file("damaged.fld"), ahead_file(blocks));
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    ThreadCount count(threads);
    CFldFile f;
    ASSERT_EQ(f.Open(dir_.file("damaged.fld").c_str(), "rb"), 1);
    f.ReadFormatCode();
    std::vector<std::pair<int32_t, int32_t>> listed = ahead_list(blocks);
    listed.emplace_back(99, 4);  // no such block
    f.InflateAhead(listed);
    const int64_t refused = zstream_refused_count();
    for (const SAheadBlock& b : blocks) {
      SCOPED_TRACE(b.id);
      const bool sound = b.id != flipped.id && b.id != cut.id;
      EXPECT_TRUE(read_ahead_block(&f, b.id, b.plain.size()) == (sound ? b.plain : "<refused>"));
    }
    EXPECT_EQ(zstream_refused_count() - refused, 2);
    f.Close();
  }
  ThreadCount count("3");
  CFldFile closed;
  ASSERT_EQ(closed.Open(dir_.file("damaged.fld").c_str(), "rb"), 1);
  closed.ReadFormatCode();
  closed.InflateAhead(ahead_list(blocks));
  EXPECT_EQ(closed.Close(), 0);
  FILE* left = nullptr;
  {
    CFldFile dropped;
    ASSERT_EQ(dropped.Open(dir_.file("damaged.fld").c_str(), "rb"), 1);
    dropped.ReadFormatCode();
    dropped.InflateAhead(ahead_list(blocks));
    left = dropped.file;
  }
  EXPECT_EQ(std::fclose(left), 0);  // the FILE was left to its owner
}

}  // namespace

namespace {

// The fingerprint of `plain` written through the typed helpers in pieces
// of the given sizes (cycled), and what reached the FILE meanwhile.
SStreamFingerprint fingerprint_of(const std::string& plain, const std::vector<size_t>& pieces, std::string* file_bytes) {
  FILE* f = std::tmpfile();
  SStreamFingerprint sink;
  zstream_fingerprint_writes(&sink);
  EXPECT_NE(stream_open_write2(f), nullptr);
  for (size_t at = 0, k = 0; at < plain.size(); ++k) {
    const size_t step = std::min(pieces[k % pieces.size()], plain.size() - at);
    EXPECT_EQ(chr_write2(plain.data() + at, static_cast<int>(step)), static_cast<int>(step));
    at += step;
  }
  EXPECT_EQ(stream_close2(), 1);
  zstream_fingerprint_writes(nullptr);
  std::fseek(f, 0, SEEK_END);
  file_bytes->assign(static_cast<size_t>(std::ftell(f)), '\0');
  std::fclose(f);
  return sink;
}

}  // namespace

// A fingerprint depends on the bytes alone, not on how they were handed
// over, across the buffer's boundaries; one byte changed or one more byte
// changes it; the streams write nothing meanwhile, and once it ends they
// deflate again.
TEST_F(Zstream, FingerprintOfWrittenBytesWithoutDeflating) {
  for (size_t n : {size_t{1}, size_t{4096}, size_t{4097}, size_t{20000}}) {
    SCOPED_TRACE(n);
    const std::string plain = pattern_bytes(n);
    std::string written;
    const SStreamFingerprint whole = fingerprint_of(plain, {n}, &written);
    EXPECT_EQ(written, "");
    EXPECT_EQ(whole.bytes, n);
    EXPECT_EQ(fingerprint_of(plain, {1, 7, 4095, 300}, &written), whole);
    std::string changed = plain;
    changed[n / 2] = static_cast<char>(changed[n / 2] ^ 0x10);
    const SStreamFingerprint other = fingerprint_of(changed, {n}, &written);
    EXPECT_NE(other.mix, whole.mix);
    EXPECT_NE(other.mix2, whole.mix2);
    EXPECT_FALSE(fingerprint_of(plain + '\0', {n + 1}, &written) == whole);
  }
  const std::string plain = pattern_bytes(5000);
  EXPECT_EQ(one_shot_inflate(write_substream(plain), plain.size()), plain);
  EXPECT_EQ(log_text(), "");
}

// A fingerprint taken while the streams deflate is the one taken without
// deflating, however the bytes were handed over and across the buffer's
// boundaries, and the FILE gets what it gets without a fingerprint; once
// it ends, the streams add to it no more.
TEST_F(Zstream, FingerprintWhileDeflatingMatchesTheOneWithout) {
  const size_t buffer = ZSTREAM_BUFFER_SIZE;
  for (size_t n : {size_t{0}, size_t{1}, buffer, buffer + 1, 3 * buffer + 5}) {
    SCOPED_TRACE(n);
    const std::string plain = pattern_bytes(n);
    std::string unused;
    const SStreamFingerprint without = fingerprint_of(plain, {n == 0 ? 1 : n}, &unused);
    const std::string p = dir_.file("tee.bin");
    FILE* f = std::fopen(p.c_str(), "wb");
    SStreamFingerprint sink;
    zstream_fingerprint_deflated_writes(&sink);
    ASSERT_NE(stream_open_write2(f), nullptr);
    for (size_t at = 0, k = 0; at < n; ++k) {
      const size_t step = std::min(size_t{k % 2 == 0 ? 7u : 4093u}, n - at);
      ASSERT_EQ(chr_write2(plain.data() + at, static_cast<int>(step)), static_cast<int>(step));
      at += step;
    }
    EXPECT_EQ(stream_close2(), 1);
    zstream_fingerprint_deflated_writes(nullptr);
    std::fclose(f);
    EXPECT_EQ(sink, without);
    EXPECT_EQ(read_file(p), write_substream(plain));
    const SStreamFingerprint ended = sink;
    write_substream(plain);
    EXPECT_EQ(sink, ended);
  }
  EXPECT_EQ(log_text(), "");
}
