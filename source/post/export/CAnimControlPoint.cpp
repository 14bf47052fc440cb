// CAnimControlPoint: links, moves, commits and deletions of animation keys.
#include "post/export/CAnimControlPoint.h"

#include <cstring>

#include "post/export/CAnimTrack.h"
#include "post/export/CAnimationPlot.h"

// Keeps animation keys in chains of neighbour pointers and turns changes of their times into
// consistent links and track order. MoveKey changes the time and sets moved; CommitKey must follow
// to settle the key against its neighbours and re-sort its track. Link and Unlink write both sides
// of a pair, so one key's next and the other's previous agree. Neighbour pointers hold no count,
// so CommitKey and DeleteKey take a reference of their own before work that may drop the track's.
CAnimControlPoint::CAnimControlPoint() {
  refCount = 0;  // the track's Insert or Clone gives the first reference
  PostObjectCreated();
}

CAnimControlPoint::~CAnimControlPoint() { PostObjectDestroyed(); }

ULONG CAnimControlPoint::ReleaseKey() {
  // The remaining count goes into a local because no field may be read once the object has deleted
  // itself.
  ULONG left = 0;
  if (ReleaseCount(&left)) delete this;
  return left;
}

void CAnimControlPoint::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kSchema << time;
  } else {
    uint32_t schema = 0;
    ar >> schema >> time;
  }
}

int CAnimControlPoint::CopyFrom(const CAnimControlPoint&) { return 0; }

void CAnimControlPoint::CopyBaseFields(const CAnimControlPoint& other) {
  owner = other.owner;
  time = other.time;
}

// A null class name matches nothing, so a key without a name is not even of its own class.
bool CAnimControlPoint::SameClass(const CAnimControlPoint& other) const {
  const char* mine = GetClassName();
  const char* theirs = other.GetClassName();
  return mine && theirs && std::strcmp(mine, theirs) == 0;
}

IAnimControlPoint* CAnimControlPoint::PreviousObject() const {
  if (!previous) return nullptr;
  IAnimControlPoint* key = previous->Interface();
  key->AddRef();
  return key;
}

IAnimControlPoint* CAnimControlPoint::NextObject() const {
  if (!next) return nullptr;
  IAnimControlPoint* key = next->Interface();
  key->AddRef();
  return key;
}

void CAnimControlPoint::NotifyChanged() {
  if (owner) owner->NotifyKeyChanged(this);
}

// ---- links ----

void CAnimControlPoint::Link(CAnimControlPoint* a, CAnimControlPoint* b) {
  if (!a || !b || a == b || a->next == b || a->previous == b) return;
  CAnimControlPoint* before = a;
  CAnimControlPoint* after = b;
  // With equal times a stays the earlier side; a at 500 and b at 200 makes b the earlier one.
  if (a->time > b->time) std::swap(before, after);
  if (before->next) Unlink(before, before->next);
  if (after->previous) Unlink(after, after->previous);
  before->next = after;
  after->previous = before;
  if (a->owner) a->owner->NotifyKeysLinked(a, b);
}

void CAnimControlPoint::Unlink(CAnimControlPoint* a, CAnimControlPoint* b) {
  if (!a || !b) return;
  if (a->previous == b) {
    a->previous = nullptr;
    b->next = nullptr;
  } else if (a->next == b) {
    a->next = nullptr;
    b->previous = nullptr;
  } else {
    return;
  }
  if (a->owner) a->owner->NotifyKeysUnlinked(a, b);
}

void CAnimControlPoint::TakePlaceOf(CAnimControlPoint* a, CAnimControlPoint* old) {
  CAnimControlPoint* p = old->previous;
  CAnimControlPoint* n = old->next;
  // Both links are cut first, so that DeleteKey finds old without neighbours and removes no other
  // key. CommitKey passes a neighbour as old, so p or n can be a itself; Link then does nothing.
  if (p) Unlink(old, p);
  if (n) Unlink(old, n);
  old->DeleteKey();
  if (p) Link(a, p);
  if (n) Link(a, n);
  a->moved = 0;
}

// ---- moving ----

HRESULT CAnimControlPoint::MoveKey(LONG delta, LONG step) {
  if (owner && owner->rootTrack && owner->rootTrack->GetCount() > 0 && owner->rootTrack->At(0) == this)
    return S_FALSE;
  int64_t t = static_cast<int64_t>(time) + delta;
  if (t < 0) {
    t = 0;
  } else if (step > 0) {
    // Moving earlier rounds up to the grid: from 1000 by -130 with step 100, 870 becomes 969 and
    // then 900. A move by -30 gives 970, 1069 and 1000, so the key stays.
    if (delta < 0) t = t + step - 1;
    t = (t / step) * step;
  }
  const auto moved_to = static_cast<int32_t>(t);
  if (moved_to != time) {
    time = moved_to;
    NotifyChanged();
    moved = 1;
  }
  return S_OK;
}

HRESULT CAnimControlPoint::CommitKey() {
  if (!moved) return S_OK;
  AddRefKey();  // the key may take the place of a neighbour: keep it alive
  CAnimControlPoint* noted_first = nullptr;
  CAnimControlPoint* noted_second = nullptr;
  if (CAnimControlPoint* p = previous; p && p->time > time) {
    // An inner neighbour stops the key at its time. The first key of the chain can be passed:
    // without a next the two swap order, otherwise that first key is removed and this one begins
    // the span.
    if (p->previous) {
      time = p->time;
    } else {
      if (!next) {
        Unlink(this, p);
        Link(this, p);
      } else {
        TakePlaceOf(this, p);
      }
      noted_first = this;
      noted_second = next;
    }
  }
  if (CAnimControlPoint* n = next; n && n->time < time) {
    // The same rule towards the end of the chain, where n is passed only when it is the last key.
    if (n->next) {
      time = n->time;
    } else {
      if (!previous) {
        Unlink(this, n);
        Link(this, n);
      } else {
        TakePlaceOf(this, n);
      }
      noted_first = previous;
      noted_second = this;
    }
  }
  if (track) track->Resort(this);
  // Removing a passed end key links nothing anew, so this notice announces the span that remains,
  // once the track is in order.
  if (noted_first && noted_second && owner) owner->NotifyKeysLinked(noted_first, noted_second);
  moved = 0;
  ReleaseKey();
  return S_OK;
}

// ---- deleting ----

HRESULT CAnimControlPoint::DeleteKey() {
  if (!CanDelete()) return E_FAIL;
  AddRefKey();  // the track's reference goes before the notice
  if (CAnimControlPoint* n = next) {
    Unlink(this, n);
    // In a chain A-B-C, deleting B leaves C alone, so C goes too, while B stays as the end of the
    // span from A. The link is already cut, so the nested call cannot come back here.
    if (!n->next) n->DeleteKey();
    if (previous) {
      ReleaseKey();
      return S_OK;
    }
  } else if (CAnimControlPoint* p = previous) {
    Unlink(this, p);
    if (!p->previous) p->DeleteKey();
  }
  if (track) track->Remove(this);
  if (owner) owner->NotifyKeyDeleted(this);
  ReleaseKey();
  return S_OK;
}
