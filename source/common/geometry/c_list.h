// Plane segment chains. The rotating-region rings gather the profile curve of
// a rotating body in its own plane as an unordered set of segments; this
// module joins them into one chain, measures it and resamples it at equal
// arc-length steps. Segments are kept in growable record arrays of the
// tracked allocator (tag mem__c_list__m_data) that grow by 10 records at a
// time. Used on the solver's worker thread, a few hundred segments a ring.
#pragma once

#include <cstdint>

struct Segment {
  double x0, y0;  // start
  double x1, y1;  // end
  uint8_t used;   // taken into the chain or left out

  double Length() const;
  void Reverse();
  // 1 when the point is not nearer to the start than to the end.
  int IsNearerEnd(double x, double y) const;
};

// A growable array of segment records.
class SegmentList {
 public:
  static constexpr int32_t kGrowth = 10;  // records added when full

  SegmentList() = default;
  SegmentList(const SegmentList&) = delete;
  SegmentList& operator=(const SegmentList&) = delete;
  ~SegmentList() { Free(); }

  // Appends a copy of the record; false when the array cannot grow.
  bool Append(const Segment& record);
  void Free();

  Segment* m_data = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};

// A chain in two parts: position i is front[front.count - 1 - i] while i is
// below front.count, else back[i - front.count].
struct SegmentChain {
  SegmentList front;
  SegmentList back;

  int32_t Count() const { return front.count + back.count; }
  const Segment& GetItem(int32_t position) const;
  Segment& GetItem(int32_t position);
};

// Joins the segments of the set into the chain (marking them used). Returns
// the index of the last front candidate examined, -1 when there was none, 0
// for an empty set, and -2 when a segment array cannot grow.
int32_t BuildSegmentChain(SegmentList* set, SegmentChain* chain);

// Sum of the segment lengths in chain order.
double ChainLength(const SegmentChain* chain);

// n points at arc-length steps `step` along the chain: the first is the
// chain's start, the last its end. Zero-length segments are passed over and
// a walk beyond the chain stops at its end. Returns 0 (nothing written) for
// an empty chain or n below 2, else 1.
int ResampleChain(const SegmentChain* chain, double step, double* x, double* y, int32_t n);
