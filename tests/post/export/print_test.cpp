// Printing DIBs on the print stand-in: the page rectangle by option, the
// stretch onto the page, the page files in the outbox, and the codes of a
// cancelled dialog, a missing window and a failed capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/print.h"
#include "platform/temp_folder.h"
#include "platform/win/prompt.h"
#include "platform/win/window.h"
#include "post/export/DibPrint.h"
#include "post/export/DibUtil.h"

namespace {

// Binary mode keeps the bytes as stored. A missing file gives an empty vector, so check the size
// before indexing.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is made unsigned before its shift so that a set bit 31 does not overflow an int:
  // 70 FE FF FF reads as -400.
  return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24));
}

// A global 24-bit DIB, bottom-up: its top half red, its bottom half blue.
HGLOBAL TwoColourDib(int width, int height) {
  // Rows of a DIB are padded to multiples of four bytes: 30 pixels take 90 bytes and a stride of
  // 92.
  const size_t stride = (3 * static_cast<size_t>(width) + 3) / 4 * 4;
  // GHND gives zeroed memory, which leaves the green bytes and the row padding at 0. The caller
  // frees the handle.
  HGLOBAL dib = GlobalAlloc(GHND, 40 + stride * height);
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  *header = BITMAPINFOHEADER{};
  header->biWidth = width;
  header->biHeight = height;
  header->biBitCount = 24;
  uint8_t* rows = reinterpret_cast<uint8_t*>(header) + 40;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = rows + y * stride + 3 * x;
      const bool top = y >= height / 2;  // stored rows from the bottom
      // Pixels are stored blue, green, red, so p[0] is blue and p[2] red.
      p[0] = top ? 0 : 255;
      p[2] = top ? 255 : 0;
    }
  GlobalUnlock(dib);
  return dib;
}

class PrintTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    outbox_ = qv::print::OutboxOf(stored());
    qv::prompt_clear_script();
  }
  void TearDown() override {
    // The printer and the prompt script are global, so both are reset for the next test.
    qv::print::SetPrinter(qv::print::SPrinter{});
    qv::prompt_clear_script();
    ScratchFolderTest::TearDown();
  }
  // A printer of that page; the dialog's context of it.
  HDC Printer(int32_t width, int32_t height, int32_t dpi) {
    qv::print::SetPrinter(qv::print::SPrinter{outbox_, width, height, dpi});
    PRINTDLGW dialog;
    dialog.Flags = PD_RETURNDC;
    if (!PrintDlgW(&dialog)) return nullptr;
    // The dialog hands over two global blocks besides the context; freeing them here leaves the
    // caller to delete just the context.
    GlobalFree(dialog.hDevMode);
    GlobalFree(dialog.hDevNames);
    return dialog.hDC;
  }
  std::vector<std::filesystem::path> Pages() const {
    std::vector<std::filesystem::path> pages;
    const std::filesystem::path folder = dir_ / "post" / "outbox";
    if (!std::filesystem::exists(folder)) return pages;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) pages.push_back(entry.path());
    // Directory order is unspecified; the zero-padded numbers make the sort by name follow the
    // order of printing.
    std::sort(pages.begin(), pages.end());
    return pages;
  }
  std::wstring outbox_;
};

TEST_F(PrintTest, ThePageRectangleByOption) {
  HDC dc = Printer(4800, 6000, 600);
  ASSERT_NE(dc, nullptr);
  struct SCase {
    uint16_t option;
    RECT in;
    RECT expected;
  };
  // With a 640 x 480 picture, fitting the width gives a height of 4800 · 480 / 640 = 3600. Scaling
  // reads its factors from left and top of the rectangle passed in: 3 · 640 = 1920 and 2 · 480 =
  // 960. The unknown option 9 takes the whole page, as stretching does.
  const SCase cases[] = {
      {kPrintFitWidth, {0, 0, 0, 0}, {0, 0, 4800, 3600}},
      {kPrintStretch, {0, 0, 0, 0}, {0, 0, 4800, 6000}},
      {kPrintScale, {3, 2, 0, 0}, {0, 0, 1920, 960}},
      {9, {0, 0, 0, 0}, {0, 0, 4800, 6000}},
  };
  for (const SCase& c : cases) {
    RECT rect = c.in;
    CalcPrintRect(dc, &rect, c.option, 640, 480);
    EXPECT_EQ(rect.left, c.expected.left) << c.option;
    EXPECT_EQ(rect.top, c.expected.top) << c.option;
    EXPECT_EQ(rect.right, c.expected.right) << c.option;
    EXPECT_EQ(rect.bottom, c.expected.bottom) << c.option;
  }
  RECT untouched{1, 2, 3, 4};
  CalcPrintRect(nullptr, &untouched, kPrintFitWidth, 640, 480);
  EXPECT_EQ(untouched.right, 3);
  DeleteDC(dc);
}

