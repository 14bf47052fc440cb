// The LZW re-writer: the codes of small strips, round trips through a
// decoder, the strip layout of canvas pictures, and hostile inputs.
#include "viewer/pictures/comptiff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "viewer/load/AdvancedField.h"
#include "viewer/pictures/w_tiffg.h"

namespace fs = std::filesystem;

namespace {

// Reads the codes back with the writer's width rule: the k-th code after a
// Clear is written while the table's next code is 258 + k.
std::vector<uint8_t> decode(const std::vector<uint8_t>& bytes, std::vector<int>* codes = nullptr) {
  // Codes are packed from the top bit of each byte down and may cross byte borders.
  size_t bit = 0;
  auto read = [&](int width) {
    int v = 0;
    for (int i = 0; i < width; ++i, ++bit) v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
  };
  // The width is 9 bits up to k = 253 (next code 511) and 10 from k = 254 (next code 512).
  auto width_for = [](int next) { return next < 512 ? 9 : next < 1024 ? 10 : next < 2048 ? 11 : 12; };
  // Empty until a Clear code fills it, so a strip must open with 256.
  std::vector<std::vector<uint8_t>> table;
  std::vector<uint8_t> out, previous;
  int k = 0;
  while (bit + 9 <= bytes.size() * 8) {
    const int width = width_for(258 + k);
    // The end code follows the last string code without a table entry in
    // between, so at a width step it may still have the narrower width.
    if (width > 9 && width_for(258 + k - 1) < width) {
      // At k = 254 the width has just become 10, so 9 bits are tried first; unless they give 257,
      // the position goes back and the code is read at full width.
      const size_t keep = bit;
      if (read(width - 1) == 257) {
        if (codes) codes->push_back(257);
        return out;
      }
      bit = keep;
    }
    const int code = read(width);
    if (codes) codes->push_back(code);
    if (code == 257) return out;
    if (code == 256) {
      table.clear();
      for (int b = 0; b < 256; ++b) table.push_back({static_cast<uint8_t>(b)});
      // Slots 256 and 257 stay empty, as Clear and end hold no string; the first string added is
      // then 258.
      table.resize(258);
      previous.clear();
      k = 0;
      continue;
    }
    std::vector<uint8_t> entry;
    if (code < static_cast<int>(table.size())) {
      entry = table[code];
    } else {
      // The writer can use a string one step before the decoder has it. The bytes 7 7 7 give 256,
      // 7, 258, 257: at 258 the entry is the previous string {7} plus its own first byte.
      entry = previous;
      entry.push_back(previous[0]);
    }
    out.insert(out.end(), entry.begin(), entry.end());
    // The first code after a Clear has no string before it and adds nothing.
    if (!previous.empty()) {
      std::vector<uint8_t> added = previous;
      added.push_back(entry[0]);
      table.push_back(added);
    }
    previous = entry;
    ++k;
  }
  ADD_FAILURE() << "no end code";
  return out;
}

TEST(WriteLzw, SmallStripsGiveTheirCodes) {
  std::vector<uint8_t> out;
  uint32_t written = 0;
  const uint8_t one[] = {0x41};
  ASSERT_EQ(writeLZW(one, 1, out, written), 1);
  EXPECT_EQ(written, 4u);  // 27 bits
  std::vector<int> codes;
  decode(out, &codes);
  EXPECT_EQ(codes, (std::vector<int>{256, 0x41, 257}));
  out.clear();
  // decode appends to the list, so the codes of the first strip must go first.
  codes.clear();
  const uint8_t two[] = {7, 7};
  ASSERT_EQ(writeLZW(two, 2, out, written), 1);
  decode(out, &codes);
  EXPECT_EQ(codes, (std::vector<int>{256, 7, 7, 257}));
}

TEST(WriteLzw, OneAndTwoEqualBytesToTheBit) {
  std::vector<uint8_t> out;
  uint32_t written = 0;
  const uint8_t two[] = {0x41, 0x41};
  ASSERT_EQ(writeLZW(two, 1, out, written), 1);
  // 256, 0x41 and 257 at 9 bits each make 27 bits, and the last 5 bits of the fourth byte are
  // zero.
  EXPECT_EQ(out, (std::vector<uint8_t>{0x80, 0x10, 0x60, 0x20}));
  out.clear();
  ASSERT_EQ(writeLZW(two, 2, out, written), 1);
  // The second 0x41 is written as a plain byte, since string 258 needs both bytes before it
  // exists: 36 bits, 5 bytes.
  EXPECT_EQ(out, (std::vector<uint8_t>{0x80, 0x10, 0x48, 0x30, 0x10}));
}

TEST(WriteLzw, RandomAndRepetitiveStripsRoundTrip) {
  std::mt19937 random(20261215);
  std::vector<std::vector<uint8_t>> strips;
  std::vector<uint8_t> noise(8192);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  strips.push_back(noise);  // fills the table and resets it within the strip
  std::vector<uint8_t> plain(8192);
  // Runs of 37 equal bytes with values 0 to 4, a pattern that repeats every 185 bytes and so gives
  // long strings.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>((i / 37) % 5);
  strips.push_back(plain);
  for (const auto& strip : strips) {
    std::vector<uint8_t> out;
    uint32_t written = 0;
    ASSERT_EQ(writeLZW(strip.data(), static_cast<uint32_t>(strip.size()), out, written), 1);
    EXPECT_EQ(written, out.size());
    std::vector<int> codes;
    EXPECT_EQ(decode(out, &codes), strip);
    // The table must be cleared before a code of 4093 is written, though 12 bits could hold up to
    // 4095.
    for (int c : codes) EXPECT_LT(c, 4093);
  }
}

// Draw makes the input through the canvas and Compress rewrites it to a path named after the
// process id. Both files are removed after each test, as a refused input stays on disk.
class CompressTiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    v_int_arr[100] = 0;
    input_ = picture_work_path("outp.tif");
    output_ = (fs::temp_directory_path() / ("compress_" + std::to_string(::getpid()) + ".tif")).string();
    fs::remove(output_);
  }
  void TearDown() override {
    fs::remove(output_);
    fs::remove(input_);
  }
  // Sets the diagonal to 5, so that in a square picture each row differs from the others and a
  // misplaced strip shows up.
  void Draw(int32_t w, int32_t h) {
    ASSERT_EQ(CASGraphics::Init("outp.tif", w, h, 1, nullptr, 0, 10), 1);
    for (int32_t i = 0; i < w && i < h; ++i) SetPixel(static_cast<int16_t>(i), static_cast<int16_t>(i), 5);
    PictureSettings s;
    ASSERT_EQ(CASGraphics::Close(s), 1);
  }
  // Each byte of the path becomes one UTF-16 unit, which is right only for an ASCII temp path.
  int32_t Compress() { return CompressTiff(input_, std::u16string(output_.begin(), output_.end()).c_str()); }
  static std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  static uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened to unsigned first, because shifting 0x80 or more by 24 would not fit
    // an int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  }
  static uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
  // Rows per strip and strip count from the directory of the output.
  static void Strips(const std::vector<uint8_t>& b, uint32_t& rows, uint32_t& strips) {
    // Takes the directory to start at byte 8: a 2-byte entry count, then 12-byte entries with the
    // tag at +0, the count at +4 and the value at +8. A missing tag leaves its result as the
    // caller set it.
    const uint16_t n = U16(b, 8);
    for (uint16_t i = 0; i < n; ++i) {
      const size_t e = 10 + 12u * i;
      if (U16(b, e) == 278) rows = U32(b, e + 8);
      // There is one byte count per strip, so this entry's count field is the number of strips.
      if (U16(b, e) == 279) strips = U32(b, e + 4);
    }
  }
  std::string input_, output_;
};

