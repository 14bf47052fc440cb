// The view picture renderer: a view's feedback record replayed at a new
// pixel size into a DIB section, the background polygons of group 0 by
// mode and flag, the 8-bit ramp palette with its system colours, and the
// glyph lists the view had built.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/gfx.h"
#include "post/render/CGLContext.h"
#include "post/render/DibCapture.h"
#include "post/render/ModelView.h"

namespace {

// Without a double-buffer flag the drawing goes directly into the bitmap, so no buffer swap is
// needed before GetPixel reads it.
constexpr DWORD kPictureFlags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

// Allows each channel a difference of 2 for rounding: 253 passes for 255, and 252 does not. The
// bytes are compared as int so that a difference can be negative.
bool Near(COLORREF got, COLORREF want) {
  const auto close = [](int a, int b) { return a - b <= 2 && b - a <= 2; };
  return close(GetRValue(got), GetRValue(want)) && close(GetGValue(got), GetGValue(want)) &&
         close(GetBValue(got), GetBValue(want));
}

LRESULT quiet(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A feedback record as a live view of 400 x 300 makes it: the host's
// group 0, then the plots' group 1 with a red quad over the left half.
struct SRecordedView {
  // Only the first count floats are the record; the rest of the buffer stays at 0.
  std::vector<float> buffer;
  int32_t count = 0;
  double modelView[16];
  double projection[16];
  GLint viewport[4];
};

// In feedback mode OpenGL returns the transformed primitives as numbers and draws no pixels. The
// window and context are gone on return, so the tests work from the copied record, matrices and
// viewport alone.
SRecordedView RecordView() {
  SRecordedView view;
  HWND window = CreateMessageWindow(quiet, nullptr);
  HDC dc = CreateWindowSurface(window, 400, 300);
  PIXELFORMATDESCRIPTOR pfd;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd);
  HGLRC rc = wglCreateContext(dc);
  wglMakeCurrent(dc, rc);
  glViewport(0, 0, 400, 300);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit is 100 pixels each way, so the quad from (0, 0) to (2, 3) covers window x 0 to 200
  // over the full height of 300.
  glOrtho(0, 4, 0, 3, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  view.buffer.assign(4096, 0.0f);
  // The buffer must be set before feedback mode is entered, or OpenGL refuses the mode.
  // GL_3D_COLOR writes seven floats per vertex here: x, y, z and four colour values.
  glFeedbackBuffer(static_cast<GLsizei>(view.buffer.size()), GL_3D_COLOR, view.buffer.data());
  glRenderMode(GL_FEEDBACK);
  glPassThrough(0);
  glPassThrough(1);
  glColor3f(1, 0, 0);
  glRectf(0, 0, 2, 3);
  // Leaving feedback mode returns the number of floats written, or a negative number if the buffer
  // was too small. The two group markers take 4 floats, so a count above 4 means that the quad was
  // recorded too.
  view.count = glRenderMode(GL_RENDER);
  // These have to be read while the context is still current.
  glGetDoublev(GL_MODELVIEW_MATRIX, view.modelView);
  glGetDoublev(GL_PROJECTION_MATRIX, view.projection);
  glGetIntegerv(GL_VIEWPORT, view.viewport);
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(rc);
  DestroyWindowSurface(window);
  DestroyWindow(window);
  return view;
}

// Copies the view's matrices and viewport only. The record itself is passed to RenderTo.
void Attach(CViewPictureRenderer& renderer, const SRecordedView& view) {
  std::copy(view.modelView, view.modelView + 16, renderer.m_modelView);
  std::copy(view.projection, view.projection + 16, renderer.m_projection);
  std::copy(view.viewport, view.viewport + 4, renderer.m_viewViewport);
}

class PictureRenderer : public ::testing::Test {
 protected:
  // Has neither document nor host. As a fixture member it outlives the renderers that the tests
  // make with its address.
  CModelView m_view{nullptr, nullptr};
};

// The picture keeps the view's proportions by taking the smaller of the two scales: 1000 / 400 =
// 2.5 against 1000 / 300 = 3.33. This gives 1000 by 750 pixels and leaves 250 rows free at the
// top.
TEST_F(PictureRenderer, A400By300ViewFillsTheBottomLeft1000By750Of1000By1000) {
  const SRecordedView view = RecordView();
  ASSERT_GT(view.count, 4);
  CDibSection dib(nullptr);
  ASSERT_NE(dib.Create(1000, 1000, 24), nullptr);
  CViewPictureRenderer renderer(&m_view);
  ASSERT_TRUE(renderer.CreateForBitmap(dib.GetDC(), PFD_TYPE_RGBA, kPictureFlags));
  EXPECT_EQ(renderer.GetPalette(), nullptr);  // 24 bits need none
  Attach(renderer, view);
  EXPECT_EQ(renderer.RenderTo(view.buffer.data(), view.count, 1000, 1000), 1);
  EXPECT_EQ(renderer.m_outputViewport[2], 1000);
  EXPECT_EQ(renderer.m_outputViewport[3], 750);
  HDC dc = dib.GetDC();
  // Rows count from the top: the picture area is rows 250 to 999.
  EXPECT_TRUE(Near(GetPixel(dc, 250, 600), kRed));    // the quad, the left half
  EXPECT_TRUE(Near(GetPixel(dc, 5, 995), kRed));
  EXPECT_TRUE(Near(GetPixel(dc, 750, 600), kWhite));  // the right half
  EXPECT_TRUE(Near(GetPixel(dc, 250, 100), kWhite));  // above the area
}

TEST_F(PictureRenderer, AnEmptyRecordLeavesTheClearColour) {
  CDibSection dib(nullptr);
  ASSERT_NE(dib.Create(40, 30, 24), nullptr);
  const RECT all{0, 0, 40, 30};
  // Filled with another colour first, so white pixels can only come from the renderer's clear. A
  // null record with count 0 is valid input and still returns 1.
  FillSolidRect(dib.GetDC(), &all, RGB(1, 2, 3));
  CViewPictureRenderer renderer(&m_view);
  ASSERT_TRUE(renderer.CreateForBitmap(dib.GetDC(), PFD_TYPE_RGBA, kPictureFlags));
  renderer.m_viewViewport[2] = 40;
  renderer.m_viewViewport[3] = 30;
  EXPECT_EQ(renderer.RenderTo(nullptr, 0, 40, 30), 1);
  for (const auto& [x, y] : {std::pair{0, 0}, {39, 29}, {20, 15}}) {
    EXPECT_TRUE(Near(GetPixel(dib.GetDC(), x, y), kWhite)) << x << ", " << y;
  }
}

// Group 0 of a frame: two background triangles (blue) over the whole view,
// then a green square; written in window coordinates of a 40 x 30 view.
std::vector<float> BackgroundRecord() {
  std::vector<float> r;
  const auto vertex = [&](float x, float y, float red, float green, float blue) {
    r.insert(r.end(), {x, y, 0.5f, red, green, blue, 1.0f});
  };
  // A pass-through token is followed by its group number, and a polygon token by its vertex count
  // and then seven floats per vertex. The whole record is 2 + 2 * 23 + 30 + 2 = 80 floats.
  r.insert(r.end(), {static_cast<float>(GL_PASS_THROUGH_TOKEN), 0.0f});
  for (const auto& tri : {std::array<float, 6>{0, 0, 40, 0, 40, 30}, std::array<float, 6>{0, 0, 40, 30, 0, 30}}) {
    r.insert(r.end(), {static_cast<float>(GL_POLYGON_TOKEN), 3.0f});
    for (int v = 0; v < 3; ++v) vertex(tri[2 * v], tri[2 * v + 1], 0, 0, 1);
  }
  r.insert(r.end(), {static_cast<float>(GL_POLYGON_TOKEN), 4.0f});
  for (const auto& [x, y] : {std::pair{10.0f, 10.0f}, {20.0f, 10.0f}, {20.0f, 20.0f}, {10.0f, 20.0f}}) {
    vertex(x, y, 0, 1, 0);
  }
  // The marker of group 1 ends group 0; nothing follows it.
  r.insert(r.end(), {static_cast<float>(GL_PASS_THROUGH_TOKEN), 1.0f});
  return r;
}

TEST_F(PictureRenderer, GroupZerosBackgroundDependsOnModeAndFlag) {
  struct SCase {
    int mode;
    bool flag;
    COLORREF corner, centre;
  };
  const COLORREF blue = RGB(0, 0, 255), green = RGB(0, 255, 0), white = kWhite;
  const SCase cases[] = {
      {1, true, blue, blue},     // only the background
      {2, true, white, green},   // everything but the background
      {1, false, white, white},  // nothing
      {2, false, blue, green},   // every polygon
  };
  const std::vector<float> record = BackgroundRecord();
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", flag " << c.flag);
    CDibSection dib(nullptr);
    ASSERT_NE(dib.Create(40, 30, 24), nullptr);
    CViewPictureRenderer renderer(nullptr);
    ASSERT_TRUE(renderer.CreateForBitmap(dib.GetDC(), PFD_TYPE_RGBA, kPictureFlags));
    renderer.Init();
    for (double* m : {renderer.m_modelView, renderer.m_projection}) {
      // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so both become the identity.
      for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0 : 0.0;
    }
    renderer.m_viewViewport[2] = 40;
    renderer.m_viewViewport[3] = 30;
    // The renderer only points into the record, which is declared outside the loop and so outlives
    // each renderer.
    renderer.m_buffer = record.data();
    renderer.m_count = static_cast<int32_t>(record.size());
    // The group is replayed directly and not through RenderTo, so the test sets the viewport and
    // state and clears the bitmap itself. All vertices have depth 0.5, so the order in the record,
    // not the depth, must put green over blue.
    glViewport(0, 0, 40, 30);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderer.ReplayFeedbackGroup(0, c.mode, c.flag);
    GdiFlush();
    // Pixel (2, 2) lies in the background only, while (15, 15) is inside the square from 10 to 20.
    // The two colours together tell the four cases apart.
    EXPECT_TRUE(Near(GetPixel(dib.GetDC(), 2, 2), c.corner));
    EXPECT_TRUE(Near(GetPixel(dib.GetDC(), 15, 15), c.centre));
  }
}

