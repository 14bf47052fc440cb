// Bitmaps, fonts and palettes as GDI objects; DIB sections and the
// conversion between their layouts and the RGBA8 buffers OpenGL draws in.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/gfx/gfx_objects.h"
#include "platform/win/lasterror.h"

namespace qv::gfx::detail {
namespace {

// Gatekeeper for layouts that come from callers: the pixel routines below handle just these depths
// and do no checks of their own.
bool LayoutSupported(const BITMAPINFOHEADER& h) {
  const bool depthOk = h.biBitCount == 8 || h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32;
  const bool compressionOk = h.biCompression == BI_RGB ||
                             (h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32));
  // A negative height means rows stored from the top. The lower bound also keeps out the most
  // negative value, whose negation in BitmapHeight would overflow.
  return depthOk && compressionOk && h.biWidth > 0 && h.biHeight != 0 &&
         h.biWidth <= kMaxSurfaceSide && h.biHeight <= kMaxSurfaceSide && h.biHeight >= -kMaxSurfaceSide;
}

// The masks of layouts that bring none: 5-5-5 for 16 bits, 8-8-8 otherwise. At 8 and 24 bits the
// pixel routines do not consult them.
void DefaultMasks(SGdiObject& b) {
  if (b.header.biBitCount == 16) {
    b.masks[0] = 0x7C00;
    b.masks[1] = 0x03E0;
    b.masks[2] = 0x001F;
  } else {
    b.masks[0] = 0xFF0000;
    b.masks[1] = 0x00FF00;
    b.masks[2] = 0x0000FF;
  }
}

// Counts the zero bits below the mask, 5 for 0x03E0. Without the zero test an empty mask would
// loop forever.
int MaskShift(DWORD mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Scales a field of any width to 0..255, rounding to nearest: under mask 0x7C00 a field of 16
// gives (16 * 255 + 15) / 31 = 132, and a full 31 gives 255. An empty mask gives 0 rather than a
// division by zero.
BYTE FromMask(DWORD value, DWORD mask) {
  if (mask == 0) return 0;
  const DWORD field = (value & mask) >> MaskShift(mask);
  const DWORD top = mask >> MaskShift(mask);
  return static_cast<BYTE>((field * 255u + top / 2) / top);
}

// The reverse of FromMask, again rounded: 132 under mask 0x7C00 gives (132 * 31 + 127) / 255 = 16,
// shifted to 0x4000, so a 5-bit field survives the way to 8 bits and back.
DWORD ToMask(BYTE value, DWORD mask) {
  if (mask == 0) return 0;
  const DWORD top = mask >> MaskShift(mask);
  return ((static_cast<DWORD>(value) * top + 127u) / 255u) << MaskShift(mask);
}

// Built byte by byte, lowest first, so pixels need no alignment and the machine's byte order does
// not matter.
DWORD ReadWord(const BYTE* p, int bytes) {
  DWORD v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<DWORD>(p[i]) << (8 * i);
  return v;
}

void WriteWord(BYTE* p, int bytes, DWORD v) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Nearest colour-table entry of a colour, remembered per conversion: a
// picture has few distinct colours.
class CNearestIndex {
 public:
  // Keeps a reference: the table must outlive this object and stay unchanged, as remembered
  // answers are not searched again.
  explicit CNearestIndex(const std::vector<RGBQUAD>& table) : m_table(table) {}
  // Least squared distance over red, green and blue. Only a strictly smaller distance replaces the
  // best, so among equal entries the lowest index wins; an empty table answers 0. The search ends
  // at 256 entries because the index has to fit a byte.
  BYTE operator()(COLORREF c) {
    auto found = m_memo.find(c);
    if (found != m_memo.end()) return found->second;
    int best = 0;
    // Negative means nothing compared yet; real distances are zero or more, so entry 0 is taken
    // first.
    long bestDistance = -1;
    for (size_t i = 0; i < m_table.size() && i < 256; ++i) {
      const long dr = static_cast<long>(m_table[i].rgbRed) - GetRValue(c);
      const long dg = static_cast<long>(m_table[i].rgbGreen) - GetGValue(c);
      const long db = static_cast<long>(m_table[i].rgbBlue) - GetBValue(c);
      const long d = dr * dr + dg * dg + db * db;
      if (bestDistance < 0 || d < bestDistance) {
        bestDistance = d;
        best = static_cast<int>(i);
      }
    }
    m_memo.emplace(c, static_cast<BYTE>(best));
    return static_cast<BYTE>(best);
  }

 private:
  const std::vector<RGBQUAD>& m_table;
  std::unordered_map<COLORREF, BYTE> m_memo;
};

// `y` counts from the picture's top in either storage order. Coordinates are not checked here.
COLORREF ReadBitmapPixel(SGdiObject& b, int x, int y) {
  const BYTE* row = BitmapRowFromTop(b, y);
  switch (b.header.biBitCount) {
    case 8: {
      const BYTE i = row[x];
      // A table may hold fewer than 256 entries, so a pixel can name a missing one; it reads as
      // black.
      if (i >= b.colors.size()) return 0;
      return RGB(b.colors[i].rgbRed, b.colors[i].rgbGreen, b.colors[i].rgbBlue);
    }
    case 24:
      // 24-bit pixels are stored blue, green, red.
      return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default: {
      const int bytes = b.header.biBitCount / 8;
      const DWORD v = ReadWord(row + static_cast<size_t>(x) * bytes, bytes);
      return RGB(FromMask(v, b.masks[0]), FromMask(v, b.masks[1]), FromMask(v, b.masks[2]));
    }
  }
}

// `nearest` matters for 8-bit bitmaps only. Loops pass one so that repeated colours are looked up
// once; with null the whole table is searched for this single pixel.
void WriteBitmapPixel(SGdiObject& b, int x, int y, COLORREF c, CNearestIndex* nearest) {
  BYTE* row = BitmapRowFromTop(b, y);
  switch (b.header.biBitCount) {
    case 8:
      row[x] = nearest != nullptr ? (*nearest)(c) : CNearestIndex(b.colors)(c);
      break;
    case 24:
      row[3 * x] = GetBValue(c);
      row[3 * x + 1] = GetGValue(c);
      row[3 * x + 2] = GetRValue(c);
      break;
    default: {
      const int bytes = b.header.biBitCount / 8;
      // Bits outside the three masks are written as zero, such as the top byte of a 32-bit pixel
      // with the default masks.
      const DWORD v = ToMask(GetRValue(c), b.masks[0]) | ToMask(GetGValue(c), b.masks[1]) |
                      ToMask(GetBValue(c), b.masks[2]);
      WriteWord(row + static_cast<size_t>(x) * bytes, bytes, v);
    }
  }
}

// The header must already have passed a size and depth check. Pixels start as zero; masks and
// colour table are left to the caller, which must set them before pixels are read or written. Null
// when the pixels cannot be allocated.
SGdiObject* NewBitmap(const BITMAPINFOHEADER& header) {
  SGdiObject* b = CRecordPool<SGdiObject>::Take();
  b->kind = ObjectKind::Bitmap;
  b->header = header;
  // The caller's header may be of a longer kind, but just the 40-byte form is kept, so the size is
  // set to match.
  b->header.biSize = 40;
  b->header.biPlanes = 1;
  try {
    b->bits.assign(static_cast<size_t>(BitmapStride(*b)) * BitmapHeight(*b), 0);
  } catch (const std::bad_alloc&) {
    // Without this the record would be lost to the pool, as no handle to it exists yet.
    CRecordPool<SGdiObject>::Give(b);
    return nullptr;
  }
  return b;
}

}  // namespace

// Discards the old contents: the result is opaque black, each pixel's fourth byte being 255.
void SPixels::Resize(int w, int h) {
  width = w;
  height = h;
  rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
}

// A handle is the record's address, and the signature tells a live record. The functions taking
// handles go through this or LiveBitmap before using one.
SGdiObject* LiveObject(HGDIOBJ object) {
  auto* o = reinterpret_cast<SGdiObject*>(object);
  return o != nullptr && o->signature == kObjectSignature ? o : nullptr;
}

SGdiObject* LiveBitmap(HGDIOBJ object) {
  SGdiObject* o = LiveObject(object);
  return o != nullptr && o->kind == ObjectKind::Bitmap ? o : nullptr;
}

int BitmapWidth(const SGdiObject& b) { return b.header.biWidth; }
// The sign of the stored height gives only the row order; sizes are computed from this positive
// value.
int BitmapHeight(const SGdiObject& b) { return b.header.biHeight < 0 ? -b.header.biHeight : b.header.biHeight; }
LONG BitmapStride(const SGdiObject& b) { return DibRowBytes(b.header.biWidth, b.header.biBitCount); }

// Maps a picture row to its storage row. With 10 rows stored bottom-up, row 0 from the top is
// storage row 9; stored top-down it is storage row 0.
BYTE* BitmapRowFromTop(SGdiObject& b, int fromTop) {
  const int row = b.header.biHeight < 0 ? fromTop : BitmapHeight(b) - 1 - fromTop;
  return b.bits.data() + static_cast<size_t>(row) * BitmapStride(b);
}

// Copies the bitmap's own pixels into the RGBA shadow, whose rows run from the bottom up as
// OpenGL's do, hence h - 1 - y. Afterwards both hold the same picture, so the dirty mark is
// cleared.
void LoadShadow(SGdiObject& b) {
  const int w = BitmapWidth(b);
  const int h = BitmapHeight(b);
  // An equal size needs no Resize, since the loop overwrites every byte.
  if (b.shadow.width != w || b.shadow.height != h) b.shadow.Resize(w, h);
  for (int y = 0; y < h; ++y) {
    BYTE* out = b.shadow.Row(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const COLORREF c = ReadBitmapPixel(b, x, y);
      out[4 * x] = GetRValue(c);
      out[4 * x + 1] = GetGValue(c);
      out[4 * x + 2] = GetBValue(c);
      out[4 * x + 3] = 255;
    }
  }
  b.shadowDirty = false;
}

// The way back from LoadShadow, converting to the bitmap's depth; alpha is dropped. At lower
// depths this loses precision, so a later LoadShadow may give slightly different colours.
void StoreShadow(SGdiObject& b) {
  const int w = BitmapWidth(b);
  const int h = BitmapHeight(b);
  // A shadow of another size was not loaded from this bitmap as it is now, so nothing is stored
  // and the mark stays.
  if (b.shadow.width != w || b.shadow.height != h) return;
  // One memo for the whole picture; a new one per pixel would search the colour table each time.
  CNearestIndex nearest(b.colors);
  for (int y = 0; y < h; ++y) {
    const BYTE* in = b.shadow.Row(h - 1 - y);
    for (int x = 0; x < w; ++x) WriteBitmapPixel(b, x, y, RGB(in[4 * x], in[4 * x + 1], in[4 * x + 2]), &nearest);
  }
  b.shadowDirty = false;
}

// A window's context draws in its own surface, a memory context in the shadow of its selected
// bitmap. Null when it has neither.
SPixels* DrawingPixels(SDc& dc) {
  if (dc.window != nullptr) return &dc.surface;
  if (dc.bitmap == nullptr) return nullptr;
  return &dc.bitmap->shadow;
}

// Zero without a window or bitmap, as with SurfaceHeight. Loops clipped to these sizes then run no
// steps, which keeps them away from the null bitmap that ReadPixel and WritePixel would
// dereference.
int SurfaceWidth(SDc& dc) {
  if (dc.window != nullptr) return dc.surface.width;
  return dc.bitmap != nullptr ? BitmapWidth(*dc.bitmap) : 0;
}

int SurfaceHeight(SDc& dc) {
  if (dc.window != nullptr) return dc.surface.height;
  return dc.bitmap != nullptr ? BitmapHeight(*dc.bitmap) : 0;
}

// Needs a window or a selected bitmap, and coordinates inside the surface. For a bitmap it reads
// the stored pixels, not the shadow, so drawing still held in the shadow is not seen.
COLORREF ReadPixel(SDc& dc, int x, int y) {
  if (dc.window == nullptr) return ReadBitmapPixel(*dc.bitmap, x, y);
  const BYTE* p = dc.surface.Row(dc.surface.height - 1 - y) + 4 * x;
  return RGB(p[0], p[1], p[2]);
}

// The same conditions as ReadPixel. A bitmap's stored pixels change here while its shadow does
// not.
void WritePixel(SDc& dc, int x, int y, COLORREF c) {
  if (dc.window == nullptr) {
    WriteBitmapPixel(*dc.bitmap, x, y, c, nullptr);
    return;
  }
  BYTE* p = dc.surface.Row(dc.surface.height - 1 - y) + 4 * x;
  p[0] = GetRValue(c);
  p[1] = GetGValue(c);
  p[2] = GetBValue(c);
  p[3] = 255;
}

// A single 32-bit pixel. The stock mark makes DeleteObject refuse it; DropStockObjects gives it
// back.
SGdiObject* NewStockBitmap() {
  BITMAPINFOHEADER h;
  h.biWidth = 1;
  h.biHeight = -1;
  h.biBitCount = 32;
  SGdiObject* b = NewBitmap(h);
  if (b == nullptr) return nullptr;
  DefaultMasks(*b);
  b->stock = true;
  return b;
}

SGdiObject* NewStockFont() {
  SGdiObject* f = CRecordPool<SGdiObject>::Take();
  f->kind = ObjectKind::Font;
  f->stock = true;
  return f;
}

void GiveStockFont(SDc& dc) {
  dc.stockFont = NewStockFont();
  dc.font = dc.stockFont;
  // The context counts as a user of its font from the start, so the count must be taken down again
  // before DropStockObjects can return the record.
  ++dc.font->selections;
}

// Gives back only records that no selection holds, yet clears both pointers in any case;
// selections therefore have to be undone before this call.
void DropStockObjects(SDc& dc) {
  for (SGdiObject* stock : {dc.stockBitmap, dc.stockFont}) {
    if (stock != nullptr && stock->selections == 0) CRecordPool<SGdiObject>::Give(stock);
  }
  dc.stockBitmap = nullptr;
  dc.stockFont = nullptr;
}

int SurfaceColorBits(SDc& dc) {
  if (dc.window != nullptr) return 32;
  return dc.bitmap != nullptr ? dc.bitmap->header.biBitCount : 32;
}

}  // namespace qv::gfx::detail

