// The surface-feature scan, the goal evaluation pass's accumulators and
// finishers, and the virtual goal faces (see sw_goalscan.h).
#include "solver/dll/sw_goalscan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/w_sec6.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/mesh/3d_brick.h"
#include "solver/core/loop/b_read_config.h"
#include "platform/export.h"
#include "solver/dll/sw_bcscan_conditions.h"
#include "solver/core/models/sw_goals.h"
#include "solver/core/models/sw_goalscan_pass.h"
#include "solver/core/models/v_openings.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_global.h"
#include "solver/dll/s_util.h"

namespace {
const char kModule[] = "source/SOLVER/solver/sw_goalscan";
// The host's message while conditions are attached to faces.
constexpr int32_t kHostMessageScan = 4;

// Whether the project gives anything to attach to the wall faces.
bool has_surface_features() {
  const ProjectData* data = g_pProjectData;
  const bool zoom = data != nullptr && data->zoomConditions.count > 0;
  return zoom || SurfaceGoalSurfaces.count > 0 || BoundaryConditionSurfaces.count > 0 || FanSurfacesA.count > 0 ||
         FanSurfacesB.count > 0 || SurfaceSourceSurfaces.count > 0 || RadiationSurfaces.count > 0 ||
         ThermalResistanceSurfaces.count > 0;
}

// One mode's scan between its log lines; the host hears message 4 first
// when `notify`.
int scan_logged(const char* title, int32_t mode, bool run, bool notify) {
  slv_printf("%s", title);
  if (notify) TerminalMessage(kHostMessageScan);
  // With `run` false the scan is skipped but the step still logs OK and succeeds. A failed scan
  // leaves the title without its OK.
  if (run && !ScanFaceFeatures(g_pGeometryDb, mode)) return 0;
  slv_printf("OK\n");
  return 1;
}

int collect_body_conditions() {
  ProjectData& data = *g_pProjectData;
  for (int32_t k = 0; k < data.boundaryConditions.count; ++k) {
    data.boundaryConditions[k].scanValues[0] = 0.0;
    data.boundaryConditions[k].ClearProfileFaces();
  }
  return scan_logged("Collect Body BC...", kScanBodyConditions, BoundaryConditionSurfaces.count > 0, true);
}

int CollectFans() {
  slv_printf("Collect Fans...");
  // The areas start from zero before the two scans, one for each fan surface list. The result is
  // that of build_fan_table alone.
  for (int32_t k = 0; k < g_pProjectData->fans.count; ++k) g_pProjectData->fans[k].faceArea = 0.0;
  if (g_pProjectData->fans.count > 0) {
    ScanFaceFeatures(g_pGeometryDb, kScanFansFirst);
    ScanFaceFeatures(g_pGeometryDb, kScanFansSecond);
  }
  slv_printf("OK\n");
  return build_fan_table();
}

// Sources on model faces go to the wall faces on them; those whose faces
// the faces database does not list are walked through the mesh.
int CollectSurfaceSources() {
  slv_printf("Collect Surface Sources...");
  // A source's area is what its wall faces and pieces cover, summed as they
  // take it.
  for (int32_t k = 0; k < g_pProjectData->surfaceSources.count; ++k) g_pProjectData->surfaceSources[k].volume = 0.0;
  // The scan must follow the zeroing above, and so must the walk of the unlisted faces, which adds
  // to the same totals.
  if (SurfaceSourceSurfaces.count > 0) ScanFaceFeatures(g_pGeometryDb, kScanSurfaceSources);
  if (!CollectUnlistedSurfaceSources(g_pGeometryDb)) return 0;
  slv_printf("OK\n");
  return 1;
}

// The order matters. FaceAcceptsFeature judges a face by the conditions it already has, so
// whatever is attached earlier can keep a later fan or source off it. Surface goals come last
// because their flow and heat shares depend on the attached conditions and on the model faces that
// the fluid/fluid step leaves in force.
int collect_surface_features() {
  if (!CollectOBRZoomingBCs(g_pGeometryDb)) return 0;
  if (!collect_body_conditions() || !CollectFans() || !CollectSurfaceSources()) return 0;
  if (RadiationRun != 0 && RadiationSurfaces.count > 0) {
    slv_printf(" Collect radiation faces...");
    ScanFaceFeatures(g_pGeometryDb, kScanRadiation);
    slv_printf(" OK\n");
  }
  if (!scan_logged("Collect Contact resistance BC...", kScanThermalResistances, ThermalResistanceSurfaces.count > 0,
                   true))
    return 0;
  if (!CollectFluidFluidFaces(g_pProject, g_pGeometryDb)) return 0;
  // A detached run skips the surface goals and still succeeds.
  return DetachedRun || CollectSurfaceGoals(g_pGeometryDb);
}

}  // namespace

