// The DIB object (formats, headers from outside, row addressing), the
// small DIB functions, global DIBs of bitmaps and the clipboard.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/temp_folder.h"
#include "platform/ui/clipboard.h"
#include "platform/win/window.h"
#include "post/export/CDib.h"
#include "post/export/DibUtil.h"
#include "post/render/DibCapture.h"

namespace {

// A packed bitmap: an info header, then room for masks, table and rows.
struct SPacked {
  BITMAPINFOHEADER header{};
  // Sits right behind the 40-byte header, so for a format without bit fields the colour table or
  // the rows begin here. The tests take this address as the expected start, and nothing may be put
  // between the members.
  DWORD masks[3] = {};
  uint8_t rest[1024 + 64] = {};
};

SPacked Info(LONG width, LONG height, WORD bits, DWORD compression = BI_RGB, DWORD used = 0) {
  SPacked p;
  p.header.biWidth = width;
  p.header.biHeight = height;
  p.header.biBitCount = bits;
  p.header.biCompression = compression;
  p.header.biClrUsed = used;
  return p;
}

TEST(Dib, TheFormatCodeFollowsBitsCompressionAndMasks) {
  struct SCase {
    const char* what;
    WORD bits;
    DWORD compression;
    DWORD masks[3];
    int32_t format;
  };
  // The masks count when the compression is BI_BITFIELDS. Red, green and blue of 0x7C00, 0x3E0,
  // 0x1F are five bits each; 0x7E0 gives green a sixth. Masks that match no known layout get the
  // general codes, such as 0xFF for red in 32 bits, where red and blue have changed places.
  // Without masks 16 bits mean 5-5-5.
  const SCase cases[] = {
      {"1 bit", 1, BI_RGB, {}, kDib1Bit},
      {"0 bits, JPEG inside", 0, 13, {}, kDib1Bit},
      {"0 bits, PNG inside", 0, 14, {}, kDib1Bit},
      {"2 bits", 2, BI_RGB, {}, kDib2Bit},
      {"4 bits", 4, BI_RGB, {}, kDib4Bit},
      {"4 bits RLE", 4, 2, {}, kDib4BitRle},
      {"8 bits", 8, BI_RGB, {}, kDib8Bit},
      {"8 bits RLE", 8, 1, {}, kDib8BitRle},
      {"16 bits, no masks", 16, BI_RGB, {}, kDib16Bit555},
      {"16 bits 5-5-5 masks", 16, BI_BITFIELDS, {0x7C00, 0x3E0, 0x1F}, kDib16Bit555},
      {"16 bits 5-6-5 masks", 16, BI_BITFIELDS, {0xF800, 0x7E0, 0x1F}, kDib16Bit565},
      {"16 bits other masks", 16, BI_BITFIELDS, {0xF000, 0xF00, 0xF0}, kDib16BitMasks},
      {"24 bits", 24, BI_RGB, {}, kDib24Bit},
      {"32 bits, no masks", 32, BI_RGB, {}, kDib32Bit},
      {"32 bits 8-8-8 masks", 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, kDib32Bit},
      {"32 bits other masks", 32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}, kDib32BitMasks},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    SPacked p = Info(4, 2, c.bits, c.compression);
    std::memcpy(p.masks, c.masks, sizeof p.masks);
    CDib dib;
    // Flags of 0 mean that the object borrows p and frees nothing. p is declared first and so
    // outlives it.
    ASSERT_TRUE(dib.Attach(&p, nullptr, 0));
    EXPECT_EQ(dib.Format(), c.format);
    if (c.compression == BI_BITFIELDS) {
      EXPECT_EQ(dib.Masks(), p.masks);
      EXPECT_EQ(dib.Pixels(), reinterpret_cast<uint8_t*>(p.masks) + 12);  // rows after the masks
    }
  }
}

TEST(Dib, HeadersThatCannotBeTrustedAreRefused) {
  struct SCase {
    const char* what;
    SPacked packed;
  };
  SPacked wrongSize = Info(4, 2, 24);
  wrongSize.header.biSize = 64;
  const SCase cases[] = {
      {"3 bits", Info(4, 2, 3)},
      {"48 bits", Info(4, 2, 48)},
      {"width 40000", Info(40000, 2, 24)},
      {"height -40000", Info(4, -40000, 24)},
      {"negative width", Info(-4, 2, 24)},
      {"300 colours in 8 bits", Info(4, 2, 8, BI_RGB, 300)},
      {"a header size of 64", wrongSize},
  };
  for (const SCase& c : cases) {
    CDib dib;
    EXPECT_FALSE(dib.Attach(&c.packed, nullptr, 0)) << c.what;
  }
  // 30000 x 30000 x 32 bits: the sides pass, the 3.6 GB image does not.
  SPacked big = Info(30000, 30000, 32);
  CDib dib;
  // The header alone is enough for the refusal: no pixel memory of that size exists here, so
  // Attach must not touch rows.
  EXPECT_FALSE(dib.Attach(&big, nullptr, 0));
  EXPECT_FALSE(dib.Attach(nullptr, nullptr, 0));
}

