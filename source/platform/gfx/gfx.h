// Device contexts, bitmaps and OpenGL rendering contexts, off-screen.
//
// A device context (HDC) draws into one of two kinds of surface: a window
// surface (the pixels of a host view, made for a window with
// CreateWindowSurface and found again with GetDC) or a bitmap selected into
// a memory context (CreateCompatibleDC + SelectObject of a DIB section or a
// compatible bitmap). Every surface that OpenGL draws into is RGBA8 with a
// 24-bit depth and an 8-bit stencil buffer; a DIB section keeps its own
// layout (24-bit BGR, 32-bit BGRA or 8-bit palette indices, bottom-up or
// top-down) and is converted at its edge: its bits are read into the
// drawing buffer when a context is made current on it, and written back by
// GdiFlush, by a release of the context (wglMakeCurrent(nullptr, nullptr)
// or another surface) and by SwapBuffers.
//
// Rendering contexts run on OSMesa (llvmpipe). The first context pins
// GALLIUM_DRIVER=llvmpipe and, unless the caller chose a count,
// LP_NUM_THREADS=1, so that pictures repeat bit for bit on one machine.
// Display lists are shared only when a context is made, so
// wglShareLists(a, b) re-creates the (necessarily empty) context b with a
// as its share partner. QV_GFX_SHARE_LISTS=0 in the environment makes
// wglShareLists refuse, a fault switch for tests and checks. A context made
// current on a thread that does not own the surface (the thread that made
// the surface, or the window's thread) draws into a 1 x 1 scratch buffer:
// such a thread only compiles lists.
//
// Handles are pointers to records checked by a signature, so a handle made
// by one module (the host) works in another (a private copy of a library),
// and a stale handle is refused instead of dereferenced. The current
// context of each thread and the window surfaces are held once per process.
#pragma once

#include <cstdint>

#include <GL/gl.h>
#include <GL/glu.h>

#include "platform/ui/message_queue.h"
#include "platform/win/logfont.h"
#include "platform/win/window.h"
#include "platform/win/wintypes.h"

// ---- handles and small records --------------------------------------------

struct HDC__;
using HDC = HDC__*;
struct HGLRC__;
using HGLRC = HGLRC__*;
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HBITMAP = HGDIOBJ;
using HFONT = HGDIOBJ;
using HPALETTE = HGDIOBJ;
using COLORREF = DWORD;  // 0x00BBGGRR
using FLOAT = float;

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
inline constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFFu); }
inline constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFFu); }
inline constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFFu); }

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
inline bool IsRectEmpty(const RECT* r) { return r == nullptr || r->right <= r->left || r->bottom <= r->top; }

// ---- bitmap records (the Windows layouts; files are written field by field)

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;

struct BITMAPFILEHEADER {  // 14 bytes on disk
  WORD bfType = 0x4D42;    // "BM"
  DWORD bfSize = 0;
  WORD bfReserved1 = 0;
  WORD bfReserved2 = 0;
  DWORD bfOffBits = 0;
};
inline constexpr DWORD kBitmapFileHeaderSize = 14;