TEST_F(PictureRenderer, AnEightBitFormatGetsTheRampWithTwelveSystemColours) {
  CDibSection dib(nullptr);
  ASSERT_NE(dib.Create(8, 8, 8), nullptr);
  CViewPictureRenderer renderer(nullptr);
  ASSERT_TRUE(renderer.CreateForBitmap(dib.GetDC(), PFD_TYPE_RGBA, kPictureFlags));
  ASSERT_NE(renderer.GetPalette(), nullptr);
  PALETTEENTRY entries[256];
  ASSERT_EQ(GetPaletteEntries(renderer.GetPalette(), 0, 256, entries), 256u);
  const auto same = [](const PALETTEENTRY& a, const PALETTEENTRY& b) {
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue && a.peFlags == b.peFlags;
  };
  // Slot k - 1 of this table belongs to system colour k, so the colour at index 0 is not checked:
  // colour 1 is expected in palette entry 3, colour 2 in entry 24.
  const int slots[12] = {3, 24, 27, 64, 67, 88, 173, 181, 236, 247, 164, 91};
  for (int k = 1; k <= 12; ++k) {
    EXPECT_TRUE(same(entries[slots[k - 1]], CGLContext::kSystemColors[k])) << "system colour " << k;
  }
  // Every other entry is the 3-3-2 ramp: red bits 0-2, green 3-5, blue 6-7.
  for (int i : {0, 1, 7, 8, 100, 255}) {
    const PALETTEENTRY ramp{CGLContext::kThreeBitRamp[i & 7], CGLContext::kThreeBitRamp[(i >> 3) & 7],
                            CGLContext::kTwoBitRamp[(i >> 6) & 3], 0};
    EXPECT_TRUE(same(entries[i], ramp)) << "entry " << i;
  }
  // Drawn through the palette, red lands on its ramp entry.
  dib.SetPalette(renderer.GetPalette());
  renderer.MakeCurrent();
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  GdiFlush();
  // Full red sets the three low bits and leaves green and blue at 0, which is index 7. The clear
  // fills the whole bitmap, so the first byte is enough.
  EXPECT_EQ(static_cast<BYTE*>(dib.GetBits())[0], 7);
}

