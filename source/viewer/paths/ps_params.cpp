// What a loaded particle study offers the rest of the library (see ps_params.h).
#include "viewer/paths/ps_params.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

#include "common/flowpar/v_calc_params.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"
#include "viewer/eval/sw_surfpar.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/w_main.h"
#include "viewer/paths/ps_solver.h"
#include "viewer/paths/ptk_parameters.h"

namespace {

// These wrappers bind one quantity key each, because a row of StudyWallQuantityRows holds a plain
// function pointer that receives only the query. The value itself comes from WallQuantityValue.
double wall_erosion_mass(SFpInfo* q) { return WallQuantityValue(PS_KEY_EROSION_MASS, q); }
double wall_erosion_depth(SFpInfo* q) { return WallQuantityValue(PS_KEY_EROSION_DEPTH, q); }
double wall_accumulation_mass(SFpInfo* q) { return WallQuantityValue(PS_KEY_ACCUMULATION_MASS, q); }
double wall_accumulation_height(SFpInfo* q) { return WallQuantityValue(PS_KEY_ACCUMULATION_HEIGHT, q); }
double wall_particle_count(SFpInfo* q) { return WallQuantityValue(PS_KEY_PARTICLE_COUNT, q); }

// Surface-parameter ids of the study's entries.
enum : int32_t {
  // The ids 170 to 174 must match the id column of StudyWallQuantityRows. Entries are searched by
  // these numbers, so a changed id has to change in both places.
  SP_EROSION_MASS = 170,
  SP_ACCUMULATION_MASS = 171,
  SP_EROSION_DEPTH = 172,
  SP_ACCUMULATION_HEIGHT = 173,
  SP_PARTICLE_COUNT = 174,
  SP_TOTAL_EROSION_MASS = 241,
  SP_TOTAL_ACCUMULATION_MASS = 242,
  SP_PARTICLE_MASS_FLOW = 243,
};

// Particle-value ids of the coordinates.
constexpr int32_t kCoordinateIds[3] = {150, 151, 152};

std::wstring wide(const std::u16string& text) { return qv::from_utf16(text); }

// The key text of a per-injection parameter.
std::wstring key_text(const GUID& key) { return qv::uuid_to_text(key); }

// The catalogue record form of a particle value.
SFparDesc particle_value_desc(const PTK_PARAMETER& row) {
  // The null third field is the evaluation function that the wall rows fill in: a particle value
  // belongs to trajectory points and is read from the study, not computed for a surface element.
  return SFparDesc{row.name, row.shortName, nullptr, row.unitKind, row.id, row.flags, row.guid, -1, -1};
}

// Compares parsed keys rather than their texts. A null or unreadable text counts as a value the
// study does not carry.
bool study_carries(const CParticleStudySolver& study, const wchar_t* guid_text) {
  GUID key;
  if (guid_text == nullptr || !qv::guid_from_string(guid_text, key)) return false;
  for (const SPsParamRange& v : study.results.values)
    if (v.key == key) return true;
  return false;
}

// The size is the number of arrays, one per injection, not the number of wall faces. 0 therefore
// means that the study holds no data of this kind, which callers use to leave the quantity out.
size_t wall_list_size(const SPsStudyResults& r, int32_t row) {
  switch (row) {
    case PS_KEY_EROSION_MASS: return r.erosion_mass.size();
    case PS_KEY_EROSION_DEPTH: return r.erosion_depth.size();
    case PS_KEY_ACCUMULATION_MASS: return r.accumulation_mass.size();
    case PS_KEY_ACCUMULATION_HEIGHT: return r.accumulation_height.size();
    case PS_KEY_PARTICLE_COUNT: return r.particle_count.size();
    default: return 0;
  }
}

// Element `face` of injection i's array of a wall list; 0 outside the
// array (a version-1 array or a face beyond the field's walls).
double wall_value(const SPsStudyResults& r, int32_t row, size_t i, size_t face) {
  // A generic lambda, so that lists with different element types share one bounds check and come
  // back as double.
  auto take = [&](const auto& list) -> double {
    if (i >= list.size() || face >= list[i].size()) return 0.0;
    return static_cast<double>(list[i][face]);
  };
  switch (row) {
    case PS_KEY_EROSION_MASS: return take(r.erosion_mass);
    case PS_KEY_EROSION_DEPTH: return take(r.erosion_depth);
    case PS_KEY_ACCUMULATION_MASS: return take(r.accumulation_mass);
    case PS_KEY_ACCUMULATION_HEIGHT: return take(r.accumulation_height);
    case PS_KEY_PARTICLE_COUNT: return take(r.particle_count);
    default: return 0.0;
  }
}

// Only the catalogue row with option -1 serves as the pattern for an entry; the injection number
// is put into the option of the new entry later.
const FPAR_DESC* surface_row(int32_t id) {
  for (const FPAR_DESC& d : SurfParamCatalogue())
    if (d.id == id && d.option == -1) return &d;
  return nullptr;
}

// Option -1 marks the total over all injections. The search first keeps a repeated call from
// adding the same total twice.
void add_total_entry(FPAR_RESULTS* entries, int32_t id) {
  if (FindSurfaceEntry(entries, id, -1) == nullptr) AddFparItem(entries, id, 1, -1);
}

void add_injection_entry(FPAR_RESULTS* entries, int32_t id, int32_t injection, const std::u16string& name) {
  const FPAR_DESC* d = surface_row(id);
  // Without an accumulate function nothing could ever be summed into the entry, so none is made.
  // An entry already present is kept as it is.
  if (d == nullptr || d->surface_accumulate == nullptr || FindSurfaceEntry(entries, id, injection) != nullptr) return;
  const std::wstring label = d->name + L" (" + wide(name) + L")";
  FPAR_ITEM item{};
  item.id = id;
  item.option = injection;
  item.query_index = -2;
  item.status = 1;
  item.side = 0;
  item.quantity = d->quantity;
  item.is_local = d->is_local;
  item.name = const_cast<wchar_t*>(label.c_str());  // copied by the append
  item.accumulate = d->surface_accumulate;
  item.finish = d->surface_finish;
  if (!fpar_results_append(entries, item)) throw std::bad_alloc();
}

// One entry kind of the study: its id, the wall list that must hold arrays,
// whether per-injection entries need two injections rather than two
// arrays, and which entries only support mode offers.
struct SEntryRule {
  int32_t id;
  int32_t list;
  bool by_injections;
  bool support_only;
};

// Each kind depends on its wall list holding at least one array. The particle mass flow has no
// list of its own and is tied to the accumulation mass, and it alone decides on per-injection
// entries by the number of injections.
constexpr SEntryRule kEntryRules[] = {
    {SP_EROSION_MASS, PS_KEY_EROSION_MASS, false, true},
    {SP_TOTAL_EROSION_MASS, PS_KEY_EROSION_MASS, false, false},
    {SP_EROSION_DEPTH, PS_KEY_EROSION_DEPTH, false, true},
    {SP_ACCUMULATION_MASS, PS_KEY_ACCUMULATION_MASS, false, true},
    {SP_TOTAL_ACCUMULATION_MASS, PS_KEY_ACCUMULATION_MASS, false, false},
    {SP_PARTICLE_MASS_FLOW, PS_KEY_ACCUMULATION_MASS, true, false},
    {SP_ACCUMULATION_HEIGHT, PS_KEY_ACCUMULATION_HEIGHT, false, true},
    {SP_PARTICLE_COUNT, PS_KEY_PARTICLE_COUNT, false, false},
};

// A face triangle in double precision with its unit normal and projection axis worked out once,
// since every path segment is tested against every triangle.
struct STriangle {
  double v[3][3];
  double normal[3];
  int dominant;
};

STriangle make_triangle(const float* t) {
  STriangle tri{};
  for (int i = 0; i < 3; ++i)
    for (int a = 0; a < 3; ++a) tri.v[i][a] = t[3 * i + a];
  // The second edge starts at vertex 1, not 0; the cross product is the same as with two edges
  // from vertex 0. The vertex order decides which way the normal points.
  double e1[3], e2[3];
  for (int a = 0; a < 3; ++a) {
    e1[a] = tri.v[1][a] - tri.v[0][a];
    e2[a] = tri.v[2][a] - tri.v[1][a];
  }
  double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length > 0.0) {
    for (double& c : n) c /= length;
  } else {
    // A triangle without area gets an arbitrary unit normal instead of a division by zero. Its
    // projected area is 0, so the three edge tests of inside_triangle cannot all be positive and
    // it is never hit.
    n[0] = 1.0, n[1] = 0.0, n[2] = 0.0;
  }
  std::memcpy(tri.normal, n, sizeof n);
  // The axis with the largest normal component is dropped for the inside test. For a unit normal
  // that component is at least about 0.577, so the projected triangle cannot collapse to a line.
  tri.dominant = 0;
  for (int a = 1; a < 3; ++a)
    if (std::fabs(n[a]) > std::fabs(n[tri.dominant])) tri.dominant = a;
  return tri;
}

