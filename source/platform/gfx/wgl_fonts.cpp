// Glyph display lists from FreeType: bitmaps for raster text and outlines
// (lines, or polygons filled through the GLU tessellator) for model text.
// The face is DejaVu: Sans, Sans Mono for fixed-pitch or typewriter faces,
// each in its bold and oblique forms.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gfx/gdi_drawing.h"
#include "platform/gfx/gfx_objects.h"
#include "platform/win/lasterror.h"

namespace qv::gfx::detail {
namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";
constexpr BYTE kFixedPitch = 1;
constexpr LONG kBoldWeight = 600;
constexpr int kDefaultPixelHeight = 16;

std::mutex FontLock;  // one FreeType library per module, used by one thread at a time

// The module's FreeType library and the faces read so far: open once read
// (a view asks for glyphs one at a time), closed when the module unloads.
// Used under FontLock only.
struct SFontCache {
  FT_Library library = nullptr;
  std::map<std::string, FT_Face> faces;
  SFontCache() {
    // A failed start leaves the pointer null; the CFace constructor tests for that before it asks
    // for a face.
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~SFontCache() {
    // Faces go before the library: FT_Done_FreeType also destroys the faces that belong to it, so
    // a FT_Done_Face after it would touch freed memory.
    for (auto& [file, face] : faces) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
  SFontCache(const SFontCache&) = delete;
  SFontCache& operator=(const SFontCache&) = delete;
};

// The cache is built on the first call, so FreeType does not start until some text is wanted.
SFontCache& Fonts() {
  static SFontCache cache;
  return cache;
}

FT_Library Library() { return Fonts().library; }

// The low two bits of lfPitchAndFamily hold the pitch. The name tests are case-sensitive substring
// matches, so "Courier New" counts as fixed even when the pitch bits say nothing.
bool Monospaced(const LOGFONTW& font) {
  const std::wstring face(font.lfFaceName);
  return (font.lfPitchAndFamily & 3) == kFixedPitch || face.find(L"Courier") != std::wstring::npos ||
         face.find(L"Mono") != std::wstring::npos || face.find(L"Console") != std::wstring::npos;
}

// Weight 700 with italic set and a fixed pitch gives "DejaVuSansMono-BoldOblique.ttf"; weight 400
// upright gives plain "DejaVuSans.ttf", without the hyphen.
std::string FontFile(const LOGFONTW& font) {
  std::string name = Monospaced(font) ? "DejaVuSansMono" : "DejaVuSans";
  const bool bold = font.lfWeight >= kBoldWeight;
  const bool italic = font.lfItalic != 0;
  if (bold || italic) name += "-";
  if (bold) name += "Bold";
  if (italic) name += "Oblique";
  return kFontFolder + name + ".ttf";
}

// The cache owns the returned face, so callers must not close it. A file that fails to open is not
// remembered, and the next request tries it again.
FT_Face OpenFace(const std::string& file) {
  std::map<std::string, FT_Face>& faces = Fonts().faces;
  auto found = faces.find(file);
  if (found != faces.end()) return found->second;
  FT_Face face = nullptr;
  if (FT_New_Face(Library(), file.c_str(), 0, &face) != 0) return nullptr;
  faces.emplace(file, face);
  return face;
}

// The face of the context's selected font (or the default).
class CFace {
 public:
  // A dead context or a missing library leaves m_face null, which callers must check. With no font
  // selected, the all-zero LOGFONTW picks the upright proportional face and height 0, which
  // SizeForPixels turns into the default height.
  explicit CFace(HDC dc) {
    SDc* d = LiveDc(dc);
    if (d == nullptr || Library() == nullptr) return;
    const LOGFONTW font = d->font != nullptr ? d->font->font : LOGFONTW{};
    m_face = OpenFace(FontFile(font));
    m_height = font.lfHeight;
  }
  FT_Face get() const { return m_face; }
  // Negative heights name the character height, positive ones the cell.
  bool SizeForPixels() {
    if (m_face == nullptr) return false;
    int pixels = m_height < 0 ? -m_height : m_height;
    if (pixels == 0) pixels = kDefaultPixelHeight;
    if (m_height > 0) {
      // The descender is negative, so the subtraction adds both parts. With ascender 950,
      // descender -250 and 1000 units per em the cell is 1.2 ems, and a height of 24 becomes 20
      // pixels per em. The lower limit of 1 keeps a tiny height from rounding to 0.
      const double cell = static_cast<double>(m_face->ascender - m_face->descender) / m_face->units_per_EM;
      pixels = std::max(1, static_cast<int>(std::lround(pixels / cell)));
    }
    return FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(pixels)) == 0;
  }

 private:
  FT_Face m_face = nullptr;
  LONG m_height = 0;
};

// A FreeType mono bitmap, top row first, as OpenGL wants it: bottom row
// first, whole bytes.
std::vector<GLubyte> BottomUpRows(const FT_Bitmap& bitmap) {
  // One bit per pixel, rounded up to whole bytes: 10 pixels take 2 bytes.
  const int rowBytes = static_cast<int>((bitmap.width + 7) / 8);
  std::vector<GLubyte> rows(static_cast<size_t>(rowBytes) * bitmap.rows);
  for (unsigned r = 0; r < bitmap.rows; ++r) {
    // The source is stepped by pitch, which may exceed rowBytes, while the copy is packed tightly.
    // Of three rows, row 0 lands in slot 2 and row 2 in slot 0.
    const unsigned char* in = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
    std::copy(in, in + rowBytes, rows.begin() + static_cast<ptrdiff_t>(bitmap.rows - 1 - r) * rowBytes);
  }
  return rows;
}

// The glyph is loaded before the list is opened, so a failed load leaves the list untouched. A
// character the face lacks is no failure: FreeType loads the face's missing-glyph shape instead.
bool CompileBitmapGlyph(FT_Face face, DWORD code, GLuint list) {
  if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) return false;
  const FT_GlyphSlot g = face->glyph;
  const std::vector<GLubyte> rows = BottomUpRows(g->bitmap);
  // FreeType advances are in 1/64 pixel: 576 means 9 pixels.
  const GLfloat advance = static_cast<GLfloat>(g->advance.x) / 64.0f;
  glNewList(list, GL_COMPILE);
  // The origin is measured from the bitmap's lower left corner. With 10 rows and bitmap_top 8 it
  // is 2, putting two rows below the baseline; a bitmap_left of 1 gives -1 and shifts the image
  // right by one. A space has no rows, yet the call must still be made because it moves the raster
  // position. The list keeps its own copy of the bits, so the vector may die afterwards.
  glBitmap(static_cast<GLsizei>(g->bitmap.width), static_cast<GLsizei>(g->bitmap.rows),
           static_cast<GLfloat>(-g->bitmap_left), static_cast<GLfloat>(static_cast<int>(g->bitmap.rows) - g->bitmap_top),
           advance, 0.0f, rows.empty() ? nullptr : rows.data());
  glEndList();
  return true;
}

// ---- outlines ----

struct SContour {
  std::vector<double> xy;  // x0 y0 x1 y1 ... in ems
};

// Collects an outline while FT_Outline_Decompose walks it. The callbacks get it through their user
// pointer; lastX and lastY hold the current pen position, from which the next curve starts.
struct SFlattener {
  std::vector<SContour> contours;
  double scale = 1.0;  // font units to ems
  double deviation = 0.0;
  double lastX = 0.0;
  double lastY = 0.0;