struct BITMAPINFOHEADER {  // 40 bytes
  DWORD biSize = 40;
  LONG biWidth = 0;
  LONG biHeight = 0;  // > 0 bottom-up, < 0 top-down
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = BI_RGB;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// A header followed by its colour table (or, for BI_BITFIELDS, its three
// masks). Callers that need more than one entry allocate the record with
// room for 256 and cast, as on Windows.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
struct LOGPALETTE {
  WORD palVersion;  // 0x300
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};

// Bytes of one DIB row: whole 32-bit words.
inline constexpr LONG DibRowBytes(LONG width, int bitCount) {
  return ((width * bitCount + 31) / 32) * 4;
}

// ---- window surfaces -------------------------------------------------------

// Gives `window` a surface of width x height pixels (1 to 8192 on a side),
// cleared to black; GetDC(window) answers its context from then on, in
// every module. A second call resizes (the pixels are cleared). Null for a
// dead window or a size out of range.
HDC CreateWindowSurface(HWND window, int width, int height);
// Drops the window's surface; its context is no longer valid.
BOOL DestroyWindowSurface(HWND window);
// The window whose surface stands for the screen: GetDC(nullptr) answers
// its context and GetDeviceCaps its size. Null clears it.
void SetScreenWindow(HWND window);

HDC GetDC(HWND window);  // null window: the screen's surface
int ReleaseDC(HWND window, HDC dc);
HWND WindowFromDC(HDC dc);
BOOL GetClientRect(HWND window, RECT* rect);
// Every window surface lies at the screen's origin: a window's rectangle is
// its client rectangle, and client points are screen points.
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
// "DISPLAY" gives the screen's context (as GetDC(nullptr)); DeleteDC of it
// does nothing.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* mode);

// The drawing buffer of a context's surface: RGBA8, bottom row first (as
// OpenGL reads it), width * 4 bytes a row. Null when the context has no
// surface. Any pending OpenGL drawing of the calling thread is finished
// first.
const BYTE* GetSurfacePixels(HDC dc, int* width, int* height);

// ---- memory contexts, bitmaps, fonts, palettes -----------------------------

HDC CreateCompatibleDC(HDC dc);  // a memory context with no bitmap
BOOL DeleteDC(HDC dc);           // memory contexts only: a window's stays with its surface
// The bitmap's layout comes from `info` (1-bit and 4-bit are refused;
// 8, 16, 24 and 32 bits; BI_RGB or BI_BITFIELDS); `*bits` receives the
// pixel memory, zeroed. `section` must be null (no file mapping).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// A 32-bit top-down bitmap of width x height.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HFONT CreateFontIndirectW(const LOGFONTW* font);
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC dc);
// Selecting a bitmap or a font answers the one it replaces (null at first).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
BOOL DeleteObject(HGDIOBJ object);  // FALSE while selected into a context
// BITMAP for any bitmap; DIBSECTION too for a DIB section (size
// sizeof(DIBSECTION)); LOGFONTW for a font. Bytes written, 0 on failure.
int GetObjectW(HGDIOBJ object, int size, void* out);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
// A device-dependent bitmap (CreateCompatibleBitmap's layout) of the
// header's size, filled from `bits` in the layout of `info` with CBM_INIT.
inline constexpr DWORD CBM_INIT = 4;
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// The rows [start, start + lines) of `bitmap` (counted from the bottom for a
// bottom-up `info`) in the layout of `info`: 8 bits (nearest colours of the
// context's palette, else of the default palette, whose entries fill the
// table after the header), 16, 24 or 32 bits, BI_RGB or BI_BITFIELDS
// (masks of zero get the defaults, 5-5-5 and 8-8-8, written after the
// header). With null bits, fills biSizeImage and the table. Lines copied,
// 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors);
// Writes the pending OpenGL drawing of the calling thread into the DIB
// sections it drew on.
BOOL GdiFlush();

// DEFAULT_PALETTE: the default palette of 256 entries, a 6 x 6 x 6 colour
// cube (index 36 r + 6 g + b, levels 0, 51, ... 255) and then 40 greys
// from dark to light; 8-bit bitmaps of a context without a palette take
// their colours from it. A stock object: DeleteObject refuses it. Null
// for any other stock object.
inline constexpr int DEFAULT_PALETTE = 15;
HGDIOBJ GetStockObject(int object);

inline constexpr UINT OBJ_BITMAP = 7;
inline constexpr UINT OBJ_FONT = 6;
inline constexpr UINT OBJ_PAL = 5;

// Copies pixels between contexts, top-left origin, clipped to both
// surfaces. SRCCOPY only.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
// Fills a rectangle with one colour (the stand-in for a solid brush).
BOOL FillSolidRect(HDC dc, const RECT* rect, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);  // CLR_INVALID outside
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int NUMCOLORS = 24;  // -1 above 8 bits
int GetDeviceCaps(HDC dc, int index);

// ---- pixel formats ---------------------------------------------------------

