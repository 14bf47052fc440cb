// The graphics layer: surfaces, pixel formats, contexts and their sharing,
// DIB sections in their layouts, glyph lists. Pixels are checked inside
// one-colour regions, within 2 per channel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/win/binfolder.h"
#include "platform/win/dynlib.h"
#include "platform/win/environment.h"

namespace {

// Answers 0 to each message, so a window made with it does nothing by itself and serves only as
// the owner of a surface.
LRESULT quiet(HWND, UINT, WPARAM, LPARAM) { return 0; }

// The channels are widened to int before subtracting, so both differences can go negative and the
// two tests together bound the distance: 253 against 255 passes, 252 does not.
bool Near(COLORREF got, COLORREF want) {
  const auto close = [](int a, int b) { return a - b <= 2 && b - a <= 2; };
  return close(GetRValue(got), GetRValue(want)) && close(GetGValue(got), GetGValue(want)) &&
         close(GetBValue(got), GetBValue(want));
}

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBackground = RGB(0, 0, 255);

// Clears to blue and fills the middle half of the surface in red (or calls
// `list` to do it).
void DrawRedQuad(GLuint list = 0) {
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Both matrices are reset because the rectangle is given in clip coordinates. With the viewport
  // on the whole surface, -0.5 to 0.5 covers the middle half: columns 16 to 47 and rows 12 to 35
  // of a 64 x 48 surface. A projection left by earlier drawing would move those edges.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (list != 0) {
    glCallList(list);
  } else {
    glColor3f(1.0f, 0.0f, 0.0f);
    glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
  }
  // Waits until the drawing is complete, so that callers may read pixels straight afterwards.
  glFinish();
}

// GL_COMPILE records without drawing. The colour is recorded inside the list, so a later call
// draws red whatever colour the calling context has set.
void CompileRedQuad(GLuint list) {
  glNewList(list, GL_COMPILE);
  glColor3f(1.0f, 0.0f, 0.0f);
  glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
  glEndList();
  // The list is finished here because another thread's context may call it next.
  glFinish();
}

// A window with a surface and a pixel format set, and a context on it.
class WindowSurface : public ::testing::Test {
 protected:
  // The order is fixed: the surface gives the device context, the pixel format is set on that, and
  // only then can a context be created. A failed ASSERT here keeps the test body from running, so
  // tests may use the three handles unchecked.
  void SetUp() override {
    m_window = CreateMessageWindow(quiet, nullptr);
    m_dc = CreateWindowSurface(m_window, 64, 48);
    ASSERT_NE(m_dc, nullptr);
    PIXELFORMATDESCRIPTOR pfd;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    const int format = ChoosePixelFormat(m_dc, &pfd);
    // Number 1 is the window format; memory contexts get number 2 in the DIB tests below.
    ASSERT_EQ(format, 1);
    ASSERT_TRUE(SetPixelFormat(m_dc, format, &pfd));
    m_rc = wglCreateContext(m_dc);
    ASSERT_NE(m_rc, nullptr);
  }
  // Undoes SetUp in reverse. The context is released first, then deleted while its surface still
  // exists, and the window goes last. The null check serves the test that deletes the context
  // itself and clears the member.
  void TearDown() override {
    wglMakeCurrent(nullptr, nullptr);
    if (m_rc != nullptr) {
      EXPECT_TRUE(wglDeleteContext(m_rc));
    }
    EXPECT_TRUE(DestroyWindowSurface(m_window));
    DestroyWindow(m_window);
  }
  COLORREF Pixel(int x, int y) { return GetPixel(m_dc, x, y); }

  HWND m_window = nullptr;
  HDC m_dc = nullptr;
  HGLRC m_rc = nullptr;
};

