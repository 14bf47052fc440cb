#include "solver/core/models/v_indata.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_orthmin_solver.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/models/v_bodybc.h"
#include "hostapi/IQVConditionItem.h"
#include "platform/win/wtext.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"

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
  if (x <= tx[0] || n == 1) return x * (dp[0] / tx[0]);
  int32_t lo = n - 2;
  if (x < tx[n - 1]) {
    lo = 0;
    int32_t hi = n - 1;
    while (hi - lo > 1) {
      const int32_t mid = (lo + hi) / 2;
      if (x >= tx[mid]) lo = mid; else hi = mid;
    }
  }
  return dp[lo] + (dp[lo + 1] - dp[lo]) / (tx[lo + 1] - tx[lo]) * (x - tx[lo]);
}

double table_resistance(const SPorousMaterial& m, const SPorousDirection& d,
                        const SPorousCellValues& cell, double V) {
  if (d.n_table <= 0 || V == 0.0) return 0.0;
  if (d.reference == 0.0 || d.table_x[0] == 0.0) return degenerate_resistance();
  double c = d.reference;
  if (m.reference_viscosity != 0.0) {
    if (cell.mu == 0.0) return degenerate_resistance();
    c *= m.reference_viscosity / cell.mu;
  }
  double x = d.table_over_mass_flux ? V * cell.rho : V;
  x *= d.length;
  return table_pressure_drop(d, x) / (c * V * cell.rho);
}

// The resistance of direction 1 to 3 at speed V of a cell with a density.
double resistance_at_speed(const SPorousMaterial& material, int32_t direction,
                           const SPorousCellValues& cell, double V) {
  const SPorousDirection& d = material.direction[direction - 1];
  switch (material.model) {
    case 1:
      return V * (d.A / cell.rho) + d.B / cell.rho;
    case 2:
      if (d.pore_size == 0.0 || material.porosity == 0.0) return degenerate_resistance();
      return cell.mu / (d.pore_size * d.pore_size * cell.rho) * 32.0 / material.porosity;
    case 3:
      if (d.pore_size == 0.0) return degenerate_resistance();
      return cell.mu / (d.pore_size * d.pore_size * cell.rho) * cell.dependency[direction - 1];
    default:
      return table_resistance(material, d, cell, V);
  }
}

// Resistances of the first `used` directions; zeros for an unknown model,
// and the warning for a cell without density.
void direction_resistances(const SPorousMaterial& material, const SPorousCellValues& cell,
                           int32_t used, double k[3]) {
  if (material.model < 0 || material.model > 3) return;
  if (!(cell.rho > 0.0)) {
    degenerate_resistance();
    return;
  }
  const double V = speed_of(cell);
  for (int32_t d = 0; d < used; ++d) k[d] = resistance_at_speed(material, d + 1, cell, V);
}

}  // namespace

void reset_porous_warning() { porous_warned = false; }

double porous_resistance(const SPorousMaterial& material, int32_t direction,
                         const SPorousCellValues& cell) {
  if (direction < 1 || direction > 3) return 0.0;
  if (material.model < 0 || material.model > 3) return 0.0;
  if (!(cell.rho > 0.0)) return degenerate_resistance();
  return resistance_at_speed(material, direction, cell, speed_of(cell));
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
  const double other = direction_kind == 1 ? 1e9 * k[0] : k[1];
  for (int i = 0; i < 3; ++i) values[i] = i == main_axis ? k[0] : other;
}

void porous_tensor_from_axes(const double axes[9], const double values[3], double tensor[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int l = 0; l < 3; ++l) sum += axes[3 * l + i] * values[l] * axes[3 * l + j];
      tensor[3 * i + j] = sum;
    }
}

void porous_identity_axes(double axes[9]) {
  for (int i = 0; i < 9; ++i) axes[i] = i % 4 == 0 ? 1.0 : 0.0;
}

