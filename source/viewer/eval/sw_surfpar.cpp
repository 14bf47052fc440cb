// Surface and volume parameters; see sw_surfpar.h and surfpar_records.h.
#include "viewer/eval/sw_surfpar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <new>
#include <vector>

#include "common/flowpar/fpar_query_list.h"
#include "common/flowpar/fpar_scan.h"
#include "common/flowpar/fpar_slots.h"
#include "common/flowpar/v_flow_data.h"
#include "common/geometry/c_triangulated_geometries.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/side_cv.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/mesh/w_sec6.h"
#include "common/properties/substance.h"
#include "common/properties/v_solid_materials.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "hostapi/IGeometryService.h"
#include "hostapi/IHostBody.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVHostModel.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/win/paths.h"
#include "viewer/eval/domain_wrap.h"
#include "viewer/eval/field_bodies.h"
#include "viewer/eval/sw_scan_surfpar.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/c_triangulated_geometries.h"
#include "viewer/load/glossa.h"
#include "viewer/load/substance.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/paths/ps_params.h"
#include "viewer/paths/ps_solver.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
const char kModule[] = "source/viewer/sw_surfpar";

std::vector<FPAR_DESC> Catalogue;
FPAR_LIST* CurrentRequest = nullptr;
FPAR_RESULTS* CurrentResults = nullptr;
CFparQueryList SurfparQuery;
CVolumeIdMap BodySet;
double MeanVelocity[3] = {0.0, 0.0, 0.0};
// The surface velocity item's area-weighted sum in model coordinates: the
// uniformity pass compares element velocities, which are in model
// coordinates, with the mean in the same frame whatever the request's.
double VelocityModelSum[3] = {0.0, 0.0, 0.0};
double UniformityScale = 0.0;

// What the uniformity pass needs of every face place that the main pass
// hands to the surface items: the velocity there (zeros where it was not
// evaluated), the place's area and its weight. Kept while the main pass
// runs with `RecordingUniformity` set, so that the second pass reads them
// instead of scanning the field again.
struct SUniformitySample {
  double u[3];
  double area;
  double weight;
};
std::vector<SUniformitySample> UniformitySamples;
bool RecordingUniformity = false;
int32_t UniformityEntry = -1;  // the uniformity item's query entry in the main pass
int32_t VelocityEntry = -1;    // the velocity's, -1 when the main pass has none
uint64_t QueryGeneration = 0;  // counts the queries fill_query made

bool first_contribution(const FPAR_ITEM* it) { return it->area == 0.0; }

// std::fmax and std::fmin as the C library makes them, inlined for the
// per-place accumulation: a NaN gives way to the other value, and of two
// equal values (zeros of either sign) the first is kept.
inline double larger(double a, double b) { return b > a ? b : (a != a ? b : a); }
inline double smaller(double a, double b) { return b < a ? b : (a != a ? b : a); }

void min_max(FPAR_ITEM* it, double v) {
  it->max = larger(it->max, v);
  it->min = smaller(it->min, v);
}

double density_of(SSurfparElement* e) {
  double* U = e->p->get_U();
  return U != nullptr ? U[4] : 0.0;
}

