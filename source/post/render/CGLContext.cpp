// Bitmap contexts and the view picture renderer; see CGLContext.h.
#include "post/render/CGLContext.h"

#include <cmath>
#include <cstring>

#include "hostapi/IHostApp.h"
#include "post/core/App.h"
#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/render/ModelView.h"
#include "post/render/PlotColours.h"

namespace {

// Replays an OpenGL feedback buffer at another size, into a device context whose pixel format,
// palette, rendering context and glyph lists are managed here too. CreateForBitmap must succeed
// first; RenderTo then makes the context current, sets the GL state and hands the buffer to
// Render. Render walks the buffer group by group, turning the captured window coordinates back
// into object space so that the new viewport rescales them. The stored matrices and the view's
// viewport must be those of the capture. The map and the colour bar are drawn last, over the
// replayed groups.
constexpr int kPaletteEntries = 256;
constexpr LONG kBackgroundToggle = 68;
// Window x, y and z followed by four colour components, so a line record takes 1 + 2 * 7 = 15
// floats and a triangle 2 + 3 * 7 = 23.
constexpr int kVertexFloats = 7;
// The two background triangles of group 0 after the first one's count.
constexpr int kBackgroundSkip = 44;
constexpr int kMarkedColumn = 1240;

// Extracts one colour channel from a palette index and widens it through the table for its bit
// count. With red at shift 0, green at 3 and blue at 6, index 229 (binary 11100101) gives red
// level 5, green level 4 and blue level 3. Channels that are not 1 to 3 bits wide come out as 0.
BYTE Ramp(int index, int bits, int shift) {
  const int value = index >> shift;
  switch (bits) {
    case 1: return CGLContext::kOneBitRamp[value & 1];
    case 2: return CGLContext::kTwoBitRamp[value & 3];
    case 3: return CGLContext::kThreeBitRamp[value & 7];
    default: return 0;
  }
}

// Saves both matrix stacks for a block and leaves GL_MODELVIEW as the current mode on exit,
// whatever the block selected. The viewport is not saved. OpenGL guarantees a projection stack
// only two deep, so these scopes should not be nested.
struct SMatrixScope {
  SMatrixScope() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
  }
  ~SMatrixScope() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
  }
};

}  // namespace

const std::array<PALETTEENTRY, 20> CGLContext::kSystemColors = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};

// The view is borrowed: Destroy never deletes it. A glyph's flag stays 0 until its display list
// has really been made.
CGLContext::CGLContext(CModelView* view)
    : m_bitmapBuilt(kGlyphRange, 0), m_outlineBuilt(kGlyphRange, 0), m_view(view) {}

CGLContext::~CGLContext() { Destroy(); }

// Neither body changes its argument, so the pixel format request goes on as filled in and a colour
// index palette keeps its zeroed entries.
int32_t CGLContext::AdjustPixelFormat(DWORD, PIXELFORMATDESCRIPTOR*) { return 0; }
int32_t CGLContext::FillIndexPalette(LOGPALETTE*) { return 0; }

// Both tables are kept as pointers and read later by BuildGlyphLists, so they must hold
// kGlyphRange entries and outlive that call; the font is copied. Call this before Init, or no
// glyph passes the test there.
void CGLContext::SetViewGlyphTables(const uint8_t* bitmapBuilt, const uint8_t* outlineBuilt, const LOGFONTW& font) {
  m_viewBitmapBuilt = bitmapBuilt;
  m_viewOutlineBuilt = outlineBuilt;
  m_textFont = font;
}

