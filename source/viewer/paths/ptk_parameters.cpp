// The particle values (see ptk_parameters.h).
#include "viewer/paths/ptk_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"
#include "viewer/load/AdvancedField.h"
#include "common/results/particle_records.h"

namespace {

constexpr double kSixthPi = 0.5235987755982988;  // pi / 6: the volume of a sphere over d^3
constexpr int32_t kMaxListRows = 100;             // most rows copied into the exported list

// The exported copy: the catalogue rows and a zeroed end record.
PTK_PARAMETER* ParticleValueList = nullptr;
// The evaluators of its rows side by side, while it is built: a path
// records every row at every point, and the rows themselves lie a cache
// line apart each.
PTK_EVALUATOR RowEvaluators[PTK_ROWS] = {};

// ---- evaluators ----

double coord(const double* s, int k) {
  double p[3];
  user_frame_point(s + PS_STATE_X, p);
  return p[k];
}

double velocity(const double* s, int k) {
  double v[3];
  user_frame_vector(s + PS_STATE_VX, v);
  return s[PS_STATE_POROUS] * v[k];
}

// The particle's speed relative to the gas; 0 where the point has no gas
// (density 0 in a solid or empty point).
double relative_speed(const double* F, const double* s) {
  if (F == nullptr || !(F[PTK_FLOW_RHO] != 0.0)) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double d = F[PTK_FLOW_MASS_FLUX + i] / F[PTK_FLOW_RHO] - s[PS_STATE_POROUS] * s[PS_STATE_VX + i];
    sum += d * d;
  }
  return std::sqrt(sum);
}

// The gas's dynamic viscosity at the point, at the position the cv's
// region gives; 0 when the region keeps none.
double viscosity(const double* F, const CV* cv) {
  const SUBDOMAIN* sd = cv != nullptr ? cv->subdomain : nullptr;
  if (F == nullptr || sd == nullptr || sd->slot_visc <= 0 || sd->slot_visc >= sd->n_total) return 0.0;
  return F[sd->slot_visc];
}

double p_vx(const double*, const double* s, const CV*) { return velocity(s, 0); }
double p_vy(const double*, const double* s, const CV*) { return velocity(s, 1); }
double p_vz(const double*, const double* s, const CV*) { return velocity(s, 2); }
double p_speed(const double*, const double* s, const CV*) {
  return s[PS_STATE_POROUS] * std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
}
double p_relative(const double* F, const double* s, const CV*) { return relative_speed(F, s); }
double p_temperature(const double*, const double* s, const CV*) { return s[PS_STATE_T]; }
double p_diameter(const double*, const double* s, const CV*) { return s[PS_STATE_D]; }
double p_density(const double*, const double* s, const CV*) { return s[PS_STATE_RHO]; }
// 0 without a viscosity: the number is not defined there.
double p_reynolds(const double* F, const double* s, const CV* cv) {
  const double mu = viscosity(F, cv);
  if (!(mu > 0.0)) return 0.0;
  return relative_speed(F, s) * s[PS_STATE_D] * F[PTK_FLOW_RHO] / mu;
}
double p_mass(const double*, const double* s, const CV*) {
  const double d = s[PS_STATE_D];
  return s[PS_STATE_RHO] * d * d * d * kSixthPi;
}
double p_time(const double*, const double* s, const CV*) { return s[PS_STATE_TIME]; }
double p_length(const double*, const double* s, const CV*) { return s[PS_STATE_LENGTH]; }
double p_x(const double*, const double* s, const CV*) { return coord(s, 0); }
double p_y(const double*, const double* s, const CV*) { return coord(s, 1); }
double p_z(const double*, const double* s, const CV*) { return coord(s, 2); }

constexpr uint32_t kScalar = 0x00400001;
constexpr uint32_t kComponent = 0x00400201;