// A model-frame vector in the frame of the axes (column-major 3x3).
inline void to_axes(const double m[9], const double v[3], double out[3]) {
  const double r[3] = {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
                       m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
  for (int a = 0; a < 3; ++a) out[a] = r[a];
}

// A model-frame vector in the request's frame: the axes given, or the
// vector as it stands without a request.
inline void report_in(const double* axes, const double v[3], double out[3]) {
  if (axes == nullptr) {
    for (int a = 0; a < 3; ++a) out[a] = v[a];
    return;
  }
  to_axes(axes, v, out);
}

inline const double* request_axes() { return CurrentRequest != nullptr ? CurrentRequest->axes : nullptr; }

void report(const double v[3], double out[3]) { report_in(request_axes(), v, out); }

// ---- accumulation kinds ----
// The sums of a local item: weight w, bulk weight m.
inline void local_sums(FPAR_ITEM* it, double v, double w, double m) {
  if (first_contribution(it)) {
    it->min = it->max = v;
    it->value = it->bulk = it->bulk_weight = 0.0;
  }
  it->area += w;
  it->value += w * v;
  min_max(it, v);
  it->bulk_weight += m;
  it->bulk += m * v;
}

// A face place's weights: the covered area and the covered flow.
// The area the element stands for: its covered share of the face, in the
// selection's own part of the face (the integrals' values keep the share).
inline double surface_weight(const SSurfparElement* e) { return e->p->area * e->weight * e->tilt; }
inline double surface_flow(const SSurfparElement* e) { return std::fabs(e->p->flowRate * e->weight); }

// The heat items: a face's heat counts by the selection's share of its heat,
// and its heat flux is that of the selection's own part of the face (so the
// mean heat flux is the heat transfer rate over the area).
constexpr int32_t kHeatFluxItem = 129, kHeatRateItem = 136;
inline double heat_weight(const SSurfparElement* e) { return e->heatWeight < 0.0 ? e->weight : e->heatWeight; }
inline double heat_flux_factor(const SSurfparElement* e) {
  const double own = e->weight * e->tilt;
  return e->heatWeight < 0.0 || !(own > 0.0) ? 1.0 : e->heatWeight / own;
}

void acc_surface_local(FPAR_ITEM* it, SSurfparElement* e, double v) {
  local_sums(it, v, surface_weight(e), surface_flow(e));
}

void acc_volume_local(FPAR_ITEM* it, SSurfparElement* e, double v) {
  local_sums(it, v, e->weight, density_of(e) * e->weight);
}

// The density of the element's solid material, 0 without one.
double solid_density(const SSurfparElement* e) {
  const CV* cv = e->p->cv;
  const int32_t m = cv != nullptr ? cv->get_solid_material() : -1;
  return SSubst != nullptr && m >= 0 && m < nSSubst ? SSubst[m].rho : 0.0;
}

void acc_solid_local(FPAR_ITEM* it, SSurfparElement* e, double v) {
  if (first_contribution(it)) {
    it->min = it->max = v;
    it->value = 0.0;
  }
  const double d = solid_density(e);
  it->area += e->weight;
  it->value += e->weight * v;
  min_max(it, v);
  it->bulk_weight += d * e->weight;
  it->bulk += d * e->weight * v;
}

// The sums of a vector item: u the vector in the request's frame.
inline void vector_sums(FPAR_ITEM* it, double v, const double u[3], double w, double m) {
  if (first_contribution(it)) {
    it->min = it->max = v;
    for (int a = 0; a < 3; ++a) {
      it->min_vec[a] = it->max_vec[a] = u[a];
      it->avg_vec[a] = it->bulk_vec[a] = 0.0;
    }
    it->value = it->bulk = it->bulk_weight = 0.0;
  }
  it->area += w;
  it->value += w * v;
  min_max(it, v);
  for (int a = 0; a < 3; ++a) {
    it->avg_vec[a] += w * u[a];
    it->min_vec[a] = smaller(it->min_vec[a], u[a]);
    it->max_vec[a] = larger(it->max_vec[a], u[a]);
    it->bulk_vec[a] += m * u[a];
  }
  it->bulk_weight += m;
  it->bulk += m * v;
}

void acc_vector(FPAR_ITEM* it, SSurfparElement* e, double v, double w, double m) {
  double u[3];
  report(e->vec, u);
  vector_sums(it, v, u, w, m);
}

// The surface velocity item keeps its area-weighted sum in model
// coordinates too, for the uniformity pass.
inline bool keeps_model_sum(const FPAR_ITEM* it) { return it->id == 5 && it->option == 0; }

inline void model_sum(const FPAR_ITEM* it, const double vec[3], double w) {
  if (first_contribution(it))
    for (double& a : VelocityModelSum) a = 0.0;
  for (int a = 0; a < 3; ++a) VelocityModelSum[a] += w * vec[a];
}

void acc_surface_vector(FPAR_ITEM* it, SSurfparElement* e, double v) {
  const double w = surface_weight(e);
  if (keeps_model_sum(it)) model_sum(it, e->vec, w);
  if (it->id != kHeatFluxItem) return acc_vector(it, e, v, w, surface_flow(e));
  const double f = heat_flux_factor(e);
  double u[3];
  report(e->vec, u);
  for (double& c : u) c *= f;
  vector_sums(it, f * v, u, w, surface_flow(e));
}

void acc_volume_vector(FPAR_ITEM* it, SSurfparElement* e, double v) {
  acc_vector(it, e, v, e->weight, density_of(e) * e->weight);
}

// The sums of a surface integral: area the covered area, weight the
// flow's share (an opening's) or the covered fraction.
inline void integral_sums(FPAR_ITEM* it, double v, double area, double weight) {
  if (first_contribution(it)) {
    it->min = it->max = v;
    it->value = 0.0;
  }
  it->area += area;
  it->value += v * weight;
  min_max(it, v);
}

inline double integral_weight(const SSurfparElement* e, double flowWeight) {
  return flowWeight > 0.0 ? flowWeight : e->weight;
}

void acc_surface_integral(FPAR_ITEM* it, SSurfparElement* e, double v) {
  integral_sums(it, v, surface_weight(e), integral_weight(e, e->flowWeight));
}

// A zero element volume would divide by zero: such elements are skipped.
void acc_volume_integral(FPAR_ITEM* it, SSurfparElement* e, double v, double volume) {
  if (!(volume > 0.0)) return;
  if (first_contribution(it)) {
    it->min = it->max = v;
    it->value = 0.0;
  }
  it->area += e->weight;
  it->value += v * e->weight / volume;
  min_max(it, v);
}

void acc_fluid_integral(FPAR_ITEM* it, SSurfparElement* e, double v) {
  acc_volume_integral(it, e, v, e->p->fluidVolume);
}

void acc_cell_integral(FPAR_ITEM* it, SSurfparElement* e, double v) {
  acc_volume_integral(it, e, v, e->p->cvVolume);
}

inline bool is_surface_area(const FPAR_ITEM* it) { return it->id == 233; }

// The sums of a resultant: the value and the vector weighted by vw.
inline void resultant_sums(FPAR_ITEM* it, double v, double vw, const double vec[3], double area) {
  if (first_contribution(it)) {
    it->value = 0.0;
    for (double& a : it->avg_vec) a = 0.0;
  }
  it->value += v * vw;
  for (int a = 0; a < 3; ++a) it->avg_vec[a] += vw * vec[a];
  it->area += area;
}

// The surface area takes the mesh's share only where a face has no model
// triangles (areaWeight); the model's area and vector come at the finish.
void acc_resultant(FPAR_ITEM* it, SSurfparElement* e, double v) {
  const double vw = is_surface_area(it) ? e->areaWeight * e->tilt : it->id == kHeatRateItem ? heat_weight(e) : e->weight;
  resultant_sums(it, v, vw, e->vec, surface_weight(e));
}

// The query entry of (id, 0), looked up once per query: the torques and
// the uniformity ask for the same few entries at every place. A found entry
// is checked against the key before it is taken again.
int32_t query_entry(int32_t id) {
  struct SCached {
    int32_t id;
    int32_t entry;
    bool made;
    uint64_t query;
    const SFparEntry* entries;
    size_t count;
  };
  static SCached cache[] = {{231, -1, false, 0, nullptr, 0},
                            {203, -1, false, 0, nullptr, 0},
                            {207, -1, false, 0, nullptr, 0},
                            {5, -1, false, 0, nullptr, 0}};
  const std::vector<SFparEntry>& entries = SurfparQuery.entries;
  for (SCached& c : cache) {
    if (c.id != id) continue;
    const bool current = c.made && c.query == QueryGeneration && c.entries == entries.data() && c.count == entries.size();
    if (current && (c.entry < 0 || (entries[size_t(c.entry)].slot == id && entries[size_t(c.entry)].component == 0)))
      return c.entry;
    SFparKey key{id, 0, -2};
    c = {id, SurfparQuery.FindParam(&key), true, QueryGeneration, entries.data(), entries.size()};
    return c.entry;
  }
  SFparKey key{id, 0, -2};
  return SurfparQuery.FindParam(&key);
}

// The query-list vector of (id, 0), zeros when absent or not evaluated here.
void query_vector(int32_t id, double out[3]) {
  const int32_t i = query_entry(id);
  for (int a = 0; a < 3; ++a) out[a] = 0.0;
  if (i < 0) return;
  const SFparEntry& entry = SurfparQuery.entries[size_t(i)];
  if (!entry.active) return;
  for (int a = 0; a < 3; ++a) out[a] = entry.vector[a];
}

void element_centre(const SSurfparElement* e, double c[3]) {
  const SFpInfo* p = e->p;
  if (p->face != nullptr) {
    for (int a = 0; a < 3; ++a) c[a] = p->face->crd[a];
  } else if (p->pointValid != 0) {
    for (int a = 0; a < 3; ++a) c[a] = p->point[a];
  } else if (p->cv != nullptr) {
    p->cv->get_center(c);
  } else {
    for (int a = 0; a < 3; ++a) c[a] = p->point[a];
  }
}

void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// The domain bound on the symmetric side of axis a.
double symmetry_plane(int a) {
  const int32_t mask = field_symmetry_mask();
  const bool low = ((mask >> (2 * a)) & 1) != 0;
  return low ? BasePlanes[a][0] : BasePlanes[a][nBase[a]];
}

// The arm of a point c: c about the request's origin, in the request's
// frame.
void torque_arm(const double c[3], double rt[3]) {
  const double* origin = CurrentRequest != nullptr ? CurrentRequest->origin : nullptr;
  double r[3];
  for (int a = 0; a < 3; ++a) r[a] = c[a] - (origin != nullptr ? origin[a] : 0.0);
  report(r, rt);
}

// Adds the torque of force F (model frame) on the arm rt; axes the
// request's frame.
inline void add_torque(const double* axes, FPAR_ITEM* it, const double rt[3], const double F[3]) {
  double Ft[3], t[3];
  report_in(axes, F, Ft);
  cross(rt, Ft, t);
  for (int a = 0; a < 3; ++a) it->avg_vec[a] += t[a];
}

// The force whose torque a torque item sums; 0 for another item.
int32_t torque_force(int32_t id) {
  switch (id) {
    case 232: return 231;
    case 237: return 203;
    case 238: return 207;
    default: return 0;
  }
}

// Whether the torques sum the mirror images across the symmetric axes.
inline bool torque_mirrors() {
  return CurrentRequest != nullptr && CurrentRequest->use_symmetry != 0 && BasePlanes[0] != nullptr;
}

void mirror_torques(FPAR_ITEM* it, const double c[3], const double F[3]);

// The sums of a torque item: force the force's query-list vector here
// (model frame, per unit weight).
[[gnu::always_inline]] inline void torque_sums(const double* axes, FPAR_ITEM* it, SSurfparElement* e,
                                              const double force[3], bool mirror) {
  if (first_contribution(it))
    for (double& a : it->avg_vec) a = 0.0;
  double F[3], c[3];
  for (int a = 0; a < 3; ++a) F[a] = force[a] * e->weight;
  if (!e->armMade || mirror) element_centre(e, c);
  if (!e->armMade) {
    torque_arm(c, e->arm);
    e->armMade = true;
  }
  add_torque(axes, it, e->arm, F);
  if (mirror) mirror_torques(it, c, F);
  it->area += surface_weight(e);
}

void acc_torque(FPAR_ITEM* it, SSurfparElement* e, double) {
  const int32_t force = torque_force(it->id);
  if (force == 0) return;
  double F[3];
  query_vector(force, F);
  torque_sums(request_axes(), it, e, F, torque_mirrors());
}

// The mirror images of the torque of F at c across the symmetric axes.
void mirror_torques(FPAR_ITEM* it, const double c[3], const double F[3]) {
  for (int combo = 1; combo < 8; ++combo) {
    bool skip = false;
    double cm[3], Fm[3];
    for (int a = 0; a < 3; ++a) {
      cm[a] = c[a];
      Fm[a] = F[a];
      if (((combo >> a) & 1) == 0) continue;
      if (CurrentRequest->symmetric_axis[a] == 0) {
        skip = true;
        break;
      }
      cm[a] = 2.0 * symmetry_plane(a) - c[a];
      Fm[a] = -F[a];
    }
    if (skip) continue;
    double rt[3];
    torque_arm(cm, rt);
    add_torque(request_axes(), it, rt, Fm);
  }
}

void add_uniformity_sample(FPAR_ITEM* it, const double u[3], double area, double weight) {
  double d = 0.0;
  for (int a = 0; a < 3; ++a) d += (u[a] - MeanVelocity[a]) * (u[a] - MeanVelocity[a]);
  const double t = std::sqrt(d) * area;
  if (it->area == 0.0 || std::isnan(it->area)) it->value = 0.0;
  it->area += weight * area;
  it->value += t * weight;
}

void acc_uniformity(FPAR_ITEM* it, SSurfparElement* e, double) {
  double u[3];
  query_vector(5, u);
  add_uniformity_sample(it, u, e->p->area * e->tilt, e->weight);
}

// Keeps what the uniformity pass will take of a face place, when the
// uniformity item would take the place (its entry evaluated there, as the
// item walk asks).
void record_uniformity_sample(const SSurfparElement& e) {
  if (UniformityEntry < 0) return;
  const SFparEntry& mark = SurfparQuery.entries[size_t(UniformityEntry)];
  if (mark.eval == nullptr || !mark.active || (mark.mask & 0x80) != 0) return;
  SUniformitySample s{{0.0, 0.0, 0.0}, e.p->area * e.tilt, e.weight};
  if (VelocityEntry >= 0) {
    const SFparEntry& v = SurfparQuery.entries[size_t(VelocityEntry)];
    if (v.active)
      for (int a = 0; a < 3; ++a) s.u[a] = v.vector[a];
  }
  UniformitySamples.push_back(s);
}

// ---- finish kinds ----
bool empty_weight(double w) { return !(w > kEps); }

void fin_local(FPAR_ITEM* it) {
  it->value = empty_weight(it->area) ? 0.0 : it->value / it->area;
  it->bulk = empty_weight(it->bulk_weight) ? it->value : it->bulk / it->bulk_weight;
}

void fin_vector(FPAR_ITEM* it) {
  const bool noArea = empty_weight(it->area);
  const bool noBulk = empty_weight(it->bulk_weight);
  fin_local(it);
  for (int a = 0; a < 3; ++a) {
    it->avg_vec[a] = noArea ? 0.0 : it->avg_vec[a] / it->area;
    it->bulk_vec[a] = noBulk ? it->avg_vec[a] : it->bulk_vec[a] / it->bulk_weight;
  }
}

void fin_none(FPAR_ITEM*) {}

bool is_torque(int32_t id) { return id == 232 || id == 237 || id == 238; }

void fin_resultant(FPAR_ITEM* it) {
  // The selection's vector where its faces have triangles is the model's,
  // as its area is: a cell that holds one planar wall face for two model
  // faces (an opening's rim and the wall beside it) tilts that face's
  // share of either.
  if (it->id == 233)
    for (int a = 0; a < 3; ++a) it->avg_vec[a] += CollectedFaces.model_area_vector[a];
  if (!is_torque(it->id)) {
    if (CurrentRequest != nullptr && CurrentRequest->use_symmetry != 0)
      for (int a = 0; a < 3; ++a)
        if (CurrentRequest->symmetric_axis[a] != 0) it->avg_vec[a] = 0.0;
    double t[3];
    report(it->avg_vec, t);
    for (int a = 0; a < 3; ++a) it->avg_vec[a] = t[a];
  }
  if (it->id == 233) {
    // The selection's area is the model's, inside the domain: one planar
    // wall face standing for two faces across an edge is smaller than
    // they are. The mesh area counts only for faces without triangles;
    // the triangle groups' vector is added as it is.
    it->value += CollectedFaces.model_area;
    it->area = it->value;
    for (int a = 0; a < 3; ++a) it->avg_vec[a] += CollectedFaces.area_vector[a];
  } else if (it->id != 136) {
    it->value = std::sqrt(it->avg_vec[0] * it->avg_vec[0] + it->avg_vec[1] * it->avg_vec[1] +
                          it->avg_vec[2] * it->avg_vec[2]);
  }
}

void fin_uniformity(FPAR_ITEM* it) { it->value = 1.0 - UniformityScale * it->value; }

// ---- the catalogue ----
enum EKind { K_NONE, K_LOCAL, K_SOLID, K_VECTOR, K_INTEGRAL, K_FLUID_INT, K_CELL_INT, K_RESULTANT, K_TORQUE, K_UNIFORM };

struct SRow {
  int32_t id;
  const wchar_t* name;
  int32_t option;
  uint8_t local;
  int32_t quantity;
  int32_t string_id;
  EKind surface;
  EKind volume;
};

constexpr SRow kRows[] = {
    {0, L"Pressure", 0, 1, 14, 1, K_LOCAL, K_LOCAL},
    {1, L"Total pressure", 0, 1, 14, 2, K_LOCAL, K_LOCAL},
    {2, L"Dynamic pressure", 0, 1, 14, 3, K_LOCAL, K_LOCAL},
    {3, L"Temperature (fluid)", 0, 1, 20, 803, K_LOCAL, K_LOCAL},
    {211, L"Temperature (solid)", 0, 1, 20, 804, K_LOCAL, K_SOLID},
    {4, L"Density", 0, 1, 4, 5, K_LOCAL, K_LOCAL},
    {5, L"Velocity", 0, 1, 19, 6, K_VECTOR, K_VECTOR},
    {9, L"Mach Number", 0, 1, 42, 10, K_LOCAL, K_LOCAL},
    {122, L"VelocityRRF", 0, 1, 19, 116, K_VECTOR, K_VECTOR},
    {10, L"Turbulent Viscosity", 0, 1, 5, 11, K_LOCAL, K_LOCAL},
    {11, L"Turbulent Time", 0, 1, 22, 12, K_LOCAL, K_LOCAL},
    {12, L"Turbulent Length", 0, 1, 25, 13, K_LOCAL, K_LOCAL},
    {13, L"Turbulent Intensity", 0, 1, 30, 14, K_LOCAL, K_LOCAL},
    {14, L"Turbulent Energy", 0, 1, 24, 15, K_LOCAL, K_LOCAL},
    {15, L"Turbulent Dissipation", 0, 1, 23, 16, K_LOCAL, K_LOCAL},
    {244, L"Mass flux", 0, 1, 56, 124, K_LOCAL, K_NONE},
    {20, L"Surface Heat flux", 0, 1, 18, 21, K_LOCAL, K_NONE},
    {129, L"Heat flux", 0, 1, 18, 125, K_VECTOR, K_NONE},
    {54, L"Net Radiant Flux", 0, 1, 18, 55, K_LOCAL, K_NONE},
    {55, L"Leaving Radiant Flux", 0, 1, 18, 56, K_LOCAL, K_NONE},
    {18, L"Heat Transfer Coeff", 0, 1, 38, 19, K_LOCAL, K_NONE},
    {170, L"Erosion Mass Rate", -1, 1, 42, 112, K_LOCAL, K_NONE},
    {172, L"Erosion Depth Rate", -1, 1, 19, 114, K_LOCAL, K_NONE},
    {171, L"Accumulation Mass Rate", -1, 1, 42, 113, K_LOCAL, K_NONE},
    {173, L"Accumulation Height Rate", -1, 1, 19, 115, K_LOCAL, K_NONE},
    {200, L"Mass Flow Rate", 0, 0, 12, 805, K_INTEGRAL, K_NONE},
    {201, L"Volume Flow Rate", 0, 0, 35, 806, K_INTEGRAL, K_NONE},
    {234, L"Total Enthalpy Rate", 0, 0, 8, 816, K_INTEGRAL, K_NONE},
    {203, L"Normal Force", 0, 0, 7, 808, K_RESULTANT, K_NONE},
    {231, L"Force", 0, 0, 7, 809, K_RESULTANT, K_NONE},
    {207, L"Shear Force", 0, 0, 7, 810, K_RESULTANT, K_NONE},
    {136, L"Heat Transfer Rate", 0, 0, 8, 826, K_RESULTANT, K_NONE},
    {232, L"Torque", 0, 0, 39, 811, K_TORQUE, K_NONE},
    {237, L"Torque of Normal Force", 0, 0, 39, 817, K_TORQUE, K_NONE},
    {238, L"Torque of Shear Force", 0, 0, 39, 818, K_TORQUE, K_NONE},
    {245, L"Uniformity Index", 0, 0, 42, 824, K_UNIFORM, K_NONE},
    {220, L"Net Radiation Rate", 0, 0, 8, 812, K_INTEGRAL, K_NONE},
    {221, L"Leaving Radiation Rate", 0, 0, 8, 813, K_INTEGRAL, K_NONE},
    {241, L"Total Erosion Mass Rate", -1, 0, 12, 821, K_INTEGRAL, K_NONE},
    {242, L"Total Accumulation Mass Rate", -1, 0, 12, 822, K_INTEGRAL, K_NONE},
    {174, L"Number of Particles", -1, 0, 42, 825, K_INTEGRAL, K_NONE},
    {243, L"Particle Mass Flow Rate", -1, 0, 12, 823, K_INTEGRAL, K_NONE},
    {233, L"Surface Area", 0, 0, 3, 814, K_RESULTANT, K_NONE},
    {202, L"Liquid Mass", 0, 0, 11, 815, K_NONE, K_FLUID_INT},
    {239, L"Liquid Volume", 0, 0, 26, 819, K_NONE, K_FLUID_INT},
    {240, L"Solid Volume", 0, 0, 26, 820, K_NONE, K_CELL_INT},
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 46);

void surface_pair(EKind k, FPAR_DESC* d) {
  switch (k) {
    case K_LOCAL: d->surface_accumulate = acc_surface_local, d->surface_finish = fin_local; break;
    case K_VECTOR: d->surface_accumulate = acc_surface_vector, d->surface_finish = fin_vector; break;
    case K_INTEGRAL: d->surface_accumulate = acc_surface_integral, d->surface_finish = fin_none; break;
    case K_RESULTANT: d->surface_accumulate = acc_resultant, d->surface_finish = fin_resultant; break;
    case K_TORQUE: d->surface_accumulate = acc_torque, d->surface_finish = fin_resultant; break;
    case K_UNIFORM: d->surface_accumulate = acc_uniformity, d->surface_finish = fin_uniformity; break;
    default: d->surface_accumulate = nullptr, d->surface_finish = nullptr; break;
  }
}

void volume_pair(EKind k, FPAR_DESC* d) {
  switch (k) {
    case K_LOCAL: d->volume_accumulate = acc_volume_local, d->volume_finish = fin_local; break;
    case K_SOLID: d->volume_accumulate = acc_solid_local, d->volume_finish = fin_local; break;
    case K_VECTOR: d->volume_accumulate = acc_volume_vector, d->volume_finish = fin_vector; break;
    case K_FLUID_INT: d->volume_accumulate = acc_fluid_integral, d->volume_finish = fin_none; break;
    case K_CELL_INT: d->volume_accumulate = acc_cell_integral, d->volume_finish = fin_none; break;
    default: d->volume_accumulate = nullptr, d->volume_finish = nullptr; break;
  }
}

FPAR_DESC make_desc(const SRow& r) {
  FPAR_DESC d{};
  d.id = r.id;
  d.name = r.name;
  d.option = r.option;
  d.is_local = r.local;
  d.quantity = r.quantity;
  d.string_id = r.string_id;
  surface_pair(r.surface, &d);
  volume_pair(r.volume, &d);
  return d;
}

std::wstring fluid_label(int32_t i) {
  if (FSubst != nullptr && i < nFSubst) {
    const std::wstring name = field_species_name(i);
    if (!name.empty()) return name;
  }
  return std::to_wstring(i);
}

int32_t fluid_count() { return FSubst != nullptr ? nFSubst : 0; }

// ---- the result list ----
void destroy_item(FPAR_ITEM* it) {
  if (it->file != nullptr) std::fclose(it->file);
  delete[] it->name;
  it->file = nullptr;
  it->name = nullptr;
}

wchar_t* copy_name(const wchar_t* name) {
  if (name == nullptr) return nullptr;
  const size_t n = std::wcslen(name);
  wchar_t* out = new wchar_t[n + 1];
  std::wmemcpy(out, name, n + 1);
  return out;
}

FPAR_ITEM new_item() {
  FPAR_ITEM it{};
  it.status = 1;
  it.side = -1;
  it.quantity = -1;
  it.query_index = -2;
  return it;
}

int32_t add_item(FPAR_RESULTS* results, int32_t id, int32_t sides, int32_t option, uint8_t isVector) {
  if (results == nullptr) return 0;
  for (FPAR_ITEM* it = results->begin; it != results->end; ++it)
    if (it->id == id && it->option == option) return 1;
  const FPAR_DESC* d = nullptr;
  for (const FPAR_DESC& c : Catalogue)
    if (c.id == id && c.option == option) {
      d = &c;
      break;
    }
  if (d == nullptr) return 0;
  FPAR_ITEM it = new_item();
  it.id = id;
  it.option = option;
  it.is_vector = isVector;
  it.is_local = d->is_local;
  it.quantity = d->quantity;
  it.name = const_cast<wchar_t*>(d->name.c_str());  // copied by the append
  if ((sides & 1) != 0 && d->surface_accumulate != nullptr) {
    it.side = 0;
    it.accumulate = d->surface_accumulate;
    it.finish = d->surface_finish;
    if (!fpar_results_append(results, it)) throw std::bad_alloc();
  }
  if ((sides & 2) != 0 && d->volume_accumulate != nullptr) {
    it.side = 1;
    it.accumulate = d->volume_accumulate;
    it.finish = d->volume_finish;
    if (!fpar_results_append(results, it)) throw std::bad_alloc();
  }
  return 1;
}

// ---- the walk ----
namespace {

// What the item walk needs of each item of the current list, looked up
// once for the list and the query of a pass instead of at every place: the
// items that can take elements (their query entry evaluated by the walk),
// with their entry, for each mask of AccumulateItems, sorted by the way
// they accumulate. Each item's sums depend only on its own earlier sums, so
// handing a place to the items kind by kind gives the same bits as in list
// order.
struct SItemPlan {
  FPAR_ITEM* item;
  int32_t entry;
  // Kind-specific: the entry is an opening's flow (integrals), the item
  // keeps the model-frame sum (vectors), the item is the surface area
  // (resultants), the force's entry or -1 (torques).
  int32_t detail;
};

// The items a mask hands elements to: bit 1 surface items, bit 2 volume
// items, bit 4 only entries flagged 0x80.
bool mask_takes(int32_t mask, int32_t side, bool flagged) {
  if ((side == 0 && (mask & 1) == 0) || (side == 1 && (mask & 2) == 0)) return false;
  return (mask & 4) != 0 ? flagged : !flagged;
}

// The items of one mask by kind; `other` goes through the item's own
// accumulation function.
struct SMaskPlan {
  std::vector<SItemPlan> local, vector, integral, resultant, torque, other;

  void Clear() {
    for (std::vector<SItemPlan>* v : {&local, &vector, &integral, &resultant, &torque, &other}) v->clear();
  }
  void Add(FPAR_ITEM* it, int32_t i, const SFparEntry& entry) {
    const fpar_item_accumulate_fn f = it->accumulate;
    if (f == acc_surface_local) local.push_back({it, i, 0});
    else if (f == acc_surface_vector) vector.push_back({it, i, keeps_model_sum(it) ? 1 : 0});
    else if (f == acc_surface_integral) integral.push_back({it, i, (entry.mask & SLOT_OPENING) != 0 ? 1 : 0});
    else if (f == acc_resultant) resultant.push_back({it, i, is_surface_area(it) ? 1 : 0});
    else if (f == acc_torque && torque_force(it->id) != 0) torque.push_back({it, i, query_entry(torque_force(it->id))});
    else other.push_back({it, i, 0});
  }
};

struct SWalkPlan {
  const FPAR_RESULTS* results = nullptr;
  const FPAR_ITEM* begin = nullptr;
  const FPAR_ITEM* end = nullptr;
  const SFparEntry* entries = nullptr;
  size_t entryCount = 0;
  uint64_t query = 0;  // QueryGeneration when made
  SMaskPlan byMask[8];

  bool Fits() const {
    return results == CurrentResults && begin == CurrentResults->begin && end == CurrentResults->end &&
           entries == SurfparQuery.entries.data() && entryCount == SurfparQuery.entries.size() &&
           query == QueryGeneration;
  }
  void Make() {
    for (SMaskPlan& plan : byMask) plan.Clear();
    results = CurrentResults;
    begin = CurrentResults->begin;
    end = CurrentResults->end;
    entries = SurfparQuery.entries.data();
    entryCount = SurfparQuery.entries.size();
    query = QueryGeneration;
    for (FPAR_ITEM* it = CurrentResults->begin; it != CurrentResults->end; ++it) {
      SFparKey key{it->id, it->option, it->query_index};
      const int32_t i = SurfparQuery.FindParam(&key);
      it->query_index = key.cache;
      if (i < 0) continue;
      const SFparEntry& entry = SurfparQuery.entries[size_t(i)];
      if (entry.eval == nullptr || it->accumulate == nullptr) continue;
      const bool flagged = (entry.mask & 0x80) != 0;
      for (int32_t mask = 0; mask < 8; ++mask)
        if (mask_takes(mask, it->side, flagged)) byMask[mask].Add(it, i, entry);
    }
  }
};
SWalkPlan WalkPlan;

constexpr double kNoVector[3] = {0.0, 0.0, 0.0};

// The vector an item reads at this place: the entry's, or zeros for a
// scalar item.
inline const double* item_vector(const FPAR_ITEM* it, const SFparEntry& entry) {
  return it->is_vector ? entry.vector : kNoVector;
}

// The items whose sums the walk makes here, with what they share worked
// out once for the place.
void accumulate_planned(const SMaskPlan& plan, const SFparEntry* entries, SSurfparElement* e) {
  const double w = surface_weight(e);
  const double m = surface_flow(e);
  const double* axes = request_axes();
  for (const SItemPlan& ip : plan.local) {
    const SFparEntry& entry = entries[ip.entry];
    if (entry.active) local_sums(ip.item, entry.value, w, m);
  }
  for (const SItemPlan& ip : plan.vector) {
    const SFparEntry& entry = entries[ip.entry];
    if (!entry.active) continue;
    const double* vec = item_vector(ip.item, entry);
    if (ip.detail != 0) model_sum(ip.item, vec, w);
    double u[3];
    report_in(axes, vec, u);
    const double f = ip.item->id == kHeatFluxItem ? heat_flux_factor(e) : 1.0;
    for (double& c : u) c *= f;
    vector_sums(ip.item, f * entry.value, u, w, m);
  }
  // A flow through an opening passes through the opening's part of the
  // face only: the whole flow counts, not the face's covered share.
  const double openingWeight = integral_weight(e, e->flowWeight);
  const double coveredWeight = integral_weight(e, 0.0);
  for (const SItemPlan& ip : plan.integral) {
    const SFparEntry& entry = entries[ip.entry];
    if (entry.active) integral_sums(ip.item, entry.value, w, ip.detail != 0 ? openingWeight : coveredWeight);
  }
  for (const SItemPlan& ip : plan.resultant) {
    const SFparEntry& entry = entries[ip.entry];
    if (!entry.active) continue;
    const double vw = ip.detail != 0 ? e->areaWeight : ip.item->id == kHeatRateItem ? heat_weight(e) : e->weight;
    resultant_sums(ip.item, entry.value, vw, item_vector(ip.item, entry), w);
  }
  if (plan.torque.empty()) return;
  const bool mirror = torque_mirrors();
  for (const SItemPlan& ip : plan.torque) {
    if (!entries[ip.entry].active) continue;
    const bool forceHere = ip.detail >= 0 && entries[ip.detail].active;
    torque_sums(axes, ip.item, e, forceHere ? entries[ip.detail].vector : kNoVector, mirror);
  }
}

}  // namespace

// Hands the element to every item of the current list that applies: mask
// bit 1 surface items, bit 2 volume items, bit 4 only entries flagged 0x80.
void AccumulateItems(SSurfparElement* e, int32_t mask) {
  if (CurrentResults == nullptr) return;
  if (!WalkPlan.Fits()) WalkPlan.Make();
  const SFparEntry* entries = SurfparQuery.entries.data();
  const SMaskPlan& plan = WalkPlan.byMask[mask & 7];
  accumulate_planned(plan, entries, e);
  for (const SItemPlan& ip : plan.other) {
    const SFparEntry& entry = entries[ip.entry];
    // Only what the walk evaluated at this place: a stale value of another
    // place must not be taken for this one.
    if (!entry.active) continue;
    FPAR_ITEM* it = ip.item;
    for (int a = 0; a < 3; ++a) e->vec[a] = it->is_vector ? entry.vector[a] : 0.0;
    const double flow = e->flowWeight;
    if ((entry.mask & SLOT_OPENING) == 0) e->flowWeight = 0.0;
    it->accumulate(it, e, entry.value);
    e->flowWeight = flow;
  }
}

void FinishItems(FPAR_RESULTS* results) {
  for (FPAR_ITEM* it = results->begin; it != results->end; ++it)
    if (it->finish != nullptr) it->finish(it);
}

// The query of a pass: one entry per item, and the velocity when asked.
// With `uniformity` the uniformity item's entry too (it has no item in
// this pass), so that the pass can keep the uniformity samples.
void fill_query(FPAR_RESULTS* results, bool withVelocity, bool uniformity = false) {
  SurfparQuery.Clear(results_fpar_slots());
  for (FPAR_ITEM* it = results->begin; it != results->end; ++it) {
    SurfparQuery.AddParam(it->id, it->option);
    it->query_index = -2;
  }
  if (withVelocity) SurfparQuery.AddParam(5, 0);
  if (uniformity) SurfparQuery.AddParam(245, 0);
  SurfparQuery.BuildIndex();
  ++QueryGeneration;
  UniformityEntry = VelocityEntry = -1;
  if (uniformity) {
    SFparKey mark{245, 0, -2}, velocity{5, 0, -2};
    UniformityEntry = SurfparQuery.FindParam(&mark);
    VelocityEntry = SurfparQuery.FindParam(&velocity);
  }
}

void walk(int32_t sel) {
  if (sel != 0) ScanField(&SurfparQuery, AccumulateElement, sel);
}

// The triangle groups of the collected faces, then (first pass only) the
// particles of the active study that cross them.
void walk_triangles(FPAR_RESULTS* results, bool crossings) {
  const SCollectedFaces& c = CollectedFaces;
  if (c.groups <= 0) return;
  AccumulateTriangleGroups(c.groups, c.type_arr.data(), c.triangle_pointers.data(), c.triangle_counts.data());
  if (crossings)
    AddSurfaceCrossings(StudyManager, results, c.type_arr.data(), c.groups, c.triangle_pointers.data(),
                        c.triangle_counts.data());
}

// The wall face of a solid cv that a triangle piece in its cell stands on:
// of its w-faces that carry a solver flux (a wall, or a contact with
// another solid), the largest; null when it has none.
FACE_W* solid_reference_face(const CV* cv) {
  FACE_W* best = nullptr;
  for (int i = 0; cv->fw != nullptr && i < cv->n_fw; ++i) {
    FACE_W* f = cv->fw[i];
    if (f == nullptr || f->fid < 0 || f->fid >= nFw_total) continue;
    const bool wall = fw_WType != nullptr && fw_WType[f->fid] < 0;
    if (!wall && !f->is_type_b()) continue;
    if (best == nullptr || f->area > best->area) best = f;
  }
  return best;
}

// The key of a host body (the key the model gives its reference faces),
// from its first face that the model resolves; -1 when none does.
int32_t host_body_key(IUnknown* object) {
  IHostBody* body = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(&body))) ||
      body == nullptr)
    return -1;
  std::vector<IModelFace*> faces;
  if (body->GetFaces(&faces) != S_OK) faces.clear();
  body->Release();
  int32_t key = -1;
  for (IModelFace* face : faces) {
    int32_t id = 0;
    if (key < 0 && face != nullptr && face->GetId(&id) == S_OK) {
      VARIANT refs;
      VariantInit(&refs);
      int16_t known = 0;
      SurfparHostModel->ResolveFace(id, &refs, &known);
      LONG first = 0;
      int32_t ref = -1;
      if (known != 0 && V_VT(&refs) == (VT_ARRAY | VT_I4) && V_ARRAY(&refs) != nullptr &&
          SafeArrayGetLBound(V_ARRAY(&refs), 1, &first) == S_OK &&
          SafeArrayGetElement(V_ARRAY(&refs), &first, &ref) == S_OK && SurfparHostModel->GetBodyKey(ref, &key) != S_OK)
        key = -1;
      VariantClear(&refs);
    }
    if (face != nullptr) face->Release();
  }
  return key;
}