double triangle_area(const float* t) {
  double e1[3], e2[3];
  for (int a = 0; a < 3; ++a) {
    // Widening to double before subtracting keeps small edges accurate when the coordinates are
    // large.
    e1[a] = double(t[3 + a]) - t[a];
    e2[a] = double(t[6 + a]) - t[a];
  }
  const double c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  return 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

// Signed distance: positive on the side the normal points to. It is a true length only because
// make_triangle normalises the normal.
double plane_distance(const STriangle& t, const double p[3]) {
  return (p[0] - t.v[0][0]) * t.normal[0] + (p[1] - t.v[0][1]) * t.normal[1] + (p[2] - t.v[0][2]) * t.normal[2];
}

bool inside_triangle(const STriangle& t, const double p[3]) {
  // The two remaining axes are taken in cyclic order, for example 2 and 0 when 1 is dropped. In
  // that order the projected triangle winds counter-clockwise exactly when the dropped normal
  // component is positive, which is why the expected sign of the edge products depends on it.
  const int d = t.dominant, a = (d + 1) % 3, b = (d + 2) % 3;
  const bool positive = t.normal[d] > 0.0;
  for (int i = 0; i < 3; ++i) {
    const double* v0 = t.v[i];
    const double* v1 = t.v[(i + 1) % 3];
    const double ea = v1[a] - v0[a], eb = v1[b] - v0[b];
    const double wa = p[a] - v0[a], wb = p[b] - v0[b];
    const double c = ea * wb - eb * wa;
    if (positive ? !(c > 0.0) : c > 0.0) return false;
  }
  return true;
}

// Whether segment (p, q) crosses the triangle.
bool segment_crosses(const STriangle& t, const double p[3], const double q[3]) {
  const double d0 = plane_distance(t, p), d1 = plane_distance(t, q);
  // A point on the plane belongs to the positive side. A path with distances -1, 0, 1 thus crosses
  // once, in its first segment, and not again in the second. Different sides also guarantee that
  // the divisor below is not 0.
  if ((d0 < 0.0) == (d1 < 0.0)) return false;
  // The fraction is measured from q back toward p. With d0 = -1 and d1 = 3 it is 0.75, and the
  // distance at x is 3 + 0.75 * (-1 - 3) = 0.
  const double f = d1 / (d1 - d0);
  const double x[3] = {q[0] + (p[0] - q[0]) * f, q[1] + (p[1] - q[1]) * f, q[2] + (p[2] - q[2]) * f};
  return inside_triangle(t, x);
}

}  // namespace