TEST(Dib, RowsAreAddressedTopDownWhicheverWayTheyAreStored) {
  // 24 bits, 3 rows of 2 pixels: stride 8.
  SPacked up = Info(2, 3, 24);
  CDib bottomUp;
  ASSERT_TRUE(bottomUp.Attach(&up, nullptr, 0));
  // 24 bits have neither masks nor a table, so the rows start right behind the header. Two pixels
  // take 6 bytes, padded to 8.
  uint8_t* rows = reinterpret_cast<uint8_t*>(up.masks);
  EXPECT_EQ(bottomUp.Stride(), 8);
  EXPECT_EQ(bottomUp.Height(), 3);
  EXPECT_EQ(bottomUp.TopRow(), rows + 2 * 8);  // the third stored row
  EXPECT_EQ(bottomUp.RowStep(), -8);
  // Counted from the top row, two steps of -8 lead from byte 16 back to 0, the first stored row
  // and the picture's bottom.
  EXPECT_EQ(bottomUp.Row(2), rows);
  EXPECT_EQ(bottomUp.ImageBytes(), 24);

  SPacked down = Info(2, -3, 24);
  CDib topDown;
  ASSERT_TRUE(topDown.Attach(&down, nullptr, 0));
  EXPECT_EQ(topDown.Height(), 3);
  EXPECT_EQ(topDown.TopRow(), reinterpret_cast<uint8_t*>(down.masks));
  EXPECT_EQ(topDown.RowStep(), 8);

  // Given rows replace the derived ones.
  uint8_t elsewhere[24] = {};
  CDib given;
  ASSERT_TRUE(given.Attach(&up, elsewhere, 0));
  EXPECT_EQ(given.Pixels(), elsewhere);
  EXPECT_EQ(given.TopRow(), elsewhere + 16);
}

TEST(Dib, TablesOfInfoAndCoreHeaders) {
  // 8 bits with 16 colours used: 16 four-byte entries, important = 16.
  SPacked eight = Info(4, 1, 8, BI_RGB, 16);
  CDib info;
  ASSERT_TRUE(info.Attach(&eight, nullptr, 0));
  EXPECT_EQ(info.TableEntries(), 16);
  // The header leaves biClrImportant unset, and the count of used colours stands in for it.
  EXPECT_EQ(info.ImportantColors(), 16);
  EXPECT_EQ(info.Colors(), reinterpret_cast<const RGBQUAD*>(eight.masks));
  // 16 entries * 4 bytes = 64. The free functions below read the same header without a CDib and
  // must agree with it.
  EXPECT_EQ(info.Pixels(), reinterpret_cast<uint8_t*>(eight.masks) + 64);
  EXPECT_EQ(DibColorCount(&eight), 16);
  EXPECT_EQ(DibTableBytes(&eight), 64);
  EXPECT_EQ(DibPixelsPtr(&eight), reinterpret_cast<uint8_t*>(eight.masks) + 64);

  // A core header of 4 bits: 16 three-byte entries right after it.
  struct {
    // The 12-byte core header, 16 * 3 = 48 bytes of table and the rows leave no gaps in this
    // struct, so each member's address is the one that Attach has to work out.
    BITMAPCOREHEADER header;
    RGBTRIPLE table[16];
    uint8_t rows[8];
  } core{};
  core.header.bcWidth = 5;
  core.header.bcHeight = 2;
  core.header.bcBitCount = 4;
  CDib old;
  ASSERT_TRUE(old.Attach(&core, nullptr, 0));
  EXPECT_EQ(old.Format(), kDib4Bit);
  EXPECT_EQ(old.TableEntries(), 16);
  EXPECT_EQ(old.CoreColors(), core.table);
  // Core entries are three bytes wide, so the table can't be shown as RGBQUAD and Colors() gives
  // null.
  EXPECT_EQ(old.Colors(), nullptr);
  EXPECT_EQ(old.Pixels(), core.rows);
  // 5 pixels * 4 bits = 20 bits, which is 3 bytes, padded to 4.
  EXPECT_EQ(old.Stride(), 4);
  EXPECT_EQ(DibTableBytes(&core), 48);
  EXPECT_EQ(DibPixelsPtr(&core), core.rows);

  // A 16-bit bit-field DIB: its rows follow the three masks.
  SPacked masked = Info(2, 2, 16, BI_BITFIELDS);
  EXPECT_EQ(DibPixelsPtr(&masked), reinterpret_cast<uint8_t*>(masked.masks) + 12);

  // Colours by bit count: 2 bits and 24 bits have no table.
  for (auto [bits, count] : {std::pair{1, 2}, std::pair{2, 0}, std::pair{4, 16}, std::pair{8, 256},
                             std::pair{24, 0}}) {
    SPacked p = Info(1, 1, static_cast<WORD>(bits));
    EXPECT_EQ(DibColorCount(&p), count) << bits;
  }
}

