// CAnimControlPoint: a key of an animation row. A key has a time in ms,
// belongs to one animation (its owner, not counted) and to at most one
// track (which holds one reference), and may be linked to a neighbour
// before and after it; two linked keys form a span whose values playback
// interpolates. This base holds what every kind shares: linking, moving
// on a step grid, committing a move (with the track's re-sort and merge),
// deleting with the span rules, and the base record (302, time). The nine
// kinds (AnimControlPoints.h) add their fields and records.
//
// Keys are reference counted with a plain counter that starts at 0 (the
// track's Insert gives the first reference; Clone gives one to its
// caller). Every live key holds one count on the module.
//
// TAnimKey<Logic, I> completes a kind into its automation object: the
// IUnknown of the key, IDispatch of I, and IAnimControlPoint's slots 7 to
// 13 forwarded to the logic below.
#pragma once

#include <cstdint>

#include "platform/framework/archive.h"
#include "post/plots/post_automation.h"
#include "postapi/IAnimation.h"

class CAnimationPlot;
class CAnimTrack;

class CAnimControlPoint : public CPostCounted {
 public:
  static constexpr uint32_t kSchema = 302;

  CAnimControlPoint(const CAnimControlPoint&) = delete;
  CAnimControlPoint& operator=(const CAnimControlPoint&) = delete;
  virtual ~CAnimControlPoint();

  ULONG AddRefKey() { return AddRefCount(); }
  // Deletes the key when the count drops to 0.
  ULONG ReleaseKey();

  // --- the kinds' operations, in the order of the key's table ---
  // The base record: 302 then the time; reading skips the 302.
  virtual void Serialize(CArchive& ar);
  // A new key of the same class with every stored field (owner and time
  // included; not track, links or the moved flag), one reference held by
  // the caller.
  virtual CAnimControlPoint* Clone() const = 0;
  // The class name, null in the base.
  virtual const char* GetClassName() const { return nullptr; }
  // From a key of the same class (names compared): its stored fields, a
  // key-changed notice, 1; 0 and nothing changed for another class.
  virtual int CopyFrom(const CAnimControlPoint& other);
  virtual bool CanDelete() const { return true; }
  // Delete, Move and Commit of the key's interface run these three and
  // turn a listener's failure (thrown as CPostComError) into their result;
  // the module's own callers let it pass up to their interface method.
  //
  // Removes the span that begins at the key (or, for the last key of a
  // chain, the one that ends at it) and any key this leaves alone;
  // E_FAIL when CanDelete is false.
  virtual HRESULT DeleteKey();
  // Marks the key moved after moving it by `delta` ms (0 at the least,
  // snapped to `step` when step > 0: down when moving later, up when
  // earlier). S_FALSE, unchanged, for the first key of the root row.
  HRESULT MoveKey(LONG delta, LONG step);
  // Settles a moved key among its neighbours and in its track.
  HRESULT CommitKey();

  int32_t Time() const { return time; }
  // The neighbours' dual interfaces with a reference, or null.
  IAnimControlPoint* PreviousObject() const;
  IAnimControlPoint* NextObject() const;
  // The key's dual interface, its identity (no reference added).
  virtual IAnimControlPoint* Interface() = 0;
  IUnknown* Identity() { return Interface(); }

  // --- links ---
  // Makes a and b neighbours (in time order), dropping their old links
  // on the joined sides; nothing when b is null, b is a, or they are
  // already neighbours. Notifies keys-linked.
  static void Link(CAnimControlPoint* a, CAnimControlPoint* b);
  // Clears the link between a and b (b being a's previous or next) and
  // notifies keys-unlinked; nothing when they are not linked.
  static void Unlink(CAnimControlPoint* a, CAnimControlPoint* b);
  // a replaces old between old's neighbours; old is deleted; a's moved
  // flag is cleared.
  static void TakePlaceOf(CAnimControlPoint* a, CAnimControlPoint* old);

  // Notifies key-changed for this key through the owner (nothing without
  // an owner). A listener failure throws CPostComError.
  void NotifyChanged();
  // True when `other` is of this key's class (by name).
  bool SameClass(const CAnimControlPoint& other) const;

  // Fields after the count, in declaration order.
  CAnimationPlot* owner = nullptr;  // not counted
  int32_t time = 0;                 // ms
  CAnimTrack* track = nullptr;
  CAnimControlPoint* previous = nullptr;  // not counted
  CAnimControlPoint* next = nullptr;      // not counted
  int32_t moved = 0;

 protected:
  CAnimControlPoint();
  // Owner and time of `other` (the part of the stored fields the base has).
  void CopyBaseFields(const CAnimControlPoint& other);
};

// Runs `call` (the body of an automation method) and turns a listener's
// failure raised inside it into the method's result.
template <class Call>
HRESULT GuardListener(Call&& call) {
  try {
    return call();
  } catch (const CPostComError& error) {
    return error.Error();
  }
}

// The automation object of a kind: Logic is CAnimControlPoint or a class
// derived from it, I the kind's dual interface.
template <class Logic, class I>
class TAnimKey : public Logic, public CPostDispatch<I> {
 public:
  // IUnknown, IDispatch, IAnimControlPoint and I, then OtherInterface.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    IUnknown* found = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAnimControlPoint || iid == qv::InterfaceId<I>)
      found = static_cast<I*>(this);
    else
      found = OtherInterface(iid);
    if (!found) return E_NOINTERFACE;
    found->AddRef();
    *out = found;
    return S_OK;
  }
  ULONG AddRef() override { return this->AddRefKey(); }
  ULONG Release() override { return this->ReleaseKey(); }
  IAnimControlPoint* Interface() override { return static_cast<I*>(this); }

  // --- IAnimControlPoint ---
  HRESULT GetPrevious(IAnimControlPoint** key) override {  // 7
    if (!key) return E_POINTER;
    *key = this->PreviousObject();
    return S_OK;
  }
  HRESULT GetNext(IAnimControlPoint** key) override {  // 8
    if (!key) return E_POINTER;
    *key = this->NextObject();
    return S_OK;
  }
  HRESULT Move(LONG delta, LONG step) override {  // 9
    return GuardListener([&] { return this->MoveKey(delta, step); });
  }
  HRESULT Commit() override {  // 10
    return GuardListener([&] { return this->CommitKey(); });
  }
  HRESULT GetTime(LONG* time) override {                                            // 11
    if (!time) return E_POINTER;
    *time = this->time;
    return S_OK;
  }
  HRESULT GetCanDelete(VARIANT_BOOL* can) override {  // 12
    if (!can) return E_POINTER;
    *can = this->CanDelete() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Delete() override {  // 13
    return GuardListener([&] { return this->DeleteKey(); });
  }

 protected:
  TAnimKey() = default;
  ~TAnimKey() override = default;
  // A further interface of the kind (no reference added), or null.
  virtual IUnknown* OtherInterface(REFIID) { return nullptr; }
};

