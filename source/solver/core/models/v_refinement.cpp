/*
 * Turns jumps in the flow field between neighbouring cells, and heat sources in solids, into
 * numbers that say how much a brick wants refining, and keeps a history of the adaptations made.
 * Pure functions hold the formulas; the mesh functions read cell states into them, so a brick's
 * value runs from face to cell to brick maximum. The child variant judges the eight children of a
 * parent mainly by the faces between siblings. The weights, scales and region spreads are shared
 * globals that must be set before a pass. A history record is opened with the counts before an
 * adaptation and completed and sent with the counts after it.
 */
#include "solver/core/models/v_refinement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/v_calc_params.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_terminal.h"
#include "common/settings/run_slots.h"
#include "solver/core/loop/3d_ref_unref_slv.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/models/sw_goals.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_util.h"

std::vector<SRefinementRecord> RefinementTable;
SRefinementWeights RefinementWeights;
// Zero scales keep the absolute terms switched off until the spreads of a field are set.
SRefinementScales RefinementScales{0.0, 0.0, 0.0};
std::vector<double> RegionTSpread;

namespace {

double length3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A relative term over the larger value and an absolute term over the scale.
double relative_and_absolute(double a, double b, double rel, double abs, double scale) {
  // With a = 300, b = 330, rel = 1, abs = 0.5 and scale = 100 the relative part is 30/330 = 0.091
  // and the absolute part 30 * 0.5/100 = 0.15, together 0.241. A larger value or scale that is not
  // positive drops its own part instead of dividing by it.
  const double d = std::fabs(a - b);
  const double top = std::max(a, b);
  double r = top > 0.0 ? d * rel / top : 0.0;
  if (scale > 0.0) r += d * abs / scale;
  return r;
}

double velocity_term(const SRefinementCell& A, const SRefinementCell& B,
                     const SRefinementWeights& w, const SRefinementScales& s,
                     const SRefinementRun& run) {
  const double diff[3] = {A.mass_flux[0] - B.mass_flux[0], A.mass_flux[1] - B.mass_flux[1],
                          A.mass_flux[2] - B.mass_flux[2]};
  const double D = length3(diff);
  // Transient compressible runs measure the jump against the flux at sound speed, so nearly still
  // gas does not give a large relative term; other runs use the larger of the two fluxes.
  const double U = run.compressible && run.transient
                       ? std::max(A.sound * A.rho, B.sound * B.rho)
                       : std::max(length3(A.mass_flux), length3(B.mass_flux));
  double V = U > 0.0 ? D * w.rel_velocity / U : 0.0;
  // Here the larger of the two terms counts, unlike temperature and density, where they are added.
  if (s.velocity > 0.0) V = std::max(V, D * w.abs_velocity / s.velocity);
  return V;
}

}  // namespace

double face_refinement_criterion(const SRefinementCell& A, const SRefinementCell& B,
                                 const SRefinementWeights& w, const SRefinementScales& s,
                                 const SRefinementRun& run) {
  const double V = velocity_term(A, B, w, s, run);
  if (run.compressible) {
    return relative_and_absolute(A.T, B.T, w.rel_T_compressible, w.abs_T, s.T) +
           relative_and_absolute(A.rho, B.rho, w.rel_density, w.abs_density, s.rho) + V;
  }
  double R = 0.0;
  // With weight 1, a 5 degree jump in a region that spans 40 gives 5 * 4/40 = 0.5. The 0.001
  // threshold keeps a uniform region from dividing by almost nothing.
  if (run.region_T_spread > 0.001) R = std::fabs(A.T - B.T) * w.rel_T * 4.0 / run.region_T_spread;
  return std::max(R, V);
}

