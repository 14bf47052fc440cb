/*
 * Holds the settings of a picture export: file type, size, colour depth, JPEG quality, file name,
 * caption and a counted reference to a plot view record. The size comes from a fixed table or from
 * the stored width and height, depending on the preset, and PictureSize makes that choice for the
 * getters. View kind calls are passed on to the view record, which may be absent until Serialize,
 * an assignment or SetView supplies one.
 */
#include "post/plots/CQVExportOptions.h"

#include <utility>

#include "platform/com/bstr.h"
#include "post/export/FileNames.h"

namespace {

constexpr int32_t kIncludeGeometryVersion = 221;
constexpr int32_t kCustomPreset = 5;
constexpr int32_t kViewSizePreset = 6;
// The view kind that plots other than cut plots and 3D profiles are
// exported from when the view's kind is 0.
constexpr LONG kSavedViewKind = 7;

struct SPresetSize {
  int32_t width;
  int32_t height;
};
// Indexed by preset number, so the order matters: preset 2 is 1024 by 768. Numbers 5 and 6 are
// taken by the presets that use the stored size.
constexpr SPresetSize kPresetSizes[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};

bool StoresSize(int32_t preset) { return preset == kCustomPreset || preset == kViewSizePreset; }

}  // namespace

const wchar_t* ExportTypeExtension(int32_t type) {
  static const wchar_t* const kExtensions[] = {L"bmp", L"jpg", L"wrl", L"eprt"};
  return type >= 0 && type < 4 ? kExtensions[type] : nullptr;
}

// Leaves both outputs untouched when it returns false; SetSizePreset relies on this when it passes
// the stored width and height directly.
bool ExportPresetSize(int32_t preset, int32_t* width, int32_t* height) {
  if (preset < 0 || preset > 4) return false;
  *width = kPresetSizes[preset].width;
  *height = kPresetSizes[preset].height;
  return true;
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
  file.Serialize(ar);
  // The flag takes 32 bits in the stream though the field has 16. A version 220 stream lacks it,
  // and the field then keeps its value.
  if (ar.IsStoring() || version >= kIncludeGeometryVersion) {
    int32_t flag = includeGeometry;
    ar.Exchange(flag);
    includeGeometry = static_cast<int16_t>(flag);
  }
  // The stream always contains a view, so storing options without one also creates a default
  // record, which stays attached afterwards.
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
  file = source.file;
  exportType = source.exportType;
  includeGeometry = source.includeGeometry;
  caption = source.caption;
  // With a view on both sides the values are copied into the existing record, so clients holding
  // it from GetView see the change. A target without a view gets its own clone, and a source
  // without one leaves the target's view in place.
  if (imageSettings && source.imageSettings) {
    *imageSettings = *source.imageSettings;
  } else if (source.imageSettings) {
    imageSettings = source.imageSettings->CloneRecord();
  }
  return *this;
}

void CQVExportOptions::SetOutputPath(BSTR path, IPostDoc* doc) {
  // Without a document this step is skipped, and the path is handled with what the file name
  // already holds.
  if (doc != nullptr) file.ReadRoot(reinterpret_cast<IUnknown*>(doc), false);
  file.StripPrefix(qv::bstr_to_wstring(path));
}

void CQVExportOptions::GetExportFileExt() {
  // A type outside 0 to 3 has no extension and leaves the current one in place.
  if (const wchar_t* extension = ExportTypeExtension(exportType)) file.SetExt(extension);
}

// Presets 0 to 4 ignore the stored size: preset 1 gives 800 by 600 whatever width and height hold.
// Any preset above 6 or below 0 returns false with the outputs unwritten.
bool CQVExportOptions::PictureSize(int32_t* pictureWidth, int32_t* pictureHeight) const {
  if (ExportPresetSize(sizePreset, pictureWidth, pictureHeight)) return true;
  if (!StoresSize(sizePreset)) return false;
  *pictureWidth = width;
  *pictureHeight = height;
  return true;
}

void CQVExportOptions::SetImageSettings(CPlotViewRecord* settings) {
  // The new record gains its reference before the old one loses its own, so setting the record
  // already held cannot destroy it.
  if (settings) settings->AddRef();
  if (imageSettings) imageSettings->Release();
  imageSettings = settings;
}

// --- IQVExportOptions ---

HRESULT CQVExportOptions::GetExportType(LONG* type) {
  if (!type) return E_POINTER;
  *type = exportType;
  return S_OK;
}

HRESULT CQVExportOptions::SetExportType(LONG type) {
  exportType = type;
  return S_OK;
}

HRESULT CQVExportOptions::GetSizePreset(LONG* preset) {
  if (!preset) return E_POINTER;
  *preset = sizePreset;
  return S_OK;
}

HRESULT CQVExportOptions::SetSizePreset(LONG preset) {
  // The preset is stored even when it is unknown and S_FALSE is returned. A table preset also
  // overwrites the stored size, so choosing 2 and then 5 starts the custom size at 1024 by 768.
  sizePreset = preset;
  if (ExportPresetSize(preset, &width, &height) || StoresSize(preset)) return S_OK;
  return S_FALSE;
}

HRESULT CQVExportOptions::GetWidth(LONG* value) {
  if (!value) return E_POINTER;
  int32_t w = 0, h = 0;
  if (!PictureSize(&w, &h)) return S_FALSE;
  *value = w;
  return S_OK;
}

