// The index containers of the plot geometry.
//
// c_array is the growable int32 array the face and body records carry:
// count, values (tracked allocator, tag mem__c_arrays__arr), allocated
// count, in that order. It grows to n + 10 while n rounded down to a
// multiple of 64 is at most 640 (n + 100 up to 6400 with the large step),
// else to n + n / 64. A growth that cannot be allocated keeps the earlier
// values, count and room and answers 0: only the value being added is
// lost. CGrowableArray<T> is the same array for other element types (the
// face-record pointers of a triangle buffer).
//
// CIndexList is the ordered list of values in which the plot geometry keeps
// host body interface pointers and plain values. It never adds or releases
// interface references: where it holds pointers, its owner releases them.
// Its stored form: the count as an archive count (16-bit, or 0xFFFF and a
// 32-bit count from 65535 on), then each value's four bytes little-endian.
//
// The element type lives in namespace qvpost so that it does not meet the
// solver-side c_array template of common/geometry; a translation unit
// includes one of the two headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CArchive;
struct IUnknown;

namespace qvpost {

// The room that a growth to `needed` values makes: the small step (10 up
// to 640) or the large one (100 up to 6400), then needed / 64.
int32_t GrownCapacity(int32_t needed, bool largeStep);

// Reallocates `*values` to `room` elements of `width` bytes; true on
// success, false with *values untouched.
bool ReallocValues(void** values, int32_t room, uint32_t width);
void FreeValues(void** values);

template <class T>
class CGrowableArray {
 public:
  CGrowableArray() = default;
  CGrowableArray(const CGrowableArray&) = delete;
  CGrowableArray& operator=(const CGrowableArray&) = delete;
  ~CGrowableArray() { Free(); }

  int32_t GetCount() const { return m_count; }
  int32_t GetAllocated() const { return m_allocated; }
  T* GetData() { return m_values; }
  const T* GetData() const { return m_values; }
  T& operator[](int32_t i) { return m_values[i]; }
  const T& operator[](int32_t i) const { return m_values[i]; }

  // Appends a value; 1, or 0 when the values could not be grown (the
  // earlier values stay).
  int Append(const T& value) {
    if (m_count == INT32_MAX || !Grow(m_count + 1, false)) return 0;
    m_values[m_count++] = value;
    return 1;
  }
  int Add(const T& value) { return Append(value); }
  // Makes room for at least `total` values with the small or large step.
  int Reserve(int32_t total) { return total < 0 ? 0 : Grow(total, false) ? 1 : 0; }
  int ReserveLarge(int32_t total) { return total < 0 ? 0 : Grow(total, true) ? 1 : 0; }
  // Sets the count (new values are not initialised); 0 when the room
  // cannot be made, with the earlier count kept.
  int SetSize(int32_t count, bool largeStep = false) {
    if (count < 0 || !Grow(count, largeStep)) return 0;
    m_count = count;
    return 1;
  }
  // Stores the value at `index`, growing the count to index + 1 (values in
  // between are zeroed); 0 on a negative index or a failed growth.
  int SetAtGrow(int32_t index, const T& value) {
    if (index < 0 || index == INT32_MAX) return 0;
    if (index >= m_count) {
      if (!Grow(index + 1, false)) return 0;
      for (int32_t i = m_count; i < index; ++i) m_values[i] = T{};
      m_count = index + 1;
    }
    m_values[index] = value;
    return 1;
  }
  // Replaces the values with a copy of `other`'s, growing by the chosen
  // step; 0 when the room cannot be made (the earlier values stay).
  int CopyFrom(const CGrowableArray& other, bool largeStep) {
    if (&other == this) return 1;
    if (!Grow(other.m_count, largeStep)) return 0;
    for (int32_t i = 0; i < other.m_count; ++i) m_values[i] = other.m_values[i];
    m_count = other.m_count;
    return 1;
  }
  void RemoveAll() { m_count = 0; }
  // Frees the values; count and allocated count become 0.
  void Free() {
    FreeValues(reinterpret_cast<void**>(&m_values));
    m_count = 0;
    m_allocated = 0;
  }

 private:
  bool Grow(int32_t needed, bool largeStep) {
    if (needed <= m_allocated) return true;
    const int32_t room = GrownCapacity(needed, largeStep);
    if (room < needed) return false;
    if (!ReallocValues(reinterpret_cast<void**>(&m_values), room, sizeof(T))) return false;
    m_allocated = room;
    return true;
  }

  int32_t m_count = 0;
  T* m_values = nullptr;
  int32_t m_allocated = 0;
};

using c_array = CGrowableArray<int32_t>;

// The ordered list of values (pointer-wide, so that it holds interface
// pointers as well as plain 32-bit values).
class CIndexList {
 public:
  CIndexList() = default;
  CIndexList(const CIndexList&) = default;
  CIndexList& operator=(const CIndexList&) = default;

  int32_t GetCount() const { return static_cast<int32_t>(m_values.size()); }
  bool IsEmpty() const { return m_values.empty(); }
  void AddTail(int32_t value) { m_values.push_back(static_cast<intptr_t>(value)); }
  void AddTailPointer(const void* pointer) { m_values.push_back(reinterpret_cast<intptr_t>(pointer)); }
  int32_t GetAt(int32_t index) const { return static_cast<int32_t>(m_values[static_cast<std::size_t>(index)]); }
  template <class T>
  T* GetPointerAt(int32_t index) const {
    return reinterpret_cast<T*>(m_values[static_cast<std::size_t>(index)]);
  }
  void RemoveAll() { m_values.clear(); }
  // Releases every non-null interface pointer of the list, then empties it
  // (for the owners of pointer lists).
  void ReleaseAllInterfaces();

  // Stores the count and the values' low 32 bits, or appends what it loads.
  // A count beyond what the archive still holds raises the archive's
  // end-of-file error before anything is appended.
  void Serialize(CArchive& ar);

  std::vector<intptr_t>::const_iterator begin() const { return m_values.begin(); }
  std::vector<intptr_t>::const_iterator end() const { return m_values.end(); }

 private:
  std::vector<intptr_t> m_values;
};

// A face record of the surface plot: host entity (one reference held),
// index, index list.
struct CFaceRecord {
  CFaceRecord() = default;
  CFaceRecord(const CFaceRecord&) = delete;
  CFaceRecord& operator=(const CFaceRecord&) = delete;
  // Releases the entity and clears it, sets the index to -1 and frees the
  // index list's values (count and allocated count 0).
  ~CFaceRecord();

  IUnknown* entity = nullptr;
  int32_t index = -1;
  c_array indexes;
};

}  // namespace qvpost

using qvpost::CFaceRecord;
using qvpost::CGrowableArray;
using qvpost::CIndexList;
// c_array stays qualified (qvpost::c_array): the results library's section
// records declare a c_array of their own at global scope, and the drawing
// of those records includes both.