// The bitmap must already be selected into `dc`, since its depth decides the colour bits
// requested. The pixel format has to be set before the palette is made, which reads it back, and
// before the context, which is created for it. On false the object may already hold a palette;
// Destroy releases it.
bool CGLContext::CreateForBitmap(HDC dc, BYTE pixelType, DWORD flags) {
  m_dc = dc;
  BITMAP bitmap{};
  GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bitmap, &bitmap);
  PIXELFORMATDESCRIPTOR pfd;
  pfd.dwFlags = flags;
  pfd.iPixelType = pixelType;
  pfd.cColorBits = static_cast<BYTE>(bitmap.bmBitsPixel);
  pfd.cDepthBits = 32;
  pfd.iLayerType = PFD_MAIN_PLANE;
  AdjustPixelFormat(0, &pfd);
  // Set before CreateRGBPalette, which tests it, and also what makes Destroy leave the caller's DC
  // undeleted.
  m_bitmapTarget = 1;
  m_doubleBuffered = 0;
  const int format = ChoosePixelFormat(dc, &pfd);
  if (format == 0 || SetPixelFormat(dc, format, &pfd) == FALSE) return false;
  CreateRGBPalette();
  m_context = wglCreateContext(dc);
  return m_context != nullptr;
}

// False means that the format needs no palette, not that something failed. An RGBA format gets one
// when it asks for it, or when the target is an 8-bit bitmap; a colour index format gets one
// regardless.
bool CGLContext::CreateRGBPalette() {
  PIXELFORMATDESCRIPTOR pfd;
  DescribePixelFormat(m_dc, GetPixelFormat(m_dc), sizeof pfd, &pfd);
  const bool rgba = pfd.iPixelType == PFD_TYPE_RGBA;
  if ((pfd.dwFlags & PFD_NEED_PALETTE) == 0 && rgba && !(m_bitmapTarget != 0 && pfd.cColorBits == 8)) return false;
  // LOGPALETTE already contains one entry, hence the 255 extra. Zeroing leaves unused entries
  // black.
  std::vector<BYTE> storage(sizeof(LOGPALETTE) + (kPaletteEntries - 1) * sizeof(PALETTEENTRY), 0);
  auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = kPaletteEntries;
  if (rgba) {
    // A 4-bit format fills 16 entries; from 8 bits upwards all 256 are filled.
    const int entries = pfd.cColorBits >= 8 ? kPaletteEntries : 1 << pfd.cColorBits;
    for (int i = 0; i < entries; ++i) {
      logical->palPalEntry[i] = PALETTEENTRY{Ramp(i, pfd.cRedBits, pfd.cRedShift),
                                             Ramp(i, pfd.cGreenBits, pfd.cGreenShift),
                                             Ramp(i, pfd.cBlueBits, pfd.cBlueShift), 0};
    }
    const bool layout332 = pfd.cColorBits == 8 && pfd.cRedBits == 3 && pfd.cRedShift == 0 && pfd.cGreenBits == 3 &&
                           pfd.cGreenShift == 3 && pfd.cBlueBits == 2 && pfd.cBlueShift == 6;
    // Only for this exact channel layout are the slots known, so only then do twelve of the ramp
    // colours give way to system colours 1 to 12.
    if (layout332) {
      for (int k = 1; k <= 12; ++k) logical->palPalEntry[kSystemColorSlots[k]] = kSystemColors[k];
    }
  } else {
    FillIndexPalette(logical);
  }
  if (m_palette != nullptr) DeleteObject(m_palette);
  m_palette = CreatePalette(logical);
  // A bitmap's palette is only created; selecting and realizing it is for a DC that owns a display
  // palette, as in MakeCurrent.
  if (m_bitmapTarget != 0) return true;
  m_previousPalette = SelectPalette(m_dc, m_palette, FALSE);
  RealizePalette(m_dc);
  return true;
}

void CGLContext::MakeCurrent() {
  if (m_palette != nullptr && m_bitmapTarget == 0) {
    SelectPalette(m_dc, m_palette, FALSE);
    RealizePalette(m_dc);
  }
  // Rebinding is skipped when the context is already current, which makes repeated calls cheap.
  if (wglGetCurrentContext() != m_context) wglMakeCurrent(m_dc, m_context);
}

