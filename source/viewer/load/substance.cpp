// Statistics kernels of surface and volume parameters; see substance.h.
#include "viewer/load/substance.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/fpar_slots.h"
#include "common/mesh/3d_brick.h"
#include "common/flowpar/v_flow_data.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/paths/ps_params.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr int32_t kShearForceSlot = 207;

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
  if (!(volume > 0.0)) return;
  rec->weight += p->cellShare;
  rec->sum += x * p->cellShare / volume;
}

void divide_average(double* sum, double* vector, double weight) {
  *sum /= weight;
  for (int k = 0; k < 3; ++k) vector[k] /= weight;
}

}  // namespace

void acc_surface_average(SFparAccum* rec, SFpInfo* p, double x) {
  take_sample(rec, x);
  const double a = p->area * p->cellShare;
  rec->weight += a;
  rec->sum += x * a;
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
    if (((entry.mask & STAT_ENTRY_FLAG) != 0) != flaggedOnly) continue;
    if (!entry.active) continue;
    if (s.kind == 1) std::memcpy(p->vector, entry.vector, sizeof p->vector);
    s.accumulate(&s.record, p, entry.value);
  }
}

namespace {

bool is_opening(const FACE_W* face) {
  return fw_WType != nullptr && face->fid >= 0 && face->fid < nFw_total && fw_WType[face->fid] >= 1;
}

}  // namespace

double fpar_shear_force(SFpInfo* p) {
  const FACE_W* face = p->face;
  // Without the wall's values there is no stress to read.
  if (face == nullptr || !face->is_type_a() || is_opening(face) || !p->UsurfValid) return 0.0;
  if (fpar_VelVector(p) == 0.0) return 0.0;
  double d[3] = {p->vector[0], p->vector[1], p->vector[2]};
  // The slip on a moving wall is taken along the facet: the results keep
  // the wall's velocity at the face, and a turning wall's velocity at the
  // cell's centre, off the face's normal, differs from it across the wall.
  const double* w = loaded_wall_velocity(face_wall_number(face));
  if (w != nullptr && (w[0] != 0.0 || w[1] != 0.0 || w[2] != 0.0)) {
    const double* n = face->normal;
    for (int k = 0; k < 3; ++k) d[k] -= w[k];
    const double dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    for (int k = 0; k < 3; ++k) d[k] -= dn * n[k];
  }
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const double tau = p->Usurf[1];
  if (length == 0.0) return 0.0;
  for (int k = 0; k < 3; ++k) p->vector[k] = tau * p->area * d[k] / length;
  p->value = std::fabs(tau * p->area);
  return 1.0;
}

double fpar_total_erosion_mass_rate(SFpInfo* p) { return WallQuantityValue(PS_KEY_EROSION_MASS, p) * p->area; }

double fpar_total_accumulation_mass_rate(SFpInfo* p) {
  return WallQuantityValue(PS_KEY_ACCUMULATION_MASS, p) * p->area;
}

double fpar_particle_mass_flow_rate(SFpInfo* p) {
  return std::fabs(WallQuantityValue(PS_KEY_ACCUMULATION_MASS, p) * p->area);
}

namespace {

constexpr int32_t kLastSolverSlot = 245;

// The particle study's rows: erosion is found on walls only, particles
// also end (accumulate) at openings. The option of a query (-1, or an
// injection's position) picks the total or that injection.
void append_particle_rows(std::vector<SFparSlot>* rows) {
  constexpr uint32_t walls = SLOT_WALL, faces = SLOT_WALL | SLOT_OPENING;
  const auto quantity = [](int32_t key) { return StudyWallQuantityRows[key].eval; };
  const SFparSlot particle_rows[] = {
      {170, -1, walls, quantity(PS_KEY_EROSION_MASS), 0},
      {172, -1, walls, quantity(PS_KEY_EROSION_DEPTH), 0},
      {171, -1, faces, quantity(PS_KEY_ACCUMULATION_MASS), 0},
      {173, -1, faces, quantity(PS_KEY_ACCUMULATION_HEIGHT), 0},
      {174, -1, faces, quantity(PS_KEY_PARTICLE_COUNT), 0},
      {241, -1, walls, fpar_total_erosion_mass_rate, 0},
      {242, -1, faces, fpar_total_accumulation_mass_rate, 0},
      {243, -1, faces, fpar_particle_mass_flow_rate, 0},
  };
  rows->insert(rows->end(), std::begin(particle_rows), std::end(particle_rows));
}

}  // namespace

const SFparSlot* results_fpar_slots() {
  static const std::vector<SFparSlot> rows = [] {
    std::vector<SFparSlot> all;
    for (const SFparSlot* r = FparSlotTable;; ++r) {
      all.push_back(*r);
      if (r->slot == kShearForceSlot) all.back().eval = fpar_shear_force;
      if (r->slot == kLastSolverSlot) append_particle_rows(&all);
      if (r->slot < 0) break;
    }
    return all;
  }();
  return rows.data();
}

int32_t set_Usurf(CFparQueryList* list, fpar_scan_fn callback, int32_t flags, fpar_scan_fn hook, void* user) {
  if (list == nullptr || callback == nullptr || flags == 0) return 0;
  FieldProgress.Push(1.0, 1, 0);
  const int32_t done = ScanField(list, callback, flags, hook, user);
  FieldProgress.Pop();
  return done;
}
