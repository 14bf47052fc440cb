// The exchange of flow values across the rings between rotating and
// stationary subdomains: per ring, the two sides' circumferential means
// are relaxed, the upstream side is chosen from the flow through the ring,
// and the exchanged values are taken from the upstream side (pressure from
// the downstream one) or, when the flow enters the ring from both sides,
// blended by the sides' mass flows.
//
// The walk over a ring's faces (the ring face iterator of the multigrid's
// ring code) is not built yet; these are the per-ring decisions that the
// walk feeds.
#pragma once

#include <cstdint>

struct SRing;

// Most variables of a cell's vector.
inline constexpr int RING_VARIABLES = 25;

// relax(pressure) at iteration `it`: the setting when it is not negative,
// else 0.9 up to iteration 20, 0.1 from 120, and a sine ramp between.
double ring_relax_pressure(double setting, int32_t it);

// The side the flow comes from and whether it enters from both sides.
struct SRingUpstream {
  int32_t side;     // c: 0 or 1
  int32_t special;  // s: 1 when the flow enters the ring from both sides
  const char* line; // the print-out line of this case
};
// F0, F1: the flow measure of each side; D: 1 when the ring's first face
// points along the ring normal.
SRingUpstream ring_upstream_side(double F0, double F1, int32_t D);

// Fills ring.Ring_Par from the two sides' means (side k at mean[k]) for the
// upstream side c; `blend` (a later step with flow from both sides) mixes
// the sides by their target mass flows and sets the ring's flag.
void fill_ring_par(SRing& ring, int32_t ring_index, const double mean[2][RING_VARIABLES], int32_t c, bool blend);
