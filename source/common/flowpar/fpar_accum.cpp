// Parameter accumulators and the field minimum-maximum. See fpar_accum.h.
#include "common/flowpar/fpar_accum.h"

#include <algorithm>
#include <exception>

#include "common/flowpar/fpar_scan.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/substance.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

namespace {

// Reduces the values of a field scan to minimum, maximum and weighted averages. In CFparIdVector,
// records are added, AddTo puts their parameters on a query list, Accumulate feeds them at each
// place, and Finalize turns sums into averages; ResetAll prepares the records for another scan.
// CalcFparListMinMax is a separate path that runs its own scan over the shared g_minmax_list and
// keeps only the extremes, so two calls must not overlap. Both paths use entries_for to choose the
// list entry a value is read from.
constexpr double kEps = 2.220446049250313e-16;
constexpr int32_t kSolidTemperatureSlot = 211;
constexpr int32_t kTemperatureSlot = 3;

// The component alias of a slot (a component of a base slot's vector), or null.
const SFparAlias* component_alias(int32_t slot) {
  // Built once on the first call and never changed after, so the returned pointers stay valid.
  static const std::vector<SFparAlias> aliases = [] {
    std::vector<SFparAlias> a(FPAR_SLOT_COUNT);
    fpar_build_alias_array(a.data());
    return a;
  }();
  if (slot < 0 || slot >= FPAR_SLOT_COUNT || aliases[slot].component < 0) return nullptr;
  return &aliases[slot];
}

// The first sample sets the range; later ones widen it.
void take_range(SFparAccum* rec, double x) {
  if (rec->fresh) {
    rec->minValue = rec->maxValue = x;
    // The weight is not cleared here; it is 0 from AddRecord or ResetAll. Setting fresh alone
    // therefore does not restart a record.
    rec->sum = rec->sum2 = rec->weight2 = 0.0;
    rec->fresh = 0;
    return;
  }
  rec->minValue = std::min(rec->minValue, x);
  rec->maxValue = std::max(rec->maxValue, x);
}

// The volume of a cell place: the solid cell's, or the fluid part's.
double place_volume(const SFpInfo* p) { return p->onSolid ? p->cvVolume : p->fluidVolume; }

// Two averages grow side by side. Values 10 and 40 with volumes 2 and 1 and densities 1 and 4 give
// 60 / 3 = 20 by volume and 180 / 6 = 30 by mass.
void add_volume_sample(SFparAccum* rec, SFpInfo* p, double x, double density) {
  take_range(rec, x);
  const double w = place_volume(p) * p->cellShare;
  rec->weight += w;
  rec->sum += x * w;
  rec->weight2 += density * w;
  rec->sum2 += x * density * w;
}

// Own and tested differ only when a component is read from its base slot's vector; the base entry
// then decides activity even if the own entry is absent.
struct SEntryPair {
  int32_t own;     // the entry of the record's (slot, component), -1 when absent
  int32_t tested;  // the entry whose activity decides, -1 when absent
  int32_t component;  // vector component read from the tested entry, -1: its value
};

int32_t find_entry(const CFparQueryList* list, int32_t slot, int32_t component) {
  SFparKey key{slot, component, -2};
  return list->FindParam(&key);
}

// The own entry of a key and the entry that serves it: the base slot's
// vector for a component slot when the list has the base, else the own.
SEntryPair entries_for(const CFparQueryList* list, SFparKey* key) {
  // Without the base slot in the list, tested stays the own entry and component stays -1, so the
  // entry's plain value is used.
  SEntryPair e{list->FindParam(key), -1, -1};
  e.tested = e.own;
  if (const SFparAlias* a = component_alias(key->slot)) {
    const int32_t base = find_entry(list, a->baseSlot, key->component);
    if (base >= 0) {
      e.tested = base;
      e.component = a->component;
    }
  }
  return e;
}

// Needs tested to be a valid index, and own as well when component is -1; the callers check this
// first.
double sample_of(const CFparQueryList* list, const SEntryPair& e) {
  const SFparEntry& t = list->entries[e.tested];
  return e.component >= 0 ? t.vector[e.component] : list->entries[e.own].value;
}

}  // namespace

void accum_average(SFparAccum* rec, SFpInfo* p, double x) {
  const double* U = p->get_U();
  // Without a state the density is 0: the sample still counts in the volume average but adds
  // nothing to the second one.
  add_volume_sample(rec, p, x, U != nullptr ? U[4] : 0.0);
}