// How the cells inside a selected body are found. A body meshed as its own
// solid is its control volumes, whole. A body with no geometry of its own
// is a wall seen from the fluid: its triangles decide the shares, of the
// control volumes outside every geometry only. Any other body (a fluid
// region's, or one the model cannot key) takes the shares its triangles
// give every control volume.
enum class EBodyCells { kMeshed, kWall, kTraced };

EBodyCells body_cells(int32_t key) {
  if (key < 0) return EBodyCells::kTraced;
  if (field_body_kind(key) == 1) return EBodyCells::kMeshed;
  for (int32_t g = 0; g < Geometries.count; ++g)
    if (field_geometry_body(g) == key) return EBodyCells::kTraced;
  return EBodyCells::kWall;
}

// The shares the triangles of `bodies` give the control volumes; an empty
// list leaves the map empty. False on failure.
bool traced_shares(const std::vector<IUnknown*>& bodies, CVolumeIdMap* shares) {
  return bodies.empty() || CollectItemBodyVolumes(bodies.data(), int32_t(bodies.size()), shares) != 0;
}

double share_of(const CVolumeIdMap& shares, int32_t v) {
  VOLUME_ID record{};
  double sum = 0.0;
  if (shares.GetCellList(v, &record, false))
    for (int32_t e = 0; e < record.count; ++e) sum += record.v[e];
  return sum;
}

