// CAnimTrack and the maps of named rows: insertion with its linking
// rules, re-sorting and merging after a move, and the stored forms.
#include "post/export/CAnimTrack.h"

#include <algorithm>

#include "post/export/AnimCollections.h"
#include "post/export/AnimControlPoints.h"
#include "post/export/CAnimationPlot.h"
#include "post/plots/post_automation.h"

namespace {

// The fewest bytes a key's record and its link flag take (302, time, flag).
constexpr uint64_t kMinKeyBytes = 12;

}  // namespace

// The prototype's reference is taken over, not added, so a caller that keeps using the key must
// add its own first, as AddKey and ReadTracks do. The owner is not counted and may be null, which
// is why calls to it are tested.
CAnimTrack::CAnimTrack(CAnimationPlot* owner, CAnimControlPoint* prototype) : owner(owner), prototype(prototype) {}

CAnimTrack::~CAnimTrack() {
  // A listener's failure cannot leave a destructor: the notices go on
  // until every key is released.
  while (!keys.empty()) {
    // Clear takes each key out of the row before its notice, so a pass that fails has still
    // shortened the row and the loop ends.
    try {
      Clear();
    } catch (const CPostComError&) {
    }
  }
  if (prototype) prototype->ReleaseKey();
}

// ---- insertion ----

void CAnimTrack::Insert(CAnimControlPoint* k, bool link) {
  // The scan passes equal times: with keys at 0, 10, 10 and 20, a new key at 10 gets position 3.
  size_t pos = 0;
  while (pos < keys.size() && keys[pos]->time <= k->time) ++pos;
  k->track = this;
  k->AddRefKey();
  // Only an append can lengthen the timeline, so this is the one path that calls UpdateDuration.
  if (pos == keys.size()) {
    keys.push_back(k);
    if (owner) owner->NotifyKeyAdded(k);
    if (owner) owner->UpdateDuration(k);
    if (link && keys.size() > 1) CAnimControlPoint::Link(keys[keys.size() - 2], k);
    return;
  }
  keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(pos), k);
  if (owner) owner->NotifyKeyAdded(k);
  if (pos > 0) {
    CAnimControlPoint* before = keys[pos - 1];
    CAnimControlPoint* after = keys[pos + 1];
    // A key that falls inside a span joins it whatever `link` says; `link` matters only in a gap
    // between spans.
    if (before->next == after) {
      // k splits the span it fell into
      // (linked in array order, which decides between keys of one time)
      CAnimControlPoint::Unlink(before, after);
      CAnimControlPoint::Link(before, k);
      CAnimControlPoint::Link(k, after);
    } else if (link) {
      // In a gap the key joins its nearer neighbour, and a tie goes to the earlier one. Between 0
      // and 100, a key at 60 links to 100 (60 > 40), while one at 50 links to 0.
      if (k->time - before->time > after->time - k->time)
        CAnimControlPoint::Link(k, after);
      else
        CAnimControlPoint::Link(before, k);
    }
  } else if (link) {
    // keys[1] exists because an insertion into an empty row took the append path.
    CAnimControlPoint::Link(k, keys[1]);
  }
}

// Sends no notice and leaves the key's links as they are. The track pointer is cleared before the
// release because that may be the last reference. A key that is not in the row is left alone.
void CAnimTrack::Remove(CAnimControlPoint* k) {
  for (size_t i = keys.size(); i-- > 0;) {
    if (keys[i] != k) continue;
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
    k->track = nullptr;
    k->ReleaseKey();
    return;
  }
}

// ---- re-sorting after a move ----

namespace {

// k and m are the two ends of one span of their own.
bool EndsOfOneSpan(const CAnimControlPoint* k, const CAnimControlPoint* m) {
  return (m->previous == k && !m->next && !k->previous) || (m->next == k && !m->previous && !k->next);
}

}  // namespace

