/*
 * Supplies the untyped growth, allocation and release behind the array template, and the interface
 * release and streaming of the index list. Growth runs from GrownCapacity to ReallocValues, and a
 * refusal in either leaves the array as it was.
 */
#include "post/geometry/c_arrays.h"

#include <limits>

#include "common/runtime/m_alloc.h"
#include "platform/com/unknwn.h"
#include "platform/framework/archive.h"

namespace qvpost {

namespace {

constexpr int32_t kSmallStep = 10;
constexpr int32_t kSmallLimit = 640;
constexpr int32_t kLargeStep = 100;
constexpr int32_t kLargeLimit = 6400;

}  // namespace

int32_t GrownCapacity(int32_t needed, bool largeStep) {
  const int32_t step = largeStep ? kLargeStep : kSmallStep;
  const int32_t limit = largeStep ? kLargeLimit : kSmallLimit;
  const int64_t rounded = int64_t(needed) / 64 * 64;
  // With the small step, 703 rounds down to 640 and gets 713, while 704 exceeds the limit and gets
  // 704 + 11 = 715. The 64-bit sum cannot overflow; a result too large for int32 becomes -1, which
  // the caller sees as less than needed.
  const int64_t room = rounded <= limit ? int64_t(needed) + step : int64_t(needed) + needed / 64;
  return room > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(room);
}

bool ReallocValues(void** values, int32_t room, uint32_t width) {
  const uint64_t bytes = uint64_t(room) * width;
  if (room <= 0 || bytes > std::numeric_limits<uint32_t>::max()) return false;
  void* grown = m_realloc(*values, static_cast<uint32_t>(bytes), mem__c_arrays__arr);
  if (grown == nullptr) return false;
  *values = grown;
  return true;
}

void FreeValues(void** values) { m_free(values); }

void CIndexList::ReleaseAllInterfaces() {
  for (intptr_t value : m_values)
    if (value != 0) reinterpret_cast<IUnknown*>(value)->Release();
  m_values.clear();
}

void CIndexList::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(m_values.size()));
    for (intptr_t value : m_values) ar << static_cast<int32_t>(value);
    return;
  }
  const uint32_t count = ar.ReadCount();
  // The count comes from the stream, so it is checked before the loop relies on it.
  ar.CheckCount(count, sizeof(int32_t));
  for (uint32_t i = 0; i < count; ++i) {
    int32_t value = 0;
    ar >> value;
    m_values.push_back(value);
  }
}

CFaceRecord::~CFaceRecord() {
  if (entity != nullptr) entity->Release();
  entity = nullptr;
  index = -1;
  indexes.Free();
}

}  // namespace qvpost