// The selected-body set. The shares the triangles give a cut cell go to
// every control volume its piece of the body touches: taken as they are,
// a solid body would also own the fluid, or the solid in contact, beside
// it.
int32_t body_set_from_project(IUnknown* const* bodies, int32_t count, CVolumeIdMap* set) {
  if (!hold_field_host_geometry()) return 0;
  std::vector<int32_t> meshed;
  std::vector<IUnknown*> walls, traced;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t key = SurfparHostModel != nullptr ? host_body_key(bodies[i]) : -1;
    switch (body_cells(key)) {
      case EBodyCells::kMeshed: meshed.push_back(key); break;
      case EBodyCells::kWall: walls.push_back(bodies[i]); break;
      case EBodyCells::kTraced: traced.push_back(bodies[i]); break;
    }
  }
  if (meshed.empty() && walls.empty()) return CollectItemBodyVolumes(bodies, count, set);
  CVolumeIdMap wallShares, tracedShares;
  if (!traced_shares(walls, &wallShares) || !traced_shares(traced, &tracedShares)) return 0;
  const int32_t nCV = nCV_fluid + nCV_solid;
  std::vector<VOLUME_ID*> table(size_t(std::max(nCV, 0)) + 1, nullptr);
  struct SRelease {
    std::vector<VOLUME_ID*>* table;
    ~SRelease() {
      for (VOLUME_ID*& record : *table)
        if (record != nullptr) {
          m_free(&record->body_id);
          m_free(&record->v);
          m_free(&record);
        }
    }
  } release{&table};
  int32_t bodyCount = 0;
  if (SurfparHostModel->GetBodyCount(&bodyCount) != S_OK || bodyCount < 0) bodyCount = 0;
  for (int32_t v = 0; v < nCV; ++v) {
    const CV* cv = CV_arr != nullptr ? CV_arr[v] : nullptr;
    if (cv == nullptr) continue;
    const double own = cv->get_volume();
    double inside = share_of(tracedShares, v);
    if (std::find(meshed.begin(), meshed.end(), field_cell_body_index(cv, bodyCount)) != meshed.end()) inside = own;
    else if (cv_subdomain_index(cv) == Geometries.count) inside += share_of(wallShares, v);
    if (inside > 0.0 && !append_volume_entry(&table[size_t(v)], 0, std::min(inside, own))) return 0;
  }
  set->Clear();
  // A selection without a cell is an empty set, not a failure.
  const bool any = std::any_of(table.begin(), table.end(), [](const VOLUME_ID* r) { return r != nullptr; });
  return !any || set->Build(table.data(), nCV, false) ? 1 : 0;
}

