// Radiative properties of faces, of the environment and of the sun and
// solar sources, from the project's radiation conditions and radiative
// surface records.
#include <algorithm>
#include <cmath>

#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_hd.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/models/v_indata.h"
#include "solver/core/models/radiation/v_radiation_run.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/c_projectstructures.h"

namespace {

// Turns project records into radiation codes and values for mesh faces, for the surroundings and
// for the sun and solar sources. A face uses its own radiation condition first and a default
// surface otherwise; the kind of the record found then decides which values are computed. Nothing
// is cached, so each call sees the current project data and cell temperatures. A missing project
// or record leaves the outputs at their defaults or switched off, while a face condition without a
// surface is reported as an error.
constexpr int32_t kExternalSubdomain = 2;
// Has to match the position of RAD_SOLAR in the table of code_of_record_kind.
constexpr int32_t kSolarRecordKind = 6;

// Record kinds 0..6 of a radiative surface give these codes.
int32_t code_of_record_kind(int32_t kind) {
  // The record kind is the index, so the order of the entries matters; a kind outside 0 to 6
  // becomes void.
  static const int32_t codes[] = {RAD_WALL, RAD_OPENING, RAD_ABSORBER, RAD_REFLECT, RAD_VOID, RAD_AMBIENT, RAD_SOLAR};
  return kind >= 0 && kind < 7 ? codes[kind] : RAD_VOID;
}

// Null for an index out of range, which includes the -1 that default_surface gives when there is
// no initial data.
const CRadiativeSurfaceType* surface_record(int32_t index) {
  if (g_pProjectData == nullptr || index < 0 || index >= g_pProjectData->radiativeSurfaceTypes.count) return nullptr;
  return &g_pProjectData->radiativeSurfaceTypes[index];
}

// The emissivity of a record at temperature T: its table, piecewise linear
// and clamped at both ends, or its constant without points.
double record_emissivity(const CRadiativeSurfaceType& r, double T) {
  // The smallest of the three sizes, so a point count larger than either array cannot read past
  // its end; a negative count acts as 0.
  const size_t n = std::min({static_cast<size_t>(std::max(r.pointCount, 0)), r.arguments.size(), r.values.size()});
  if (n == 0) return r.constant;
  if (T <= r.arguments[0]) return r.values[0];
  if (T >= r.arguments[n - 1]) return r.values[n - 1];
  // The two clamps above leave hi between 1 and n - 1, so both neighbours exist; the arguments
  // must ascend. With arguments 300 and 400, values 0.8 and 0.6 and T = 350, hi is 1, f is 0.5 and
  // the result 0.7.
  const size_t hi = std::upper_bound(r.arguments.begin(), r.arguments.begin() + n, T) - r.arguments.begin();
  const double x0 = r.arguments[hi - 1], x1 = r.arguments[hi];
  const double f = x1 > x0 ? (T - x0) / (x1 - x0) : 0.0;
  return r.values[hi - 1] + f * (r.values[hi] - r.values[hi - 1]);
}

// The radiation condition of a face, null when it has none.
const CRadiationCondition* face_condition(const FACE_W* face) {
  if (g_pProjectData == nullptr) return nullptr;
  const SFaceConditionList* list = g_pProjectData->faceConditions.Find(face->fid);
  for (int32_t k = 0; list != nullptr && k < list->count; ++k) {
    const CFeatureParams* f = list->entries[k].feature;
    // The kind tag is what permits the cast; the first radiation entry in the list wins and later
    // ones are not looked at.
    if (f != nullptr && f->kind == RK_RADIATION) return static_cast<const CRadiationCondition*>(f);
  }
  return nullptr;
}

// A missing cell counts as not external, so faces with only one cell can be asked too.
bool in_external(const CV* cv) { return cv != nullptr && cv->get_subdom_type() == kExternalSubdomain; }

bool beside_external(const FACE_W* face) {
  return face->is_type_b() && (in_external(face->l_cv) || in_external(face->r_cv));
}

int32_t default_surface(const FACE_W* face) {
  if (g_pProjectData == nullptr || g_pProjectData->initialData == nullptr) return -1;
  const CInitialData& d = *g_pProjectData->initialData;
  return beside_external(face) ? d.defaultExternalRadiativeSurface : d.defaultRadiativeSurface;
}

// The mean slot-0 temperature of the solid cells beside a face.
double solid_side_temperature(const FACE_W* face) {
  double sum = 0.0;
  int32_t n = 0;
  for (const CV* cv : {face->l_cv, face->r_cv}) {
    // Fluid cells and cells without values are left out of the mean: solids at 300 and 320 give
    // 310, a single solid gives its own temperature, and no solid gives 0.
    if (cv == nullptr || !cv->is_solid() || cv->U == nullptr) continue;
    sum += cv->U[0];
    ++n;
  }
  return n > 0 ? sum / n : 0.0;
}

// Expects three consecutive dependencies. solar_values passes the direction components, so a
// varying intensity alone does not set the flag. In a steady run the answer is false whatever the
// kinds are.
bool depends_on_time(const CDependency* d) {
  if (TransientRun == 0) return false;
  for (int k = 0; k < 3; ++k) {
    if (d[k].kind != DEP_CONSTANT) return true;
  }
  return false;
}

// Code 5 from an intensity and three direction components, normalised
// when not zero.
void solar_values(CDependency& intensity, CDependency* direction, int32_t* code, double* emissivity,
                  double* temperature, double dir[3], bool* timeDependent) {
  *code = RAD_SOLAR;
  *emissivity = 1.0;
  *temperature = solar_temperature(intensity.Evaluate(nullptr));
  for (int k = 0; k < 3; ++k) dir[k] = direction[k].Evaluate(nullptr);
  const double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  // A zero vector stays zero, as dividing by its length would give NaN; (3, 0, 4) becomes (0.6, 0,
  // 0.8).
  if (length > 0.0) {
    for (int k = 0; k < 3; ++k) dir[k] /= length;
  }
  *timeDependent = depends_on_time(direction);
}

void solar_off(int32_t* code, double* emissivity, double* temperature, double dir[3], bool* timeDependent) {
  *code = RAD_VOID;
  *emissivity = *temperature = 0.0;
  dir[0] = dir[1] = dir[2] = 0.0;
  *timeDependent = false;
}

}  // namespace

