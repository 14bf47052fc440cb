// The bitmap writer: padded rows, row order, the named section it keeps
// and re-uses, and the BMP file.
#include "viewer/pictures/dib_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win/filemapping.h"
#include "platform/win/sync.h"

namespace {

// Rows are packed w bytes apart with no padding, so padding found later was added by DibImage.
// Each pixel holds its row number plus one, so a single byte tells which row was stored where.
struct Picture {
  DibInfoHeader header;
  DibColour colours[256] = {};
  std::vector<uint8_t> pixels;
  Picture(int32_t w, int32_t h) : pixels(static_cast<size_t>(w) * h) {
    header.width = w;
    header.height = h;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(y + 1);
    colours[2] = {10, 20, 30, 0};
  }
};

// Reads a little-endian number bytewise, so p needs no alignment. The top byte is cast first
// because an int shifted by 24 could reach the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

TEST(DibImage, SectionHoldsPaddedRowsBottomFirstAndIsReused) {
  DibImage dib;
  Picture picture(998, 3);
  ASSERT_TRUE(dib.Attach(picture.header, picture.colours, picture.pixels.data()));
  EXPECT_EQ(dib.stored_row_bytes(), 1000u);
  ASSERT_TRUE(dib.ToSharedMemoryFlipped(L"dib test section"));
  // A 4-byte total, the 40-byte header, 256 colours of 4 bytes, then three rows of 998 bytes
  // padded to 1000: 4068 in all.
  const uint32_t total = 4 + 1064 + 3000;
  EXPECT_EQ(dib.mapping_size(), total);
  HANDLE reader = OpenFileMappingW(FILE_MAP_READ, FALSE, L"dib test section");
  ASSERT_NE(reader, nullptr);
  const auto* view = static_cast<const uint8_t*>(MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(U32(view), total);
  EXPECT_EQ(U32(view + 4 + 20), 3000u);  // image size filled in
  EXPECT_EQ(view[4 + 40 + 2 * 4 + 2], 30);  // red of colour 2
  EXPECT_EQ(view[1068], 3);                 // the bottom row first
  EXPECT_EQ(view[1068 + 998], 0);           // padding
  EXPECT_EQ(view[1068 + 2000], 1);
  // Same size: the same section is written again.
  picture.pixels[0] = 77;
  // Without a second Attach, the new pixel arrives through the borrowed pointer, and the open view
  // sees it only if the same section is rewritten.
  ASSERT_TRUE(dib.ToSharedMemoryFlipped(L"dib test section"));
  EXPECT_EQ(view[1068 + 2000], 77);
  // A named section lives while any handle or view remains, so the reader lets go before the name
  // serves another size.
  UnmapViewOfFile(view);
  CloseHandle(reader);
  Picture other(4, 4);
  ASSERT_TRUE(dib.Attach(other.header, other.colours, other.pixels.data()));
  ASSERT_TRUE(dib.ToSharedMemory(L"dib test section"));
  EXPECT_EQ(dib.mapping_size(), 4u + 1064 + 16);
  dib.Release();
  EXPECT_EQ(dib.mapping_size(), 0u);
}

TEST(DibImage, RefusesWhatItCannotHold) {
  DibImage dib;
  Picture picture(4, 4);
  DibInfoHeader wrong = picture.header;
  wrong.bit_count = 24;
  EXPECT_FALSE(dib.Attach(wrong, picture.colours, picture.pixels.data()));
  wrong = picture.header;
  wrong.height = -4;
  EXPECT_FALSE(dib.Attach(wrong, picture.colours, picture.pixels.data()));
  wrong = picture.header;
  // 70000 x 70000 is 4.9e9 bytes, more than 32 bits can count. The buffer holds 16, so the header
  // alone must cause the refusal.
  wrong.width = 70000;
  wrong.height = 70000;
  EXPECT_FALSE(dib.Attach(wrong, picture.colours, picture.pixels.data()));
  // No Attach succeeded, so each output call has no picture and must fail, SaveFile without
  // leaving a file.
  EXPECT_FALSE(dib.Transform(3));
  EXPECT_FALSE(dib.ToSharedMemory(L"dib nothing"));
  const std::string path = (std::filesystem::temp_directory_path() / "dib_nothing.bmp").string();
  std::filesystem::remove(path);
  EXPECT_FALSE(dib.SaveFile(path));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DibImage, BmpFileAfterTheRowFlip) {
  DibImage dib;
  Picture picture(5, 2);
  ASSERT_TRUE(dib.Attach(picture.header, picture.colours, picture.pixels.data()));
  ASSERT_TRUE(dib.Transform(3));
  const std::string path = (std::filesystem::temp_directory_path() / "dib_file.bmp").string();
  ASSERT_TRUE(dib.SaveFile(path));
  dib.Detach();
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  // File header, info header with colours, and two rows of 5 bytes padded to 8.
  ASSERT_EQ(bytes.size(), 14u + 1064 + 16);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(U32(&bytes[2]), bytes.size());
  EXPECT_EQ(U32(&bytes[10]), 1078u);
  EXPECT_EQ(U32(&bytes[14 + 20]), 16u);
  EXPECT_EQ(bytes[1078], 2);  // the picture's bottom row
  EXPECT_EQ(bytes[1078 + 8], 1);
  EXPECT_EQ(picture.pixels[0], 2);  // the borrowed rows were turned, never freed
  std::filesystem::remove(path);
}

}  // namespace
