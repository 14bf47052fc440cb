// Plane segment chains (see c_list.h).
#include "common/geometry/c_list.h"

#include <cmath>
#include <cstring>

#include "common/runtime/m_alloc.h"

namespace {

// Farther segments are never candidates.
constexpr double kFarDistance = 1000000.0;
// Segments shorter than this share of the mean length are left out.
constexpr double kShortShare = 0.01;
// Ends within this share of a candidate's length coincide.
constexpr double kCoincideShare = 0.01;
// A candidate joins when its gap is at most this share of the summed lengths.
constexpr double kJoinShare = 0.25;

double distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

double nearer_end_distance(const Segment& s, double x, double y) {
  return std::fmin(distance(s.x0, s.y0, x, y), distance(s.x1, s.y1, x, y));
}

// A candidate that lies on a chain segment, in either orientation.
bool coincides(const Segment& c, const Segment& s) {
  const double tolerance = kCoincideShare * c.Length();
  const bool same = distance(c.x0, c.y0, s.x0, s.y0) <= tolerance && distance(c.x1, c.y1, s.x1, s.y1) <= tolerance;
  const bool reversed = distance(c.x0, c.y0, s.x1, s.y1) <= tolerance && distance(c.x1, c.y1, s.x0, s.y0) <= tolerance;
  return same || reversed;
}

// Marks the short segments used and returns the seed, or -1.
int32_t mark_short_and_find_seed(SegmentList* set) {
  double total = 0.0;
  for (int32_t i = 0; i < set->count; ++i) total += set->m_data[i].Length();
  const double mean = total / set->count;
  int32_t seed = -1;
  for (int32_t i = 0; i < set->count; ++i) {
    Segment& s = set->m_data[i];
    s.used = s.Length() < kShortShare * mean ? 1 : 0;
    if (seed < 0 && s.used == 0) seed = i;
  }
  return seed;
}

// The unused segment whose nearer end is closest to the point; -1 when none
// lies within kFarDistance. The first of equal distances wins.
int32_t nearest_candidate(const SegmentList& set, double x, double y, double* best) {
  int32_t found = -1;
  *best = kFarDistance;
  for (int32_t i = 0; i < set.count; ++i) {
    if (set.m_data[i].used != 0) continue;
    const double d = nearer_end_distance(set.m_data[i], x, y);
    if (d < *best) {
      *best = d;
      found = i;
    }
  }
  return found;
}

struct ChainEnds {
  double x0, y0;  // start of the first segment
  double x1, y1;  // end of the last segment
};

ChainEnds chain_ends(const SegmentChain& chain) {
  const Segment& first = chain.GetItem(0);
  const Segment& last = chain.GetItem(chain.Count() - 1);
  return {first.x0, first.y0, last.x1, last.y1};
}

bool close_enough(const Segment& c, double gap, const Segment& joined) {
  return gap <= kJoinShare * (c.Length() + joined.Length());
}

// Orients and appends a candidate at the front (it must end nearer to P0) or
// at the back (it must start nearer to P1).
bool append_candidate(SegmentChain* chain, Segment* c, bool atFront, const ChainEnds& ends) {
  Segment copy = *c;
  if (atFront && copy.IsNearerEnd(ends.x0, ends.y0) == 0) copy.Reverse();
  if (!atFront && copy.IsNearerEnd(ends.x1, ends.y1) == 1) copy.Reverse();
  copy.used = 1;
  c->used = 1;
  return atFront ? chain->front.Append(copy) : chain->back.Append(copy);
}

// One pass; returns the number of segments marked used, -1 on a failed
// growth. `frontIndex` receives the front candidate.
int32_t chain_pass(SegmentList* set, SegmentChain* chain, int32_t* frontIndex) {
  const ChainEnds ends = chain_ends(*chain);
  double dFront = 0.0, dBack = 0.0;
  const int32_t f = nearest_candidate(*set, ends.x0, ends.y0, &dFront);
  const int32_t b = nearest_candidate(*set, ends.x1, ends.y1, &dBack);
  *frontIndex = f;
  const Segment& first = chain->GetItem(0);
  const Segment& last = chain->GetItem(chain->Count() - 1);
  int32_t marked = 0;
  bool frontOpen = f >= 0, backOpen = b >= 0;
  if (frontOpen && coincides(set->m_data[f], first)) {
    set->m_data[f].used = 1;
    ++marked;
    frontOpen = false;
  }
  if (backOpen && set->m_data[b].used == 0 && coincides(set->m_data[b], last)) {
    set->m_data[b].used = 1;
    ++marked;
    backOpen = false;
  }
  if (frontOpen && backOpen && f == b) {
    // One segment is both candidates: it joins the nearer end, if close.
    const bool atFront = dFront < dBack;
    const Segment& joined = atFront ? first : last;
    if (!close_enough(set->m_data[f], atFront ? dFront : dBack, joined)) return marked;
    return append_candidate(chain, &set->m_data[f], atFront, ends) ? marked + 1 : -1;
  }
  if (frontOpen && close_enough(set->m_data[f], dFront, first)) {
    if (!append_candidate(chain, &set->m_data[f], true, ends)) return -1;
    ++marked;
  }
  if (backOpen && set->m_data[b].used == 0 && close_enough(set->m_data[b], dBack, last)) {
    if (!append_candidate(chain, &set->m_data[b], false, ends)) return -1;
    ++marked;
  }
  return marked;
}

bool all_used(const SegmentList& set) {
  for (int32_t i = 0; i < set.count; ++i)
    if (set.m_data[i].used == 0) return false;
  return true;
}

// The point at `fraction` of segment s.
void point_on(const Segment& s, double fraction, double* x, double* y) {
  *x = s.x0 + (s.x1 - s.x0) * fraction;
  *y = s.y0 + (s.y1 - s.y0) * fraction;
}

}  // namespace