TEST_F(WindowSurface, RedQuadReadsBackInTheMiddleAndBackgroundAtTheCorners) {
  ASSERT_TRUE(wglMakeCurrent(m_dc, m_rc));
  EXPECT_EQ(wglGetCurrentContext(), m_rc);
  EXPECT_EQ(wglGetCurrentDC(), m_dc);
  DrawRedQuad();
  ASSERT_TRUE(SwapBuffers(m_dc));
  EXPECT_TRUE(Near(Pixel(32, 24), kRed));
  EXPECT_TRUE(Near(Pixel(0, 0), kBackground));
  EXPECT_TRUE(Near(Pixel(63, 47), kBackground));
  // Column 64 is the first one past a width of 64, so the read is refused instead of returning a
  // neighbouring pixel.
  EXPECT_EQ(Pixel(64, 0), CLR_INVALID);
  // The raw buffer is RGBA, bottom row first.
  int w = 0, h = 0;
  const BYTE* rgba = GetSurfacePixels(m_dc, &w, &h);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  // Row 24 from the bottom is row 23 from the top. Both lie inside the red quad, so the flipped
  // order does not matter here; the offset is (24 * 64 + 32) * 4 = 6272 bytes.
  const BYTE* centre = rgba + (24 * 64 + 32) * 4;
  EXPECT_GE(centre[0], 253);
  EXPECT_LE(centre[2], 2);
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(wglGetCurrentDC(), nullptr);
}

TEST_F(WindowSurface, ResizingKeepsTheCurrentContextDrawingIntoTheNewPixels) {
  ASSERT_TRUE(wglMakeCurrent(m_dc, m_rc));
  // Asking again for the same window gives back the same device context with a new size, so
  // handles held elsewhere stay valid and the context is not made current again.
  ASSERT_EQ(CreateWindowSurface(m_window, 20, 10), m_dc);
  // OpenGL sets the viewport only when a context is first made current, so it would still be 64 x
  // 48 without this call. At 20 x 10 the quad covers columns 5 to 14, which holds (10, 5) and
  // leaves (0, 9) blue.
  glViewport(0, 0, 20, 10);
  DrawRedQuad();
  RECT client{};
  ASSERT_TRUE(GetClientRect(m_window, &client));
  EXPECT_EQ(client.right, 20);
  EXPECT_EQ(client.bottom, 10);
  EXPECT_TRUE(Near(Pixel(10, 5), kRed));
  EXPECT_TRUE(Near(Pixel(0, 9), kBackground));
}

// A list compiled on another thread (which draws into a scratch pixel) is
// called in the view's context when the two share; with sharing refused
// the list does not exist there.
TEST_F(WindowSurface, ListsCompiledOnAnotherThreadDrawWhenShared) {
  struct SCase {
    const char* switchValue;
    bool shared;
  };
  for (const SCase& c : {SCase{nullptr, true}, SCase{"0", false}}) {
    SCOPED_TRACE(c.shared ? "sharing" : "sharing refused");
    // The switch is an environment variable, so it is set before the thread starts and removed
    // only after the join. The first round leaves it unset, which means sharing is allowed.
    if (c.switchValue != nullptr) setenv(qv::gfx::kShareListsSwitch, c.switchValue, 1);
    HGLRC other = wglCreateContext(m_dc);
    ASSERT_NE(other, nullptr);
    GLuint list = 0;
    BOOL shared = FALSE;
    std::thread compiler([&] {
      ASSERT_TRUE(wglMakeCurrent(m_dc, other));
      // Sharing is asked for before the list is made, so that the name and its content go into the
      // common set. At this point m_rc is current on no thread, in the second round as well,
      // because the end of the loop releases it.
      shared = wglShareLists(m_rc, other);
      list = glGenLists(1);
      CompileRedQuad(list);
      wglMakeCurrent(nullptr, nullptr);
    });
    // After the join `list` and `shared` can be read without a lock, and the other context is no
    // longer current anywhere.
    compiler.join();
    unsetenv(qv::gfx::kShareListsSwitch);
    EXPECT_EQ(shared != FALSE, c.shared);
    ASSERT_TRUE(wglMakeCurrent(m_dc, m_rc));
    EXPECT_EQ(glIsList(list) == GL_TRUE, c.shared);
    DrawRedQuad(list);
    // OpenGL ignores a call to a list that does not exist, so the refused case shows just the blue
    // clear in the middle.
    EXPECT_TRUE(Near(Pixel(32, 24), c.shared ? kRed : kBackground));
    EXPECT_TRUE(Near(Pixel(1, 1), kBackground));
    if (c.shared) glDeleteLists(list, 1);
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_TRUE(wglDeleteContext(other));
  }
}