double fluid_cell_criterion(double sum, int32_t l, int32_t m, int32_t s, bool partial,
                            bool conjugate, bool external_or_compressible) {
  if (!partial) return external_or_compressible ? sum : 2.0 * sum;
  // For l = 6, m = 2, s = 1 in a conjugate run the factors are 6/4 = 1.5 and 6/5 = 1.2, so the sum
  // grows by 1.5. A factor whose denominator would be zero or negative becomes 0; if both do, as
  // for a cell without faces, the criterion is 0.
  const double by_partial = conjugate && l != m ? static_cast<double>(l) / (l - m) : 0.0;
  const double by_sides = s < l ? static_cast<double>(l) / (l - s) : 0.0;
  return sum * std::max(by_partial, by_sides);
}

double solid_cell_criterion(double q, double V, double dT, bool conjugate,
                            const SRefinementWeights& w) {
  // The negated comparisons also turn away NaN, which a plain "less or equal" test would let
  // through.
  if (!conjugate || !(dT > 0.001) || !(V > 0.0)) return 0.0;
  return std::fabs(q / std::cbrt(V) * 20.0 / dT) * w.solid_source;
}

double brick_criterion(const double* cell_criteria, int32_t count, int32_t level) {
  // The level test comes first, so a brick at level 7 or deeper answers 0 even when it has no
  // cells.
  if (level >= 7) return 0.0;
  if (count <= 0) return -1.0;
  return *std::max_element(cell_criteria, cell_criteria + count);
}

namespace {

constexpr int kRhoSlot = 4;
constexpr int kMomentumSlot = 1;
constexpr int kSolidTSlot = 0;

bool is_fluid(const CV* cv) { return cv != nullptr && cv->subdomain != nullptr && !cv->is_solid() && cv->U != nullptr; }

// The values the face criterion reads from a cell; a solid cell carries
// its temperature and no flow.
SRefinementCell refinement_state(const CV* cv) {
  SRefinementCell state{0.0, 0.0, {0.0, 0.0, 0.0}, 0.0};
  if (cv == nullptr || cv->U == nullptr) return state;
  if (!is_fluid(cv)) {
    state.T = cv->U[kSolidTSlot];
    return state;
  }
  state.T = cv->U[cv->subdomain->slot_T];
  state.rho = cv->U[kRhoSlot];
  for (int i = 0; i < 3; ++i) state.mass_flux[i] = cv->U[kMomentumSlot + i];
  // Sound speed is worked out only where the velocity term reads it; in other runs it stays 0.
  if (CompressibleRun != 0 && TransientRun != 0) {
    SFpInfo p;
    p.brick = cv->brick;
    p.cv = const_cast<CV*>(cv);
    p.Reset();
    state.sound = fpar_Sound(&p);
  }
  return state;
}

double region_T_spread(const CV* cv) {
  if (!is_fluid(cv) || Subdom == nullptr) return 0.0;
  // The region index is the cell's offset in the Subdom array. An index outside the table gives 0,
  // which switches the temperature term off through its 0.001 threshold.
  const std::ptrdiff_t region = cv->subdomain - Subdom;
  if (region < 0 || region >= nSubdom || static_cast<size_t>(region) >= RegionTSpread.size()) return 0.0;
  return RegionTSpread[static_cast<size_t>(region)];
}

// Sides across the left-out axis of a two-dimensional run do not count.
bool side_in_use(int side) { return I_arr[i_slot::kPlane] != side / 2 + 1; }

const CV* other_cell(const FACE_A* face, const CV* cv) { return face->cv0 == cv ? face->cv1 : face->cv0; }

// Sums the face criteria of a fluid cell side by side and scales the sum.
double fluid_cv_criterion(const CV* cv) {
  double sum = 0.0;
  int32_t l = 0, m = 0, s = 0;
  for (int side = 0; side < 6; ++side) {
    // Sides 2k and 2k + 1 belong to axis k, so a plane setting of 3 leaves out sides 4 and 5, and
    // 0 leaves out none.
    if (!side_in_use(side)) continue;
    const int first = cv->side_start[side], last = cv->side_start[side + 1];
    if (first == last) {
      const BRICK* across = cv->brick != nullptr ? cv->brick->get_neighbour_periodic(side) : nullptr;
      // A side without faces still counts when a brick lies behind it, and a refined neighbour
      // counts as the four child faces it would show.
      if (across != nullptr) s += across->next != nullptr ? 4 : 1;
      continue;
    }
    for (int f = first; f < last; ++f) {
      sum += calc_face_refinement_criterion(cv->fa[f]);
      ++l;
      const CV* other = other_cell(cv->fa[f], cv);
      if (other != nullptr && other->partial < 0) ++m;
    }
  }
  const bool external_or_compressible = static_cast<int32_t>(a_arr[a_slot::kExternal]) != 0 || CompressibleRun != 0;
  return fluid_cell_criterion(sum, l, m, s, cv->partial >= 0, CHTRun != 0, external_or_compressible);
}

// A whole child looks only at the upper side of each axis on which it lies
// in the lower half of its parent: the faces between siblings.
bool child_side_used(const CV* cv, const BRICK* parent, int side) {
  if (!side_in_use(side)) return false;
  if (cv->partial >= 0) return true;
  const int axis = side / 2;
  // Equal positions mean the child starts where its parent does, so its odd, upper side faces a
  // sibling. Each such face is thus looked at from its lower child only.
  return side % 2 == 1 && cv->brick->position(axis) == parent->position(axis);
}

double child_cv_criterion(const CV* cv, const BRICK* parent) {
  // Anything but a fluid cell takes its ordinary criterion; fluid children take their largest face
  // value, without the summing and scaling of fluid_cv_criterion.
  if (SolidOnlyRun != 0 || !is_fluid(cv)) return calc_cv_refinement_criterion(cv);
  double best = 0.0;
  for (int side = 0; side < 6; ++side) {
    if (!child_side_used(cv, parent, side)) continue;
    for (int f = cv->side_start[side]; f < cv->side_start[side + 1]; ++f)
      best = std::max(best, calc_face_refinement_criterion(cv->fa[f]));
  }
  return best;
}

}  // namespace