  // Needs an open contour. Decompose calls MoveTo at the start of each contour, which provides
  // one.
  void Point(double x, double y) {
    contours.back().xy.push_back(x);
    contours.back().xy.push_back(y);
    lastX = x;
    lastY = y;
  }
  // The number of segments for a curve whose control polygon is `chord` long, growing with the
  // square root of chord over deviation. Chord 0.3 and deviation 0.01 give sqrt(3.75) * 2 = 3.87,
  // so 4 segments. A deviation of zero or less would break the division and takes a fixed 8.
  int Steps(double chord) const {
    if (deviation <= 0.0) return 8;
    return std::clamp(static_cast<int>(std::ceil(std::sqrt(chord / (8.0 * deviation)) * 2.0)), 1, 64);
  }
};

SFlattener* Of(void* user) { return static_cast<SFlattener*>(user); }

// Like the other callbacks it returns 0, since a nonzero result would stop the decomposition.
int MoveTo(const FT_Vector* to, void* user) {
  SFlattener* f = Of(user);
  f->contours.emplace_back();
  f->Point(to->x * f->scale, to->y * f->scale);
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  SFlattener* f = Of(user);
  f->Point(to->x * f->scale, to->y * f->scale);
  return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  SFlattener* f = Of(user);
  // The start is copied first because Point overwrites lastX and lastY inside the loop.
  const double x0 = f->lastX, y0 = f->lastY;
  const double cx = control->x * f->scale, cy = control->y * f->scale;
  const double x1 = to->x * f->scale, y1 = to->y * f->scale;
  const int n = f->Steps(std::hypot(cx - x0, cy - y0) + std::hypot(x1 - cx, y1 - cy));
  // Counting starts at 1 as the start point is already stored; at i = n, t is 1 and the last point
  // falls on the curve's end.
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1.0 - t;
    f->Point(u * u * x0 + 2 * u * t * cx + t * t * x1, u * u * y0 + 2 * u * t * cy + t * t * y1);
  }
  return 0;
}