// The row order must follow the PS_KEY_* numbers: RegisterStudyParameters uses one index for the
// row, the wall list and the injection's key. A row moved on its own would pair a name with
// another quantity's data.
const SFparDesc StudyWallQuantityRows[PS_WALL_QUANTITIES] = {
    {L"Erosion Mass Rate", L"Erosion MR", wall_erosion_mass, 42, 170, 0x44080d,
     L"5E9F7B52-5437-4e0d-8DDB-ED3B20124D81", 112, 313},
    {L"Erosion Depth Rate", L"Erosion D", wall_erosion_depth, 19, 172, 0x44080d,
     L"0CE512EF-3610-420e-9099-D953C082B792", 114, 314},
    {L"Accumulation Mass Rate", L"Accum MR", wall_accumulation_mass, 42, 171, 0x44000d,
     L"A95572DE-E2A1-46dc-BE93-E9787C7F49AC", 113, 313},
    {L"Accumulation Height Rate", L"Accum H", wall_accumulation_height, 19, 173, 0x44000d,
     L"FF420912-D6FE-400c-BCEA-ADA2FAEE2846", 115, 315},
    {L"Number of particles", L"Particle N", wall_particle_count, 42, 174, 0x44000d,
     L"D736E516-2B43-4bb0-BF14-1B081BDF7369", 825, -1},
};