// Works in two steps: the row is put in order, then k replaces keys it has landed on or whose span
// it has landed in. k can be deleted on the way, so a caller needs its own reference to use it
// afterwards.
void CAnimTrack::Resort(CAnimControlPoint* k) {
  // Only the array is reordered. The previous and next links still describe the spans as they were
  // before the move, and the loop below depends on that.
  for (size_t i = 0; i + 1 < keys.size(); ++i)
    for (size_t j = i + 1; j < keys.size(); ++j)
      if (keys[i]->time > keys[j]->time) std::swap(keys[i], keys[j]);
  for (size_t i = 0; i < keys.size(); ++i) {
    CAnimControlPoint* m = keys[i];
    if (m == k) continue;
    CAnimControlPoint* p = m->previous;
    CAnimControlPoint* n = m->next;
    if (m->time == k->time) {
      // A span whose two ends meet is kept with zero length instead of being merged into one key.
      if (EndsOfOneSpan(k, m)) continue;
      CAnimControlPoint::TakePlaceOf(k, m);
      // After the merge a key without any link bounds no span, so it is deleted. The return
      // matters: k must not be read again.
      if (!k->previous && !k->next) {
        k->DeleteKey();
        return;
      }
      continue;
    }
    // True when k lies strictly between m and a key m is linked to. With m at 100, its previous
    // key at 0 and k at 40, the first half holds.
    const bool inside = (m->time > k->time && p && p->time < k->time) || (m->time < k->time && n && n->time > k->time);
    if (!inside || EndsOfOneSpan(k, m) || !n) continue;
    // k replaces the nearer end, and a tie goes to the later one. In a span from 0 to 100, k at 40
    // replaces the key at 0 (40 < 60), and k at 50 replaces the key at 100.
    if (k->time - m->time < n->time - k->time)
      CAnimControlPoint::TakePlaceOf(k, m);
    else
      CAnimControlPoint::TakePlaceOf(k, n);
  }
  if (!keys.empty() && keys.back() == k && owner) owner->UpdateDuration(k);
}

// ---- queries ----

void CAnimTrack::Truncate(int32_t t) {
  for (CAnimControlPoint* key : keys) {
    // Clamping keeps the row ascending without a sort. Keys at 0, 50 and 80 cut at 40 become 0, 40
    // and 40; the two equal keys are not merged here.
    if (key->time <= t) continue;
    key->time = t;
    key->NotifyChanged();
  }
}

CAnimControlPoint* CAnimTrack::FindKeyAt(int32_t t) const {
  for (CAnimControlPoint* key : keys)
    if (key->time == t) return key;
  return nullptr;
}

SAnimSpan CAnimTrack::FindSpan(int32_t t) const {
  if (keys.size() < 2 || t < keys.front()->time) return {};
  auto it = std::find_if(keys.begin(), keys.end(), [t](const CAnimControlPoint* key) { return key->time >= t; });
  if (it == keys.end()) return {};
  CAnimControlPoint* k = *it;
  // Neighbours in the array need not be linked, so a time in the gap between two spans yields no
  // span.
  if (k->time != t) return k->previous ? SAnimSpan{k->previous, k} : SAnimSpan{};
  // When several keys share time t, the first in the array decides, since the search stops there.
  if (k->next) return {k, k->next};
  if (k->previous) return {k->previous, k};
  return {};
}

CAnimControlPoint* CAnimTrack::First() {
  index = 0;
  return keys.empty() ? nullptr : keys[0];
}

CAnimControlPoint* CAnimTrack::Next() {
  // A negative index means that no iteration is under way: the state of a new track, of a cleared
  // one, and after Last on an empty row.
  if (index < 0) return nullptr;
  ++index;
  return static_cast<size_t>(index) < keys.size() ? keys[static_cast<size_t>(index)] : nullptr;
}

CAnimControlPoint* CAnimTrack::Last() {
  index = static_cast<int32_t>(keys.size()) - 1;
  return keys.empty() ? nullptr : keys.back();
}

void CAnimTrack::Clear() {
  while (!keys.empty()) {
    CAnimControlPoint* key = keys.back();
    keys.pop_back();
    // A key a client still holds must not point into the cleared row.
    key->track = nullptr;
    // The links are cut along with the track pointer, so the key seen by the listener is already
    // detached.
    key->previous = nullptr;
    key->next = nullptr;
    try {
      if (owner) owner->NotifyKeyDeleted(key);
    } catch (...) {
      // The row's reference lasts until the notice is over, so the listener gets a live key. On
      // failure it is released here, and the keys not yet reached stay in the row for another
      // Clear.
      key->ReleaseKey();
      throw;
    }
    key->ReleaseKey();
  }
  keys.shrink_to_fit();
  index = -1;
}

CAnimTrack& CAnimTrack::operator=(const CAnimTrack& other) {
  if (this == &other) return *this;
  // The new prototype is cloned before the old one is released, so a failing clone leaves the old
  // one in place.
  CAnimControlPoint* old = prototype;
  prototype = other.prototype ? other.prototype->Clone() : nullptr;
  if (old) old->ReleaseKey();
  Clear();
  for (CAnimControlPoint* source : other.keys) {
    CAnimControlPoint* clone = source->Clone();  // its reference becomes the track's
    clone->track = this;
    clone->owner = owner;
    keys.push_back(clone);
    // A link is rebuilt from the mere fact that the source has a previous key, which relies on
    // linked keys being neighbours in the array.
    if (source->previous && keys.size() > 1) CAnimControlPoint::Link(keys[keys.size() - 2], clone);
  }
  return *this;
}