// Same scheme as ConicTo with the cubic Bezier weights; the length estimate covers the three legs
// of the control polygon.
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  SFlattener* f = Of(user);
  const double x0 = f->lastX, y0 = f->lastY;
  const double ax = c1->x * f->scale, ay = c1->y * f->scale;
  const double bx = c2->x * f->scale, by = c2->y * f->scale;
  const double x1 = to->x * f->scale, y1 = to->y * f->scale;
  const int n = f->Steps(std::hypot(ax - x0, ay - y0) + std::hypot(bx - ax, by - ay) + std::hypot(x1 - bx, y1 - by));
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1.0 - t;
    f->Point(u * u * u * x0 + 3 * u * u * t * ax + 3 * u * t * t * bx + t * t * t * x1,
             u * u * u * y0 + 3 * u * u * t * ay + 3 * u * t * t * by + t * t * t * y1);
  }
  return 0;
}

// Vertices the tessellator is handed must live until the polygon ends.
struct STessVertices {
  std::deque<std::array<GLdouble, 3>> points;
  GLdouble* Add(double x, double y, double z) {
    points.push_back({x, y, z});
    return points.back().data();
  }
};

// These callbacks run while CompileOutlineGlyph has a list open, so their GL calls are recorded in
// that glyph's list.
void TessBegin(GLenum type) { glBegin(type); }
void TessVertex(void* v) { glVertex3dv(static_cast<const GLdouble*>(v)); }
void TessEnd() { glEnd(); }
// GLU calls this where contour edges cross or vertices merge and a new vertex is needed. The
// coordinates must be copied, as GLU's array is not kept after the call; the copy joins the
// vertices of the same polygon.
void TessCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* user) {
  *out = static_cast<STessVertices*>(user)->Add(coords[0], coords[1], coords[2]);
}

using TessCallback = void (*)();

void FillFace(GLUtesselator* tess, const std::vector<SContour>& contours, double z, bool back) {
  STessVertices vertices;
  // Under the nonzero rule an inner contour running opposite to the outer one leaves a hole, while
  // overlapping parts that run the same way stay filled.
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
  // The normal sets the winding of the triangles: they run counter-clockwise seen from the side it
  // points to, so the back face is wound to face away from the front.
  gluTessNormal(tess, 0.0, 0.0, back ? -1.0 : 1.0);
  // The vertex store travels as polygon data, which the COMBINE_DATA callback receives as its user
  // pointer.
  gluTessBeginPolygon(tess, &vertices);
  for (const SContour& c : contours) {
    gluTessBeginContour(tess);
    for (size_t i = 0; i + 1 < c.xy.size(); i += 2) {
      GLdouble* v = vertices.Add(c.xy[i], c.xy[i + 1], z);
      // The vertex is passed twice: as the position to tessellate and as the data TessVertex is
      // given back.
      gluTessVertex(tess, v, v);
    }
    gluTessEndContour(tess);
  }
  gluTessEndPolygon(tess);
}

void DrawSides(const std::vector<SContour>& contours, double depth) {
  for (const SContour& c : contours) {
    glBegin(GL_QUAD_STRIP);
    for (size_t i = 0; i + 1 < c.xy.size(); i += 2) {
      glVertex3d(c.xy[i], c.xy[i + 1], 0.0);
      glVertex3d(c.xy[i], c.xy[i + 1], -depth);
    }
    // Repeating the first pair closes the band. Four points give five pairs, hence four quads.
    if (c.xy.size() >= 2) {
      glVertex3d(c.xy[0], c.xy[1], 0.0);
      glVertex3d(c.xy[0], c.xy[1], -depth);
    }
    glEnd();
  }
}