using namespace qv::gfx::detail;
using qv::gfx::kMaxSurfaceSide;

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared first, so that every failure below leaves the caller a null pointer.
  if (bits != nullptr) *bits = nullptr;
  // Memory shared through a file mapping is not supported, so a section handle is refused.
  if (info == nullptr || section != nullptr || !LayoutSupported(info->bmiHeader)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SGdiObject* b = NewBitmap(info->bmiHeader);
  if (b == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  b->isDibSection = true;
  if (b->header.biCompression == BI_BITFIELDS) {
    // With bit fields the three masks stand where a colour table would begin, directly after the
    // header.
    std::memcpy(b->masks, info->bmiColors, sizeof b->masks);
  } else {
    DefaultMasks(*b);
  }
  if (b->header.biBitCount == 8) {
    // Zero means a full table of 256, and larger counts are cut to 256: 16 gives 16 entries, 0 and
    // 300 both give 256. The caller's table must hold that many when it is copied.
    const DWORD used = b->header.biClrUsed != 0 ? std::min<DWORD>(b->header.biClrUsed, 256) : 256;
    b->colors.assign(used, RGBQUAD{0, 0, 0, 0});
    // A palette-index table (DIB_PAL_COLORS) names entries of a palette
    // that is not known yet: the table starts black until one is set.
    if (usage == DIB_RGB_COLORS) std::memcpy(b->colors.data(), info->bmiColors, used * sizeof(RGBQUAD));
  }
  // The caller draws straight into the record's vector, so `bits` must not be resized or
  // reassigned while the handle lives. DeleteObject ends the pointer's life too.
  if (bits != nullptr) *bits = b->bits.data();
  return reinterpret_cast<HBITMAP>(b);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  BITMAPINFOHEADER h;
  h.biWidth = width;
  // Negative for top-down storage. Whatever the context, the bitmap has 32 bits, and without
  // isDibSection GetObjectW does not reveal its pixels.
  h.biHeight = -height;
  h.biBitCount = 32;
  SGdiObject* b = NewBitmap(h);
  if (b == nullptr) return nullptr;
  DefaultMasks(*b);
  return reinterpret_cast<HBITMAP>(b);
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (font == nullptr) return nullptr;
  SGdiObject* f = CRecordPool<SGdiObject>::Take();
  f->kind = ObjectKind::Font;
  f->font = *font;
  return reinterpret_cast<HFONT>(f);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (palette == nullptr || palette->palNumEntries == 0) return nullptr;
  SGdiObject* p = CRecordPool<SGdiObject>::Take();
  p->kind = ObjectKind::Palette;
  // The entries are copied, so the caller may drop its LOGPALETTE afterwards.
  p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return reinterpret_cast<HPALETTE>(p);
}

BOOL DeleteObject(HGDIOBJ object) {
  SGdiObject* o = LiveObject(object);
  // A selected object is still pointed to by a context, and stock objects belong to the layer;
  // both are refused and stay as they are.
  if (o == nullptr || o->selections > 0 || o->stock) return FALSE;
  CRecordPool<SGdiObject>::Give(o);
  return TRUE;
}

// The object's kind decides the structure written, and the answer is the number of bytes written.
// A buffer too small for the whole structure gets nothing and the answer is 0.
int GetObjectW(HGDIOBJ object, int size, void* out) {
  SGdiObject* o = LiveObject(object);
  if (o == nullptr || out == nullptr) return 0;
  if (o->kind == ObjectKind::Font) {
    if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
    std::memcpy(out, &o->font, sizeof(LOGFONTW));
    return sizeof(LOGFONTW);
  }
  if (o->kind == ObjectKind::Palette) {
    if (size < static_cast<int>(sizeof(WORD))) return 0;
    // For a palette only the number of entries is told; GetPaletteEntries reads the entries
    // themselves.
    const WORD count = static_cast<WORD>(o->entries.size());
    std::memcpy(out, &count, sizeof count);
    return sizeof(WORD);
  }
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP bm{0, BitmapWidth(*o), BitmapHeight(*o), BitmapStride(*o), 1, o->header.biBitCount,
            o->isDibSection ? o->bits.data() : nullptr};
  // A DIB section fills the longer structure when there is room and otherwise falls through to the
  // plain BITMAP.
  if (o->isDibSection && size >= static_cast<int>(sizeof(DIBSECTION))) {
    DIBSECTION ds{};
    ds.dsBm = bm;
    ds.dsBmih = o->header;
    std::memcpy(ds.dsBitfields, o->masks, sizeof ds.dsBitfields);
    std::memcpy(out, &ds, sizeof ds);
    return sizeof(DIBSECTION);
  }
  std::memcpy(out, &bm, sizeof bm);
  return sizeof(BITMAP);
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  SGdiObject* p = LiveObject(palette);
  if (p == nullptr || p->kind != ObjectKind::Palette) return 0;
  // Without a buffer this is a question for the number of entries; `start` and `count` are then
  // ignored.
  if (entries == nullptr) return static_cast<UINT>(p->entries.size());
  UINT copied = 0;
  // Stops at the end of the palette: of 256 entries, start 250 and count 10 copy 6. A start past
  // the end copies none.
  for (UINT i = start; i < p->entries.size() && copied < count; ++i) entries[copied++] = p->entries[i];
  return copied;
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors) {
  SDc* d = LiveDc(dc);
  if (d == nullptr || d->bitmap == nullptr || colors == nullptr) return 0;
  // Bitmaps deeper than 8 bits have an empty table, so the answer for them is 0.
  UINT copied = 0;
  for (UINT i = start; i < d->bitmap->colors.size() && copied < count; ++i) colors[copied++] = d->bitmap->colors[i];
  return copied;
}

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors) {
  SDc* d = LiveDc(dc);
  if (d == nullptr || d->bitmap == nullptr || colors == nullptr) return 0;
  UINT copied = 0;
  // The table keeps its size, so surplus colours are ignored. Stored pixels keep their indices and
  // thus take on the new colours.
  for (UINT i = start; i < d->bitmap->colors.size() && copied < count; ++i) d->bitmap->colors[i] = colors[copied++];
  return copied;
}

