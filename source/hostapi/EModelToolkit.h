// The 3-D viewer document toolkit: an outside library ("EModelToolkit",
// libEModelToolkit.so in the installation's bin folder) that writes part
// (".eprt") and assembly (".easm") documents. Its file formats and the
// meaning of the values passed are the toolkit's own; the post-processor
// only builds a document through the operations below. Every operation
// answers an outcome that no caller examines; a failed creation shows as a
// null object, which callers test where it matters.
//
// The library is bound by name at the first export: it exports one C
// entry, kEModelToolkitCreateEntry, that makes the application object.
// Objects created through the toolkit belong to it; `Reset` of the
// application releases everything made since `Initialize`.
#pragma once

#include <cstdint>

using eDOutcome = int32_t;  // 0 for success

// Red, green, blue in 0..1; (-1, -1, -1) means "not set".
struct eDColorRGB {
  float red = -1.0f;
  float green = -1.0f;
  float blue = -1.0f;
};

struct eDColorFloat {
  float value = -1.0f;
};

struct eDTexture;

struct eDAppearance {
  eDColorRGB colors[3];
  eDColorFloat factor;
  eDTexture* texture = nullptr;
};

struct eDPt3d {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Row-major 4 x 4, identity by default.
struct eDTransform3d {
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// A facet set: each facet as its vertex count followed by that many point
// numbers ("3, i, i+1, i+2" for a triangle); one normal per point or none.
struct eDFacets {
  int32_t pointCount = 0;
  const eDPt3d* points = nullptr;
  int32_t indexCount = 0;
  const int32_t* indices = nullptr;
  const eDPt3d* normals = nullptr;
};

struct eDLineStyle {
  uint8_t bytes[8] = {};
};

struct eDImage {
  int32_t width = 0;
  int32_t height = 0;
  const void* data = nullptr;
  int32_t type = -1;
};

struct eDImageByRef : eDImage {
  eDImageByRef(int32_t w, int32_t h, const void* pixels, int32_t imageType) {
    width = w;
    height = h;
    data = pixels;
    type = imageType;
  }
};

struct eDApplicationParams {
  const char* words[4] = {nullptr, nullptr, nullptr, nullptr};
};

using eDUnitsType = int32_t;
using eDDisplayType = int32_t;
using eDDocumentType = int32_t;  // 0 part, 1 assembly

class eDConfiguration;

struct eDSerializerParams {
  const char* fileName = nullptr;
  int32_t options[8] = {};
  eDUnitsType units = 0;
  eDDisplayType display = 0;
  eDDocumentType document = 0;
  eDTransform3d transform;
  eDColorRGB colors[2];
  const char* text = nullptr;
  eDConfiguration* configuration = nullptr;
};

class eDShellList {
 public:
  virtual eDOutcome InsertFacets(const eDFacets& facets) = 0;

 protected:
  virtual ~eDShellList() = default;
};

class eDCurveList {
 public:
  virtual eDOutcome InsertLine(const eDPt3d& start, const eDPt3d& end, const eDLineStyle& style) = 0;

 protected:
  virtual ~eDCurveList() = default;
};

class eDBody {
 public:
  virtual eDOutcome CreateShellList(const eDAppearance& appearance, eDShellList** list) = 0;
  virtual eDOutcome CreateCurveList(const eDAppearance& appearance, eDCurveList** list) = 0;

 protected:
  virtual ~eDBody() = default;
};

class eDPart {
 public:
  virtual eDOutcome AddBody(eDBody* body) = 0;

 protected:
  virtual ~eDPart() = default;
};

class eDAssembly {
 public:
  virtual eDOutcome CreatePart(const char* name, const eDAppearance& appearance, eDPart** part) = 0;
  virtual eDOutcome CreateSubAssembly(const char* name, const eDAppearance& appearance, eDAssembly** assembly) = 0;
  virtual eDOutcome AddBody(eDBody* body) = 0;

 protected:
  virtual ~eDAssembly() = default;
};

class eDConfiguration {
 public:
  virtual eDOutcome CreatePart(const char* name, const eDAppearance& appearance, eDPart** part) = 0;
  virtual eDOutcome CreateAssembly(const char* name, const eDAppearance& appearance, eDAssembly** assembly) = 0;

 protected:
  virtual ~eDConfiguration() = default;
};

class eDSerializer {
 public:
  virtual eDOutcome Serialize(const eDSerializerParams& params) = 0;

 protected:
  virtual ~eDSerializer() = default;
};

class eDScene {
 public:
  virtual eDOutcome CreateConfiguration(const char* name, const eDImage& image, eDConfiguration** configuration) = 0;
  virtual eDOutcome CreateBody(const eDAppearance& appearance, eDBody** body) = 0;
  virtual eDOutcome CreateSerializer(eDSerializer** serializer) = 0;

 protected:
  virtual ~eDScene() = default;
};

class eDApplication {
 public:
  virtual eDOutcome Initialize(eDApplicationParams params) = 0;
  virtual eDOutcome CreateScene(eDScene** scene) = 0;
  virtual eDOutcome Reset() = 0;

 protected:
  virtual ~eDApplication() = default;
};

// The library's one export: a new application object, or null.
using EModelToolkitCreateFunction = eDOutcome (*)(eDApplication** application);
inline constexpr const char* kEModelToolkitCreateEntry = "eDApplication_Create";
inline constexpr const wchar_t* kEModelToolkitLibrary = L"EModelToolkit";
