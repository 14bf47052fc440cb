// Device contexts: window surfaces, memory contexts, selection, copies and
// the device's capabilities.
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gfx/gfx_objects.h"
#include "platform/system/qvsystem.h"
#include "platform/win/lasterror.h"
#include "platform/win/sync.h"

namespace qv::gfx::detail {
namespace {

bool SideInRange(int side) { return side >= 1 && side <= kMaxSurfaceSide; }

// Undoes the count that SelectObject added and empties the slot. The count must stay exact: it
// decides whether a bitmap may enter another context, and DeleteObject refuses an object that is
// still selected.
void Deselect(SGdiObject*& slot) {
  if (slot != nullptr) --slot->selections;
  slot = nullptr;
}

}  // namespace

// Turns a handle into its record, or into null when the handle is null or the signature does not
// match, so the functions below need only a null test.
SDc* LiveDc(HDC dc) {
  auto* d = reinterpret_cast<SDc*>(dc);
  return d != nullptr && d->signature == kDcSignature ? d : nullptr;
}

}  // namespace qv::gfx::detail

using namespace qv::gfx::detail;

HDC CreateWindowSurface(HWND window, int width, int height) {
  if (window == nullptr || IsWindow(window) == FALSE || !SideInRange(width) || !SideInRange(height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A window that already has a surface keeps its context, so handles given out earlier stay valid
  // and the selected objects remain; only the pixels change.
  if (SDc* existing = LiveDc(static_cast<HDC>(qvsys_gfx_surface(window)))) {
    // Pending drawing belongs to the old pixels and must be finished before Resize replaces them.
    FinishDrawing(existing);
    existing->surface.Resize(width, height);
    // A context current here on the owner's thread draws into the new pixels.
    HGLRC current = wglGetCurrentContext();
    if (current != nullptr && wglGetCurrentDC() == reinterpret_cast<HDC>(existing)) {
      wglMakeCurrent(reinterpret_cast<HDC>(existing), current);
    }
    return reinterpret_cast<HDC>(existing);
  }
  SDc* dc = CRecordPool<SDc>::Take();
  dc->window = window;
  // The owner matters to OpenGL: a rendering context made current from another thread may get only
  // the scratch buffer.
  dc->ownerThread = GetCurrentThreadId();
  dc->surface.Resize(width, height);
  GiveStockFont(*dc);
  HDC handle = reinterpret_cast<HDC>(dc);
  // The handle is published last, so GetDC answers a context whose size, owner and font are
  // already set.
  qvsys_gfx_exchange_surface(window, handle);
  return handle;
}

BOOL DestroyWindowSurface(HWND window) {
  if (window == nullptr) return FALSE;
  // Taking the handle out of the window first means GetDC no longer finds this context while it is
  // torn down.
  SDc* dc = LiveDc(static_cast<HDC>(qvsys_gfx_exchange_surface(window, nullptr)));
  if (dc == nullptr) return FALSE;
  // The calling thread's rendering context must let go of the surface before the record returns to
  // the pool.
  if (wglGetCurrentDC() == reinterpret_cast<HDC>(dc)) wglMakeCurrent(nullptr, nullptr);
  // No bitmap is released here, since SelectObject refuses to put one into a window's context.
  Deselect(dc->font);
  Deselect(dc->palette);
  Deselect(dc->pen);
  DropStockObjects(*dc);
  CRecordPool<SDc>::Give(dc);
  return TRUE;
}

void SetScreenWindow(HWND window) { qvsys_gfx_set_screen(window); }

// Answers the window's one context, with no new record and no count, which is why ReleaseDC has
// nothing to free.
HDC GetDC(HWND window) {
  HDC dc = static_cast<HDC>(qvsys_gfx_surface(window));
  return LiveDc(dc) != nullptr ? dc : nullptr;
}

int ReleaseDC(HWND, HDC dc) { return LiveDc(dc) != nullptr ? 1 : 0; }

HWND WindowFromDC(HDC dc) {
  SDc* d = LiveDc(dc);
  return d != nullptr ? d->window : nullptr;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  SDc* dc = LiveDc(GetDC(window));
  // A null window needs its own test, because GetDC(nullptr) would answer the screen's context.
  if (window == nullptr || dc == nullptr || rect == nullptr) return FALSE;
  *rect = RECT{0, 0, dc->surface.width, dc->surface.height};
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) { return GetClientRect(window, rect); }

BOOL ClientToScreen(HWND window, POINT* point) {
  // The point is left unchanged; the call only checks that the window has a surface.
  return window != nullptr && point != nullptr && GetDC(window) != nullptr ? TRUE : FALSE;
}

const BYTE* GetSurfacePixels(HDC dc, int* width, int* height) {
  SDc* d = LiveDc(dc);
  if (d == nullptr) return nullptr;
  FinishDrawing(d);
  if (d->window == nullptr) {
    if (d->bitmap == nullptr) return nullptr;
    // A caller can write to a DIB section's bits directly, so the drawing buffer is loaded from
    // them again. This comes after FinishDrawing, so that pending OpenGL drawing has reached the
    // bits before they are read.
    LoadShadow(*d->bitmap);
  }
  SPixels* pixels = DrawingPixels(*d);
  if (width != nullptr) *width = pixels->width;
  if (height != nullptr) *height = pixels->height;
  // The pointer leads into the surface's own buffer, so it must not be kept across a resize or the
  // end of the surface.
  return pixels->rgba.data();
}

HDC CreateCompatibleDC(HDC) {
  SDc* dc = CRecordPool<SDc>::Take();
  dc->ownerThread = GetCurrentThreadId();
  dc->stockBitmap = NewStockBitmap();
  if (dc->stockBitmap == nullptr) {
    CRecordPool<SDc>::Give(dc);
    return nullptr;
  }
  // A new memory context starts with its own stock bitmap selected, and the first SelectObject of
  // a bitmap answers that one. Selecting it again is how a caller frees its own bitmap for
  // deletion or for another context.
  dc->bitmap = dc->stockBitmap;
  // Counted like any other selection, to balance the Deselect in DeleteDC.
  ++dc->bitmap->selections;
  GiveStockFont(*dc);
  return reinterpret_cast<HDC>(dc);
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR, LPCWSTR, const void*) {
  if (driver == nullptr || std::wstring_view(driver) != L"DISPLAY") return nullptr;
  return GetDC(nullptr);
}

BOOL DeleteDC(HDC dc) {
  SDc* d = LiveDc(dc);
  if (d == nullptr) return FALSE;
  // A window's context lives until DestroyWindowSurface, so this reports success and changes
  // nothing.
  if (d->window != nullptr) return TRUE;
  // Releasing the rendering context writes its drawing back into the bitmap, so it must happen
  // while the bitmap is still selected.
  if (wglGetCurrentDC() == dc) wglMakeCurrent(nullptr, nullptr);
  Deselect(d->bitmap);
  Deselect(d->font);
  Deselect(d->palette);
  Deselect(d->pen);
  // Stock objects go only after the slots are emptied, because the stock bitmap may still have
  // been selected.
  DropStockObjects(*d);
  CRecordPool<SDc>::Give(d);
  return TRUE;
}

// The object's kind picks the slot, and the object it replaces is returned. Null can mean a
// refusal, but also a slot that was empty before.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  SDc* d = LiveDc(dc);
  SGdiObject* o = LiveObject(object);
  if (d == nullptr || o == nullptr) return nullptr;
  SGdiObject** slot = o->kind == ObjectKind::Bitmap ? &d->bitmap
                      : o->kind == ObjectKind::Font ? &d->font
                      : o->kind == ObjectKind::Pen  ? &d->pen
                                                    : &d->palette;
  if (o->kind == ObjectKind::Bitmap) {
    // A window's surface is not a bitmap; a bitmap sits in one context at a time.
    if (d->window != nullptr || (o->selections > 0 && *slot != o)) return nullptr;
    // Pending drawing must reach the old bitmap before the slot changes.
    FinishDrawing(d);
  }
  SGdiObject* previous = *slot;
  // Lowering the old count before raising the new one keeps reselection exact: the same bitmap
  // goes from 1 to 0 and back to 1.
  if (previous != nullptr) --previous->selections;
  *slot = o;
  ++o->selections;
  return reinterpret_cast<HGDIOBJ>(previous);
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  SDc* d = LiveDc(dc);
  if (d == nullptr) return nullptr;
  switch (type) {
    case OBJ_BITMAP: return reinterpret_cast<HGDIOBJ>(d->bitmap);
    case OBJ_FONT: return reinterpret_cast<HGDIOBJ>(d->font);
    case OBJ_PAL: return reinterpret_cast<HGDIOBJ>(d->palette);
    default: return nullptr;
  }
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  SGdiObject* p = LiveObject(palette);
  // SelectObject would accept any kind of object, so the palette check has to be made here.
  if (p == nullptr || p->kind != ObjectKind::Palette) return nullptr;
  return SelectObject(dc, palette);
}

// Surfaces hold true colours: a palette needs no realizing.
UINT RealizePalette(HDC dc) {
  SDc* d = LiveDc(dc);
  return d != nullptr && d->palette != nullptr ? static_cast<UINT>(d->palette->entries.size()) : 0;
}

BOOL GdiFlush() {
  // Null names no particular context: the calling thread's pending drawing is finished wherever it
  // went.
  FinishDrawing(nullptr);
  return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  SDc* to = LiveDc(dst);
  SDc* from = LiveDc(src);
  if (to == nullptr || from == nullptr || rop != SRCCOPY || width < 0 || height < 0) return FALSE;
  if ((to->window == nullptr && to->bitmap == nullptr) || (from->window == nullptr && from->bitmap == nullptr)) {
    return FALSE;
  }
  // The source is finished so that its latest pixels are read, and the target so that older OpenGL
  // drawing does not land over the copy.
  FinishDrawing(from);
  FinishDrawing(to);
  for (int row = 0; row < height; ++row) {
    const int ty = y + row;
    const int fy = sy + row;
    if (ty < 0 || fy < 0 || ty >= SurfaceHeight(*to) || fy >= SurfaceHeight(*from)) continue;
    for (int col = 0; col < width; ++col) {
      const int tx = x + col;
      const int fx = sx + col;
      // A pixel is skipped when either end is outside its surface, without shifting the others:
      // with x = -2, sx = 0 and width 5, source columns 2 to 4 land at 0 to 2.
      if (tx < 0 || fx < 0 || tx >= SurfaceWidth(*to) || fx >= SurfaceWidth(*from)) continue;
      WritePixel(*to, tx, ty, ReadPixel(*from, fx, fy));
    }
  }
  AfterGdiDrawing(to);
  return TRUE;
}

BOOL FillSolidRect(HDC dc, const RECT* rect, COLORREF color) {
  SDc* d = LiveDc(dc);
  if (d == nullptr || rect == nullptr || (d->window == nullptr && d->bitmap == nullptr)) return FALSE;
  FinishDrawing(d);
  // Clipped to the surface up front: left -5 and right 10 on a surface 8 wide fill columns 0 to 7.
  // An empty or fully outside rectangle still answers TRUE.
  const int x0 = std::max<int>(0, rect->left);
  const int y0 = std::max<int>(0, rect->top);
  const int x1 = std::min<int>(SurfaceWidth(*d), rect->right);
  const int y1 = std::min<int>(SurfaceHeight(*d), rect->bottom);
  for (int yy = y0; yy < y1; ++yy) {
    for (int xx = x0; xx < x1; ++xx) WritePixel(*d, xx, yy, color);
  }
  AfterGdiDrawing(d);
  return TRUE;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  SDc* d = LiveDc(dc);
  if (d == nullptr || (d->window == nullptr && d->bitmap == nullptr)) return CLR_INVALID;
  // Tested before FinishDrawing, so a point outside costs no flush.
  if (x < 0 || y < 0 || x >= SurfaceWidth(*d) || y >= SurfaceHeight(*d)) return CLR_INVALID;
  FinishDrawing(d);
  return ReadPixel(*d, x, y);
}

int GetDeviceCaps(HDC dc, int index) {
  SDc* d = LiveDc(dc);
  if (d == nullptr) return 0;
  switch (index) {
    case HORZRES: return SurfaceWidth(*d);
    case VERTRES: return SurfaceHeight(*d);
    case BITSPIXEL: return SurfaceColorBits(*d);
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return d->logPixels;
    case SIZEPALETTE: return SurfaceColorBits(*d) == 8 ? 256 : 0;
    // 8 bits give 1 << 8 = 256 colours; deeper surfaces answer -1.
    case NUMCOLORS: return SurfaceColorBits(*d) > 8 ? -1 : 1 << SurfaceColorBits(*d);
    default: return 0;
  }
}
