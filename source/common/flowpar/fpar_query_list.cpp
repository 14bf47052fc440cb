// The query list. See fpar_query_list.h.
#include "common/flowpar/fpar_query_list.h"

#include <atomic>
#include <cmath>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/substance.h"

namespace {

// The cap holds for the whole process, not for each list or scan; fpar_reset_infinite_reports
// opens it for ten more lines.
constexpr int32_t kMaxInfiniteReports = 10;
// Past this slot number BuildIndex leaves the index empty and FindParam searches the entries one
// by one.
constexpr int32_t kMaxIndexedSlot = 1000;
const char kSource[] = "source/common.src/v_calc_params";

// Shared by every list and thread: scans may run on several threads.
std::atomic<int32_t> g_infinite_reports{0};
// One counter for all lists, so no two calls of next_revision get the same number; the first is 1.
std::atomic<uint64_t> g_list_revisions{0};

uint64_t next_revision() { return g_list_revisions.fetch_add(1) + 1; }

// The record with slot -1 ends the table, so looking up -1 finds nothing.
const SFparSlot* find_in_table(const SFparSlot* table, int32_t slot) {
  if (table == nullptr) return nullptr;
  for (const SFparSlot* s = table; s->slot != -1; ++s)
    if (s->slot == slot) return s;
  return nullptr;
}

bool is_opening(const FACE_W* f) {
  return fw_WType != nullptr && f->fid >= 0 && f->fid < nFw_total && fw_WType[f->fid] > 0;
}

void report_infinite(const SFpInfo* p, int32_t slot, int line) {
  // Loading first keeps the counter from running on (and wrapping) once
  // the cap is reached.
  if (g_infinite_reports.load() >= kMaxInfiniteReports) return;
  // Several threads can pass the load above together; the number fetch_add returns decides which
  // of them report. With the counter at 9 and two threads here, one gets 9 and reports, the other
  // gets 10 and returns.
  if (g_infinite_reports.fetch_add(1) >= kMaxInfiniteReports) return;
  if (p->cv != nullptr) {
    const BRICK* b = p->brick != nullptr ? p->brick : p->cv->brick;
    const int32_t cid = b != nullptr ? b->cell : -1;
    const int32_t gi = (CV_geom != nullptr && p->cv->number >= 0 && p->cv->number < nCV_fluid + nCV_solid)
                           ? CV_geom[p->cv->number] : -1;
    subst_log("ERROR in CFparQueryList::ApplyWFaceInfo INFINITE value %s(%d). ParamID %d; cid %d; cvid %d\n",
              kSource, line, slot, cid, gi);
  } else {
    const BRICK* b = p->brick;
    subst_log("ERROR in CFparQueryList::ApplyWFaceInfo INFINITE value %s(%d). ParamID %d; cid %d; fid %d\n",
              kSource, line, slot, b != nullptr ? b->cell : -1, p->face != nullptr ? p->face->fid : -1);
  }
}

bool all_finite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// What decides the entries a field-scan visit makes active: the kind of
// place, the run's solids-only rule, a solid cell beside the face and a
// marked geometry's rules.
enum : uint32_t {
  kVisitSolid = 0x1,
  kVisitFluid = 0x2,
  kVisitOpening = 0x4,
  kVisitInterface = 0x8,
  kVisitWall = 0x10,
  kVisitSolidsOnly = 0x20,
  kVisitSolidBeside = 0x40,
  kVisitMarkedFluid = 0x80,
  kVisitMarkedSolid = 0x100,
};
// One more than the largest union of the nine bits above (0x1FF), since a visit value indexes the
// table of visit entries directly. A tenth bit needs this doubled.
constexpr uint32_t kVisitKinds = 0x200;

uint32_t visit_of(const SFpInfo* p, int32_t side) {
  // With no place set, the visit stays 0 and made_active refuses every mask.
  if (!p->onFluid && !p->onSolid && !p->onFace && !p->onNeighbour) return 0;
  uint32_t v = 0;
  if (solid_conduction_flag && p->onSolid && p->cv != nullptr && p->cv->id >= 0) v |= kVisitSolid;
  if (p->onFluid) v |= kVisitFluid;
  // The opening test comes first, so a face that is also of type b still counts as an opening.
  if (p->onFace && p->face != nullptr)
    v |= is_opening(p->face) ? kVisitOpening : (p->face->is_type_b() ? kVisitInterface : kVisitWall);
  if (solids_only_flag) v |= kVisitSolidsOnly;
  if (p->onNeighbour && p->face != nullptr) {
    // Side 0 takes the left cell and side 1 the right; with another side no solid cell is looked
    // for.
    const CV* cell = side == 0 ? p->face->l_cv : (side == 1 ? p->face->r_cv : nullptr);
    if (cell != nullptr && cell->get_subdom_type() == 1) v |= kVisitSolidBeside;
  }
  if (!ScanFlow.marked_rule_off && cv_geometry_marked(p->cv)) {
    if (p->onFluid) v |= kVisitMarkedFluid;
    if (p->onSolid) v |= kVisitMarkedSolid;
  }
  return v;
}

// Whether an entry of the mask is active at a visit: the places' entries,
// less those the solids-only rule drops, with the entries of a solid cell
// beside the face, less those a marked geometry drops, in that order.
bool made_active(uint32_t mask, uint32_t visit) {
  bool active = ((visit & kVisitSolid) != 0 && (mask & SLOT_SOLID) != 0) ||
                ((visit & kVisitFluid) != 0 && (mask & SLOT_FLUID) != 0) ||
                ((visit & kVisitOpening) != 0 && (mask & SLOT_OPENING) != 0) ||
                ((visit & kVisitInterface) != 0 && (mask & SLOT_INTERFACE) != 0) ||
                ((visit & kVisitWall) != 0 && (mask & SLOT_WALL) != 0);
  // The order matters. Take a mask of SLOT_FLUID and SLOT_FACE_SOLID at a fluid place with the
  // solids-only rule and a solid cell beside the face: it is made active above, dropped here and
  // made active again by the next line.
  if ((visit & kVisitSolidsOnly) != 0 && (mask & (SLOT_SOLID | SLOT_WALL)) == 0) active = false;
  if ((visit & kVisitSolidBeside) != 0 && (mask & SLOT_FACE_SOLID) != 0) active = true;
  // The two marked rules differ: the fluid one drops whatever lacks SLOT_MARKED_FLUID, the solid
  // one only entries that also carry SLOT_SOLID.
  if ((visit & kVisitMarkedFluid) != 0 && (mask & SLOT_MARKED_FLUID) == 0) active = false;
  if ((visit & kVisitMarkedSolid) != 0 && (mask & SLOT_SOLID) != 0 && (mask & SLOT_MARKED_SOLID) == 0) active = false;
  return active;
}

}  // namespace