TEST_F(CompressTiffTest, CanvasPictureBecomesStripsThatDecodeToItsPixels) {
  Draw(100, 50);
  const std::vector<uint8_t> raw = Read(input_);
  ASSERT_EQ(Compress(), 1);
  EXPECT_FALSE(fs::exists(input_));
  const std::vector<uint8_t> out = Read(output_);
  // 8 bytes of header, 2 of entry count, 15 entries of 12 and a 4-byte next offset make 194, where
  // the strip offsets then start.
  ASSERT_GE(out.size(), 194u);
  EXPECT_EQ(out[0], 'I');
  EXPECT_EQ(U16(out, 2), 42);
  EXPECT_EQ(U32(out, 4), 8u);
  EXPECT_EQ(U16(out, 8), 15);
  const uint16_t tags[] = {254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 284, 317, 320};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(U16(out, 10 + 12 * i), tags[i]);
  uint32_t rows = 0, strips = 0;
  Strips(out, rows, strips);
  EXPECT_EQ(rows, 1u);  // fits one strip: one row per strip
  EXPECT_EQ(strips, 50u);
  const uint32_t offsets = U32(out, 10 + 12 * 6 + 8);
  EXPECT_EQ(offsets, 194u);
  // Entries 6 and 9 are tags 273 and 279. With 50 strips their values are file positions of
  // arrays; a single 4-byte value would sit in the entry itself.
  const uint32_t counts = U32(out, 10 + 12 * 9 + 8);
  std::vector<uint8_t> pixels;
  for (uint32_t s = 0; s < strips; ++s) {
    const uint32_t at = U32(out, offsets + 4 * s), length = U32(out, counts + 4 * s);
    const std::vector<uint8_t> strip(out.begin() + at, out.begin() + at + length);
    // Each strip is decoded with a fresh table, so none may lean on the strip before it.
    const std::vector<uint8_t> row = decode(strip);
    pixels.insert(pixels.end(), row.begin(), row.end());
  }
  EXPECT_EQ(pixels, std::vector<uint8_t>(raw.begin() + 1710, raw.end()));
}