IPostItemCollection* CAnimTrack::GetKeys() const { return CAnimKeyCollection::Create(keys); }

void CAnimTrack::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kSchema << static_cast<int32_t>(keys.size());
    for (CAnimControlPoint* key : keys) {
      key->Serialize(ar);
      ar << static_cast<int32_t>(key->previous ? 1 : 0);
    }
    return;
  }
  uint32_t schema = 0;
  ar >> schema;
  Clear();
  int32_t count = 0;
  ar >> count;
  if (count < 0) throw CArchiveException(CArchiveException::badIndex);
  ar.CheckCount(static_cast<uint64_t>(count), kMinKeyBytes);
  if (!prototype) throw CArchiveException(CArchiveException::badClass);
  for (int32_t i = 0; i < count; ++i) {
    CAnimControlPoint* key = prototype->Clone();
    key->track = this;
    keys.push_back(key);  // the row owns it even when its record is cut short
    key->Serialize(ar);
    // Track and owner are set after the record is read, so whatever the key's own reading leaves
    // in them has no effect. The links are reset for the same reason and rebuilt from the flag.
    key->track = this;
    key->owner = owner;
    key->previous = key->next = nullptr;
    int32_t linked = 0;
    ar >> linked;
    // A flag on the first key is ignored, as there is no earlier key to link to.
    if (linked && i > 0) CAnimControlPoint::Link(keys[keys.size() - 2], key);
  }
}

// ---- maps of named rows ----

CAnimTrackMap::~CAnimTrackMap() { RemoveAll(); }

void CAnimTrackMap::RemoveAll() {
  std::vector<CAnimTrack*> owned;
  tracks.ForEach([&](const std::wstring&, CAnimTrack* track) { owned.push_back(track); });
  // The map is emptied before the rows are destroyed, because destroying a row notifies the
  // listener, which must not find a row that is being deleted.
  tracks.RemoveAll();
  for (CAnimTrack* track : owned) delete track;
}

void CAnimTrackMap::AddKey(const std::wstring& name, CAnimControlPoint* key, bool link) {
  CAnimTrack* track = Lookup(name);
  if (!track) {
    // The first key itself serves as prototype, not a copy, so it carries one reference for that
    // role and another for its place in the row.
    key->AddRefKey();  // the prototype's reference
    track = new CAnimTrack(owner, key);
    tracks[name] = track;
  }
  track->Insert(key, link);
}

void CAnimTrackMap::RemoveKey(const std::wstring& name, CAnimControlPoint* key) {
  CAnimTrack* track = Lookup(name);
  if (!track) return;
  track->Remove(key);
  if (track->GetCount() != 0) return;
  tracks.RemoveKey(name);
  delete track;
}

void CAnimTrackMap::RemoveTrack(const std::wstring& name) {
  CAnimTrack* track = Lookup(name);
  if (!track) return;
  tracks.RemoveKey(name);
  // The row is destroyed even when the listener fails. Clearing it explicitly lets that failure
  // reach the caller, whereas the track's destructor would swallow it.
  struct Deleter {
    CAnimTrack* track;
    ~Deleter() { delete track; }
  } deleter{track};
  track->Clear();
}

CAnimTrack* CAnimTrackMap::Lookup(const std::wstring& name) const {
  CAnimTrack* const* found = tracks.Lookup(name);
  return found ? *found : nullptr;
}

IPostItemCollection* CAnimTrackMap::GetKeys(const std::wstring& name) const {
  CAnimTrack* track = Lookup(name);
  return track ? track->GetKeys() : nullptr;
}

CAnimControlPoint* CAnimTrackMap::FindKeyAt(int32_t t, const std::wstring& name) const {
  CAnimTrack* track = Lookup(name);
  return track ? track->FindKeyAt(t) : nullptr;
}

SAnimSpan CAnimTrackMap::FindSpan(int32_t t, const std::wstring& name) const {
  CAnimTrack* track = Lookup(name);
  return track ? track->FindSpan(t) : SAnimSpan{};
}

bool CAnimTrackMap::First(std::wstring* name, CAnimTrack** track) {
  // The names are a snapshot. Rows removed during the iteration are skipped by Next and rows added
  // are not visited. The position belongs to the map, so two iterations cannot overlap.
  m_iteration = tracks.Keys();
  m_position = 0;
  return Next(name, track);
}

