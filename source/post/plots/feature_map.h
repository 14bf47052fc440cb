// The post document's feature maps: one per feature kind, from the
// feature's identifier (exact text) to the feature object, in the
// framework's map order (platform/framework/collections.h): a walk over
// the features of a kind, a listing or a stored map visits them in it.
// The map owns one reference to each value and releases it when the entry
// goes; null values are allowed and skipped wherever values are released
// or visited.
//
// Also the maps of stored records that the loading of documents of the
// record format fills and converts (CMapStringToRecord), the document's map
// of volume/point records and its map of lights.
//
// Stored form of a feature map: a 32-bit count, then per entry the key in
// the string form and the feature's own stream. The count is taken as
// unsigned and checked against the bytes that remain before anything is
// made for it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/collections.h"
#include "post/plots/plot_records.h"
#include "post/render/LightSource.h"

class CQVPostPlot;

// Makes a new feature object of a map's class (one reference).
using FeatureFactory = CQVPostPlot* (*)();

// Raised when a stored feature map holds entries of a kind whose feature
// class this build does not have: nothing of the map's entries is read.
class CFeatureKindNotBuilt : public CArchiveException {
 public:
  explicit CFeatureKindNotBuilt(int32_t kind_) : CArchiveException(badClass), kind(kind_) {}
  // "feature kind N (name) is not available in this build"
  const char* what() const noexcept override;

  int32_t kind;

 private:
  mutable std::string m_text;
};

// The fewest bytes a stored feature entry takes: a key's length byte and
// the record's version.
inline constexpr uint64_t kMinStoredFeatureBytes = 1 + 4;

class CMapStringToFeature {
 public:
  using Callback = void (*)(CQVPostPlot* feature, void* context);

  CMapStringToFeature() = default;
  CMapStringToFeature(const CMapStringToFeature&) = delete;
  CMapStringToFeature& operator=(const CMapStringToFeature&) = delete;
  ~CMapStringToFeature() { RemoveAll(); }

  size_t GetCount() const { return m_map.GetCount(); }
  bool IsEmpty() const { return m_map.IsEmpty(); }
  // True when the key is present; *feature gets its value (maybe null).
  bool Lookup(const std::wstring& key, CQVPostPlot** feature) const;
  // Stores `feature` under `key`, taking over one reference of the caller.
  // The value held under the key before, if any, is released.
  void SetAt(const std::wstring& key, CQVPostPlot* feature);
  // Removes the entry and releases its value; false when the key is absent.
  bool RemoveKey(const std::wstring& key);
  // Releases every value in iteration order and empties the map.
  void RemoveAll();

  // fn(key, feature) for every entry in iteration order; fn must not add
  // or remove entries.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    m_map.ForEach([&](const std::wstring& key, CQVPostPlot* const& f) { fn(key, f); });
  }

  // The keys in iteration order.
  std::vector<std::wstring> Keys() const { return m_map.Keys(); }

  // One more than the largest positive order number; 1 when none.
  int32_t NextOrder() const;
  // callback(feature, context) in ascending order number; of features
  // with equal numbers only the last in iteration order, and none with a
  // negative number, is visited.
  void ForEachByOrder(Callback callback, void* context) const;
  // Makes this map a deep copy of `source` (new objects, in source's
  // iteration order); copying a map onto itself does nothing.
  void CopyFrom(const CMapStringToFeature& source);
  // Drops the host bindings of the reference lists of all features.
  void UnbindReferences();

  // Stores the map, or loads it: the features held are released first,
  // then every stored entry becomes a new object made by `create`. A null
  // `create` with stored entries raises CFeatureKindNotBuilt(kind); a count
  // beyond what the data can hold raises the end-of-data error; both before
  // anything is made. A failure inside an entry releases that entry's
  // object and keeps the entries read before it.
  void Serialize(CArchive& ar, FeatureFactory create, int32_t kind = kNoKind);

  static constexpr int32_t kNoKind = -1;

 private:
  void store(CArchive& ar) const;
  void load_entry(CArchive& ar, FeatureFactory create);

  CMap<std::wstring, CQVPostPlot*> m_map;
};

// The same for an array of features, visited from its last element.
void UnbindReferences(std::span<CQVPostPlot* const> features);

// A map of stored records held by value, with the map stream form.
template <class Record>
class CMapStringToRecord : public CMap<std::wstring, Record> {
 public:
  void Serialize(CArchive& ar) { SerializeMap(ar, *this); }
};

// The document's volume/point records by name.
using CMapStringToVolumePointRecord = CMapStringToRecord<TVolumePointPlotData>;

// The document's lights by name, in the map stream form: the count, then
// per light its key and its 104-byte record. Loading reads each light into
// a new light and sets it under its key; lights of other names stay.
class CMapStringToLight : public CMap<std::wstring, CLightSource> {
 public:
  void Serialize(CArchive& ar);
};
