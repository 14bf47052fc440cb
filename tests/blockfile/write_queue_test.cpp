// Queued writes of a block file: the same bytes as the file written block by
// block for any thread count, the size fields of blocks around streams,
// nothing lost at the close, a second open stream refused, and a refused
// write failing the file.
#include "common/blockfile/write_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "support/thread_count.h"

namespace {

using testsupport::LogTest;
using testsupport::read_file;
using testsupport::ThreadCount;

constexpr size_t kBatch = CQueuedStream::kBatchBuffers * ZSTREAM_BUFFER_SIZE;

std::string pattern_bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((i % 5 == 0) ? (x >> 16) : (i / 11));
  }
  return s;
}

// A block: plain bytes, then (when `stream` is not empty or `with_stream`)
// one compressed stream written in uneven pieces, then plain bytes again.
struct SBlockShape {
  int32_t id;
  size_t before;
  bool with_stream;
  size_t stream;
  size_t after;
};

// The shapes of the mesh file's blocks: plain blocks, streams of every
// size around the batches of 64 buffers and one whose output goes to the
// file in several chunks while it is written, an empty stream, plain bytes
// on both sides of a stream.
const std::vector<SBlockShape> kShapes = {
    {101, 40, false, 0, 0},           {400, 0, true, 17, 0},
    {408, 0, true, 3 * kBatch + 5000, 0}, {121, 4, true, kBatch, 0},
    {7, 12, false, 0, 0},             {406, 0, true, 0, 0},
    {401, 8, true, kBatch - 1, 20},   {402, 0, true, 2 * kBatch + 1, 0},
    {14, 0, false, 0, 0},             {403, 0, true, 12 * kBatch, 0},
};

enum class Ending { kFinish, kClose };

// The file of kShapes; queued when `queue`, ended by FinishQueuedWrites or
// by Close alone.
std::string write_shapes(const std::string& path, bool queue, Ending ending) {
  CFldFile f;
  EXPECT_EQ(f.Open(path.c_str(), "wb"), 1);
  const int16_t code = 6;
  EXPECT_EQ(f.shrt_write(&code, 1), 1);
  EXPECT_EQ(f.QueueWrites(), queue);
  for (const SBlockShape& shape : kShapes) {
    const std::string before = pattern_bytes(shape.before, 7 + shape.id);
    const std::string body = pattern_bytes(shape.stream, 11 + shape.id);
    const std::string after = pattern_bytes(shape.after, 13 + shape.id);
    EXPECT_TRUE(f.BeginBlock(shape.id));
    if (!before.empty()) {
      EXPECT_EQ(f.chr_write(before.data(), static_cast<int>(before.size())), static_cast<int>(before.size()));
    }
    if (shape.with_stream) {
      EXPECT_NE(stream_open_write2(f.file), nullptr);
      for (size_t at = 0, piece = 1; at < body.size(); at += piece, piece = piece * 3 % 10007 + 1) {
        const size_t step = std::min(piece, body.size() - at);
        EXPECT_EQ(chr_write2(body.data() + at, static_cast<int>(step)), static_cast<int>(step));
      }
      EXPECT_EQ(stream_close2(), 1);
    }
    if (!after.empty()) {
      EXPECT_EQ(f.chr_write(after.data(), static_cast<int>(after.size())), static_cast<int>(after.size()));
    }
    EXPECT_TRUE(f.EndBlock());
  }
  if (ending == Ending::kFinish) {
    EXPECT_TRUE(f.FinishQueuedWrites());
  }
  EXPECT_EQ(f.Close(), 0);
  return read_file(path);
}

class WriteQueue : public LogTest {};