HRESULT CQVExportOptions::SetWidth(LONG value) {
  // The preset is tested before the range, so under a table preset even an out-of-range value
  // gives S_FALSE, not E_INVALIDARG.
  if (!StoresSize(sizePreset)) return S_FALSE;
  if (value < kExportMinSide || value > kExportMaxSide) return E_INVALIDARG;
  width = value;
  return S_OK;
}

HRESULT CQVExportOptions::GetHeight(LONG* value) {
  if (!value) return E_POINTER;
  int32_t w = 0, h = 0;
  if (!PictureSize(&w, &h)) return S_FALSE;
  *value = h;
  return S_OK;
}

HRESULT CQVExportOptions::SetHeight(LONG value) {
  if (!StoresSize(sizePreset)) return S_FALSE;
  if (value < kExportMinSide || value > kExportMaxSide) return E_INVALIDARG;
  height = value;
  return S_OK;
}

HRESULT CQVExportOptions::GetColorDepth(LONG* depth) {
  if (!depth) return E_POINTER;
  *depth = colorDepth;
  return S_OK;
}

HRESULT CQVExportOptions::SetColorDepth(LONG depth) {
  colorDepth = depth;
  return S_OK;
}

HRESULT CQVExportOptions::GetViewKind(LONG* kind) {
  if (!kind) return E_POINTER;
  if (!imageSettings) return S_FALSE;
  return imageSettings->get_Orientation(kind);
}

HRESULT CQVExportOptions::SetViewKind(LONG kind) {
  if (!imageSettings) return S_FALSE;
  return imageSettings->put_Orientation(kind);
}

HRESULT CQVExportOptions::GetJpegQuality(LONG* quality) {
  if (!quality) return E_POINTER;
  *quality = jpegQuality;
  return S_OK;
}

HRESULT CQVExportOptions::SetJpegQuality(LONG quality) {
  jpegQuality = quality;
  return S_OK;
}

HRESULT CQVExportOptions::GetView(IDispatch** view) {
  if (!view) return E_POINTER;
  *view = imageSettings;
  // The caller receives a reference of its own; without a view it gets null and still S_OK.
  if (imageSettings) imageSettings->AddRef();
  return S_OK;
}

HRESULT CQVExportOptions::SetView(IDispatch* view) {
  // Views are the post-processor's own plot view records: the only class
  // that answers IQVImageSettings.
  CPlotViewRecord* record = nullptr;
  if (view) {
    IQVImageSettings* settings = nullptr;
    const HRESULT hr = view->QueryInterface(IID_IQVImageSettings, reinterpret_cast<void**>(&settings));
    // A refused object leaves the current view in place, whereas a null view clears it.
    if (FAILED(hr)) return hr;
    record = static_cast<CPlotViewRecord*>(settings);
  }
  SetImageSettings(record);
  // SetImageSettings took its own reference, so the one from QueryInterface is given back.
  if (record) record->Release();
  return S_OK;
}

HRESULT CQVExportOptions::GetIncludeGeometry(VARIANT_BOOL* include) {
  if (!include) return E_POINTER;
  *include = includeGeometry;
  return S_OK;
}

HRESULT CQVExportOptions::SetIncludeGeometry(VARIANT_BOOL include) {
  includeGeometry = include;
  return S_OK;
}

HRESULT CQVExportOptions::GetCaption(BSTR* text) {
  if (!text) return E_POINTER;
  *text = qv::bstr_from_wstring(caption);
  return S_OK;
}

HRESULT CQVExportOptions::Clone(IQVExportOptions** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  // The reference from Create passes straight to the caller, so no Release follows.
  CQVExportOptions* made = Create();
  *made = *this;
  *copy = made;
  return S_OK;
}

HRESULT CQVExportOptions::CopyFrom(IQVExportOptions* source) {
  if (!source) return E_POINTER;
  // Settings are the post-processor's own objects.
  *this = *static_cast<CQVExportOptions*>(source);
  return S_OK;
}

HRESULT CQVExportOptions::GetFileName(IUnknown* document, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  // A CPostComError is turned into its result code here, and the name stays null as set above.
  // Reading also changes state, since ReadRoot runs on the stored file name.
  try {
    file.ReadRoot(document, false);
    *name = qv::bstr_from_wstring(file.GetWritablePath(document));
  } catch (const CPostComError& error) {
    return error.Error();
  }
  return S_OK;
}

HRESULT CQVExportOptions::SetFileName(BSTR name, IUnknown* document) {
  try {
    file.ReadRoot(document, false);
  } catch (const CPostComError& error) {
    // Returning here means that the new name is not applied when the root cannot be read.
    return error.Error();
  }
  file.StripPrefix(qv::bstr_to_wstring(name));
  return S_OK;
}

HRESULT CQVExportOptions::AdjustViewForKind(LONG kind) {
  if (!imageSettings) return S_FALSE;
  LONG viewKind = 0;
  imageSettings->get_Orientation(&viewKind);
  // Only view kind 0 is replaced: a plot of kind 3 then gets view kind 7 with the flag cleared,
  // while view kind 4 stays as it is. Plot kinds 0 and 9 keep view kind 0.
  if (viewKind == 0 && kind != 0 && kind != 9) {
    imageSettings->put_Flag(0);
    imageSettings->put_Orientation(kSavedViewKind);
  }
  return S_OK;
}
