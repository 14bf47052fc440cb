/*
 * Runs a particle study from its feature object to its stored results. RunParticleStudy builds the
 * global wall-condition table, has ConfigureParticleRun fill the options and size the wall arrays,
 * then opens the trajectory block and goes through the injections in list order. Each injection
 * becomes a list of start points that is checked against its material and traced in batches
 * through RunParticlePool. The paths of a batch are written and their wall contributions merged
 * before the next batch reuses their storage. One PS_RUN serves all injections; its wall pointers
 * are aimed at arrays the study owns, so those arrays must not be resized during the run.
 */
#include "viewer/paths/w_flowpath_proc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/results/c_bl_data.h"
#include "common/results/c_depository.h"
#include "common/results/ps_data_file.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IParticleStudyFeature.h"
#include "hostapi/IQVDependency.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"
#include "viewer/eval/geometry_cache.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/paths/flowpath3.h"
#include "viewer/paths/flowpath_mt3.h"
#include "viewer/paths/ps_solver.h"
#include "viewer/paths/ps_walls.h"
#include "viewer/paths/ptk_parameters.h"
#include "viewer/paths/w_flowpath_file.h"

PS_WALL_TABLE g_wall_conditions;

namespace {

// Clears the caller's pointer as well, so releasing the same field twice deletes null, which does
// nothing.
void ReleaseDependency(CDependency*& dependency) {
  delete dependency;
  dependency = nullptr;
}

}  // namespace

// The assignment deletes this object's three dependency pointers first, so the class must
// initialise them to null before this body runs.
PS_WALL_CONDITION::PS_WALL_CONDITION(PS_WALL_CONDITION&& other) noexcept { *this = std::move(other); }

// Ownership of the three dependencies passes to this object, and the source is left with null
// pointers so that its destructor deletes nothing. The self-assignment test is needed because the
// releases would otherwise destroy the very dependencies about to be taken.
PS_WALL_CONDITION& PS_WALL_CONDITION::operator=(PS_WALL_CONDITION&& other) noexcept {
  if (this == &other) return *this;
  ReleaseDependency(normal_restitution);
  ReleaseDependency(tangential_restitution);
  ReleaseDependency(wall_density);
  name = std::move(other.name);
  kind = other.kind;
  face_count = other.face_count;
  normal_restitution = std::exchange(other.normal_restitution, nullptr);
  tangential_restitution = std::exchange(other.tangential_restitution, nullptr);
  wall_density = std::exchange(other.wall_density, nullptr);
  return *this;
}

PS_WALL_CONDITION::~PS_WALL_CONDITION() {
  ReleaseDependency(normal_restitution);
  ReleaseDependency(tangential_restitution);
  ReleaseDependency(wall_density);
}

// The result points into the global table and dangles once the table is reset or rebuilt. With
// three conditions and marks {0, 2}, face 1 gives the third condition, while face 5 lies beyond
// the marks and gives the first.
const PS_WALL_CONDITION* WallConditionOfFace(int32_t face) {
  const PS_WALL_TABLE& table = g_wall_conditions;
  if (table.conditions.empty()) return nullptr;
  if (face < 0 || static_cast<size_t>(face) >= table.face_index.size()) return &table.conditions.front();
  // A face that no group reached holds mark 0 and so also resolves to the first condition.
  const uint16_t index = table.face_index[static_cast<size_t>(face)];
  return index < table.conditions.size() ? &table.conditions[index] : &table.conditions.front();
}

// Assigning a fresh table destroys the old conditions and, through their destructors, the
// dependencies they own.
void ResetWallConditions() { g_wall_conditions = PS_WALL_TABLE(); }

void FreeWallConditions() { g_wall_conditions = PS_WALL_TABLE(); }

