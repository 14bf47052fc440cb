// The conditions of the wall faces: for every face id the list of
// conditions the surface scan assigned to it, in assignment order, with
// the doubles each condition keeps for the face one after the other. The
// lists are held flat by face id, so that a lookup costs the same however
// many conditions the project has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFeatureParams;

// One condition of a face.
struct SFaceConditionEntry {
  CFeatureParams* feature;  // the condition record (not owned)
  int16_t index;            // the feature's position in its kind's list
  int16_t valueCount;       // doubles the entry keeps in the list's data
};

// The conditions of one face. The count is a signed byte: at most 127.
struct SFaceConditionList {
  SFaceConditionEntry* entries = nullptr;  // tracked, `count` entries
  double* data = nullptr;                  // tracked, the entries' doubles in order
  int8_t count = 0;

  // The doubles of entry k (null when it keeps none).
  double* Values(int32_t k) const;
  int32_t ValueTotal() const;
};

inline constexpr int32_t kMaxFaceConditions = 127;

class CFaceConditionMap {
 public:
  CFaceConditionMap() = default;
  CFaceConditionMap(const CFaceConditionMap&) = delete;
  CFaceConditionMap& operator=(const CFaceConditionMap&) = delete;
  ~CFaceConditionMap() { Clear(); }

  // The face's list, null when it has no condition.
  const SFaceConditionList* Find(int32_t fid) const;
  // Appends an entry to the face's list, zero-fills its doubles and
  // raises the record's face count; *values (when given) points to the
  // entry's doubles. False, nothing changed, for a negative id or
  // valueCount, a full list or an allocation failure.
  bool Append(int32_t fid, CFeatureParams* feature, int16_t index, int16_t valueCount, double** values = nullptr);
  // Frees every list.
  void Clear();
  bool Empty() const { return m_faces == 0; }
  // Number of faces with conditions.
  int32_t FaceCount() const { return m_faces; }
  // visit(fid, list) for every face with conditions, by ascending id.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (std::size_t f = 0; f < m_lists.size(); ++f)
      if (m_lists[f].count > 0) visit(static_cast<int32_t>(f), m_lists[f]);
  }

 private:
  std::vector<SFaceConditionList> m_lists;  // by face id
  int32_t m_faces = 0;
};
