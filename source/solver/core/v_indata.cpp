/*
 * Computes the resistance tensor and porosity of porous media, and splits radiation at a surface.
 * porous_tensor drives the main path: porous_resistance gives a scalar for each direction in use,
 * porous_principal_values spreads these over three principal axes, and porous_tensor_from_axes
 * rotates the result into global axes. cell_porosity and cell_resistance then average over the
 * parts that share a cell. Data that would divide by zero yield zero resistance and one warning,
 * held back by a file-level flag until reset_porous_warning clears it.
 */
#include "solver/core/v_indata.h"

#include <cmath>

#include "common/services/c_solver_log.h"

namespace {

bool porous_warned = false;

// Zero resistance for data that would divide by zero; said once per run so
// that a porous body with a blank field does not flood the log per cell.
double degenerate_resistance() {
  if (!porous_warned) {
    porous_warned = true;
    slv_printf("Warning: porous medium data give no resistance "
               "(zero porosity, pore size, reference value, viscosity or table argument)\n");
  }
  return 0.0;
}

double speed_of(const SPorousCellValues& cell) {
  const double* m = cell.mass_flux;
  return std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) / cell.rho;
}

// Pressure drop at x: through the origin up to the first point, linear
// inside, and extrapolated with the last interval's slope above the last.
double table_pressure_drop(const SPorousDirection& d, double x) {
  const int32_t n = d.n_table;
  const double* tx = d.table_x;
  const double* dp = d.table_dp;
  // A single-point table has no interval to take a slope from, so its line through the origin
  // serves at every x. With a first point of (2, 10), x = 1 gives 5.
  if (x <= tx[0] || n == 1) return x * (dp[0] / tx[0]);
  // Presets the last interval, which is the one wanted when x lies at or beyond the last point.
  int32_t lo = n - 2;
  if (x < tx[n - 1]) {
    lo = 0;
    int32_t hi = n - 1;
    // Keeps tx[lo] <= x < tx[hi] at each halving, which relies on the table arguments being in
    // ascending order.
    while (hi - lo > 1) {
      const int32_t mid = (lo + hi) / 2;
      if (x >= tx[mid]) lo = mid; else hi = mid;
    }
  }
  return dp[lo] + (dp[lo + 1] - dp[lo]) / (tx[lo + 1] - tx[lo]) * (x - tx[lo]);
}

double table_resistance(const SPorousMaterial& m, const SPorousDirection& d,
                        const SPorousCellValues& cell, double V) {
  // Fluid at rest or an empty table gives zero without the warning, and the V test also protects
  // the final division.
  if (d.n_table <= 0 || V == 0.0) return 0.0;
  if (d.reference == 0.0 || d.table_x[0] == 0.0) return degenerate_resistance();
  double c = d.reference;
  if (m.reference_viscosity != 0.0) {
    if (cell.mu == 0.0) return degenerate_resistance();
    // Makes the resistance proportional to the cell's viscosity: twice the reference viscosity
    // halves c and so doubles the result.
    c *= m.reference_viscosity / cell.mu;
  }
  double x = d.table_over_mass_flux ? V * cell.rho : V;
  x *= d.length;
  return table_pressure_drop(d, x) / (c * V * cell.rho);
}

}  // namespace

void reset_porous_warning() { porous_warned = false; }

double porous_resistance(const SPorousMaterial& material, int32_t direction,
                         const SPorousCellValues& cell) {
  if (direction < 1 || direction > 3) return 0.0;
  if (material.model < 0 || material.model > 3) return 0.0;
  // Has to come before speed_of, which divides by the density.
  if (!(cell.rho > 0.0)) return degenerate_resistance();
  const SPorousDirection& d = material.direction[direction - 1];
  const double V = speed_of(cell);
  switch (material.model) {
    case 1:
      return V * (d.A / cell.rho) + d.B / cell.rho;
    case 2:
      if (d.pore_size == 0.0 || material.porosity == 0.0) return degenerate_resistance();
      return cell.mu / (d.pore_size * d.pore_size * cell.rho) * 32.0 / material.porosity;
    case 3:
      if (d.pore_size == 0.0) return degenerate_resistance();
      return cell.mu / (d.pore_size * d.pore_size * cell.rho) * cell.dependency[direction - 1];
    // Only model 0 gets here, since the range check above has turned away everything else outside
    // 1 to 3.
    default:
      return table_resistance(material, d, cell, V);
  }
}