bool any_region(bool (*test)(const SUBDOMAIN&)) {
  for (int32_t i = 0; Subdom != nullptr && i < nSubdom; ++i)
    if (test(Subdom[i])) return true;
  return false;
}

int32_t field_face_data_count() { return nFw_total; }

void add(FPAR_RESULTS* r, int32_t id, int32_t sides, bool vector = false, int32_t option = 0) {
  if (vector) AddFparVectorItem(r, id, sides, option);
  else AddFparItem(r, id, sides, option);
}

void add_parameters(FPAR_RESULTS* r, int32_t sides, int32_t matched, int32_t triangulated) {
  const int32_t faceData = field_face_data_count();
  if (solids_only_flag) {
    add(r, 211, sides);
    if (faceData > 0) add(r, 129, sides, true), add(r, 136, sides, true);
  } else {
    for (int32_t id : {0, 3, 4, 1, 2}) add(r, id, sides);
    add(r, 5, sides, true);
    if (HasRotatingFrame() != 0) add(r, 122, sides, true);
    if (HeaderModel.energy_mode != 0) add(r, 9, sides);
    if (HasTurbulence() != 0)
      for (int32_t id : {10, 11, 12, 13, 14, 15}) add(r, id, sides);
    // The active particle study's entries (crossings need the faces'
    // triangles, which this collector does not build).
    if ((sides & 1) != 0) AddStudySurfaceEntries(StudyManager, r);
    if (solid_conduction_flag) add(r, 211, sides);
    if (faceData > 0) {
      if (matched > 0) {
        for (int32_t id : {231, 207, 232, 238}) add(r, id, sides, true);
        add(r, 18, sides);
      }
      if (matched > 0 || triangulated > 0) add(r, 129, sides, true), add(r, 136, sides, true);
      for (int32_t id : {244, 200, 201}) add(r, id, sides);
      if (std::getenv("QVPOST_TEST") != nullptr) add(r, 234, sides);
      if (matched > 0) add(r, 203, sides, true), add(r, 237, sides, true);
    }
    for (int32_t i = 0; i < fluid_count(); ++i) {
      add(r, 212, sides, false, i);
      add(r, 213, sides, false, i);
      if (faceData > 0) add(r, 208, sides, false, i), add(r, 209, sides, false, i);
    }
  }
  add(r, 233, sides, true);
  for (int32_t id : {202, 239, 240}) add(r, id, sides);
  if (FieldRadiation != 0)
    for (int32_t id : {54, 55, 220, 221}) add(r, id, sides);
}

