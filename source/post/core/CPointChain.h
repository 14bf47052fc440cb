// Point chains: runs of sampled points along model curves, in order, each
// point with its distance along the chain. The parameter-table tasks make
// one chain per sampled piece of curve and join chains whose ends meet.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

// One sampled point, copied as a whole: its model position, three further
// values of the task that made it (the sketch tasks keep the point's
// sketch coordinates there), its distance along the chain and a flag byte
// (1 for a point inserted where the curve crosses the domain's box).
struct SChainPoint {
  double x = 0.0, y = 0.0, z = 0.0;
  double u = 0.0, v = 0.0, w = 0.0;
  double distance = 0.0;
  uint8_t flag = 0;

  // Each coordinate within 1e-14 and the flags equal.
  bool IsSame(const SChainPoint& other) const;
};

class CPointChain {
 public:
  // The kind of a chain made by joining others.
  static constexpr int32_t kJoined = 7;

  // Copies of the first and the last point; false for a chain without
  // points (both left as they were).
  bool GetEnds(SChainPoint* first, SChainPoint* last) const;
  bool HasMorePoints(const CPointChain& other) const { return points.size() > other.points.size(); }
  // The points in reverse order, each distance d made L - d (L the last
  // distance before the reversal); a joined chain's name keeps its first
  // "@" part and takes the others in reverse order.
  void Reverse();

  std::wstring name;
  int32_t kind = 0;
  std::vector<SChainPoint> points;
};

// The chains of one sampling, in the order made; owns them.
class CPointChainList {
 public:
  using Node = std::list<std::unique_ptr<CPointChain>>::iterator;

  CPointChain* Append(std::unique_ptr<CPointChain> chain);
  // Moves B's points after A's, each distance raised by A's last; A's
  // name takes B's from its first "@" on and A becomes a joined chain;
  // B's node leaves the list (B, emptied, goes with it).
  void Join(Node a, Node b);
  // Joins the first pair of chains, in list order, whose ends meet (both
  // `joinable`): ends compared first-first, first-last, last-first,
  // last-last; when both start or both end there, the chain with fewer
  // points is reversed (the earlier one when they have as many), and the
  // chain that ends at the meeting point keeps the other's points. False
  // when no pair meets.
  bool JoinFirstMeeting(const std::function<bool(const CPointChain&)>& joinable);

  Node begin() { return chains.begin(); }
  Node end() { return chains.end(); }
  size_t size() const { return chains.size(); }
  bool empty() const { return chains.empty(); }

  std::list<std::unique_ptr<CPointChain>> chains;
};

// The chain lists of a task, one per sampling; owns them.
using CPointChainLists = std::vector<std::unique_ptr<CPointChainList>>;
