// The evaluator pool of a trajectory; see fp_evaluator_pool.h.
#include "viewer/paths/fp_evaluator_pool.h"

#include <new>

namespace {

bool same_param(const SPointParameter* a, const SPointParameter& b) {
  if (a == nullptr) return b.object == nullptr && b.row == nullptr;
  return a->object == b.object && a->row == b.row && a->location == b.location && a->vector == b.vector;
}

}  // namespace

FP_EVALUATOR_POOL::FP_EVALUATOR_POOL(int32_t count) {
  if (count < 1) count = 1;
  evaluators = new (std::nothrow) CPointEvaluator*[size_t(count)];
  ages = new (std::nothrow) int32_t[size_t(count)];
  m_targets = new (std::nothrow) STarget[size_t(count)];
  if (evaluators == nullptr || ages == nullptr || m_targets == nullptr) return;
  // The evaluators themselves are made on a slot's first use (see Get): a
  // short trajectory needs only a few, and making all of them for every
  // trajectory of a request is mostly allocation and page faults.
  for (int32_t i = 0; i < count; ++i) {
    evaluators[i] = nullptr;
    ages[i] = -1;
  }
  capacity = count;
}

FP_EVALUATOR_POOL::~FP_EVALUATOR_POOL() {
  for (int32_t i = 0; evaluators != nullptr && i < capacity; ++i) {
    if (evaluators[i] != nullptr) evaluators[i]->Release();
    delete evaluators[i];
  }
  delete[] evaluators;
  delete[] ages;
  delete[] m_targets;
}

void FP_EVALUATOR_POOL::ReleaseEvaluators() {
  for (int32_t i = 0; evaluators != nullptr && i < capacity; ++i) {
    if (evaluators[i] != nullptr) evaluators[i]->Release();
    delete evaluators[i];
    evaluators[i] = nullptr;
    m_targets[i].set = false;
  }
}

CPointEvaluator* FP_EVALUATOR_POOL::Get(BRICK* cell, CV* cv, FACE_W* face, int32_t mode,
                                        const SPointParameter* param, int32_t number, int32_t options) {
  if (capacity == 0) return nullptr;
  ++uses;
  int32_t slot = -1;
  if (capacity > 1) {
    for (int32_t i = 0; i < capacity; ++i)
      if (ages[i] >= 0) ++ages[i];
    for (int32_t i = 0; i < capacity && slot < 0; ++i) {
      const STarget& t = m_targets[i];
      // The cv first: it tells the targets of a path apart most often.
      if (t.cv == cv && t.set && t.mode == mode && t.cell == cell && t.face == face && t.number == number &&
          t.options == options && same_param(param, t.param) && evaluators[i] != nullptr)
        slot = i;
    }
    if (slot >= 0) {
      ++hits;
      ages[slot] = 0;
      return evaluators[slot];
    }
    for (int32_t i = 0; i < capacity && slot < 0; ++i)
      if (ages[i] < 0) slot = i;
    if (slot < 0) {
      slot = 0;
      for (int32_t i = 1; i < capacity; ++i)
        if (ages[i] > ages[slot]) slot = i;
    }
  } else {
    slot = 0;
  }
  ages[slot] = 0;
  CPointEvaluator* evaluator = evaluators[slot];
  STarget& target = m_targets[slot];
  target.set = false;
  if (evaluator == nullptr) {
    // First use of the slot: a fresh evaluator, the same as one made and
    // initialised in advance. Without memory the request fails as a target
    // that cannot be set; the slot tries again when it is next chosen.
    evaluator = new (std::nothrow) CPointEvaluator();
    if (evaluator == nullptr) return nullptr;
    evaluator->Init();
    evaluators[slot] = evaluator;
  }
  if (evaluator->SetTarget(cell, cv, face, mode, param, number, options) == 0) return nullptr;
  // Another target of the same control volume (a path reads the flow and a
  // few parameters there) has built the neighbourhood this one needs.
  for (int32_t i = 0; cv != nullptr && i < capacity; ++i) {
    if (i == slot || !m_targets[i].set || m_targets[i].cv != cv || evaluators[i] == nullptr) continue;
    if (evaluator->AdoptNeighbourhood(*evaluators[i])) break;
  }
  target.cell = cell;
  target.cv = cv;
  target.face = face;
  target.mode = mode;
  target.param = param != nullptr ? *param : SPointParameter{};
  target.number = number;
  target.options = options;
  target.set = true;
  return evaluator;
}