// The result is reset first, so each early return leaves defaults in whatever was not yet set.
// Only a condition with a negative surface index returns 0; a face without any record still
// returns 1.
int get_face_rad_properties(const FACE_W* face, SRadFaceProps* props) {
  *props = SRadFaceProps{};
  const CRadiationCondition* condition = face_condition(face);
  const int32_t index = condition != nullptr ? condition->surfaceTypeIndex : default_surface(face);
  if (condition != nullptr && index < 0) {
    slv_printf("ERROR Radiative feature lost Radiative media.\n");
    return 0;
  }
  const CRadiativeSurfaceType* record = surface_record(index);
  if (record == nullptr) return 1;
  props->code = code_of_record_kind(record->kind);
  // The position of the condition in the project's array is the same index that get_solar_source
  // takes, so the condition has to live in that array. A face that is solar through a default
  // surface gets no source index.
  if (props->code == RAD_SOLAR && condition != nullptr)
    props->solarSource = static_cast<int32_t>(condition - g_pProjectData->radiationConditions.items.get());
  // For these codes the split depends on no emissivity, so 0 is passed and neither temperature nor
  // emissivity is filled in.
  if (props->code != RAD_WALL && props->code != RAD_AMBIENT && props->code != RAD_OPENING) {
    surface_radiation_split(props->code, 0.0, &props->reflectivity, &props->absorptivity);
    return 1;
  }
  // A wall or ambient face without its first cell keeps the values 0.
  if (props->code != RAD_OPENING && !cv_valid(face->l_cv)) return 1;
  const bool betweenExternal = face->is_type_b() && in_external(face->l_cv) && in_external(face->r_cv);
  // The message does not fail the call: the code stays set, while temperature, emissivity and the
  // split keep their defaults.
  if (betweenExternal && props->code != RAD_OPENING) {
    slv_printf("%s(%d) RADIATION ERROR\n", "v_radiation", props->code == RAD_WALL ? 154 : 191);
    return 1;
  }
  props->temperature = props->code == RAD_OPENING ? (condition != nullptr ? condition->value402 : 0.0)
                                                  : solid_side_temperature(face);
  // Needs the temperature set just before, because the record's table is evaluated at it.
  props->emissivity = record_emissivity(*record, props->temperature);
  surface_radiation_split(props->code, props->emissivity, &props->reflectivity, &props->absorptivity);
  return 1;
}

// Only the first default radiation entry is used, and it counts only with a temperature above zero
// and a valid surface; otherwise the outputs stay void and zero.
void get_outer_rad_properties(int32_t* code, double* emissivity, double* temperature) {
  *code = RAD_VOID;
  *emissivity = *temperature = 0.0;
  if (g_pProjectData == nullptr || g_pProjectData->defaultRadiation.count < 1) return;
  const CRadiationCondition& environment = g_pProjectData->defaultRadiation[0];
  const CRadiativeSurfaceType* record = surface_record(environment.surfaceTypeIndex);
  if (environment.value402 <= 0.0 || record == nullptr) return;
  *code = RAD_OPENING;
  *temperature = environment.value402;
  *emissivity = record_emissivity(*record, *temperature);
}

void get_sun(int32_t* code, double* emissivity, double* temperature, double direction[3], bool* timeDependent) {
  if (g_pProjectData == nullptr || g_pProjectData->solarOn == 0) {
    solar_off(code, emissivity, temperature, direction, timeDependent);
    return;
  }
  solar_values(g_pProjectData->solarFlux, g_pProjectData->solarDirection, code, emissivity, temperature, direction,
               timeDependent);
}

// Counts all radiation conditions, solar or not; get_solar_source reports the others as off, so
// indices match the project's array without renumbering.
int32_t solar_source_count() {
  return g_pProjectData != nullptr ? g_pProjectData->radiationConditions.count : 0;
}

void get_solar_source(int32_t i, int32_t* code, double* emissivity, double* temperature, double direction[3],
                      bool* timeDependent) {
  // Switched off first, so a bad index or a record of another kind returns with defined outputs.
  solar_off(code, emissivity, temperature, direction, timeDependent);
  if (i < 0 || i >= solar_source_count()) return;
  CRadiationCondition& source = g_pProjectData->radiationConditions[i];
  const CRadiativeSurfaceType* record = surface_record(source.surfaceTypeIndex);
  if (record == nullptr || record->kind != kSolarRecordKind) return;
  // Dependency 0 is the intensity, 1 to 3 are the direction components.
  solar_values(source.dependencies[0], source.dependencies + 1, code, emissivity, temperature, direction,
               timeDependent);
}

// The level doubles as source index, so a source numbered RAD_SUN_LEVEL would be read as the sun.
int32_t get_solar_of_level(uint8_t level, double* emissivity, double* temperature, double direction[3]) {
  int32_t code = RAD_VOID;
  bool timeDependent = false;
  if (level == RAD_SUN_LEVEL) get_sun(&code, emissivity, temperature, direction, &timeDependent);
  else get_solar_source(level, &code, emissivity, temperature, direction, &timeDependent);
  return code;
}