TEST(Dib, TheObjectFreesWhatItsFlagsOwn) {
  // Both blocks come from ::operator new because the object will free them through its flags.
  // Memory on the stack must be attached without those flags.
  auto* header = static_cast<SPacked*>(::operator new(sizeof(SPacked)));
  *header = Info(2, 2, 24);
  void* rows = ::operator new(16);
  {
    CDib dib;
    ASSERT_TRUE(dib.Attach(header, rows, CDib::kOwnsHeader | CDib::kOwnsPixels));
    // Attaching again frees the first pair (asan sees a leak otherwise).
    auto* second = static_cast<SPacked*>(::operator new(sizeof(SPacked)));
    *second = Info(1, 1, 24);
    // The rows lie inside the second block here, so kOwnsPixels is left out: freeing them on their
    // own would release an address that was not allocated.
    ASSERT_TRUE(dib.Attach(second, nullptr, CDib::kOwnsHeader));
    dib.Free();
    EXPECT_EQ(dib.Header(), nullptr);
    // Free clears the ownership flags with the pointers, so the destructor at the end of the scope
    // has nothing to free twice.
    EXPECT_EQ(dib.Flags() & (CDib::kOwnsHeader | CDib::kOwnsPixels), 0u);
  }
}

class DibSave : public ScratchFolderTest {};

TEST_F(DibSave, SaveWritesTheBitmapAndNothingWithoutOne) {
  SPacked p = Info(2, 2, 24);
  CDib dib;
  EXPECT_EQ(dib.Save(stored("none.bmp")), 0);
  ASSERT_TRUE(dib.Attach(&p, nullptr, 0));
  ASSERT_EQ(dib.Save(stored("d.bmp")), 1);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "d.bmp"), 54u + 16u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.bmp"));
}

// --- global DIBs, palettes ---

TEST(DibUtil, ABitmapBecomesAGlobalDibByItsDepth) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 3, 2);  // 32 bits: a 24-bit DIB
  HGDIOBJ previous = SelectObject(dc, bitmap);
  const RECT all{0, 0, 3, 2};
  FillSolidRect(dc, &all, RGB(1, 2, 3));
  SelectObject(dc, previous);
  HGLOBAL dib = BitmapToGlobalDib(bitmap, nullptr);
  ASSERT_NE(dib, nullptr);
  const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
  EXPECT_EQ(header->biBitCount, 24);
  EXPECT_EQ(header->biSizeImage, 2u * 12u);
  EXPECT_EQ(GlobalSize(dib), 40u + 24u);
  const uint8_t* rows = reinterpret_cast<const uint8_t*>(header) + 40;
  EXPECT_EQ(rows[0], 3);  // blue first
  EXPECT_EQ(rows[2], 1);
  GlobalUnlock(dib);
  GlobalFree(dib);

  // An 8-bit DIB section gives an 8-bit DIB with its 256-entry table.
  struct {
    BITMAPINFOHEADER header;
    // The 256 entries must follow the header, as CreateDIBSection reads an 8-bit table through the
    // BITMAPINFO pointer, past its single declared entry.
    RGBQUAD colors[256];
  } info{};
  info.header.biWidth = 4;
  info.header.biHeight = 4;
  info.header.biBitCount = 8;
  void* bits = nullptr;
  HBITMAP eight = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  HGLOBAL indexed = BitmapToGlobalDib(eight, nullptr);
  ASSERT_NE(indexed, nullptr);
  EXPECT_EQ(static_cast<const BITMAPINFOHEADER*>(GlobalLock(indexed))->biBitCount, 8);
  EXPECT_EQ(GlobalSize(indexed), 40u + 1024u + 16u);
  GlobalUnlock(indexed);
  GlobalFree(indexed);
  EXPECT_EQ(BitmapToGlobalDib(nullptr, nullptr), nullptr);
  DeleteObject(eight);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

LRESULT Quiet(HWND, UINT, WPARAM, LPARAM) { return 0; }

