/*
 * Rates how much a mesh brick deserves refinement and keeps a history of refinements. Differences
 * across a face go through face_refinement_criterion; the fluid and solid cell functions scale
 * sums and heat sources into cell criteria, and brick_criterion takes the largest of them. For the
 * history, refinement_table_begin appends a record with the counts before, and
 * refinement_table_end completes that same record and sends it to the terminal, so the two must be
 * called in pairs.
 */
#include "solver/core/v_refinement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/results/b_io_2005.h"
#include "common/services/c_terminal.h"
#include "solver/core/b_main.h"
#include "solver/core/sw_goals.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_util.h"

std::vector<SRefinementRecord> RefinementTable;

namespace {

double length3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A relative term over the larger value and an absolute term over the scale.
double relative_and_absolute(double a, double b, double rel, double abs, double scale) {
  const double d = std::fabs(a - b);
  const double top = std::max(a, b);
  // With values 400 and 300, rel 2, abs 1 and scale 200 this gives 0.5 + 0.5 = 1. A term whose
  // divisor is not positive is left out.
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
  // Sound speed times density is a mass flux too, so the ratio stays dimensionless; it keeps slow
  // regions of a transient compressible run from rating small differences highly.
  const double U = run.compressible && run.transient
                       ? std::max(A.sound * A.rho, B.sound * B.rho)
                       : std::max(length3(A.mass_flux), length3(B.mass_flux));
  double V = U > 0.0 ? D * w.rel_velocity / U : 0.0;
  if (s.velocity > 0.0) V = std::max(V, D * w.abs_velocity / s.velocity);
  return V;
}

}  // namespace

double face_refinement_criterion(const SRefinementCell& A, const SRefinementCell& B,
                                 const SRefinementWeights& w, const SRefinementScales& s,
                                 const SRefinementRun& run) {
  const double V = velocity_term(A, B, w, s, run);
  if (run.compressible) {
    // Compressible runs add the terms up, whereas other runs take the larger of temperature and
    // velocity.
    return relative_and_absolute(A.T, B.T, w.rel_T_compressible, w.abs_T, s.T) +
           relative_and_absolute(A.rho, B.rho, w.rel_density, w.abs_density, s.rho) + V;
  }
  double R = 0.0;
  // The spread test avoids dividing by almost nothing in a region of uniform temperature. A
  // difference of 10 in a spread of 100 with weight 1 gives 0.4.
  if (run.region_T_spread > 0.001) R = std::fabs(A.T - B.T) * w.rel_T * 4.0 / run.region_T_spread;
  return std::max(R, V);
}

double fluid_cell_criterion(double sum, int32_t l, int32_t m, int32_t s, bool partial,
                            bool conjugate, bool external_or_compressible) {
  if (!partial) return external_or_compressible ? sum : 2.0 * sum;
  // Scales the sum up for a partial cell by the larger of two ratios. With l = 4, m = 2, s = 1 in
  // a conjugate run they are 2 and 1.33, so the sum doubles. The l != m and s < l tests prevent
  // division by zero, and if both ratios are 0 so is the criterion.
  const double by_partial = conjugate && l != m ? static_cast<double>(l) / (l - m) : 0.0;
  const double by_sides = s < l ? static_cast<double>(l) / (l - s) : 0.0;
  return sum * std::max(by_partial, by_sides);
}

double solid_cell_criterion(double q, double V, double dT, bool conjugate,
                            const SRefinementWeights& w) {
  if (!conjugate || !(dT > 0.001) || !(V > 0.0)) return 0.0;
  // The cube root turns the volume into a cell length: q = 2, V = 8, dT = 10 gives 2 times the
  // weight.
  return std::fabs(q / std::cbrt(V) * 20.0 / dT) * w.solid_source;
}

double brick_criterion(const double* cell_criteria, int32_t count, int32_t level) {
  // The level limit is tested first, so a brick at level 7 or above gives 0 even without cells.
  // The -1 for an empty brick is distinct from a criterion of 0.
  if (level >= 7) return 0.0;
  if (count <= 0) return -1.0;
  return *std::max_element(cell_criteria, cell_criteria + count);
}

namespace {

void put_i32(uint8_t* at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  // Writes the lowest byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
  for (int b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(u >> (8 * b));
}

void put_f64(uint8_t* at, double v) {
  uint64_t u = 0;
  // Copying the bits avoids reading a double through an integer pointer, which is undefined.
  std::memcpy(&u, &v, sizeof u);
  for (int b = 0; b < 8; ++b) at[b] = static_cast<uint8_t>(u >> (8 * b));
}

void put_counts(uint8_t* at, const int32_t counts[5]) {
  for (int i = 0; i < 5; ++i) put_i32(at + 4 * i, counts[i]);
}

}  // namespace

void refinement_table_begin(int32_t accumulation_count, const int32_t counts[5]) {
  // Zero-initialised so that the gaps between fields, such as bytes 4 to 7, hold zeros, as do the
  // closing counts at 60 until refinement_table_end fills them.
  SRefinementRecord record{};
  put_i32(&record[0], CurrentIteration);
  put_f64(&record[8], Travels);
  put_i32(&record[16], get_cpu_time());
  put_f64(&record[24], PhysicalTime);
  put_i32(&record[32], I_arr[47]);
  put_i32(&record[36], accumulation_count);
  put_counts(&record[40], counts);
  RefinementTable.push_back(record);
}

void refinement_table_end(const int32_t counts[5]) {
  if (RefinementTable.empty()) return;
  SRefinementRecord& record = RefinementTable.back();
  put_counts(&record[60], counts);
  Terminal.SendMeshHistoryRecord(record.data());
}

// Swapping with an empty vector gives the memory back, which clear() would not do.
void refinement_table_free() { std::vector<SRefinementRecord>().swap(RefinementTable); }
