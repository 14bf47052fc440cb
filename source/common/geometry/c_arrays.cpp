// Neighbour collection over a row connectivity (see c_arrays.h).
#include "common/geometry/c_arrays.h"

namespace {

// The initial room of the result list.
constexpr int32_t kResultStart = 80;

bool collected_kind(int32_t kind) { return kind == 1 || kind == 2 || kind == 5; }

// The smallest first entry and the largest last entry over the row's
// elements; false when no element has an entry.
bool entry_range(const RowConnectivity& c, const SConnectivityRow& r, int32_t n, int64_t* lo, int64_t* hi) {
  bool found = false;
  for (int32_t e = 0; e < n; ++e) {
    const int32_t element = r.elements[e];
    const uint8_t count = c.entryCounts[element];
    if (count == 0) continue;  // an empty element has no first or last entry
    const int32_t* entries = c.entryLists[element];
    if (!found || entries[0] < *lo) *lo = entries[0];
    if (!found || entries[count - 1] > *hi) *hi = entries[count - 1];
    found = true;
  }
  return found;
}

// Prepares the stamp buffer for `size` bytes and a fresh generation.
bool prepare_stamps(RowConnectivity* c, uint64_t size) {
  if (size > UINT32_MAX) return false;
  if (c->stampLength < size) {
    if (c->stampCapacity < size) {
      void* grown = m_realloc(c->stamp, static_cast<uint32_t>(size), mem__c_arrays__arr);
      if (grown == nullptr) {
        m_free(&c->stamp);
        c->stampLength = c->stampCapacity = 0;
        return false;
      }
      c->stamp = static_cast<uint8_t*>(grown);
      c->stampCapacity = static_cast<uint32_t>(size);
    }
    c->stampLength = static_cast<uint32_t>(size);
    std::memset(c->stamp, 0, c->stampLength);
    c->generation = 1;
    return true;
  }
  if (++c->generation == 0) {
    std::memset(c->stamp, 0, c->stampLength);
    c->generation = 1;
  }
  return true;
}

// Appends one entry; beyond the capacity the list grows by one entry.
bool append_result(RowConnectivity* c, int32_t entry) {
  if (c->resultCount == c->resultCapacity) {
    const uint64_t bytes = (uint64_t(c->resultCapacity) + 1) * sizeof(int32_t);
    void* grown = m_realloc(c->result, static_cast<uint32_t>(bytes), mem__c_arrays__arr);
    if (grown == nullptr) return false;
    c->result = static_cast<int32_t*>(grown);
    ++c->resultCapacity;
  }
  c->result[c->resultCount++] = entry;
  return true;
}

bool prepare_result(RowConnectivity* c) {
  c->resultCount = 0;
  if (c->resultCapacity >= kResultStart) return true;
  void* grown = m_realloc(c->result, kResultStart * sizeof(int32_t), mem__c_arrays__arr);
  if (grown == nullptr) return false;
  c->result = static_cast<int32_t*>(grown);
  c->resultCapacity = kResultStart;
  return true;
}

void drop_result(RowConnectivity* c) {
  m_free(&c->result);
  c->resultCount = c->resultCapacity = 0;
}

// Walks the elements from the last to the first, the entries of each from
// the last to the first, and appends every entry not stamped yet.
bool gather(RowConnectivity* c, const SConnectivityRow& r, int32_t n, int64_t lo) {
  for (int32_t e = n - 1; e >= 0; --e) {
    const int32_t element = r.elements[e];
    const int32_t* entries = c->entryLists[element];
    for (int32_t k = c->entryCounts[element] - 1; k >= 0; --k) {
      uint8_t& mark = c->stamp[entries[k] - lo];
      if (mark == c->generation) continue;
      if (!append_result(c, entries[k])) return false;
      mark = c->generation;
    }
  }
  return true;
}

}  // namespace

int32_t CollectRowNeighbours(RowConnectivity* c, int32_t row, const int32_t** list) {
  if (list == nullptr) return 0;
  *list = nullptr;
  if (c == nullptr || !collected_kind(c->kind) || c->rows == nullptr || row < 0) return 0;
  const SConnectivityRow& r = c->rows[row];
  const int32_t n = static_cast<int32_t>(r.word >> kRowElementShift);
  if (n == 0) return 0;
  int64_t lo = 0, hi = 0;
  if (!entry_range(*c, r, n, &lo, &hi)) return 0;
  if (!prepare_stamps(c, uint64_t(hi - lo + 1))) return 0;
  if (row >= lo && row <= hi) c->stamp[row - lo] = c->generation;
  if (!prepare_result(c) || !gather(c, r, n, lo)) {
    drop_result(c);
    return 0;
  }
  *list = c->result;
  return c->resultCount;
}

void FreeRowNeighbourBuffers(RowConnectivity* c) {
  if (c == nullptr) return;
  drop_result(c);
  m_free(&c->stamp);
  c->stampLength = c->stampCapacity = 0;
  c->generation = 0;
}
