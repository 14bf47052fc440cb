// GDI drawing on a context's pixels (a window surface or a selected
// bitmap): pens and lines, text through the selected font (FreeType glyphs
// of DejaVu Sans, as the glyph lists use), the edges and focus frames that
// controls draw.
#pragma once

#include "platform/gfx/gfx.h"

using HPEN = HGDIOBJ;
inline constexpr int PS_SOLID = 0;
HPEN CreatePen(int style, int width, COLORREF color);

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// A line from the current position up to (not including) (x, y) in the
// selected pen's colour; the position moves to (x, y).
BOOL LineTo(HDC dc, int x, int y);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_BOTTOM = 8;
UINT SetTextAlign(HDC dc, UINT align);
// Text in the text colour, transparent background, at (x, y) as the
// alignment says (top-left by default).
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);

inline constexpr UINT BDR_RAISEDOUTER = 0x0001;
inline constexpr UINT BDR_SUNKENOUTER = 0x0002;
inline constexpr UINT BDR_RAISEDINNER = 0x0004;
inline constexpr UINT BDR_SUNKENINNER = 0x0008;
inline constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr UINT BF_LEFT = 0x0001;
inline constexpr UINT BF_TOP = 0x0002;
inline constexpr UINT BF_RIGHT = 0x0004;
inline constexpr UINT BF_BOTTOM = 0x0008;
inline constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
inline constexpr UINT BF_DIAGONAL = 0x0010;
inline constexpr UINT BF_DIAGONAL_ENDTOPLEFT = BF_DIAGONAL | BF_TOP | BF_LEFT;
inline constexpr UINT BF_DIAGONAL_ENDBOTTOMLEFT = BF_DIAGONAL | BF_BOTTOM | BF_LEFT;
inline constexpr UINT BF_MIDDLE = 0x0800;
// The edges of `rect` in highlight and shadow colours (raised: light top
// and left; sunken: dark top and left); BF_MIDDLE fills the inside with
// the face colour; BF_DIAGONAL draws the diagonal of the rectangle that
// ends at the named corner and fills the half below it.
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
// A dotted frame just inside `rect`.
BOOL DrawFocusRect(HDC dc, const RECT* rect);

// The colours DrawEdge uses.
inline constexpr COLORREF kEdgeHighlight = 0x00FFFFFF;
inline constexpr COLORREF kEdgeLight = 0x00E3E3E3;
inline constexpr COLORREF kEdgeShadow = 0x00A0A0A0;
inline constexpr COLORREF kEdgeDarkShadow = 0x00696969;
inline constexpr COLORREF kEdgeFace = 0x00F0F0F0;