int32_t CGLContext::Init() {
  MakeCurrent();
  return InitGL();
}

int32_t CGLContext::RenderTo(const float* buffer, int32_t count, int32_t width, int32_t height) {
  Init();
  MakeCurrent();
  Render(buffer, count, width, height);
  // GL and GDI queue their work separately, so both are flushed before the caller reads the
  // bitmap's pixels.
  glFlush();
  GdiFlush();
  if (m_doubleBuffered != 0) {
    SwapBuffers(m_dc);
    GdiFlush();
  }
  return 1;
}

// Makes lists only for the characters the view itself has built, instead of the whole range. The
// context must be current. Character c gets list base + c, so text codes can serve directly as
// list offsets; a base of 0 means that glGenLists failed, and that kind is skipped.
void CGLContext::BuildGlyphLists() {
  HFONT font = CreateFontIndirectW(&m_textFont);
  HGDIOBJ previous = font != nullptr ? SelectObject(m_dc, font) : nullptr;
  m_bitmapGlyphBase = glGenLists(kGlyphRange);
  m_outlineGlyphBase = glGenLists(kGlyphRange);
  for (int c = 0; c < kGlyphRange; ++c) {
    const DWORD code = static_cast<DWORD>(c);
    if (m_bitmapGlyphBase != 0 && m_viewBitmapBuilt != nullptr && m_viewBitmapBuilt[c] != 0) {
      // A failed bitmap glyph is tried once more before its flag is left at 0.
      const bool built = wglUseFontBitmapsW(m_dc, code, 1, m_bitmapGlyphBase + code) != FALSE ||
                         wglUseFontBitmapsW(m_dc, code, 1, m_bitmapGlyphBase + code) != FALSE;
      if (built) m_bitmapBuilt[c] = 1;
    }
    if (m_outlineGlyphBase != 0 && m_viewOutlineBuilt != nullptr && m_viewOutlineBuilt[c] != 0) {
      GLYPHMETRICSFLOAT metrics{};
      if (wglUseFontOutlinesW(m_dc, code, 1, m_outlineGlyphBase + code, 0.0f, 0.2f, WGL_FONT_POLYGONS, &metrics)) {
        m_outlineBuilt[c] = 1;
      }
    }
  }
  // The old font goes back first because a font must not be deleted while selected. The finished
  // lists no longer need it.
  if (previous != nullptr) SelectObject(m_dc, previous);
  if (font != nullptr) DeleteObject(font);
}

// Needs this object's context current, as list names belong to it. The flags are cleared with the
// lists so that none claims a glyph that is gone.
void CGLContext::DeleteGlyphLists() {
  if (m_bitmapGlyphBase != 0) glDeleteLists(m_bitmapGlyphBase, kGlyphRange);
  if (m_outlineGlyphBase != 0) glDeleteLists(m_outlineGlyphBase, kGlyphRange);
  m_bitmapGlyphBase = 0;
  m_outlineGlyphBase = 0;
  std::fill(m_bitmapBuilt.begin(), m_bitmapBuilt.end(), 0);
  std::fill(m_outlineBuilt.begin(), m_outlineBuilt.end(), 0);
}

// Can be called again without effect, as each handle is cleared once released. The palette is
// deselected before it is deleted, and the DC goes last because the steps before it still use it.
void CGLContext::Destroy() {
  if (m_previousPalette != nullptr) SelectPalette(m_dc, m_previousPalette, FALSE);
  m_previousPalette = nullptr;
  if (m_palette != nullptr) DeleteObject(m_palette);
  m_palette = nullptr;
  if (m_context != nullptr) {
    if (m_bitmapGlyphBase != 0 || m_outlineGlyphBase != 0) {
      // Lists can be deleted only through their own context. The palette is null by now, so this
      // call no longer touches it.
      MakeCurrent();
      DeleteGlyphLists();
    }
    if (wglGetCurrentContext() == m_context) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(m_context);
    m_context = nullptr;
  }
  if (m_dc != nullptr && m_bitmapTarget == 0) DeleteDC(m_dc);
  m_dc = nullptr;
}

