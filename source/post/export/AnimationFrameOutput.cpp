// The player's frame output: the check before a recording, numbered BMP
// frames, AVI frames and the closing of the AVI file. See CAnimationPlayer.h.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "common/runtime/prj_identity.h"
#include "common/runtime/qvutil_msg.h"
#include "hostapi/IHostModelView.h"
#include "platform/gfx/gfx.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/export/CAnimationPlayer.h"
#include "post/export/CAnimationPlot.h"
#include "post/render/COpenGL.h"

namespace {

constexpr int32_t kFramesOutput = 0;
constexpr int32_t kAviOutput = 2;
constexpr unsigned kCannotCreateText = 97;
constexpr unsigned kAviUnwritableText = 268;
constexpr unsigned kReplaceFileText = 375;

HWND ViewWindow(CModelView* view) {
  IHostModelView* host = view != nullptr ? view->GetHostView() : nullptr;
  HWND window = nullptr;
  if (host != nullptr) host->GetWindowHandle(&window);
  return window;
}

std::wstring PostText(unsigned id) {
  CPostResScope scope;
  return LoadPostString(id);
}

// Whether the file can be made for writing. An existing file is opened
// without truncation, so a recording that later fails leaves it as it
// was; a new one is removed again.
bool CanCreate(const std::wstring& path, bool exists) {
  const std::string posix = qv::to_posix_path(path);
  const int fd = open(posix.c_str(), exists ? O_WRONLY : (O_WRONLY | O_CREAT | O_EXCL), 0644);
  if (fd < 0) return false;
  close(fd);
  if (!exists) unlink(posix.c_str());
  return true;
}

// Saves an int, sets it to 1 and restores it when the scope ends.
class CSetScope {
 public:
  explicit CSetScope(int32_t& flag) : m_flag(flag), m_saved(flag) { flag = 1; }
  ~CSetScope() { m_flag = m_saved; }
  CSetScope(const CSetScope&) = delete;
  CSetScope& operator=(const CSetScope&) = delete;

 private:
  int32_t& m_flag;
  int32_t m_saved;
};

}  // namespace

std::wstring CAnimationPlayer::OutputPath(CProjectFilePath& path) const {
  if (m_animation != nullptr) path.ReadRoot(m_animation->DocumentUnknown(), false);
  return path.GetFullPath();
}

std::wstring CAnimationPlayer::FrameFileName(int32_t index) const {
  if (m_animation == nullptr) return std::wstring();
  wchar_t number[16];
  std::swprintf(number, 16, L"%06d", index + 1);
  return OutputPath(m_animation->framesFolder) + L"\\" + m_animation->frameName + L" - " + number + L".bmp";
}

int CAnimationPlayer::CheckOutputFile() {
  if (m_animation == nullptr) return 0;
  if (!record) return 1;
  const int32_t kind = m_animation->outputKind;
  if (kind == kFramesOutput) return 1;
  const std::wstring path = kind == kAviOutput ? OutputPath(m_animation->aviFile) : std::wstring();
  if (path.empty()) return 1;
  const bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  const HWND window = ViewWindow(m_view);
  if (exists) {
    const std::wstring text = L"'" + path + L"' " + PostText(kReplaceFileText);
    if (MessageBoxW(window, text.c_str(), PrjName(), MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
      return 0;
  }
  // A place that takes no file refuses the recording now, not at its first
  // frame.
  if (CanCreate(path, exists)) return 1;
  const std::wstring text = PostText(kCannotCreateText) + L" '" + path + L"'!";
  MessageBoxW(window, text.c_str(), PrjName(), MB_OK | MB_ICONEXCLAMATION);
  return 0;
}

void CAnimationPlayer::SaveFrameBitmap() {
  if (m_doc == nullptr) return;
  CSetScope own(busy);
  const std::wstring file = FrameFileName(currentFrame);
  {
    CSetScope capture(m_doc->m_capturingImage);
    // A frame that cannot be written is reported by the save and does not
    // end the run.
    m_doc->m_scene.SaveViewBitmap(m_view, file);
  }
}

void CAnimationPlayer::AddAviFrame() {
  if (m_doc == nullptr) return;
  CSetScope own(busy);
  BITMAPINFOHEADER* header = nullptr;
  uint8_t* pixels = nullptr;
  {
    CSetScope capture(m_doc->m_capturingImage);
    pixels = m_doc->m_scene.ReadDIBitmap(&header, m_view);
  }
  int32_t written = 0;
  if (header != nullptr) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* sectionBits = nullptr;
    BITMAPINFO info{};
    info.bmiHeader = *header;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
    HGDIOBJ previous = section != nullptr ? SelectObject(memory, section) : nullptr;
    // The section has the read bitmap's layout: the whole image is copied
    // row for row.
    if (section != nullptr && pixels != nullptr && sectionBits != nullptr)
      std::memcpy(sectionBits, pixels, header->biSizeImage);
    if (section != nullptr) {
      SelectObject(memory, previous);
      written = aviWriter.AddFrame(section);
      DeleteObject(section);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
  }
  // The read blocks come from the C allocator.
  std::free(pixels);
  std::free(header);
  if (written == 1) return;
  if (currentFrame == 0) MessageBoxFW(L"%ls %ls!", PostText(kAviUnwritableText).c_str(), aviWriter.fileName.c_str());
  CloseAviOutput(false);
  stopRequested = true;
}

void CAnimationPlayer::CloseAviOutput(bool finalise) {
  if (!record || m_animation == nullptr || m_animation->outputKind != kAviOutput || m_doc == nullptr) return;
  CSetScope docBusy(m_doc->m_busy);
  aviWriter.Close(finalise);
}
