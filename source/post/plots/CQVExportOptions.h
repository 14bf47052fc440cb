// The export options of a feature (its export settings): how a plot is
// written out as a picture or model file (kind, size, colour depth, JPEG
// quality, output file, whether the CAD geometry goes with it) and from
// which view (their image settings, a plot view record). A small
// automation object (post_automation.h) answering IQVExportOptions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/archive.h"
#include "post/export/CProjectFilePath.h"
#include "post/plots/CPlotViewRecord.h"
#include "post/plots/post_automation.h"
#include "postapi/IQVExportOptions.h"
#include "postapi/post_iids.h"

struct IPostDoc;

class CQVExportOptions : public CPostDispatch<IQVExportOptions>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVExportOptions, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };
  static CQVExportOptions* Create();  // a final object, one reference

  ~CQVExportOptions() override;

  HRESULT GetExportType(LONG* type) override;
  HRESULT SetExportType(LONG type) override;
  HRESULT GetSizePreset(LONG* preset) override;
  HRESULT SetSizePreset(LONG preset) override;
  HRESULT GetWidth(LONG* value) override;
  HRESULT SetWidth(LONG value) override;
  HRESULT GetHeight(LONG* value) override;
  HRESULT SetHeight(LONG value) override;
  HRESULT GetColorDepth(LONG* depth) override;
  HRESULT SetColorDepth(LONG depth) override;
  HRESULT GetViewKind(LONG* kind) override;
  HRESULT SetViewKind(LONG kind) override;
  HRESULT GetJpegQuality(LONG* quality) override;
  HRESULT SetJpegQuality(LONG quality) override;
  HRESULT GetView(IDispatch** view) override;
  HRESULT SetView(IDispatch* view) override;
  HRESULT GetIncludeGeometry(VARIANT_BOOL* include) override;
  HRESULT SetIncludeGeometry(VARIANT_BOOL include) override;
  HRESULT GetCaption(BSTR* text) override;
  HRESULT Clone(IQVExportOptions** copy) override;
  HRESULT CopyFrom(IQVExportOptions* source) override;
  HRESULT GetFileName(IUnknown* document, BSTR* name) override;
  HRESULT SetFileName(BSTR name, IUnknown* document) override;
  HRESULT AdjustViewForKind(LONG kind) override;

  // The stored form of `version`: the include-geometry flag from 221; the
  // image settings' stream follows (made when loading finds none).
  void Serialize(CArchive& ar, int32_t version);
  // Copies every field; the image settings are copied into this object's
  // own, or cloned when it has none. Self-assignment does nothing.
  CQVExportOptions& operator=(const CQVExportOptions& source);

  // The output file: the project folder read from `doc` (when given) and
  // `path`, kept relative to that folder when it lies under it. The
  // document is not kept: the folder is asked of it again when needed.
  void SetOutputPath(BSTR path, IPostDoc* doc);
  // Replaces the extension of the output file by the export type's
  // ("bmp", "jpg", "wrl", "eprt"); other types leave it as it is.
  void GetExportFileExt();
  // The picture's width and height by the preset (the stored ones for
  // presets 5 and 6); false for a preset outside 0..6.
  bool PictureSize(int32_t* pictureWidth, int32_t* pictureHeight) const;
  // Holds `settings` with a reference of its own, releasing the former.
  void SetImageSettings(CPlotViewRecord* settings);

  int32_t sizePreset = 2;
  int32_t width = 1024;
  int32_t height = 768;
  int32_t colorDepth = 2;
  int32_t jpegQuality = 80;
  CProjectFilePath file;
  CPlotViewRecord* imageSettings = nullptr;
  int32_t exportType = 1;
  int16_t includeGeometry = 0;
  std::wstring caption;

 protected:
  CQVExportOptions() = default;
};

// The extension of export type `type`; null for an unknown type.
const wchar_t* ExportTypeExtension(int32_t type);
// The width and height of size presets 0 to 4; false for any other.
bool ExportPresetSize(int32_t preset, int32_t* width, int32_t* height);
