// The export options of a feature and their image settings: how a plot is
// written out as a picture or model file (kind, size, colour depth, JPEG
// quality, output file, whether the CAD geometry goes with it) and from
// which view. Both are small automation objects (post_automation.h); here
// they are built as far as features store and copy them: their fields,
// their stream and their copy, and the setters a feature uses when it
// makes its options. Their interface methods come with the export.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/archive.h"
#include "post/plots/post_automation.h"
#include "postapi/post_iids.h"

struct IPostDoc;

struct IQVExportOptions : IDispatch {};
struct IQVImageSettings : IDispatch {};

template <>
inline constexpr const IID& qv::InterfaceId<IQVExportOptions> = IID_IQVExportOptions;
template <>
inline constexpr const IID& qv::InterfaceId<IQVImageSettings> = IID_IQVImageSettings;

// The view of exported pictures: a view mode (0 along the view direction,
// 8 an explicit camera, else a standard orientation), two image options,
// the direction and the camera (16 model-view values, 16 projection values,
// the aspect ratio).
class CQVImageSettings : public CPostDispatch<IQVImageSettings>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVImageSettings, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };
  static CQVImageSettings* Create();  // a final object, one reference

  ~CQVImageSettings() override = default;
  void Serialize(CArchive& ar, int32_t version);
  CQVImageSettings& operator=(const CQVImageSettings& source);
  // A new final object with one reference, assigned from this.
  CQVImageSettings* Clone() const;

  int32_t viewMode = 0;
  int32_t imageOption1 = 0;
  int32_t imageOption2 = 0;
  double viewDirection[3] = {0.0, 0.0, 1.0};
  double viewMatrix[33] = {};

 protected:
  CQVImageSettings() = default;
};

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
  void SetImageSettings(CQVImageSettings* settings);

  int32_t sizePreset = 2;
  int32_t width = 1024;
  int32_t height = 768;
  int32_t colorDepth = 2;
  int32_t jpegQuality = 80;
  int32_t fileMode = 0;
  std::wstring fileRoot;
  std::wstring filePath;
  CQVImageSettings* imageSettings = nullptr;
  int32_t exportType = 1;
  int16_t includeGeometry = 0;
  std::wstring caption;

 protected:
  CQVExportOptions() = default;
};

// The extension of export type `type`; null for an unknown type.
const wchar_t* ExportTypeExtension(int32_t type);
