// The volume-id map; see v_solid_materials.h.
#include "common/properties/v_solid_materials.h"

#include <cstring>

namespace {

// Flattens per-volume lists into shared arrays and hands them back as ranges or as separate heap
// records. Build sums the counts, allocates once, then copies the lists in volume order while
// writing running end offsets. GetCellRange turns two neighbouring offsets into a start and a
// count, and both GetCellList and ToVolumeArray read through it. Ranges borrow the map's storage
// and must not be used after Clear or Build, whereas ToVolumeArray's records own their copies and
// are released by free_VOLUME_ID_array.
int32_t list_count(const VOLUME_ID* list) { return list != nullptr ? list->count : 0; }

// One volume's record with room for `count` entries (tags given).
VOLUME_ID* new_record(int32_t count, int32_t recordTag, int32_t idTag, int32_t valueTag) {
  auto* record = static_cast<VOLUME_ID*>(m_calloc(1, sizeof(VOLUME_ID), recordTag));
  if (record == nullptr) return nullptr;
  record->body_id = static_cast<int32_t*>(m_malloc(uint32_t(count) * sizeof(int32_t), idTag));
  record->v = static_cast<double*>(m_malloc(uint32_t(count) * sizeof(double), valueTag));
  if (record->body_id == nullptr || record->v == nullptr) {
    // Either allocation may have succeeded, so both arrays go before the record that holds their
    // pointers.
    m_free(&record->body_id);
    m_free(&record->v);
    m_free(&record);
    return nullptr;
  }
  record->count = count;
  return record;
}

}  // namespace

void CVolumeIdMap::Clear() {
  m_pos.Release();
  m_vol.Release();
  m_id.Release();
  for (CRefArray<double>& p : m_params) p.Release();
}

bool CVolumeIdMap::Build(VOLUME_ID* const* lists, int32_t volumeCount, bool withParams) {
  int64_t total = 0;
  // Summed in 64 bits so that a total beyond the int32_t offsets is caught before narrowing.
  for (int32_t i = 0; i < volumeCount; ++i) total += list_count(lists[i]);
  // Runs before the checks, so rejected input also leaves the map empty.
  Clear();
  if (total == 0 || total > INT32_MAX) return false;
  const int32_t n = static_cast<int32_t>(total);
  bool ok = m_pos.Alloc(volumeCount, mem__v_solid_materials__m_pos) &&
            m_vol.Alloc(n, mem__v_solid_materials__m_vol) && m_id.Alloc(n, mem__v_solid_materials__m_id);
  for (int k = 0; k < 3 && ok && withParams; ++k) ok = m_params[k].Alloc(n, mem__v_solid_materials__m_vol);
  if (!ok) {
    Clear();
    return false;
  }
  int32_t g = 0;
  for (int32_t i = 0; i < volumeCount; ++i) {
    const VOLUME_ID* list = lists[i];
    const int32_t count = list_count(list);
    if (count > 0) {
      std::memcpy(&m_vol.data[g], list->v, size_t(count) * sizeof(double));
      std::memcpy(&m_id.data[g], list->body_id, size_t(count) * sizeof(int32_t));
      // The list's parameters are repeated for each of its entries, which lets them share the
      // offsets of the ids.
      for (int k = 0; k < 3 && withParams; ++k)
        for (int32_t e = 0; e < count; ++e) m_params[k].data[g + e] = list->params[k];
    }
    g += count;
    // Written for empty volumes too: counts 2, 0, 3 give ends 2, 2, 5, so volume 1 starts at 2
    // with no entries.
    m_pos.data[i] = g;
  }
  return true;
}

int32_t CVolumeIdMap::GetCellRange(int32_t volume, const int32_t** ids, const double** values,
                                   const double* params[3], bool withParams) const {
  *ids = nullptr;
  *values = nullptr;
  // params is touched only on request; ToVolumeArray passes null for it.
  if (withParams)
    for (int k = 0; k < 3; ++k) params[k] = nullptr;
  if (volume < 0 || volume >= m_pos.count) return 0;
  const int32_t start = volume == 0 ? 0 : m_pos.data[volume - 1];
  const int32_t count = m_pos.data[volume] - start;
  if (count <= 0) return 0;
  *ids = &m_id.data[start];
  *values = &m_vol.data[start];
  for (int k = 0; k < 3 && withParams; ++k)
    params[k] = m_params[k].data != nullptr ? &m_params[k].data[start] : nullptr;
  return count;
}

bool CVolumeIdMap::GetCellList(int32_t volume, VOLUME_ID* record, bool withParams) const {
  if (record == nullptr) return false;
  const int32_t* ids = nullptr;
  const double* values = nullptr;
  const double* params[3] = {nullptr, nullptr, nullptr};
  record->count = GetCellRange(volume, &ids, &values, params, withParams);
  // The constness is cast away only to fit the record's fields; the map still owns these arrays,
  // so the record must not be freed.
  record->body_id = const_cast<int32_t*>(ids);
  record->v = const_cast<double*>(values);
  for (int k = 0; k < 3; ++k) record->params[k] = params[k] != nullptr ? params[k][0] : 0.0;
  return record->count != 0;
}

VOLUME_ID** CVolumeIdMap::ToVolumeArray(int32_t volumeCount) const {
  if (m_pos.count == 0 || volumeCount != m_pos.count) return nullptr;
  auto** array = static_cast<VOLUME_ID**>(
      m_calloc(uint32_t(volumeCount), sizeof(VOLUME_ID*), mem__v_solid_materials__VOLUME_ID_vid));
  if (array == nullptr) return nullptr;
  for (int32_t i = 0; i < volumeCount; ++i) {
    const int32_t* ids = nullptr;
    const double* values = nullptr;
    const int32_t count = GetCellRange(i, &ids, &values, nullptr, false);
    // The slot keeps the null from the zeroed allocation.
    if (count == 0) continue;
    array[i] = new_record(count, mem__v_solid_materials__vid, mem__v_solid_materials__vid_body_id,
                          mem__v_solid_materials__vid_v);
    if (array[i] == nullptr) {
      // Slots not yet reached are still null and are skipped, so a partly filled array can be
      // released whole.
      free_VOLUME_ID_array(array, volumeCount);
      return nullptr;
    }
    std::memcpy(array[i]->body_id, ids, size_t(count) * sizeof(int32_t));
    std::memcpy(array[i]->v, values, size_t(count) * sizeof(double));
  }
  return array;
}

void free_VOLUME_ID_array(VOLUME_ID** array, int32_t count) {
  if (array == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (array[i] == nullptr) continue;
    m_free(&array[i]->body_id);
    m_free(&array[i]->v);
    m_free(&array[i]);
  }
  m_free(&array);
}