// ---- the view picture ----

int32_t CViewPictureRenderer::InitGL() {
  glEnable(GL_DEPTH_TEST);
  glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
  glDisable(GL_CULL_FACE);
  glShadeModel(GL_FLAT);
  glEnable(GL_BLEND);
  // Uses the alpha that each replayed vertex carries, and line and point smoothing also depend on
  // this blending.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_POINT_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  if (m_view != nullptr) BuildGlyphLists();
  return 1;
}

// Modes: 1 draws only group 0's two background polygons (with the
// background flag); 2 draws the rest of group 0 without them; 0 draws the
// group whole. The first replay that is not of mode 1 records where each
// group starts, so later replays start there.
void CViewPictureRenderer::ReplayFeedbackGroup(int group, int mode, bool backgroundFlag) {
  const float* buffer = m_buffer;
  const int32_t count = m_count;
  if (buffer == nullptr || count < 1) return;
  int32_t pos = 0;
  bool inGroup = false;
  // Mode 1 builds no index. In the pass that does, the marker that ends the wanted group is stored
  // before the return: replaying group 1 of a stream 0, 1, 2, 3 indexes 0, 1 and 2. Group 3 is
  // then missing from the index and is searched for from the start.
  const bool indexing = m_groupIndex.empty() && mode != 1;
  if (!m_groupIndex.empty()) {
    auto found = m_groupIndex.find(group);
    if (found != m_groupIndex.end()) {
      pos = found->second;
      inGroup = true;
    }
  }
  // Without the flag there is no background to draw, and mode 2 then skips nothing.
  if (group == 0 && mode == 1 && !backgroundFlag) return;
  bool drew = inGroup;
  int backgroundPolygons = 0;
  bool backgroundSkipped = false;
  // Undoes the captured projection with the view's own viewport, not the picture's, to recover the
  // object-space point; the current matrices and viewport then project it at the new size.
  const auto vertex = [&](int32_t at) {
    GLdouble object[3];
    gluUnProject(buffer[at], buffer[at + 1], buffer[at + 2], m_modelView, m_projection, m_viewViewport, &object[0],
                 &object[1], &object[2]);
    glColor4fv(buffer + at + 3);
    glVertex3dv(object);
  };
  while (pos < count) {
    const auto token = static_cast<GLint>(buffer[pos]);
    if (token == GL_PASS_THROUGH_TOKEN) {
      // A record cut off by the end of the buffer ends the replay; the same check guards each
      // record type below.
      if (pos + 2 > count) return;
      const int g = static_cast<int>(buffer[pos + 1]);
      pos += 2;
      if (indexing) m_groupIndex[g] = pos;
      if (g == group) {
        inGroup = drew = true;
      } else if (drew && !m_groupIndex.empty()) {
        return;
      } else {
        inGroup = false;
      }
      continue;
    }
    // Bitmap and pixel operations leave only their raster position in the buffer, so they are
    // replayed as single points.
    const bool pointLike = token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                           token == GL_COPY_PIXEL_TOKEN;
    const bool line = token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN;
    if (pointLike || line) {
      const int32_t vertices = pointLike ? 1 : 2;
      if (pos + 1 + vertices * kVertexFloats > count) return;
      if (inGroup) {
        glBegin(pointLike ? GL_POINTS : GL_LINES);
        for (int v = 0; v < vertices; ++v) vertex(pos + 1 + v * kVertexFloats);
        glEnd();
      }
      pos += 1 + vertices * kVertexFloats;
      continue;
    }
    if (token != GL_POLYGON_TOKEN) {
      ++pos;  // unknown values are skipped one by one
      continue;
    }
    if (pos + 2 > count) return;
    const auto n = static_cast<int32_t>(buffer[pos + 1]);
    // Computed in 64 bits because a corrupt count times 7 could overflow 32 bits and pass the
    // test.
    if (n < 0 || static_cast<int64_t>(pos) + 2 + static_cast<int64_t>(n) * kVertexFloats > count) return;
    const int32_t first = pos + 2;
    pos = first + n * kVertexFloats;
    if (!inGroup || n == 0) continue;
    if (group == 0 && backgroundFlag) {
      if (mode == 1) {
        // The background must not write depth, or it could hide what is drawn after it.
        if (++backgroundPolygons == 1) glDepthMask(GL_FALSE);
      } else if (!backgroundSkipped) {
        backgroundSkipped = true;
        if (first + kBackgroundSkip > count) return;
        // Two triangles take 2 * 23 = 46 floats. `first` is already past the token and count of
        // the first one, so 44 more lead to the record after the second.
        pos = first + kBackgroundSkip;
        continue;
      }
    }
    glBegin(GL_POLYGON);
    for (int v = 0; v < n; ++v) {
      const int32_t at = first + v * kVertexFloats;
      // Only writes a journal line when a polygon vertex's window x truncates to this value; the
      // drawing is unaffected.
      if (static_cast<int>(buffer[at]) == kMarkedColumn) PostJournal("1240 in tgl(%d)\n", backgroundPolygons);
      vertex(at);
    }
    glEnd();
    if (mode == 1 && group == 0 && backgroundFlag && backgroundPolygons == 2) {
      glDepthMask(GL_TRUE);
      return;
    }
  }
}