// ---- the support report ----
// A name as the log's byte texts take it: each wide character cut to its
// low byte, at most 1023 of them.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (size_t i = 0; text != nullptr && text[i] != 0 && out.size() < 1023; ++i)
    out += static_cast<char>(static_cast<unsigned char>(text[i] & 0xFF));
  return out;
}

void print_value_line(std::FILE* f, const char* name, double value, const char* unit, const char* comment,
                      int32_t precision) {
  if (precision < 0) precision = 3;
  if (name[0] != 0) {
    if (precision == 3) std::fprintf(f, "!VALUE:   %s = %.3f", name, value);
    else std::fprintf(f, "!VALUE%d:   %s = %.4f", precision, name, value);
  }
  if (unit[0] != 0) std::fprintf(f, ",  [%s]", unit);
  if (comment[0] != 0) std::fprintf(f, "\t;%s", comment);
  std::fprintf(f, "\n");
}

void print_components(std::FILE* f, const double v[3]) {
  print_value_line(f, "X_comp", v[0], "", "", 3);
  print_value_line(f, "Y_comp", v[1], "", "", 3);
  print_value_line(f, "Z_comp", v[2], "", "", 3);
}

void write_support_report(const FPAR_LIST* list) {
  if (std::getenv("QVSUPPORT") == nullptr || FieldProject == nullptr) return;
  std::wstring folder;
  if (FAILED(FieldProject->GetProjectFolder(&folder)) || folder.empty()) return;
  const std::string path = qv::to_posix_path(folder) + "/" + surfpar_report_file_name(list->name) + ".txt";
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) return;
  std::fprintf(f, "%s\n", narrow(list->name).c_str());
  for (const FPAR_ITEM* it = list->results->begin; it != list->results->end; ++it) {
    std::fprintf(f, "%s\n", narrow(it->name).c_str());
    print_value_line(f, "S", it->area, "m^2", it->is_local != 0 ? "differential" : "integral", 3);
    if (it->is_local == 0) {
      print_value_line(f, "value", it->value, "", "", 3);
      if (it->is_vector != 0) print_components(f, it->avg_vec);
    } else if (it->is_vector == 0) {
      print_value_line(f, "min", it->min, "", "", 3);
      print_value_line(f, "max", it->max, "", "", 3);
      print_value_line(f, "average", it->value, "", "", 3);
      print_value_line(f, "bulk_average", it->bulk, "", "", 3);
    } else {
      const char* blocks[4] = {"MinValue", "MaxValue", "AverageValue", "BulkAverageValue"};
      const double values[4] = {it->min, it->max, it->value, it->bulk};
      const double* vectors[4] = {it->min_vec, it->max_vec, it->avg_vec, it->bulk_vec};
      for (int b = 0; b < 4; ++b) {
        std::fprintf(f, "%s\n", blocks[b]);
        print_value_line(f, "Value", values[b], "", "", 3);
        print_components(f, vectors[b]);
      }
    }
  }
  std::fclose(f);
}

// Restores the module state on every way out of a request.
struct SRequestScope {
  ~SRequestScope() {
    RecordingUniformity = false;
    std::vector<SUniformitySample>().swap(UniformitySamples);
    CurrentRequest = nullptr;
    BodySet.Clear();
    free_collected_faces();
  }
};