QV_EXPORT int32_t CollectSurfaceFeatures() {
  try {
    // Tested before the pointers, so a project with nothing to attach succeeds even without a
    // faces database.
    if (!has_surface_features()) return 1;
    if (g_pGeometryDb == nullptr || g_pProjectData == nullptr) return 0;
    return collect_surface_features();
  } catch (...) {
    return 0;
  }
}

// ---- goal accumulators and finishers ----

SGoalFinishInputs GoalFinishInputs;

namespace {

constexpr double kTinyWeight = 2.220446e-16;

// Starts the sums afresh while nothing has weight yet, then adds the weight.
double open_weight(SGoalRecord* g, const SGoalElement* e, double value) {
  if (g->sum_weight < kTinyWeight) {
    g->acc_min = g->acc_max = value;
    g->sum_weight = g->sum_value_weight = g->sum_mass = g->sum_value_mass = 0.0;
    g->sum_vector[0] = g->sum_vector[1] = g->sum_vector[2] = 0.0;
  }
  const double w = e->measure * e->factor;
  g->sum_weight += w;
  return w;
}

void track_range(SGoalRecord* g, double value) {
  g->acc_min = std::min(g->acc_min, value);
  g->acc_max = std::max(g->acc_max, value);
}

// Gathers two means at once: by measure and by mass. Two faces of area 1 and 3 with factor 1,
// values 300 and 400 and mass fluxes 2 and 1 give (300 + 1200) / 4 = 375 by area, and with mass
// weights 2 and 3, (600 + 1200) / 5 = 360 by flux. The flux is taken absolute, so inflow and
// outflow do not cancel.
void add_mean(SGoalRecord* g, const SGoalElement* e, double value, double mass_weight_per_w, bool by_flux) {
  const double w = open_weight(g, e, value);
  g->sum_value_weight += value * w;
  const double q = by_flux ? std::fabs(e->mass_flux * e->measure) : mass_weight_per_w * w;
  g->sum_mass += q;
  g->sum_value_mass += q * value;
  track_range(g, value);
}

// The element's vector component that the projected types report.
double projected_value(const SGoalRecord* g, const SGoalElement* e) {
  const int32_t t = g->type;
  const int k = (t == 44 || t == 49 || t == 58) ? 0 : (t == 45 || t == 50 || t == 59) ? 1 : 2;
  return goal_component(*g, e->vector, k);
}

// Picks what the goal reports from its finished sums. An unlisted kind keeps the value the goal
// already had.
double by_value_kind(const SGoalRecord* g, double total, double mass_value) {
  switch (g->value_kind) {
    case 0:
    case 10: return total;
    case 1: return g->acc_min;
    case 100: return g->acc_max;
    case 1000: return mass_value;
    default: return g->value;
  }
}

bool in(int32_t t, int32_t lo, int32_t hi) { return t >= lo && t <= hi; }

GoalAccumulator mean_for_class(const SGoalRecord& g) {
  return g.goal_class == 1 ? acc_surface_mean : acc_volume_mean;
}

// Must agree with finisher_of, as each finisher expects the sums its accumulators fill. Types 29,
// 30 and 32 get none here because their finishers read GoalFinishInputs instead; types 24 to 27
// and 31 have neither.
GoalAccumulator accumulator_of(const SGoalRecord& g) {
  const int32_t t = g.type;
  if (t == 0 || t == 1 || t == 2 || t == 12 || t == 14 || t == 17 || t == 18 || t == 20 || t == 28 || t == 48 ||
      in(t, 52, 57))
    return mean_for_class(g);
  if (t == 3 || t == 6 || t == 13 || t == 15 || t == 16 || t == 33 || t == 34 || t == 47) return acc_surface_integral;
  if (t == 4) return acc_flux_integral;
  if (t == 5 || t == 35 || t == 36) return acc_surface_mean;
  if (in(t, 7, 10) || t == 19 || in(t, 37, 43) || in(t, 61, 63)) return acc_vector_integral;
  if (t == 11) return g.goal_class == 1 ? acc_surface_mean : acc_solid_mean;
  if (in(t, 21, 23)) return acc_moment_integral;
  if (in(t, 44, 46) || in(t, 49, 51)) return g.goal_class == 1 ? acc_projected_surface : acc_projected_volume;
  if (in(t, 58, 60)) return acc_projected_surface;
  return nullptr;
}

GoalFinisher finisher_of(int32_t t) {
  if (t < 0 || in(t, 24, 27) || t == 31 || t > 63) return nullptr;
  if (t == 29) return finish_mass_balance;
  if (t == 30) return finish_time_per_cell;
  if (t == 32) return finish_radiation_balance;
  if (in(t, 7, 10) || t == 19 || in(t, 37, 43) || in(t, 61, 63)) return finish_vector;
  if (t == 3 || t == 4 || t == 6 || t == 13 || t == 15 || t == 16 || in(t, 21, 23) || t == 33 || t == 34 || t == 47)
    return finish_integral;
  // What remains are the types whose accumulators gather means, the projected ones included.
  return finish_mean;
}

}  // namespace

