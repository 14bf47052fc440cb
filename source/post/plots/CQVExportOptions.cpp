#include "post/plots/CQVExportOptions.h"

#include <utility>

#include "platform/com/bstr.h"

namespace {

constexpr int32_t kIncludeGeometryVersion = 221;

// The extension is the part after the last point of the last component.
void ChangeFileExt(std::wstring& path, const std::wstring& extension) {
  const size_t dot = path.rfind(L'.');
  const size_t slash = path.rfind(L'\\');
  if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) path.erase(dot);
  if (extension.empty() || extension.front() != L'.') path += L'.';
  path += extension;
}

}  // namespace

const wchar_t* ExportTypeExtension(int32_t type) {
  static const wchar_t* const kExtensions[] = {L"bmp", L"jpg", L"wrl", L"eprt"};
  return type >= 0 && type < 4 ? kExtensions[type] : nullptr;
}

// --- export options ---

CQVExportOptions* CQVExportOptions::Create() { return new CPostObject<CQVExportOptions, IQVExportOptions>(); }

CQVExportOptions::~CQVExportOptions() {
  if (imageSettings) std::exchange(imageSettings, nullptr)->Release();
}

void CQVExportOptions::Serialize(CArchive& ar, int32_t version) {
  ar.Exchange(exportType);
  ar.Exchange(sizePreset);
  ar.Exchange(width);
  ar.Exchange(height);
  ar.Exchange(colorDepth);
  ar.Exchange(jpegQuality);
  ar.Exchange(filePath);
  if (ar.IsStoring() || version >= kIncludeGeometryVersion) {
    int32_t flag = includeGeometry;
    ar.Exchange(flag);
    includeGeometry = static_cast<int16_t>(flag);
  }
  if (!imageSettings) imageSettings = CPlotViewRecord::Create();
  imageSettings->Serialize(ar, version);
}

CQVExportOptions& CQVExportOptions::operator=(const CQVExportOptions& source) {
  if (this == &source) return *this;
  sizePreset = source.sizePreset;
  width = source.width;
  height = source.height;
  colorDepth = source.colorDepth;
  jpegQuality = source.jpegQuality;
  fileMode = source.fileMode;
  fileRoot = source.fileRoot;
  filePath = source.filePath;
  exportType = source.exportType;
  includeGeometry = source.includeGeometry;
  caption = source.caption;
  if (imageSettings && source.imageSettings) {
    *imageSettings = *source.imageSettings;
  } else if (source.imageSettings) {
    imageSettings = source.imageSettings->CloneRecord();
  }
  return *this;
}

void CQVExportOptions::SetOutputPath(BSTR path, IPostDoc*) { filePath = qv::bstr_to_wstring(path); }

void CQVExportOptions::SetExportFileExt() {
  if (const wchar_t* extension = ExportTypeExtension(exportType)) ChangeFileExt(filePath, extension);
}

void CQVExportOptions::SetImageSettings(CPlotViewRecord* settings) {
  if (settings) settings->AddRef();
  if (imageSettings) imageSettings->Release();
  imageSettings = settings;
}
