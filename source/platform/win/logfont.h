// The logical-font record through which fonts are exchanged (the Windows
// LOGFONTW layout; WCHAR is the in-memory wide character).
#pragma once

#include "platform/win/wintypes.h"

inline constexpr int LF_FACESIZE = 32;  // characters of lfFaceName, terminator included

struct LOGFONTW {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  WCHAR lfFaceName[LF_FACESIZE] = {};
};
