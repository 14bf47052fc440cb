// The display record of one host face: the identifier written into the
// face, its triangles and its appearance. Identifiers from 200000 name
// opaque faces, from 700000 transparent ones.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "post/render/CTessData.h"

inline constexpr int32_t kFirstOpaqueFaceId = 200000;
inline constexpr int32_t kFirstTransparentFaceId = 700000;

struct CFaceDisplayRecord {
  int32_t id = 0;
  CTessData triangles;
  // red, green, blue, ambient, diffuse, specular, shininess, transparency,
  // emission; all zero when no source gave values
  float appearance[9] = {};
  uint8_t faceOwnAppearance = 0;  // 1: from the face itself or its owner
};

// Records in order, owned by the list.
class CFaceDisplayRecordList {
 public:
  int32_t GetCount() const { return static_cast<int32_t>(m_records.size()); }
  CFaceDisplayRecord* GetAt(int32_t index) const { return m_records[static_cast<size_t>(index)].get(); }
  CFaceDisplayRecord* Last() const { return m_records.empty() ? nullptr : m_records.back().get(); }
  // The first record with identifier `id`, or null.
  CFaceDisplayRecord* Find(int32_t id) const;
  void Append(std::unique_ptr<CFaceDisplayRecord> record) { m_records.push_back(std::move(record)); }
  void RemoveAll() { m_records.clear(); }

 private:
  std::vector<std::unique_ptr<CFaceDisplayRecord>> m_records;
};
