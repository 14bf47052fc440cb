// The print stand-in; see print.h.
#include "platform/gfx/print.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/gfx/bmp_file.h"
#include "platform/gfx/gfx_objects.h"
#include "platform/system/qvsystem.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"

namespace {

using qv::gfx::detail::LiveDc;
using qv::gfx::detail::SDc;

// What a printer's context holds besides its page bitmap.
struct SPrintJob {
  // A copy taken when the context is made, so a later SetPrinter changes neither this job's page
  // size nor its outbox.
  qv::print::SPrinter printer;
  HBITMAP page = nullptr;
  // Filled in by CreateDIBSection. The memory belongs to the page bitmap and goes with it, so it
  // is not freed on its own.
  void* bits = nullptr;
  size_t bytes = 0;
  HGDIOBJ previous = nullptr;
  HDC dc = nullptr;
  bool inDocument = false;
  bool inPage = false;
  // Runs when the last reference to the job goes. If CreateDIBSection failed, page is null and
  // there is nothing to delete.
  ~SPrintJob() {
    // The context is being deleted: the page bitmap is no longer selected.
    if (page != nullptr) DeleteObject(page);
  }
};

// The record keeps the job as a shared_ptr<void>; the cast holds because MakePrinterContext stores
// an SPrintJob there. A dead handle and a context without a job both give null, which the calls
// below report as failure.
SPrintJob* JobOf(HDC dc) {
  SDc* d = LiveDc(dc);
  return d != nullptr ? static_cast<SPrintJob*>(d->printJob.get()) : nullptr;
}

// A memory context holding a white 24-bit page of the printer's size.
HDC MakePrinterContext(const qv::print::SPrinter& printer) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biWidth = printer.width;
  // A negative height makes the page top-down, its first row in memory being the top one.
  info.bmiHeader.biHeight = -printer.height;
  info.bmiHeader.biBitCount = 24;
  auto job = std::make_shared<SPrintJob>();
  job->printer = printer;
  job->dc = dc;
  job->page = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &job->bits, nullptr, 0);
  // The default sheet has rows of 4960 * 3 = 14880 bytes, already a multiple of four, so 14880 *
  // 7016 = 104398080 bytes.
  job->bytes = static_cast<size_t>(DibRowBytes(printer.width, 24)) * static_cast<size_t>(printer.height);
  // The job is not attached to the context yet, so the context has to be deleted here; the job
  // frees itself on return.
  if (job->page == nullptr) {
    DeleteDC(dc);
    return nullptr;
  }
  job->previous = SelectObject(dc, job->page);
  SDc* d = LiveDc(dc);
  d->logPixels = printer.dpi;
  d->printJob = job;
  return dc;
}

// The first "print-NNNNNN.bmp" that is not there yet.
std::wstring NextPageName(const std::wstring& outbox) {
  const std::string folder = qv::to_posix_path(outbox);
  for (int number = 0; number < 1000000; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "print-%06d.bmp", number);
    struct stat info {};
    // Any failure of stat counts as a free name, a missing folder included. With 000000 and 000002
    // present the result is 000001, so gaps are filled first.
    if (::stat((folder + "/" + name).c_str(), &info) != 0) return outbox + L"\\" + qv::to_stored_path(name);
  }
  return {};
}

bool WritePage(SPrintJob& job) {
  std::error_code ec;
  // The error code keeps this from throwing and is not looked at; the result of WriteBmpFile
  // decides.
  std::filesystem::create_directories(qv::to_posix_path(job.printer.outbox), ec);
  const std::wstring path = NextPageName(job.printer.outbox);
  if (path.empty()) return false;
  DIBSECTION section{};
  if (GetObjectW(job.page, sizeof section, &section) != static_cast<int>(sizeof section)) return false;
  // Pending GDI drawing must reach the bitmap before its bits are read directly.
  GdiFlush();
  BITMAPINFOHEADER header = section.dsBmih;
  header.biSizeImage = static_cast<DWORD>(job.bytes);
  return qv::gfx::WriteBmpFile(path, &header, sizeof header, job.bits, header.biSizeImage);
}

}  // namespace

BOOL PrintDlgW(PRINTDLGW* dialog) {
  if (dialog == nullptr) return FALSE;
  const qv::print::SPrinter printer = qv::print::GetPrinter();
  const std::wstring text =
      printer.outbox.empty() ? std::wstring(L"no printer") : L"the outbox printer: " + printer.outbox;
  // The prompt appears even without a printer, but then OK is answered with FALSE just like
  // Cancel.
  if (MessageBoxW(dialog->hwndOwner, text.c_str(), L"Print", MB_OKCANCEL) != IDOK || printer.outbox.empty())
    return FALSE;
  dialog->hDevMode = GlobalAlloc(GHND, 16);
  dialog->hDevNames = GlobalAlloc(GHND, 16);
  if ((dialog->Flags & PD_RETURNDC) != 0) dialog->hDC = MakePrinterContext(printer);
  return TRUE;
}

int StartDocW(HDC dc, const DOCINFOW*) {
  SPrintJob* job = JobOf(dc);
  if (job == nullptr || job->inDocument) return 0;
  job->inDocument = true;
  return 1;
}

int StartPage(HDC dc) {
  SPrintJob* job = JobOf(dc);
  if (job == nullptr || !job->inDocument || job->inPage) return 0;
  // One bitmap serves all pages of the job, so this also wipes the page before.
  std::memset(job->bits, 0xFF, job->bytes);  // a white sheet
  job->inPage = true;
  return 1;
}

int EndPage(HDC dc) {
  SPrintJob* job = JobOf(dc);
  if (job == nullptr || !job->inPage) return 0;
  // Closed before writing, so a failed write does not keep the next StartPage from working.
  job->inPage = false;
  return WritePage(*job) ? 1 : -1;
}

int EndDoc(HDC dc) {
  SPrintJob* job = JobOf(dc);
  if (job == nullptr || !job->inDocument) return 0;
  job->inDocument = false;
  return 1;
}

// Drops an open page unwritten; pages that EndPage has already written stay in the outbox. It
// succeeds even when no document was started.
int AbortDoc(HDC dc) {
  SPrintJob* job = JobOf(dc);
  if (job == nullptr) return 0;
  job->inDocument = false;
  job->inPage = false;
  return 1;
}

int SetStretchBltMode(HDC dc, int mode) { return LiveDc(dc) != nullptr ? mode : 0; }

namespace qv::print {

void SetPrinter(const SPrinter& printer) {
  qvsys_printer_set(printer.outbox.data(), printer.outbox.size(), printer.width, printer.height, printer.dpi);
}

SPrinter GetPrinter() {
  SPrinter printer;
  // The first call only asks for the length. A negative one leaves the defaults, whose empty
  // outbox means no printer.
  const long length = qvsys_printer_get(nullptr, 0, nullptr, nullptr, nullptr);
  if (length < 0) return printer;
  std::wstring outbox(static_cast<size_t>(length), L'\0');
  qvsys_printer_get(outbox.data(), outbox.size(), &printer.width, &printer.height, &printer.dpi);
  printer.outbox = outbox;
  return printer;
}

std::wstring OutboxOf(const std::wstring& projectFolder) { return projectFolder + L"\\post\\outbox"; }

}  // namespace qv::print
