// The surface goals on the wall faces (see sw_goalscan.h).
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "common/geometry/v_safe_arrays.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_msh_rfd_tilt.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVFeatureObject.h"
#include "platform/com/safearray.h"
#include "solver/dll/sw_goalscan.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_util.h"

CWallGoalFaces WallGoalFaces;

namespace {

const char kModule[] = "source/SOLVER/solver/sw_goalscan";
constexpr int32_t kHostMessageSurfaceGoals = 5;

// A wall face's matches while one goal face is collected.
struct SFaceHit {
  int32_t count = 0;
  double fraction = 0.0;
  double flow_fraction = 0.0;
  double heat_fraction = 0.0;
  double area_fraction = 0.0;
};

bool contains(const std::vector<int32_t>& sorted, int32_t v) {
  return std::binary_search(sorted.begin(), sorted.end(), v);
}

// The hit wall faces in order, closed by -1; false when out of memory.
bool compact_brick_info(const std::vector<SFaceHit>& hits, SGoalBrickInfo* info) {
  int32_t count = 0;
  for (const SFaceHit& h : hits) count += h.count != 0 ? 1 : 0;
  info->entries = static_cast<SGoalBrickEntry*>(
      m_calloc(static_cast<uint32_t>(count) + 1, sizeof(SGoalBrickEntry), mem__sw_goalscan__brick_info));
  if (info->entries == nullptr) {
    slv_printf("Error: can not allocate memory %s (%d)\n", kModule, __LINE__);
    return false;
  }
  int32_t k = 0;
  for (size_t f = 0; f < hits.size(); ++f)
    if (hits[f].count != 0)
      info->entries[k++] = {static_cast<int32_t>(f), hits[f].fraction, hits[f].flow_fraction, hits[f].heat_fraction,
                            hits[f].area_fraction};
  info->entries[k] = {-1, 0.0, 0.0, 0.0, 0.0};
  info->count = count;
  info->cursor = 0;
  return true;
}

// Matches of one reference-face set: each wall face on the goal's model
// faces gets the sum of their shares among its model faces that lie in
// the goal's volumes (a goal on two model faces of one wall face takes
// the face once, with both shares), and that fraction grown on a face cut
// across an edge to their own part of the cell's area (CEdgeTilt), as the
// results library takes it; and the like share of its heat among those
// that carry its conditions.
void match_set(const SRefFacesSet& set, const std::unordered_map<int32_t, int32_t>& volumeOf,
               const SWallGoalSurface& surface, const FaceCarriers& carriers, std::vector<SFaceHit>* hits) {
  hits->assign(static_cast<size_t>(std::max(set.count, 0)), SFaceHit{});
  const CEdgeTilt tilt(set);
  for (int32_t w = 0; w < set.count && set.items != nullptr; ++w) {
    const RefFaceData& ref = set.items[w];
    auto in_goal_volume = [&](int32_t k) {
      const auto v = volumeOf.find(ref.ind[k]);
      return v != volumeOf.end() && contains(surface.volumes, v->second);
    };
    const auto carried = carriers.find(w);
    auto carries = [&](int32_t k) {
      if (carried == carriers.end()) return true;
      return std::any_of(carried->second.begin(), carried->second.end(),
                         [&](const std::vector<int32_t>* faces) { return contains(*faces, ref.ind[k]); });
    };
    // Only the entries in force count: on a fluid/fluid face those of the
    // surface that parts the two fluids.
    double total = 0.0, carried_total = 0.0;
    for (int32_t k = 0; k < ref.in_force(); ++k)
      if (in_goal_volume(k)) {
        total += ref.ds[k];
        if (carries(k)) carried_total += ref.ds[k];
      }
    // Conditions whose model faces lie in other volumes only say nothing
    // of this volume's faces: area shares then.
    const bool by_carriers = carried_total > 0.0;
    auto on_goal = [&](int32_t k) { return contains(surface.faces, ref.ind[k]) && in_goal_volume(k); };
    for (int32_t k = 0; k < ref.in_force(); ++k)
      if (on_goal(k) && total > 0.0) {
        SFaceHit& hit = (*hits)[static_cast<size_t>(w)];
        ++hit.count;
        hit.fraction = ModelFaceShare(ref, volumeOf, surface.faces, surface.volumes);
        hit.area_fraction = hit.fraction * tilt.Factor(w);
        if (!by_carriers) hit.heat_fraction += ref.ds[k] / total;
        else if (carries(k)) hit.heat_fraction += ref.ds[k] / carried_total;
        hit.flow_fraction = on_goal(0) ? 1.0 : 0.0;
      }
  }
}

void free_goal_face(SGoalFace* face) {
  for (SGoalBrickInfo& info : face->info) m_free(&info.entries);
  m_free(&face->goals_table);
}

}  // namespace