void porous_tensor(const SPorousMaterial& material, int32_t main_axis, const double axes[9],
                   const SPorousCellValues& cell, double tensor[9]) {
  static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double k[3] = {0.0, 0.0, 0.0};
  const int32_t used = material.direction_kind == 0 ? 1 : material.direction_kind == 3 ? 3 : 2;
  direction_resistances(material, cell, used, k);
  double values[3];
  porous_principal_values(material.direction_kind, main_axis, k, values);
  porous_tensor_from_axes(material.direction_kind == 0 ? kIdentity : axes, values, tensor);
}

double cell_porosity(const SPorousPart* parts, int32_t count) {
  double sum = 0.0, weight = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    sum += parts[i].fraction * parts[i].porosity;
    weight += parts[i].fraction;
  }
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
    a = 1.0;
  }
  if (reflected) *reflected = r;
  if (absorbed) *absorbed = a;
}

namespace {

constexpr double kAxisEps = 1.1920929e-7;

double norm3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void cross3(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Part of c normal to the unit vector T.
void normal_part(const double c[3], const double T[3], double out[3]) {
  const double along = c[0] * T[0] + c[1] * T[1] + c[2] * T[2];
  for (int i = 0; i < 3; ++i) out[i] = c[i] - along * T[i];
}

const SPorousCurve* nearest_curve(const SPorousCurve* curves, int32_t n, const double p[3],
                                  double* t) {
  const SPorousCurve* best = nullptr;
  double best_distance = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    double distance = 0.0;
    const double ti = curves[i].closest(curves[i].context, p, &distance);
    if (best == nullptr || distance <= best_distance) {
      best = &curves[i];
      best_distance = distance;
      *t = ti;
    }
  }
  return best;
}

// Second derivative by central differences, the step widened until the
// three points differ. 0 when they coincide down to two samples.
int32_t second_derivative(const SPorousCurve& c, double t, double out[3]) {
  double p0[3], pm[3], pp[3];
  c.point(c.context, t, p0);
  for (int32_t n = 1001; n > 1; --n) {
    const double h = (c.t1 - c.t0) / (n - 1);
    c.point(c.context, t - h, pm);
    c.point(c.context, t + h, pp);
    const bool same = pm[0] == p0[0] && pm[1] == p0[1] && pm[2] == p0[2] && pp[0] == p0[0] &&
                      pp[1] == p0[1] && pp[2] == p0[2];
    if (same) continue;
    for (int i = 0; i < 3; ++i) out[i] = (pp[i] - 2.0 * p0[i] + pm[i]) / (h * h);
    return 1;
  }
  return 0;
}

// A normal for a straight curve: the first of z, y, x with a part normal to T.
void straight_normal(const double T[3], double N[3]) {
  const double candidates[3][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  for (const auto& c : candidates) {
    normal_part(c, T, N);
    if (norm3(N) >= kAxisEps) return;
  }
}

}  // namespace

int32_t porous_curve_axes(const SPorousCurve* curves, int32_t n_curves, const double centre[3],
                          double axes[9]) {
  double t = 0.0;
  const SPorousCurve* c = nearest_curve(curves, n_curves, centre, &t);
  if (c == nullptr) return 0;
  const double inset = 0.001 * (c->t1 - c->t0);
  if (t <= c->t0) t = c->t0 + inset;
  if (t >= c->t1) t = c->t1 - inset;
  double T[3], N[3] = {0, 0, 0}, B[3];
  c->tangent(c->context, t, T);
  const double lt = norm3(T);
  if (!(lt > 0.0)) return 0;
  for (double& v : T) v /= lt;
  bool straight = c->straight != 0;
  if (!straight) {
    if (!second_derivative(*c, t, N)) return 0;
    double side[3];
    cross3(N, T, side);
    const double ln = norm3(N);
    straight = !(ln > 0.0) || norm3(side) / ln < kAxisEps;
  }
  if (straight) straight_normal(T, N);
  normal_part(N, T, N);
  const double ln = norm3(N);
  for (double& v : N) v /= ln;
  cross3(T, N, B);
  const double lb = norm3(B);
  for (int i = 0; i < 3; ++i) {
    axes[i] = T[i];
    axes[3 + i] = N[i];
    axes[6 + i] = B[i] / lb;
  }
  return 1;
}

int32_t build_porous_xforms(const SPorousCurve* curves, int32_t n_curves, const double* centres,
                            int32_t count, double* axes) {
  for (int32_t i = 0; i < count; ++i) porous_identity_axes(axes + 9 * i);
  for (int32_t i = 0; i < count; ++i) {
    double part[9];
    if (!porous_curve_axes(curves, n_curves, centres + 3 * i, part)) return i;
    for (int j = 0; j < 9; ++j) axes[9 * i + j] = part[j];
  }
  return count;
}

void report_porous_k_dt(double porous_setting, int32_t iteration, const double* tensors,
                        const double* dt, int32_t count) {
  if (porous_setting == 0.0 || iteration != 1 || count <= 0) return;
  double largest = 0.0, smallest = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    double eig[3], V[9];
    eign_Jackob_3x3(tensors + 9 * i, eig, V);
    const double k_dt = std::min({eig[0], eig[1], eig[2]}) * dt[i];
    if (i == 0 || k_dt > largest) largest = k_dt;
    if (i == 0 || k_dt < smallest) smallest = k_dt;
  }
  slv_printf("Maximum K*dT=%g\nMinimum K*dT=%g\n", largest, smallest);
}

