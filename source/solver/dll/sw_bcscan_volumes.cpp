// Volume sources and volume goals on the control volumes; see
// sw_bcscan_volumes.h.
#include "solver/dll/sw_bcscan_volumes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/geometry/c_triangulated_geometries.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/properties/v_solid_materials.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IHostBody.h"
#include "platform/com/safearray.h"
#include "platform/win/clock.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "platform/win/wtext.h"
#include "solver/core/loop/b_io1.h"
#include "solver/core/loop/b_main.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"

// Finds which control volumes lie inside the bodies named by volume features, keeps the overlaps
// in per-cell maps and reports how many faces or cells each feature covers. MapBodiesToCells does
// the geometric work: geometry by geometry it gathers host bodies, adds their volumes to a
// temporary per-cell array and builds the map from it. An entry carries the index of its record in
// the given body list, and that record leads to the feature numbers. For sources and goals a
// second pass turns volumes into fractions of the cell. CountFeatureCells reads the maps, so they
// must be filled first; features that count zero are entered in UnmeshedFeatures.
std::map<std::wstring, int32_t> UnmeshedFeatures;

namespace {

constexpr int32_t kSourcesMessage = 8;
constexpr int32_t kGoalsMessage = 6;

int32_t control_volume_count() { return nCV_fluid + nCV_solid; }

// The host bodies gathered for one geometry, each with the number of the
// body record it came from; one reference per body.
struct SGatheredBodies {
  std::vector<IUnknown*> bodies;
  std::vector<int32_t> records;
  // Gives back the reference that QueryInterface took for each body in Add. A copy of this struct
  // would release the same bodies twice, so it is handed on by pointer or reference.
  ~SGatheredBodies() {
    for (IUnknown* body : bodies) body->Release();
  }
  void Add(IUnknown* element, int32_t record) {
    IUnknown* body = nullptr;
    if (element == nullptr || FAILED(element->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(&body))) ||
        body == nullptr)
      return;
    // The two vectors grow together, so that bodies[i] belongs to records[i]; an element that is
    // null or no host body adds to neither.
    bodies.push_back(body);
    records.push_back(record);
  }
};

void gather_item_bodies(IGeometryDB* db, IUnknown* item, int32_t g, int32_t record, SGatheredBodies* out) {
  VARIANT answer;
  VariantInit(&answer);
  if (SUCCEEDED(db->GetItemBodies(item, g, &answer)))
    ForEachArrayUnknown(&answer, [out, record](IUnknown* element) { out->Add(element, record); });
  // Clearing the answer drops only its own references; the gathered bodies hold theirs from Add.
  VariantClear(&answer);
}

// A record with the flag takes non-fluid geometries, one without it the
// fluid; a record with a 16-bit value stands for its own item.
void gather_bodies(IGeometryDB* db, const CBodyList* list, int32_t n, int32_t g, int32_t status,
                   SGatheredBodies* out) {
  for (int32_t r = 0; r < n; ++r) {
    const CBodyList& record = list[r];
    // Flag and status are compared as yes or no: flag 1 matches status 2 as well as status 1,
    // while flag 0 matches status 0 only.
    if ((record.flag != 0) != (status != 0) || record.item == nullptr) continue;
    if (record.value == 0)
      gather_item_bodies(db, record.item, g, r, out);
    else
      out->Add(record.item, r);
  }
}

// Turns the body's per-cell fractions into volumes and adds them under the record's number.
// Returns false as soon as an entry cannot be appended; the entries made until then stay in vid,
// which the caller frees.
bool add_body_volumes(CTriangulatedBody* body, int32_t record, int32_t g, bool withDirection, VOLUME_ID** vid) {
  const int32_t nCV = control_volume_count();
  for (int32_t v = 0; v < nCV && v < body->m_volumes.count; ++v) {
    const CV* cv = CV_arr != nullptr ? CV_arr[v] : nullptr;
    const double fraction = body->m_volumes.data[v];
    // The negated comparison also rejects a fraction that is not a number. The geometry index is
    // compared with the cell's subdomain index, so a body adds volume only to cells of the
    // geometry it was gathered for.
    if (cv == nullptr || !(fraction > 0.0) || cv_subdomain_index(cv) != g) continue;
    const double own = cv->get_volume();
    // Rounding the overlap up cannot exceed the cell: with a cell volume of 2.0, a fraction of
    // 1.25 gives 2.0 and a fraction of 0.25 gives 0.5.
    if (!append_volume_entry(&vid[cv->number], record, std::min(fraction * own, own))) return false;
    const double* d = body->m_volumes_normals.data != nullptr ? body->m_volumes_normals.data[v] : nullptr;
    // The direction is summed per cell over the bodies, not kept per entry, and has unit length
    // only after normalise_directions. The slot exists by now because the append above succeeded.
    if (withDirection && d != nullptr)
      for (int k = 0; k < 3; ++k) vid[cv->number]->params[k] += d[k];
  }
  return true;
}