TEST_F(CompressTiffTest, StripSizesFollowThePictureShape) {
  struct Case {
    int32_t w, h;
    uint32_t rows, strips;
  } cases[] = {{1000, 1000, 8, 125}, {1000, 1009, 1, 1009}, {10000, 20, 1, 20}};
  // 1000 rows split into 125 strips of 8, while 1009 is prime and divides evenly only into single
  // rows. From the second case on, the output of the last one is still there and must be replaced.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    Draw(c.w, c.h);
    ASSERT_EQ(Compress(), 1);
    uint32_t rows = 0, strips = 0;
    Strips(Read(output_), rows, strips);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(strips, c.strips);
  }
}

// The exact size catches a change in the codes or the layout. A blank row of 100 bytes takes
// strings of length 1 to 13 (91 bytes) and one of 9; with Clear and end that is 16 codes of 9
// bits, or 18 bytes, so 50 rows take 900 of the 3046.
TEST_F(CompressTiffTest, BlankPicturesRewriteToTheirKnownSizes) {
  struct Case {
    int32_t w, h;
    size_t bytes;
  } cases[] = {{1000, 1000, 20746}, {100, 50, 3046}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    ASSERT_EQ(CASGraphics::Init("outp.tif", c.w, c.h, 1, nullptr, 0, 10), 1);
    PictureSettings s;
    ASSERT_EQ(CASGraphics::Close(s), 1);
    ASSERT_EQ(Compress(), 1);
    EXPECT_EQ(Read(output_).size(), c.bytes);
  }
}

TEST_F(CompressTiffTest, OneRowPictureFailsAndKeepsTheInput) {
  Draw(50, 1);
  EXPECT_EQ(Compress(), 0);
  EXPECT_TRUE(fs::exists(input_));
  EXPECT_FALSE(fs::exists(output_));
}

TEST_F(CompressTiffTest, CompressedInputIsMovedIntoPlace) {
  Draw(20, 20);
  ASSERT_EQ(Compress(), 1);
  const std::vector<uint8_t> compressed = Read(output_);
  // The move also takes the old output away, so a file found there later comes from the second
  // call.
  fs::rename(output_, input_);
  ASSERT_EQ(Compress(), 1);
  EXPECT_EQ(Read(output_), compressed);
  EXPECT_FALSE(fs::exists(input_));
}

TEST_F(CompressTiffTest, EveryTruncationAndDamagedCountIsRefused) {
  Draw(40, 30);
  const std::vector<uint8_t> good = Read(input_);
  auto write_input = [&](const std::vector<uint8_t>& bytes) {
    std::ofstream file(input_, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  // Starts with an empty file; the last cut lacks at most 97 bytes, so a loss in the pixel rows
  // alone is covered too.
  for (size_t cut = 0; cut < good.size(); cut += 97) {
    SCOPED_TRACE(cut);
    write_input(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    EXPECT_EQ(Compress(), 0);
    EXPECT_TRUE(fs::exists(input_));
  }
  // Positions are in the canvas file: 10 + 12 * i + 8 is the value field of entry i, so 10 + 36 +
  // 8 belongs to entry 3.
  struct Damage {
    const char* id;
    size_t at;
    uint32_t value;
  } damages[] = {{"entry count", 8, 0xFFFF},       {"width zero", 10 + 12 + 8, 0},
                 {"huge width", 10 + 12 + 8, 0x7FFFFFFF}, {"bits zero", 10 + 36 + 8, 0},
                 {"directory offset", 4, 0xFFFFFF00},  {"colour map offset", 10 + 132 + 8, 0xFFFFFFF0}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.id);
    std::vector<uint8_t> bad = good;
    // Writes four bytes, low byte first. The entry count is only two bytes wide, so that case also
    // zeroes the tag of the first entry.
    for (int i = 0; i < 4 && d.at + i < bad.size(); ++i) bad[d.at + i] = static_cast<uint8_t>(d.value >> (8 * i));
    write_input(bad);
    EXPECT_EQ(Compress(), 0);
    EXPECT_FALSE(fs::exists(output_));
  }
}

// Tag 300 goes in first and 100 must land before it. With both places taken a new tag is refused,
// but an entry whose tag is already there is replaced, as that needs no room.
TEST(InsertDirEntry, KeepsTagOrderAndItsRoom) {
  TiffDirectory dir;
  dir.room = 2;
  TiffDirEntry a;
  a.tag = 300;
  TiffDirEntry b;
  b.tag = 100;
  EXPECT_EQ(InsertDirEntry(dir, a), 1);
  EXPECT_EQ(InsertDirEntry(dir, b), 1);
  EXPECT_EQ(dir.entries[0].tag, 100);
  TiffDirEntry c;
  c.tag = 200;
  EXPECT_EQ(InsertDirEntry(dir, c), 0);
  TiffDirEntry update;
  update.tag = 300;
  update.value = 9;
  EXPECT_EQ(InsertDirEntry(dir, update), 1);
  EXPECT_EQ(dir.entries[1].value, 9u);
}

}  // namespace