double calc_face_refinement_criterion(const FACE_A* face) {
  if (SolidOnlyRun != 0 || face == nullptr) return 0.0;
  // The larger spread is taken because a solid cell reports 0; a face between fluid and solid then
  // uses the fluid's region.
  const SRefinementRun run{CompressibleRun != 0, TransientRun != 0,
                           std::max(region_T_spread(face->cv0), region_T_spread(face->cv1))};
  return face_refinement_criterion(refinement_state(face->cv0), refinement_state(face->cv1), RefinementWeights,
                                   RefinementScales, run);
}

bool solid_criterion_needs_heat_source() { return CHTRun != 0 && TsVariation > 0.001; }

namespace {

// From the heat source a - b T of the solid cell at its temperature, as the
// solid conduction takes it; a dummy cell gives 0.
double solid_cv_criterion(const CV* cv) {
  if (cv->id < 0 || !solid_criterion_needs_heat_source()) return 0.0;
  const double T = cv->U[0];
  double a = 0.0, b = 0.0;
  volume_heat_law(cv, T, &a, &b);
  // The source is linear in temperature: a = 100, b = 0.2 and T = 300 give q = 40.
  return solid_cell_criterion(a - b * T, cv->get_volume(), TsVariation, CHTRun != 0, RefinementWeights);
}

}  // namespace

double calc_cv_refinement_criterion(const CV* cv) {
  if (cv->is_solid()) return solid_cv_criterion(cv);
  if (SolidOnlyRun != 0 || !is_fluid(cv)) return 0.0;
  return fluid_cv_criterion(cv);
}

double calc_brick_refinement_criterion(const BRICK* brick) {
  // Reused: the indicator pass asks for every leaf at every iteration.
  static std::vector<double> criteria;
  // Clearing keeps the capacity, so later bricks rarely allocate. The buffer is shared between
  // calls, which therefore must not overlap.
  criteria.clear();
  for (int i = 0; i < brick->n_cv && brick->cv != nullptr; ++i)
    criteria.push_back(calc_cv_refinement_criterion(&brick->cv[i]));
  return brick_criterion(criteria.data(), static_cast<int32_t>(criteria.size()), brick->level);
}