int32_t fpar_infinite_reports() { return g_infinite_reports.load(); }
void fpar_reset_infinite_reports() { g_infinite_reports = 0; }

int CFparQueryList::Clear(const SFparSlot* slots) {
  Reset();
  table = slots != nullptr ? slots : FparSlotTable;
  return 1;
}

// Leaves the list without a table, so AddParam returns -1 until Clear sets one. The new revision
// makes the stored visit entries stale.
void CFparQueryList::Reset() {
  entries.clear();
  index.clear();
  table = nullptr;
  revision = next_revision();
}

// Returns the entry's position, an existing one for a repeated slot and component, or -1 for a
// slot the table lacks. The index is not extended here: once one is built, call BuildIndex again
// after adding, or FindParam misses the new entry.
int32_t CFparQueryList::AddParam(int32_t slot, int32_t component) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].slot == slot && entries[i].component == component) return static_cast<int32_t>(i);
  const SFparSlot* rec = find_in_table(table, slot);
  if (rec == nullptr) return -1;
  SFparEntry e{};
  e.slot = slot;
  // A component fixed by the table record overrides the caller's.
  e.component = rec->component != -1 ? rec->component : component;
  e.cache = -2;
  e.eval = rec->eval;
  e.mask = rec->mask;
  e.isVector = rec->isVector;
  entries.push_back(e);
  revision = next_revision();
  return static_cast<int32_t>(entries.size() - 1);
}

// The key remembers its result: -2 means not searched yet, and -1 (not found) is kept too. A key
// used before the list changed must be set back to -2 to be searched again.
int32_t CFparQueryList::FindParam(SFparKey* key) const {
  if (key->cache != -2) return key->cache;
  int32_t found = -1;
  if (!index.empty()) {
    if (key->slot >= 0 && key->slot < static_cast<int32_t>(index.size())) {
      const std::vector<SFparKey>& bucket = index[key->slot];
      // A slot with a single entry answers for any component in the key; components are compared
      // only when several entries share the slot.
      if (bucket.size() == 1) {
        found = bucket[0].cache;
      } else {
        for (const SFparKey& k : bucket)
          if (k.slot == key->slot && k.component == key->component) { found = k.cache; break; }
      }
    }
  } else {
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].slot == key->slot && entries[i].component == key->component) {
        found = static_cast<int32_t>(i);
        break;
      }
  }
  key->cache = found;
  return found;
}

void CFparQueryList::BuildIndex() {
  index.clear();
  // Entries filled by hand are indexed before use: what was found for the
  // entries before holds no longer.
  revision = next_revision();
  int32_t largest = 0;
  for (const SFparEntry& e : entries) largest = e.slot > largest ? e.slot : largest;
  // An empty index is a valid outcome that sends FindParam to its linear search. Otherwise there
  // is a bucket for each slot from 0 to the largest: 301 for a largest slot of 300.
  if (entries.empty() || largest <= 0 || largest > kMaxIndexedSlot) return;
  index.resize(static_cast<size_t>(largest) + 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    const SFparEntry& e = entries[i];
    if (e.slot >= 0) index[e.slot].push_back({e.slot, e.component, static_cast<int32_t>(i)});
  }
}

