// The evaluator pool of a trajectory; see fp_evaluator_pool.h.
#include "viewer/paths/fp_evaluator_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "viewer/load/AdvancedField.h"

namespace {

bool same_param(const SPointParameter* a, const SPointParameter& b) {
  if (a == nullptr) return b.object == nullptr && b.row == nullptr;
  return a->object == b.object && a->row == b.row && a->location == b.location && a->vector == b.vector;
}

bool set_mode(int32_t mode) { return mode == EVAL_PARAM_SET || mode == EVAL_FLOW_SET; }

// The parameters of a target: `number` of them in a set's mode, else one.
int32_t param_count(int32_t mode, const SPointParameter* param, int32_t number) {
  return set_mode(mode) && param != nullptr ? std::clamp(number, 1, int32_t{kParameterSetSize}) : 1;
}

void destroy_evaluator(CPointEvaluator* e) {
  e->Release();
  delete e;
}

// Set when the depot is destroyed at exit: workers kept between requests
// end after it (their pools are joined when the library is unloaded), and
// their spares are then destroyed instead of kept.
std::atomic<bool> DepotGone{false};

// Evaluators that ended threads kept: when a pool's workers end (another
// worker count, a particle run's pool beside the trajectories'), their
// spare evaluators would otherwise be freed and be made, grown and faulted
// in again by the next workers, all of them at once. A worker takes a batch
// when its own spares run out and leaves its spares here when it ends.
// Holds as many as eight full pools; the rest are destroyed.
class CEvaluatorDepot {
 public:
  static constexpr size_t kMax = 8 * size_t(FP_EVALUATOR_POOL::kCapacity);

  ~CEvaluatorDepot() {
    DepotGone.store(true);
    for (CPointEvaluator* e : m_kept) destroy_evaluator(e);
  }
  // Moves up to `count` kept evaluators to the end of `out`.
  void TakeInto(std::vector<CPointEvaluator*>* out, size_t count) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (; count > 0 && !m_kept.empty(); --count) {
      out->push_back(m_kept.back());
      m_kept.pop_back();
    }
  }
  // Keeps what room allows of `from` (emptied) and destroys the rest.
  void Keep(std::vector<CPointEvaluator*>* from) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      while (!from->empty() && m_kept.size() < kMax) {
        m_kept.push_back(from->back());
        from->pop_back();
      }
    }
    for (CPointEvaluator* e : *from) destroy_evaluator(e);
    from->clear();
  }

 private:
  std::mutex m_lock;
  std::vector<CPointEvaluator*> m_kept;
};

CEvaluatorDepot& Depot() {
  static CEvaluatorDepot depot;
  return depot;
}

// Evaluators that finished paths of this thread released, kept with their
// storage for the next paths' slots: a worker traces one path after another,
// and making a slot's evaluator afresh grows all its neighbourhood lists
// again. Left to the depot when the thread ends.
class CSpareEvaluators {
 public:
  // Reached before the first Take, so that the depot outlives this
  // thread's spares (the main thread's included).
  CSpareEvaluators() { Depot(); }
  ~CSpareEvaluators() {
    try {
      if (!DepotGone.load()) Depot().Keep(&m_spare);
    } catch (...) {
    }
    for (CPointEvaluator* e : m_spare) destroy_evaluator(e);
  }
  // A fresh evaluator (Init done), or null without memory.
  CPointEvaluator* Take() {
    CPointEvaluator* e = nullptr;
    if (m_spare.empty()) {
      try {
        m_spare.reserve(size_t(FP_EVALUATOR_POOL::kCapacity));
        if (!DepotGone.load()) Depot().TakeInto(&m_spare, size_t(FP_EVALUATOR_POOL::kCapacity));
      } catch (...) {
      }
    }
    if (!m_spare.empty()) {
      e = m_spare.back();
      m_spare.pop_back();
    } else {
      e = new (std::nothrow) CPointEvaluator();
      if (e == nullptr) return nullptr;
    }
    e->Init();
    return e;
  }
  void Give(CPointEvaluator* e) {
    if (e == nullptr) return;
    if (m_spare.size() < size_t(FP_EVALUATOR_POOL::kCapacity)) {
      try {
        m_spare.push_back(e);
        return;
      } catch (const std::bad_alloc&) {
      }
    }
    destroy_evaluator(e);
  }