// ---- porous tensors of the mesh's cells ----
namespace {

constexpr int32_t kModelWithDependency = 3;

// The material of a porous feature, or null when it names none.
const CPorousMaterial* feature_material(const CPorousFeature& feature) {
  const RecordArray<CPorousMaterial>& table = g_pProjectData->porousMaterials;
  const int32_t m = feature.materialIndex;
  return m >= 0 && m < table.count ? &table[m] : nullptr;
}

// The value of each direction's dependency at the cell for a model-3
// medium (0 for an absent formula).
void evaluate_dependencies(const CV* cv, const double* state, const CPorousFeature& feature,
                           const CPorousMaterial& material, SPorousCellValues* values) {
  double centre[3], point[8] = {};
  cv->get_center(centre);
  to_cylindrical_coords(feature.cylinderAxis, feature.coordinates, centre, point);
  point[PT_POROSITY] = material.slot87Value;
  for (int32_t d = 0; d < 3; ++d) {
    values->dependency[d] = 0.0;
    if (material.terms[d] == nullptr) continue;
    point[PT_PORE_SIZE] = material.furtherConstants[d];
    EvaluatePorousFormula(cv, material.terms[d], point, PhysicalTime, state, &values->dependency[d]);
  }
}

// ---- axes along a feature's direction edges, through the host's curves ----
IQVDirectionEdgeItem* edge_of(void* context) { return static_cast<IQVDirectionEdgeItem*>(context); }

double edge_closest(void* context, const double p[3], double* distance) {
  double t = 0.0;
  *distance = 0.0;
  edge_of(context)->GetClosestPoint(p, &t, distance);
  return t;
}

void edge_point(void* context, double t, double out[3]) {
  double derivative[3];
  edge_of(context)->Evaluate(t, out, derivative);
}

void edge_tangent(void* context, double t, double out[3]) {
  double point[3];
  edge_of(context)->Evaluate(t, point, out);
}

std::vector<SPorousCurve> feature_curves(const CPorousFeature& feature) {
  std::vector<SPorousCurve> curves;
  for (IUnknown* item : feature.m_ppEdges) {
    if (item == nullptr) continue;
    SPorousCurve c = {item, edge_closest, edge_point, edge_tangent, 0.0, 0.0, 0};
    int16_t straight = 0;
    edge_of(item)->GetParameterRange(&c.t0, &c.t1);
    edge_of(item)->IsStraight(&straight);
    c.straight = straight;
    curves.push_back(c);
  }
  return curves;
}

template <class Visit>
void for_each_porous_part(const CV* cv, Visit visit);

// The axes at every fluid cell the feature covers, by cell id. A curve
// whose bend cannot be estimated stops the build; the cells not reached
// keep the identity.
void build_feature_axes(CPorousFeature* feature) {
  std::vector<double> centres;
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    bool covered = false;
    for_each_porous_part(cv, [&](const CPorousFeature& f, const CPorousMaterial&, double) { covered |= &f == feature; });
    if (!covered || cv->id < 0 || cv->id >= nFCV) continue;
    double centre[3];
    cv->get_center(centre);
    centres.insert(centres.end(), centre, centre + 3);
    ids.push_back(cv->id);
  }
  const std::vector<SPorousCurve> curves = feature_curves(*feature);
  std::vector<double> axes(9 * ids.size());
  const int32_t count = static_cast<int32_t>(ids.size());
  const int32_t done = build_porous_xforms(curves.data(), static_cast<int32_t>(curves.size()), centres.data(), count, axes.data());
  if (done < count)
    slv_printf("porous medium \"%s\": the axes along its edges stop after %d of %d cells\n",
               qv::to_utf8(feature->name).c_str(), done, count);
  feature->curveAxes.assign(9 * static_cast<size_t>(nFCV), 0.0);
  for (size_t k = 0; k < ids.size(); ++k)
    std::copy(axes.begin() + 9 * k, axes.begin() + 9 * k + 9, feature->curveAxes.begin() + 9 * ids[k]);
}