void DrawLines(const std::vector<SContour>& contours, double z) {
  for (const SContour& c : contours) {
    // A line loop joins its last point to the first by itself, so no point is repeated here.
    glBegin(GL_LINE_LOOP);
    for (size_t i = 0; i + 1 < c.xy.size(); i += 2) glVertex3d(c.xy[i], c.xy[i + 1], z);
    glEnd();
  }
}

// Compiles one character in em units. Everything that can fail comes before glNewList, so no
// return leaves a list open.
bool CompileOutlineGlyph(FT_Face face, DWORD code, GLuint list, double deviation, double extrusion, int format,
                         GLUtesselator* tess, GLYPHMETRICSFLOAT* metrics) {
  // FT_LOAD_NO_SCALE yields raw font units, which is why the caller need not set a pixel size.
  if (FT_Load_Char(face, code, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return false;
  const FT_GlyphSlot g = face->glyph;
  if (g->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  SFlattener flat;
  // With 2048 units per em, an advance of 1024 becomes 0.5.
  flat.scale = 1.0 / face->units_per_EM;
  flat.deviation = deviation;
  const FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
  if (FT_Outline_Decompose(&g->outline, &funcs, &flat) != 0) return false;
  const double advance = g->metrics.horiAdvance * flat.scale;
  glNewList(list, GL_COMPILE);
  if (format == WGL_FONT_POLYGONS) {
    glNormal3d(0.0, 0.0, 1.0);
    FillFace(tess, flat.contours, 0.0, false);
    // The front lies at z = 0 and the extrusion goes towards negative z. Zero or less gives a flat
    // glyph without sides or back.
    if (extrusion > 0.0) {
      DrawSides(flat.contours, extrusion);
      glNormal3d(0.0, 0.0, -1.0);
      FillFace(tess, flat.contours, -extrusion, true);
    }
  } else {
    DrawLines(flat.contours, 0.0);
    if (extrusion > 0.0) DrawLines(flat.contours, -extrusion);
  }
  // The translation is part of the list, so lists called in a row place themselves side by side,
  // and the caller's matrix stays moved afterwards.
  glTranslated(advance, 0.0, 0.0);
  glEndList();
  if (metrics != nullptr) {
    metrics->gmfBlackBoxX = static_cast<FLOAT>(g->metrics.width * flat.scale);
    metrics->gmfBlackBoxY = static_cast<FLOAT>(g->metrics.height * flat.scale);
    // The origin is the upper left corner of the black box, with y measured upwards from the
    // baseline.
    metrics->gmfptGlyphOrigin = {static_cast<FLOAT>(g->metrics.horiBearingX * flat.scale),
                                 static_cast<FLOAT>(g->metrics.horiBearingY * flat.scale)};
    metrics->gmfCellIncX = static_cast<FLOAT>(advance);
    metrics->gmfCellIncY = 0.0f;
  }
  return true;
}

}  // namespace
}  // namespace qv::gfx::detail

using namespace qv::gfx::detail;

BOOL wglUseFontBitmapsW(HDC dc, DWORD first, DWORD count, DWORD listBase) {
  if (wglGetCurrentContext() == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Held to the end because faces are shared and each FT_Load_Char overwrites the face's single
  // glyph slot.
  const std::lock_guard<std::mutex> hold(FontLock);
  CFace face(dc);
  if (!face.SizeForPixels()) return FALSE;
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // BottomUpRows packs rows without padding, and the default alignment of 4 would make GL misread
  // them. The setting belongs to the caller, so it is put back even after a failure.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  bool ok = true;
  // The first failing character ends the loop; lists compiled before it remain.
  for (DWORD i = 0; i < count && ok; ++i) ok = CompileBitmapGlyph(face.get(), first + i, listBase + i);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  return ok ? TRUE : FALSE;
}

BOOL wglUseFontOutlinesW(HDC dc, DWORD first, DWORD count, DWORD listBase, FLOAT deviation, FLOAT extrusion,
                         int format, GLYPHMETRICSFLOAT* metrics) {
  if (wglGetCurrentContext() == nullptr || (format != WGL_FONT_LINES && format != WGL_FONT_POLYGONS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::lock_guard<std::mutex> hold(FontLock);
  CFace face(dc);
  if (face.get() == nullptr) return FALSE;
  GLUtesselator* tess = gluNewTess();
  if (tess == nullptr) return FALSE;
  // One tessellator with one set of callbacks serves the whole range of characters.
  gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<TessCallback>(TessBegin));
  gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<TessCallback>(TessVertex));
  gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<TessCallback>(TessEnd));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<TessCallback>(TessCombine));
  bool ok = true;
  for (DWORD i = 0; i < count && ok; ++i) {
    // The metrics array, when given, must have room for `count` entries.
    ok = CompileOutlineGlyph(face.get(), first + i, listBase + i, deviation, extrusion, format, tess,
                             metrics != nullptr ? metrics + i : nullptr);
  }
  gluDeleteTess(tess);
  return ok ? TRUE : FALSE;
}

