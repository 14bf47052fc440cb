// Statistics kernels of surface and volume parameters; see substance.h.
#include "viewer/substance.h"

#include <cmath>
#include <cstring>

namespace {

// Weight totals at or below this count as no weight in fin_vector_average, which then skips the
// division.
constexpr double kEps = 2.220446049250313e-16;

// The first sample starts the record; every sample widens the range.
void take_sample(SFparAccum* rec, double x) {
  if (rec->fresh) {
    rec->minValue = rec->maxValue = x;
    rec->sum = rec->weight = rec->sum2 = rec->weight2 = 0.0;
    rec->fresh = 0;
  }
  if (x >= rec->maxValue) rec->maxValue = x;
  if (x <= rec->minValue) rec->minValue = x;
}

// A sample of x per unit volume: a place without volume widens the range
// but adds nothing to the sums (its share would divide by zero).
void add_per_volume(SFparAccum* rec, const SFpInfo* p, double x, double volume) {
  take_sample(rec, x);
  // Written as a negated test so that a NaN volume is turned away along with zero and negative
  // ones.
  if (!(volume > 0.0)) return;
  rec->weight += p->cellShare;
  rec->sum += x * p->cellShare / volume;
}

void divide_average(double* sum, double* vector, double weight) {
  *sum /= weight;
  for (int k = 0; k < 3; ++k) vector[k] /= weight;
}

}  // namespace

// Keeps two averages at once: sum by area, sum2 by flow. With x 2, area 3 and cellShare 0.5,
// weight grows by 1.5 and sum by 3.
void acc_surface_average(SFparAccum* rec, SFpInfo* p, double x) {
  take_sample(rec, x);
  const double a = p->area * p->cellShare;
  rec->weight += a;
  rec->sum += x * a;
  // The absolute value keeps inflow and outflow from cancelling in the weight.
  const double b = std::fabs(p->flowRate * p->cellShare);
  rec->weight2 += b;
  rec->sum2 += x * b;
}

void acc_fluid_volume_share(SFparAccum* rec, SFpInfo* p, double x) { add_per_volume(rec, p, x, p->fluidVolume); }

void acc_solid_volume(SFparAccum* rec, SFpInfo* p, double x) { add_per_volume(rec, p, x, p->cvVolume); }

void fin_vector_average(SFparAccum* rec) {
  double* v1 = rec->vectors;
  double* v2 = rec->vectors + 3;
  if (rec->weight <= kEps) {
    rec->sum = 0.0;
    std::memset(v1, 0, 3 * sizeof(double));
  } else {
    divide_average(&rec->sum, v1, rec->weight);
  }
  // Without flow the second average takes over the first. This must follow the block above,
  // because sum and v1 are final averages only by then.
  if (rec->weight2 <= kEps) {
    rec->sum2 = rec->sum;
    std::memcpy(v2, v1, 3 * sizeof(double));
  } else {
    divide_average(&rec->sum2, v2, rec->weight2);
  }
}

void apply_query_values_to_statistics(std::vector<CParamStatistics>& statistics, const CFparQueryList& list,
                                      SFpInfo* p, uint32_t selection) {
  const bool flaggedOnly = (selection & STAT_FLAGGED) != 0;
  for (CParamStatistics& s : statistics) {
    if (s.domain == 0 && !(selection & STAT_SURFACES)) continue;
    if (s.domain == 1 && !(selection & STAT_VOLUMES)) continue;
    SFparKey key{s.parameter, -1, -2};
    const int32_t at = list.FindParam(&key);
    if (at < 0 || s.accumulate == nullptr) continue;
    const SFparEntry& entry = list.entries[size_t(at)];
    // One call takes either the flagged entries or the unflagged ones, so two passes with the two
    // selections do not count an entry twice.
    if (((entry.mask & STAT_ENTRY_FLAG) != 0) != flaggedOnly) continue;
    if (!entry.active) continue;
    // The accumulator receives only the scalar as an argument, so a vector has to be in p before
    // the call.
    if (s.kind == 1) std::memcpy(p->vector, entry.vector, sizeof p->vector);
    s.accumulate(&s.record, p, entry.value);
  }
}