 private:
  std::vector<CPointEvaluator*> m_spare;
};

thread_local CSpareEvaluators Spare;

// The parameter stores of this thread's finished paths: a worker traces one
// path at a time, so one is kept for the next. It keeps its values for a
// next path of the same key on the same loaded field, and is emptied for
// any other.
class CSpareStores {
 public:
  ~CSpareStores() { delete m_spare; }
  // A store for a path of `key`, or null without memory.
  CPathParamStore* Take(uint64_t key) {
    CPathParamStore* s = m_spare;
    m_spare = nullptr;
    if (s == nullptr) {
      s = new (std::nothrow) CPathParamStore();
      if (s == nullptr) return nullptr;
    } else if (key != 0 && key == m_key && FieldGeneration.load() == m_generation) {
      s->ForgetCounts();
      return s;
    }
    s->Reset();
    return s;
  }
  // Gives back a store filled by a path of `key` on the field of
  // `generation`.
  void Give(CPathParamStore* s, uint64_t key, uint32_t generation) {
    if (m_spare != nullptr) {
      delete s;
      return;
    }
    m_spare = s;
    m_key = key;
    m_generation = generation;
  }

 private:
  CPathParamStore* m_spare = nullptr;
  uint64_t m_key = 0;
  uint32_t m_generation = 0;
};

thread_local CSpareStores SpareStores;

bool same_set(const SPointParameter* a, int32_t count, const SPointParameter* b, int32_t countB) {
  if (count != countB) return false;
  for (int32_t k = 0; k < count; ++k)
    if (!same_param(a + k, b[k])) return false;
  return true;
}

}  // namespace

SPointParameterSlots::SPointParameterSlots(const SPointParameter param[kSlots], uint8_t fluid, uint8_t gas) {
  auto pick = [&](uint8_t read, SRead* out) {
    for (int32_t k = 0; k < kSlots; ++k)
      if ((read >> k) & 1) out->set[out->count] = param[k], out->slots[out->count++] = k;
  };
  pick(fluid, &m_fluid);
  pick(uint8_t(fluid | gas), &m_gas);
}

const SPointParameterSlots::SRead& SPointParameterSlots::At(const CV* cv) const {
  const bool gasRegion = cv != nullptr && cv->subdomain != nullptr && cv->subdomain->fluid_kind == 0.0;
  return gasRegion ? m_gas : m_fluid;
}

void CPathParamStore::Reset() {
  finds = hits = 0;
  m_setsUsed = 0;
  if (++m_generation == 0) {
    // After 2^32 paths: no slot may look current by its old generation.
    for (SSlot& slot : m_slots) slot.generation = 0;
    m_generation = 1;
  }
}

// Eight cvs of consecutive numbers (mostly neighbours along a row of
// cells) share a run of eight slots, the runs spread by a hash: the cvs of
// one neighbourhood then lie in a few runs, which share cache lines, where
// a hash of each cv alone gave nearly every lookup a cache miss of its own.
int32_t CPathParamStore::SlotOf(const CV* cv) {
  const uint64_t h = uint64_t(uint32_t(cv->number) >> 3) * 0x9E3779B97F4A7C15ull;
  return int32_t(((h >> 55) << 3) | (uint32_t(cv->number) & 7u));  // 9 + 3 bits: kSlots = 4096
}
static_assert(CPathParamStore::kSlots == 4096, "SlotOf takes 12 bits");

