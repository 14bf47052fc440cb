// The post document's feature maps: one per feature kind, from the
// feature's identifier (exact text) to the feature object, in the
// framework's map order (platform/framework/collections.h): a walk over
// the features of a kind, a listing or a stored map visits them in it.
// The map owns one reference to each value and releases it when the entry
// goes; null values are allowed and skipped wherever values are released
// or visited.
//
// Also the maps of stored records that the loading of documents of the
// record format fills and converts (CMapStringToRecord).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/framework/archive.h"
#include "platform/framework/collections.h"

// What a feature class gives the maps.
class IMappedFeature {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // The feature's identifier, the key it is stored under.
  virtual const std::wstring& MapKey() const = 0;
  // Its order number within its kind; 0 when never added to a document.
  virtual int32_t MapOrder() const = 0;
  // A new object of the feature's own class (one reference), assigned from
  // this one with the class's copy assignment; not bound to the host.
  virtual IMappedFeature* CreateCopy() const = 0;
  // Releases and clears the host binding of every item of the feature's
  // reference list.
  virtual void UnbindReferences() = 0;

 protected:
  ~IMappedFeature() = default;
};

class CMapStringToFeature {
 public:
  using Callback = void (*)(IMappedFeature* feature, void* context);

  CMapStringToFeature() = default;
  CMapStringToFeature(const CMapStringToFeature&) = delete;
  CMapStringToFeature& operator=(const CMapStringToFeature&) = delete;
  ~CMapStringToFeature() { RemoveAll(); }

  size_t GetCount() const { return m_map.GetCount(); }
  bool IsEmpty() const { return m_map.IsEmpty(); }
  // True when the key is present; *feature gets its value (maybe null).
  bool Lookup(const std::wstring& key, IMappedFeature** feature) const;
  // Stores `feature` under `key`, taking over one reference of the caller.
  // The value held under the key before, if any, is released.
  void SetAt(const std::wstring& key, IMappedFeature* feature);
  // Removes the entry and releases its value; false when the key is absent.
  bool RemoveKey(const std::wstring& key);
  // Releases every value in iteration order and empties the map.
  void RemoveAll();

  // fn(key, feature) for every entry in iteration order; fn must not add
  // or remove entries.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    m_map.ForEach([&](const std::wstring& key, IMappedFeature* const& f) { fn(key, f); });
  }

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

 private:
  CMap<std::wstring, IMappedFeature*> m_map;
};

// The same for an array of features, visited from its last element.
void UnbindReferences(std::span<IMappedFeature* const> features);

// A map of stored records held by value, with the map stream form.
template <class Record>
class CMapStringToRecord : public CMap<std::wstring, Record> {
 public:
  void Serialize(CArchive& ar) { SerializeMap(ar, *this); }
};
