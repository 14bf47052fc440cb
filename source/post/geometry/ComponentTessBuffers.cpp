// The model's per-body triangle buffer lists: cut geometry is tessellated
// body by body and each body's buffer is kept at its place in a numbered
// list, so a later pass finds it by list number and position.
#include <cstddef>

#include "post/geometry/Component.h"
#include "post/render/CTessData.h"

CTessData* CComponent::StoreTessBuffer(const CTessData& buffer, int32_t list, int32_t index) {
  // A negative number would index before the lists: nothing grows.
  if (list < 0 || index < 0) return nullptr;
  const size_t listNumber = static_cast<size_t>(list);
  if (m_tessBufferLists.size() <= listNumber) m_tessBufferLists.resize(listNumber + 1);
  std::vector<std::unique_ptr<CTessData>>& entries = m_tessBufferLists[listNumber];
  while (entries.size() <= static_cast<size_t>(index)) entries.push_back(std::make_unique<CTessData>());
  CTessData* entry = entries[static_cast<size_t>(index)].get();
  *entry = buffer;
  return entry;
}

CTessData* CComponent::GetTessBuffer(int32_t list, int32_t index) const {
  if (list < 0 || index < 0 || static_cast<size_t>(list) >= m_tessBufferLists.size()) return nullptr;
  const auto& entries = m_tessBufferLists[static_cast<size_t>(list)];
  return static_cast<size_t>(index) < entries.size() ? entries[static_cast<size_t>(index)].get() : nullptr;
}

int32_t CComponent::GetTessBufferCount(int32_t list) const {
  if (list < 0 || static_cast<size_t>(list) >= m_tessBufferLists.size()) return 0;
  return static_cast<int32_t>(m_tessBufferLists[static_cast<size_t>(list)].size());
}