void accum_average_solid(SFparAccum* rec, SFpInfo* p, double x) {
  const int32_t m = p->cv != nullptr ? p->cv->get_solid_material() : -1;
  // A missing cell or a material index outside the table gives density 0 in place of an
  // out-of-range read.
  const double rho = (m >= 0 && m < nSSubst && SSubst != nullptr) ? SSubst[m].rho : 0.0;
  add_volume_sample(rec, p, x, rho);
}

void accum_surface(SFparAccum* rec, SFpInfo* p, double x) {
  // sum2 and weight2 are left at 0, so accum_finalize repeats the area average as the second
  // average.
  take_range(rec, x);
  const double w = p->area * p->cellShare;
  rec->weight += w;
  rec->sum += x * w;
}

void accum_surface_nonzero(SFparAccum* rec, SFpInfo* p, double x) {
  // A skipped zero also leaves the range and the weight alone, so the average covers only the area
  // with nonzero values.
  if (x != 0.0) accum_surface(rec, p, x);
}

void accum_finalize(SFparAccum* rec) {
  // The order matters, since sum2 falls back on the finished average. Run it once per
  // accumulation: a sum of 60 with weight 3 becomes 20, and a second run would divide that by 3
  // again.
  rec->sum = rec->weight > kEps ? rec->sum / rec->weight : 0.0;
  rec->sum2 = rec->weight2 > kEps ? rec->sum2 / rec->weight2 : rec->sum;
}

// Asking again for the same slot and component returns the existing index and keeps its first
// callbacks. Hold the index, not a pointer: a later push_back may move the records.
int32_t CFparIdVector::AddRecord(int32_t slot, fpar_accum_fn accumulate, fpar_finalize_fn finalize,
                                 int32_t component) {
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].key.slot == slot && records[i].key.component == component) return static_cast<int32_t>(i);
  SFparAccum r{};
  r.key = {slot, component, -2};
  r.fresh = 1;
  r.pass = 255;
  r.tag = 255;
  r.ref = -1;
  r.accumulate = accumulate;
  r.finalize = finalize;
  records.push_back(std::move(r));
  return static_cast<int32_t>(records.size() - 1);
}

void CFparIdVector::Clear() { records.clear(); }

// Clears only the accumulated numbers; keys, callbacks, kind and pass stay, so the same records
// serve the next scan.
void CFparIdVector::ResetAll() {
  for (SFparAccum& r : records) {
    std::fill(std::begin(r.vectors), std::end(r.vectors), 0.0);
    r.minValue = r.maxValue = r.sum = r.weight = r.sum2 = r.weight2 = 0.0;
    r.fresh = 1;
  }
}

void CFparIdVector::AddTo(CFparQueryList* list) const {
  for (const SFparAccum& r : records) list->AddParam(r.key.slot, r.key.component);
}

void CFparIdVector::Accumulate(CFparQueryList* list, SFpInfo* p, int32_t flags) {
  for (SFparAccum& r : records) {
    // A record with pass 0 is skipped when flags is 2 and taken when it is 1 or 3; 255 matches
    // neither test and always goes on.
    if ((r.pass == 0 && (flags & 1) == 0) || (r.pass == 1 && (flags & 2) == 0)) continue;
    const SEntryPair e = entries_for(list, &r.key);
    const uint32_t mask = e.own >= 0 ? list->entries[e.own].mask : 0;
    const bool face_solid = (mask & SLOT_FACE_SOLID) != 0;
    // Bit 2 of flags splits the entries in two groups: set, it takes only those marked
    // SLOT_FACE_SOLID, and clear, only the others. An absent own entry has mask 0 and belongs to
    // the second group.
    if ((flags & 4) != 0 ? !face_solid : face_solid) continue;
    if (e.tested < 0 || !list->entries[e.tested].active || r.kind > 1) continue;
    if (r.kind == 0) {
      if (e.component < 0 && e.own < 0) continue;
      r.accumulate(&r, p, sample_of(list, e));
    } else {
      const double* v = list->entries[e.tested].vector;
      // The vector travels through the place record because the callback takes only one scalar; it
      // must be copied before the call.
      std::copy(v, v + 3, p->vector);
      r.accumulate(&r, p, e.own >= 0 ? list->entries[e.own].value : 0.0);
    }
  }
}