// The cells of geometry g inside the gathered bodies into vid; false when
// the bodies cannot be built.
bool map_geometry(const SGatheredBodies& gathered, int32_t g, bool withDirection, VOLUME_ID** vid) {
  CTriangulatedGeometries geometries;
  if (!geometries.SetBodies(gathered.bodies.data(), static_cast<int32_t>(gathered.bodies.size()))) return false;
  bool ok = true;
  for (size_t b = 0; b < geometries.bodies.size(); ++b) {
    CTriangulatedBody* body = geometries.bodies[b];
    body->keyBySubdomain = true;
    // The old ok stands last, so after one failure the remaining bodies are still constructed and
    // each still reaches ReleaseCollected, while the result stays false. The index b pairs a
    // triangulated body with its record, which needs both lists in the same order.
    ok = body->Construct(g, withDirection) && add_body_volumes(body, gathered.records[b], g, withDirection, vid) && ok;
    body->ReleaseCollected();
  }
  return ok;
}

void normalise_directions(VOLUME_ID** vid, int32_t nCV) {
  for (int32_t v = 0; v < nCV; ++v) {
    if (vid[v] == nullptr) continue;
    double* p = vid[v]->params;
    const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // A sum of (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). Directions that cancel leave a
    // zero vector, which stays zero instead of being divided by zero.
    if (length != 0.0)
      for (int k = 0; k < 3; ++k) p[k] /= length;
  }
}

bool has_entries(VOLUME_ID* const* vid, int32_t nCV) {
  for (int32_t v = 0; v < nCV; ++v)
    if (vid[v] != nullptr && vid[v]->count > 0) return true;
  return false;
}

// Passes every entry of the map to visit(cell, body record, &value) and
// rebuilds the map; false when it cannot be rebuilt.
template <class Visit>
bool rewrite_entries(CVolumeIdMap* map, Visit visit) {
  const int32_t nCV = control_volume_count();
  VOLUME_ID** records = map->ToVolumeArray(nCV);
  // Having no array is a success only when there was nothing to rewrite.
  if (records == nullptr) return nCV == 0 || map->VolumeCount() == 0;
  for (int32_t v = 0; v < nCV; ++v) {
    const CV* cv = CV_arr != nullptr ? CV_arr[v] : nullptr;
    if (records[v] == nullptr || cv == nullptr) continue;
    // The visitor gets a pointer to the value and changes it in place; the map itself sees the
    // change only through Build below. The index v picks both the record and the cell, so CV_arr
    // must be ordered by cell number.
    for (int32_t e = 0; e < records[v]->count; ++e) visit(cv, records[v]->body_id[e], &records[v]->v[e]);
  }
  const bool built = map->Build(records, nCV, false);
  free_VOLUME_ID_array(records, nCV);
  return built;
}

double cell_fraction(const CV* cv, double volume) {
  const double own = cv->get_volume();
  // A cell without volume yields 0 rather than a division by zero.
  return own > 0.0 ? volume / own : 0.0;
}

// count(feature) for every feature that the body records covering cell v
// list; only the first of each record when firstOnly.
template <class Count>
void count_covering(const CVolumeIdMap& map, const RecordArray<CBodyList>& bodies, int32_t v, bool firstOnly,
                    Count count) {
  const int32_t* ids = nullptr;
  const double* values = nullptr;
  const int32_t n = map.GetCellRange(v, &ids, &values, nullptr, false);
  // Counting goes by entry: a cell covered by two records that both list feature 3 counts twice
  // for it. With firstOnly, a record listing 3 and 5 counts for 3 alone.
  for (int32_t e = 0; e < n; ++e) {
    if (ids[e] < 0 || ids[e] >= bodies.count) continue;
    for (int32_t id : bodies[ids[e]].id) {
      count(id);
      if (firstOnly) break;
    }
  }
}

// Record `id` of the list, null outside it.
template <class Record>
Record* record_at(RecordArray<Record>& records, int32_t id) {
  return id >= 0 && id < records.count ? &records[id] : nullptr;
}