SParamSetKey CPathParamStore::KeyOf(const SPointParameter* set, int32_t count) {
  SParamSetKey key;
  key.epoch = m_generation;
  if (count < 1 || count > kParameterSetSize) return key;
  for (int32_t i = 0; i < m_setsUsed && key.index < 0; ++i)
    if (same_set(set, count, m_sets[i], m_setCounts[i])) key.index = i;
  if (key.index >= 0 || m_setsUsed == kSets) return key;
  std::copy(set, set + count, m_sets[m_setsUsed]);
  m_setCounts[m_setsUsed] = count;
  key.index = m_setsUsed++;
  return key;
}

bool CPathParamStore::Find(SParamSetKey key, const CV* cv, const double at[3], bool* found, double* values) {
  ++finds;
  const int32_t slotIndex = SlotOf(cv);
  const SSlot& slot = m_slots[slotIndex];
  // A slot is current only in the key's epoch, so a key given before a
  // Reset finds nothing; each set has one index, so no members are compared.
  if (slot.generation != m_generation || key.epoch != m_generation || slot.set != key.index || slot.cv != cv ||
      slot.at[0] != at[0] || slot.at[1] != at[1] || slot.at[2] != at[2])
    return false;
  ++hits;
  *found = slot.found;
  // A kept set has 1 to kParameterSetSize members: copied one by one,
  // without a library call per lookup.
  static_assert(kParameterSetSize == 4);
  const int32_t count = m_setCounts[key.index];
  values[0] = slot.values[0];
  if (count > 1) values[1] = slot.values[1];
  if (count > 2) values[2] = slot.values[2];
  if (count > 3) values[3] = m_lastMembers[slotIndex];
  return true;
}

void CPathParamStore::Keep(SParamSetKey key, const CV* cv, const double at[3], bool found, const double* values) {
  if (!Current(key)) return;
  const int32_t count = m_setCounts[key.index];
  const int32_t slotIndex = SlotOf(cv);
  SSlot& slot = m_slots[slotIndex];
  slot.cv = cv;
  std::copy(at, at + 3, slot.at);
  slot.generation = m_generation;
  slot.set = int8_t(key.index);
  slot.found = found;
  std::copy(values, values + std::min(count, kParameterSetSize - 1), slot.values);
  if (count == kParameterSetSize) m_lastMembers[slotIndex] = values[kParameterSetSize - 1];
}

FP_EVALUATOR_POOL::FP_EVALUATOR_POOL(int32_t count) {
  if (count < 1) count = 1;
  evaluators = new (std::nothrow) CPointEvaluator*[size_t(count)];
  used_at = new (std::nothrow) int64_t[size_t(count)];
  m_targets = new (std::nothrow) STarget[size_t(count)];
  m_targetCvs = new (std::nothrow) CV*[size_t(count)];
  if (evaluators == nullptr || used_at == nullptr || m_targets == nullptr || m_targetCvs == nullptr) return;
  // The evaluators themselves are made on a slot's first use (see Get): a
  // short trajectory needs only a few, and making all of them for every
  // trajectory of a request is mostly allocation and page faults.
  for (int32_t i = 0; i < count; ++i) {
    evaluators[i] = nullptr;
    used_at[i] = -1;
    m_targetCvs[i] = nullptr;
  }
  capacity = count;
}

FP_EVALUATOR_POOL::~FP_EVALUATOR_POOL() {
  for (int32_t i = 0; evaluators != nullptr && i < capacity; ++i) {
    if (evaluators[i] != nullptr) evaluators[i]->Release();
    delete evaluators[i];
  }
  delete[] evaluators;
  delete[] used_at;
  delete[] m_targets;
  delete[] m_targetCvs;
  delete m_store;
}

void FP_EVALUATOR_POOL::ReleaseEvaluators() {
  for (int32_t i = 0; evaluators != nullptr && i < capacity; ++i) {
    Spare.Give(evaluators[i]);
    evaluators[i] = nullptr;
    m_targets[i].set = false;
  }
  if (m_store != nullptr) {
    param_finds += m_store->finds;
    param_hits += m_store->hits;
    SpareStores.Give(m_store, m_storeKey, m_storeGeneration);
    m_store = nullptr;
  }
}

