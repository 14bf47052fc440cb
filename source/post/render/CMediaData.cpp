/*
 * Keeps a vector of owned triangle buffers and an index that selects one of them; the geometry
 * getters all read through that selection. SetItem grows the vector on demand, and SetCurrent
 * accepts only a buffer that has data. The index is checked again on each read, so one that no
 * longer fits gives null or 0. Copy construction and assignment both go through Assign, which
 * carries on with the remaining members when memory runs out.
 */
#include "post/render/CMediaData.h"

#include <cstdio>
#include <new>

#include "platform/framework/archive.h"

CMediaData::CMediaData() { items.push_back(new CTessData); }

// Delegating first gives Assign a complete object to work on, with one empty buffer and default
// switches.
CMediaData::CMediaData(const CMediaData& other) : CMediaData() { Assign(other); }

CMediaData::~CMediaData() {
  DeleteItems();
  values.Free();
}

CMediaData& CMediaData::operator=(const CMediaData& other) {
  Assign(other);
  return *this;
}

// Leaves `current` as it is; until the vector is refilled, GetItem answers null for it.
void CMediaData::DeleteItems() {
  for (CTessData* item : items) delete item;
  items.clear();
}

bool CMediaData::Assign(const CMediaData& other) {
  if (&other == this) return true;
  bool whole = true;
  try {
    // Different counts rebuild the vector, and a null source item becomes an empty buffer. Equal
    // counts copy into the existing buffers, so pointers to them stay valid.
    if (items.size() != other.items.size()) {
      DeleteItems();
      items.reserve(other.items.size());
      for (const CTessData* source : other.items) {
        auto* copy = new CTessData;
        if (source != nullptr) *copy = *source;
        items.push_back(copy);
      }
    } else {
      for (size_t i = 0; i < items.size(); ++i)
        if (items[i] != nullptr && other.items[i] != nullptr) *items[i] = *other.items[i];
    }
  } catch (const std::bad_alloc&) {
    whole = false;
  }
  needRebuild = other.needRebuild;
  for (int i = 0; i < 4; ++i) PlotMode[i] = other.PlotMode[i];
  // Copied even after a failed allocation. With three source items, `current` 2 and only one
  // buffer made, GetItem(2) fails its range check and returns null.
  current = other.current;
  if (values.CopyFrom(other.values, true) == 0) whole = false;
  return whole;
}

void CMediaData::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kSchema;
    for (int32_t mode : PlotMode) ar << mode;
    return;
  }
  int32_t schema = 0;
  // Read only to move the archive on to the switches; loading touches neither the buffers nor the
  // rebuild flag.
  ar >> schema;
  for (int32_t& mode : PlotMode) ar >> mode;
}

// Index 2 on a new object appends two buffers to the one it has. Growth moves only the pointers,
// so buffers handed out earlier stay where they are; the object keeps ownership of the result.
CTessData* CMediaData::SetItem(const CTessData& source, int32_t index) {
  if (index < 0) return nullptr;
  while (static_cast<int32_t>(items.size()) <= index) items.push_back(new CTessData);
  if (items[index] == nullptr) items[index] = new CTessData;
  *items[index] = source;
  return items[index];
}

CTessData* CMediaData::SetMedia(const CTessData* source, int32_t index) {
  return source != nullptr ? SetItem(*source, index) : nullptr;
}

const float* CMediaData::GetLine(int32_t index) const {
  const float* lines = GetL();
  if (lines == nullptr || index < 0 || index >= GetNL()) return nullptr;
  // Six floats a segment: index 2 starts at float 12.
  return lines + static_cast<size_t>(index) * 6;
}

bool CMediaData::SetCurrent(int32_t index) {
  if (index < 0 || index >= GetItemCount()) return false;
  const CTessData* item = items[index];
  if (item == nullptr || !item->HasData()) return false;
  current = index;
  return true;
}

CTessData* CMediaData::GetItem(int32_t index) const {
  return index >= 0 && index < GetItemCount() ? items[index] : nullptr;
}

CTessData* CMediaData::CurrentItem() const { return GetItem(current); }

int32_t CMediaData::GetNX() const { return CurrentItem() != nullptr ? CurrentItem()->nX : 0; }
float* CMediaData::GetX() const { return CurrentItem() != nullptr ? CurrentItem()->X : nullptr; }
float* CMediaData::GetN() const { return CurrentItem() != nullptr ? CurrentItem()->N : nullptr; }
int32_t CMediaData::GetNL() const { return CurrentItem() != nullptr ? CurrentItem()->nL : 0; }
float* CMediaData::GetL() const { return CurrentItem() != nullptr ? CurrentItem()->L : nullptr; }
int32_t CMediaData::GetFaceCount() const { return CurrentItem() != nullptr ? CurrentItem()->GetFaceCount() : 0; }

CFaceGeometry* CMediaData::GetFace(int32_t index) const {
  return CurrentItem() != nullptr ? CurrentItem()->GetFace(index) : nullptr;
}

void CMediaData::Dump(std::string& text) const {
  char line[160];
  text += "CMediaData content:\n    needRebuild == ";
  text += needRebuild ? "true\n" : "false\n";
  // The X value is the address of the current vertex array, cut to the
  // width of the format (0 without one).
  std::snprintf(line, sizeof line, "    X: %d\n", static_cast<int>(reinterpret_cast<intptr_t>(GetX())));
  text += line;
  std::snprintf(line, sizeof line, "    PlotMode[] == {%d, %d, %d, %d}\n", PlotMode[0], PlotMode[1], PlotMode[2],
                PlotMode[3]);
  text += line;
}

// The buffers themselves, their count, `current`, the switches and the value list all stay.
void CMediaData::Clear() {
  for (CTessData* item : items)
    if (item != nullptr) item->Reset();
}
