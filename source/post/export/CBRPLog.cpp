// The batch log "brp.log" (see CBRPLog.h).
#include "post/export/CBRPLog.h"

#include <ctime>

#include "common/runtime/qvutil_msg.h"
#include "platform/com/bstr.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/wtext.h"
#include "post/document/ProjectFiles.h"
#include "post/document/cdoc.h"
#include "post/export/FileNames.h"

namespace {

constexpr const char* kBannerRule = "*************------------------------------------*************\n";
constexpr const char* kBannerTitle = "**********         Batch Results Processing         **********\n\n";
constexpr const char* kClosingTitle = "\n**********           Processing finished.           **********\n";

// The configuration's name: the project text of the document's project
// file set; empty without one.
std::wstring ProjectText(CDoc* doc) {
  void* files = nullptr;
  if (doc->GetProjectFiles(&files) != S_OK || files == nullptr) return {};
  auto* projectFiles = static_cast<IQVProjectFiles*>(files);
  BSTR text = nullptr;
  std::wstring result;
  if (SUCCEEDED(projectFiles->GetProjectText(&text))) result = qv::bstr_to_wstring(text);
  SysFreeString(text);
  projectFiles->Release();
  return result;
}

// The local date and time in the C library's "%c" form.
std::string StartTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128] = {};
  std::strftime(text, sizeof text, "%c", &local);
  return text;
}

// Text as the file holds it: UTF-8 with every "\n" written as CR LF.
std::string FileText(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

CBRPLog& CBRPLog::operator=(const CBRPLog& other) {
  if (this == &other) return *this;
  m_fileName = other.m_fileName;
  m_doc = other.m_doc;
  return *this;
}

void CBRPLog::SetDoc(CDoc* doc) {
  m_doc = doc;
  if (doc == nullptr) return;
  const std::wstring folder = doc->GetProjectFolder();
  const std::wstring name = ExtractFileName(m_fileName);
  if (folder.empty()) {
    m_fileName = name;
    return;
  }
  m_fileName = folder + L"\\" + name;
  if (qv::file_exists(m_fileName)) qv::delete_file(m_fileName);
}

bool CBRPLog::Open() {
  if (m_file != nullptr || m_doc == nullptr || m_fileName.empty()) return false;
  // A bare name has no project folder to go to: never a file in whatever
  // folder the process runs in.
  if (m_fileName.find(L'\\') == std::wstring::npos) return false;
  m_file = std::fopen(qv::to_posix_path(m_fileName).c_str(), "ab");
  if (m_file == nullptr) return false;
  m_writeFailed = false;
  WriteRaw(FileText(kBannerRule));
  WriteRaw(FileText(kBannerTitle));
  WriteRaw(FileText("Started at \t" + StartTime() + "\n"));
  Write(L"ConfigName: \t" + ProjectText(m_doc) + L"\n");
  return true;
}

void CBRPLog::Close() {
  if (m_file == nullptr) return;
  WriteRaw(FileText(kClosingTitle));
  WriteRaw(FileText(std::string(kBannerRule) + "\n"));
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  if (!closed) ReportFailure();
}

void CBRPLog::Write(const std::wstring& text) {
  if (m_file == nullptr) return;
  WriteRaw(FileText(qv::to_utf8(text)));
}

// A failed write (a full disk, a file gone away) is told once per run;
// the tasks still run and later lines are still tried.
// Each write is flushed at once, so that a failure shows at the write
// that met it and the log on disk follows the run.
void CBRPLog::WriteRaw(const std::string& bytes) {
  if (m_file == nullptr) return;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size() && std::fflush(m_file) == 0;
  if (!written) ReportFailure();
}

void CBRPLog::ReportFailure() {
  if (m_writeFailed) return;
  m_writeFailed = true;
  MessageBoxFW(L"The batch log %ls could not be written.", m_fileName.c_str());
}

void CBRPLog::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << m_fileName;
    return;
  }
  std::wstring stored;
  ar >> stored;
}