TEST_F(WindowSurface, AContextCurrentOnOneThreadIsRefusedElsewhere) {
  ASSERT_TRUE(wglMakeCurrent(m_dc, m_rc));
  // The current context belongs to a thread: the second thread can neither take it nor delete it,
  // and its failed attempt leaves it with no current context of its own.
  std::thread other([&] {
    EXPECT_FALSE(wglMakeCurrent(m_dc, m_rc));
    EXPECT_FALSE(wglDeleteContext(m_rc));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
  });
  other.join();
  // Deleting the calling thread's current context leaves none current.
  EXPECT_TRUE(wglDeleteContext(m_rc));
  // Cleared so that TearDown does not delete the context a second time.
  m_rc = nullptr;
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

// A library copy (as the post-processor is loaded into the host) finds the
// program's window surface and current context and draws through them.
TEST_F(WindowSurface, ALibraryCopySeesTheProgramsSurfaceAndContext) {
  // The variable is remembered here and put back on the last line, so later tests find the
  // environment as it was.
  const std::optional<std::wstring> saved = qv::get_env(L"TEVLOR_BIN_DIR");
  ASSERT_TRUE(qv::set_bin_folder(QV_PROBE_BIN_DIR));
  HMODULE copy = qv::load_private_copy(L"qvprobe");
  ASSERT_NE(copy, nullptr) << qv::last_load_error();
  // GetProcAddress returns an untyped function pointer, so the signatures written here must match
  // the library's exports exactly.
  auto windowDc = reinterpret_cast<HDC (*)(HWND)>(GetProcAddress(copy, "probe_window_dc"));
  auto currentContext = reinterpret_cast<HGLRC (*)()>(GetProcAddress(copy, "probe_current_context"));
  auto clearAndRead = reinterpret_cast<COLORREF (*)(float, float, float)>(GetProcAddress(copy, "probe_clear_and_read"));
  ASSERT_TRUE(windowDc && currentContext && clearAndRead);
  EXPECT_EQ(windowDc(m_window), m_dc);
  // Checked before and after the program makes its context current, which shows that the copy
  // follows the program's state and not a value taken at loading.
  EXPECT_EQ(currentContext(), nullptr);
  ASSERT_TRUE(wglMakeCurrent(m_dc, m_rc));
  EXPECT_EQ(currentContext(), m_rc);
  EXPECT_TRUE(Near(clearAndRead(0.0f, 1.0f, 0.0f), RGB(0, 255, 0)));
  // The copy has read back its own green. The program reading the same colour through its own
  // functions shows that both use one set of pixels.
  EXPECT_TRUE(Near(Pixel(40, 40), RGB(0, 255, 0)));
  FreeLibrary(copy);
  qv::set_env(L"TEVLOR_BIN_DIR", saved);
}

TEST(GfxHandles, StaleAndForeignHandlesAreRefused) {
  // Memory that holds no record (a handle is trusted by its signature).
  uint64_t notAHandle[16] = {};
  EXPECT_FALSE(wglMakeCurrent(reinterpret_cast<HDC>(notAHandle), reinterpret_cast<HGLRC>(notAHandle)));
  EXPECT_FALSE(wglDeleteContext(reinterpret_cast<HGLRC>(notAHandle)));
  EXPECT_EQ(GetPixel(reinterpret_cast<HDC>(notAHandle), 0, 0), CLR_INVALID);
  HDC memory = CreateCompatibleDC(nullptr);
  ASSERT_NE(memory, nullptr);
  // No pixel format yet: no context.
  EXPECT_EQ(wglCreateContext(memory), nullptr);
  EXPECT_TRUE(DeleteDC(memory));
  // The first deletion ends the record, so the same handle value is refused the second time.
  EXPECT_FALSE(DeleteDC(memory));
}

TEST(GfxSurfaces, SizesOutOfRangeAndDeadWindowsGetNoSurface) {
  HWND window = CreateMessageWindow(quiet, nullptr);
  // Zero and negative sides are refused, and so is 8193 in either direction, even when the other
  // side is 1.
  for (const auto& [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 5}, {8193, 1}, {1, 8193}}) {
    EXPECT_EQ(CreateWindowSurface(window, w, h), nullptr) << w << " x " << h;
  }
  // The refused sizes above leave no surface behind on the window, which is itself still alive.
  EXPECT_EQ(GetDC(window), nullptr);
  DestroyWindow(window);
  EXPECT_EQ(CreateWindowSurface(window, 10, 10), nullptr);
}