namespace {

// A bitmap record over a caller's layout and a copy of its bits, for the
// conversions between device-independent and device-dependent bitmaps.
bool DescribeLayout(const BITMAPINFO& info, UINT usage, SGdiObject* out) {
  // Checked before anything after the header is read. On success the header, masks and table are
  // set; `out->bits` is left for the caller to fill, and must be before pixels are accessed.
  if (!LayoutSupported(info.bmiHeader)) return false;
  out->header = info.bmiHeader;
  if (out->header.biCompression == BI_BITFIELDS) {
    std::memcpy(out->masks, info.bmiColors, sizeof out->masks);
  } else {
    DefaultMasks(*out);
  }
  if (out->header.biBitCount == 8) {
    const DWORD used = out->header.biClrUsed != 0 ? std::min<DWORD>(out->header.biClrUsed, 256) : 256;
    out->colors.assign(used, RGBQUAD{0, 0, 0, 0});
    if (usage == DIB_RGB_COLORS) std::memcpy(out->colors.data(), info.bmiColors, used * sizeof(RGBQUAD));
  }
  return true;
}

}  // namespace

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
  if (header == nullptr) return nullptr;
  // `header` alone sets the size of the new bitmap; `info` describes the pixels given in `bits`,
  // and the two may differ.
  HBITMAP made = CreateCompatibleBitmap(dc, header->biWidth, header->biHeight < 0 ? -header->biHeight : header->biHeight);
  SGdiObject* target = LiveBitmap(made);
  // Covers a failed creation, where `made` is null, and a call without CBM_INIT, which wants a
  // bitmap with its pixels still zero.
  if (target == nullptr || (init & CBM_INIT) == 0) return made;
  SGdiObject source;
  if (bits == nullptr || info == nullptr || !DescribeLayout(*info, usage, &source)) {
    // The bitmap exists already, so it is deleted here; otherwise nobody would hold its handle.
    DeleteObject(made);
    return nullptr;
  }
  const auto* from = static_cast<const BYTE*>(bits);
  // `bits` must hold the full picture that `info` describes, padded rows included.
  source.bits.assign(from, from + static_cast<size_t>(BitmapStride(source)) * BitmapHeight(source));
  // Only the area common to both sizes is copied; the rest of the target stays zero.
  const int w = std::min(BitmapWidth(source), BitmapWidth(*target));
  const int h = std::min(BitmapHeight(source), BitmapHeight(*target));
  for (int y = 0; y < h; ++y) {
    // The target has 32 bits, so no nearest-colour memo is needed.
    for (int x = 0; x < w; ++x) WriteBitmapPixel(*target, x, y, ReadBitmapPixel(source, x, y), nullptr);
  }
  return made;
}

