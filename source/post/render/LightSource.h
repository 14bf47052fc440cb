// CLightSource: one light of the post document, placed like a cut plane
// (origin, normal, in-plane axis, offset along the normal), with its on
// flag and three intensities. The document keeps its lights by name
// (CMapStringToLight, post/plots/feature_map.h).
//
// Stored form: a 104-byte image, little-endian, read and written field by
// field: 8 reserved bytes (written as 0, ignored when read), origin,
// normal, axis (three doubles each), offset (double), on (int32), the
// intensities (three floats).
#pragma once

#include <cstdint>

#include "platform/framework/archive.h"

inline constexpr uint64_t kLightRecordBytes = 104;

class CLightSource : public CObject {
 public:
  CLightSource() = default;
  CLightSource(const CLightSource&) = default;
  CLightSource& operator=(const CLightSource&) = default;
  ~CLightSource() override = default;

  void Serialize(CArchive& ar) override;

  double origin[3] = {0.0, 0.0, 0.0};
  double normal[3] = {0.0, 0.0, 1.0};
  double axis[3] = {1.0, 0.0, 2.0};
  double offset = 0.0;
  int32_t on = 1;
  float intensities[3] = {0.5f, 0.6f, 0.2f};
};