// Finds the largest area with the view's proportions that fits the picture. A view of 800 x 600 in
// a 1000 x 1000 picture gives 1000 x 750, placed at the bottom left, so the spare 250 rows are at
// the top. A zero view side counts as 1 to avoid dividing by zero.
void CViewPictureRenderer::FitOutputViewport(int32_t width, int32_t height) {
  const double w0 = m_viewViewport[2] > 0 ? m_viewViewport[2] : 1;
  const double h0 = m_viewViewport[3] > 0 ? m_viewViewport[3] : 1;
  int32_t outWidth = width;
  int32_t outHeight = height;
  if (height / h0 < width / w0) {
    outWidth = static_cast<int32_t>(w0 * height / h0);
  } else {
    outHeight = static_cast<int32_t>(h0 * width / w0);
  }
  m_outputViewport[0] = 0;
  m_outputViewport[1] = 0;
  m_outputViewport[2] = outWidth;
  m_outputViewport[3] = outHeight;
  glViewport(0, 0, outWidth, outHeight);
  glDepthRange(0.0, 1.0);
}

// The host's background toggle; a host without display preferences keeps
// its background.
bool CViewPictureRenderer::HostBackgroundToggle() const {
  VARIANT_BOOL on = VARIANT_TRUE;
  IHostApp* app = theApp.hostApp();
  if (app == nullptr || FAILED(app->GetUserPreferenceToggle(kBackgroundToggle, &on))) return true;
  return on != VARIANT_FALSE;
}

bool CViewPictureRenderer::ResultsLoaded() const { return m_doc != nullptr && m_doc->AreResultsLoaded(); }

