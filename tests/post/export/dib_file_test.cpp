// The picture writers: BMP files by layout, JPEG files read back through
// libjpeg, packed bitmaps of bitmap handles, and writes that fail part way
// (the old file stays, nothing else is left).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "platform/gfx/gfx.h"
#include "platform/temp_folder.h"
#include "platform/win/atomic_file.h"
#include "post/export/DibFile.h"

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Needs at + 3 inside the vector. The top byte is widened before its shift, as a byte of 128 or
// more shifted by 24 would run into the sign bit of int. Bytes 0x36, 0, 0, 0 give 54.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

size_t FilesIn(const std::filesystem::path& dir) {
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

// A header with room for masks and a full colour table behind it.
struct SHeaderBlock {
  BITMAPINFOHEADER header;
  // 12 bytes for three colour masks, then 256 four-byte entries. A header's masks or table are
  // read from here, right behind it, so the two members must stay adjacent.
  uint8_t tail[12 + 256 * 4];
};

// biSizeImage stays unset, so the image size is computed from the sides and the depth unless a
// test fills it in.
SHeaderBlock Header(LONG width, LONG height, WORD bits, DWORD compression = BI_RGB, DWORD used = 0) {
  SHeaderBlock block{};
  block.header.biWidth = width;
  block.header.biHeight = height;
  block.header.biBitCount = bits;
  block.header.biCompression = compression;
  block.header.biClrUsed = used;
  return block;
}

// A decoded JPEG: its size, components and the mean of each channel.
struct SDecoded {
  bool ok = false;
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> rows;  // top row first
};

struct SDecodeError {
  // Must stay the first member: libjpeg hands back a pointer to manager, and DecodeFailed casts it
  // to the whole SDecodeError.
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

// libjpeg requires error_exit not to return, and its default one ends the process. The jump goes
// back to the setjmp in Decode, which must still be running.
[[noreturn]] void DecodeFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<SDecodeError*>(info->err)->back, 1); }