TEST(GfxSurfaces, TheScreenIsTheChosenWindowsSurface) {
  HWND window = CreateMessageWindow(quiet, nullptr);
  HDC dc = CreateWindowSurface(window, 30, 20);
  // From here the null window and the "DISPLAY" device both stand for this window's surface, and
  // the device capabilities report its 30 x 20 size.
  SetScreenWindow(window);
  EXPECT_EQ(GetDC(nullptr), dc);
  EXPECT_EQ(CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr), dc);
  EXPECT_EQ(GetDeviceCaps(GetDC(nullptr), HORZRES), 30);
  EXPECT_EQ(GetDeviceCaps(GetDC(nullptr), VERTRES), 20);
  EXPECT_TRUE(DeleteDC(dc));  // a window's context stays
  EXPECT_EQ(GetDC(window), dc);
  SetScreenWindow(nullptr);
  // With the screen window taken away there is no screen context, although the window still has
  // its surface.
  EXPECT_EQ(GetDC(nullptr), nullptr);
  EXPECT_TRUE(DestroyWindowSurface(window));
  EXPECT_EQ(GetDC(window), nullptr);
  // `dc` is now a stale handle, and reading through it gives CLR_INVALID.
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  DestroyWindow(window);
}

// ---- DIB sections ----

struct SDibInfo {
  // The header must come first with the colours directly behind it, because the struct is passed
  // as a BITMAPINFO, whose own table is declared with a single entry. 256 entries are enough for
  // an 8-bit DIB.
  BITMAPINFOHEADER header;
  RGBQUAD colors[256];
};

// A positive height means the bottom row is stored first, a negative one the top row. The fields
// not set here keep their initial values.
SDibInfo DibInfo(int width, int height, int bits) {
  SDibInfo info{};
  info.header.biWidth = width;
  info.header.biHeight = height;
  info.header.biBitCount = static_cast<WORD>(bits);
  return info;
}

// The 8-bit table of a 3-3-2 format: red in bits 0-2, green 3-5, blue 6-7.
void Fill332(RGBQUAD* table) {
  for (int i = 0; i < 256; ++i) {
    // Each field is stretched to 0..255 with integer division: a red value of 1 gives 36 and 7
    // gives 255. Index 7 is therefore pure red and index 192 (3 << 6) pure blue, the two values
    // the 8-bit case looks for.
    table[i].rgbRed = static_cast<BYTE>((i & 7) * 255 / 7);
    table[i].rgbGreen = static_cast<BYTE>(((i >> 3) & 7) * 255 / 7);
    table[i].rgbBlue = static_cast<BYTE>(((i >> 6) & 3) * 255 / 3);
    table[i].rgbReserved = 0;
  }
}

TEST(GfxDibSection, OpenGLDrawsIntoEachLayoutAndGdiFlushWritesTheBits) {
  struct SCase {
    int bits;
    int height;  // negative: top-down
  };
  // The width of 21 makes a 24-bit row 63 bytes long, so it needs a byte of padding and a wrong
  // stride would show.
  for (const SCase& c : {SCase{24, 10}, SCase{24, -10}, SCase{32, 10}, SCase{16, 10}, SCase{8, 10}}) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, height " << c.height);
    SDibInfo info = DibInfo(21, c.height, c.bits);
    if (c.bits == 8) Fill332(info.colors);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    ASSERT_NE(bits, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    // The displaced bitmap is kept because it has to be selected again before the DIB can be
    // deleted.
    HGDIOBJ previous = SelectObject(dc, dib);
    EXPECT_NE(previous, nullptr);  // the context's own 1 x 1 bitmap
    PIXELFORMATDESCRIPTOR pfd;
    pfd.dwFlags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;
    ASSERT_EQ(ChoosePixelFormat(dc, &pfd), 2);
    ASSERT_TRUE(SetPixelFormat(dc, 2, &pfd));
    HGLRC rc = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, rc));
    DrawRedQuad();
    // OpenGL's pixels reach the memory behind `bits` through this call, so it has to come before
    // the direct reads below.
    ASSERT_TRUE(GdiFlush());
    EXPECT_TRUE(Near(GetPixel(dc, 10, 5), kRed));
    EXPECT_TRUE(Near(GetPixel(dc, 0, 0), kBackground));
    EXPECT_TRUE(Near(GetPixel(dc, 20, 9), kBackground));
    const LONG stride = DibRowBytes(21, c.bits);
    // Finds the row that is sixth from the top in either order: a bottom-up DIB stores it as row
    // 10 - 1 - 5 = 4, a top-down one as row 5.
    const BYTE* centreRow = static_cast<BYTE*>(bits) + stride * (c.height > 0 ? 10 - 1 - 5 : 5);
    if (c.bits == 24) {
      EXPECT_EQ(stride, 64);
      // Pixels are stored blue, green, red, so pixel 10 takes bytes 30 to 32 of the row.
      EXPECT_LE(centreRow[3 * 10], 2);        // blue
      EXPECT_GE(centreRow[3 * 10 + 2], 253);  // red
    } else if (c.bits == 8) {
      EXPECT_EQ(centreRow[10], 7);      // full red, no green or blue
      EXPECT_EQ(centreRow[0], 3 << 6);  // full blue
    }
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_TRUE(wglDeleteContext(rc));
    // Deletion is refused while the bitmap is selected into a context; it succeeds once the old
    // bitmap is back.
    EXPECT_FALSE(DeleteObject(dib));  // still selected
    EXPECT_EQ(SelectObject(dc, previous), dib);
    EXPECT_TRUE(DeleteObject(dib));
    EXPECT_TRUE(DeleteDC(dc));
  }
}

