// The face-condition lists; see c_projectstructures.h.
#include "solver/dll/c_projectstructures.h"

#include <cstring>

#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "solver/dll/c_ProjectStructFunc.h"

// The values of all entries lie back to back in data, so an entry's block starts at the sum of the
// valueCounts before it: with counts 2, 0, 3, entry 2 starts at data + 2. An entry without values
// gives null, as does an index out of range.
double* SFaceConditionList::Values(int32_t k) const {
  if (k < 0 || k >= count || entries[k].valueCount == 0) return nullptr;
  int32_t start = 0;
  for (int32_t e = 0; e < k; ++e) start += entries[e].valueCount;
  return data + start;
}

int32_t SFaceConditionList::ValueTotal() const {
  int32_t total = 0;
  for (int32_t e = 0; e < count; ++e) total += entries[e].valueCount;
  return total;
}

// Null also for a number inside the table whose list is empty, as Append leaves for the numbers it
// skips when growing.
const SFaceConditionList* CFaceConditionMap::Find(int32_t fid) const {
  if (fid < 0 || static_cast<size_t>(fid) >= m_lists.size() || m_lists[static_cast<size_t>(fid)].count == 0)
    return nullptr;
  return &m_lists[static_cast<size_t>(fid)];
}

bool CFaceConditionMap::Append(int32_t fid, CFeatureParams* feature, int16_t index, int16_t valueCount,
                               double** values) {
  if (fid < 0 || valueCount < 0) return false;
  if (static_cast<size_t>(fid) >= m_lists.size()) m_lists.resize(static_cast<size_t>(fid) + 1);
  SFaceConditionList& list = m_lists[static_cast<size_t>(fid)];
  if (list.count >= kMaxFaceConditions) return false;
  // Taken before the new entry is counted, this is the old end of data, where the new values go.
  const int32_t total = list.ValueTotal();
  void* entries = m_realloc(list.entries, (uint32_t(list.count) + 1) * sizeof(SFaceConditionEntry),
                            mem__c_projectstructures__m_pUserFeatures);
  if (entries == nullptr) return false;
  list.entries = static_cast<SFaceConditionEntry*>(entries);
  if (valueCount > 0) {
    // On failure here count is still unchanged, so the extra entry slot stays invisible.
    void* data = m_realloc(list.data, uint32_t(total + valueCount) * sizeof(double), mem__c_projectstructures__m_pData);
    if (data == nullptr) return false;
    list.data = static_cast<double*>(data);
    std::memset(list.data + total, 0, size_t(valueCount) * sizeof(double));
  }
  list.entries[list.count] = SFaceConditionEntry{feature, index, valueCount};
  // Only a face's first entry raises m_faces.
  if (list.count++ == 0) ++m_faces;
  if (feature != nullptr) ++feature->count;
  // Valid until the next Append with values to this face, which may move data.
  if (values != nullptr) *values = valueCount > 0 ? list.data + total : nullptr;
  return true;
}

// The features must still exist here, since their counts are lowered.
void CFaceConditionMap::Clear() {
  for (SFaceConditionList& list : m_lists) {
    // The features' face counts go with the entries that made them, so
    // that the map built again for a changed mesh counts its own faces.
    for (int32_t i = 0; i < list.count && list.entries != nullptr; ++i)
      if (CFeatureParams* feature = list.entries[i].feature) --feature->count;
    m_free(&list.entries);
    m_free(&list.data);
  }
  m_lists.clear();
  m_faces = 0;
}