// The axes of the feature at the cell: along its edges when its medium
// follows them, else the fixed axes of its coordinate system.
const double* feature_axes(const CV* cv, const CPorousFeature& feature) {
  if (!porous_axes_follow_curves(*g_pProjectData, feature)) return feature.coordinates;
  auto* building = const_cast<CPorousFeature*>(&feature);
  std::call_once(building->curveAxesBuilt, [building] { build_feature_axes(building); });
  const size_t at = 9 * static_cast<size_t>(cv->id);
  return cv->id >= 0 && at + 9 <= feature.curveAxes.size() ? &feature.curveAxes[at] : feature.coordinates;
}

// The resistance tensor of one porous feature at the cell.
void feature_tensor(const CV* cv, const double* state, const CPorousFeature& feature,
                    const CPorousMaterial& material, double tensor[9]) {
  SPorousMaterial record;
  porous_material_from_intake(material, &record);
  SPorousCellValues values = {};
  values.rho = state[4];
  for (int32_t k = 0; k < 3; ++k) values.mass_flux[k] = state[1 + k];
  values.mu = cv->subdomain != nullptr ? state[cv->subdomain->slot_visc] : 0.0;
  if (record.model == kModelWithDependency) evaluate_dependencies(cv, state, feature, material, &values);
  const double* axes = feature_axes(cv, feature);
  // Axes taken from the edges have their main axis first.
  const int32_t main_axis = axes == feature.coordinates ? feature.cylinderAxis : 0;
  porous_tensor(record, main_axis, axes, values, tensor);
}

// visit(feature, material, fraction) for every porous part of the cell:
// each feature with a medium of each porous body that covers the cell,
// with the covered share of the cell's volume.
template <class Visit>
void for_each_porous_part(const CV* cv, Visit visit) {
  if (g_pProjectData == nullptr || cv == nullptr) return;
  const ProjectData& data = *g_pProjectData;
  const int32_t* bodies = nullptr;
  const double* volumes = nullptr;
  const int32_t n = data.porousMap.GetCellRange(cv->number, &bodies, &volumes, nullptr, false);
  const double V = cv->get_volume();
  for (int32_t e = 0; e < n && V > 0.0; ++e) {
    if (bodies[e] < 0 || bodies[e] >= PorousBodies.count) continue;
    for (int32_t f : PorousBodies[bodies[e]].id) {
      if (f < 0 || f >= data.porousFeatures.count) continue;
      const CPorousMaterial* material = feature_material(data.porousFeatures[f]);
      if (material != nullptr) visit(data.porousFeatures[f], *material, volumes[e] / V);
    }
  }
}

}  // namespace