namespace {

constexpr const char* kSource = "source/viewer/paths/w_flowpath_proc";
// Particles integrated per pool run: results are written batch by batch
// (the next batch traces into the same paths), and progress is reported
// between batches.
constexpr int32_t kBatchSize = 20;
// Depository kinds: the model geometry's wall triangles, the wall data.
constexpr int32_t kWallTrianglesKind = 3;
constexpr int32_t kWallDataKind = 6;

// The two wall data that the depository's kind 6 computes.
bool wall_data_present() { return BLData.nCV > 0 && BLData.nCV == nCV_fluid + nCV_solid; }

// A getter that fails reads as off, so an option the feature cannot report counts as not wanted.
bool flag_on(IParticleStudyFeature* f, HRESULT (IParticleStudyFeature::*get)(int16_t*)) {
  int16_t on = 0;
  return SUCCEEDED((f->*get)(&on)) && on != 0;
}

// A property object (IQVDependency) read into a new dependency; null when
// there is none or it does not read. Takes over the object's reference.
CDependency* read_property(IUnknown* object) {
  if (object == nullptr) return nullptr;
  // A formula names the dependency variables (x, y, z, t, ...), which the
  // formula compiler must know before it reads one (registering them again
  // changes nothing).
  RegisterDependencyVariables();
  // Attaching takes over the caller's reference, so every return below releases the object without
  // further code.
  const qv::ComPtr<IUnknown> held = qv::ComPtr<IUnknown>::attach(object);
  const qv::ComPtr<IQVDependency> data = held.as<IQVDependency>();
  if (!data) return nullptr;
  auto* dependency = new CDependency;
  // A dependency that did not read is deleted here, so callers see either a complete one that they
  // own or null.
  if (dependency->ReadFromHost(data.get()) == 0) {
    delete dependency;
    return nullptr;
  }
  return dependency;
}

template <class Owner>
CDependency* property_of(Owner* owner, int32_t number) {
  IUnknown* object = nullptr;
  // Only S_OK counts: another success code means no property, and an object handed out with it is
  // released here because read_property will not see it.
  if (owner->GetProperty(number, &object) != S_OK) {
    if (object != nullptr) object->Release();
    return nullptr;
  }
  return read_property(object);
}

// The field takes ownership of the new value, which may be null. It must not be the pointer
// already held, since that one is deleted first.
void replace(CDependency** field, CDependency* value) {
  delete *field;
  *field = value;
}

// The caller must release each object returned. A variant that is not an array of interface
// pointers, or whose bounds cannot be read, gives an empty list.
std::vector<IUnknown*> objects_of(const VARIANT& list) {
  std::vector<IUnknown*> out;
  if (list.vt != (VT_ARRAY | VT_UNKNOWN) && list.vt != (VT_ARRAY | VT_DISPATCH)) return out;
  SAFEARRAY* array = list.parray;
  LONG lo = 0, hi = -1;
  if (array == nullptr || SafeArrayGetLBound(array, 1, &lo) != S_OK || SafeArrayGetUBound(array, 1, &hi) != S_OK)
    return out;
  for (LONG i = lo; i <= hi; ++i) {
    IUnknown* object = nullptr;
    if (SafeArrayGetElement(array, &i, &object) == S_OK) out.push_back(object);  // one reference each
  }
  return out;
}

// One particle of an injection as the feature gives it.
struct SParticle {
  // Its temperature is absolute or an offset from the fluid's, depending on temperature_given; the
  // separate temperature below is absolute whenever temperature_known is set.
  FP_START start{};
  bool temperature_known = false;
  double temperature = 0.0;  // absolute, for the validation
};

// The index counts from 1. False means there is no usable particle object, and the caller then
// leaves this particle out.
bool read_particle(IParticleInjection* injection, int32_t index, SParticle* out) {
  IUnknown* object = nullptr;
  if (FAILED(injection->GetParticle(index, &object)) || object == nullptr) return false;
  const qv::ComPtr<IUnknown> held = qv::ComPtr<IUnknown>::attach(object);
  const qv::ComPtr<IParticleStart> p = held.as<IParticleStart>();
  if (!p) return false;
  FP_START& s = out->start;
  double position[3] = {0, 0, 0};
  p->GetPosition(position);
  // The start keeps single precision, while the fluid lookup further down uses the double values.
  for (int a = 0; a < 3; ++a) s.position[a] = static_cast<float>(position[a]);
  int16_t given = 0;
  p->GetVelocityGiven(&given);
  s.velocity_given = given != 0;
  // Only one of the two is read: an explicit velocity vector, or a speed relative to the fluid.
  if (s.velocity_given) p->GetVelocity(s.velocity);
  else p->GetRelativeSpeed(&s.relative_speed);
  given = 0;
  p->GetTemperatureGiven(&given);
  s.temperature_given = given != 0;
  if (s.temperature_given) p->GetTemperature(&s.temperature);
  else p->GetTemperatureOffset(&s.temperature);
  p->GetDiameter(&s.diameter);
  p->GetMassFlow(&s.mass_flow);
  out->temperature = s.temperature;
  out->temperature_known = s.temperature_given != 0;
  if (!out->temperature_known) {
    // An offset to the fluid's temperature at the start point.
    SPointParameter fluid;
    // With a fluid value of 350 and an offset of -20 the particle is checked at 330. If the
    // parameter is not found or the point cannot be interpolated, the temperature stays unknown
    // and particles_usable skips the density and specific heat checks for this particle.
    double v[kPointValues] = {};
    const double at[3] = {position[0], position[1], position[2]};
    if (find_set_parameter(74, false, &fluid) && interpolate_at_point(at, v, EVAL_PARAM, &fluid, 0, 0) == 1) {
      out->temperature = v[0] + s.temperature;
      out->temperature_known = true;
    }
  }
  return true;
}

// The finite test also rejects NaN.
bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// The material must give the integrator something to divide by: density
// and specific heat positive and finite at every start temperature that is
// known, diameters positive and finite.
bool particles_usable(const std::vector<SParticle>& particles, const PS_MATERIAL& material, std::string* why) {
  // The first bad value decides for the whole injection, and its name goes to the caller's
  // message. An empty list passes.
  for (const SParticle& p : particles) {
    if (!positive_finite(p.start.diameter)) {
      *why = "diameter";
      return false;
    }
    if (!p.temperature_known) continue;
    const double rho = EvaluateProperty(material.density, p.temperature);
    const double cp = EvaluateProperty(material.specific_heat, p.temperature);
    if (!positive_finite(rho)) {
      *why = "density";
      return false;
    }
    if (!positive_finite(cp)) {
      *why = "specific heat";
      return false;
    }
  }
  return true;
}

}  // namespace

