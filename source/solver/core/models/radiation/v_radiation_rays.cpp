// The ray sets of a scope: every cluster emits its rays from one of its
// faces, drawn by area, over the bins of its angular table; solar rays go
// from wall and absorber clusters towards the sun and the solar sources.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/settings/run_slots.h"
#include "solver/core/models/radiation/v_radiation_run.h"

namespace {

// Builds the ray sets that fill a scope's view-factor rows. For each cluster with members it draws
// one emitting face and a start point, then sends one ray per bin of the cluster's angular table
// through TraceRay, which records the weights; the row is finished after the last ray. Solar rays
// use the same walk but are recorded apart in solarRows. The angular tables must be set up before
// the first set, and scope.kinds has to match the clusters whenever rays are recorded.
constexpr double kChordReach = 10.0;
constexpr int32_t kNoticeTracing = 56;
constexpr int32_t kNoticeDone = 3;

// The slot holds the flat axis counted from 1: a value of 3 makes flat_axis return 2, and 0 means
// three dimensions.
bool two_dimensional() { return I_arr[i_slot::kPlane] > 0; }

// The flat axis of a two-dimensional run, -1 in three dimensions.
int32_t flat_axis() { return two_dimensional() ? I_arr[i_slot::kPlane] - 1 : -1; }

// The tangent of a two-dimensional face in the flow plane.
void flow_plane_tangent(const double n[3], int32_t flat, double t[3]) {
  // The cross product of the normal and the flat axis: normal (1, 0, 0) with flat axis 2 gives (0,
  // -1, 0). A normal along the flat axis gives a zero tangent.
  double e[3] = {0.0, 0.0, 0.0};
  e[flat] = 1.0;
  t[0] = n[1] * e[2] - n[2] * e[1];
  t[1] = n[2] * e[0] - n[0] * e[2];
  t[2] = n[0] * e[1] - n[1] * e[0];
  const double length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  for (int a = 0; a < 3; ++a) t[a] = length > 0.0 ? t[a] / length : 0.0;
}

// The parameters where the line c + s v enters and leaves the box; false
// when it misses.
bool chord_through_box(const double c[3], const double v[3], const double box[6], double* s0, double* s1) {
  double lo = -1e300, hi = 1e300;
  for (int a = 0; a < 3; ++a) {
    // A line parallel to this pair of sides would divide by zero; it either misses the box or is
    // not limited by this axis.
    if (v[a] == 0.0) {
      if (c[a] < box[2 * a] || c[a] > box[2 * a + 1]) return false;
      continue;
    }
    double t0 = (box[2 * a] - c[a]) / v[a], t1 = (box[2 * a + 1] - c[a]) / v[a];
    if (t0 > t1) std::swap(t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
  }
  *s0 = lo;
  *s1 = hi;
  // The overlap of the three axis intervals; a line that only touches a corner or edge counts as a
  // miss.
  return lo < hi;
}

// The member that emits the cluster's rays this set.
int32_t source_face(const CRadSolverData& data, const SRadCluster& c, double u) {
  std::vector<double> areas(c.members.size());
  for (size_t i = 0; i < c.members.size(); ++i) areas[i] = data.Face_S[c.members[i]];
  return c.members[draw_source_face(areas, c.area, u)];
}

void emit_cluster(CRadSolverData& data, CRadScope& scope, int32_t c) {
  const SRadCluster& cluster = scope.clusters[c];
  if (cluster.members.empty()) return;
  const bool twoD = two_dimensional();
  // All of the cluster's rays in this set leave from this one face; other members get their turn
  // in later sets.
  const int32_t face = source_face(data, cluster, scope.random.draw());
  const FACE_W* fw = data.face(face);
  double n[3], t1[3], t2[3];
  rad_face_open_normal(fw, n);
  if (twoD) {
    flow_plane_tangent(n, flat_axis(), t1);
    std::fill(t2, t2 + 3, 0.0);
  } else {
    emission_frame(n, static_cast<double>(scope.traced), t1, t2);
  }
  double start[3];
  ray_start_point(fw, t1, scope.random.draw(), start);
  // There are three tables, so higher refinement levels share the finest index, 2.
  const RadAngleTable& table = scope.tables[std::min<int32_t>(cluster.level, 2)];
  for (int32_t i = 0; i < table.n; ++i) {
    // The first polar bin sends a single ray and each other bin m of them: n = 4 and m = 8 give 1
    // + 3 * 8 = 25 rays.
    for (int32_t j = 0; j < (i == 0 ? 1 : table.m); ++j) {
      const double theta = draw_bin_angle(table, i, scope.random.draw(), twoD);
      double d[3];
      emission_direction(theta, j, table.m, t1, t2, n, twoD, d);
      TraceRay(data, scope, face, start, d, table.energy[i]);
    }
  }
  if (scope.kinds.size() != scope.clusters.size()) scope.kinds = scope.values();
  finish_cluster_rays(scope.rows, scope.kinds, c, scope.outerCluster);
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether a solar ray from cluster c reached solar cluster s: the sun when
// it left the domain, a source when it ended on one of its faces.
bool reached_solar(const CRadScope& scope, const SRayEnd& end, int32_t s) {
  // Level 255 marks the sun, which has no faces to hit, so leaving the domain is what counts as
  // reaching it.
  if (scope.clusters[s].level == 255) return end.kind == ERayEnd::Escaped;
  return end.kind == ERayEnd::Hit && scope.face2cluster[end.face] == s;
}

// Solar rays of the wall and absorber clusters towards solar cluster s.
void trace_solar_rays_to(CRadSolverData& data, CRadScope& scope, int32_t s) {
  const SRadCluster& solar = scope.clusters[s];
  if (solar.kind != RAD_SOLAR) return;
  for (int32_t c = 0; c < scope.nReal; ++c) {
    const SRadCluster& cluster = scope.clusters[c];
    if ((cluster.kind != RAD_WALL && cluster.kind != RAD_ABSORBER) || cluster.members.empty()) continue;
    // The solar cluster's normal points towards the source, so a cosine of zero or less means the
    // cluster faces away and gets no ray.
    const double cosine = dot(cluster.normal, solar.normal);
    if (cosine <= 0.0) continue;
    // One ray from the centre of the first member decides for the whole cluster.
    const int32_t face = cluster.members[0];
    // Weight -1 keeps the ray out of the ordinary rows, though it still adds to the traced and bad
    // counts.
    const SRayEnd end = TraceRay(data, scope, face, data.face(face)->crd, solar.normal, -1.0);
    if (reached_solar(scope, end, s)) record_solar_hit(scope.solarRows, scope.kinds, c, s, cosine);
  }
}

void trace_solar_rays(CRadSolverData& data, CRadScope& scope) {
  if (scope.kinds.size() != scope.clusters.size()) scope.kinds = scope.values();
  for (int32_t s = scope.nReal; s < scope.total(); ++s) trace_solar_rays_to(data, scope, s);
}


}  // namespace

// Each early return leaves the face centre as the start point, so the result is defined even
// without a brick or a chord.
void ray_start_point(const FACE_W* face, const double tangent[3], double u, double start[3]) {
  std::copy(face->crd, face->crd + 3, start);
  if (face->is_bb()) return;
  const BRICK* brick = face->get_brick();
  if (brick == nullptr) return;
  double box[6], v[3], s0 = 0.0, s1 = 0.0;
  get_brick_box(brick, box);
  double t1[3], t2[3];
  emission_frame(face->normal, 0.0, t1, t2);
  const double angle = 2.0 * std::numbers::pi * u;
  for (int a = 0; a < 3; ++a)
    v[a] = two_dimensional() ? tangent[a] : std::cos(angle) * t1[a] + std::sin(angle) * t2[a];
  const double reach = kChordReach * ((box[1] - box[0]) + (box[3] - box[2]) + (box[5] - box[4]));
  double c[3];
  // After these two loops the segment from s = 0 to 1 is centred on the face centre, which lies at
  // s = 0.5. A unit brick gives a reach of 30, so both ends are well outside it.
  for (int a = 0; a < 3; ++a) c[a] = face->crd[a] - reach * v[a];
  for (int a = 0; a < 3; ++a) v[a] *= 2.0 * reach;
  if (!chord_through_box(c, v, box, &s0, &s1)) return;
  s0 = std::max(s0, 0.0);
  s1 = std::min(s1, 1.0);
  if (s0 >= s1) return;
  // Keeps the point off the brick sides: u from 0 to 1 maps to 0.01 to 0.99 of the chord. The same
  // u also chose the chord's angle in three dimensions.
  const double f = 0.01 + 0.98 * u;
  for (int a = 0; a < 3; ++a) start[a] = c[a] + (s0 + f * (s1 - s0)) * v[a];
}

void SetupAngles(const CRadSolverData& data, CRadScope& scope) {
  for (int32_t level = 0; level < 3; ++level) scope.tables[level] = setup_angle_table(data.Rad_a, level, two_dimensional());
}

void TraceRays(CRadSolverData& data, CRadScope& scope, bool withSolar) {
  slv_printf("RADIATION: Tracing rays... ");
  Terminal.NotifyState(kNoticeTracing);
  // The scope's counters run on over all sets, so the report needs the difference from here.
  const int32_t traced = scope.traced, bad = scope.bad;
  scope.kinds = scope.values();
  // Rows of matching size are kept, so repeated sets add up; a caller that wants a fresh start
  // clears them first.
  if (scope.rows.size() != scope.clusters.size()) scope.ClearRows();
  // Surroundings are included in the loop, but a cluster without members returns at once.
  for (int32_t c = 0; c < scope.total(); ++c) emit_cluster(data, scope, c);
  if (withSolar) trace_solar_rays(data, scope);
  report_bad_rays(scope.bad - bad, scope.traced - traced);
  Terminal.NotifyState(kNoticeDone);
}

void RebuildSolar(CRadSolverData& data, CRadScope& scope) {
  slv_printf("Rebuilding solar radiation... ");
  if (scope.kinds.size() != scope.clusters.size()) scope.kinds = scope.values();
  for (int32_t s = scope.nReal; s < scope.total(); ++s) {
    SRadCluster& solar = scope.clusters[s];
    if (solar.kind != RAD_SOLAR) continue;
    double e = 0.0, T = 0.0, dir[3];
    const int32_t code = get_solar_of_level(solar.level, &e, &T, dir);
    // Removed before the code is checked, so a source that went off keeps no old hits, and one
    // still on does not count its hits twice.
    for (SRadRow& row : scope.solarRows) row.remove(s);
    if (code != RAD_SOLAR) break;
    solar.emissivity = e;
    solar.temperature = T;
    // The direction runs with the light and the normal against it: (0, 0, -1) gives (0, 0, 1). The
    // tracing below aims along this normal, so it must be set first.
    for (int a = 0; a < 3; ++a) solar.normal[a] = -dir[a];
    trace_solar_rays_to(data, scope, s);
  }
  slv_printf("OK\n");
}