TEST_F(PrintTest, APrintedPictureFillsItsRectangleOfAWhitePage) {
  qv::print::SetPrinter(qv::print::SPrinter{outbox_, 300, 400, 600});
  HGLOBAL dib = TwoColourDib(30, 20);
  ASSERT_EQ(PrintGlobalDib(dib, kPrintFitWidth, 0, 0), kDibDone);
  GlobalFree(dib);
  const auto pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].filename(), "print-000000.bmp");
  const std::vector<uint8_t> page = ReadAll(pages[0]);
  // The two BMP headers take 14 + 40 bytes, and 300 pixels of three bytes make rows of 900, which
  // need no padding.
  ASSERT_EQ(page.size(), 54u + 900u * 400u);
  EXPECT_EQ(Le32(page, 18), 300);
  EXPECT_EQ(Le32(page, 22), -400);  // top-down
  auto pixel = [&page](int x, int y) { return page.data() + 54 + y * 900 + 3 * x; };
  // Fit to the width: 300 x 200 at the top, red above blue; white below.
  EXPECT_EQ(pixel(150, 50)[2], 255);
  EXPECT_EQ(pixel(150, 50)[0], 0);
  EXPECT_EQ(pixel(150, 150)[0], 255);
  EXPECT_EQ(pixel(150, 150)[2], 0);
  EXPECT_EQ(pixel(150, 250)[0], 255);
  EXPECT_EQ(pixel(150, 250)[1], 255);
  EXPECT_EQ(pixel(150, 250)[2], 255);
  // The next page takes the next number.
  dib = TwoColourDib(4, 4);
  ASSERT_EQ(PrintGlobalDib(dib, kPrintStretch, 0, 0), kDibDone);
  GlobalFree(dib);
  ASSERT_EQ(Pages().size(), 2u);
  EXPECT_EQ(Pages()[1].filename(), "print-000001.bmp");
}

TEST_F(PrintTest, TheDefaultPrinterIsA4At600Dpi) {
  qv::print::SetPrinter(qv::print::SPrinter{outbox_});
  HGLOBAL dib = TwoColourDib(64, 48);
  ASSERT_EQ(PrintGlobalDib(dib, kPrintScale, 10, 10), kDibDone);
  GlobalFree(dib);
  ASSERT_EQ(Pages().size(), 1u);
  std::ifstream in(Pages()[0], std::ios::binary);
  std::vector<uint8_t> head(54);
  // Reading the headers is enough here: the page itself is about 104 MB, and its size is checked
  // through the file system.
  in.read(reinterpret_cast<char*>(head.data()), 54);
  EXPECT_EQ(Le32(head, 18), 4960);
  EXPECT_EQ(Le32(head, 22), -7016);
  EXPECT_EQ(std::filesystem::file_size(Pages()[0]), 54u + 14880u * 7016u);
}

TEST_F(PrintTest, ACancelledDialogOrNoPrinterPrintsNothing) {
  HGLOBAL dib = TwoColourDib(4, 4);
  EXPECT_EQ(PrintGlobalDib(dib, kPrintFitWidth, 0, 0), kDibPrintCancelled);  // no printer
  qv::print::SetPrinter(qv::print::SPrinter{outbox_, 100, 100, 600});
  // The answer is queued before the call, since the dialog takes it while PrintGlobalDib runs.
  qv::prompt_script_answer(IDCANCEL);
  EXPECT_EQ(PrintGlobalDib(dib, kPrintFitWidth, 0, 0), kDibPrintCancelled);
  EXPECT_EQ(PrintGlobalDib(nullptr, kPrintFitWidth, 0, 0), kDibNothingGiven);
  GlobalFree(dib);
  EXPECT_TRUE(Pages().empty());
}

