// The block file: items, byte order, the block chain and its damage, write
// failures, and the format code.
#include "common/blockfile/b_IO_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "services/fake_host.h"
#include "common/services/c_terminal.h"
#include "platform/win/wtext.h"
#include "blockfile/test_support.h"

namespace {

using testsupport::LogTest;
using testsupport::read_file;
using testsupport::write_file;

// Builds small block files, either through CFldFile's own writer or by joining raw bytes, then
// reads them back and checks values, sizes, file positions and the log. The byte layout behind
// them is a 2-byte format code followed by blocks of a 4-byte id, a 4-byte payload size and the
// payload, so the first header sits at offset 2 and the next at pos + 8 + size. Other cases damage
// that chain, reverse its byte order or refuse its writes. The format checks also connect a fake
// terminal, which records the messages sent to it.
std::wstring wide(const std::string& s) { return qv::from_utf8(s); }

// Little-endian and big-endian encodings of fixed-width items.
template <class T>
std::string le(T value) {
  std::string s(sizeof(T), '\0');
  // Copies the host's own representation, so the result is little-endian only on a little-endian
  // host; be() reverses it and rests on the same condition.
  std::memcpy(s.data(), &value, sizeof(T));
  return s;
}
template <class T>
std::string be(T value) {
  std::string s = le(value);
  return std::string(s.rbegin(), s.rend());
}

// The size field counts the payload alone, without the 8 header bytes: two ints give a size of 8
// and a block of 16 bytes.
std::string le_block(int32_t id, const std::string& payload) {
  return le(id) + le(static_cast<int32_t>(payload.size())) + payload;
}

class BIoUtils : public LogTest {
 protected:
  std::string path(const char* name) { return dir_.file(name); }