struct PIXELFORMATDESCRIPTOR {
  WORD nSize = 40;
  WORD nVersion = 1;
  DWORD dwFlags = 0;
  BYTE iPixelType = 0;
  BYTE cColorBits = 0;
  BYTE cRedBits = 0;
  BYTE cRedShift = 0;
  BYTE cGreenBits = 0;
  BYTE cGreenShift = 0;
  BYTE cBlueBits = 0;
  BYTE cBlueShift = 0;
  BYTE cAlphaBits = 0;
  BYTE cAlphaShift = 0;
  BYTE cAccumBits = 0;
  BYTE cAccumRedBits = 0;
  BYTE cAccumGreenBits = 0;
  BYTE cAccumBlueBits = 0;
  BYTE cAccumAlphaBits = 0;
  BYTE cDepthBits = 0;
  BYTE cStencilBits = 0;
  BYTE cAuxBuffers = 0;
  BYTE iLayerType = 0;
  BYTE bReserved = 0;
  DWORD dwLayerMask = 0;
  DWORD dwVisibleMask = 0;
  DWORD dwDamageMask = 0;
};

inline constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
inline constexpr DWORD PFD_STEREO = 0x00000002;
inline constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
inline constexpr DWORD PFD_DRAW_TO_BITMAP = 0x00000008;
inline constexpr DWORD PFD_SUPPORT_GDI = 0x00000010;
inline constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
inline constexpr DWORD PFD_GENERIC_FORMAT = 0x00000040;
inline constexpr DWORD PFD_NEED_PALETTE = 0x00000080;
inline constexpr BYTE PFD_TYPE_RGBA = 0;
inline constexpr BYTE PFD_TYPE_COLORINDEX = 1;
inline constexpr BYTE PFD_MAIN_PLANE = 0;

// The formats offered: 1 draws to a window (double-buffered), 2 to a
// bitmap; both RGBA8 + depth 24 + stencil 8, with the colour bits of the
// surface reported in cColorBits. ChoosePixelFormat answers the format
// that has the flags asked for (0 when none has).
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* wanted);
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
int GetPixelFormat(HDC dc);
int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* out);
BOOL SwapBuffers(HDC dc);

// ---- OpenGL contexts ---------------------------------------------------------

HGLRC wglCreateContext(HDC dc);
BOOL wglDeleteContext(HGLRC context);  // a context current elsewhere is refused
BOOL wglMakeCurrent(HDC dc, HGLRC context);  // null context: none current
HGLRC wglGetCurrentContext();
HDC wglGetCurrentDC();
BOOL wglShareLists(HGLRC source, HGLRC target);

// Glyph display lists of the context's selected font (DejaVu Sans at the
// font's height; DejaVu Sans Mono for a fixed-pitch face): list
// listBase + i draws character first + i as a bitmap at the raster
// position and moves it by the advance.
BOOL wglUseFontBitmapsW(HDC dc, DWORD first, DWORD count, DWORD listBase);

struct POINTFLOAT {
  FLOAT x;
  FLOAT y;
};
struct GLYPHMETRICSFLOAT {
  FLOAT gmfBlackBoxX;
  FLOAT gmfBlackBoxY;
  POINTFLOAT gmfptGlyphOrigin;
  FLOAT gmfCellIncX;
  FLOAT gmfCellIncY;
};
inline constexpr int WGL_FONT_LINES = 0;
inline constexpr int WGL_FONT_POLYGONS = 1;
// Outline glyph lists, one em high (in model units), the outlines flattened
// within `deviation` and, for polygons, filled through the GLU
// tessellator; `extrusion` > 0 adds the sides and back face at z = -extrusion.
BOOL wglUseFontOutlinesW(HDC dc, DWORD first, DWORD count, DWORD listBase, FLOAT deviation,
                         FLOAT extrusion, int format, GLYPHMETRICSFLOAT* metrics);

namespace qv::gfx {

// Environment switch names and the limits the layer keeps.
inline constexpr const char* kShareListsSwitch = "QV_GFX_SHARE_LISTS";
inline constexpr int kMaxSurfaceSide = 8192;

// True when the fault switch refuses sharing (QV_GFX_SHARE_LISTS=0).
bool ShareListsRefused();

}  // namespace qv::gfx
