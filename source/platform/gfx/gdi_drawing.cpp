// GDI drawing on a context's pixels: pens, lines, edges and focus frames
// (the text is in wgl_fonts.cpp, beside the FreeType faces).
#include "platform/gfx/gdi_drawing.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gfx/gfx_objects.h"

using namespace qv::gfx::detail;

namespace {

// A window context draws on its own surface and a memory context on its selected bitmap. A null
// `d` is refused here too, so callers can pass the result of LiveDc straight in.
bool Drawable(SDc* d) { return d != nullptr && (d->window != nullptr || d->bitmap != nullptr); }

// Clips one pixel at a time, so that lines, diagonals and focus frames may run past the surface's
// sides.
void Plot(SDc& d, int x, int y, COLORREF color) {
  if (x >= 0 && y >= 0 && x < SurfaceWidth(d) && y < SurfaceHeight(d)) WritePixel(d, x, y, color);
}

// The pixels of a line from (x0, y0) up to, not including, (x1, y1).
void Line(SDc& d, int x0, int y0, int x1, int y1, COLORREF color) {
  // Bresenham's method with `dy` kept negative, so one error term serves all directions. From (0,
  // 0) to (3, 1) the error starts at 3 - 1 = 2 and the pixels are (0, 0), (1, 0) and (2, 1). Equal
  // end points draw nothing.
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  while (x0 != x1 || y0 != y1) {
    Plot(d, x0, y0, color);
    // Both tests use this one value, taken before either changes `error`, so a single pass can
    // step in x and y together.
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

void Fill(SDc& d, const RECT& r, COLORREF color) {
  // The bounds are clamped before the loops, so WritePixel needs no test for each pixel; an empty
  // rectangle draws nothing.
  for (int y = std::max<int>(0, r.top); y < std::min<int>(SurfaceHeight(d), r.bottom); ++y)
    for (int x = std::max<int>(0, r.left); x < std::min<int>(SurfaceWidth(d), r.right); ++x) WritePixel(d, x, y, color);
}

// One ring of an edge: top and left in `light`, bottom and right in `dark`.
void Ring(SDc& d, const RECT& r, UINT flags, COLORREF light, COLORREF dark) {
  if (flags & BF_TOP) Line(d, r.left, r.top, r.right, r.top, light);
  if (flags & BF_LEFT) Line(d, r.left, r.top, r.left, r.bottom, light);
  // Bottom and right come last and take the shared corners: in a 4 x 4 ring at the origin, (3, 0)
  // and (0, 3) end up dark.
  if (flags & BF_BOTTOM) Line(d, r.left, r.bottom - 1, r.right, r.bottom - 1, dark);
  if (flags & BF_RIGHT) Line(d, r.right - 1, r.top, r.right - 1, r.bottom, dark);
}

// The diagonal that ends at the flags' corner, and the half below it.
void Diagonal(SDc& d, const RECT& r, UINT flags, COLORREF line) {
  const bool endTopLeft = (flags & BF_TOP) != 0;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  for (int y = r.top; y < r.bottom; ++y) {
    // `y - r.top` stays below `h`, so `along` stays below `w`: for 4 x 4 it runs 0, 1, 2, 3.
    const int along = (y - r.top) * w / h;
    // End top-left: from the bottom-right up to the top-left corner;
    // end bottom-left: from the top-right down to the bottom-left one.
    const int edgeX = endTopLeft ? r.left + along : r.right - 1 - along;
    if (flags & BF_MIDDLE) {
      const int from = endTopLeft ? r.left : edgeX;
      const int to = endTopLeft ? edgeX : r.right - 1;
      for (int x = from; x <= to; ++x) Plot(d, x, y, kEdgeFace);
    }
    // The filled span includes `edgeX`, so the line must be plotted after it.
    Plot(d, edgeX, y, line);
  }
}

}  // namespace

// Style and width are ignored: LineTo takes only the colour from a pen.
HPEN CreatePen(int /*style*/, int /*width*/, COLORREF color) {
  SGdiObject* pen = CRecordPool<SGdiObject>::Take();
  pen->kind = ObjectKind::Pen;
  pen->penColor = color;
  return reinterpret_cast<HPEN>(pen);
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  SDc* d = LiveDc(dc);
  if (d == nullptr) return FALSE;
  if (previous != nullptr) *previous = d->position;
  d->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  SDc* d = LiveDc(dc);
  if (!Drawable(d)) return FALSE;
  // Pending OpenGL drawing is finished first, so that the line lands on top of it.
  FinishDrawing(d);
  // Without a pen the line is black. The end point is left out, so a following LineTo starts on a
  // pixel not yet drawn.
  Line(*d, d->position.x, d->position.y, x, y, d->pen != nullptr ? d->pen->penColor : 0);
  d->position = POINT{x, y};
  AfterGdiDrawing(d);
  return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  SDc* d = LiveDc(dc);
  if (d == nullptr) return CLR_INVALID;
  const COLORREF previous = d->textColor;
  d->textColor = color;
  return previous;
}

COLORREF GetTextColor(HDC dc) {
  SDc* d = LiveDc(dc);
  return d != nullptr ? d->textColor : CLR_INVALID;
}

UINT SetTextAlign(HDC dc, UINT align) {
  SDc* d = LiveDc(dc);
  if (d == nullptr) return 0xFFFFFFFFu;
  const UINT previous = d->textAlign;
  d->textAlign = align;
  return previous;
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
  SDc* d = LiveDc(dc);
  if (!Drawable(d) || rect == nullptr) return FALSE;
  FinishDrawing(d);
  // One raised bit is enough to make the whole edge raised; the rest are drawn sunken.
  const bool raised = (edge & (BDR_RAISEDOUTER | BDR_RAISEDINNER)) != 0;
  if (flags & BF_DIAGONAL) {
    Diagonal(*d, *rect, flags, raised ? kEdgeDarkShadow : kEdgeHighlight);
  } else {
    if (flags & BF_MIDDLE) Fill(*d, *rect, kEdgeFace);
    Ring(*d, *rect, flags, raised ? kEdgeLight : kEdgeShadow, raised ? kEdgeDarkShadow : kEdgeHighlight);
    // The second ring lies one pixel further in: for a rectangle from 0 to 10, the rings use rows
    // and columns 0 and 9, then 1 and 8.
    const RECT inner{rect->left + 1, rect->top + 1, rect->right - 1, rect->bottom - 1};
    Ring(*d, inner, flags, raised ? kEdgeHighlight : kEdgeDarkShadow, raised ? kEdgeShadow : kEdgeLight);
  }
  AfterGdiDrawing(d);
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  SDc* d = LiveDc(dc);
  if (!Drawable(d) || rect == nullptr) return FALSE;
  FinishDrawing(d);
  // Every second pixel is set to plain black, so drawing the frame again leaves it in place. A
  // width of 5 gives dots at columns 0, 2 and 4.
  for (int x = rect->left; x < rect->right; x += 2) {
    Plot(*d, x, rect->top, 0);
    Plot(*d, x, rect->bottom - 1, 0);
  }
  for (int y = rect->top; y < rect->bottom; y += 2) {
    Plot(*d, rect->left, y, 0);
    Plot(*d, rect->right - 1, y, 0);
  }
  AfterGdiDrawing(d);
  return TRUE;
}