// A slot missing from the table still counts when its alias has a base slot that the table holds.
// The range check must precede the indexing of the alias array.
int CFparQueryList::HasParam(int32_t slot) const {
  if (find_in_table(table, slot) != nullptr) return 1;
  if (slot < 0 || slot >= FPAR_SLOT_COUNT) return 0;
  SFparAlias aliases[FPAR_SLOT_COUNT];
  fpar_build_alias_array(aliases);
  const int32_t base = aliases[slot].baseSlot;
  return base >= 0 && find_in_table(table, base) != nullptr ? 1 : 0;
}

// Only adds active entries, so callers clear the flags first.
void CFparQueryList::Activate(uint32_t bits) {
  for (SFparEntry& e : entries)
    if ((e.mask & bits) != 0) e.active = 1;
}

// Defined ahead of the visits that call it once per evaluated entry, to be
// inlined there.
inline void CFparQueryList::EvaluateEntry(SFparEntry& e, SFpInfo* p, int line) {
  p->component = e.component;
  if (!e.isVector) {
    e.value = e.eval(p);
    if (std::isfinite(e.value)) return;
  } else {
    // A vector evaluator returning 0 filled nothing: the entry goes inactive without a report and
    // keeps its former value and vector.
    if (e.eval(p) == 0.0) { e.active = 0; return; }
    e.value = p->value;
    e.vector[0] = p->vector[0];
    e.vector[1] = p->vector[1];
    e.vector[2] = p->vector[2];
    if (std::isfinite(e.value) && all_finite(e.vector, 3)) return;
  }
  // The infinite or NaN value stays in the entry, so readers must test active before using it.
  e.active = 0;
  report_infinite(p, e.slot, line);
}

void CFparQueryList::ApplyWFaceInfo(SFpInfo* p, int32_t side) {
  const std::vector<int32_t>& made = EntriesOfVisit(visit_of(p, side));
  // The visit's list names only the entries to switch on, so flags left from the previous visit
  // are cleared over all entries.
  for (SFparEntry& e : entries) e.active = 0;
  // Every entry of the visit is active before the first is evaluated, as
  // evaluating them in entry order after the rules would leave them.
  for (int32_t i : made) entries[static_cast<size_t>(i)].active = 1;
  for (int32_t i : made) EvaluateEntry(entries[static_cast<size_t>(i)], p, 190);
}

const std::vector<int32_t>& CFparQueryList::FindEntriesOfVisit(uint32_t visit) {
  // The count is compared as well, to catch entries pushed by hand without a new revision.
  // Changing a mask or evaluator in place alters neither and needs BuildIndex first.
  if (visitRevision != revision || visitEntryCount != entries.size() || visitEntries.empty()) {
    visitEntries.assign(kVisitKinds, SVisitEntries{});
    visitRevision = revision;
    visitEntryCount = entries.size();
  }
  SVisitEntries& kind = visitEntries[visit];
  // A separate flag, because a visit may rightly have no entries and an empty list would be
  // searched for again each time.
  if (!kind.found) {
    kind.at.clear();
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].eval != nullptr && made_active(entries[i].mask, visit)) kind.at.push_back(static_cast<int32_t>(i));
    kind.found = true;
  }
  return kind.at;
}

void CFparQueryList::ApplyPointInfo(SFpInfo* p, int32_t kind) {
  for (SFparEntry& e : entries) e.active = 0;
  // The first entry of each of these slots is made active whatever the cell; the marked-geometry
  // rules below can still drop it.
  for (int32_t area_slot = 222; area_slot <= 224; ++area_slot) {
    for (SFparEntry& e : entries)
      if (e.slot == area_slot) { e.active = 1; break; }
  }
  const CV* cv = p->cv;
  const bool solid = cv != nullptr && cv->is_solid();
  // Kind 1 asks for the solid entries, kinds 0 and 2 for the fluid ones; a kind that does not
  // match the cell activates nothing here.
  if (solid && kind == 1 && cv->id >= 0 && solid_conduction_flag) Activate(SLOT_POINT_SOLID);
  if (fpar_is_fluid_cell(cv) && (kind == 0 || kind == 2)) Activate(SLOT_POINT_FLUID);
  if (cv_geometry_marked(cv)) {
    if (kind == 1) Drop([](uint32_t m) { return (m & SLOT_SOLID) != 0 && (m & SLOT_MARKED_SOLID) == 0; });
    else Drop([](uint32_t m) { return (m & SLOT_MARKED_FLUID) == 0; });
  }
  Evaluate(p, 268);
}

void CFparQueryList::Evaluate(SFpInfo* p, int line) {
  for (SFparEntry& e : entries) {
    // EvaluateEntry calls the evaluator untested, so entries without one are weeded out here, as
    // FindEntriesOfVisit does for face visits.
    if (e.eval == nullptr) { e.active = 0; continue; }
    if (e.active) EvaluateEntry(e, p, line);
  }
}
