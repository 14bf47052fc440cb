// The monitor data record. See c_monitorl2.h.
#include "common/geometry/c_monitorl2.h"

#include <algorithm>

#include "common/runtime/m_alloc.h"

// Lets several records use one set of buffers through a counter on the heap. A new record starts
// its own counter at one. Assignment gives up the old share, joins the source's counter and copies
// the pointers, and whichever drop brings a counter to zero runs ReleaseData.
CMonitorL2Item::~CMonitorL2Item() { m_free(&own); }

CMonitorL2Data::CMonitorL2Data() : shareCount(new int32_t(1)) {}

CMonitorL2Data::~CMonitorL2Data() {
  DropShare();
  // The array of item pointers belongs to this record alone, so it goes even while other sharers
  // still use the items.
  items.Free();
}

void CMonitorL2Data::DropShare() {
  if (shareCount == nullptr) return;
  if (--*shareCount == 0) {
    ReleaseData();
    delete shareCount;
  }
  shareCount = nullptr;
}

CMonitorL2Data& CMonitorL2Data::operator=(const CMonitorL2Data& other) {
  if (&other == this) return *this;
  // Must come before the pointers are overwritten: if this was the last share, ReleaseData frees
  // the old buffers through them.
  DropShare();
  if (other.shareCount == nullptr) other.shareCount = new int32_t(1);
  shareCount = other.shareCount;
  ++*shareCount;
  std::copy(std::begin(other.header), std::end(other.header), header);
  pointCount = other.pointCount;
  points = other.points;
  std::copy(std::begin(other.buffers2to4), std::end(other.buffers2to4), buffers2to4);
  lineCount = other.lineCount;
  lines = other.lines;
  bufferCount = other.bufferCount;
  buffer5 = other.buffer5;
  bufferList = other.bufferList;
  buffer6 = other.buffer6;
  std::copy(std::begin(other.tail), std::end(other.tail), tail);
  // Copies the item pointers, not the items, which stay shared like the buffers.
  if (items.SetSize(other.items.count))
    std::copy(other.items.data, other.items.data + other.items.count, items.data);
  return *this;
}

void CMonitorL2Data::ReleaseData() {
  std::fill(std::begin(header), std::end(header), 0);
  pointCount = 0;
  m_free(&points);
  for (void*& b : buffers2to4) m_free(&b);
  lineCount = 0;
  m_free(&lines);
  // Frees the listed buffers while bufferList and bufferCount are still intact.
  for (int32_t i = 0; bufferList != nullptr && i < bufferCount; ++i) m_free(&bufferList[i]);
  m_free(&buffer5);
  m_free(&buffer6);
  m_free(&bufferList);
  bufferCount = 0;
  for (int32_t i = 0; i < items.count; ++i) {
    CMonitorL2Item* item = items[i];
    if (item == nullptr) continue;
    for (void*& b : item->buffers) m_free(&b);
    item->count1 = item->count2 = 0;
    delete item;
  }
  items.Free();
  std::fill(std::begin(tail), std::end(tail), 0);
}