TEST_F(PrintTest, APageThatCannotBeWrittenIsAFailure) {
  // The outbox's place is taken by a file: no page can go there.
  std::filesystem::create_directories(dir_ / "post");
  // The unnamed stream closes at the end of the statement, so the file is in place before printing
  // starts.
  std::ofstream(dir_ / "post" / "outbox") << "a file";
  qv::print::SetPrinter(qv::print::SPrinter{outbox_, 100, 100, 600});
  HGLOBAL dib = TwoColourDib(4, 4);
  EXPECT_EQ(PrintGlobalDib(dib, kPrintFitWidth, 0, 0), kDibStretchFailed);
  GlobalFree(dib);
}

TEST_F(PrintTest, TheStretchTakesTheVisiblePartOnly) {
  HDC dc = Printer(100, 100, 600);
  ASSERT_NE(dc, nullptr);
  HGLOBAL dib = TwoColourDib(10, 10);
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  const uint8_t* pixels = DibPixelsPtr(header);
  // Both calls that draw nothing report success, so the pixel is the proof. They must come before
  // the real draw, because the three share one context and an untouched pixel reads black.
  EXPECT_EQ(StretchDibToDevice(dc, RECT{0, 0, 100, 100}, RECT{0, 0, 100, 100}, 1, 0, header, pixels), kDibDone);
  EXPECT_EQ(GetPixel(dc, 50, 50), RGB(0, 0, 0));  // a stretch flag of 0 draws nothing
  EXPECT_EQ(StretchDibToDevice(dc, RECT{0, 0, 50, 50}, RECT{60, 60, 90, 90}, 1, 1, header, pixels), kDibDone);
  EXPECT_EQ(GetPixel(dc, 70, 70), RGB(0, 0, 0));  // nothing visible
  // Only the clip's part of the target, the picture's bottom (blue) half.
  ASSERT_EQ(StretchDibToDevice(dc, RECT{0, 0, 100, 100}, RECT{0, 50, 100, 100}, 1, 1, header, pixels), kDibDone);
  EXPECT_EQ(GetPixel(dc, 50, 75), RGB(0, 0, 255));
  // This point lies in the target but outside the clip; drawn there, the picture would have been
  // red.
  EXPECT_EQ(GetPixel(dc, 50, 25), RGB(0, 0, 0));
  GlobalUnlock(dib);
  GlobalFree(dib);
  DeleteDC(dc);
}

LRESULT Quiet(HWND, UINT, WPARAM, LPARAM) { return 0; }

TEST_F(PrintTest, AWindowIsCapturedPrintedAndFreed) {
  qv::print::SetPrinter(qv::print::SPrinter{outbox_, 200, 200, 600});
  EXPECT_EQ(PrintWindowDib(nullptr, 1, kPrintFitWidth, 0, 0), kDibNothingGiven);
  HWND window = CreateMessageWindow(Quiet, nullptr);
  // Tried before CreateWindowSurface, because a window without a surface is what makes the capture
  // fail.
  EXPECT_EQ(PrintWindowDib(window, 1, kPrintFitWidth, 0, 0), kDibCaptureFailed);  // no surface
  HDC screen = CreateWindowSurface(window, 20, 10);
  const RECT all{0, 0, 20, 10};
  FillSolidRect(screen, &all, RGB(0, 150, 0));
  SetScreenWindow(window);
  EXPECT_EQ(PrintWindowDib(window, 1, kPrintFitWidth, 0, 0), kDibDone);
  // The screen window is let go before its surface and the window itself are destroyed, so that
  // setting does not outlive them.
  SetScreenWindow(nullptr);
  DestroyWindowSurface(window);
  DestroyWindow(window);
  ASSERT_EQ(Pages().size(), 1u);
  const std::vector<uint8_t> page = ReadAll(Pages()[0]);
  // A 20 x 10 picture fitted to a width of 200 is 100 high. Rows are 600 bytes, and the added 1
  // picks the green byte of the pixel.
  EXPECT_EQ(page[54 + 50 * 600 + 3 * 100 + 1], 150);  // (100, 50) lies in the 200 x 100 picture
}

}  // namespace