// Every return of 0 with a table given leaves that table empty, because the checks that can fail
// come before it is filled.
int32_t BuildWallConditions(PS_WALL_TABLE* table, IParticleStudyFeature* feature) {
  if (table == nullptr) return 0;
  *table = PS_WALL_TABLE();
  if (FieldProject == nullptr || feature == nullptr) return 0;
  VARIANT condition_list, group_list;
  VariantInit(&condition_list);
  VariantInit(&group_list);
  const bool listed = SUCCEEDED(feature->GetWallConditionLists(&condition_list, &group_list));
  std::vector<IUnknown*> conditions = listed ? objects_of(condition_list) : std::vector<IUnknown*>();
  std::vector<IUnknown*> groups = listed ? objects_of(group_list) : std::vector<IUnknown*>();
  // Clearing the variants releases only the arrays' own references; the two vectors hold separate
  // ones until the guard below lets them go.
  VariantClear(&condition_list);
  VariantClear(&group_list);
  // Declared after both vectors, so it runs before they are destroyed and releases their objects
  // on every later return.
  struct SRelease {
    std::vector<IUnknown*>* a;
    std::vector<IUnknown*>* b;
    ~SRelease() {
      for (auto* list : {a, b})
        for (IUnknown* o : *list) o->Release();
    }
  } release{&conditions, &groups};
  if (!listed) return 0;
  if (conditions.size() > kMaxWallConditions) {
    slv_printf("ERROR: %s(%d): %zu wall conditions; a particle study takes at most %zu\n", kSource, __LINE__,
               conditions.size(), kMaxWallConditions);
    return 0;
  }
  // Every condition keeps its position, so that the groups' indexes hold.
  table->conditions.resize(conditions.size());
  for (size_t c = 0; c < conditions.size(); ++c) {
    // The guard owns the list's reference, so the object is shared here; attaching it would
    // release it twice.
    const qv::ComPtr<IParticleWallCondition> w =
        qv::ComPtr<IUnknown>::share(conditions[c]).as<IParticleWallCondition>();
    if (!w) continue;
    PS_WALL_CONDITION& out = table->conditions[c];
    qv::Bstr name;
    if (SUCCEEDED(w->GetName(name.out()))) out.name.assign(name.get() ? name.get() : u"", name.length());
    w->GetKind(&out.kind);
    // Restitution is read only for kind 2, and other kinds keep null pointers there. The wall
    // density is read for every kind.
    if (out.kind == 2) {
      out.normal_restitution = property_of(w.get(), PS_PROP_WALL_NORMAL_RESTITUTION);
      out.tangential_restitution = property_of(w.get(), PS_PROP_WALL_TANGENTIAL_RESTITUTION);
    }
    out.wall_density = property_of(w.get(), PS_PROP_WALL_DENSITY);
  }
  // The smaller count bounds the loop because f indexes both the reference faces and the marks; a
  // negative count becomes 0.
  const int32_t walls = std::max<int32_t>(0, std::min<int32_t>(nFw_total, RefFacesData.count));
  for (IUnknown* object : groups) {
    const qv::ComPtr<IParticleFaceGroup> g = qv::ComPtr<IUnknown>::share(object).as<IParticleFaceGroup>();
    if (!g) continue;
    qv::Bstr key;
    std::vector<int32_t> indexes, faces;
    // A group without a key or without condition indexes marks nothing. Of several indexes only
    // the first is used.
    if (FAILED(g->GetKey(key.out())) || FAILED(g->GetConditionIndexes(&indexes)) || indexes.empty()) continue;
    const int32_t first = indexes.front();
    if (first < 0 || static_cast<size_t>(first) >= table->conditions.size()) continue;
    if (FAILED(FieldProject->GetFaceGroupFaces(key.str(), &faces)) || faces.empty()) continue;
    // Sorted for the binary search below. With group faces {4, 9}, a wall face cut from model
    // faces {7, 9} is marked through 9.
    std::sort(faces.begin(), faces.end());
    // A wall face stands for the model faces it was cut from (its
    // reference faces, numbered as the model numbers its faces).
    for (int32_t f = 0; f < walls; ++f) {
      const SRefFacesData& cut = RefFacesData.items[f];
      bool meets = false;
      for (int32_t e = 0; e < cut.n && cut.ind != nullptr && !meets; ++e)
        meets = std::binary_search(faces.begin(), faces.end(), cut.ind[e]);
      if (!meets) continue;
      // The marks are allocated at the first match. While they stay empty, WallConditionOfFace
      // answers with the first condition for every face.
      if (table->face_index.empty()) table->face_index.assign(size_t(nFw_total), 0);
      // The narrowing loses nothing, since at most 65535 conditions passed the check above and the
      // index is at most 65534. If two groups reach the same face, the later one decides.
      table->face_index[size_t(f)] = static_cast<uint16_t>(first);
      ++table->conditions[size_t(first)].face_count;
    }
  }
  return 1;
}