void uniformity_pass(FPAR_LIST* list, int32_t sides, int32_t sel) {
  double A = 0.0, V = 0.0;
  for (FPAR_ITEM* it = list->results->begin; it != list->results->end; ++it)
    if (it->id == 5 && it->option == 0 && it->side == 0) {
      for (int a = 0; a < 3; ++a) MeanVelocity[a] = it->area > kEps ? VelocityModelSum[a] / it->area : 0.0;
      A = it->area;
      V = it->value;
      break;
    }
  UniformityScale = V * A == 0.0 ? 0.0 : 1.0 / (V * A);
  if (!(A > 0.0)) return;
  FPAR_RESULTS temp{};
  struct SRestore {
    FPAR_RESULTS* temp;
    FPAR_RESULTS* keep;
    ~SRestore() {
      fpar_results_clear(temp);
      CurrentResults = keep;
    }
  } restore{&temp, list->results};
  CurrentResults = &temp;
  add(&temp, 245, sides);
  fill_query(&temp, true);
  // The face places as the main pass kept them, in its order; then the
  // triangle groups, walked again.
  if (sel != 0)
    for (FPAR_ITEM* it = temp.begin; it != temp.end; ++it)
      if (it->side == 0 && it->accumulate == acc_uniformity)
        for (const SUniformitySample& s : UniformitySamples) add_uniformity_sample(it, s.u, s.area, s.weight);
  walk_triangles(&temp, false);
  FinishItems(&temp);
  for (FPAR_ITEM* it = temp.begin; it != temp.end; ++it)
    if (it->id == 245 && it->option == 0 && !fpar_results_append(list->results, *it)) throw std::bad_alloc();
}

int32_t collect(FPAR_LIST* list) {
  list->empty_request = 0;
  if (list->n_faces <= 0 && list->n_bodies <= 0) {
    list->empty_request = 1;
    return 0;
  }
  if (FieldProject == nullptr) return 0;
  // A model interface taken from the project here is let go at the end of
  // the call, so that none outlives the project it came from.
  struct SModelScope {
    IQVHostModel* taken = nullptr;
    ~SModelScope() {
      if (taken == nullptr) return;
      taken->Release();
      SurfparHostModel = nullptr;
    }
  } model;
  if (SurfparHostModel == nullptr) {
    if (FAILED(FieldProject->QueryInterface(IID_IQVHostModel, reinterpret_cast<void**>(&model.taken))))
      model.taken = nullptr;
    SurfparHostModel = model.taken;
  }
  if (SurfparHostModel == nullptr) return 0;
  // The project's geometry object tessellates the faces that the model
  // hands on as face parts; held for this call only.
  struct SGeometryScope {
    bool taken = false;
    ~SGeometryScope() {
      if (!taken) return;
      if (SurfparGeometry != nullptr) SurfparGeometry->Release();
      SurfparGeometry = nullptr;
      SurfparProjectObject = nullptr;
    }
  } geometry;
  if (SurfparGeometry == nullptr) {
    geometry.taken = true;
    SurfparProjectObject = FieldProject;
    if (FAILED(FieldProject->GetGeometryService(&SurfparGeometry))) SurfparGeometry = nullptr;
  }
  int32_t matched = 0, triangulated = 0;
  if (list->n_faces > 0 && CollectFaces(list->faces, list->n_faces, &matched, &triangulated) == 0) return 0;
  SRequestScope scope;
  BodySet.Clear();
  if (list->n_bodies > 0 && SurfparBuildBodySet(list->bodies, list->n_bodies, &BodySet) == 0) return 0;
  CurrentRequest = list;
  list->symmetry_factor = 1.0;
  const int32_t mask = field_symmetry_mask();
  for (int a = 0; a < 3; ++a) {
    const bool one = (((mask >> (2 * a)) & 1) != 0) != (((mask >> (2 * a + 1)) & 1) != 0);
    list->symmetric_axis[a] = one ? 1 : 0;
    if (one) list->symmetry_factor *= 2.0;
  }
  fpar_results_clear(list->results);
  for (double& a : VelocityModelSum) a = 0.0;
  const int32_t sides = ((matched != 0 || triangulated != 0) ? 1 : 0) + (list->n_bodies != 0 ? 2 : 0);
  add_parameters(list->results, sides, matched, triangulated);
  const bool uniformity = (sides & 1) != 0 && !solids_only_flag;
  fill_query(list->results, false, uniformity);
  const int32_t sel = (list->n_bodies > 0 ? SCAN_CELLS : 0) | (matched > 0 ? SCAN_FACES : 0);
  UniformitySamples.clear();
  RecordingUniformity = uniformity && (sel & SCAN_FACES) != 0;
  walk(sel);
  RecordingUniformity = false;
  walk_triangles(list->results, true);
  FinishItems(list->results);
  if (uniformity) uniformity_pass(list, sides, sel & SCAN_FACES);
  for (FPAR_ITEM* it = list->results->begin; it != list->results->end; ++it)
    if (it->area == 0.0) it->status = 255;
  surfpar_complete_symmetry(list);
  CurrentRequest = nullptr;
  write_support_report(list);
  return 1;
}

}  // namespace

surfpar_body_set_fn SurfparBuildBodySet = body_set_from_project;

double fpar_item_value(const FPAR_ITEM* it, int32_t kind) {
  switch (kind) {
    case 1: return it->min;
    case 2: return it->max;
    case 3: return it->value;
    case 4: return it->area;
    case 5: return it->bulk;
    case 6: return it->bulk_weight;
    default: return 0.0;
  }
}

const double* fpar_item_vector(const FPAR_ITEM* it, int32_t kind) {
  switch (kind) {
    case 1: return it->min_vec;
    case 2: return it->max_vec;
    case 3: return it->avg_vec;
    case 5: return it->bulk_vec;
    default: return nullptr;
  }
}

void fpar_report_vector(const double m[9], const double v[3], double out[3]) { to_axes(m, v, out); }

bool fpar_results_append(FPAR_RESULTS* results, const FPAR_ITEM& item) {
  if (results->end == results->capacity_end) {
    const size_t count = size_t(results->end - results->begin);
    const size_t grown = count == 0 ? 1 : 2 * count;
    auto* block = static_cast<FPAR_ITEM*>(std::realloc(results->begin, grown * sizeof(FPAR_ITEM)));
    if (block == nullptr) return false;
    results->begin = block;
    results->end = block + count;
    results->capacity_end = block + grown;
  }
  FPAR_ITEM copy = item;
  try {
    copy.name = copy_name(item.name);
  } catch (const std::bad_alloc&) {
    return false;
  }
  copy.file = nullptr;
  *results->end++ = copy;
  return true;
}

void fpar_results_clear(FPAR_RESULTS* results) {
  if (results == nullptr) return;
  for (FPAR_ITEM* it = results->begin; it != results->end; ++it) destroy_item(it);
  std::free(results->begin);
  results->begin = results->end = results->capacity_end = nullptr;
}

const std::vector<FPAR_DESC>& SurfParamCatalogue() { return Catalogue; }

void InitSurfParamList() {
  Catalogue.clear();
  std::wstring massPrefix = L"Mass flow rate of ";
  std::wstring volumePrefix = L"Volume flow rate of ";
  const bool switched = switch_to_resources() == 1;
  if (switched) {
    load_resource_string(801, &massPrefix);
    load_resource_string(802, &volumePrefix);
  }
  const bool test = std::getenv("QVPOST_TEST") != nullptr;
  for (const SRow& r : kRows) {
    if (r.id == 234 && !test) continue;
    FPAR_DESC d = make_desc(r);
    if (!(switched && d.string_id != -1 && load_resource_string(d.string_id, &d.name))) d.string_id = -1;
    Catalogue.push_back(std::move(d));
  }
  const int32_t n = fluid_count();
  for (int pass = 0; pass < 4; ++pass) {
    for (int32_t i = 0; i < n; ++i) {
      SRow r{0, L"", i, 1, 32, 0, K_LOCAL, K_LOCAL};
      FPAR_DESC d;
      if (pass < 2) {
        r.id = pass == 0 ? 212 : 213;
        const CVisualizationParameter* vp = VisParams != nullptr ? VisParams->FindByID((pass == 0 ? 27 : 37) + i, false) : nullptr;
        if (vp == nullptr) continue;
        d = make_desc(r);
        d.name = vp->m_name;
      } else {
        r.id = pass == 2 ? 208 : 209;
        r.local = 0;
        r.quantity = pass == 2 ? 12 : 35;
        r.surface = K_INTEGRAL;
        r.volume = K_NONE;
        d = make_desc(r);
        d.name = (pass == 2 ? massPrefix : volumePrefix) + fluid_label(i);
      }
      d.string_id = 0;
      Catalogue.push_back(std::move(d));
    }
  }
  if (switched) restore_resources();
}

int32_t AddFparItem(FPAR_RESULTS* results, int32_t id, int32_t sides, int32_t option) {
  return add_item(results, id, sides, option, 0);
}