// clang-format off
const PTK_PARAMETER Catalogue[PTK_ROWS + 1] = {
  // name                           short     evaluator      unit  id   flags       GUID                                    index number
  {L"Particle X-velocity",          L"pVx",   p_vx,          19,  155, kComponent, L"89B664F2-7948-4ac6-AE34-0B19781C6ABC", 1201, 1301},
  {L"Particle Y-velocity",          L"pVy",   p_vy,          19,  156, kComponent, L"6297C500-FE24-46b6-8FFB-C186E0C968CE", 1202, 1302},
  {L"Particle Z-velocity",          L"pVz",   p_vz,          19,  157, kComponent, L"BCF08BEF-C762-4c8e-94B2-F4F6705FF9F6", 1203, 1303},
  {L"Particle velocity",            L"pVabs", p_speed,       19,  158, kScalar,    L"3F3329FD-581B-47e9-A3C9-43D33D962BCC", 1204, 1304},
  {L"Particle relative velocity",   L"pVrel", p_relative,    19,  199, kScalar,    L"E23F7721-547B-4a69-B0D9-C429ECD05B19", 1205, 1305},
  {L"Particle temperature",         L"pT",    p_temperature, 20,  199, kScalar,    L"12A078D0-6912-4c01-81E6-6679B81E6D41", 1206, 1306},
  {L"Particle diameter",            L"pD",    p_diameter,    10,  199, kScalar,    L"D89BDA76-0D18-4c47-AB2E-E162271AE6E9", 1207, 1307},
  {L"Particle density",             L"pRho",  p_density,     4,   199, kScalar,    L"09C9FAE6-4F35-4c21-84BD-495CC8AD1287", 1208, 1308},
  {L"Particle Re",                  L"pRe",   p_reynolds,    42,  199, kScalar,    L"721E1227-179E-4135-B4D0-10381098AC08", 1209, 1309},
  {L"Particle Mass",                L"pM",    p_mass,        11,  199, kScalar,    L"97945954-4486-4aef-AE25-44E4C930FC13", 1210, 1310},
  {L"Particle Time",                L"pTime", p_time,        22,  153, kScalar,    L"FCF692CF-885D-433f-8F40-0E2629F0B3EC", 1211, 1311},
  {L"Particle Length",              L"pLen",  p_length,      10,  154, kScalar,    L"56EDA0C2-098F-4d15-A028-EFE02E12C801", 1212, 1312},
  {L"Particle X-coord",             L"pX",    p_x,           10,  150, kComponent, L"80BB91D8-944B-484e-8643-7D8836B75717", 1213, 1313},
  {L"Particle Y-coord",             L"pY",    p_y,           10,  151, kComponent, L"5C3A4D89-ABB1-4605-8230-05F66BE5E4BA", 1214, 1314},
  {L"Particle Z-coord",             L"pZ",    p_z,           10,  152, kComponent, L"7C8CD2FB-54C6-4d82-8100-303AE1009345", 1215, 1315},
  {nullptr,                         nullptr,  nullptr,       0,   199, 0,          nullptr,                                 0,    0},
};
// clang-format on

}  // namespace

QV_EXPORT const PTK_PARAMETER* get_PTK_PARAMETERS() { return ParticleValueList; }

double EvaluateParticleValue(const double* flow, const double* state, const CV* cv, int32_t index) {
  // The list holds the catalogue's rows and its end record.
  if (ParticleValueList == nullptr || state == nullptr || index < 0 || index >= PTK_ROWS) return 0.0;
  return RowEvaluators[index](flow, state, cv);
}

void EvaluateParticleValues(const double* flow, const double* state, const CV* cv, const PS_PARAM_ENTRY* entries,
                            size_t count, double* out) {
  // One loop over the rows: a path records every one at every point.
  const bool listed = flow != nullptr && ParticleValueList != nullptr && state != nullptr;
  for (size_t i = 0; i < count; ++i) {
    const int32_t index = entries[i].table_index;
    out[i] = listed && index >= 0 && index < PTK_ROWS ? RowEvaluators[index](flow, state, cv) : 0.0;
  }
}

int32_t FindParticleValueIndex(int32_t id) {
  for (int32_t i = 0; Catalogue[i].eval != nullptr; ++i)
    if (Catalogue[i].id == id) return i;
  return -1;
}

const PTK_PARAMETER* FindParticleValue(int32_t id) {
  const int32_t i = FindParticleValueIndex(id);
  return i >= 0 ? &Catalogue[i] : nullptr;
}

const PTK_PARAMETER* ParticleValueRow(int32_t index) {
  return index >= 0 && index < PTK_ROWS ? &Catalogue[index] : nullptr;
}

bool build_particle_value_list() {
  free_particle_value_list();
  int32_t count = 0;
  while (count < kMaxListRows && Catalogue[count].name != nullptr) ++count;
  auto* list = static_cast<PTK_PARAMETER*>(
      m_calloc(static_cast<uint32_t>(count + 1), sizeof(PTK_PARAMETER), mem__w_input2__PTK_PARAMETERS));
  if (list == nullptr) return false;
  std::memcpy(list, Catalogue, sizeof(PTK_PARAMETER) * static_cast<size_t>(count));
  for (int32_t i = 0; i < PTK_ROWS; ++i) RowEvaluators[i] = list[i].eval;
  ParticleValueList = list;
  return true;
}

void free_particle_value_list() {
  m_free(&ParticleValueList);
  std::fill(RowEvaluators, RowEvaluators + PTK_ROWS, nullptr);
}
