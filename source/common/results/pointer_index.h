// A small open-addressed table from pointers to indices, for sets that a
// loop builds and looks up many times and then empties: membership without
// walking a list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class CPointerIndex {
 public:
  // Empties the table; its storage stays for the next use.
  void Clear() {
    if (m_count == 0) return;
    for (auto& slot : m_slots) slot.first = nullptr;
    m_count = 0;
  }

  // The index stored with `key`, or -1 when absent.
  int32_t Find(const void* key) const {
    if (m_count == 0) return -1;
    for (size_t i = Home(key);; i = (i + 1) & (m_slots.size() - 1)) {
      if (m_slots[i].first == key) return m_slots[i].second;
      if (m_slots[i].first == nullptr) return -1;
    }
  }

  // Stores `key` with `index`; false (and nothing changed) when it is
  // already present. A null key is never stored.
  bool Insert(const void* key, int32_t index) {
    if (key == nullptr) return false;
    if (2 * (m_count + 1) > m_slots.size()) Grow();
    for (size_t i = Home(key);; i = (i + 1) & (m_slots.size() - 1)) {
      if (m_slots[i].first == key) return false;
      if (m_slots[i].first == nullptr) {
        m_slots[i] = {key, index};
        ++m_count;
        return true;
      }
    }
  }

 private:
  static constexpr size_t kFirstSize = 64;

  size_t Home(const void* key) const {
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (m_slots.size() - 1);
  }

  void Grow() {
    std::vector<std::pair<const void*, int32_t>> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? kFirstSize : 2 * old.size(), {nullptr, -1});
    m_count = 0;
    for (const auto& slot : old)
      if (slot.first != nullptr) Insert(slot.first, slot.second);
  }

  std::vector<std::pair<const void*, int32_t>> m_slots;
  size_t m_count = 0;
};