double goal_component(const SGoalRecord& g, const double v[3], int k) {
  // Axis k is column k of the nine values, so k = 1 reads axes 1, 4 and 7.
  return v[0] * g.axes[k] + v[1] * g.axes[3 + k] + v[2] * g.axes[6 + k];
}

void acc_volume_mean(SGoalRecord* g, const SGoalElement* e, double value) { add_mean(g, e, value, e->density, false); }
// The mass weight is passed as 0 because the flux branch of add_mean does not read it.
void acc_surface_mean(SGoalRecord* g, const SGoalElement* e, double value) { add_mean(g, e, value, 0.0, true); }
void acc_solid_mean(SGoalRecord* g, const SGoalElement* e, double value) { add_mean(g, e, value, e->density, false); }

void acc_surface_integral(SGoalRecord* g, const SGoalElement* e, double value) {
  open_weight(g, e, value);
  // The integral takes the plain measure; the factor enters only the weight that open_weight
  // keeps. No mass sums are gathered.
  g->sum_value_weight += value * e->measure;
  track_range(g, value);
}

void acc_flux_integral(SGoalRecord* g, const SGoalElement* e, double value) {
  open_weight(g, e, value);
  g->sum_value_weight += value * e->measure;
}

void acc_vector_integral(SGoalRecord* g, const SGoalElement* e, double value) {
  open_weight(g, e, value);
  // Summed in the axes the element's vector comes in; finish_vector turns the total into the
  // goal's axes once.
  for (int k = 0; k < 3; ++k) g->sum_vector[k] += e->measure * e->vector[k];
}

void acc_moment_integral(SGoalRecord* g, const SGoalElement* e, double value) {
  open_weight(g, e, value);
  double r[3], f[3], m[3];
  // The arm runs from the goal's origin to the element and the force is the vector times the
  // measure; their cross product follows.
  for (int k = 0; k < 3; ++k) r[k] = e->point[k] - g->origin[k], f[k] = e->measure * e->vector[k];
  m[0] = r[1] * f[2] - r[2] * f[1];
  m[1] = r[2] * f[0] - r[0] * f[2];
  m[2] = r[0] * f[1] - r[1] * f[0];
  // Types 21, 22 and 23 take components 0, 1 and 2. An arm (1, 0, 0) with a force (0, 2, 0) gives
  // the moment (0, 0, 2), which type 23 adds as 2 when the goal's axes are the unit axes.
  g->sum_value_weight += goal_component(*g, m, g->type - 21);
}

void acc_projected_surface(SGoalRecord* g, const SGoalElement* e, double) {
  // The caller's value is ignored; the projected component takes its place, in the range as well
  // as in the means.
  acc_surface_mean(g, e, projected_value(g, e));
}

void acc_projected_volume(SGoalRecord* g, const SGoalElement* e, double) {
  acc_volume_mean(g, e, projected_value(g, e));
}

// Divides the sums in place, so it must run once per clearing; a second run would divide again.
void finish_mean(SGoalRecord* g) {
  const bool weighed = g->sum_weight > kTinyWeight;
  if (weighed) g->sum_value_weight /= g->sum_weight;
  else g->invalid = 1;
  if (g->sum_mass > kTinyWeight) {
    g->sum_value_mass /= g->sum_mass;
  } else if (g->value_kind == 1000) {
    g->invalid = 1;
    // A mass mean without mass flow, such as on a surface where every flux is zero, is marked
    // invalid but still reports the mean by measure, which is why that one is divided first.
    if (g->sum_weight > 0.0) g->sum_value_mass = g->sum_value_weight;
  }
  g->value = by_value_kind(g, g->sum_value_weight, g->sum_value_mass);
}