SDecoded Decode(const std::filesystem::path& path) {
  SDecoded out;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return out;
  jpeg_decompress_struct info{};
  SDecodeError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = DecodeFailed;
  // The jump target has to be set before the first libjpeg call that can fail. A failure arrives
  // here a second time with 1, frees the decoder and the file, and returns a fresh SDecoded: out
  // was changed after setjmp, so its value can't be relied on after the jump.
  if (setjmp(error.back) != 0) {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return SDecoded{};
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.components = info.output_components;
  out.rows.resize(static_cast<size_t>(out.width) * out.height * out.components);
  // jpeg_read_scanlines advances output_scanline, which both picks the row's place in the buffer
  // and ends the loop. jpeg_finish_decompress would report an error if rows were still unread.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.rows.data() + static_cast<size_t>(info.output_scanline) * out.width * out.components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  out.ok = true;
  return out;
}

class DibFile : public ScratchFolderTest {
 protected:
  // A test that stops at an ASSERT may leave the write failure armed. The setting outlives the
  // fixture, so it is switched off here before the next test writes.
  void TearDown() override {
    qv::testing::FailAtomicWritesAfter(-1);
    ScratchFolderTest::TearDown();
  }
};

// --- BMP ---

TEST_F(DibFile, TheFileLayoutFollowsTheHeader) {
  struct SCase {
    const char* what;
    LONG width, height;
    WORD bits;
    DWORD compression, clrUsed;
    uint32_t offset, pixels;
  };
  // Width 641 takes 641 * 3 = 1923 bytes, padded to 1924 a row. 16 colours put the pixels at 14 +
  // 40 + 16 * 4 = 118. Bit fields with 4 colours have both parts, 12 bytes of masks before 16 of
  // table, so 14 + 40 + 12 + 16 = 82. A count on a 24-bit header also adds its entries: 2 * 4 = 8
  // bytes.
  const SCase cases[] = {
      {"640 x 480 x 24", 640, 480, 24, BI_RGB, 0, 54, 921600},
      {"24-bit width 641: padded rows", 641, 2, 24, BI_RGB, 0, 54, 2 * 1924},
      {"top-down counts |height|", 3, -2, 24, BI_RGB, 0, 54, 24},
      {"8-bit, colours-used 0: 256 entries", 4, 4, 8, BI_RGB, 0, 14 + 40 + 1024, 16},
      {"8-bit, 16 colours", 4, 4, 8, BI_RGB, 16, 14 + 104, 16},
      {"16-bit bit fields: the masks", 2, 2, 16, BI_BITFIELDS, 0, 14 + 40 + 12, 8},
      {"32-bit bit fields with 4 colours", 2, 2, 32, BI_BITFIELDS, 4, 14 + 52 + 16, 16},
      {"24-bit with a count has a table", 1, 1, 24, BI_RGB, 2, 14 + 48, 4},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    SHeaderBlock block = Header(c.width, c.height, c.bits, c.compression, c.clrUsed);
    for (size_t i = 0; i < sizeof block.tail; ++i) block.tail[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> pixels(c.pixels, 0xA5);
    ASSERT_EQ(WriteDIBFile(stored("p.bmp"), &block.header, pixels.data()), 1);
    const std::vector<uint8_t> bytes = ReadAll(dir_ / "p.bmp");
    ASSERT_EQ(bytes.size(), c.offset + c.pixels);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Le32(bytes, 2), bytes.size());
    EXPECT_EQ(Le32(bytes, 6), 0u);
    EXPECT_EQ(Le32(bytes, 10), c.offset);
    EXPECT_EQ(Le32(bytes, 14), 40u);
    EXPECT_EQ(std::memcmp(bytes.data() + 14 + 40, block.tail, c.offset - 54), 0);
    EXPECT_EQ(bytes.back(), 0xA5);
    EXPECT_EQ(FilesIn(dir_), 1u);
  }
}

TEST_F(DibFile, SizesAreTheHeadersOrComputedIn64Bits) {
  SHeaderBlock block = Header(1000, 1000, 24);
  // A size given in the header wins over the computed 3000 * 1000 bytes. The writer then takes
  // exactly 7 bytes, which is all that the pixel array holds.
  block.header.biSizeImage = 7;
  EXPECT_EQ(DibImageBytes(block.header), 7);
  const uint8_t pixels[7] = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(WriteDIBFile(stored("s.bmp"), &block.header, pixels), 1);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "s.bmp"), 54u + 7u);

  // 32767 x 32767 x 32 bits is above 2^31 bytes: a 32-bit product would
  // wrap, the 64-bit one does not, and the header is refused.
  const SHeaderBlock huge = Header(32767, -32767, 32);
  // 32767 * 32767 * 4 = 4294705156, and the negative height counts by its absolute value. The size
  // function still gives an answer here; refusing the header is left to DibHeaderSane.
  EXPECT_EQ(DibImageBytes(huge.header), int64_t{32767} * 32767 * 4);
  EXPECT_FALSE(DibHeaderSane(huge.header));
  EXPECT_FALSE(DibHeaderSane(Header(40000, 1, 24).header));
  EXPECT_FALSE(DibHeaderSane(Header(1, -40000, 24).header));
  EXPECT_TRUE(DibHeaderSane(Header(32767, 1, 24).header));
}

TEST_F(DibFile, PixelsDefaultToTheBlockAfterTheTable) {
  // Header, table and rows must lie back to back: with null pixels the writer works out their
  // address as 40 + 2 * 4 = 48 bytes from the header's start. Two 8-bit pixels are padded to 4
  // bytes, so two rows fill the 8.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD table[2];
    uint8_t rows[8];
  } packed{};
  packed.header = Header(2, 2, 8, BI_RGB, 2).header;
  packed.table[1] = RGBQUAD{1, 2, 3, 0};
  for (uint8_t& b : packed.rows) b = 0x5A;
  ASSERT_EQ(WriteDIBFile(stored("t.bmp"), &packed.header, nullptr), 1);
  const std::vector<uint8_t> bytes = ReadAll(dir_ / "t.bmp");
  ASSERT_EQ(bytes.size(), 14u + 40u + 8u + 8u);
  EXPECT_EQ(bytes[14 + 40 + 4 + 2], 3);  // the second entry's red
  EXPECT_EQ(bytes.back(), 0x5A);
}

TEST_F(DibFile, BadTargetsAndHeadersWriteNothing) {
  SHeaderBlock block = Header(2, 2, 24);
  uint8_t pixels[16] = {};
  EXPECT_EQ(WriteDIBFile(stored("missing/p.bmp"), &block.header, pixels), 0);
  EXPECT_EQ(WriteDIBFile(L"", &block.header, pixels), 0);
  EXPECT_EQ(WriteDIBFile(stored("p.bmp"), nullptr, pixels), 0);
  std::filesystem::create_directory(dir_ / "folder.bmp");
  EXPECT_EQ(WriteDIBFile(stored("folder.bmp"), &block.header, pixels), 0);
  // A run-length header of 24 bits, and more colours than 8 bits have.
  block.header.biCompression = 1;
  EXPECT_EQ(WriteDIBFile(stored("p.bmp"), &block.header, pixels), 0);
  block = Header(2, 2, 8, BI_RGB, 300);
  EXPECT_EQ(WriteDIBFile(stored("p.bmp"), &block.header, pixels), 0);
  EXPECT_EQ(FilesIn(dir_), 1u);  // the folder
}

