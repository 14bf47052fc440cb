// Printing as a stand-in: the print dialog is a scripted prompt, and the
// one printer writes each page, a white sheet of 4960 x 7016 device pixels
// at 600 dpi (A4), as a 24-bit BMP file into its outbox folder
// (FOLDER/post/outbox/ of the project the host opened). Without an outbox
// there is no printer: the dialog answers as if cancelled.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/gfx.h"
#include "platform/win/global_memory.h"

inline constexpr DWORD PD_RETURNDC = 0x00000100;
inline constexpr DWORD PD_NOPAGENUMS = 0x00000008;
inline constexpr DWORD PD_NOSELECTION = 0x00000004;
inline constexpr DWORD PD_HIDEPRINTTOFILE = 0x00100000;
inline constexpr DWORD PD_NONETWORKBUTTON = 0x00200000;
inline constexpr DWORD PD_PRINTSETUP = 0x00000040;

struct PRINTDLGW {
  DWORD lStructSize = sizeof(PRINTDLGW);
  HWND hwndOwner = nullptr;
  HGLOBAL hDevMode = nullptr;
  HGLOBAL hDevNames = nullptr;
  HDC hDC = nullptr;
  DWORD Flags = 0;
  WORD nFromPage = 0;
  WORD nToPage = 0;
  WORD nMinPage = 0;
  WORD nMaxPage = 0;
  WORD nCopies = 1;
};

struct DOCINFOW {
  int cbSize = sizeof(DOCINFOW);
  LPCWSTR lpszDocName = nullptr;
  LPCWSTR lpszOutput = nullptr;
  LPCWSTR lpszDatatype = nullptr;
  DWORD fwType = 0;
};

// Logged as a prompt "Print" (OK/Cancel) and answered by the script, else
// OK. OK with a printer: TRUE, with a printer context in hDC when
// PD_RETURNDC is set (the caller deletes it with DeleteDC) and device-mode
// and device-names blocks (the caller frees them). FALSE otherwise.
BOOL PrintDlgW(PRINTDLGW* dialog);
// A document on a printer context; > 0 done, <= 0 failed (no printer
// context, a document already started).
int StartDocW(HDC dc, const DOCINFOW* info);
// A new white page; > 0 done.
int StartPage(HDC dc);
// Writes the page as "print-NNNNNN.bmp" (the first free number) into the
// outbox; > 0 done, <= 0 when it could not be written.
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);

inline constexpr int COLORONCOLOR = 3;
int SetStretchBltMode(HDC dc, int mode);

// Copies the source rectangle of a packed DIB (8, 16, 24 or 32 bits,
// its origin at the bottom-left, as on Windows) scaled onto the
// destination rectangle of the context's surface (nearest pixel, clipped).
// Rows copied (the destination height), 0 on failure.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

namespace qv::print {

struct SPrinter {
  std::wstring outbox;  // stored form or POSIX path; empty: no printer
  int32_t width = 4960;  // device pixels
  int32_t height = 7016;
  int32_t dpi = 600;
};

// Sets the printer of the process (held once per process, in
// libqvsystem.so, so the host sets it for every module). An empty outbox
// removes it.
void SetPrinter(const SPrinter& printer);
SPrinter GetPrinter();
// The outbox of a project folder: FOLDER/post/outbox (made on the first
// page).
std::wstring OutboxOf(const std::wstring& projectFolder);

}  // namespace qv::print