double calc_children_refinement_criterion(const BRICK* parent) {
  // The start value of -1 survives only when no child has a cell; a fluid child with no usable
  // face already raises it to 0.
  double best = -1.0;
  if (parent->next == nullptr) return best;
  for (int c = 0; c < 8; ++c) {
    const BRICK& child = parent->next[c];
    for (int i = 0; i < child.n_cv && child.cv != nullptr; ++i)
      best = std::max(best, child_cv_criterion(&child.cv[i], parent));
  }
  return best;
}

namespace {

void put_i32(uint8_t* at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  // Shifting fixes the byte order whatever the host's own is: 258 is stored as 2, 1, 0, 0.
  for (int b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(u >> (8 * b));
}

void put_f64(uint8_t* at, double v) {
  uint64_t u = 0;
  // Copying the bits keeps the exact double and avoids reading it through a pointer of another
  // type.
  std::memcpy(&u, &v, sizeof u);
  for (int b = 0; b < 8; ++b) at[b] = static_cast<uint8_t>(u >> (8 * b));
}

void put_counts(uint8_t* at, const int32_t counts[5]) {
  for (int i = 0; i < 5; ++i) put_i32(at + 4 * i, counts[i]);
}

int32_t get_i32(const uint8_t* at) {
  uint32_t u = 0;
  for (int b = 0; b < 4; ++b) u |= static_cast<uint32_t>(at[b]) << (8 * b);
  return static_cast<int32_t>(u);
}

double get_f64(const uint8_t* at) {
  uint64_t u = 0;
  for (int b = 0; b < 8; ++b) u |= static_cast<uint64_t>(at[b]) << (8 * b);
  double v = 0.0;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// The run's records as the results file's refinement table stores them:
// the record without its two unset words (iteration, progress, CPU
// seconds, time, then the level, the accumulation count and the ten leaf
// counters).
void publish_refinement_rows() {
  std::vector<SRefinementRow> rows(RefinementTable.size());
  for (size_t k = 0; k < rows.size(); ++k) {
    const uint8_t* r = RefinementTable[k].data();
    rows[k].i0 = get_i32(r);
    rows[k].d0 = get_f64(r + 8);
    rows[k].i1 = get_i32(r + 16);
    rows[k].d1 = get_f64(r + 24);
    // The twelve integers lie without gaps from byte 32 to 79: level, accumulation count, five
    // counts before, five after. These offsets must match those written by refinement_table_begin
    // and refinement_table_end.
    for (int i = 0; i < 12; ++i) rows[k].ints[i] = get_i32(r + 32 + 4 * i);
  }
  SetRefinementRows(rows.data(), static_cast<int32_t>(rows.size()));
}

}  // namespace

void refinement_table_begin(int32_t accumulation_count, const int32_t counts[5]) {
  // Value initialisation zeroes the unused bytes 4-7 and 20-23, and also the counts after, which
  // stay 0 until the record is completed.
  SRefinementRecord record{};
  put_i32(&record[0], CurrentIteration);
  put_f64(&record[8], Travels);
  put_i32(&record[16], get_cpu_time());
  put_f64(&record[24], PhysicalTime);
  put_i32(&record[32], I_arr[i_slot::kRefinementLevel]);
  put_i32(&record[36], accumulation_count);
  put_counts(&record[40], counts);
  RefinementTable.push_back(record);
}

void refinement_table_end(const int32_t counts[5]) {
  if (RefinementTable.empty()) return;
  // The counts go into the newest record, so each end must follow its own begin before another
  // begin is made.
  SRefinementRecord& record = RefinementTable.back();
  put_counts(&record[60], counts);
  Terminal.SendMeshHistoryRecord(record.data());
  publish_refinement_rows();
}

void refinement_table_free() {
  // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
  std::vector<SRefinementRecord>().swap(RefinementTable);
  SetRefinementRows(nullptr, 0);
}