TEST_F(PictureRenderer, GlyphListsFollowTheViewsTables) {
  // One byte per character code, where 1 marks a glyph the view has built. Both tables are
  // declared before the renderer and so outlive it.
  std::vector<uint8_t> bitmapBuilt(CGLContext::kGlyphRange, 0), outlineBuilt(CGLContext::kGlyphRange, 0);
  bitmapBuilt['A'] = 1;
  bitmapBuilt[0x00B0] = 1;  // the degree sign
  outlineBuilt['7'] = 1;
  CDibSection dib(nullptr);
  ASSERT_NE(dib.Create(16, 16, 24), nullptr);
  CViewPictureRenderer renderer(&m_view);
  LOGFONTW font{};
  font.lfHeight = -12;
  // The tables and font are given before Init, which builds lists for just the marked characters.
  renderer.SetViewGlyphTables(bitmapBuilt.data(), outlineBuilt.data(), font);
  ASSERT_TRUE(renderer.CreateForBitmap(dib.GetDC(), PFD_TYPE_RGBA, kPictureFlags));
  EXPECT_EQ(renderer.Init(), 1);
  EXPECT_TRUE(renderer.IsGlyphBuilt(false, 'A'));
  EXPECT_TRUE(renderer.IsGlyphBuilt(false, 0x00B0));
  EXPECT_FALSE(renderer.IsGlyphBuilt(false, 'B'));
  EXPECT_TRUE(renderer.IsGlyphBuilt(true, '7'));
  EXPECT_FALSE(renderer.IsGlyphBuilt(true, 'A'));
  // A glyph's list name is the base plus its character code. This is checked before Destroy, since
  // OpenGL can answer only while the context is current.
  EXPECT_TRUE(glIsList(renderer.GetBitmapGlyphBase() + 'A'));
  renderer.Destroy();
  EXPECT_EQ(renderer.GetContext(), nullptr);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

}  // namespace