FaceVolumeMap FaceVolumes(IGeometryDB* db, const SRefFacesSet& set) {
  FaceVolumeMap volumeOf;
  std::vector<int32_t> ids;
  for (int32_t w = 0; w < set.count && set.items != nullptr; ++w)
    ids.insert(ids.end(), set.items[w].ind, set.items[w].ind + set.items[w].n);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (db == nullptr || ids.empty()) return volumeOf;
  qv::Variant in, out;
  if (FAILED(MakeIntSafeArray(&ids, in.get())) || FAILED(db->GetFaceVolumeIds(in.get(), out.get()))) return volumeOf;
  const std::vector<int32_t> volumes = variant_ints(out.get());
  if (volumes.size() != ids.size()) return volumeOf;
  for (size_t k = 0; k < ids.size(); ++k) volumeOf[ids[k]] = volumes[k];
  return volumeOf;
}

double ModelFaceShare(const RefFaceData& ref, const FaceVolumeMap& volumeOf, const std::vector<int32_t>& faces,
                      const std::vector<int32_t>& volumes) {
  double on = 0.0, total = 0.0;
  // Entries set aside (on a fluid/fluid face, those of other surfaces than
  // the one that parts the fluids) are no part of the face.
  for (int32_t k = 0; k < ref.in_force(); ++k) {
    const auto v = volumeOf.find(ref.ind[k]);
    if (v == volumeOf.end() || !contains(volumes, v->second)) continue;
    total += ref.ds[k];
    if (contains(faces, ref.ind[k])) on += ref.ds[k];
  }
  return total > 0.0 ? on / total : 0.0;
}

void CWallGoalFaces::Clear() {
  for (SGoalFace& face : m_faces) free_goal_face(&face);
  m_faces.clear();
  m_volumeOf[0].clear();
  m_volumeOf[1].clear();
  m_carriers.clear();
  m_conditionFaces.clear();
}

void CWallGoalFaces::ResetCursors() {
  for (SGoalFace& face : m_faces)
    for (SGoalBrickInfo& info : face.info) info.cursor = 0;
}

void CWallGoalFaces::BuildFaceMaps(IGeometryDB* db) {
  m_volumeOf[0] = FaceVolumes(db, RefFacesData);
  m_volumeOf[1] = FaceVolumes(db, RefFacesData_Rad);
}

void CWallGoalFaces::BuildCarriers(IGeometryDB* db) {
  m_carriers.clear();
  m_conditionFaces.clear();
  if (g_pProjectData == nullptr) return;
  std::set<std::pair<const CFeatureParams*, int32_t>> unknown;
  g_pProjectData->faceConditions.ForEach([&](int32_t fid, const SFaceConditionList& list) {
    std::vector<const std::vector<int32_t>*> lists;
    for (int32_t k = 0; k < list.count; ++k) {
      const std::pair<const CFeatureParams*, int32_t> key{list.entries[k].feature, list.entries[k].index};
      auto known = m_conditionFaces.find(key);
      if (known == m_conditionFaces.end() && unknown.count(key) == 0) {
        std::vector<int32_t> faces;
        if (AttachedFeatureModelFaces(db, key.first, key.second, &faces))
          known = m_conditionFaces.emplace(key, std::move(faces)).first;
        else
          unknown.insert(key);
      }
      // A condition of unknown faces leaves the face to its area shares.
      if (known == m_conditionFaces.end()) return;
      lists.push_back(&known->second);
    }
    m_carriers.emplace(fid, std::move(lists));
  });
}

void CWallGoalFaces::CollectGoalCells(const SWallGoalSurface& surface, SGoalFace* face) {
  const SRefFacesSet* sets[2] = {&RefFacesData, &RefFacesData_Rad};
  const int lists[2] = {0, 2};
  for (int s = 0; s < 2; ++s) {
    std::vector<SFaceHit> hits;
    match_set(*sets[s], m_volumeOf[s], surface, m_carriers, &hits);
    if (!compact_brick_info(hits, &face->info[lists[s]])) return;
  }
  // The class-b faces inside a goal's volume need the cells' volume ids,
  // which the mesh does not keep: that list stays empty.
  compact_brick_info({}, &face->info[1]);
}

void CWallGoalFaces::Collect(IGeometryDB* db, const std::vector<SWallGoalSurface>& surfaces) {
  Clear();
  if (surfaces.empty()) return;
  m_faces.resize(surfaces.size());
  BuildFaceMaps(db);
  BuildCarriers(db);
  for (size_t g = 0; g < surfaces.size(); ++g) {
    SGoalFace& face = m_faces[g];
    const std::vector<int32_t>& goals = surfaces[g].goals;
    face.goals_table = static_cast<int32_t*>(m_calloc(static_cast<uint32_t>(goals.size()) + 1, sizeof(int32_t),
                                                      mem__sw_goalscan__goal_face_goals_table));
    if (face.goals_table == nullptr) {
      slv_printf("Error: can not allocate memory %s (%d)\n", kModule, __LINE__);
      Clear();
      return;
    }
    std::copy(goals.begin(), goals.end(), face.goals_table);
    face.goals_count = static_cast<int32_t>(goals.size());
    CollectGoalCells(surfaces[g], &face);
    RecordArray<GoalDefinition>& definitions = GoalLists[1];
    for (int32_t goal : goals) {
      if (goal < 0 || goal >= definitions.count) continue;
      definitions[goal].count += face.info[0].count + face.info[1].count;
      definitions[goal].secondCount += face.info[2].count;
    }
  }
  m_volumeOf[0].clear();
  m_volumeOf[1].clear();
  m_carriers.clear();
  m_conditionFaces.clear();
}