void FP_EVALUATOR_POOL::Took(int32_t slot) {
  if (slot == m_last) return;
  m_previous = m_last;
  m_last = slot;
}

CPointEvaluator* FP_EVALUATOR_POOL::Get(BRICK* cell, CV* cv, FACE_W* face, int32_t mode,
                                        const SPointParameter* param, int32_t number, int32_t options) {
  if (capacity == 0) return nullptr;
  ++uses;
  int32_t slot = -1;
  const int32_t params = param_count(mode, param, number);
  auto same_params = [&](const STarget& t) {
    for (int32_t k = 0; k < params; ++k)
      if (!same_param(param != nullptr ? param + k : nullptr, t.param[k])) return false;
    return true;
  };
  auto same_target = [&](int32_t i) {
    const STarget& t = m_targets[i];
    // The cv first: it tells the targets of a path apart most often.
    return t.cv == cv && t.set && t.mode == mode && t.cell == cell && t.face == face && t.number == number &&
           t.options == options && same_params(t) && evaluators[i] != nullptr;
  };
  if (capacity > 1) {
    // A step asks for one of the two targets it asked for last most of the
    // time (a particle step alternates the flow and its parameter set). A
    // target is held by one slot at most, so the hint finds the slot the
    // scan finds.
    if (m_last >= 0 && m_last < capacity && same_target(m_last)) slot = m_last;
    else if (m_previous >= 0 && m_previous < capacity && same_target(m_previous)) slot = m_previous;
    for (int32_t i = 0; i < capacity && slot < 0; ++i)
      if (m_targetCvs[i] == cv && same_target(i)) slot = i;
    if (slot >= 0) {
      ++hits;
      used_at[slot] = uses;
      Took(slot);
      return evaluators[slot];
    }
    // The first never-used slot, else the least recently used one.
    for (int32_t i = 0; i < capacity && slot < 0; ++i)
      if (used_at[i] < 0) slot = i;
    if (slot < 0) {
      slot = 0;
      for (int32_t i = 1; i < capacity; ++i)
        if (used_at[i] < used_at[slot]) slot = i;
    }
  } else {
    slot = 0;
  }
  used_at[slot] = uses;
  Took(slot);
  CPointEvaluator* evaluator = evaluators[slot];
  STarget& target = m_targets[slot];
  target.set = false;
  if (evaluator == nullptr) {
    // First use of the slot: a fresh evaluator (one a finished path of this
    // thread released, initialised), the same as one made in advance. Without memory the request fails as a target
    // that cannot be set; the slot tries again when it is next chosen.
    evaluator = Spare.Take();
    if (evaluator == nullptr) return nullptr;
    evaluators[slot] = evaluator;
  }
  if (evaluator->SetTarget(cell, cv, face, mode, param, number, options) == 0) return nullptr;
  if (set_mode(mode)) {
    // Without memory for a store the set's values are evaluated as they
    // are met, as without one.
    if (m_store == nullptr) {
      // The field's generation before the store's first value: a field
      // released meanwhile makes the values kept useless to the next path.
      m_storeKey = store_key;
      m_storeGeneration = FieldGeneration.load();
      m_store = SpareStores.Take(store_key);
    }
    evaluator->SetParamSetStore(m_store);
  }
  // Another target of the same control volume (a path reads the flow and a
  // few parameters there) has built the neighbourhood this one needs.
  for (int32_t i = 0; cv != nullptr && i < capacity; ++i) {
    if (m_targetCvs[i] != cv || i == slot || !m_targets[i].set || evaluators[i] == nullptr) continue;
    if (evaluator->AdoptNeighbourhood(*evaluators[i])) break;
  }
  target.cell = cell;
  target.cv = cv;
  m_targetCvs[slot] = cv;
  target.face = face;
  target.mode = mode;
  for (int32_t k = 0; k < kParameterSetSize; ++k)
    target.param[k] = param != nullptr && k < params ? param[k] : SPointParameter{};
  target.number = number;
  target.options = options;
  target.set = true;
  return evaluator;
}