// ---- visualization parameters ----

void RegisterStudyParameters(CParticleStudySolver* study, CVisualizationParameters* set) {
  if (study == nullptr || set == nullptr) return;
  for (int32_t i = 0; i < PTK_ROWS; ++i) {
    const PTK_PARAMETER* row = ParticleValueRow(i);
    // Only particle values that the study's results list are offered.
    if (row == nullptr || !study_carries(*study, row->guid)) continue;
    auto* p = new CVisualizationParameter;
    p->InitFromRow(particle_value_desc(*row), false);
    set->AddFeatureParameter(p);
  }
  if (QvSupportFlag == 0) return;
  const SPsStudyResults& r = study->results;
  for (int32_t q = 0; q < PS_WALL_QUANTITIES; ++q) {
    if (wall_list_size(r, q) == 0) continue;
    const SFparDesc& row = StudyWallQuantityRows[q];
    auto* total = new CVisualizationParameter;
    total->InitFromRow(row, true);
    set->AddFeatureParameter(total);
    // With a single injection its own parameter would only repeat the total.
    if (r.injections.size() < 2) continue;
    for (size_t i = 0; i < r.injections.size(); ++i) {
      auto* p = new CVisualizationParameter;
      p->InitFromRow(row, true);
      p->m_name = std::wstring(row.name) + L"(" + wide(r.injections[i].name) + L")";
      p->m_index = static_cast<int32_t>(i);
      // The injection's own key replaces the key of the row, which the total already uses.
      // UnregisterStudyParameters finds the parameter again by this key.
      p->m_uuid = r.injections[i].keys[q];
      p->m_guidText = key_text(r.injections[i].keys[q]);
      set->AddFeatureParameter(p);
    }
  }
}

// Goes through every key that registration may have used, without repeating its tests, so a
// support flag changed in between leaves nothing behind. The study must still hold the injections
// it was registered with, since their keys are read from it here.
void UnregisterStudyParameters(CParticleStudySolver* study, CVisualizationParameters* set) {
  if (study == nullptr || set == nullptr) return;
  for (int32_t i = 0; i < PTK_ROWS; ++i)
    if (const PTK_PARAMETER* row = ParticleValueRow(i)) set->RemoveFeatureParameter(row->guid);
  for (const SFparDesc& row : StudyWallQuantityRows) set->RemoveFeatureParameter(row.guid);
  for (const SPsInjection& injection : study->results.injections)
    for (const GUID& key : injection.keys) set->RemoveFeatureParameter(key_text(key));
}

// ---- wall quantities ----

double WallQuantityValue(int32_t row, const SFpInfo* query) {
  if (query == nullptr || query->face == nullptr || row < 0 || row >= PS_WALL_QUANTITIES) return 0.0;
  const FACE_W* face = query->face;
  // The place of the face in Fw_total is its index in the per-face arrays, so a pointer from
  // outside that array must be turned away before the subtraction.
  if (!face->is_type_a() || Fw_total == nullptr || face < Fw_total || face >= Fw_total + nFw_total) return 0.0;
  const size_t f = static_cast<size_t>(face - Fw_total);
  // Held until the return, as the results are read to the end. A std::shared_mutex must not be
  // locked again by a thread that already holds it, so do not call this from code that has taken
  // StudyLock.
  std::shared_lock<std::shared_mutex> lock(StudyLock());
  const CParticleStudySolver* study = ActiveStudy();
  if (study == nullptr) return 0.0;
  const SPsStudyResults& r = study->results;
  // A component of 0 or more picks one injection, a negative one the sum. If two injections store
  // 2 and 3 for a face, component 1 gives 3 and component -1 gives 5.
  if (query->component >= 0) return wall_value(r, row, static_cast<size_t>(query->component), f);
  double sum = 0.0;
  for (size_t i = 0; i < wall_list_size(r, row); ++i) sum += wall_value(r, row, i, f);
  return sum;
}