void porous_material_from_intake(const CPorousMaterial& in, SPorousMaterial* out) {
  out->direction_kind = in.slot91Value;
  out->model = in.slot89Value;
  out->porosity = in.slot87Value;
  out->reference_viscosity = in.slot85Value;
  for (int32_t d = 0; d < 3; ++d) {
    SPorousDirection& direction = out->direction[d];
    const CPorousMaterial::STable& table = in.tables[d];
    direction.table_over_mass_flux = in.smallValues[d] != 0 ? 1 : 0;
    direction.length = in.constants[3 * d];
    direction.A = in.constants[3 * d + 1];
    direction.B = in.constants[3 * d + 2];
    direction.pore_size = in.furtherConstants[d];
    direction.reference = table.constant;
    const bool usable = table.pointCount > 0 && table.arguments.size() >= static_cast<size_t>(table.pointCount) &&
                        table.values.size() >= static_cast<size_t>(table.pointCount);
    direction.n_table = usable ? table.pointCount : 0;
    direction.table_x = usable ? table.arguments.data() : nullptr;
    direction.table_dp = usable ? table.values.data() : nullptr;
  }
}

int32_t cell_porous_tensor(const CV* cv, const double* state, double tensor[9]) {
  for (int32_t i = 0; i < 9; ++i) tensor[i] = 0.0;
  if (state == nullptr) return 0;
  double weight = 0.0;
  for_each_porous_part(cv, [&](const CPorousFeature& feature, const CPorousMaterial& material, double fraction) {
    double part[9];
    feature_tensor(cv, state, feature, material, part);
    for (int32_t i = 0; i < 9; ++i) tensor[i] += fraction * part[i];
    weight += fraction;
  });
  if (!(weight > 0.0)) return 0;
  for (int32_t i = 0; i < 9; ++i) tensor[i] /= weight;
  return 1;
}

double cell_porosity_of(const CV* cv) {
  double sum = 0.0, weight = 0.0;
  for_each_porous_part(cv, [&](const CPorousFeature&, const CPorousMaterial& material, double fraction) {
    sum += fraction * material.slot87Value;
    weight += fraction;
  });
  return weight > 0.0 ? sum / weight : 1.0;
}

int fill_cell_porosities(double* out, int32_t n) {
  if (out == nullptr || n != nFCV) return 0;
  for (int32_t i = 0; i < n; ++i) out[i] = 1.0;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    if (cv->id >= 0 && cv->id < n) out[cv->id] = cell_porosity_of(cv);
  }
  return 1;
}

double cell_resistance(const CV* cv, const double* state, int32_t row, int32_t column) {
  double tensor[9];
  if (row < 0 || row > 2 || column < 0 || column > 2) return 0.0;
  return cell_porous_tensor(cv, state, tensor) ? tensor[3 * row + column] : 0.0;
}

void report_cells_porous_k_dt(double porous_setting, int32_t iteration, const double* dt) {
  if (porous_setting == 0.0 || iteration != 1 || Vol_porous == nullptr || dt == nullptr) return;
  std::vector<double> tensors, steps;
  for (int32_t i = 0; i < nFCV; ++i) {
    const CV* cv = pFCV[i];
    double K[9];
    if (cv->id < 0 || !(Vol_porous[cv->id] > 0.0) || !cell_porous_tensor(cv, cv->U, K)) continue;
    tensors.insert(tensors.end(), K, K + 9);
    steps.push_back(dt[i]);
  }
  report_porous_k_dt(porous_setting, iteration, tensors.data(), steps.data(), static_cast<int32_t>(steps.size()));
}