void finish_integral(SGoalRecord* g) {
  // Nothing is divided: the sum itself is the result. A goal asking for the mass mean is invalid
  // unless mass was gathered.
  if (g->sum_weight < kTinyWeight || (g->value_kind == 1000 && g->sum_mass < kTinyWeight)) g->invalid = 1;
  g->value = by_value_kind(g, g->sum_value_weight, g->sum_value_mass);
}

void finish_vector(SGoalRecord* g) {
  if (g->sum_weight < kTinyWeight) {
    // The value stays as the previous pass left it; only the flag tells that it is stale.
    g->invalid = 1;
    return;
  }
  double s[3];
  for (int k = 0; k < 3; ++k) s[k] = goal_component(*g, g->sum_vector, k);
  const int32_t t = g->type;
  // The length is that of the summed vector, so opposite contributions cancel before it is taken.
  if (t == 7 || t == 19 || t == 40) g->value = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  else if (t == 8 || t == 37 || t == 41 || t == 61) g->value = s[0];
  else if (t == 9 || t == 38 || t == 42 || t == 62) g->value = s[1];
  else if (t == 10 || t == 39 || t == 43 || t == 63) g->value = s[2];
  else g->value = 0.0;
}

void finish_mass_balance(SGoalRecord* g) {
  const SGoalFinishInputs& in = GoalFinishInputs;
  if (energy_mode()) {
    const double d = in.balance[2] + in.balance[1];
    // Balance sums of 2, 30 and 50 give 2 / 80 = 0.025. A denominator that is not positive gives
    // 0.
    g->value = d > 0.0 ? std::fabs(in.balance[0] / d) : 0.0;
  } else {
    g->value = in.mass_imbalance;
  }
}

void finish_time_per_cell(SGoalRecord* g) {
  const int32_t cells = no_flow_mode() ? GoalFinishInputs.no_flow_cells : GoalFinishInputs.fluid_cells;
  g->value = cells > 0 ? GoalFinishInputs.time_increment / cells : 0.0;
}

void finish_radiation_balance(SGoalRecord* g) { g->value = GoalFinishInputs.radiation_net_power; }

// The accumulator depends on the goal's class as well as its type, so this must run again after
// either changes.
void assign_goal_callbacks() {
  for (SGoalRecord& g : SolverGoals.goals) {
    g.accumulate = accumulator_of(g);
    g.finish = finisher_of(g.type);
  }
  request_goal_params();
}

// The value itself is not cleared, so a goal that gathers nothing can keep its last one.
void clear_goal_accumulators() {
  for (SGoalRecord& g : SolverGoals.goals) {
    g.sum_weight = g.acc_min = g.acc_max = g.sum_value_weight = g.sum_mass = g.sum_value_mass = 0.0;
    g.sum_vector[0] = g.sum_vector[1] = g.sum_vector[2] = 0.0;
    g.invalid = 0;
  }
}

// A goal without a finisher is passed over and its value stays.
void finish_goals() {
  for (SGoalRecord& g : SolverGoals.goals)
    if (g.finish != nullptr) g.finish(&g);
}

// ---- virtual goal faces ----

namespace {

constexpr double kSmallestPiece = 2.220446049250313e-16;  // 2^-52 m^2

// A brick's running sums while the triangles are walked. The centre is
// weighted by the scalar area gathered so far: the length of the area
// vector would shrink where pieces of opposite orientation meet in one
// brick and give a later piece too much weight.
struct SVFaceCellInfo {
  int32_t count;
  double area[3];
  double centre[3];
  double scalar_area;
};

void add_piece(const CTriangleBrickScanner::Item& item, const double normal[3], int32_t axis, SVFaceCellInfo* cell) {
  double points[3 * 25];
  int n = item.n_points;
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) points[3 * i + a] = item.points[i][a];
  // The area needs the points in order around the polygon. The count goes in by pointer, and the
  // one left there is used from here on.
  sort_polygon_by_angle(points, &n, axis);
  double c[3];
  const double a = calc_polygon_area_center(points, n, c);
  // Written as a negated comparison so that an area that is not a number is dropped too.
  if (!(a >= kSmallestPiece)) return;
  ++cell->count;
  for (int k = 0; k < 3; ++k) {
    // Needs the scalar area from before this piece, hence its update after the loop. A piece of
    // area 1 at 0 followed by one of area 3 at 4 gives (3 * 4 + 1 * 0) / 4 = 3. The first piece
    // divides by its own area alone.
    cell->centre[k] = (a * c[k] + cell->scalar_area * cell->centre[k]) / (cell->scalar_area + a);
    cell->area[k] += a * normal[k];
  }
  cell->scalar_area += a;
}