// Recounts the features that are given on volumes; the face counts are left as they are. The
// counters are cleared before the walk because the visitors only increment them.
void count_volume_cells() {
  ProjectData& data = *g_pProjectData;
  for (int32_t i = 0; i < data.volumeSources.count; ++i) data.volumeSources[i].count = 0;
  for (int32_t i = 0; i < data.porousFeatures.count; ++i) data.porousFeatures[i].cellCount = 0;
  for (int32_t i = 0; i < GoalLists[2].count; ++i) GoalLists[2][i].count = 0;
  // These counters are cleared at iteration 0 only; at other iterations they go on from the value
  // they hold.
  if (CurrentIteration == 0)
    for (int32_t i = 0; i < data.initialConditions.count; ++i) data.initialConditions[i].count = 0;
  for (int32_t v = 0; v < control_volume_count(); ++v) {
    count_covering(data.volumeSourceMap, VolumeSourceBodies, v, false,
                   [&data](int32_t id) {
                     if (CSource* source = record_at(data.volumeSources, id)) ++source->count;
                   });
    if (LoadedFileKind == 1)
      count_covering(data.initialConditionMap, InitialConditionBodies, v, true,
                     [&data](int32_t id) {
                       if (CInitialCondition* condition = record_at(data.initialConditions, id)) ++condition->count;
                     });
    count_covering(data.porousMap, PorousBodies, v, true,
                   [&data](int32_t id) {
                     if (CPorousFeature* feature = record_at(data.porousFeatures, id)) ++feature->cellCount;
                   });
    count_covering(data.volumeGoalMap, VolumeGoalBodies, v, false,
                   [](int32_t id) {
                     if (GoalDefinition* goal = record_at(GoalLists[2], id)) ++goal->count;
                   });
  }
}

void log_count(const char* format, const std::wstring& name, int32_t count, int32_t code) {
  slv_printf(format, qv::to_utf8(name).c_str(), count);
  // The name is the key, so a later feature of the same name replaces the code. Entries are only
  // added here, not cleared.
  if (count == 0) UnmeshedFeatures[name] = code;
}

template <class Record, class Count>
void log_kind(const char* format, const RecordArray<Record>& records, int32_t code, Count count) {
  // The format must take the name as a string and then the count as an integer. The count function
  // lets record types with different counters share this loop.
  for (int32_t i = 0; i < records.count; ++i) log_count(format, records[i].name, count(records[i]), code);
}

constexpr int32_t kOpeningWithoutFaces = 303;

// A condition of kind 303 without faces is logged with 0 and then counts
// one face, so that it is not taken for an unmeshed feature.
void log_boundary_conditions() {
  RecordArray<CBoundaryCondition>& list = g_pProjectData->boundaryConditions;
  for (int32_t i = 0; i < list.count; ++i) {
    CBoundaryCondition& bc = list[i];
    if (bc.bcKind == kOpeningWithoutFaces && bc.count == 0) {
      slv_printf("BC '%s' is on %d faces\n", qv::to_utf8(bc.name).c_str(), 0);
      // Set after the log line, so the log shows 0 while later readers of the count find 1.
      bc.count = 1;
      continue;
    }
    log_count("BC '%s' is on %d faces\n", bc.name, bc.count, 0);
  }
}

}  // namespace

int CountFeatureCells() {
  count_volume_cells();
  const ProjectData& data = *g_pProjectData;
  // Reads the common counter of the feature records; for initial conditions and volume sources it
  // holds cells, not faces.
  const auto faces = [](const CFeatureParams& f) { return f.count; };
  log_boundary_conditions();
  log_kind("zoom BC '%s' is on %d faces\n", data.zoomConditions, 0, faces);
  log_kind("Fan '%s' is on %d faces\n", data.fans, 10, faces);
  log_kind("Surface Source '%s' is on %d faces\n", data.surfaceSources, 9, faces);
  log_kind("Radiation BC '%s' is on %d faces\n", data.radiationConditions, 19, faces);
  log_kind("Thermal resistance BC '%s' is on %d faces\n", data.thermalResistances, 31, faces);
  log_kind("Fluid Region '%s' is on %d faces\n", data.fluidRegions, 32, faces);
  log_kind("Surface goal '%s' is on %d faces\n", GoalLists[1], 3,
           [](const GoalDefinition& g) { return g.count + g.secondCount; });
  // Uses the same test as the counting, since conditions that were not counted could otherwise be
  // logged with 0 and entered as unmeshed.
  if (LoadedFileKind == 1) log_kind("Initial Condition '%s' is in %d CVs\n", data.initialConditions, 1, faces);
  log_kind("Volume Source '%s' is in %d CVs\n", data.volumeSources, 5, faces);
  log_kind("Porous Feature '%s' is in %d CVs\n", data.porousFeatures, 12,
           [](const CPorousFeature& p) { return p.cellCount; });
  log_kind("Volume Goal '%s' is in %d CVs\n", GoalLists[2], 4, [](const GoalDefinition& g) { return g.count; });
  return 1;
}

