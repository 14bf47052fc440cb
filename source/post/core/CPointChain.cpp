/*
 * Reverses chains of sampled points and joins them end to end within a list. JoinFirstMeeting
 * looks for two chains with a common end, turns one of them if both start or both finish there,
 * and leaves the merging to Join. A success makes one join and removes one node, so a caller that
 * wants all joins repeats the call until it answers false.
 */
#include "post/core/CPointChain.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

constexpr double kSameTolerance = 1e-14;

}  // namespace

bool SChainPoint::IsSame(const SChainPoint& other) const {
  return std::fabs(x - other.x) < kSameTolerance && std::fabs(y - other.y) < kSameTolerance &&
         std::fabs(z - other.z) < kSameTolerance && flag == other.flag;
}

bool CPointChain::GetEnds(SChainPoint* first, SChainPoint* last) const {
  if (points.empty()) return false;
  *first = points.front();
  *last = points.back();
  return true;
}

void CPointChain::Reverse() {
  if (points.empty()) return;
  // Read before the reversal, which brings the last point to the front: distances 0, 2, 5 become
  // 0, 3, 5.
  const double length = points.back().distance;
  std::reverse(points.begin(), points.end());
  for (SChainPoint& p : points) p.distance = length - p.distance;
  if (kind != kJoined) return;
  // A, B, C becomes A, C, B: the parts after the first in reverse order.
  std::wstring rest = name;
  std::wstring tail;
  // Cuts from the right: "A@B@C" gives up "@C", then "@B", which leaves "A" and the tail "@C@B".
  for (size_t at; (at = rest.rfind(L'@')) != std::wstring::npos;) {
    tail += rest.substr(at);
    rest.erase(at);
  }
  name = rest + tail;
}

CPointChain* CPointChainList::Append(std::unique_ptr<CPointChain> chain) {
  chains.push_back(std::move(chain));
  return chains.back().get();
}

// The nodes must differ, since b is emptied and erased; iterators to the other nodes stay valid.
void CPointChainList::Join(Node a, Node b) {
  CPointChain& kept = **a;
  CPointChain& other = **b;
  // Taken before any point is appended. A kept chain ending at 5 moves the other's 0 and 2 to 5
  // and 7, so the meeting point stays in twice.
  const double offset = kept.points.empty() ? 0.0 : kept.points.back().distance;
  kept.points.reserve(kept.points.size() + other.points.size());
  for (SChainPoint p : other.points) {
    p.distance += offset;
    kept.points.push_back(p);
  }
  other.points.clear();
  const size_t at = other.name.find(L'@');
  if (at != std::wstring::npos) kept.name += other.name.substr(at);
  kept.kind = CPointChain::kJoined;
  chains.erase(b);
}

bool CPointChainList::JoinFirstMeeting(const std::function<bool(const CPointChain&)>& joinable) {
  // Each chain asked once; the ends read in place.
  std::vector<Node> open;
  for (Node n = begin(); n != end(); ++n)
    if (!(*n)->points.empty() && joinable(**n)) open.push_back(n);
  for (size_t i = 0; i < open.size(); ++i) {
    const CPointChain& a = **open[i];
    for (size_t j = i + 1; j < open.size(); ++j) {
      const CPointChain& b = **open[j];
      const SChainPoint &aFirst = a.points.front(), &aLast = a.points.back();
      const SChainPoint &bFirst = b.points.front(), &bLast = b.points.back();
      bool keepA;
      if (aFirst.IsSame(bFirst) || aLast.IsSame(bLast)) {
        // Must be worked out before Reverse, since the references look into the vectors it
        // reorders.
        const bool firsts = aFirst.IsSame(bFirst);
        const bool turnA = !a.HasMorePoints(b);
        (turnA ? *open[i] : *open[j])->Reverse();
        // After the turn the kept chain is the one ending at the meeting.
        keepA = firsts ? turnA : !turnA;
      } else if (aFirst.IsSame(bLast)) {
        keepA = false;
      } else if (aLast.IsSame(bFirst)) {
        keepA = true;
      } else {
        continue;
      }
      if (keepA) Join(open[i], open[j]);
      else Join(open[j], open[i]);
      return true;
    }
  }
  return false;
}
