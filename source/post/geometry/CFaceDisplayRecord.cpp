/*
 * Looks up a face's display record by a linear scan.
 */
#include "post/geometry/CFaceDisplayRecord.h"

CFaceDisplayRecord* CFaceDisplayRecordList::Find(int32_t id) const {
  for (const auto& record : m_records)
    if (record->id == id) return record.get();
  return nullptr;
}