int MapBodiesToCells(IGeometryDB** db, const CBodyList* list, int32_t n, uint32_t mask, CVolumeIdMap* map,
                     bool withDirection) {
  const int64_t start = qv::clock_ms();
  // The database is loaded on first need and stored through the caller's pointer, so later calls
  // with that pointer reuse it.
  if (*db == nullptr) *db = load_geometry_db(g_pThreadProject != nullptr ? g_pThreadProject : g_pProject);
  if (*db == nullptr || list == nullptr || n <= 0 || map == nullptr) return 0;
  int32_t geometries = 0;
  if (FAILED((*db)->GetGeometryCount(&geometries))) return 0;
  const int32_t nCV = control_volume_count();
  VOLUME_ID** vid = nullptr;
  bool ok = true;
  for (int32_t g = 0; g < geometries && ok; ++g) {
    int32_t status = 0;
    // The status is used as a bit number, hence the limit of 0 to 31: mask 5 admits statuses 0 and
    // 2. A geometry whose status cannot be read is skipped and does not fail the call.
    if (FAILED((*db)->GetGeometryStatus(g, &status)) || status < 0 || status > 31 || (mask & (1u << status)) == 0)
      continue;
    SGatheredBodies gathered;
    gather_bodies(*db, list, n, g, status, &gathered);
    if (gathered.bodies.empty() || nCV == 0) continue;
    // One zeroed array serves all geometries, and a null slot means a cell without entries. It is
    // allocated only once a geometry has bodies.
    if (vid == nullptr)
      vid = static_cast<VOLUME_ID**>(m_calloc(uint32_t(nCV) + 1, sizeof(VOLUME_ID*), mem__sw_bcscan__vid));
    ok = vid != nullptr && map_geometry(gathered, g, withDirection, vid);
  }
  slv_printf("\tAlgorithm takes %g sec\n", double(qv::clock_ms() - start) * 0.001);
  // The map is built only after every geometry succeeded, so a failure before this point leaves
  // its former content.
  if (vid != nullptr && ok) {
    if (withDirection) normalise_directions(vid, nCV);
    // No cell met: the map stays as it was.
    if (has_entries(vid, nCV)) ok = map->Build(vid, nCV, withDirection);
  }
  free_VOLUME_ID_array(vid, nCV);
  return ok ? 1 : 0;
}

int CollectVolumeSources(IGeometryDB** db) {
  RecordArray<CSource>& sources = g_pProjectData->volumeSources;
  if (DetachedRun || sources.count == 0) return 1;
  slv_printf("Collect volumetric sources...");
  TerminalMessage(kSourcesMessage);
  for (int32_t i = 0; i < sources.count; ++i) sources[i].volume = 0.0;
  CVolumeIdMap& map = g_pProjectData->volumeSourceMap;
  if (VolumeSourceBodies.count > 0 &&
      !MapBodiesToCells(db, VolumeSourceBodies.items.get(), VolumeSourceBodies.count, kVolumeFeatureStatusMask, &map,
                        false)) {
    slv_printf("failure.\n");
    return 0;
  }
  const bool rewritten = rewrite_entries(&map, [&sources](const CV* cv, int32_t body, double* value) {
    if (body >= 0 && body < VolumeSourceBodies.count)
      for (int32_t id : VolumeSourceBodies[body].id)
        if (id >= 0 && id < sources.count) sources[id].volume += *value;
    *value = cell_fraction(cv, *value);
  });
  if (!rewritten) {
    slv_printf("failure.\n");
    return 0;
  }
  slv_printf("Ok\n");
  return 1;
}

int CollectVolumeGoals(IGeometryDB** db) {
  if (DetachedRun || VolumeGoalBodies.count == 0) return 1;
  slv_printf("Collect volumetric goals...");
  TerminalMessage(kGoalsMessage);
  CVolumeIdMap& map = g_pProjectData->volumeGoalMap;
  const int mapped =
      MapBodiesToCells(db, VolumeGoalBodies.items.get(), VolumeGoalBodies.count, kVolumeFeatureStatusMask, &map, false);
  // A failed mapping skips the rewriting and is reported as a failure. Goals need no total volume,
  // only the share of each cell, held to at most 1.
  const bool rewritten = mapped && rewrite_entries(&map, [](const CV* cv, int32_t, double* value) {
    *value = std::min(cell_fraction(cv, *value), 1.0);
  });
  slv_printf(rewritten ? "Ok\n" : "failure.\n");
  return rewritten ? 1 : 0;
}