// The screen is a 40 x 30 window surface: true colour, filled blue.
class ScreenTest : public ::testing::Test {
 protected:
  // The order matters: the surface needs its window, and the window is filled before it becomes
  // the screen. The clipboard outlives a test, so it is emptied at both ends.
  void SetUp() override {
    window_ = CreateMessageWindow(Quiet, nullptr);
    screen_ = CreateWindowSurface(window_, 40, 30);
    const RECT all{0, 0, 40, 30};
    FillSolidRect(screen_, &all, RGB(0, 0, 200));
    SetScreenWindow(window_);
    qv::ui::clear_clipboard();
  }
  // Undoes SetUp backwards. A test that stopped early may have left refusals armed, and the window
  // stops being the screen before it is destroyed, so that no dead handle stays registered.
  void TearDown() override {
    qv::ui::testing::RefuseClipboardData(0);
    qv::ui::clear_clipboard();
    SetScreenWindow(nullptr);
    DestroyWindowSurface(window_);
    DestroyWindow(window_);
  }
  HWND window_ = nullptr;
  HDC screen_ = nullptr;
};

TEST_F(ScreenTest, ATrueColourScreenHasNoSystemPalette) {
  EXPECT_EQ(SystemPaletteSize(screen_), -1);
  EXPECT_EQ(CreateSystemPalette(), nullptr);
  // An 8-bit surface reports its palette's size.
  HDC dc = CreateCompatibleDC(nullptr);
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } info{};
  info.header.biWidth = 2;
  info.header.biHeight = 2;
  info.header.biBitCount = 8;
  void* bits = nullptr;
  HBITMAP eight = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(dc, eight);
  EXPECT_EQ(SystemPaletteSize(dc), 256);
  SelectObject(dc, previous);
  DeleteObject(eight);
  DeleteDC(dc);
}

// --- the clipboard ---

TEST_F(ScreenTest, AWindowGoesToTheClipboardAsADib) {
  ASSERT_EQ(ClipboardFromWindow(window_, kCaptureClientArea), kDibDone);
  const auto dib = qv::ui::clipboard_dib();
  ASSERT_TRUE(dib.has_value());
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib->data(), sizeof header);
  EXPECT_EQ(header.biWidth, 40);
  EXPECT_EQ(header.biHeight, 30);
  EXPECT_EQ((*dib)[40], 200);  // the first pixel's blue
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
}

TEST_F(ScreenTest, ARefusalGetsOneRetryWithAFreshCapture) {
  struct SCase {
    int32_t refusals;
    uint16_t result;
    bool onClipboard;
  };
  // One refusal uses up the first attempt and the retry succeeds; two use up both, and the
  // clipboard stays empty. It is emptied before each case, as the first leaves a picture on it.
  for (const SCase c : {SCase{1, kDibDone, true}, SCase{2, kDibClipboardRefused, false}}) {
    qv::ui::clear_clipboard();
    qv::ui::testing::RefuseClipboardData(c.refusals);
    // A refused DIB is freed: asan would see a leak.
    EXPECT_EQ(ClipboardFromWindow(window_, kCaptureWholeWindow), c.result) << c.refusals;
    EXPECT_EQ(qv::ui::clipboard_dib().has_value(), c.onClipboard) << c.refusals;
  }
  qv::ui::testing::RefuseClipboardData(0);
}

TEST_F(ScreenTest, NoWindowAndAFailedCaptureHaveTheirCodes) {
  EXPECT_EQ(ClipboardFromWindow(nullptr, 1), kDibNothingGiven);
  HWND bare = CreateMessageWindow(Quiet, nullptr);  // no surface: nothing to capture
  // Without this the fixture's window would still be the screen, and a capture could find its
  // pixels.
  SetScreenWindow(nullptr);
  EXPECT_EQ(ClipboardFromWindow(bare, 1), kDibCaptureFailed);
  DestroyWindow(bare);
}

TEST_F(ScreenTest, AClipboardHeldElsewhereIsARefusal) {
  // Another thread holds the clipboard open: nothing is copied, and the
  // answer says so instead of success.
  std::atomic<int> stage{0};
  // stage 1 says that the clipboard is open, 2 lets the holder close it. Opening and closing have
  // to happen on the same thread, which is why the holder waits instead of returning.
  std::thread holder([&stage] {
    OpenClipboard(nullptr);
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    CloseClipboard();
  });
  while (stage != 1) std::this_thread::yield();
  HGLOBAL dib = CopyWindowToDIB(window_, kCaptureClientArea);
  // The test does not free dib after this call, whatever the answer: the handle has passed to
  // PutDibOnClipboard.
  const uint16_t result = dib != nullptr ? PutDibOnClipboard(window_, dib) : kDibCaptureFailed;
  // The holder is released and joined before the checks. A joinable std::thread destroyed by an
  // early return would end the process, and clipboard_dib() reads after the clipboard is closed.
  stage = 2;
  holder.join();
  EXPECT_EQ(result, kDibClipboardRefused);
  EXPECT_FALSE(qv::ui::clipboard_dib().has_value());
}

}  // namespace