void porous_principal_values(int32_t direction_kind, int32_t main_axis, const double k[3],
                             double values[3]) {
  values[0] = values[1] = values[2] = 0.0;
  if (direction_kind == 0) {
    values[0] = values[1] = values[2] = k[0];
    return;
  }
  if (direction_kind == 3) {
    for (int i = 0; i < 3; ++i) values[i] = k[i];
    return;
  }
  if (direction_kind != 1 && direction_kind != 2) return;
  if (main_axis < 0 || main_axis > 2) return;
  // Kind 1 nearly blocks flow across the main axis, while kind 2 has its own cross value. With
  // main axis 1 and k = {5, 7}, kind 1 gives {5e9, 5, 5e9} and kind 2 gives {7, 5, 7}.
  const double other = direction_kind == 1 ? 1e9 * k[0] : k[1];
  for (int i = 0; i < 3; ++i) values[i] = i == main_axis ? k[0] : other;
}

void porous_tensor_from_axes(const double axes[9], const double values[3], double tensor[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      // Each row of `axes` is one principal direction in global coordinates, so this sums value
      // times direction times direction, and the tensor comes out symmetric. If row 0 is (0, 1,
      // 0), values[0] lands in tensor[4]. The rows must be orthonormal to keep the values' size.
      for (int l = 0; l < 3; ++l) sum += axes[3 * l + i] * values[l] * axes[3 * l + j];
      tensor[3 * i + j] = sum;
    }
}

void porous_identity_axes(double axes[9]) {
  for (int i = 0; i < 9; ++i) axes[i] = i % 4 == 0 ? 1.0 : 0.0;
}

void porous_tensor(const SPorousMaterial& material, int32_t main_axis, const double axes[9],
                   const SPorousCellValues& cell, double tensor[9]) {
  double k[3] = {0.0, 0.0, 0.0};
  const int32_t used = material.direction_kind == 0 ? 1 : material.direction_kind == 3 ? 3 : 2;
  for (int32_t d = 0; d < used; ++d) k[d] = porous_resistance(material, d + 1, cell);
  double values[3];
  porous_principal_values(material.direction_kind, main_axis, k, values);
  double identity[9];
  porous_identity_axes(identity);
  // An isotropic medium needs no orientation, so `axes` is not read for kind 0.
  porous_tensor_from_axes(material.direction_kind == 0 ? identity : axes, values, tensor);
}

double cell_porosity(const SPorousPart* parts, int32_t count) {
  double sum = 0.0, weight = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    sum += parts[i].fraction * parts[i].porosity;
    weight += parts[i].fraction;
  }
  // Dividing by the summed fractions lets them add up to less than 1. Fractions 0.25 and 0.75 with
  // porosities 0.4 and 0.8 give 0.7. With no weight the cell counts as fully open: porosity 1
  // here, resistance 0 in cell_resistance.
  return weight > 0.0 ? sum / weight : 1.0;
}

double cell_resistance(const SPorousPart* parts, int32_t count, int32_t row, int32_t column) {
  double sum = 0.0, weight = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    sum += parts[i].fraction * parts[i].tensor[3 * row + column];
    weight += parts[i].fraction;
  }
  return weight > 0.0 ? sum / weight : 0.0;
}

void surface_radiation_split(int32_t kind, double emissivity, double* reflected, double* absorbed) {
  double r = 0.0, a = 0.0;
  if (kind == 0) {
    r = 1.0 - emissivity;
    a = emissivity;
  } else if (kind == 1 || kind == 2) {
    // Kinds 1 and 2 absorb everything whatever the emissivity; kinds outside 0 to 2 leave both
    // shares at 0. Either output pointer may be null.
    a = 1.0;
  }
  if (reflected) *reflected = r;
  if (absorbed) *absorbed = a;
}