TEST_F(DibFile, AReadOnlyTargetIsNotReplaced) {
  const std::filesystem::path file = dir_ / "ro.bmp";
  std::ofstream(file, std::ios::binary) << "kept";
  // POSIX asks for write permission on the folder, not on the file, when a rename replaces it. The
  // mode set here would not stop such a replace by itself, so the writers have to heed it.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  SHeaderBlock block = Header(2, 2, 24);
  uint8_t pixels[16] = {};
  EXPECT_EQ(WriteDIBFile(stored("ro.bmp"), &block.header, pixels), 0);
  EXPECT_EQ(WriteJPEGFile(stored("ro.bmp"), 75, &block.header, pixels), 0);
  const std::vector<uint8_t> left = ReadAll(file);
  EXPECT_EQ(std::string(left.begin(), left.end()), "kept");
  EXPECT_EQ(FilesIn(dir_), 1u);
}

// A write that stops short leaves the picture that was there, and no
// temporary file beside it.
TEST_F(DibFile, AShortWriteOfTheSystemKeepsTheOldFile) {
  const std::filesystem::path file = dir_ / "view.bmp";
  std::ofstream(file, std::ios::binary) << "the good picture";
  std::vector<uint8_t> pixels(10 * 304, 0x11);
  SHeaderBlock block{};
  block.header.biWidth = 101;
  block.header.biHeight = 10;
  block.header.biBitCount = 24;
  // The file size limit cuts the write at 1000 bytes.
  struct sigaction ignore {}, previous{};
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Once ignored, the
  // write fails with an error code that the writer can act on.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Lowers the soft limit and keeps the hard one, so that the old value can be put back without
  // privileges.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = WriteDIBFile(stored("view.bmp"), &block.header, pixels.data());
  // The limit and the signal action hold for the whole process, so both are restored before the
  // checks, whose output may itself go to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(result, 0);
  const std::vector<uint8_t> left = ReadAll(file);
  EXPECT_EQ(std::string(left.begin(), left.end()), "the good picture");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

// --- JPEG ---

std::vector<uint8_t> FlatRows(int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
  // Rounds a row up to four bytes: width 641 gives (1923 + 3) / 4 * 4 = 1924. The padding keeps
  // the zeros of the vector.
  const size_t stride = (3 * static_cast<size_t>(width) + 3) / 4 * 4;
  std::vector<uint8_t> rows(stride * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = rows.data() + y * stride + 3 * x;
      p[0] = blue;
      p[1] = green;
      p[2] = red;
    }
  return rows;
}

TEST_F(DibFile, AFlatColourComesBackWithRedAndBlueInPlace) {
  // Width 641: the rows are padded, and read with their padding.
  const SHeaderBlock block = Header(641, 17, 24);
  const std::vector<uint8_t> rows = FlatRows(641, 17, 30, 120, 220);
  ASSERT_EQ(WriteJPEGFile(stored("flat.jpg"), 90, &block.header, rows.data()), 1);
  const SDecoded image = Decode(dir_ / "flat.jpg");
  ASSERT_TRUE(image.ok);
  EXPECT_EQ(image.width, 641);
  EXPECT_EQ(image.height, 17);
  ASSERT_EQ(image.components, 3);
  // Stored pixels are blue first, so a missing swap would give 30 where 220 is expected. A writer
  // that ignored the one padding byte of each row would mix the channels further down. The margin
  // of 2 allows for JPEG's loss.
  for (size_t i = 0; i < image.rows.size(); i += 3) {
    ASSERT_NEAR(image.rows[i], 220, 2) << i;  // red first in the decoded picture
    ASSERT_NEAR(image.rows[i + 1], 120, 2) << i;
    ASSERT_NEAR(image.rows[i + 2], 30, 2) << i;
  }
  EXPECT_EQ(FilesIn(dir_), 1u);
}

TEST_F(DibFile, TheLastStoredRowIsThePicturesTop) {
  // Stored row 0 black, stored row 15 white, 16 rows of 16.
  struct SCase {
    LONG height;
    int whiteAtTop;
  };
  for (const SCase c : {SCase{16, 1}, SCase{-16, 1}}) {
    const SHeaderBlock block = Header(16, c.height, 24);
    std::vector<uint8_t> rows = FlatRows(16, 16, 0, 0, 0);
    // A row of 16 pixels takes 48 bytes without padding, so the last 48 of the 768 are the last
    // stored row.
    std::fill(rows.end() - 48, rows.end(), 255);
    ASSERT_EQ(WriteJPEGFile(stored("rows.jpg"), 95, &block.header, rows.data()), 1);
    const SDecoded image = Decode(dir_ / "rows.jpg");
    ASSERT_TRUE(image.ok);
    // Whatever the height's sign, the top of the JPEG is the last stored
    // row: a top-down bitmap comes out upside down.
    EXPECT_GT(image.rows[0], 200) << c.height;
    // The last decoded byte belongs to the bottom row, which has to be the black stored row 0.
    // Both thresholds are loose because JPEG smears the white row into its black neighbours.
    EXPECT_LT(image.rows[image.rows.size() - 1], 50) << c.height;
  }
}

TEST_F(DibFile, EightBitsGiveGreyAndOtherDepthsNothing) {
  std::vector<uint8_t> rows(8 * 8 * 4, 128);
  const SHeaderBlock grey = Header(8, 8, 8);
  ASSERT_EQ(WriteJPEGFile(stored("g.jpg"), 75, &grey.header, rows.data()), 1);
  const SDecoded image = Decode(dir_ / "g.jpg");
  ASSERT_TRUE(image.ok);
  EXPECT_EQ(image.components, 1);
  // The table behind this header is all zeros, yet the value comes back as 128: the pixel bytes
  // are written as grey levels and the table is not applied.
  EXPECT_NEAR(image.rows[10], 128, 2);
  for (WORD bits : {WORD{32}, WORD{16}, WORD{4}}) {
    const SHeaderBlock other = Header(8, 8, bits);
    EXPECT_EQ(WriteJPEGFile(stored("o.jpg"), 75, &other.header, rows.data()), 0) << bits;
  }
  EXPECT_EQ(WriteJPEGFile(stored("q.jpg"), 101, &grey.header, rows.data()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "o.jpg"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "q.jpg"));
}

TEST_F(DibFile, TheSourceHolderGivesAndFreesThePicture) {
  CJpegSource source;
  EXPECT_EQ(SaveJPEG(source, stored("none.jpg"), 75, nullptr, nullptr), 0);
  source.header = static_cast<BITMAPINFOHEADER*>(::operator new(sizeof(BITMAPINFOHEADER)));
  *source.header = Header(4, 4, 24).header;
  source.pixels = ::operator new(48);
  std::memset(source.pixels, 77, 48);
  EXPECT_EQ(SaveJPEG(source, stored("held.jpg"), 75, nullptr, nullptr), 1);
  EXPECT_TRUE(Decode(dir_ / "held.jpg").ok);
  source.Free();
  EXPECT_EQ(source.header, nullptr);
  EXPECT_EQ(source.pixels, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.jpg"));
}

// --- packed bitmaps of bitmap handles ---

TEST_F(DibFile, ABitmapBecomesAPackedDibOfTheAskedDepth) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 5, 3);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  const RECT all{0, 0, 5, 3};
  FillSolidRect(dc, &all, RGB(255, 0, 0));
  SelectObject(dc, previous);
  struct SCase {
    WORD bits;
    DWORD compression;
    uint32_t tableBytes, stride;
  };
  for (const SCase c : {SCase{24, BI_RGB, 0, 16}, SCase{32, BI_RGB, 0, 20}, SCase{16, BI_RGB, 0, 12},
                        SCase{16, BI_BITFIELDS, 12, 12}, SCase{8, BI_RGB, 1024, 8}}) {
    SCOPED_TRACE(c.bits);
    BITMAPINFOHEADER* dib = DIBFromBitmap(nullptr, bitmap, c.bits, c.compression);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->biWidth, 5);
    EXPECT_EQ(dib->biHeight, 3);
    EXPECT_EQ(dib->biBitCount, c.bits);
    EXPECT_EQ(dib->biSizeImage, 3 * c.stride);
    const uint8_t* table = reinterpret_cast<const uint8_t*>(dib) + 40;
    const uint8_t* rows = table + c.tableBytes;
    if (c.bits == 24) {
      EXPECT_EQ(rows[2], 255);
    }
    if (c.bits == 32) {
      EXPECT_EQ(rows[2], 255);
      EXPECT_EQ(rows[3], 0);  // the fourth byte stays zero
    }
    if (c.bits == 16) {
      EXPECT_EQ(rows[0] | (rows[1] << 8), 0x7C00);  // 5-5-5, also with masks
    }
    if (c.compression == BI_BITFIELDS) {
      EXPECT_EQ(Le32(std::vector<uint8_t>(table, table + 4), 0), 0x7C00u);
    }
    if (c.bits == 8) {
      // The default palette's pure red (r = 5 in the 6 x 6 x 6 cube).
      EXPECT_EQ(rows[0], 180);
      EXPECT_EQ(table[180 * 4 + 2], 255);
      EXPECT_EQ(table[180 * 4 + 1], 0);
    }
    // Null pixels make the writer find the rows behind the masks or table, which shows that
    // DIBFromBitmap packs its block the way WriteDIBFile expects. Bit fields give 54 + 12 + 36 =
    // 102 bytes.
    ASSERT_EQ(WriteDIBFile(stored("d.bmp"), dib, nullptr), 1);
    EXPECT_EQ(std::filesystem::file_size(dir_ / "d.bmp"), 54u + c.tableBytes + 3 * c.stride);
    FreeDIB(dib);
  }
  EXPECT_EQ(DIBFromBitmap(nullptr, nullptr, 24, BI_RGB), nullptr);
  EXPECT_EQ(DIBFromBitmap(nullptr, bitmap, 4, BI_RGB), nullptr);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST_F(DibFile, AnEightBitDibTakesTheGivenPalette) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 2, 2);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  const RECT all{0, 0, 2, 2};
  // By squared distance this colour is 3225 from pure green and 40200 from black, so the two-entry
  // palette below maps it to entry 1.
  FillSolidRect(dc, &all, RGB(10, 200, 10));
  SelectObject(dc, previous);
  DeleteDC(dc);
  std::vector<uint8_t> storage(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY));
  auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = 2;
  logical->palPalEntry[0] = PALETTEENTRY{0, 0, 0, 0};
  logical->palPalEntry[1] = PALETTEENTRY{0, 255, 0, 0};
  HPALETTE palette = CreatePalette(logical);
  BITMAPINFOHEADER* dib = DIBFromBitmap(palette, bitmap, 8, BI_RGB);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->biClrUsed, 2u);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(dib);
  EXPECT_EQ(bytes[40 + 4 + 1], 255);  // entry 1 green
  EXPECT_EQ(bytes[40 + 8], 1);        // the first pixel: entry 1
  FreeDIB(dib);
  DeleteObject(palette);
  DeleteObject(bitmap);
}

