// A query list: the parameters that goals, the preview and integrals want,
// each keyed by (slot, component), evaluated together at every place that a
// field scan visits. Per place the list decides which entries apply (by
// their masks and the kind of place), evaluates them, and keeps the last
// value of each; callers read the values back by key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/flowpar/fpar_slots.h"
#include "common/flowpar/v_calc_params.h"

struct SFparKey {
  int32_t slot;
  int32_t component;
  int32_t cache;  // entry position of the last FindParam; -2 not looked up, -1 absent
};

struct SFparEntry {
  int32_t slot;
  int32_t component;
  int32_t cache;
  fpar_eval_fn eval;
  uint32_t mask;
  int32_t isVector;
  double value;      // the last scalar, or the last vector's length
  double vector[3];  // the last vector
  int32_t active;    // evaluated successfully at the current place
};

class CFparQueryList {
 public:
  std::vector<SFparEntry> entries;
  const SFparSlot* table = nullptr;
  // Per slot up to the largest one listed: the keys of the entries with
  // that slot, in entry order; an empty bucket means none.
  std::vector<std::vector<SFparKey>> index;
  // Changes whenever the entries are made anew, added to or indexed, to a
  // number no list of the process had before: a reader that resolved its
  // keys against the list knows they still hold while it stays the same.
  uint64_t revision = 0;

  // Empties the list; the table becomes `slots`, or the solver's table.
  int Clear(const SFparSlot* slots = nullptr);
  // Empties the list and leaves it without a table.
  void Reset();
  // The entry position of (slot, component), appended when new; -1 when
  // the table has no such slot.
  int32_t AddParam(int32_t slot, int32_t component);
  // The entry position for the key (cached in it), or -1.
  int32_t FindParam(SFparKey* key) const;
  void BuildIndex();
  // 1 when the table has the slot or the base slot of its alias.
  int HasParam(int32_t slot) const;

  // Evaluates the list at a cell or face of a field scan; `side` is the
  // face cell that the neighbour rule examines.
  void ApplyWFaceInfo(SFpInfo* p, int32_t side);
  // The places (slot mask bits) whose entries ApplyWFaceInfo can make
  // active at p: an entry defined at none of them stays inactive there.
  static uint32_t PlacesAt(const SFpInfo* p) {
    uint32_t places = 0;
    if (p->onSolid) places |= SLOT_SOLID;
    if (p->onFluid) places |= SLOT_FLUID;
    if (p->onFace && p->face != nullptr) places |= SLOT_OPENING | SLOT_INTERFACE | SLOT_WALL;
    if (p->onNeighbour && p->face != nullptr) places |= SLOT_FACE_SOLID;
    return places;
  }
  // Evaluates the list at a surface point that is not a mesh face; kind 0
  // fluid cell, 1 solid cell, 2 fluid cell in a partial brick.
  void ApplyPointInfo(SFpInfo* p, int32_t kind);

 private:
  // The entries a kind of visit makes active (those with an evaluator, in
  // entry order), found once per kind while the revision and the number
  // of entries stay: a visit then touches only the entries it evaluates.
  struct SVisitEntries {
    bool found = false;
    std::vector<int32_t> at;
  };
  std::vector<SVisitEntries> visitEntries;
  uint64_t visitRevision = 0;
  size_t visitEntryCount = 0;
  // Every visit asks: the entries found before are answered in place.
  const std::vector<int32_t>& EntriesOfVisit(uint32_t visit) {
    const bool current = visitRevision == revision && visitEntryCount == entries.size() && !visitEntries.empty();
    return current && visitEntries[visit].found ? visitEntries[visit].at : FindEntriesOfVisit(visit);
  }
  const std::vector<int32_t>& FindEntriesOfVisit(uint32_t visit);

  void Activate(uint32_t bits);
  // Clears `active` of the entries for which `drop` holds.
  template <class Pred>
  void Drop(Pred drop) {
    for (SFparEntry& e : entries)
      if (drop(e.mask)) e.active = 0;
  }
  void Evaluate(SFpInfo* p, int line);
  // Evaluates one active entry; a failure leaves it inactive.
  static void EvaluateEntry(SFparEntry& e, SFpInfo* p, int line);
};

// Non-finite values logged so far; at most 10 are written while the
// library stays loaded. The reset is for tests.
int32_t fpar_infinite_reports();
void fpar_reset_infinite_reports();