// ---- ranges ----

int32_t GetParticleValueRange(const CParticleStudySolver* study, const std::wstring& key, double* minimum,
                              double* maximum) {
  // Both outputs are written even when nothing is found, as 0; only the return value tells a
  // missing range from a real one of 0 to 0. No lock is taken here, so the caller must keep the
  // study alive.
  double low = 0.0, high = 0.0;
  int32_t found = 0;
  GUID wanted;
  if (study != nullptr && qv::guid_from_string(key, wanted))
    for (const SPsParamRange& v : study->results.values)
      if (v.key == wanted && !v.empty) {
        low = v.min, high = v.max, found = 1;
        break;
      }
  if (minimum != nullptr) *minimum = low;
  if (maximum != nullptr) *maximum = high;
  return found;
}

// The locked form of GetParticleValueRange. Without an active study it gives 0 and a range of 0 to
// 0.
int32_t ActiveStudyValueRange(const std::wstring& key, double* minimum, double* maximum) {
  std::shared_lock<std::shared_mutex> lock(StudyLock());
  return GetParticleValueRange(ActiveStudy(), key, minimum, maximum);
}

// ---- surface parameters ----

FPAR_ITEM* FindSurfaceEntry(FPAR_RESULTS* entries, int32_t id, int32_t injection) {
  if (entries == nullptr) return nullptr;
  for (FPAR_ITEM* it = entries->begin; it != entries->end; ++it)
    if (it->id == id && it->option == injection && it->side == 0) return it;
  return nullptr;
}

// Wraps a plain value as the element an accumulate function expects. The place and the element
// live on this stack, valid only during the call. A null entry is ignored, so callers can pass a
// search result unchecked.
void AccumulateSurfaceEntry(FPAR_ITEM* entry, double value, double area, double weight) {
  if (entry == nullptr || entry->accumulate == nullptr) return;
  SFpInfo place;
  place.area = area;
  SSurfparElement element;
  element.p = &place;
  element.weight = weight;
  entry->accumulate(entry, &element, value);
}

void AddStudySurfaceEntries(CParticleStudyManager* manager, FPAR_RESULTS* entries) {
  if (manager == nullptr || entries == nullptr) return;
  std::shared_lock<std::shared_mutex> lock(StudyLock());
  const CParticleStudySolver* study = manager->active;
  if (study == nullptr) return;
  const SPsStudyResults& r = study->results;
  const bool support = QvSupportFlag != 0;
  for (const SEntryRule& rule : kEntryRules) {
    const size_t arrays = wall_list_size(r, rule.list);
    if (arrays == 0 || (rule.support_only && !support)) continue;
    add_total_entry(entries, rule.id);
    // With two injections but one accumulation array, the mass flow gets two per-injection entries
    // while the accumulation mass gets only its total.
    const bool per_injection = rule.by_injections ? r.injections.size() >= 2 : arrays >= 2;
    if (!per_injection) continue;
    for (size_t i = 0; i < r.injections.size(); ++i)
      add_injection_entry(entries, rule.id, static_cast<int32_t>(i), r.injections[i].name);
  }
}