TEST(GfxDibSection, BitsAlreadyThereAreKeptUnderTheDrawing) {
  SDibInfo info = DibInfo(8, 8, 24);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, dib);
  const RECT all{0, 0, 8, 8};
  // The green goes in before the context exists, and nothing below calls glClear, so it can only
  // be seen at the end if OpenGL starts from the bits already there.
  ASSERT_TRUE(FillSolidRect(dc, &all, RGB(0, 200, 0)));
  PIXELFORMATDESCRIPTOR pfd;
  pfd.dwFlags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL;
  SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd);
  HGLRC rc = wglCreateContext(dc);
  ASSERT_TRUE(wglMakeCurrent(dc, rc));
  // GDI drawing while the context is current survives OpenGL's.
  const RECT corner{6, 6, 8, 8};
  ASSERT_TRUE(FillSolidRect(dc, &corner, RGB(250, 250, 0)));
  glColor3f(1.0f, 0.0f, 0.0f);
  // A new context has identity matrices, so the quad covers pixels 2 to 5 of the 8 x 8 bitmap and
  // touches neither the corner nor (0, 0).
  glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
  wglMakeCurrent(nullptr, nullptr);  // a release writes the bits back too
  EXPECT_TRUE(Near(GetPixel(dc, 4, 4), kRed));
  EXPECT_TRUE(Near(GetPixel(dc, 0, 0), RGB(0, 200, 0)));
  EXPECT_TRUE(Near(GetPixel(dc, 7, 7), RGB(250, 250, 0)));
  wglDeleteContext(rc);
  DeleteDC(dc);
  DeleteObject(dib);
}

TEST(GfxDibSection, UnsupportedLayoutsAreRefused) {
  for (int bits : {1, 4, 12}) {
    SDibInfo info = DibInfo(4, 4, bits);
    // Starts as a non-null value so that the check below proves the refusal itself writes null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &out, nullptr, 0), nullptr);
    EXPECT_EQ(out, nullptr);
  }
  SDibInfo tooWide = DibInfo(8193, 1, 24);
  EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&tooWide), DIB_RGB_COLORS, nullptr, nullptr, 0),
            nullptr);
}