int32_t ConfigureParticleRun(CParticleStudySolver* study, PS_RUN* run, int32_t injection_count) {
  IParticleStudyFeature* f = study->feature;
  PS_OPTIONS& o = run->options;
  o.particle_mode = 1;
  f->GetMaxLength(&o.max_length);
  f->GetMaxTime(&o.max_time);
  f->GetMaxSteps(&o.max_steps);
  o.mesh_walls = flag_on(f, &IParticleStudyFeature::GetGeometryWalls) ? 0 : 1;
  // Geometry walls need the triangles in the cache. If it is empty the depository is asked to
  // compute them, and the cache is tested again afterwards; if they are still missing, the run
  // falls back to the mesh walls.
  if (o.mesh_walls == 0 && CGeometryCache::IsEmpty() &&
      (FieldDepository == nullptr || FieldDepository->GetResult(kWallTrianglesKind, nullptr) == 0 ||
       CGeometryCache::IsEmpty()))
    o.mesh_walls = 1;
  // Requested here, before any path is traced, and only when the wall data held does not match the
  // current cell counts.
  if (FieldDepository != nullptr && !wall_data_present()) FieldDepository->GetResult(kWallDataKind, nullptr);
  f->GetRegion(o.region);
  const int32_t erosion_numbers[4] = {PS_PROP_EROSION_COEFFICIENT, PS_PROP_EROSION_DIAMETER_FUNCTION,
                                      PS_PROP_EROSION_ANGLE_FUNCTION, PS_PROP_EROSION_VELOCITY_EXPONENT};
  // The options own these dependencies, null where the feature has none, until RunParticleStudy
  // releases them at its end.
  for (int i = 0; i < 4; ++i) replace(&o.erosion[i], property_of(f, erosion_numbers[i]));
  // Zeroed first, so that with gravity switched off the material carries a zero vector.
  for (double& g : o.material.gravity) g = 0.0;
  if (flag_on(f, &IParticleStudyFeature::GetGravityOn)) f->GetGravity(o.material.gravity);

  // The particle values carried: by id, then table order, those selected.
  SPsStudyResults& r = study->results;
  r.values.clear();
  o.values.clear();
  int32_t low = INT32_MAX, high = INT32_MIN;
  for (int32_t i = 0; i < PTK_ROWS; ++i) {
    low = std::min(low, ParticleValueRow(i)->id);
    high = std::max(high, ParticleValueRow(i)->id);
  }
  // Ids ascend and equal ids keep table order: rows with ids 5, 2, 5 come out as rows 1, 0, 2.
  for (int32_t id = low; id <= high; ++id)
    for (int32_t i = 0; i < PTK_ROWS; ++i) {
      const PTK_PARAMETER* row = ParticleValueRow(i);
      if (row->id != id) continue;
      qv::Bstr key(row->guid);
      int16_t selected = 0;
      if (FAILED(f->IsParticleValueSelected(key.get(), &selected)) || selected == 0) continue;
      SPsParamRange value;
      value.id = id;
      value.table_index = i;
      qv::guid_from_string(row->guid, value.key);
      // Both lists must get the same entries in the same order: the options' list drives the
      // tracing, and the study's list is passed along with the path values when they are written.
      r.values.push_back(value);
      o.values.push_back(PS_PARAM_ENTRY{id, i, value.key});
    }

  o.flags = PS_FLAG_FORWARD | PS_FLAG_THIN;
  if (flag_on(f, &IParticleStudyFeature::GetAccumulationWanted)) o.flags |= PS_FLAG_ACCUMULATION;
  if (flag_on(f, &IParticleStudyFeature::GetErosionWanted)) o.flags |= PS_FLAG_EROSION;
  const size_t walls = static_cast<size_t>(std::max(nFw_total, 0));
  const size_t n = static_cast<size_t>(std::max(injection_count, 0));
  o.wall_face_count = static_cast<int32_t>(walls);
  // Each wanted kind gets one array per injection in the list, with one zero per wall face. Three
  // injections on 1000 wall faces give three arrays of 1000 for each kind.
  try {
    if ((o.flags & PS_FLAG_EROSION) != 0) {
      r.erosion_mass.assign(n, std::vector<double>(walls, 0.0));
      r.erosion_depth.assign(n, std::vector<double>(walls, 0.0));
      r.impact_count.assign(n, std::vector<int32_t>(walls, 0));
    }
    if ((o.flags & PS_FLAG_ACCUMULATION) != 0) {
      r.accumulation_mass.assign(n, std::vector<double>(walls, 0.0));
      r.accumulation_height.assign(n, std::vector<double>(walls, 0.0));
      r.particle_count.assign(n, std::vector<int32_t>(walls, 0));
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }

  // The file comes last, after the allocations that can return 0, so a failed return leaves no
  // stream opened here. Trouble with the file is only logged, because the study's own results do
  // not depend on it.
  study->fp_run = flag_on(f, &IParticleStudyFeature::GetTrajectoryFileWanted) ? 1 : 0;
  if (study->fp_run != 0) {
    qv::Bstr path;
    if (SUCCEEDED(f->GetTrajectoryFilePath(path.out())) && OpenStudyFpStream(study, path.str())) {
      if (WriteStudyFpHeader(study, 0) != 1) slv_printf("%s(%d): the trajectory file cannot be written\n", kSource, __LINE__);
    } else {
      slv_printf("%s(%d): the trajectory file cannot be created; the run goes on without it\n", kSource, __LINE__);
    }
  }
  return 1;
}

namespace {

// Points the options' wall arrays at injection i's arrays of the study.
void point_wall_arrays(PS_OPTIONS* o, SPsStudyResults* r, size_t i) {
  // Gives null when there is no array for this injection or the mesh has no wall faces.
  auto at = [i](auto& list) { return i < list.size() && !list[i].empty() ? list[i].data() : nullptr; };
  const bool erosion = (o->flags & PS_FLAG_EROSION) != 0, accumulation = (o->flags & PS_FLAG_ACCUMULATION) != 0;
  o->erosion_mass = erosion ? at(r->erosion_mass) : nullptr;
  o->erosion_depth = erosion ? at(r->erosion_depth) : nullptr;
  o->impact_count = erosion ? at(r->impact_count) : nullptr;
  o->accumulation_mass = accumulation ? at(r->accumulation_mass) : nullptr;
  o->accumulation_height = accumulation ? at(r->accumulation_height) : nullptr;
  o->particle_count = accumulation ? at(r->particle_count) : nullptr;
}

// Runs one injection; false when the run must end with 0.
bool run_injection(CParticleStudySolver* study, PS_RUN* run, IParticleInjection* injection, size_t index) {
  SPsStudyResults& r = study->results;
  PS_OPTIONS& o = run->options;
  // Must precede the first batch, because merging adds the wall contributions into whatever arrays
  // the options point at.
  point_wall_arrays(&o, &r, index);
  SPsInjection record;
  qv::Bstr id, name;
  if (SUCCEEDED(injection->GetId(id.out()))) record.id.assign(id.get() ? id.get() : u"", id.length());
  if (SUCCEEDED(injection->GetName(name.out()))) record.name.assign(name.get() ? name.get() : u"", name.length());
  r.injections.push_back(std::move(record));
  study->current = static_cast<int32_t>(r.injections.size() - 1);
  // The reference stays valid because no further injection is added until this function returns.
  SPsInjection& current = r.injections.back();

  CDependency* density = property_of(injection, PS_PROP_PARTICLE_DENSITY);
  CDependency* specific_heat = property_of(injection, PS_PROP_PARTICLE_SPECIFIC_HEAT);
  // Both properties go to the options before the null test, so if only one was read it is still
  // owned and gets released with the run.
  replace(&o.material.density, density);
  replace(&o.material.specific_heat, specific_heat);
  // A missing property ends the whole run, whereas a property with unusable values only skips this
  // injection.
  if (density == nullptr || specific_heat == nullptr) return false;

  int32_t count = 0;
  if (FAILED(injection->GetParticleCount(&count)) || count < 0) count = 0;
  std::vector<SParticle> particles;
  particles.reserve(size_t(count));
  // Particles that cannot be read are dropped, so the number traced may be lower than the count
  // reported.
  for (int32_t j = 1; j <= count; ++j) {
    SParticle p;
    if (read_particle(injection, j, &p)) particles.push_back(p);
  }
  std::string why;
  if (!particles_usable(particles, o.material, &why)) {
    slv_printf("%s(%d): injection \"%s\" skipped: its particle %s is not a positive finite value\n", kSource,
               __LINE__, qv::to_utf8(qv::from_utf16(current.name)).c_str(), why.c_str());
    // The injection's record stays in the results, with no trajectories.
    return true;
  }

  const int32_t np = static_cast<int32_t>(particles.size());
  std::vector<FP_START> starts(kBatchSize);
  // Points into a local vector, so it is valid only until this function returns; the next
  // injection that gets this far sets it again, and the guard in RunParticleStudy clears it.
  run->starts = starts.data();
  FieldProgress.Reset();
  FieldProgress.Push(1.0, 0, np);
  // Pops the progress level on every way out, including a stop or a failed write.
  struct SPop {
    ~SPop() { FieldProgress.Pop(); }
  } pop;
  bool fp_failed = false;
  for (int32_t done = 0; done < np;) {
    // A stop ends the whole run: a study with paths missing is not stored
    // in place of the file of an earlier complete run.
    if (FieldProgress.Step(done) != 0) {
      slv_printf("%s(%d): the particle study was stopped\n", kSource, __LINE__);
      return false;
    }
    // 45 particles run as batches of 20, 20 and 5, with done at 0, 20 and 40.
    const int32_t batch = std::min(kBatchSize, np - done);
    for (int32_t k = 0; k < batch; ++k) {
      starts[size_t(k)] = particles[size_t(done + k)].start;
      SPsTrajectory t;
      for (int a = 0; a < 3; ++a) t.start[a] = starts[size_t(k)].position[a];
      t.mass_flow = starts[size_t(k)].mass_flow;
      // One record is added per start before tracing, so the record of path k in this batch is
      // found at done + k.
      current.trajectories.push_back(t);
    }
    run->start_count = batch;
    if (RunParticlePool(run) == 0) return false;
    if (run->results == nullptr) return false;
    std::vector<PS_PATH>& paths = *run->results;
    for (int32_t k = 0; k < batch && size_t(k) < paths.size(); ++k) {
      const PS_PATH& path = paths[size_t(k)];
      SPsTrajectory& t = current.trajectories[size_t(done + k)];
      t.backward_stop_code = path.backward_stop_code;
      t.stop_code = path.stop_code;
      t.wall_interactions = path.wall_interactions;
      t.steps = path.steps;
      t.time = path.time;
      t.length = path.length;
      // A failed write to the results ends the run, unlike a failed write to the optional
      // trajectory file below, which is logged once per injection.
      if (!WriteTrajectoryData(study->write_stream, path.values.data, path.flags.data, path.point_count, &r.values, &t))
        return false;
      if (study->fp_stream != nullptr && WriteStudyFpRunBlock(study, path) != 1 && !fp_failed) {
        slv_printf("%s(%d): the trajectory file could not be written\n", kSource, __LINE__);
        fp_failed = true;
      }
    }
    // In path order, so that the arrays are the same for any number of workers.
    for (PS_PATH& traced : paths) MergeWallContributions(o, &traced);
    // The paths stay on the run: the next batch traces into their storage.
    done += batch;
  }
  return true;
}

}  // namespace

int32_t RunParticleStudy(CParticleStudySolver* study) {
  if (study == nullptr || study->feature == nullptr || study->write_stream == nullptr) return 0;
  // Only the run's wall collisions read the conditions. Their dependencies
  // go with the run rather than with the library's static objects, whose
  // order of destruction at process exit nothing fixes.
  struct SFreeConditions {
    // Declared before the run, so it is destroyed after it and the table outlives the paths and
    // options.
    ~SFreeConditions() { FreeWallConditions(); }
  } free_conditions;
  // The project's units, which formula properties are evaluated in, before
  // the injections' materials are checked.
  CaptureProjectUnits();
  // The table must be complete before the first batch, since wall collisions look conditions up
  // while paths are traced.
  if (BuildWallConditions(&g_wall_conditions, study->feature) == 0) return 0;
  IUnknown* object = nullptr;
  if (FAILED(study->feature->GetInjections(&object)) || object == nullptr) return 0;
  const qv::ComPtr<IUnknown> held = qv::ComPtr<IUnknown>::attach(object);
  const qv::ComPtr<IParticleInjectionList> list = held.as<IParticleInjectionList>();
  if (!list) return 0;
  int32_t count = 0;
  if (FAILED(list->GetCount(&count)) || count < 0) count = 0;
  PS_RUN run;
  struct SEnd {
    PS_RUN* run;
    // Covers every return from here on: the run owns the path vector, which is kept between
    // batches and injections, and the options own their dependencies.
    ~SEnd() {
      delete run->results;
      run->results = nullptr;
      run->starts = nullptr;
      run->options.ReleaseDependencies();
    }
  } end{&run};
  if (ConfigureParticleRun(study, &run, count) == 0) return 0;
  int32_t result = BeginPsTrajectoryBlock(study->write_stream, count) ? 1 : 0;
  for (int32_t i = 1; i <= count && result == 1; ++i) {
    VARIANT index;
    // The list is indexed from 1 by a 32-bit integer variant, which holds nothing that needs
    // clearing.
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    IUnknown* item = nullptr;
    // An item that cannot be read is passed over without failing the run.
    if (FAILED(list->GetItem(index, &item)) || item == nullptr) continue;
    const qv::ComPtr<IUnknown> item_held = qv::ComPtr<IUnknown>::attach(item);
    const qv::ComPtr<IParticleInjection> injection = item_held.as<IParticleInjection>();
    if (!injection) continue;
    // Clearing the result also ends the loop, so no later injection is traced.
    if (!run_injection(study, &run, injection.get(), size_t(i - 1))) result = 0;
  }
  // The block is closed even after a failure, and failing to close it turns a good result into 0.
  if (!EndPsTrajectoryBlock(study->write_stream)) result = 0;
  // The exchange nulls the study's pointer together with the close, so the stream cannot be closed
  // a second time through it.
  if (study->fp_stream != nullptr) std::fclose(std::exchange(study->fp_stream, nullptr));
  study->fp_run = 0;
  return result;
}
