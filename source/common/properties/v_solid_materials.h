// The volume-id map: per volume (a body, a region, or a control volume) a
// list of ids with one value each, all lists held in one compressed table
// of end offsets and concatenated id and value arrays, optionally with
// three parameters per entry. Volume conditions, sources, goals and the
// solid-material intake ask it for one volume's list.
#pragma once

#include <cstdint>

#include "common/geometry/c_arrays.h"

// One volume's list, allocated through the tracked allocator.
struct VOLUME_ID {
  int32_t* body_id;  // ids, owned
  double* v;         // one value per id, owned
  double params[3];  // the list's parameters
  int32_t count;
};

class CVolumeIdMap {
 public:
  CVolumeIdMap() = default;
  CVolumeIdMap(const CVolumeIdMap&) = delete;
  CVolumeIdMap& operator=(const CVolumeIdMap&) = delete;
  ~CVolumeIdMap() { Clear(); }

  // Builds the map from one list per volume (null: an empty volume). False,
  // with the map empty, when every list is empty or an array cannot be
  // allocated.
  bool Build(VOLUME_ID* const* lists, int32_t volumeCount, bool withParams);
  // The number of entries of `volume` with pointers into the map (no copy);
  // 0 and null pointers for an empty volume, an empty map or a volume out
  // of range. params receives the three parameter arrays when asked for.
  int32_t GetCellRange(int32_t volume, const int32_t** ids, const double** values, const double* params[3],
                       bool withParams) const;
  // A record whose arrays point into the map, with the count and the
  // parameters of the volume's first entry; false when the volume is empty
  // or the record null.
  bool GetCellList(int32_t volume, VOLUME_ID* record, bool withParams) const;
  // A new array of one copied record per non-empty volume (null entries for
  // empty ones); null for an empty map, a failed allocation or a count
  // other than the map's, which leaves the map as it is.
  VOLUME_ID** ToVolumeArray(int32_t volumeCount) const;
  void Clear();

  int32_t VolumeCount() const { return m_pos.count; }

  CRefArray<int32_t> m_pos;  // end offset of each volume's entries
  CRefArray<double> m_vol;
  CRefArray<int32_t> m_id;
  CRefArray<double> m_params[3];  // optional
};

// Frees each record's two arrays, the records and the array.
void free_VOLUME_ID_array(VOLUME_ID** array, int32_t count);
