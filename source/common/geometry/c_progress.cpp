// Nested progress ranges; see c_progress.h.
#include "common/geometry/c_progress.h"

#include <cmath>

CProgress::CProgress(double low, double high) : m_low(low), m_high(high) { Reset(); }

CProgress::~CProgress() {
  Range* top = m_current;
  while (top != nullptr && top->parent != nullptr) top = top->parent;
  DeleteChain(top);
  DeleteChain(m_spare);
}

void CProgress::SetCallback(Callback callback, intptr_t user) {
  m_callback = callback;
  m_user = user;
}

// Deletes a range and every range nested in it.
void CProgress::DeleteChain(Range* range) {
  while (range != nullptr) {
    Range* child = range->child;
    delete range;
    range = child;
  }
}

// Keeps a closed range and every range nested in it for later ranges, so
// that opening ranges again (every request opens a few) takes no heap.
void CProgress::KeepChain(Range* range) {
  while (range != nullptr) {
    Range* child = range->child;
    range->child = m_spare;
    m_spare = range;
    range = child;
  }
}

// A fresh range: a kept one when there is one.
CProgress::Range* CProgress::NewRange() {
  if (m_spare == nullptr) return new Range;
  Range* range = m_spare;
  m_spare = range->child;
  *range = Range{};
  return range;
}

void CProgress::Reset() {
  Range* top = m_current;
  while (top != nullptr && top->parent != nullptr) top = top->parent;
  KeepChain(top);
  m_current = NewRange();
  m_current->owner = this;
  m_current->start = m_low;
  m_current->end = m_high;
  m_current->value = m_low;
  m_current->mode = 1;
  Report(m_low);
}

void CProgress::ComputeCheckpoints(Range* range, int32_t n) {
  const double span = m_high - m_low;
  int32_t c = span != 0.0 ? static_cast<int32_t>(std::floor((range->end - range->start) / span * 50.0)) : 0;
  if (n < 2) n = 2;
  if (c > n) c = n;
  if (c < 2) c = 2;
  if (c > 50) c = 50;
  for (int k = 0; k < kMaxCheckpoints; ++k) {
    range->steps[k] = 0;
    range->values[k] = 0.0;
  }
  for (int32_t k = 0; k < c; ++k) {
    const int32_t sk = static_cast<int32_t>(int64_t(k) * (n - 1) / (c - 1));
    range->steps[k] = sk;
    range->values[k] = range->start + sk * (range->end - range->start) / (n - 1);
  }
  range->checkpoints = c;
  range->next = 0;
}

void CProgress::Push(double share, int32_t mode, int32_t steps) {
  Range* range = NewRange();
  range->owner = this;
  range->parent = m_current;
  if (share > 0.0) {
    range->start = m_current->value;
    range->end = m_current->value + share * (m_current->end - m_current->start);
    // A share never reaches beyond the whole range.
    if (range->end > m_high) range->end = m_high;
  } else {
    range->start = m_low;
    range->end = m_high;
    range->whole = 1;
  }
  // Until its first report a range stands at its start, so that a share
  // taken from it before then does not fall back to 0.
  range->value = range->start;
  range->mode = mode;
  if (mode == 0 && steps != 0) ComputeCheckpoints(range, steps);
  m_current->child = range;
  m_current = range;
}

CProgress::Range* CProgress::Pop() {
  Range* closed = m_current;
  Range* parent = closed->parent;
  if (parent == nullptr) return closed;  // the top range stays open
  if (!closed->whole) parent->value = closed->end;
  Report(parent->value);
  parent->child = nullptr;
  KeepChain(closed);
  m_current = parent;
  return parent;
}

void CProgress::SetSteps(int32_t steps) { ComputeCheckpoints(m_current, steps); }

int32_t CProgress::Step(int32_t i) {
  Range* range = m_current;
  if (range->next >= range->checkpoints || i < range->steps[range->next]) return 0;
  range->value = range->values[range->next];
  const int32_t answer = Report(range->value);
  while (range->next < range->checkpoints && range->steps[range->next] <= i) ++range->next;
  return answer;
}

int32_t CProgress::Report(double value) {
  int32_t answer = 0;
  if (m_callback != nullptr) m_callback(m_user, value, &answer);
  return answer;
}