namespace {

// The default palette's entries: the colour cube, then the greys.
std::vector<PALETTEENTRY> DefaultPaletteEntries() {
  std::vector<PALETTEENTRY> entries;
  // 6 * 6 * 6 = 216 cube colours in steps of 51, plus 40 greys, fill the 256 entries exactly.
  entries.reserve(256);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries.push_back(PALETTEENTRY{static_cast<BYTE>(51 * r), static_cast<BYTE>(51 * g),
                                       static_cast<BYTE>(51 * b), 0});
  // Greys from (255 + 20) / 41 = 6 up to (10200 + 20) / 41 = 249; black and white are in the cube
  // already.
  for (int i = 1; i <= 40; ++i) {
    const BYTE grey = static_cast<BYTE>((255 * i + 20) / 41);
    entries.push_back(PALETTEENTRY{grey, grey, grey, 0});
  }
  return entries;
}

// One per module, never destroyed: a stock object outlives every context.
SGdiObject* DefaultPalette() {
  static SGdiObject* palette = [] {
    auto* p = new SGdiObject;
    p->kind = ObjectKind::Palette;
    // Makes DeleteObject refuse the palette, which all callers in the module share.
    p->stock = true;
    p->entries = DefaultPaletteEntries();
    return p;
  }();
  return palette;
}

// Fills the colour table (8 bits) or the masks (bit fields) after the
// header of `info` as GetDIBits answers them.
void FillTableOf(SDc* dc, BITMAPINFO* info) {
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biBitCount == 8) {
    // Without a live context or a palette in it, the default palette supplies the colours. The
    // caller's structure needs room for up to 256 entries.
    SGdiObject* palette = dc != nullptr && dc->palette != nullptr ? dc->palette : DefaultPalette();
    const size_t count = std::min<size_t>(palette->entries.size(), 256);
    for (size_t i = 0; i < count; ++i) {
      const PALETTEENTRY& e = palette->entries[i];
      // The two structures order their colours differently, so the fields are assigned by name
      // instead of being copied as a block.
      info->bmiColors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
    }
    h.biClrUsed = count == 256 ? 0 : static_cast<DWORD>(count);
    return;
  }
  if (h.biCompression != BI_BITFIELDS) return;
  auto* masks = reinterpret_cast<DWORD*>(info->bmiColors);
  // Masks the caller has already set are kept; only three zeros are replaced by the defaults.
  if (masks[0] != 0 || masks[1] != 0 || masks[2] != 0) return;
  SGdiObject defaults;
  defaults.header = h;
  DefaultMasks(defaults);
  std::memcpy(masks, defaults.masks, sizeof defaults.masks);
}

}  // namespace