// A triangle wholly beyond one side of the domain meets no cell (the
// scanner would move an axis-aligned one onto the domain's boundary, as
// it does for the faces of bodies that the domain cuts).
bool beyond_domain(const double* t) {
  for (int a = 0; a < 3; ++a) {
    if (BasePlanes[a] == nullptr) return false;
    const double lo = BasePlanes[a][0], hi = BasePlanes[a][nBase[a]], tol = 1e-6 * (hi - lo);
    // All three corners must lie beyond the same side; a triangle that spans a corner of the
    // domain outside it is left to the scanner. For a domain from 0 to 10 the tolerance is 1e-5.
    if (t[a] > hi + tol && t[3 + a] > hi + tol && t[6 + a] > hi + tol) return true;
    if (t[a] < lo - tol && t[3 + a] < lo - tol && t[6 + a] < lo - tol) return true;
  }
  return false;
}

}  // namespace

int collect_virtual_face_bricks(const std::vector<double>& triangles, std::vector<SVFaceBrickInfo>* bricks) {
  bricks->clear();
  const int32_t cells = renumber_bricks();
  // The extra record keeps the request above zero bytes when there are no cells. The records must
  // start zeroed, since add_piece adds to them.
  auto* info = static_cast<SVFaceCellInfo*>(
      m_calloc(static_cast<uint32_t>(cells) + 1, sizeof(SVFaceCellInfo), mem__sw_goalscan__VFaceCellInfo_pArr));
  if (info == nullptr) {
    slv_printf("Error: can not allocate memory %s (%d)\n", kModule, __LINE__);
    // The closing entry is added on failure too, so a loop over the list still ends.
    bricks->push_back({-1, {0, 0, 0}, {0, 0, 0}});
    return 0;
  }
  CTriangleBrickScanner scanner;
  for (size_t t = triangles.size() / 9; t-- > 0;) {
    if (beyond_domain(&triangles[9 * t]) || !scanner.Start(&triangles[9 * t])) continue;
    while (scanner.Next()) {
      const int32_t cell = scanner.current->brick->cell;
      // The cell number indexes the records, so a brick whose number lies outside the count is
      // passed over.
      if (cell >= 0 && cell < cells) add_piece(*scanner.current, scanner.Normal(), scanner.Axis(), &info[cell]);
    }
  }
  for (int32_t b = 0; b < cells; ++b) {
    // Bricks without a piece are left out, so the list is sparse but rises by cell number.
    if (info[b].count == 0) continue;
    bricks->push_back({b, {info[b].area[0], info[b].area[1], info[b].area[2]},
                       {info[b].centre[0], info[b].centre[1], info[b].centre[2]}});
  }
  bricks->push_back({-1, {0, 0, 0}, {0, 0, 0}});
  m_free(&info);
  return 1;
}

namespace {

bool list_has_kind(const SFaceConditionList& list, int32_t kind) {
  for (int32_t k = 0; k < list.count; ++k)
    if (list.entries[k].feature != nullptr && list.entries[k].feature->kind == kind) return true;
  return false;
}

}  // namespace

bool FaceAcceptsFeature(const FACE_W* face, int32_t mode) {
  const SFaceConditionList* list = g_pProjectData->faceConditions.Find(face->fid);
  if (list == nullptr) return true;
  const bool hasFan = list_has_kind(*list, RK_FAN);
  switch (mode) {
    case kScanBodyConditions:
    case kScanFansFirst:
    case kScanFansSecond:
    case kScanZoomConditions:
      // Both tests read the conditions attached so far, so the first of these features to reach a
      // face keeps the later ones off.
      return !hasFan && !list_has_kind(*list, RK_BOUNDARY_CONDITION);
    case kScanSurfaceSources: {
      const double* direction = nullptr;
      const CBoundaryCondition* bc = face_first_condition(face, &direction);
      // A first condition numbered 600 still lets the source in; 601 does not. The direction is
      // fetched only because the call needs somewhere to put it.
      return !hasFan && (bc == nullptr || bc->index <= kDirectedConditionNumber);
    }
    default:
      return true;
  }
}