// Tests each segment of each stored trajectory against all given triangles and adds the sums to
// the mass flow and particle count entries. The entries must exist beforehand, as made by
// AddStudySurfaceEntries; missing ones are skipped. Returns 0, with nothing added, without an
// active study or one of the three coordinates.
int32_t AddSurfaceCrossings(CParticleStudyManager* manager, FPAR_RESULTS* entries, const int32_t* face_flags,
                            int32_t face_count, const float* const* face_triangles, const int32_t* triangle_counts) {
  if (manager == nullptr) return 0;
  std::shared_lock<std::shared_mutex> lock(StudyLock());
  CParticleStudySolver* study = manager->active;
  if (study == nullptr) return 0;
  int32_t position[3];
  for (int a = 0; a < 3; ++a) {
    position[a] = study->ValuePositionById(kCoordinateIds[a]);
    if (position[a] < 0) return 0;
  }
  std::vector<STriangle> triangles;
  double area = 0.0;
  for (int32_t f = 0; f < face_count && face_triangles != nullptr && triangle_counts != nullptr; ++f) {
    // A face flagged 1 is left out of both the crossings and the area.
    if ((face_flags != nullptr && face_flags[f] == 1) || face_triangles[f] == nullptr) continue;
    for (int32_t t = 0; t < triangle_counts[f]; ++t) {
      // Nine floats per triangle, three vertices of x, y, z: triangle 2 starts at float 18.
      const float* v = face_triangles[f] + 9 * size_t(t);
      triangles.push_back(make_triangle(v));
      area += triangle_area(v);
    }
  }
  std::vector<double> xyz[3];
  std::vector<uint8_t> flags;
  const auto& injections = study->results.injections;
  for (size_t i = 0; i < injections.size(); ++i) {
    double mass = 0.0, count = 0.0;
    for (const SPsTrajectory& r : injections[i].trajectories) {
      const int32_t n = r.point_count;
      if (n < 2) continue;
      bool read = true;
      for (int a = 0; a < 3 && read; ++a) {
        xyz[a].resize(size_t(n));
        read = study->ReadValues(r, position[a], xyz[a].data());
      }
      flags.resize(size_t(n));
      // A trajectory that cannot be read in full is passed over; the others still count. The
      // buffers are reused, so testing one after a failed read would use the points of an earlier
      // path.
      if (!read || !study->ReadFlags(r.flags_offset, n, flags.data())) continue;
      for (int32_t k = 1; k < n; ++k) {
        // The flag of a segment's end point decides for the whole segment: 0 at point k leaves out
        // the way from k-1 to k.
        if (flags[size_t(k)] == 0) continue;
        const double p[3] = {xyz[0][size_t(k - 1)], xyz[1][size_t(k - 1)], xyz[2][size_t(k - 1)]};
        const double q[3] = {xyz[0][size_t(k)], xyz[1][size_t(k)], xyz[2][size_t(k)]};
        for (const STriangle& t : triangles)
          if (segment_crosses(t, p, q)) {
            // Each crossing adds the full mass flow, whichever way it goes. A path with mass flow
            // 0.02 that crosses three times adds 0.06 and a count of 3.
            mass += r.mass_flow;
            count += 1.0;
          }
      }
    }
    const int32_t index = static_cast<int32_t>(i);
    AccumulateSurfaceEntry(FindSurfaceEntry(entries, SP_PARTICLE_MASS_FLOW, index), mass, area, 1.0);
    AccumulateSurfaceEntry(FindSurfaceEntry(entries, SP_PARTICLE_MASS_FLOW, -1), mass, area, 1.0);
    AccumulateSurfaceEntry(FindSurfaceEntry(entries, SP_PARTICLE_COUNT, index), count, area, 1.0);
    AccumulateSurfaceEntry(FindSurfaceEntry(entries, SP_PARTICLE_COUNT, -1), count, area, 1.0);
  }
  return 1;
}

// ---- trajectory tables ----