double Segment::Length() const { return distance(x0, y0, x1, y1); }

void Segment::Reverse() {
  const Segment old = *this;
  x0 = old.x1;
  y0 = old.y1;
  x1 = old.x0;
  y1 = old.y0;
}

int Segment::IsNearerEnd(double x, double y) const {
  return distance(x0, y0, x, y) < distance(x1, y1, x, y) ? 0 : 1;
}

bool SegmentList::Append(const Segment& record) {
  if (count == capacity) {
    const uint64_t grown = uint64_t(capacity) + kGrowth;
    const uint64_t bytes = grown * sizeof(Segment);
    if (bytes > UINT32_MAX) return false;
    auto* larger = static_cast<Segment*>(m_malloc(static_cast<uint32_t>(bytes), mem__c_list__m_data));
    if (larger == nullptr) return false;
    if (count > 0) std::memcpy(larger, m_data, size_t(count) * sizeof(Segment));
    m_free(&m_data);
    m_data = larger;
    capacity = static_cast<int32_t>(grown);
  }
  m_data[count++] = record;
  return true;
}

void SegmentList::Free() {
  m_free(&m_data);
  count = capacity = 0;
}

const Segment& SegmentChain::GetItem(int32_t position) const {
  return position < front.count ? front.m_data[front.count - 1 - position] : back.m_data[position - front.count];
}

Segment& SegmentChain::GetItem(int32_t position) {
  return position < front.count ? front.m_data[front.count - 1 - position] : back.m_data[position - front.count];
}

int32_t BuildSegmentChain(SegmentList* set, SegmentChain* chain) {
  if (set == nullptr || chain == nullptr || set->count <= 0) return 0;
  const int32_t seed = mark_short_and_find_seed(set);
  if (seed < 0) return -1;
  set->m_data[seed].used = 1;
  if (!chain->back.Append(set->m_data[seed])) return -2;
  int32_t lastFront = -1;
  while (!all_used(*set)) {
    const int32_t marked = chain_pass(set, chain, &lastFront);
    if (marked < 0) return -2;
    if (marked == 0) break;
  }
  return lastFront;
}

double ChainLength(const SegmentChain* chain) {
  double total = 0.0;
  for (int32_t i = 0; i < chain->Count(); ++i) total += chain->GetItem(i).Length();
  return total;
}

int ResampleChain(const SegmentChain* chain, double step, double* x, double* y, int32_t n) {
  const int32_t count = chain == nullptr ? 0 : chain->Count();
  if (count == 0 || n < 2 || x == nullptr || y == nullptr) return 0;
  const Segment& first = chain->GetItem(0);
  const Segment& last = chain->GetItem(count - 1);
  x[0] = first.x0;
  y[0] = first.y0;
  int32_t j = 0;
  double remaining = 0.0;
  for (int32_t i = 1; i < n - 1; ++i) {
    remaining += step;
    while (j < count && (chain->GetItem(j).Length() == 0.0 || remaining > chain->GetItem(j).Length())) {
      remaining -= chain->GetItem(j).Length();
      ++j;
    }
    if (j == count) {
      x[i] = last.x1;
      y[i] = last.y1;
      continue;
    }
    const Segment& s = chain->GetItem(j);
    point_on(s, remaining / s.Length(), &x[i], &y[i]);
  }
  x[n - 1] = last.x1;
  y[n - 1] = last.y1;
  return 1;
}