TEST(GfxPixelFormat, TheFormatReportsTheSurfacesColourLayoutWithDepthAndStencil) {
  struct SCase {
    int bits;
    BYTE red, redShift, green, greenShift, blue, blueShift;
    bool palette;
  };
  // The 8-bit layout is 3-3-2 with red in the lowest bits and needs a palette; the 24-bit one has
  // blue lowest, red at bit 16 and no palette.
  for (const SCase& c : {SCase{8, 3, 0, 3, 3, 2, 6, true}, SCase{24, 8, 16, 8, 8, 8, 0, false}}) {
    SDibInfo info = DibInfo(4, 4, c.bits);
    HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, nullptr, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, dib);
    PIXELFORMATDESCRIPTOR pfd;
    // The return value is the highest format number, not a success flag, hence 2.
    ASSERT_EQ(DescribePixelFormat(dc, 2, sizeof pfd, &pfd), 2);
    EXPECT_EQ(pfd.cColorBits, c.bits);
    EXPECT_EQ(pfd.iPixelType, PFD_TYPE_RGBA);
    EXPECT_EQ((pfd.dwFlags & PFD_NEED_PALETTE) != 0, c.palette);
    EXPECT_EQ(pfd.cRedBits, c.red);
    EXPECT_EQ(pfd.cRedShift, c.redShift);
    EXPECT_EQ(pfd.cGreenBits, c.green);
    EXPECT_EQ(pfd.cGreenShift, c.greenShift);
    EXPECT_EQ(pfd.cBlueBits, c.blue);
    EXPECT_EQ(pfd.cBlueShift, c.blueShift);
    EXPECT_EQ(pfd.cDepthBits, 24);
    EXPECT_EQ(pfd.cStencilBits, 8);
    // A window format on a memory context, or a second format, is refused.
    EXPECT_FALSE(SetPixelFormat(dc, 1, &pfd));
    EXPECT_TRUE(SetPixelFormat(dc, 2, &pfd));
    EXPECT_EQ(GetPixelFormat(dc), 2);
    // The request now names a window only, which a memory context cannot satisfy, so the answer is
    // 0, meaning no format.
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    EXPECT_EQ(ChoosePixelFormat(dc, &pfd), 0);
    DeleteDC(dc);
    DeleteObject(dib);
  }
}

// ---- copies between surfaces ----

TEST(GfxBitBlt, CopiesAreClippedToBothSurfaces) {
  HWND window = CreateMessageWindow(quiet, nullptr);
  HDC screen = CreateWindowSurface(window, 10, 10);
  // Fills columns 0 to 4, so the colour edge falls between the two pixels read after the copy.
  const RECT left{0, 0, 5, 10};
  FillSolidRect(screen, &left, RGB(10, 20, 30));
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
  SelectObject(memory, bitmap);
  // The source starts at (3, 3) and the screen ends at 10, so 7 x 7 of the 8 x 8 pixels exist.
  // Destination (7, 7) would come from (10, 10) and keeps its old value.
  ASSERT_TRUE(BitBlt(memory, 0, 0, 8, 8, screen, 3, 3, SRCCOPY));
  EXPECT_EQ(GetPixel(memory, 1, 1), RGB(10, 20, 30));  // screen (4, 4)
  EXPECT_EQ(GetPixel(memory, 2, 1), RGB(0, 0, 0));     // screen (5, 4)
  EXPECT_EQ(GetPixel(memory, 7, 7), RGB(0, 0, 0));     // beyond the screen: untouched
  // A raster operation other than SRCCOPY is refused, not treated as a plain copy.
  EXPECT_FALSE(BitBlt(memory, 0, 0, 1, 1, screen, 0, 0, 0x00EE0086));
  // The device bitmap reads out as a 24-bit bottom-up DIB.
  SDibInfo info = DibInfo(8, 8, 24);
  // Eight pixels of 3 bytes make 24, already a multiple of 4, so the rows have no padding.
  std::vector<BYTE> rows(8 * 24);
  // GetDIBits expects a bitmap that is not selected into a context, so a 1 x 1 one takes its
  // place.
  SelectObject(memory, CreateCompatibleBitmap(screen, 1, 1));
  ASSERT_EQ(GetDIBits(nullptr, bitmap, 0, 8, rows.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 8);
  EXPECT_EQ(info.header.biSizeImage, 8u * 24u);
  // The top row comes last in a bottom-up DIB, at 7 * 24, and pixel 1 starts 3 bytes further on.
  // It was copied from screen (4, 3), inside the filled half, so blue reads 30 and red 10.
  const BYTE* topRowPixel1 = rows.data() + 7 * 24 + 3;
  EXPECT_EQ(topRowPixel1[0], 30);
  EXPECT_EQ(topRowPixel1[2], 10);
  // Selecting the first bitmap again hands back the 1 x 1 one, which is then free to be deleted.
  // The first one can go only after its context.
  DeleteObject(SelectObject(memory, bitmap));
  DeleteDC(memory);
  DeleteObject(bitmap);
  DestroyWindowSurface(window);
  DestroyWindow(window);
}

// ---- glyphs ----

TEST_F(WindowSurface, BitmapGlyphsDrawAtTheRasterPosition) {
  ASSERT_TRUE(wglMakeCurrent(m_dc, m_rc));
  LOGFONTW font{};
  // A negative height asks for the character height, here 24 pixels, without the internal leading.
  font.lfHeight = -24;
  HFONT hfont = CreateFontIndirectW(&font);
  HGDIOBJ old = SelectObject(m_dc, hfont);
  const GLuint base = glGenLists(128);
  // Lists are built for codes 0 to 127 from `base`, so a character's code is its offset: 'H' (72)
  // is list base + 72, which is what glListBase and glCallLists add up below.
  ASSERT_TRUE(wglUseFontBitmapsW(m_dc, 0, 128, base));
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit is one pixel with the origin at the bottom left, so the raster position below can be
  // given in pixels.
  glOrtho(0, 64, 0, 48, -1, 1);
  // The colour has to be set before glRasterPos2i, which stores the current colour with the
  // position; bitmaps are drawn in the stored one.
  glColor3f(1, 1, 1);
  glRasterPos2i(4, 10);
  glListBase(base);
  const char text[] = "HH";
  glCallLists(2, GL_UNSIGNED_BYTE, text);
  glFinish();
  int lit = 0, litOutside = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      if (GetRValue(Pixel(x, y)) < 128) continue;
      ++lit;
      // Screen rows count from the top: the baseline is at row 48 - 10.
      if (x < 4 || y > 38 || y < 38 - 24) ++litOutside;
    }
  }
  EXPECT_GT(lit, 40);
  EXPECT_EQ(litOutside, 0);
  glDeleteLists(base, 128);
  SelectObject(m_dc, old);
  DeleteObject(hfont);
}

