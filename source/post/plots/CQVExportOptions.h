// The export options of a feature: how a plot is written out as a picture
// or model file (kind, size, colour depth, JPEG quality, output file,
// whether the CAD geometry goes with it) and from which view (their image
// settings, a plot view record). A small automation object
// (post_automation.h); here it is built as far as features store and copy
// it: its fields, its stream and its copy, and the setters a feature uses
// when it makes its options. Its interface methods come with the export.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/archive.h"
#include "post/plots/CPlotViewRecord.h"
#include "post/plots/post_automation.h"
#include "postapi/post_iids.h"

struct IPostDoc;

struct IQVExportOptions : IDispatch {};

template <>
inline constexpr const IID& qv::InterfaceId<IQVExportOptions> = IID_IQVExportOptions;

class CQVExportOptions : public CPostDispatch<IQVExportOptions>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVExportOptions, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };
  static CQVExportOptions* Create();  // a final object, one reference

  ~CQVExportOptions() override;
  // The stored form of `version`: the include-geometry flag from 221; the
  // image settings' stream follows (made when loading finds none).
  void Serialize(CArchive& ar, int32_t version);
  // Copies every field; the image settings are copied into this object's
  // own, or cloned when it has none. Self-assignment does nothing.
  CQVExportOptions& operator=(const CQVExportOptions& source);

  // The output file: `path` as given. The document is not kept: the
  // folder is asked of it again when the file is needed.
  void SetOutputPath(BSTR path, IPostDoc* doc);
  // Replaces the extension of the output file by the export type's
  // ("bmp", "jpg", "wrl", "eprt"); other types leave it as it is.
  void SetExportFileExt();
  // Holds `settings` with a reference of its own, releasing the former.
  void SetImageSettings(CPlotViewRecord* settings);

  int32_t sizePreset = 2;
  int32_t width = 1024;
  int32_t height = 768;
  int32_t colorDepth = 2;
  int32_t jpegQuality = 80;
  int32_t fileMode = 0;
  std::wstring fileRoot;
  std::wstring filePath;
  CPlotViewRecord* imageSettings = nullptr;
  int32_t exportType = 1;
  int16_t includeGeometry = 0;
  std::wstring caption;

 protected:
  CQVExportOptions() = default;
};

// The extension of export type `type`; null for an unknown type.
const wchar_t* ExportTypeExtension(int32_t type);