  // A code-6 file: block 7 {int 11, int 12}, block 9 {double 2.5},
  // block 7 again {int 99}.
  std::string write_sample() {
    const std::string p = path("sample.fld");
    CFldFile f;
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and this
    // method returns a string.
    EXPECT_EQ(f.Open(p.c_str(), "wb"), 1);
    const int16_t code = 6;
    EXPECT_EQ(f.shrt_write(&code, 1), 1);
    const int32_t first[2] = {11, 12};
    EXPECT_TRUE(f.BeginBlock(7));
    EXPECT_EQ(f.int_write(first, 2), 2);
    EXPECT_TRUE(f.EndBlock());
    const double value = 2.5;
    EXPECT_TRUE(f.BeginBlock(9));
    EXPECT_EQ(f.dbl_write(&value, 1), 1);
    EXPECT_TRUE(f.EndBlock());
    const int32_t again = 99;
    EXPECT_TRUE(f.BeginBlock(7));
    EXPECT_EQ(f.int_write(&again, 1), 1);
    EXPECT_TRUE(f.EndBlock());
    // The file must be closed before the path is handed out, so that buffered bytes are on disk
    // when the caller reads it. The blocks then start at offsets 2, 18 and 34, and the file is 46
    // bytes long.
    EXPECT_EQ(f.Close(), 0);
    return p;
  }
};

TEST_F(BIoUtils, WrittenFileHasTheExactLayout) {
  const std::string bytes = read_file(write_sample());
  const std::string expected = le<int16_t>(6) + le_block(7, le<int32_t>(11) + le<int32_t>(12)) +
                               le_block(9, le(2.5)) + le_block(7, le<int32_t>(99));
  EXPECT_EQ(bytes, expected);
}

TEST_F(BIoUtils, BlocksAreFoundByIdAndTheFirstDuplicateWins) {
  CFldFile f;
  ASSERT_EQ(f.Open(write_sample().c_str(), "rb"), 1);
  EXPECT_EQ(f.ReadFormatCode(), 6);
  EXPECT_EQ(f.swap, 0);

  ASSERT_TRUE(f.OpenBlock(9));
  EXPECT_EQ(f.size, 8);
  // After a read search block_pos is the offset of the block's header: 2 for the format code plus
  // 16 for the first block 7.
  EXPECT_EQ(f.block_pos, 2 + 16);
  double d = 0;
  EXPECT_EQ(f.dbl_read(&d, 1), 1);
  EXPECT_EQ(d, 2.5);

  int32_t size = 0;
  int64_t pos = 0;
  // Reading the double left the position at 34, exactly on the second block 7. A search going on
  // from there would give size 4 and value 99; the results below show that it starts from the head
  // of the chain.
  ASSERT_EQ(f.OpenBlockAt(7, &size, &pos), 1);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(size, 8);
  int32_t v = 0;
  EXPECT_EQ(f.int_read(&v, 1), 1);
  EXPECT_EQ(v, 11);
  f.Close();
}

TEST_F(BIoUtils, AbsentBlockKeepsThePosition) {
  CFldFile f;
  ASSERT_EQ(f.Open(write_sample().c_str(), "rb"), 1);
  f.ReadFormatCode();
  // Moves inside the first block's header, so the position to be restored is not a block boundary.
  ASSERT_TRUE(f.skip(5));
  const int64_t before = f.tell();
  EXPECT_EQ(f.FindBlock(1234), 0);
  EXPECT_EQ(f.tell(), before);
  // A failed search must not write to size, which the value -5 makes visible.
  int32_t size = -5;
  int64_t pos = -5;
  EXPECT_EQ(f.OpenBlockAt(1234, &size, &pos), 0);
  EXPECT_EQ(size, -5);
  EXPECT_EQ(f.tell(), before);
  f.Close();
}

TEST_F(BIoUtils, PartialPayloadReadThenSkipFindsTheNextBlock) {
  CFldFile f;
  ASSERT_EQ(f.Open(write_sample().c_str(), "rb"), 1);
  f.ReadFormatCode();
  int32_t size = 0;
  int64_t pos = 0;
  ASSERT_EQ(f.OpenBlockAt(7, &size, &pos), 1);
  int32_t v = 0;
  ASSERT_EQ(f.int_read(&v, 1), 1);  // one of the two ints
  // An absolute seek computed from the header, 2 + 8 + 8 = 18, so it doesn't matter how much of
  // the payload was read.
  ASSERT_EQ(f.seek(pos + size + 8), 1);
  int32_t header[2];
  ASSERT_EQ(f.int_read(header, 2), 2);
  EXPECT_EQ(header[0], 9);
  EXPECT_EQ(header[1], 8);
  f.Close();
}

TEST_F(BIoUtils, ZeroItemWritesDifferForBytes) {
  CFldFile f;
  ASSERT_EQ(f.Open(path("zero.fld").c_str(), "wb"), 1);
  const char c = 'x';
  const int32_t i = 1;
  // A count of zero returns 1 for the wide items but 0 for bytes, so a caller can't compare the
  // result with the count in the zero case.
  EXPECT_EQ(f.int_write(&i, 0), 1);
  EXPECT_EQ(f.dbl_write(&i, 0), 1);
  EXPECT_EQ(f.shrt_write(&i, 0), 1);
  EXPECT_EQ(f.chr_write(&c, 0), 0);
  f.Close();
  EXPECT_EQ(read_file(path("zero.fld")), "");
}

TEST_F(BIoUtils, ReadsOfNothingOrPastTheEndReturnZero) {
  write_file(path("short.bin"), le<int32_t>(5) + "ab");
  CFldFile f;
  ASSERT_EQ(f.Open(path("short.bin").c_str(), "rb"), 1);
  int32_t v[4];
  EXPECT_EQ(f.int_read(v, 0), 0);
  EXPECT_EQ(f.int_read(v, 1), 1);
  // An item that is only partly there counts as not read: the result is 0, not an error code.
  EXPECT_EQ(f.dbl_read(v, 1), 0);  // 2 bytes left
  f.Close();
  CFldFile closed;
  // A CFldFile that was never opened answers reads with 0 and the format code with -1.
  EXPECT_EQ(closed.int_read(v, 1), 0);
  EXPECT_EQ(closed.ReadFormatCode(), -1);
}

// Code 100 written big-endian reads as 0x6400: the file is taken as swapped
// and every wide item, block headers included, is reversed; bytes are not.
TEST_F(BIoUtils, SwappedFileIsReversedItemByItem) {
  const std::string payload = be<int32_t>(0x01020304) + be(1.25) + be<int16_t>(0x0A0B) + "xyz";
  // Block 3 stands before the wanted block 5, so the search has to reverse a header just to step
  // over it. Its size 4, taken unreversed, would be 0x04000000 and run past the end.
  write_file(path("swapped.bin"), be<int16_t>(100) + be<int32_t>(3) + be<int32_t>(4) +
                                      be<int32_t>(77) + be<int32_t>(5) +
                                      be<int32_t>(static_cast<int32_t>(payload.size())) + payload);
  CFldFile f;
  ASSERT_EQ(f.Open(wide(path("swapped.bin")).c_str(), L"rb"), 1);
  EXPECT_EQ(f.ReadFormatCode(), FLD_SWAP_FILE_CODE);
  EXPECT_EQ(f.swap, 1);
  ASSERT_TRUE(f.OpenBlock(5));
  EXPECT_EQ(f.size, static_cast<int32_t>(payload.size()));
  int32_t i = 0;
  double d = 0;
  int16_t s = 0;
  // Zeroed and one longer than the read, so the three bytes end in a terminator for the string
  // comparison.
  char text[4] = {};
  EXPECT_EQ(f.int_read(&i, 1), 1);
  EXPECT_EQ(f.dbl_read(&d, 1), 1);
  EXPECT_EQ(f.shrt_read(&s, 1), 1);
  EXPECT_EQ(f.chr_read(text, 3), 3);
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(d, 1.25);
  EXPECT_EQ(s, 0x0A0B);
  EXPECT_STREQ(text, "xyz");
  f.Close();
}

// A size that is negative or runs past the end ends the search: no loop,
// no backward seek, and the position is restored.
TEST_F(BIoUtils, DamagedChainEndsTheSearch) {
  // Each chain opens with a sound block 1, and block 3 is the one searched for. In the first row
  // the bad header is at 14 and 14 + 8 - 8 is 14 again, an endless loop if followed. In the second
  // it is at 18 and 18 + 8 - 16 = 10 leads back into block 1's payload.
  struct Case {
    const char* id;
    std::string chain;
  } cases[] = {
      {"negative size", le_block(1, "abcd") + le<int32_t>(2) + le<int32_t>(-8) + le_block(3, "")},
      {"size -16 pointing back", le_block(1, "abcdefgh") + le<int32_t>(2) + le<int32_t>(-16)},
      {"size past the end", le_block(1, "") + le<int32_t>(2) + le<int32_t>(1000) + "xy" +
                                le_block(3, "")},
      {"cut inside a header", le_block(1, "") + le<int32_t>(3) + "\x01"},
      {"wanted block runs past the end", le_block(1, "") + le<int32_t>(3) + le<int32_t>(50) + "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    write_file(path("damaged.fld"), le<int16_t>(6) + c.chain);
    CFldFile f;
    ASSERT_EQ(f.Open(path("damaged.fld").c_str(), "rb"), 1);
    f.ReadFormatCode();
    EXPECT_EQ(f.FindBlock(3), 0);
    // Offset 2 is where ReadFormatCode left the position.
    EXPECT_EQ(f.tell(), 2);
    EXPECT_FALSE(f.OpenBlock(3));
    EXPECT_EQ(f.FindBlock(1), 1);  // the sound part stays readable
    f.Close();
  }
}

// Random chains, many of them damaged: every search ends, a found block
// lies wholly inside the file, a failed one leaves the position alone.
TEST_F(BIoUtils, RandomChainsNeverTrapTheSearch) {
  const uint32_t seed = 20261214u;
  SCOPED_TRACE(seed);
  uint32_t x = seed;
  // Unsigned arithmetic wraps by definition, so a fixed seed gives the same chains in every run.
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  for (int round = 0; round < 300; ++round) {
    std::string bytes = le<int16_t>(6);
    const int blocks = static_cast<int>(next() % 6);
    for (int b = 0; b < blocks; ++b) {
      const int32_t id = static_cast<int32_t>(next() % 4);
      int32_t size = static_cast<int32_t>(next() % 24);
      if (next() % 5 == 0) size = static_cast<int32_t>(next() % 64) - 40;  // damage
      // The payload written is size % 17 bytes, so sizes from 17 up are damage too: size 20 is
      // followed by 3 bytes and claims part of what comes next. A negative size gets no payload.
      bytes += le(id) + le(size) + std::string(static_cast<size_t>(std::max(0, size % 17)), 'p');
    }
    // Cuts up to two bytes off the tail, but never into the 2-byte format code.
    bytes.resize(bytes.size() - std::min<size_t>(bytes.size() - 2, next() % 3));
    write_file(path("random.fld"), bytes);
    CFldFile f;
    ASSERT_EQ(f.Open(path("random.fld").c_str(), "rb"), 1);
    f.ReadFormatCode();
    for (int32_t id = 0; id < 5; ++id) {
      int32_t size = 0;
      int64_t pos = 0;
      if (f.OpenBlockAt(id, &size, &pos)) {
        EXPECT_GE(size, 0);
        EXPECT_LE(pos + 8 + size, static_cast<int64_t>(bytes.size()));
      } else {
        EXPECT_EQ(f.tell(), 2);
      }
      // A found block moves the position, and the failure check above expects 2 for the next id.
      f.seek(2);
    }
    f.Close();
  }
}

// A file opened for reading alone keeps its chain after the first walk: it
// answers every search as a file open for update, which walks the chain
// each time, and a block appended to a file open for update is found.
TEST_F(BIoUtils, AKeptChainAnswersAsAWalkedOne) {
  uint32_t x = 20261216u;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  for (int round = 0; round < 100; ++round) {
    std::string bytes = le<int16_t>(6);
    for (int b = static_cast<int>(next() % 6); b > 0; --b) {
      int32_t size = static_cast<int32_t>(next() % 24);
      // Gives 0 to -19; a 0 is a sound empty block, so not every pick here damages the chain.
      if (next() % 6 == 0) size = -static_cast<int32_t>(next() % 20);  // damage
      bytes += le(static_cast<int32_t>(next() % 4)) + le(size) + std::string(static_cast<size_t>(std::max(0, size)), 'p');
    }
    write_file(path("kept.fld"), bytes);
    CFldFile kept, walked;
    ASSERT_EQ(kept.Open(path("kept.fld").c_str(), "rb"), 1);
    ASSERT_EQ(walked.Open(path("kept.fld").c_str(), "r+b"), 1);
    kept.ReadFormatCode();
    walked.ReadFormatCode();
    EXPECT_EQ(kept.ChainIsWhole(), walked.ChainIsWhole()) << round;
    for (int32_t id = 0; id < 5; ++id) {
      // Slot 0 belongs to the kept chain and slot 1 to the walked one. Equal starting values let
      // the comparisons hold when both searches fail and leave them alone.
      int32_t size[2] = {-1, -1};
      int64_t pos[2] = {-1, -1};
      EXPECT_EQ(kept.OpenBlockAt(id, &size[0], &pos[0]), walked.OpenBlockAt(id, &size[1], &pos[1])) << round;
      EXPECT_EQ(size[0], size[1]) << round;
      EXPECT_EQ(pos[0], pos[1]) << round;
      // Neither file is repositioned between ids, so each search starts where the previous one
      // ended and the two must stay in step.
      EXPECT_EQ(kept.tell(), walked.tell()) << round;
    }
    kept.Close();
    walked.Close();
  }
  // More blocks than are kept: still found, by walking.
  std::string many = le<int16_t>(6);
  for (int b = 0; b < 70000; ++b) many += le_block(1, "");
  write_file(path("many.fld"), many + le_block(3, "xyz"));
  CFldFile long_chain;
  ASSERT_EQ(long_chain.Open(path("many.fld").c_str(), "rb"), 1);
  long_chain.ReadFormatCode();
  EXPECT_TRUE(long_chain.ChainIsWhole());
  EXPECT_EQ(long_chain.FindBlock(3), 1);
  // The empty blocks take 8 bytes each, so block 3 starts at 2 + 560000.
  EXPECT_EQ(long_chain.tell(), 2 + 70000 * 8);
  EXPECT_EQ(long_chain.FindBlock(4), 0);
  long_chain.Close();

  CFldFile f;
  ASSERT_EQ(f.Open(write_sample().c_str(), "r+b"), 1);
  f.ReadFormatCode();
  // Searching before the append matters: a chain remembered from this walk would not contain the
  // new block.
  EXPECT_EQ(f.FindBlock(5), 0);
  // The failed search leaves the position near the start, and BeginBlock writes at the current
  // position, so without this seek the new header would overwrite the first block.
  ASSERT_TRUE(f.seek(static_cast<int64_t>(std::filesystem::file_size(path("sample.fld")))));
  ASSERT_TRUE(f.BeginBlock(5));
  ASSERT_TRUE(f.EndBlock());
  EXPECT_EQ(f.FindBlock(5), 1);
  EXPECT_TRUE(f.ChainIsWhole());
  f.Close();
}

TEST_F(BIoUtils, WriteToAFullDiskIsReported) {
  CFldFile f;
  // Open takes regular files only; the full device is handed in directly.
  ASSERT_EQ(f.Open("/dev/full", "wb"), 0);
  f.file = std::fopen("/dev/full", "wb");
  ASSERT_NE(f.file, nullptr);
  const int16_t code = 6;
  EXPECT_EQ(f.shrt_write(&code, 1), 1);  // still buffered
  EXPECT_TRUE(f.BeginBlock(4));
  const int32_t v = 1;
  EXPECT_EQ(f.int_write(&v, 1), 1);
  // Going back to patch the size flushes the buffered bytes, and that is when the device's refusal
  // shows.
  EXPECT_FALSE(f.EndBlock());

  // Half a megabyte, far more than stdio normally buffers, so this write reaches the device itself
  // and returns 0 instead of passing at first.
  std::vector<double> big(1 << 16, 1.0);
  EXPECT_EQ(f.dbl_write(big.data(), static_cast<int>(big.size())), 0);
  f.Close();
}

TEST_F(BIoUtils, EndBlockPatchesTheSizeAndReturnsToTheEnd) {
  CFldFile f;
  ASSERT_EQ(f.Open(path("patch.fld").c_str(), "w+b"), 1);
  const int16_t code = 5;
  f.shrt_write(&code, 1);
  ASSERT_TRUE(f.BeginBlock(42));
  // While writing, block_pos is the offset of the size field to be patched, 2 + 4, not that of the
  // header as after a read search.
  EXPECT_EQ(f.block_pos, 6);
  const char text[] = "hello";
  EXPECT_EQ(f.chr_write(text, 5), 5);
  ASSERT_TRUE(f.EndBlock());
  EXPECT_EQ(f.size, 5);
  // Back behind the payload, where a following block would have to begin.
  EXPECT_EQ(f.tell(), 2 + 8 + 5);
  f.Close();
  EXPECT_EQ(read_file(path("patch.fld")), le<int16_t>(5) + le_block(42, "hello"));
}

TEST_F(BIoUtils, EmptyPathOpensNothing) {
  CFldFile f;
  EXPECT_EQ(f.Open(L"", L"rb"), 0);
  EXPECT_EQ(f.file, nullptr);
  // Close gives 0 here as well as after a successful write, so its result doesn't tell whether a
  // file was open.
  EXPECT_EQ(f.Close(), 0);
}

TEST_F(BIoUtils, OnlyWriteErrorsAreLogged) {
  // The return value is 0 for either code; only the log tells them apart.
  EXPECT_EQ(fld_report_error(FLD_ERROR_READ), 0);
  EXPECT_EQ(log_text(), "");
  EXPECT_EQ(fld_report_error(FLD_ERROR_WRITE), 0);
  EXPECT_EQ(log_text(), "\nERROR IN WRITING FLD FILE\n");
}

// ---- check_fld_format ----

class CheckFldFormat : public BIoUtils {
 protected:
  void SetUp() override {
    // The base set-up comes first, so the log is clean and has its path before the terminal is
    // connected.
    BIoUtils::SetUp();
    monitor_ = new fake::Monitor;
    project_ = new fake::Project(monitor_);
    ASSERT_EQ(Terminal.Connect(project_), 1);
  }
  void TearDown() override {
    // Disconnect before the releases, so the terminal is detached from the project while this
    // fixture still holds its references.
    Terminal.Disconnect();
    project_->Release();
    monitor_->Release();
    BIoUtils::TearDown();
  }
  fake::Monitor* monitor_ = nullptr;
  fake::Project* project_ = nullptr;
};

TEST_F(CheckFldFormat, DecodesVersionModeAndByteOrder) {
  struct Case {
    const char* id;
    std::string head;
    bool ok;
    // Compared only in accepted rows. Those fit version = (code - 1) / 2 and mode = (code - 1) % 2
    // + 1: code 6 gives 2 and 2.
    int32_t version, mode, swap;
  } cases[] = {
      {"code 1", le<int16_t>(1), true, 0, 1, 0},
      {"code 5 (mesh)", le<int16_t>(5), true, 2, 1, 0},
      {"code 6 (results)", le<int16_t>(6), true, 2, 2, 0},
      {"code 6 big-endian", be<int16_t>(6), true, 2, 2, 1},
      {"code 7", le<int16_t>(7), false, 0, 0, 0},
      {"swap file code", le<int16_t>(100), false, 0, 0, 0},
      {"negative code", le<int16_t>(-3), false, 0, 0, 0},
      {"one byte only", "\x06", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    write_file(path("code.fld"), c.head);
    // Cleared for each row, so that an accepted code can be shown to send nothing to the terminal.
    monitor_->calls.clear();
    int32_t version = -1, mode = -1, swap = -1;
    EXPECT_EQ(check_fld_format(wide(path("code.fld")).c_str(), &version, &swap, &mode), c.ok);
    if (c.ok) {
      EXPECT_EQ(version, c.version);
      EXPECT_EQ(mode, c.mode);
      EXPECT_EQ(swap, c.swap);
      EXPECT_TRUE(monitor_->calls.empty());
    } else {
      ASSERT_FALSE(monitor_->calls.empty());
      EXPECT_EQ(monitor_->calls.back(), "slot12 11 43");
    }
  }
  // The log is not cleared between rows, so this holds once at least one refused row has written
  // the text.
  EXPECT_NE(log_text().find("Unknown format of FLD file\n"), std::string::npos);
}

TEST_F(CheckFldFormat, MissingFileIsReported) {
  int32_t version = -1, mode = -1, swap = -1;
  EXPECT_FALSE(check_fld_format(wide(path("absent.fld")).c_str(), &version, &swap, &mode));
  EXPECT_EQ(log_text(), "\nUNABLE TO OPEN FLD FILE\n");
  ASSERT_EQ(monitor_->calls.size(), 2u);
  EXPECT_EQ(monitor_->calls[0], "slot11 33 \nUNABLE TO OPEN FLD FILE\n");
  // The last number differs from the 43 expected for an unreadable or unknown code, so the two
  // failures stay distinguishable.
  EXPECT_EQ(monitor_->calls[1], "slot12 11 41");
  // The output keeps its starting value when the file can't be opened.
  EXPECT_EQ(version, -1);
}

}  // namespace