TEST_F(WindowSurface, OutlineGlyphsAreOneEmHighAndFilled) {
  ASSERT_TRUE(wglMakeCurrent(m_dc, m_rc));
  const GLuint base = glGenLists(1);
  GLYPHMETRICSFLOAT metrics{};
  // Builds one list for 'I' with an extrusion of 0.2. The metrics are fractions of the em, so the
  // ranges below hold whatever the font's pixel size.
  ASSERT_TRUE(wglUseFontOutlinesW(m_dc, 'I', 1, base, 0.0f, 0.2f, WGL_FONT_POLYGONS, &metrics));
  EXPECT_GT(metrics.gmfCellIncX, 0.2f);
  EXPECT_LT(metrics.gmfCellIncX, 0.5f);
  EXPECT_GT(metrics.gmfBlackBoxY, 0.6f);
  EXPECT_LT(metrics.gmfBlackBoxY, 0.8f);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Shows 0.64 x 0.48 em on 64 x 48 pixels, which makes 100 pixels to the em.
  glOrtho(0, 0.64, 0, 0.48, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3f(1, 1, 1);
  glCallList(base);
  glFinish();
  // The stem of the I: filled at mid height, x = origin + half the black box.
  const float stemX = metrics.gmfptGlyphOrigin.x + metrics.gmfBlackBoxX / 2;
  // Row 13 is 35 pixels, or 0.35 em, above the baseline, about half the height of the capital.
  EXPECT_TRUE(Near(Pixel(static_cast<int>(stemX * 100), 48 - 35), RGB(255, 255, 255)));
  // Column 60 is 0.6 em to the right, beyond the cell width, which was checked to be under 0.5.
  EXPECT_TRUE(Near(Pixel(60, 5), RGB(0, 0, 0)));
  // The value 7 is neither the line nor the polygon format, so the call is refused.
  EXPECT_FALSE(wglUseFontOutlinesW(m_dc, 'I', 1, base, 0.0f, 0.0f, 7, nullptr));
  glDeleteLists(base, 1);
}

TEST(GfxGlyphs, NoCurrentContextBuildsNoLists) {
  HDC memory = CreateCompatibleDC(nullptr);
  // The device context is valid here, so the refusal comes from the missing current context: there
  // is nowhere to put the lists.
  EXPECT_FALSE(wglUseFontBitmapsW(memory, 32, 10, 1));
  EXPECT_FALSE(wglUseFontOutlinesW(memory, 32, 10, 1, 0.0f, 0.0f, WGL_FONT_POLYGONS, nullptr));
  DeleteDC(memory);
}

}  // namespace