int32_t AddFparVectorItem(FPAR_RESULTS* results, int32_t id, int32_t sides, int32_t option) {
  return add_item(results, id, sides, option, 1);
}

CVolumeIdMap& SurfparBodySet() { return BodySet; }

void surfpar_set_request(FPAR_LIST* list) { CurrentRequest = list; }

std::string surfpar_report_file_name(const wchar_t* name) {
  // The name is the caller's text: no character of it may lead out of the
  // report folder or be one that a file name cannot hold.
  std::string out = narrow(name);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || std::strchr("/\\:*?\"<>|", c) != nullptr) c = '_';
  if (out.empty() || out == "." || out == "..") out.insert(0, "_");
  return out;
}

// A caller that may change the list: the lookups made for the last query
// are made again.
CFparQueryList& SurfparQueryList() {
  ++QueryGeneration;
  return SurfparQuery;
}

void surfpar_complete_symmetry(FPAR_LIST* list) {
  if (list->use_symmetry == 0 || list->results == nullptr) return;
  const double f = list->symmetry_factor;
  for (FPAR_ITEM* it = list->results->begin; it != list->results->end; ++it) {
    it->area *= f;
    if (it->is_local != 0) continue;
    // A torque already holds its mirror images (its accumulation sums
    // them): scaling it again would double it.
    if (is_torque(it->id)) continue;
    it->value *= f;
    if (it->is_vector != 0)
      for (double& a : it->avg_vec) a *= f;
  }
}

int32_t AccumulateElement(SFpInfo* p, int32_t side, void*) {
  SSurfparElement e;
  e.p = p;
  if (p->face == nullptr) {
    if (p->cv == nullptr) return 0;
    VOLUME_ID record{};
    if (!BodySet.GetCellList(p->cv->number, &record, false)) return 0;
    double w = 0.0;
    for (int32_t i = 0; i < record.count; ++i) w += record.v[i];
    e.weight = w;
    AccumulateItems(&e, 2);
    return 0;
  }
  const FACE_W* f = p->face;
  const int32_t k = f->fid;
  auto at = [k](const std::vector<double>& a) { return (k >= 0 && size_t(k) < a.size()) ? a[size_t(k)] : 0.0; };
  // Marker 11 keeps a face out of the fluid-side and the flagged items.
  const bool excluded = fw_WType != nullptr && k >= 0 && k < nFw_total && fw_WType[k] == 11;
  const bool typeB = f->is_type_b();
  const bool solidSide = typeB && side != 0;
  e.weight = at(solidSide ? CollectedFaces.w_areas_ss : CollectedFaces.w_areas);
  e.areaWeight = !CollectedFaces.model_area_used
                     ? e.weight
                     : at(solidSide ? CollectedFaces.w_areas_mesh_ss : CollectedFaces.w_areas_mesh);
  e.tilt = at(CollectedFaces.w_tilt);
  if (!(e.tilt > 0.0)) e.tilt = 1.0;
  if (!solidSide && !CollectedFaces.w_heat.empty()) e.heatWeight = at(CollectedFaces.w_heat);
  const bool opening = fw_WType != nullptr && k >= 0 && k < nFw_total && fw_WType[k] > 0;
  e.flowWeight = opening && e.weight > 0.0 ? 1.0 : 0.0;
  if (e.weight > 0.0 && (typeB || !excluded)) {
    AccumulateItems(&e, 1);
    if (RecordingUniformity) record_uniformity_sample(e);
  }
  e.flowWeight = 0.0;
  e.tilt = 1.0;
  e.heatWeight = -1.0;
  e.weight = at(CollectedFaces.w_areas_rad);
  e.areaWeight = e.weight;
  if (e.weight > 0.0 && !excluded) AccumulateItems(&e, 5);
  return 0;
}

int32_t AccumulateTriangleGroups(int32_t count, const int32_t* kinds, const float* const* triangles,
                                 const int32_t* sizes) {
  if (count <= 0 || nCells <= 0 || Cells == nullptr) return 1;
  // Per cell: the accumulated area vector of the pieces and their
  // area-weighted centre.
  std::vector<double> scratch;
  try {
    scratch.assign(size_t(nCells) * 6, 0.0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  CTriangleBrickScanner scanner;
  double points[25 * 3];
  for (int32_t g = 0; g < count; ++g) {
    std::fill(scratch.begin(), scratch.end(), 0.0);
    for (int32_t t = 0; triangles[g] != nullptr && t < sizes[g]; ++t) {
      if (!scanner.StartFloat(triangles[g] + 9 * size_t(t))) continue;
      const double* normal = scanner.Normal();
      while (scanner.Next()) {
        const CTriangleBrickScanner::Item* item = scanner.current;
        if (item == nullptr || item->brick == nullptr || item->n_points < 3) continue;
        const int32_t cell = item->brick->cell;
        if (cell < 0 || cell >= nCells) continue;
        int n = item->n_points;
        std::memcpy(points, item->points, sizeof(double) * 3 * size_t(n));
        sort_polygon_by_angle(points, &n, scanner.Axis());
        // The piece's area and centre from the fan of its ordered corners.
        double a = 0.0, centre[3] = {0.0, 0.0, 0.0};
        for (int i = 1; i + 1 < n; ++i) {
          double u[3], v[3], w[3];
          for (int d = 0; d < 3; ++d) {
            u[d] = points[3 * i + d] - points[d];
            v[d] = points[3 * (i + 1) + d] - points[d];
          }
          cross(u, v, w);
          const double s = 0.5 * std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
          a += s;
          for (int d = 0; d < 3; ++d) centre[d] += s * (points[d] + points[3 * i + d] + points[3 * (i + 1) + d]) / 3.0;
        }
        if (!(a >= kEps)) continue;
        for (double& c : centre) c /= a;
        double* sc = &scratch[size_t(cell) * 6];
        const double L = std::sqrt(sc[0] * sc[0] + sc[1] * sc[1] + sc[2] * sc[2]);
        for (int d = 0; d < 3; ++d) {
          sc[3 + d] = (a * centre[d] + L * sc[3 + d]) / (L + a);
          sc[d] += a * normal[d];
        }
      }
    }
    const bool solid = kinds[g] == 1;
    if (solid ? !solid_conduction_flag : solids_only_flag != 0) continue;
    for (int32_t c = 0; c < nCells; ++c) {
      const double* sc = &scratch[size_t(c) * 6];
      if (sc[0] == 0.0 && sc[1] == 0.0 && sc[2] == 0.0) continue;
      BRICK* brick = Cells[c];
      CV* cv = brick != nullptr ? find_side_cv_by_point(brick, sc + 3, solid) : nullptr;
      if (cv == nullptr) continue;
      // A solid-side piece takes its cell's reference face: the heat the
      // solver passed through that face, not the cell's mean gradient.
      SFparPointRecord record{&SurfparQuery, brick, cv, sc, sc + 3, solid ? 1 : 0,
                              solid ? solid_reference_face(cv) : nullptr};
      SFpInfo p;
      if (init_fpinfo_for_point(&record, &p) != 1) continue;
      SSurfparElement e;
      e.p = &p;
      e.weight = 1.0;
      AccumulateItems(&e, 1);
    }
  }
  return 1;
}

int32_t HasRotatingFrame() {
  if (FlowSwitches.global_rotation != 0) return 1;
  return any_region([](const SUBDOMAIN& s) { return s.rotating != 0; }) ? 2 : 0;
}

int32_t HasTurbulence() {
  if (a_arr[a_slot::kTurbulence] != -1.0) return 1;
  return any_region([](const SUBDOMAIN& s) { return s.turb_model >= 0; }) ? 1 : 0;
}

QV_EXPORT int32_t sw_CollectSurfaceParameters(FPAR_LIST* list) {
  if (list == nullptr) return 0;
  try {
    list->results = new FPAR_RESULTS{};
  } catch (const std::bad_alloc&) {
    list->results = nullptr;
    return 0;
  }
  CurrentResults = list->results;
  try {
    return collect(list);
  } catch (const std::exception&) {
    slv_printf("Error in sw_CollectSurfaceParameters() %s(%d)\n", kModule, __LINE__);
    return 0;
  } catch (...) {
    slv_printf("Error in sw_CollectSurfaceParameters() %s(%d)\n", kModule, __LINE__);
    return 0;
  }
}

QV_EXPORT void FreeFparList(FPAR_RESULTS* results) {
  CurrentRequest = nullptr;
  if (results == nullptr) return;
  fpar_results_clear(results);
  if (CurrentResults == results) CurrentResults = nullptr;
  delete results;
}