HGDIOBJ GetStockObject(int object) {
  return object == DEFAULT_PALETTE ? reinterpret_cast<HGDIOBJ>(DefaultPalette()) : nullptr;
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
  SGdiObject* source = LiveBitmap(bitmap);
  if (source == nullptr || info == nullptr || !LayoutSupported(info->bmiHeader)) return 0;
  // Must come before DescribeLayout, which copies table and masks out of `info`: the indices
  // written below have to refer to the colours the caller gets back.
  FillTableOf(LiveDc(dc), info);
  SGdiObject layout;
  if (!DescribeLayout(*info, DIB_RGB_COLORS, &layout)) return 0;
  info->bmiHeader.biSizeImage = static_cast<DWORD>(BitmapStride(layout)) * BitmapHeight(layout);
  // Without a buffer the call only completes `info` with its table or masks and the image size,
  // and answers the number of lines.
  if (bits == nullptr) return static_cast<int>(BitmapHeight(layout));
  // A scratch picture in the wanted layout: WriteBitmapPixel does the conversion there and only
  // the requested lines are copied out.
  layout.bits.assign(info->bmiHeader.biSizeImage, 0);
  const int h = BitmapHeight(layout);
  const int w = std::min(BitmapWidth(layout), BitmapWidth(*source));
  const bool bottomUp = layout.header.biHeight > 0;
  CNearestIndex nearest(layout.colors);
  int copied = 0;
  for (UINT line = start; line < start + lines && static_cast<int>(line) < h; ++line) {
    const int fromTop = bottomUp ? h - 1 - static_cast<int>(line) : static_cast<int>(line);
    if (fromTop >= BitmapHeight(*source)) break;
    for (int x = 0; x < w; ++x)
      WriteBitmapPixel(layout, x, fromTop, ReadBitmapPixel(*source, x, fromTop), &nearest);
    ++copied;
  }
  // Storage row i holds line i in either orientation.
  const size_t offset = static_cast<size_t>(start) * BitmapStride(layout);
  // The first requested line lands at the start of the caller's buffer, not at its place within
  // the full picture.
  std::memcpy(bits, layout.bits.data() + offset, static_cast<size_t>(copied) * BitmapStride(layout));
  return copied;
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  SDc* target = LiveDc(dc);
  SGdiObject source;
  // Plain copying only: other raster operations and mirrored (negative) sizes are refused before
  // anything is drawn.
  if (target == nullptr || bits == nullptr || info == nullptr || rop != SRCCOPY || destWidth <= 0 ||
      destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || !DescribeLayout(*info, usage, &source))
    return 0;
  const int w = BitmapWidth(source);
  const int h = BitmapHeight(source);
  // The source rectangle must lie wholly inside the picture, so the reads below need no checks;
  // the destination is clipped instead.
  if (xSrc < 0 || ySrc < 0 || xSrc + srcWidth > w || ySrc + srcHeight > h) return 0;
  const auto* from = static_cast<const BYTE*>(bits);
  source.bits.assign(from, from + static_cast<size_t>(BitmapStride(source)) * h);
  // Called before the first WritePixel, with AfterGdiDrawing after the last; keep both around any
  // direct pixel access added here.
  FinishDrawing(target);
  // The source rectangle's rows counted from the picture's top.
  const int top = source.header.biHeight > 0 ? h - ySrc - srcHeight : ySrc;
  const int x0 = std::max(0, xDest);
  const int y0 = std::max(0, yDest);
  // A context without a surface has width 0, so x1 is not above x0 and no pixel is written.
  const int x1 = std::min(SurfaceWidth(*target), xDest + destWidth);
  const int y1 = std::min(SurfaceHeight(*target), yDest + destHeight);
  // Source columns are worked out once and reused for each row. The maximum with 0 keeps a
  // rectangle wholly outside the surface from asking for a negative size.
  std::vector<int> columns(static_cast<size_t>(std::max(0, x1 - x0)));
  // Counted from xDest rather than the clipped x0, so clipping does not shift the picture.
  // Stretching 2 columns to 4 reads columns 0, 0, 1, 1. The product is taken in 64 bits to avoid
  // overflow.
  for (int x = x0; x < x1; ++x)
    columns[static_cast<size_t>(x - x0)] =
        xSrc + static_cast<int>((static_cast<int64_t>(x - xDest) * srcWidth) / destWidth);
  for (int y = y0; y < y1; ++y) {
    // The same scaling for rows: as y - yDest stays below destHeight, the result stays below top +
    // srcHeight and inside the source.
    const int row = top + static_cast<int>((static_cast<int64_t>(y - yDest) * srcHeight) / destHeight);
    for (int x = x0; x < x1; ++x)
      WritePixel(*target, x, y, ReadBitmapPixel(source, columns[static_cast<size_t>(x - x0)], row));
  }
  AfterGdiDrawing(target);
  // The full height is answered even when clipping left out some or all of the rows.
  return destHeight;
}
