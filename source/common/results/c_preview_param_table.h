// The preview parameter table: the visualization parameters that the
// project offers, each with a display flag and the value range of the
// current solution. The preview reads entries by number (1 to 199), widens
// their ranges with each new solution and finds them by parameter id; the
// host receives the whole table as a fixed 112008-byte block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/flowpar/fpar_query_list.h"
#include "platform/com/bstr.h"
#include "platform/win/wintypes.h"

inline constexpr int32_t PREVIEW_SLOTS = 200;
inline constexpr int32_t PREVIEW_NAME_UNITS = 256;  // UTF-16 units with the terminator
inline constexpr size_t PREVIEW_ENTRY_BYTES = 544;
inline constexpr size_t PREVIEW_TABLE_BYTES = 112008;
// An entry number of 0 stands for the entry of this parameter id.
inline constexpr int32_t PREVIEW_DEFAULT_ID = 5;

struct SPreviewEntry {
  std::u16string name;
  int32_t id = 0;
  int32_t kind = 0;     // the parameter's integer property
  uint8_t display = 0;  // shown in the preview
  double minimum = 0.0;
  double maximum = 0.0;
};

class CPreviewParamTable {
 public:
  CPreviewParamTable();

  // Stores entry `index` (0 means 1) and sets its query key to (id, 0, -2);
  // a name keeps its first 255 units. 0, writing nothing, for an index
  // outside 0..199. Any id is stored; only ids 0..199 get into the id map.
  int Set(int32_t index, int32_t id, const std::wstring& name, int32_t kind, double minimum, double maximum);
  // The host's form; E_POINTER when `result` is null.
  HRESULT SetFromHost(int32_t index, int32_t id, BSTR name, int32_t kind, double minimum, double maximum,
                      int32_t* result);
  // 1 and the range of entry `index` (0: the entry of parameter id 5); 0,
  // outputs untouched, for an entry that is not there.
  int GetRange(int32_t index, double* minimum, double* maximum) const;
  // *ok = 1 when entry `index` (0 as for GetRange) exists and took the flag.
  HRESULT SetDisplay(int32_t index, uint8_t flag, int16_t* ok);
  // Entry slot + 1: replaces the range, or with `widen` extends it. 0 for
  // a slot outside the entries.
  int UpdateRange(int32_t slot, double minimum, double maximum, bool widen) {
    if (slot < 0 || slot >= PREVIEW_SLOTS - 1) return 0;
    SPreviewEntry& e = entries[slot];
    e.minimum = widen ? std::min(e.minimum, minimum) : minimum;
    e.maximum = widen ? std::max(e.maximum, maximum) : maximum;
    return 1;
  }
  // The query key of entry `index`, or null outside 0..199.
  SFparKey* GetKey(int32_t index);
  // map[id] = index for every entry whose id lies in 0..199.
  HRESULT BuildIdMap();
  HRESULT Reset();

  int32_t Count() const { return count; }
  const SPreviewEntry& Entry(int32_t index) const { return entries[index - 1]; }
  // The table in its wire layout (little-endian, PREVIEW_TABLE_BYTES).
  std::vector<uint8_t> ToBytes() const;

 private:
  int32_t Resolve(int32_t index) const;

  int32_t count = 0;  // the highest entry number in use
  SPreviewEntry entries[PREVIEW_SLOTS];
  SFparKey keys[PREVIEW_SLOTS];
  int32_t idMap[PREVIEW_SLOTS];
};