namespace {

// A goal surface on model faces: its faces, their volume ids and the goal
// it feeds (the item's identifier). 0 when the goal's object gives no id;
// -1 for a surface that is no model face.
int read_goal_surface(IGeometryDB* db, const SPrjItem& item, SWallGoalSurface* surface) {
  IQVFeatureObject* object = nullptr;
  if (item.subInterface == nullptr ||
      FAILED(item.subInterface->QueryInterface(IID_IQVFeatureObject, reinterpret_cast<void**>(&object))))
    return 1;
  int32_t id = 0;
  const HRESULT named = object->GetFeatureId(&id);
  object->Release();
  if (FAILED(named)) return 0;
  qv::Variant faces;
  int16_t found = 0;
  if (FAILED(db->GetFeatureFaces(id, faces.get(), &found)) || found == 0) return -1;
  for (int32_t face : variant_ints(faces.get())) {
    int32_t volume = 0;
    if (FAILED(db->GetFaceVolumeId(face, &volume))) continue;
    surface->faces.push_back(face);
    surface->volumes.push_back(volume);
  }
  if (surface->faces.empty()) return -1;
  std::sort(surface->faces.begin(), surface->faces.end());
  std::sort(surface->volumes.begin(), surface->volumes.end());
  surface->goals.push_back(item.identifier);
  return 1;
}

constexpr int32_t kVoidGeometry = 2;

// The faces of a virtual goal's surface, geometry by geometry (those of
// status 2 aside): the first list of each with the geometry's status as
// kind, and the second list of a geometry of status 0 with kind 2. The
// number of faces that cross any brick.
int32_t collect_virtual_goal(IGeometryDB* db, const SPrjItem& item, int32_t geometries) {
  const std::vector<int32_t> goals{item.identifier};
  int32_t crossing = 0;
  for (int32_t g = 0; g < geometries; ++g) {
    int32_t status = 0;
    if (FAILED(db->GetGeometryStatus(g, &status))) status = 0;
    if (status == kVoidGeometry) continue;
    const FaceObjectLists lists = FeatureGeometryFaces(db, item.subInterface, g);
    for (size_t list = 0; list < lists.size(); ++list)
      for (IModelFace* face : lists[list]) {
        const int32_t kind = list == 0 ? status : 2;
        const bool added = (list == 0 || status == 0) && VirtualFaceCells.Add(db, face, kind, goals);
        // A face's list holds its bricks and the closing entry.
        if (added && VirtualFaceCells[VirtualFaceCells.Count() - 1].bricks.size() > 1) ++crossing;
        face->Release();
      }
  }
  return crossing;
}

}  // namespace

int CollectSurfaceGoals(IGeometryDB* db) {
  TerminalMessage(kHostMessageSurfaceGoals);
  slv_printf("Collect Surface Goals...");
  RecordArray<GoalDefinition>& definitions = GoalLists[1];
  for (int32_t g = 0; g < definitions.count; ++g) definitions[g].count = definitions[g].secondCount = 0;
  std::vector<SWallGoalSurface> surfaces;
  std::vector<const SPrjItem*> virtualGoals;
  for (int32_t k = 0; k < SurfaceGoalSurfaces.count; ++k) {
    SWallGoalSurface surface;
    const int read = read_goal_surface(db, SurfaceGoalSurfaces[k], &surface);
    if (read == 0) return 0;
    if (read < 0) virtualGoals.push_back(&SurfaceGoalSurfaces[k]);
    else if (!surface.goals.empty()) surfaces.push_back(std::move(surface));
  }
  WallGoalFaces.Collect(db, surfaces);
  slv_printf("\nReceived %d wall face(s) and %d virtual face(s)...\n", static_cast<int>(surfaces.size()),
             static_cast<int>(virtualGoals.size()));
  VirtualFaceCells.Clear();
  int32_t geometries = 0;
  if (!virtualGoals.empty() && FAILED(db->GetGeometryCount(&geometries))) geometries = 0;
  for (size_t v = 0; v < virtualGoals.size(); ++v) {
    // A surface that crosses no cell of the mesh (outside the domain, say)
    // gives its goal nothing to evaluate: the goal stays invalid.
    if (geometries < 1 || collect_virtual_goal(db, *virtualGoals[v], geometries) == 0)
      slv_printf("ERROR: Virtual face %d has no intersections with geometries\n", static_cast<int>(v));
  }
  slv_printf(" OK\n");
  return 1;
}

void release_goal_scan() {
  VirtualFaceCells.Clear();
  WallGoalFaces.Clear();
}