TEST_F(WriteQueue, FileIsTheSameForAnyThreadCount) {
  std::string straight;
  {
    ThreadCount one("1");
    straight = write_shapes(dir_.file("straight.fld"), false, Ending::kFinish);
  }
  // Each block reads back through the chain and its stream.
  CFldFile in;
  ASSERT_EQ(in.Open(dir_.file("straight.fld").c_str(), "rb"), 1);
  ASSERT_TRUE(in.ChainIsWhole());
  for (const SBlockShape& shape : kShapes) {
    SCOPED_TRACE(shape.id);
    ASSERT_TRUE(in.OpenBlock(shape.id));
    EXPECT_GE(in.size, static_cast<int32_t>(shape.before + shape.after));
    std::string before(shape.before, '\0');
    if (shape.before > 0) {
      ASSERT_EQ(in.chr_read(before.data(), static_cast<int>(before.size())), static_cast<int>(shape.before));
    }
    EXPECT_EQ(before, pattern_bytes(shape.before, 7 + shape.id));
    if (!shape.with_stream) continue;
    ASSERT_NE(stream_open_read2(in.file), nullptr);
    std::string body(shape.stream, '\0');
    if (shape.stream > 0) {
      EXPECT_EQ(chr_read2(body.data(), static_cast<int>(body.size())), static_cast<int>(shape.stream));
    }
    EXPECT_EQ(body, pattern_bytes(shape.stream, 11 + shape.id));
    stream_close2();
  }
  in.Close();
  for (const char* threads : {"2", "3", "8"}) {
    for (Ending ending : {Ending::kFinish, Ending::kClose}) {
      SCOPED_TRACE(std::string(threads) + (ending == Ending::kFinish ? " threads, finished" : " threads, closed"));
      ThreadCount count(threads);
      EXPECT_EQ(write_shapes(dir_.file("queued.fld"), true, ending), straight);
    }
  }
  EXPECT_EQ(log_text(), "");
}

TEST_F(WriteQueue, SecondOpenStreamIsRefusedAndPositionsAreNotOffered) {
  ThreadCount threads("4");
  const std::string path = dir_.file("nested.fld");
  CFldFile f;
  ASSERT_EQ(f.Open(path.c_str(), "wb"), 1);
  const int16_t code = 6;
  ASSERT_EQ(f.shrt_write(&code, 1), 1);
  ASSERT_TRUE(f.QueueWrites());
  EXPECT_EQ(f.tell(), -1);
  EXPECT_EQ(f.seek(0), 0);
  ASSERT_TRUE(f.BeginBlock(400));
  CZStream* outer = zstream_open(f.file, 1, ZSTREAM_LEVEL);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(zstream_write(outer, "abc", 3), 3u);
  // Its bytes would interleave with the first stream's in the FILE.
  EXPECT_EQ(zstream_open(f.file, 1, ZSTREAM_LEVEL), nullptr);
  EXPECT_EQ(zstream_close(outer), 1);
  EXPECT_TRUE(f.EndBlock());
  EXPECT_TRUE(f.FinishQueuedWrites());
  EXPECT_GT(f.tell(), 0);
  f.Close();
  CFldFile in;
  ASSERT_EQ(in.Open(path.c_str(), "rb"), 1);
  ASSERT_TRUE(in.OpenBlock(400));
  ASSERT_NE(stream_open_read2(in.file), nullptr);
  char got[3] = {};
  EXPECT_EQ(chr_read2(got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "abc");
  stream_close2();
}

// A disk that refuses the bytes fails the file, however late they reach
// it, with the log line of a failed write.
TEST_F(WriteQueue, RefusedWriteFailsTheFile) {
  ThreadCount threads("4");
  CFldFile f;
  f.file = std::fopen("/dev/full", "wb");
  ASSERT_NE(f.file, nullptr);
  ASSERT_TRUE(f.QueueWrites());
  const std::string body = pattern_bytes(2 * kBatch + 3, 5);
  for (int32_t id : {408, 406}) {
    f.BeginBlock(id);
    ASSERT_NE(stream_open_write2(f.file), nullptr);
    chr_write2(body.data(), static_cast<int>(body.size()));
    stream_close2();
    f.EndBlock();
  }
  EXPECT_FALSE(f.FinishQueuedWrites());
  std::fclose(f.file);
  f.file = nullptr;
  EXPECT_NE(log_text().find("ERROR IN WRITING FLD FILE"), std::string::npos);
}

}  // namespace
