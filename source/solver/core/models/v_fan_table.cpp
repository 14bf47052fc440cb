// The run's fan table and the fan services over it. See v_fan_table.h.
#include "solver/core/models/v_fan_table.h"

#include <cstddef>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_fn.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/models/v_bodybc.h"

namespace {

constexpr int32_t kTwoSidedFan = 2;

// Module state behind FanRun: the fans, their curves (points copied), the
// area of each fan's two sides (m^2), whether a curve runs over volume
// flow, and per face id the fan and the side.
std::vector<SFanItem> g_fans;
std::vector<CFanCurve> g_curves;
std::vector<std::vector<double>> g_flows, g_rises;
std::vector<double> g_side_area;
std::vector<int32_t> g_volumetric;
std::vector<int32_t> g_face_fan;
std::vector<double> g_face_side;
std::vector<uint8_t> g_side_flag;   // per opening
std::vector<double> g_flux_factor;  // per opening

void publish() {
  FanRun.fans = g_fans.empty() ? nullptr : g_fans.data();
  FanRun.n_fans = static_cast<int32_t>(g_fans.size());
  FanRun.curves = g_curves.empty() ? nullptr : g_curves.data();
  FanRun.n_curves = static_cast<int32_t>(g_curves.size());
  FanRun.face_fan = g_face_fan.empty() ? nullptr : g_face_fan.data();
  FanRun.face_side = g_face_side.empty() ? nullptr : g_face_side.data();
  const bool openings = !g_side_flag.empty() && !g_fans.empty();
  FanRun.side_flag = openings ? g_side_flag.data() : nullptr;
  FanRun.flux_factor = openings ? g_flux_factor.data() : nullptr;
  FanRun.open_record = openings ? p_fo : nullptr;
  FanRun.open_value = openings ? hwn_fo : nullptr;
  FanRun.open_code = openings ? WType_fo_orig : nullptr;
}

// The fan number of a face, -1 when it has none.
int32_t fan_number(const FACE_W* face) {
  if (face == nullptr || face->fid < 0 || static_cast<std::size_t>(face->fid) >= g_face_fan.size()) return -1;
  return g_face_fan[static_cast<std::size_t>(face->fid)];
}

double face_density(const FACE_W* face) {
  return face->r_cv != nullptr && face->r_cv->U != nullptr ? face->r_cv->U[4] : 0.0;
}

// Curve flow per solver flux per unit area: A / rho for a volume flow, A
// for a mass flow; 0 when the face has no fan, no side area or no density.
double flow_per_flux(const FACE_W* face) {
  const int32_t f = fan_number(face);
  if (f < 0) return 0.0;
  const bool side_one = g_face_side[static_cast<std::size_t>(face->fid)] == 1.0;
  const double area = g_side_area[2 * static_cast<std::size_t>(f) + (side_one ? 0 : 1)];
  if (g_volumetric[static_cast<std::size_t>(f)] == 0) return area;
  const double rho = face_density(face);
  return rho > 0.0 ? area / rho : 0.0;
}

// Empties a table and gives its memory back (a run without fans keeps none).
template <class T>
void release(std::vector<T>* v) {
  std::vector<T>().swap(*v);
}

}  // namespace

void fan_table_set(const SFanTableFan* fans, int32_t n, int32_t n_faces) {
  fan_table_free();
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  g_fans.assign(count, SFanItem{});
  g_curves.assign(count, CFanCurve{});
  g_flows.assign(count, {});
  g_rises.assign(count, {});
  g_side_area.assign(2 * count, 0.0);
  g_volumetric.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const SFanTableFan& in = fans[i];
    const std::size_t points = in.count > 0 && in.flow != nullptr && in.rise != nullptr ? static_cast<std::size_t>(in.count) : 0;
    g_flows[i].assign(in.flow, in.flow + points);
    g_rises[i].assign(in.rise, in.rise + points);
    CFanCurve& c = g_curves[i];
    c.count = static_cast<int32_t>(points);
    c.x = points > 0 ? g_flows[i].data() : nullptr;
    c.y = points > 0 ? g_rises[i].data() : nullptr;
    c.emptyValue = in.constant;
    SFanItem& fan = g_fans[i];
    fan.scale[0] = fan.scale[1] = 1.0;
    fan.curve = static_cast<int32_t>(i);
    fan.type = in.type;
    fan.K = in.type == kTwoSidedFan ? in.integrals : nullptr;
    fan.K_size = fan.K != nullptr ? kFanIntegrals : 0;
    fan.flags[0] = in.fixed_temperature != 0 ? 1 : 0;
    fan.flags[1] = in.fixed_turbulence != 0 ? 1 : 0;
    fan.turb_kind = in.turbulence_choice;
    g_volumetric[i] = in.volumetric != 0 ? 1 : 0;
  }
  g_face_fan.assign(n_faces > 0 ? static_cast<std::size_t>(n_faces) : 0, -1);
  g_face_side.assign(g_face_fan.size(), 0.0);
  publish();
}

