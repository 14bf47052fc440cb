// The point evaluators of one trajectory or particle path. Setting up an
// evaluator (its neighbourhood of cells and support points) costs far more
// than one evaluation, so each path keeps 20 of them and hands out one that
// is already set to the wanted target when it can; otherwise the first
// never-used slot, else the least recently used one, is set anew, taking
// the neighbourhood of cells that another target of the same control
// volume built when one has (a particle step reads the flow and three
// parameters in every control volume it enters). A slot's
// evaluator is made when the slot is first taken, so a short path pays only
// for the evaluators it uses.
//
// A pool belongs to one path, and a path is traced by one thread at a time:
// nothing here is locked.
#pragma once

#include <cstdint>

#include "viewer/load/point_evaluator.h"

// The values of a path's parameter sets (EVAL_PARAM_SET) at the cvs its
// evaluators met: each cv enters the neighbourhoods of the cells around it,
// and its members' values there are the same each time (and for the next
// paths of a run, which may start from them: FP_EVALUATOR_POOL::store_key).
// A fixed table, one slot per cv (by the cv's number, see SlotOf; the last
// one kept on a clash), large enough for the cvs of a run's paths, so that lookups
// never allocate; Reset forgets everything in O(1).
class CPathParamStore final : public CParamSetStore {
 public:
  static constexpr int32_t kSlots = 4096;

  void Reset();
  // Zeroes the lookup counts and keeps the values.
  void ForgetCounts() { finds = hits = 0; }
  // Enters a set not met before while the table of sets has room.
  SParamSetKey KeyOf(const SPointParameter* set, int32_t count) override;
  bool Find(SParamSetKey key, const CV* cv, const double at[3], bool* found, double* values) override;
  void Keep(SParamSetKey key, const CV* cv, const double at[3], bool found, const double* values) override;

  int64_t finds = 0;  // lookups since the last Reset
  int64_t hits = 0;   // lookups that found values

 private:
  static constexpr int32_t kSets = 4;
  // One cache line: a lookup reads one line. The last member of a set of
  // kParameterSetSize lies in m_lastMembers.
  struct alignas(64) SSlot {
    const CV* cv = nullptr;
    double at[3] = {};
    double values[kParameterSetSize - 1] = {};
    uint32_t generation = 0;  // the slot holds values while it equals m_generation (a key's epoch)
    int8_t set = -1;
    bool found = false;
  };
  static_assert(sizeof(SSlot) == 64);
  static int32_t SlotOf(const CV* cv);
  // The key was given since the last Reset, for a set in m_sets.
  bool Current(SParamSetKey key) const { return key.epoch == m_generation && key.index >= 0 && key.index < m_setsUsed; }

  SSlot m_slots[kSlots];
  double m_lastMembers[kSlots] = {};
  SPointParameter m_sets[kSets][kParameterSetSize];
  int32_t m_setCounts[kSets] = {};
  int32_t m_setsUsed = 0;
  uint32_t m_generation = 1;
};

// The scalar parameters a particle path reads at its points, by the
// point's parameter slot (TRAJ_POINT::params), each read in every fluid
// region or in a gas only. The parameters read in either kind of region
// are picked once, when made, not at every point.
class SPointParameterSlots {
 public:
  static constexpr int32_t kSlots = 3;
  // The parameters read at a point, in slot order, with their slots.
  struct SRead {
    SPointParameter set[kSlots];
    int32_t slots[kSlots] = {};
    int32_t count = 0;  // 0 where none is read
  };

  SPointParameterSlots() = default;
  // Bit k of `fluid`: param[k] is read in every fluid region; of `gas`: in
  // a gas region only.
  SPointParameterSlots(const SPointParameter param[kSlots], uint8_t fluid, uint8_t gas);
  // Those read at the cv.
  const SRead& At(const CV* cv) const;

 private:
  SRead m_fluid;  // any region but a gas
  SRead m_gas;
};

struct FP_EVALUATOR_POOL {
  static constexpr int32_t kCapacity = 20;

  int32_t uses = 0;      // requests
  int32_t hits = 0;      // requests served by an evaluator already set to the target
  int32_t capacity = 0;  // evaluators held (kCapacity, 1 for a single-evaluator pool)
  CPointEvaluator** evaluators = nullptr;  // null until the slot is first taken
  // Options of the flow targets TRAJ_POINT::FlowValues asks for:
  // kOptionFlowCore where the path reads no flow value beyond density,
  // kOptionFlowParticle where it reads its region's slots besides.
  int32_t flow_options = 0;
  // The point parameters read in one interpolation with the flow values
  // (EVAL_FLOW_SET) where flow_options is kOptionFlowParticle; none by
  // default.
  SPointParameterSlots point_params;
  int64_t* used_at = nullptr;  // the request (uses) that last took the slot; -1 never used
  // Entry values of parameter sets looked up in the path's store, and
  // those it held (counted when the store is given up).
  int64_t param_finds = 0, param_hits = 0;
  // Non-zero: the parameter-set values this thread's earlier paths kept
  // under the same key (and the same loaded field) are this path's to
  // start from, since a cv's members have the same values for every path
  // of one run. 0: the path starts from an empty store. A caller gives a
  // key to one run of paths only, so that nothing another run could see
  // differently (a reloaded field, other parameters) is ever found.
  uint64_t store_key = 0;

  explicit FP_EVALUATOR_POOL(int32_t count = kCapacity);
  FP_EVALUATOR_POOL(const FP_EVALUATOR_POOL&) = delete;
  FP_EVALUATOR_POOL& operator=(const FP_EVALUATOR_POOL&) = delete;
  ~FP_EVALUATOR_POOL();

  // An evaluator set to the target (cell, cv, wall face, mode, parameter,
  // region number, options); null when the target cannot be set. In modes
  // EVAL_PARAM_SET and EVAL_FLOW_SET `param` holds `number` parameters.
  CPointEvaluator* Get(BRICK* cell, CV* cv, FACE_W* face, int32_t mode, const SPointParameter* param,
                       int32_t number, int32_t options);
  // Gives up the evaluators made so far, keeping the counters and uses; a
  // later Get makes the slot's evaluator afresh. For a path whose trace is
  // done, so that its evaluators do not outlive it: the next paths this
  // thread traces take them over (a few are kept per thread, with their
  // storage), the rest are destroyed.
  void ReleaseEvaluators();

 private:
  struct STarget {
    BRICK* cell = nullptr;
    CV* cv = nullptr;
    FACE_W* face = nullptr;
    int32_t mode = -1;
    SPointParameter param[kParameterSetSize];  // the first alone outside the set modes
    int32_t number = 0;
    int32_t options = 0;
    bool set = false;  // the evaluator holds this target
  };
  STarget* m_targets = nullptr;
  // The cv of each slot's target side by side (a slot whose target is not
  // set may keep its last): a request's scans read these first, not a
  // cache line of every target.
  CV** m_targetCvs = nullptr;
  int32_t m_last = -1;      // the slot the last request took
  int32_t m_previous = -1;  // the other slot taken before it
  void Took(int32_t slot);
  // The parameter-set values of this path, taken on its first set target
  // and given up with the evaluators.
  CPathParamStore* m_store = nullptr;
  uint64_t m_storeKey = 0;          // store_key when the store was taken
  uint32_t m_storeGeneration = 0;  // the field's generation then
};
