// The off-screen DIB section saved as a bitmap file, colour captions and
// swatches, screen captures. (The bitmap writer's own tests are in
// tests/post/export/dib_file_test.cpp.)
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/temp_folder.h"
#include "post/render/BitmapFile.h"
#include "post/render/DibCapture.h"

namespace {

// Binary mode keeps line-end bytes untranslated, and stream buffer iterators do not skip
// whitespace as formatted reading would. A file that cannot be opened gives an empty vector, which
// the size checks catch before any byte is indexed.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes, lowest first; the caller makes sure that at + 3 is inside the vector. The top
// byte is widened to unsigned before the shift, because a value of 128 or more would otherwise
// reach the sign bit of an int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A header block with room for masks and a full colour table behind it.
struct SHeaderBlock {
  BITMAPINFOHEADER header;
  uint8_t tail[12 + 256 * 4];
};

class BitmapFile : public ScratchFolderTest {};

TEST_F(BitmapFile, ADibSectionOf101By10IsSavedIn3094Bytes) {
  CDibSection dib(nullptr);
  ASSERT_NE(dib.Create(101, 10, 24), nullptr);
  ASSERT_NE(dib.GetBits(), nullptr);
  const RECT all{0, 0, 101, 10};
  FillSolidRect(dib.GetDC(), &all, RGB(10, 20, 30));
  ASSERT_TRUE(dib.SaveBitmapFile(stored("d.bmp")));
  const std::vector<uint8_t> bytes = ReadAll(dir_ / "d.bmp");
  // A row of 101 pixels takes 303 bytes and is padded to 304, a multiple of four. Ten rows make
  // 3040 bytes, and the 14-byte file header and 40-byte info header bring the file to 3094.
  ASSERT_EQ(bytes.size(), 3094u);
  // Offset 10 holds the start of the pixels, 14 + 40 = 54. Width and height follow at 18 and 22;
  // the positive height means that the bottom row is stored first.
  EXPECT_EQ(Le32(bytes, 10), 54u);
  EXPECT_EQ(Le32(bytes, 18), 101u);
  EXPECT_EQ(Le32(bytes, 22), 10u);
  // Pixels are BGR; the padding byte of each 304-byte row stays 0.
  EXPECT_EQ(bytes[54], 30);
  EXPECT_EQ(bytes[55], 20);
  EXPECT_EQ(bytes[56], 10);
  EXPECT_EQ(bytes[54 + 303], 0);
  EXPECT_EQ(bytes[54 + 304], 30);
  EXPECT_FALSE(dib.SaveBitmapFile(L""));
  // A second Create replaces the section.
  ASSERT_NE(dib.Create(3, 3, 24), nullptr);
  EXPECT_EQ(dib.GetHeader().biWidth, 3);
  // Releasing gives up the device context together with the section. A later save must fail
  // without leaving an empty file behind.
  dib.Release();
  EXPECT_EQ(dib.GetDC(), nullptr);
  EXPECT_FALSE(dib.SaveBitmapFile(stored("e.bmp")));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "e.bmp"));
}

TEST_F(BitmapFile, AnEightBitSectionTakesThePaletteIntoItsFile) {
  CDibSection dib(nullptr);
  ASSERT_NE(dib.Create(4, 2, 8), nullptr);
  // LOGPALETTE already contains one entry, so 255 more make room for 256.
  std::vector<uint8_t> storage(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
  auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = 256;
  for (int i = 0; i < 256; ++i) {
    logical->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 7, 0};
  }
  HPALETTE palette = CreatePalette(logical);
  dib.SetPalette(palette);
  dib.SetPalette(nullptr);  // changes nothing
  ASSERT_TRUE(dib.SaveBitmapFile(stored("p8.bmp")));
  const std::vector<uint8_t> bytes = ReadAll(dir_ / "p8.bmp");
  // Four one-byte pixels fill a row without padding, so two rows take 8 bytes. The colour table of
  // 256 four-byte entries takes the 1024 before them.
  ASSERT_EQ(bytes.size(), 14u + 40u + 1024u + 8u);
  // Entry 200 was set to red 200, green 255 - 200 = 55 and blue 7. The file stores blue first, the
  // reverse of PALETTEENTRY.
  const size_t entry200 = 54 + 200 * 4;
  EXPECT_EQ(bytes[entry200], 7);        // blue
  EXPECT_EQ(bytes[entry200 + 1], 55);   // green
  EXPECT_EQ(bytes[entry200 + 2], 200);  // red
  EXPECT_EQ(bytes[entry200 + 3], 0);
  DeleteObject(palette);
}