// --- faults ---

// A write failure at each write in turn: 0, the old file byte for byte,
// no temporary file. Then the whole count of writes succeeds.
template <class Write>
void EveryWriteFails(const std::filesystem::path& dir, const std::filesystem::path& file, Write write) {
  const std::string good = "the good picture";
  std::ofstream(file, std::ios::binary) << good;
  long writes = 0;
  // writes is the number of writes let through before one fails. It grows by one until no failure
  // is reached and the call returns 1, so the failure has been tried at each write before that.
  // This needs write() to issue the same writes each time.
  for (;; ++writes) {
    qv::testing::FailAtomicWritesAfter(writes);
    const int result = write();
    qv::testing::FailAtomicWritesAfter(-1);
    if (result == 1) break;
    const std::vector<uint8_t> left = ReadAll(file);
    ASSERT_EQ(std::string(left.begin(), left.end()), good) << writes;
    ASSERT_EQ(FilesIn(dir), 1u) << writes;
    ASSERT_LT(writes, 1000);
  }
  EXPECT_GT(writes, 1);  // several writes were each made to fail
  EXPECT_NE(ReadAll(file).size(), good.size());
}

TEST_F(DibFile, AFailedWriteAnywhereKeepsTheOldBmp) {
  const SHeaderBlock block = Header(101, 10, 8);
  std::vector<uint8_t> pixels(10 * 104, 0x11);
  EveryWriteFails(dir_, dir_ / "view.bmp",
                  [&] { return WriteDIBFile(stored("view.bmp"), &block.header, pixels.data()); });
}

TEST_F(DibFile, AFailedWriteAnywhereKeepsTheOldJpeg) {
  // Noise compresses badly: the file takes several of the writer's buffers.
  const SHeaderBlock block = Header(400, 300, 24);
  std::vector<uint8_t> rows(1200 * 300);
  uint32_t seed = 1;
  // A fixed seed gives the same noise, and so the same count of writes, in every run. The top byte
  // is taken because the low bits of such a generator repeat after short periods.
  for (uint8_t& b : rows) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  EveryWriteFails(dir_, dir_ / "view.jpg",
                  [&] { return WriteJPEGFile(stored("view.jpg"), 95, &block.header, rows.data()); });
}

}  // namespace