bool CAnimTrackMap::Next(std::wstring* name, CAnimTrack** track) {
  while (m_position < m_iteration.size()) {
    const std::wstring& key = m_iteration[m_position++];
    if (CAnimTrack* found = Lookup(key)) {
      if (name) *name = key;
      if (track) *track = found;
      return true;
    }
  }
  return false;
}

std::vector<std::pair<std::wstring, CAnimTrack*>> CAnimTrackMap::Entries() const {
  std::vector<std::pair<std::wstring, CAnimTrack*>> entries;
  tracks.ForEach([&](const std::wstring& name, CAnimTrack* track) { entries.emplace_back(name, track); });
  return entries;
}

void CAnimTrackMap::CopyTracks(const CAnimTrackMap& other) {
  // The own rows go first, so `other` must be a different map; both assignment operators test for
  // that.
  RemoveAll();
  for (const auto& [name, source] : other.Entries()) {
    auto* track = new CAnimTrack(owner, nullptr);
    // The row enters the map before it is filled, so the map owns it even if the copy fails.
    tracks.OrderedSlot(name) = track;
    *track = *source;
  }
}

template <class Make>
void CAnimTrackMap::ReadTracks(CArchive& ar, Make&& make) {
  int32_t count = 0;
  ar >> count;
  if (count < 0) throw CArchiveException(CArchiveException::badIndex);
  // A row takes at least one byte for its name and eight for its schema and count.
  ar.CheckCount(static_cast<uint64_t>(count), 1 + 8);
  for (int32_t i = 0; i < count; ++i) {
    std::wstring name = ar.ReadString();
    CAnimControlPoint* prototype = make(name);
    if (!prototype) throw CArchiveException(CArchiveException::badClass);
    prototype->AddRefKey();
    auto* track = new CAnimTrack(owner, prototype);
    // If a name occurs twice, the later row replaces the earlier one.
    if (CAnimTrack* old = Lookup(name)) {
      tracks.RemoveKey(name);
      delete old;
    }
    tracks.OrderedSlot(name) = track;
    track->Serialize(ar);
  }
}

void CAnimTrackMap::WriteTracks(CArchive& ar) {
  const auto entries = Entries();
  ar << static_cast<int32_t>(entries.size());
  for (const auto& [name, track] : entries) {
    ar << name;
    track->Serialize(ar);
  }
}

CAnimComponentTracks& CAnimComponentTracks::operator=(const CAnimComponentTracks& other) {
  if (this != &other) CopyTracks(other);
  return *this;
}

void CAnimComponentTracks::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Entries returns a copy, so rows can be removed inside the loop. This must precede
    // WriteTracks, whose count would otherwise include the empty rows.
    for (const auto& [name, track] : Entries())
      if (track->GetCount() == 0) RemoveTrack(name);
    ar << CAnimTrack::kSchema;
    WriteTracks(ar);
    return;
  }
  uint32_t schema = 0;
  ar >> schema;
  RemoveAll();
  ReadTracks(ar, [](const std::wstring&) -> CAnimControlPoint* { return new CAnimComponentCP(); });
}

CAnimPlotTracks& CAnimPlotTracks::operator=(const CAnimPlotTracks& other) {
  if (this == &other) return *this;
  CopyTracks(other);
  kinds = other.kinds;
  return *this;
}

void CAnimPlotTracks::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << CAnimTrack::kSchema;
    // The kinds come before the rows because reading needs a row's kind to choose its key class.
    SerializeMap(ar, kinds);
    WriteTracks(ar);
    return;
  }
  uint32_t schema = 0;
  ar >> schema;
  RemoveAll();
  kinds.RemoveAll();
  SerializeMap(ar, kinds);
  // A row whose name has no kind cannot be read: its key class is unknown.
  ReadTracks(ar, [this](const std::wstring& name) { return CreatePlotControlPoint(KindOf(name)); });
}

void CAnimPlotTracks::AddKey(const std::wstring& name, CAnimControlPoint* key, bool link) {
  CAnimTrackMap::AddKey(name, key, link);
  // The first plot key of a name fixes its kind; later keys do not change it.
  if (kinds.Lookup(name)) return;
  if (auto* plotKey = dynamic_cast<CAnimPlotCP*>(key)) kinds[name] = plotKey->plotKind;
}

void CAnimPlotTracks::RemoveKey(const std::wstring& name, CAnimControlPoint* key) {
  CAnimTrackMap::RemoveKey(name, key);
  if (!Lookup(name)) kinds.RemoveKey(name);
}

int32_t CAnimPlotTracks::KindOf(const std::wstring& name) const {
  const int32_t* kind = kinds.Lookup(name);
  return kind ? *kind : -1;
}