int32_t CViewPictureRenderer::Render(const float* buffer, int32_t count, int32_t width, int32_t height) {
  m_buffer = buffer;
  m_count = count;
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(m_projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(m_modelView);
  FitOutputViewport(width, height);
  if (m_view != nullptr) {
    const bool background = HostBackgroundToggle();
    // With the toggle on, the clear colour set by InitGL stays and the background polygons cover
    // it; otherwise the user's colour fills the picture.
    if (!background) {
      float rgb[3];
      ColorRefToRGB(m_userBackground, rgb);
      glClearColor(rgb[0], rgb[1], rgb[2], 1.0f);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    // The order sets what covers what: background, group 1 without line smoothing, the rest of
    // group 0, then group 2. Group 3, the map and the overlays follow with the depth test off, so
    // they land on top whatever their depth.
    ReplayFeedbackGroup(0, 1, background);
    glShadeModel(GL_FLAT);
    glDisable(GL_LINE_SMOOTH);
    ReplayFeedbackGroup(1, 0, background);
    glShadeModel(GL_SMOOTH);
    ReplayFeedbackGroup(0, 2, background);
    glEnable(GL_LINE_SMOOTH);
    glShadeModel(GL_FLAT);
    ReplayFeedbackGroup(2, 0, background);
    glDisable(GL_DEPTH_TEST);
    ReplayFeedbackGroup(3, 0, background);
    if (ResultsLoaded()) DrawMapView();
    DrawWindowOverlays();
    glEnable(GL_DEPTH_TEST);
    // The index holds offsets into this buffer and would mislead the replay of another one. It is
    // cleared only now because the map replays group 5 through it.
    m_groupIndex.clear();
  }
  glDepthRange(0.0, 1.0);
  glFlush();
  return 1;
}

// Group 4 (the live view's window-space overlays) is not replayed: the
// colour bar and the captions are drawn anew at the picture's size.
void CViewPictureRenderer::DrawWindowOverlays() {
  const SMatrixScope keep;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit is one picture pixel, with the origin at the bottom left.
  gluOrtho2D(0, m_outputViewport[2], 0, m_outputViewport[3]);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (!ResultsLoaded()) return;
  DrawColorBar();
}

// The view's colour bar at its place in the picture. The picture's
// context has glyph lists of its own, so the text goes through lists made
// for each text.
void CViewPictureRenderer::DrawColorBar() {
  if (m_view == nullptr || m_view->m_colorBarShown == 0) return;
  CColorBar& bar = m_view->m_colorBar;
  // The bar belongs to the live view, so its text mode is borrowed for this draw and put back
  // afterwards.
  const uint8_t immediate = bar.immediateText;
  bar.immediateText = 1;
  glPushMatrix();
  // The bar's top counts down from the upper edge while y grows upwards: in a picture 750 high, a
  // top of 40 becomes y = 710.
  glTranslatef(static_cast<float>(bar.left), static_cast<float>(m_outputViewport[3] - bar.top), 0.0f);
  bar.Draw(m_view, m_doc, m_outputViewport, m_bitmapGlyphBase);
  glPopMatrix();
  bar.immediateText = immediate;
}

// Draws the small map in the upper right corner, but only when part of the model's box falls
// outside the picture. It relies on Render having turned the depth test off.
void CViewPictureRenderer::DrawMapView() {
  const SPictureMapView& map = m_mapView;
  if (!map.on || map.width < 1 || map.height < 1) return;
  const GLint* out = m_outputViewport;
  bool cornerOutside = false;
  for (int corner = 0; corner < 8 && !cornerOutside; ++corner) {
    GLdouble wx = 0, wy = 0, wz = 0;
    // Each bit of `corner` picks the low or high end of one axis: corner 5 (binary 101) takes
    // box[1], box[2] and box[5]. One corner outside is enough to end the loop.
    gluProject(map.box[(corner & 1) ? 1 : 0], map.box[(corner & 2) ? 3 : 2], map.box[(corner & 4) ? 5 : 4],
               m_modelView, m_projection, out, &wx, &wy, &wz);
    cornerOutside = wx < out[0] || wy < out[1] || wx > out[0] + out[2] || wy > out[1] + out[3];
  }
  if (!cornerOutside) return;
  // The translation alone of the view's model view.
  double translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, m_modelView[12], m_modelView[13], m_modelView[14], 1};
  GLdouble x1 = 0, y1 = 0, x2 = 0, y2 = 0, z = 0;
  // The picture's top left and bottom right corners on the near plane, taken back without the
  // view's rotation, so the visible area is a rectangle along the axes.
  gluUnProject(out[0], out[3], 0.0, translation, m_projection, out, &x1, &y1, &z);
  gluUnProject(out[2], out[1], 0.0, translation, m_projection, out, &x2, &y2, &z);
  const SMatrixScope keep;
  const GLint mapX = out[2] - map.width;
  const GLint mapY = out[3] - map.height;
  glViewport(mapX, mapY, map.width, map.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor4fv(map.background);
  // With both matrices at identity, -1 to 1 spans the map's viewport exactly.
  glRectf(-1, -1, 1, 1);
  glColor4fv(map.frame);
  glBegin(GL_LINE_LOOP);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  // Group 5 keeps its original pixel size, pinned to the upper right corner. For a view of 800 x
  // 600 and a picture of 1000 x 750 the viewport starts at 200, 150, so a point at x = 790 lands
  // at 990, still 10 pixels from the right edge.
  glViewport(out[2] - m_viewViewport[2], out[3] - m_viewViewport[3], m_viewViewport[2], m_viewViewport[3]);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(m_projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(m_modelView);
  ReplayFeedbackGroup(5, 0, false);
  glViewport(mapX, mapY, map.width, map.height);
  const double cx = (map.box[0] + map.box[1]) / 2;
  const double cy = (map.box[2] + map.box[3]) / 2;
  const double s = 0.71 * map.mapSize;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(cx - s, cx + s, cy - s, cy + s, map.depth, -map.depth);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(translation);
  glColor4fv(map.visibleArea);
  glBegin(GL_LINES);
  // The first corner is repeated at the end so that four separate segments close the rectangle.
  const double corners[5][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
  for (int i = 0; i < 4; ++i) {
    glVertex2d(corners[i][0], corners[i][1]);
    glVertex2d(corners[i + 1][0], corners[i + 1][1]);
  }
  // Estimates the rectangle's diagonal in map pixels. On a 100 x 100 map with s = 71 the scale is
  // about 141.4 / 142, so a diagonal of 15 units gives 14.9; at 20 or less, two long lines
  // crossing at its centre mark the spot.
  const double diagonal = std::hypot(x2 - x1, y2 - y1) * std::hypot(map.width, map.height) / (2 * s);
  if (diagonal <= 20) {
    const double mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
    glVertex2d(-1000, my);
    glVertex2d(1000, my);
    glVertex2d(mx, -1000);
    glVertex2d(mx, 1000);
  }
  glEnd();
  // SMatrixScope restores only the matrices, and the overlays drawn next expect the full output
  // viewport.
  glViewport(out[0], out[1], out[2], out[3]);
}

// Draws just the domain's box in red with the stored matrices, without needing a feedback buffer.
// Without a document the box stays all zero and its edges collapse to a point.
int32_t CViewPictureRenderer::DrawDomainBox(int32_t width, int32_t height) {
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(m_projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(m_modelView);
  FitOutputViewport(width, height);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  double box[6] = {0, 0, 0, 0, 0, 0};
  if (m_doc != nullptr) m_doc->GetDomainBox(box);
  glColor3f(1.0f, 0.0f, 0.0f);
  glBegin(GL_LINES);
  for (int edge = 0; edge < 12; ++edge) {
    // Four edges along each axis, at the four corners of the other two.
    const int axis = edge / 4;
    // Edge 5 runs along axis 1, so a = 2 and b = 0: it lies at box[5] on axis 2 and box[0] on axis
    // 0, and goes from box[2] to box[3].
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    double from[3], to[3];
    from[a] = to[a] = box[2 * a + (edge & 1)];
    from[b] = to[b] = box[2 * b + ((edge >> 1) & 1)];
    from[axis] = box[2 * axis];
    to[axis] = box[2 * axis + 1];
    glVertex3dv(from);
    glVertex3dv(to);
  }
  glEnd();
  glFlush();
  return 1;
}