PS_TRAJECTORY_TABLE* BuildTrajectoryTable(CParticleStudySolver* study, const SPsTrajectory& record) {
  // The table is handed to the caller, who must delete it. Null means no study, unreadable data or
  // not enough memory.
  if (study == nullptr) return nullptr;
  try {
    auto* table = new PS_TRAJECTORY_TABLE;
    const int32_t rows = record.point_count > 0 ? record.point_count : 0;
    table->row_count = rows;
    // The selected values come first and the field parameters after them; the column offset of the
    // fields further down relies on this order.
    table->columns = study->selected_values;
    table->columns.insert(table->columns.end(), study->selected_fields.begin(), study->selected_fields.end());
    const size_t columns = table->columns.size();
    // Values are stored column by column: row r of column c is at c * rows + r. The size is final
    // here, because the coordinate pointers taken later point into this array.
    table->values.assign(size_t(rows) * columns, 0.0);
    table->flags.assign(size_t(rows), 1);
    for (const std::u16string& value : study->selected_values) {
      size_t column = 0;
      for (size_t c = 0; c < columns; ++c)
        if (SameIdText(table->columns[c], value)) column = c;
      const int32_t j = study->ValuePosition(value);
      double* out = table->values.data() + column * size_t(rows);
      // A value the study does not carry reads as 0; one the file cannot
      // give back sound gives no table.
      if (j < 0) {
        std::fill(out, out + rows, 0.0);
      } else if (!study->ReadValues(record, j, out)) {
        delete table;
        return nullptr;
      }
    }
    if (rows > 0 && !study->ReadFlags(record.flags_offset, rows, table->flags.data())) {
      delete table;
      return nullptr;
    }
    // Field parameters are evaluated at the trajectory's points, whose coordinates are taken from
    // the table's own columns. If x, y or z is not among the selected columns, the field columns
    // stay 0.
    if (!study->selected_fields.empty()) {
      const double* coordinate[3] = {nullptr, nullptr, nullptr};
      for (int a = 0; a < 3; ++a) {
        const PTK_PARAMETER* row = FindParticleValue(kCoordinateIds[a]);
        GUID key;
        if (row == nullptr || !qv::guid_from_string(row->guid, key)) continue;
        for (size_t c = 0; c < columns; ++c) {
          GUID column_key;
          if (qv::guid_from_string(wide(table->columns[c]), column_key) && column_key == key)
            coordinate[a] = table->values.data() + c * size_t(rows);
        }
      }
      if (coordinate[0] != nullptr && coordinate[1] != nullptr && coordinate[2] != nullptr) {
        // With 100 rows, 3 selected values and 1 field, the field column starts at element 300.
        const size_t first = study->selected_values.size();
        for (size_t k = 0; k < study->selected_fields.size(); ++k)
          EvaluateFieldAtPoints(coordinate[0], coordinate[1], coordinate[2], rows, study->selected_fields[k],
                                table->values.data() + (first + k) * size_t(rows));
      }
    }
    std::memcpy(table->start, record.start, sizeof table->start);
    table->backward_stop_code = record.backward_stop_code;
    table->stop_code = record.stop_code;
    table->wall_interactions = record.wall_interactions;
    table->steps = record.steps;
    table->time = record.time;
    table->length = record.length;
    return table;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void EvaluateFieldAtPoints(const double* x, const double* y, const double* z, int32_t n, const std::u16string& key,
                           double* out) {
  if (out == nullptr || n <= 0) return;
  // Zeros are written first, so an unknown parameter, or a point where the interpolation gives no
  // value, reads as 0 without further handling.
  std::fill(out, out + n, 0.0);
  if (x == nullptr || y == nullptr || z == nullptr || VisParams == nullptr) return;
  CVisualizationParameter* p = VisParams->Lookup(wide(key), true);
  if (p == nullptr || p->m_flags[VF_PARTICLE] != 0) return;
  // The values are requested once ahead of the loop, since every interpolation below reads from
  // this parameter.
  if (!p->HasValues()) request_parameter_values(p);
  SPointParameter param;
  param.object = p;
  param.vector = p->m_vector;
  param.location = p->m_location;
  for (int32_t i = 0; i < n; ++i) {
    const double point[3] = {x[i], y[i], z[i]};
    double v[kPointValues] = {};
    if (interpolate_at_point(point, v, EVAL_PARAM, &param, 0, 0) != 1) continue;
    // A vector parameter is reduced to its magnitude to fit one column: (3, 4, 0) gives 5.
    out[i] = param.vector ? std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) : v[0];
  }
}