// ---- GDI text (gdi_drawing.h) ----

namespace {

// The text's width in pixels and the face's ascent and full height.
struct STextMetrics {
  int width = 0, ascent = 0, height = 0;
};

// Reads the scaled metrics, so SizeForPixels must have succeeded first. Values are in 1/64 pixel,
// hence the shifts; a character that fails to load adds no width.
STextMetrics MeasureText(FT_Face face, LPCWSTR text, int count) {
  STextMetrics m;
  m.ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  m.height = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
  for (int i = 0; i < count; ++i)
    if (FT_Load_Char(face, static_cast<FT_ULong>(text[i]), FT_LOAD_DEFAULT) == 0)
      m.width += static_cast<int>(face->glyph->advance.x >> 6);
  return m;
}

}  // namespace

// An empty text succeeds with width 0 and the font's full height.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
  if (LiveDc(dc) == nullptr || text == nullptr || size == nullptr || count < 0) return FALSE;
  const std::lock_guard<std::mutex> hold(FontLock);
  CFace face(dc);
  if (!face.SizeForPixels()) return FALSE;
  const STextMetrics m = MeasureText(face.get(), text, count);
  *size = SIZE{m.width, m.height};
  return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  SDc* d = LiveDc(dc);
  if (d == nullptr || (d->window == nullptr && d->bitmap == nullptr) || text == nullptr || count < 0) return FALSE;
  const std::lock_guard<std::mutex> hold(FontLock);
  CFace face(dc);
  if (!face.SizeForPixels()) return FALSE;
  const STextMetrics m = MeasureText(face.get(), text, count);
  // TA_CENTER has more than one bit and shares one with TA_RIGHT, so the whole mask is compared.
  if ((d->textAlign & TA_CENTER) == TA_CENTER) x -= m.width / 2;
  // With ascent 15 and height 19, y = 100 as the top gives baseline 115, and as the bottom gives
  // 96.
  const int baseline = (d->textAlign & TA_BOTTOM) != 0 ? y - (m.height - m.ascent) : y + m.ascent;
  FinishDrawing(d);
  const int w = SurfaceWidth(*d), h = SurfaceHeight(*d);
  int pen = x;
  for (int i = 0; i < count; ++i) {
    // A character that fails to load is skipped without moving the pen, in line with MeasureText.
    if (FT_Load_Char(face.get(), static_cast<FT_ULong>(text[i]), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_GlyphSlot g = face.get()->glyph;
    for (unsigned r = 0; r < g->bitmap.rows; ++r) {
      const unsigned char* row = g->bitmap.buffer + static_cast<ptrdiff_t>(r) * g->bitmap.pitch;
      for (unsigned c = 0; c < g->bitmap.width; ++c) {
        // The leftmost pixel is the highest bit: column 10 is byte 1, mask 0x20. Clear bits are
        // skipped, leaving the background as it was.
        if ((row[c / 8] & (0x80 >> (c % 8))) == 0) continue;
        const int px = pen + g->bitmap_left + static_cast<int>(c);
        // Surface rows grow downwards while bitmap_top counts up from the baseline: baseline 115
        // and top 12 put the first row at 103.
        const int py = baseline - g->bitmap_top + static_cast<int>(r);
        // Text may hang over any edge of the surface; pixels outside are dropped one by one.
        if (px >= 0 && py >= 0 && px < w && py < h) WritePixel(*d, px, py, d->textColor);
      }
    }
    pen += static_cast<int>(g->advance.x >> 6);
  }
  AfterGdiDrawing(d);
  return TRUE;
}