TEST(ColorSwatch, CaptionAndSwatchCarryTheColour) {
  EXPECT_EQ(FormatColorCaption(RGB(255, 8, 0)), L"(R = 255; G = 8; B = 0)");
  HBITMAP swatch = CreateColorSwatch(RGB(12, 34, 56));
  ASSERT_NE(swatch, nullptr);
  BITMAP bm{};
  ASSERT_NE(GetObjectW(swatch, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmWidth, 10);
  EXPECT_EQ(bm.bmHeight, 10);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, swatch);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(12, 34, 56));
  EXPECT_EQ(GetPixel(dc, 9, 9), RGB(12, 34, 56));
  // The swatch has to leave the device context first, since GDI does not delete a bitmap that is
  // still selected.
  SelectObject(dc, previous);
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(swatch));
}

LRESULT quiet(HWND, UINT, WPARAM, LPARAM) { return 0; }

// The screen is a 30 x 20 host frame, its left 10 columns green.
class ScreenCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_window = CreateMessageWindow(quiet, nullptr);
    m_screen = CreateWindowSurface(m_window, 30, 20);
    const RECT left{0, 0, 10, 20};
    FillSolidRect(m_screen, &left, RGB(0, 200, 0));
    SetScreenWindow(m_window);
  }
  void TearDown() override {
    // The screen is detached before its window goes, so that no later capture refers to a
    // destroyed window.
    SetScreenWindow(nullptr);
    DestroyWindowSurface(m_window);
    DestroyWindow(m_window);
  }
  HWND m_window = nullptr;
  HDC m_screen = nullptr;
};

TEST_F(ScreenCapture, ARectanglePartlyOffTheScreenIsClipped) {
  // Clipped to the 30 x 20 screen, -5 to 12 becomes 0 to 12 and -5 to 40 becomes 0 to 20, hence a
  // 12 x 20 bitmap. Column 9 is the last green one and column 10 the first black one.
  HBITMAP bitmap = CaptureScreenRectToBitmap(RECT{-5, -5, 12, 40});
  ASSERT_NE(bitmap, nullptr);
  BITMAP bm{};
  GetObjectW(bitmap, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 12);
  EXPECT_EQ(bm.bmHeight, 20);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  EXPECT_EQ(GetPixel(dc, 9, 19), RGB(0, 200, 0));
  EXPECT_EQ(GetPixel(dc, 10, 0), RGB(0, 0, 0));
  SelectObject(dc, previous);
  DeleteDC(dc);
  DeleteObject(bitmap);
  // An empty rectangle gives no bitmap, and neither does one that lies wholly to the right of the
  // screen.
  EXPECT_EQ(CaptureScreenRectToBitmap(RECT{5, 5, 5, 9}), nullptr);
  EXPECT_EQ(CaptureScreenRectToBitmap(RECT{40, 0, 50, 10}), nullptr);
}

TEST_F(ScreenCapture, AWindowBecomesAPackedBottomUpDib) {
  HGLOBAL packed = CopyWindowToDIB(m_window, kCaptureClientArea);
  ASSERT_NE(packed, nullptr);
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(packed));
  BITMAPINFOHEADER header;
  std::memcpy(&header, bytes, sizeof header);
  EXPECT_EQ(header.biWidth, 30);
  EXPECT_EQ(header.biHeight, 20);
  EXPECT_EQ(header.biBitCount, 24);
  // A row of 30 pixels is 90 bytes, padded to 92. The block is the 40-byte header followed
  // directly by 20 such rows, with no file header.
  EXPECT_EQ(header.biSizeImage, 20u * 92u);
  EXPECT_EQ(GlobalSize(packed), 40u + 20u * 92u);
  // The first row in memory is the bottom of the window. Byte 1 of a pixel is its green, so pixel
  // 0 has 200 and pixel 10, just past the green columns, has 0.
  const BYTE* bottomLeft = bytes + 40;
  EXPECT_EQ(bottomLeft[1], 200);
  EXPECT_EQ(bottomLeft[3 * 10 + 1], 0);
  GlobalUnlock(packed);
  GlobalFree(packed);
  // An area code of 3 is refused with null, as is a null window.
  EXPECT_EQ(CopyWindowToDIB(m_window, 3), nullptr);
  EXPECT_EQ(CopyWindowToDIB(nullptr, kCaptureWholeWindow), nullptr);
  HGLOBAL whole = CopyWindowToDIB(m_window, kCaptureWholeWindow);
  EXPECT_NE(whole, nullptr);
  GlobalFree(whole);
}

}  // namespace