void CFparIdVector::Finalize() {
  for (SFparAccum& r : records)
    if (r.finalize != nullptr) r.finalize(&r);
}

// ---- the field minimum-maximum of the preview ----
namespace {

const char kSource[] = "source/common.src/v_calc_params";

// The preview's own list, kept for the library's lifetime.
CFparQueryList g_minmax_list;

// Handed through ScanField as the user pointer. Element i of entries, seen, minOut and maxOut
// belongs to items[i].
struct SMinMaxPass {
  int32_t n;
  std::vector<SEntryPair> entries;  // per item
  int32_t solid_T;                  // the entry of the solid temperature, or -1
  const SFparDesc* items;
  int32_t* seen;
  double* minOut;
  double* maxOut;
};

void take_sample(SMinMaxPass* s, int32_t i, double v) {
  // The outputs are prefilled with 0, so the first sample must replace them; otherwise an
  // all-positive field would report a minimum of 0.
  if (!s->seen[i]) {
    s->seen[i] = 1;
    s->minOut[i] = s->maxOut[i] = v;
    return;
  }
  s->minOut[i] = std::min(s->minOut[i], v);
  s->maxOut[i] = std::max(s->maxOut[i], v);
}

int32_t minmax_place(SFpInfo*, int32_t, void* user) {
  SMinMaxPass* s = static_cast<SMinMaxPass*>(user);
  const CFparQueryList& list = g_minmax_list;
  for (int32_t i = 0; i < s->n; ++i) {
    // The temperature item covers fluid and solid together: a fluid range of 290 to 310 with a
    // solid at 350 ends as 290 to 350.
    if (s->solid_T >= 0 && s->items[i].slot == kTemperatureSlot && list.entries[s->solid_T].active)
      take_sample(s, i, list.entries[s->solid_T].value);
    const SEntryPair& e = s->entries[i];
    if (e.tested >= 0 && list.entries[e.tested].active && (e.component >= 0 || e.own >= 0))
      take_sample(s, i, sample_of(&list, e));
  }
  return 0;
}

int32_t scan_minmax(SMinMaxPass* s) {
  // Runs after the last AddParam and before the lookups, whose entry indices are kept for the
  // whole scan.
  g_minmax_list.BuildIndex();
  for (int32_t i = 0; i < s->n; ++i) {
    SFparKey key{s->items[i].slot, 0, -2};
    s->entries.push_back(entries_for(&g_minmax_list, &key));
  }
  s->solid_T = solid_conduction_flag ? find_entry(&g_minmax_list, kSolidTemperatureSlot, 0) : -1;
  return ScanField(&g_minmax_list, minmax_place, SCAN_FACES | SCAN_CELLS, nullptr, s);
}

}  // namespace

int32_t CalcFparListMinMax(const SFparDesc* items, int32_t count, double* minOut, double* maxOut) {
  if (items == nullptr || minOut == nullptr || maxOut == nullptr || count <= 0) return 0;
  g_minmax_list.Clear();
  SMinMaxPass pass{0, {}, -1, items, nullptr, minOut, maxOut};
  while (pass.n < count && items[pass.n].slot != -1) g_minmax_list.AddParam(items[pass.n++].slot, 0);
  if (solid_conduction_flag) g_minmax_list.AddParam(kSolidTemperatureSlot, 0);
  // Sized by count, which is at least the number of items used. take_sample relies on these flags
  // starting at 0. On failure the outputs are left untouched.
  if (!m_alloc_array_4a(static_cast<uint32_t>(count), &pass.seen, mem__v_calc_params__tinit_arr)) {
    g_minmax_list.Clear();
    return 0;
  }
  // All count elements are cleared, so items after a slot of -1 and parameters never sampled
  // report 0 for both ends.
  std::fill(minOut, minOut + count, 0.0);
  std::fill(maxOut, maxOut + count, 0.0);
  int32_t result = 0;
  try {
    // Everything thrown is caught, so the list is cleared and the flags are freed below on failure
    // too. The outputs may then hold the extremes of a partial scan.
    result = scan_minmax(&pass);
  } catch (...) {
    subst_log("Error in CalcFparListMinMax() %s(%d)\n", kSource, 1148);
    result = 0;
  }
  g_minmax_list.Clear();
  m_free(&pass.seen);
  return result;
}
