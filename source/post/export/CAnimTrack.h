// The rows of an animation. CAnimTrack is one row: its keys in ascending
// time (each holding one reference of the track), a prototype key of the
// row's class (used to make keys when the row is read or copied) and an
// iteration index. CAnimTrackMap keeps named rows (17 buckets, the
// framework's iteration order, which the stored form follows);
// CAnimComponentTracks names them by host component, CAnimPlotTracks by
// plot and also keeps each plot name's kind.
//
// Rows are short (tens of keys): insertion, sorting and lookups are
// linear or quadratic scans.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/collections.h"

class CAnimationPlot;
class CAnimControlPoint;
struct IPostItemCollection;

// The two keys of a span, or none (both null).
struct SAnimSpan {
  CAnimControlPoint* first = nullptr;
  CAnimControlPoint* second = nullptr;
  explicit operator bool() const { return first != nullptr; }
};

class CAnimTrack {
 public:
  static constexpr uint32_t kSchema = 302;

  // `prototype` may be null (then set by the first copy); its reference
  // passes to the track.
  CAnimTrack(CAnimationPlot* owner, CAnimControlPoint* prototype);
  CAnimTrack(const CAnimTrack&) = delete;
  ~CAnimTrack();

  // Inserts k after the keys of equal or earlier time, takes a reference
  // and notifies key-added; see the .cpp for the linking rules. The
  // owner's UpdateDuration runs when k is appended at the end.
  void Insert(CAnimControlPoint* k, bool link);
  // Takes the key out (searching from the end), clears its track and
  // releases the track's reference.
  void Remove(CAnimControlPoint* k);
  // Sorts by time (stable) and merges k into the spans it now lies in;
  // called by Commit.
  void Resort(CAnimControlPoint* k);
  // Every key later than t gets time t (key-changed for each).
  void Truncate(int32_t t);
  // The first key whose time is exactly t, or null.
  CAnimControlPoint* FindKeyAt(int32_t t) const;
  // The span around t: none with fewer than two keys, before the first
  // key or after the last; at a key's own time the span that starts
  // there, else the one that ends there.
  SAnimSpan FindSpan(int32_t t) const;
  // Iteration with the track's index (null past the end).
  CAnimControlPoint* First();
  CAnimControlPoint* Next();
  CAnimControlPoint* Last();
  // From the last key to the first: key-deleted, then the reference
  // released.
  void Clear();
  // Clones of every key of `other` (owner and track this track's), links
  // reproduced; the prototype becomes a clone of other's.
  CAnimTrack& operator=(const CAnimTrack& other);
  // A new collection of the keys (VT_UNKNOWN items, array order) with one
  // reference; null when it cannot be made.
  IPostItemCollection* GetKeys() const;
  // 302, count, then each key's record and its link flag (1 when it has
  // a previous key). Reading clears the row and appends clones of the
  // prototype, linking each flagged key to the one read before it.
  void Serialize(CArchive& ar);

  int GetCount() const { return static_cast<int>(keys.size()); }
  CAnimControlPoint* At(int index) const { return keys[static_cast<size_t>(index)]; }
  CAnimControlPoint* Prototype() const { return prototype; }

  // Fields in declaration order.
  CAnimationPlot* owner = nullptr;
  CAnimControlPoint* prototype = nullptr;  // one reference
  std::vector<CAnimControlPoint*> keys;    // ascending time, one reference each
  int32_t index = -1;
};

class CAnimTrackMap {
 public:
  explicit CAnimTrackMap(CAnimationPlot* owner) : owner(owner) {}
  CAnimTrackMap(const CAnimTrackMap&) = delete;
  // Destroys every track.
  virtual ~CAnimTrackMap();
  virtual void Serialize(CArchive& ar) = 0;
  // Inserts the key into the row of `name`, making the row (with the key
  // as its prototype) when there is none.
  virtual void AddKey(const std::wstring& name, CAnimControlPoint* key, bool link);
  // Removes the key from that row; an emptied row goes with its name.
  virtual void RemoveKey(const std::wstring& name, CAnimControlPoint* key);
  // Clears the row, destroys it and removes the name.
  virtual void RemoveTrack(const std::wstring& name);

  CAnimTrack* Lookup(const std::wstring& name) const;
  // The row's collection (one reference), or null without the row.
  IPostItemCollection* GetKeys(const std::wstring& name) const;
  CAnimControlPoint* FindKeyAt(int32_t t, const std::wstring& name) const;
  SAnimSpan FindSpan(int32_t t, const std::wstring& name) const;
  // Iteration in the map's order: false past the end.
  bool First(std::wstring* name, CAnimTrack** track);
  bool Next(std::wstring* name, CAnimTrack** track);
  // The rows in the map's order (for loops that do not change the map).
  std::vector<std::pair<std::wstring, CAnimTrack*>> Entries() const;
  int GetCount() const { return static_cast<int>(tracks.GetCount()); }
  // Destroys every row.
  void RemoveAll();

  CAnimationPlot* owner = nullptr;
  CMap<std::wstring, CAnimTrack*> tracks;  // owned

 protected:
  // Replaces every row by a copy of `other`'s rows, in other's order.
  void CopyTracks(const CAnimTrackMap& other);
  // Reads `count` named rows whose prototypes `make(name)` gives.
  template <class Make>
  void ReadTracks(CArchive& ar, Make&& make);
  void WriteTracks(CArchive& ar);

 private:
  std::vector<std::wstring> m_iteration;
  size_t m_position = 0;
};

// Rows of host components, keyed by component name. Writing first drops
// the rows that have no keys.
class CAnimComponentTracks : public CAnimTrackMap {
 public:
  using CAnimTrackMap::CAnimTrackMap;
  CAnimComponentTracks& operator=(const CAnimComponentTracks& other);
  // 302, count, then per row the name and the row.
  void Serialize(CArchive& ar) override;
};

// Rows of plots, keyed by plot name, with the plot kind of every name.
class CAnimPlotTracks : public CAnimTrackMap {
 public:
  using CAnimTrackMap::CAnimTrackMap;
  CAnimPlotTracks& operator=(const CAnimPlotTracks& other);
  // 302, the kind map, count, then per row the name and the row. Empty
  // rows are kept.
  void Serialize(CArchive& ar) override;
  // Records the key's plot kind when the name has none yet.
  void AddKey(const std::wstring& name, CAnimControlPoint* key, bool link) override;
  // Drops the name's kind with its last row.
  void RemoveKey(const std::wstring& name, CAnimControlPoint* key) override;
  // The kind of the name, -1 when none.
  int32_t KindOf(const std::wstring& name) const;

  CMap<std::wstring, int32_t> kinds;
};