bool fan_table_add_face(int32_t fid, int32_t fan, int32_t side, double area) {
  if (fid < 0 || static_cast<std::size_t>(fid) >= g_face_fan.size()) return false;
  if (fan < 0 || static_cast<std::size_t>(fan) >= g_fans.size() || (side != 1 && side != 2)) return false;
  g_face_fan[static_cast<std::size_t>(fid)] = fan;
  g_face_side[static_cast<std::size_t>(fid)] = static_cast<double>(side);
  g_side_area[2 * static_cast<std::size_t>(fan) + static_cast<std::size_t>(side - 1)] += area;
  return true;
}

void fan_table_free() {
  release(&g_fans);
  release(&g_curves);
  release(&g_flows);
  release(&g_rises);
  release(&g_side_area);
  release(&g_volumetric);
  release(&g_face_fan);
  release(&g_face_side);
  release(&g_side_flag);
  release(&g_flux_factor);
  publish();
}

void fan_table_bind_openings() {
  const std::size_t n = Face_fo.count > 0 && !g_fans.empty() ? static_cast<std::size_t>(Face_fo.count) : 0;
  g_side_flag.assign(n, 0);
  g_flux_factor.assign(n, 0.0);
  for (std::size_t o = 0; o < n; ++o) {
    const FACE_W* w = Face_fo.faces[o];
    if (fan_number(w) < 0) continue;
    const bool side_one = g_face_side[static_cast<std::size_t>(w->fid)] == 1.0;
    const bool into_fluid = FanType_fo != nullptr && FanType_fo[o] != 0;
    g_side_flag[o] = side_one ? 1 : 0;
    g_flux_factor[o] = side_one == into_fluid ? 1.0 : -1.0;
  }
  publish();
}

int32_t fan_table_count() { return static_cast<int32_t>(g_fans.size()); }

double fan_table_flow_at_dp(const FACE_W* face, double dp) {
  const double per = flow_per_flux(face);
  return per > 0.0 ? fan_flow(face, dp) / per : 0.0;
}

double fan_table_dp_at_flow(const FACE_W* face, double q) {
  const double per = flow_per_flux(face);
  return per > 0.0 ? fan_pressure_rise(face, q * per) : 0.0;
}

double fan_table_value_at(const FACE_W* face, double x) {
  const double per = flow_per_flux(face);
  if (!(per > 0.0)) return 0.0;
  const double slope = fan_curve_slope(face, fan_flow(face, x)) / fan_table_scale(face);
  return slope != 0.0 ? 1.0 / (slope * per) : 0.0;
}

double fan_table_outer_pressure(const FACE_W* face) { return fan_other_side_pressure(face); }

int fan_table_reference_state(const FACE_W* face, double* pressure, double* flux) {
  const int32_t f = fan_number(face);
  if (f < 0 || g_fans[static_cast<std::size_t>(f)].type != kTwoSidedFan) return 0;
  return fan_side_state(face, pressure, flux);
}

double fan_table_scale(const FACE_W* face) {
  const int32_t f = fan_number(face);
  if (f < 0) return 0.0;
  const bool side_one = g_face_side[static_cast<std::size_t>(face->fid)] == 1.0;
  return g_fans[static_cast<std::size_t>(f)].scale[side_one ? 0 : 1];
}

void fan_table_correction(const FACE_W* face, const double* B, double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  const CV* cell = face != nullptr ? face->r_cv : nullptr;
  if (cell == nullptr || cell->U == nullptr) return;
  double centre[3], frame[3];
  cell->get_center(centre);
  get_rotation_velocity(cell, centre, frame);
  for (int32_t a = 0; a < 3; ++a) out[a] = cell->U[1 + a] + cell->U[4] * frame[a];
  const double* n = face->normal;
  double axis[3] = {n[0], n[1], n[2]};
  double len2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
  if (len2 == 0.0 && B != nullptr) {
    for (int32_t a = 0; a < 3; ++a) axis[a] = B[1 + a];
    len2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
  }
  if (len2 == 0.0) return;
  const double along = (out[0] * axis[0] + out[1] * axis[1] + out[2] * axis[2]) / len2;
  for (int32_t a = 0; a < 3; ++a) out[a] -= along * axis[a];
}

void bind_fan_services() {
  FlowServices.fan_flow_at_dp = fan_table_flow_at_dp;
  FlowServices.fan_dp_at_flow = fan_table_dp_at_flow;
  FlowServices.fan_value_at = fan_table_value_at;
  FlowServices.fan_outer_pressure = fan_table_outer_pressure;
  FlowServices.fan_reference_state = fan_table_reference_state;
  FlowServices.fan_scale = fan_table_scale;
  FlowServices.fan_correction = fan_table_correction;
}
