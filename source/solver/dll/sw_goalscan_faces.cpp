// The generic scan of one kind of surface feature and the assignment of a
// feature to a wall face (see sw_goalscan.h).
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IQVFeatureObject.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "solver/core/loop/b_io2.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/dll/sw_goalscan.h"
#include "solver/dll/c_ProjectStructFunc.h"

namespace {

const char kModule[] = "source/SOLVER/solver/sw_goalscan";
constexpr double kAgreeingNormal = 0.01;

// One feature of the mode while the scan runs.
struct SScanFeature {
  CFeatureParams* record = nullptr;
  int32_t position = 0;                // in the mode's item list
  std::vector<int32_t> modelFaces;     // sorted model-face ids
  std::vector<int32_t> wallFaces;      // wall faces lying on them
  std::vector<int32_t> volumes;        // sorted volume ids of the model faces (features covering parts of faces)
  double normalValue = 0.0;            // slot 9: nonzero, the wall faces' normals stand for the feature's
  bool reversed = false;               // slot 9's flag
  std::unordered_map<int32_t, std::array<double, 6>> faceData;  // slot 18's point and normal by wall face

  bool HasModelFace(int32_t id) const { return std::binary_search(modelFaces.begin(), modelFaces.end(), id); }
};

RecordArray<SPrjItem>* items_of(int32_t mode) {
  switch (mode) {
    case kScanBodyConditions: return &BoundaryConditionSurfaces;
    case kScanFansFirst: return &FanSurfacesA;
    case kScanFansSecond: return &FanSurfacesB;
    case kScanSurfaceSources: return &SurfaceSourceSurfaces;
    case kScanRadiation: return &RadiationSurfaces;
    case kScanThermalResistances: return &ThermalResistanceSurfaces;
    default: return &ZoomConditionSurfaces;
  }
}

template <class T>
CFeatureParams* record_at(RecordArray<T>& list, int32_t k) {
  return k >= 0 && k < list.count ? &list[k] : nullptr;
}

// The condition record an item names; null for an index outside its list.
CFeatureParams* record_of(int32_t mode, int32_t k) {
  ProjectData& data = *g_pProjectData;
  switch (mode) {
    case kScanBodyConditions: return record_at(data.boundaryConditions, k);
    case kScanFansFirst:
    case kScanFansSecond: return record_at(data.fans, k);
    case kScanSurfaceSources: return record_at(data.surfaceSources, k);
    case kScanRadiation: return record_at(data.radiationConditions, k);
    case kScanThermalResistances: return record_at(data.thermalResistances, k);
    default: return record_at(data.zoomConditions, k);
  }
}

template <class I>
I* query(IUnknown* object) {
  I* result = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(qv::InterfaceId<I>, reinterpret_cast<void**>(&result))))
    return nullptr;
  return result;
}

// Slot 17 and slot 10: the model faces of an item's feature; false when
// the item has no feature object or its id cannot be had.
bool feature_model_faces(IGeometryDB* db, const SPrjItem& item, std::vector<int32_t>* faces) {
  faces->clear();
  IQVFeatureObject* object = query<IQVFeatureObject>(item.subInterface);
  if (object == nullptr) return false;
  int32_t id = 0;
  const bool named = SUCCEEDED(object->GetFeatureId(&id));
  object->Release();
  if (!named) return false;
  qv::Variant list;
  int16_t found = 0;
  if (SUCCEEDED(db->GetFeatureFaces(id, list.get(), &found)) && found != 0) *faces = variant_ints(list.get());
  return true;
}

// Step 1 for one item: its record and model faces; false to skip it.
bool read_feature(IGeometryDB* db, int32_t mode, int32_t position, SScanFeature* feature) {
  const SPrjItem& item = (*items_of(mode))[position];
  feature->record = record_of(mode, item.identifier);
  if (feature->record == nullptr || !feature_model_faces(db, item, &feature->modelFaces)) return false;
  std::sort(feature->modelFaces.begin(), feature->modelFaces.end());
  feature->position = position;
  return !feature->modelFaces.empty();
}

const RefFaceData* ref_faces_of(const FACE_W& face) {
  if (RefFacesData.items == nullptr || face.fid < 0 || face.fid >= RefFacesData.count) return nullptr;
  return &RefFacesData.items[face.fid];
}

// Step 3: every feature learns the wall faces on its model faces.
void gather_wall_faces(std::vector<SScanFeature>* features) {
  for (int32_t f = 0; f < nFw_total; ++f) {
    const RefFaceData* ref = ref_faces_of(Fw_total[f]);
    if (ref == nullptr) continue;
    for (SScanFeature& feature : *features)
      for (int32_t k = 0; k < ref->n; ++k)
        if (feature.HasModelFace(ref->ind[k])) {
          feature.wallFaces.push_back(Fw_total[f].fid);
          break;
        }
  }
}

// Step 3, the feature's side: its normal mode and the point-and-normal
// record of each of its wall faces.
void read_face_data(const SPrjItem& item, SScanFeature* feature) {
  IQVFeatureObject* object = query<IQVFeatureObject>(item.subInterface);
  if (object == nullptr) return;
  int16_t reversed = 0;
  if (SUCCEEDED(object->GetNormalMode(&feature->normalValue, &reversed))) feature->reversed = reversed != 0;
  IQVFeatureSurface* surface = nullptr;
  if (SUCCEEDED(object->GetSurface(&surface)) && surface != nullptr) {
    std::vector<double> points;
    for (int32_t f : feature->wallFaces) points.insert(points.end(), Fw_total[f].crd, Fw_total[f].crd + 3);
    qv::Variant in, out;
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(points.size()));
    if (array != nullptr) {
      for (LONG i = 0; i < static_cast<LONG>(points.size()); ++i)
        SafeArrayPutElement(array, &i, &points[static_cast<size_t>(i)]);
      V_VT(in.get()) = VT_ARRAY | VT_R8;
      V_ARRAY(in.get()) = array;
      const std::vector<double> records =
          SUCCEEDED(surface->GetPointNormals(in.get(), out.get())) ? variant_doubles(out.get()) : std::vector<double>();
      for (size_t k = 0; k < feature->wallFaces.size() && 6 * k + 6 <= records.size(); ++k)
        std::copy_n(&records[6 * k], 6, feature->faceData[feature->wallFaces[k]].begin());
    }
    surface->Release();
  }
  object->Release();
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The feature's point and normal at a wall face; true when the wall face's
// own normal stands for the feature's.
bool face_data_of(const SScanFeature& feature, const FACE_W& face, double data[6]) {
  const auto found = feature.faceData.find(face.fid);
  const bool own = feature.normalValue != 0.0 || found == feature.faceData.end();
  if (own) {
    std::copy_n(face.crd, 3, data);
    std::copy_n(face.normal, 3, data + 3);
    return true;
  }
  std::copy_n(found->second.begin(), 6, data);
  if (feature.reversed)
    for (int k = 3; k < 6; ++k) data[k] = -data[k];
  return false;
}

// Drops one model face from a wall face's reference list.
void drop_model_face(RefFaceData* ref, int32_t id) {
  for (int32_t k = 0; k < ref->n; ++k)
    if (ref->ind[k] == id) {
      std::copy(ref->ind + k + 1, ref->ind + ref->n, ref->ind + k);
      std::copy(ref->ds + k + 1, ref->ds + ref->n, ref->ds + k);
      if (k >= ref->in_force()) --ref->n_aside;
      --ref->n;
      return;
    }
}

// Step 5: the feature's model faces first in the wall face's list.
void put_feature_faces_first(const SScanFeature& feature, RefFaceData* ref) {
  std::vector<std::pair<int32_t, double>> entries;
  for (int32_t k = 0; k < ref->n; ++k) entries.emplace_back(ref->ind[k], ref->ds[k]);
  std::stable_partition(entries.begin(), entries.end(),
                        [&](const std::pair<int32_t, double>& e) { return feature.HasModelFace(e.first); });
  for (int32_t k = 0; k < ref->n; ++k) ref->ind[k] = entries[static_cast<size_t>(k)].first, ref->ds[k] = entries[static_cast<size_t>(k)].second;
}

bool applies_by_face_list(int32_t mode) {
  return mode != kScanSurfaceSources && mode != kScanThermalResistances;
}

// A real wall held at a given temperature (no heat-transfer coefficient).
bool holds_wall_temperature(const CFeatureParams* record) {
  if (record->kind != RK_BOUNDARY_CONDITION) return false;
  return static_cast<const CBoundaryCondition*>(record)->HoldsWallTemperature();
}

// Features that act over the part of a wall face on their model faces:
// surface sources, contact resistances, and real walls that exchange heat
// with the outside through a heat-transfer coefficient or hold a given
// temperature. The rest take a face whole.
bool covers_part(const CFeatureParams* record) {
  if (record->kind == RK_SOURCE || record->kind == RK_THERMAL_RESISTANCE) return true;
  if (record->kind != RK_BOUNDARY_CONDITION) return false;
  const auto* bc = static_cast<const CBoundaryCondition*>(record);
  return bc->bcKind == 301 && (bc->slot50Flag != 0 || holds_wall_temperature(record));
}

// The volumes of a feature's model faces, which the share of a wall face
// on the feature is taken within.
void read_feature_volumes(const FaceVolumeMap& volumeOf, SScanFeature* feature) {
  for (int32_t id : feature->modelFaces) {
    const auto v = volumeOf.find(id);
    if (v != volumeOf.end()) feature->volumes.push_back(v->second);
  }
  std::sort(feature->volumes.begin(), feature->volumes.end());
  feature->volumes.erase(std::unique(feature->volumes.begin(), feature->volumes.end()), feature->volumes.end());
}

// The unit normals of model faces by their triangles, for the model faces
// of the wall faces cut across an edge that a surface source lies on.
class CModelFaceNormals {
 public:
  CModelFaceNormals(IGeometryDB* db, const std::vector<int32_t>& sortedIds) {
    std::vector<IModelFace*> faces;
    if (db == nullptr || sortedIds.empty() || FAILED(db->GetFaceList(&faces))) return;
    for (IModelFace* face : faces) {
      int32_t id = -1;
      int16_t valid = 0;
      SFaceTriangles record;
      if (face != nullptr && SUCCEEDED(db->GetReferenceFaceId(face, &id, &valid)) && valid != 0 &&
          std::binary_search(sortedIds.begin(), sortedIds.end(), id) && SUCCEEDED(db->GetFaceTriangles(face, &record)))
        Add(id, record);
      if (face != nullptr) face->Release();
    }
  }
  // The normal of the model face's triangle whose centre lies nearest the
  // point; false when the face's triangles are not known.
  bool At(int32_t id, const double point[3], double normal[3]) const {
    const auto found = m_triangles.find(id);
    if (found == m_triangles.end()) return false;
    double best = -1.0;
    for (const std::array<double, 6>& t : found->second) {
      const double d = (t[0] - point[0]) * (t[0] - point[0]) + (t[1] - point[1]) * (t[1] - point[1]) +
                       (t[2] - point[2]) * (t[2] - point[2]);
      if (best >= 0.0 && d >= best) continue;
      best = d;
      std::copy_n(&t[3], 3, normal);
    }
    return best >= 0.0;
  }

 private:
  // Each triangle's centre and unit normal (from its corners).
  void Add(int32_t id, const SFaceTriangles& record) {
    std::vector<std::array<double, 6>>& list = m_triangles[id];
    for (size_t t = 0; 9 * t + 9 <= record.triangles.size(); ++t) {
      const float* c = &record.triangles[9 * t];
      const double a[3] = {double(c[3]) - c[0], double(c[4]) - c[1], double(c[5]) - c[2]};
      const double b[3] = {double(c[6]) - c[0], double(c[7]) - c[1], double(c[8]) - c[2]};
      const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
      const double length = std::sqrt(dot3(n, n));
      if (!(length > 0.0)) continue;
      list.push_back({(double(c[0]) + c[3] + c[6]) / 3.0, (double(c[1]) + c[4] + c[7]) / 3.0,
                      (double(c[2]) + c[5] + c[8]) / 3.0, n[0] / length, n[1] / length, n[2] / length});
    }
  }
  std::unordered_map<int32_t, std::vector<std::array<double, 6>>> m_triangles;
};

// The model faces whose normals the features' shares need: those of the
// wall faces a feature covering parts of faces lies on that lie on more
// than one model face.
std::vector<int32_t> cut_model_faces(const std::vector<SScanFeature>& features) {
  std::vector<int32_t> ids;
  for (int32_t f = 0; f < nFw_total; ++f) {
    const RefFaceData* ref = ref_faces_of(Fw_total[f]);
    if (ref == nullptr || ref->n < 2) continue;
    const bool sourced = std::any_of(features.begin(), features.end(), [&](const SScanFeature& feature) {
      return covers_part(feature.record) &&
             std::any_of(ref->ind, ref->ind + ref->n, [&](int32_t id) { return feature.HasModelFace(id); });
    });
    if (sourced) ids.insert(ids.end(), ref->ind, ref->ind + ref->n);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// A wall face cut across an edge of a body is one plane standing for the
// model faces it lies on, each tilted from it: its area is what they
// project onto it, A = sum over k of A_k |n_k . n|. With each model face's
// part of the face r_k (its share of the reference areas), the area of the
// source's model faces inside the cell is A sum_src r_k / sum_k r_k
// |n_k . n|. The factor over the area share is kept to at most 2: a face
// across a thin edge stands for faces on both its sides, nearly
// perpendicular to it.
constexpr double kMostTilt = 2.0;

// The part of a wall face a feature covers: its share of the face on the
// feature's model faces, for a face cut across an edge grown by the tilt of
// the model faces from it (their normals unknown: untilted); the whole face
// for a feature that takes faces whole or when the faces database gave no
// volumes.
double covered_share(const FACE_W& face, const RefFaceData& ref, const FaceVolumeMap& volumeOf,
                     const SScanFeature& feature, const CModelFaceNormals& normals) {
  if (!covers_part(feature.record) || feature.volumes.empty()) return 1.0;
  const double share = ModelFaceShare(ref, volumeOf, feature.modelFaces, feature.volumes);
  // A wall held at a temperature takes its model faces' share of the face's
  // conduction to the cell, which the face's area and distance give for all
  // of them together: the share of their areas, untilted.
  if (ref.in_force() < 2 || holds_wall_temperature(feature.record)) return share;
  double total = 0.0, projected = 0.0;
  int32_t lying = 0;
  for (int32_t k = 0; k < ref.in_force(); ++k) {
    const auto v = volumeOf.find(ref.ind[k]);
    if (v == volumeOf.end() || !std::binary_search(feature.volumes.begin(), feature.volumes.end(), v->second))
      continue;
    double n[3];
    ++lying;
    total += ref.ds[k];
    projected += ref.ds[k] * (normals.At(ref.ind[k], face.crd, n) ? std::fabs(dot3(n, face.normal)) : 1.0);
  }
  // A face on one model face of the volumes is no cut across an edge.
  if (lying < 2 || !(total > 0.0)) return share;
  return share * total / std::max(projected, total / kMostTilt);
}

// Modes 3 and 5: every feature on one of the face's model faces; a source
// with the part of the face it covers.
void assign_all_matching(const FACE_W& face, int32_t mode, std::vector<SScanFeature>& features,
                         const FaceVolumeMap& volumeOf, const CModelFaceNormals& normals) {
  const RefFaceData* ref = ref_faces_of(face);
  if (ref == nullptr) return;
  for (SScanFeature& feature : features)
    for (int32_t k = 0; k < ref->n; ++k)
      if (feature.HasModelFace(ref->ind[k])) {
        double data[6];
        const bool own = face_data_of(feature, face, data);
        const double share = covered_share(face, *ref, volumeOf, feature, normals);
        AssignFaceCondition(&face, mode, feature.position, own, data, feature.record, share);
        break;
      }
}

// A face holding a condition from another calculation's results takes
// that field's state whatever else it holds, so the model faces of that
// condition stay first in its list (the goals read the flow through the
// face by them).
bool governed_by_results(const FACE_W& face, int32_t mode) {
  if (mode == kScanZoomConditions) return false;
  const SFaceConditionList* list = g_pProjectData->faceConditions.Find(face.fid);
  for (int32_t k = 0; list != nullptr && k < list->count; ++k)
    if (list->entries[k].feature != nullptr && list->entries[k].feature->kind == RK_ZOOM) return true;
  return false;
}

// Step 4 for the other modes: the highest-numbered applying feature wins;
// one numbered above 600 applies only where its normal agrees. A winner
// that covers parts of faces takes the part of the face it covers.
void assign_winner(FACE_W& face, int32_t mode, std::vector<SScanFeature>& features, const FaceVolumeMap& volumeOf,
                   const CModelFaceNormals& normals) {
  SScanFeature* winner = nullptr;
  for (SScanFeature& feature : features) {
    if (!std::binary_search(feature.wallFaces.begin(), feature.wallFaces.end(), face.fid)) continue;
    double data[6];
    face_data_of(feature, face, data);
    const bool agrees = dot3(face.normal, data + 3) > kAgreeingNormal;
    if (feature.record->index <= kDirectedConditionNumber || agrees) {
      if (winner == nullptr || feature.record->index > winner->record->index) winner = &feature;
      continue;
    }
    RefFaceData* ref = RefFacesData.items != nullptr ? &RefFacesData.items[face.fid] : nullptr;
    for (int32_t id : feature.modelFaces)
      if (ref != nullptr) drop_model_face(ref, id);
  }
  if (winner == nullptr) return;
  double data[6];
  const bool own = face_data_of(*winner, face, data) || winner->normalValue != 0.0;
  RefFaceData* ref = RefFacesData.items != nullptr && face.fid < RefFacesData.count ? &RefFacesData.items[face.fid] : nullptr;
  const double share = ref != nullptr ? covered_share(face, *ref, volumeOf, *winner, normals) : 1.0;
  if (!AssignFaceCondition(&face, mode, winner->position, own, data, winner->record, share)) return;
  if (ref != nullptr && ref->n > 1 && !(mode == kScanBodyConditions && face.is_type_b()) &&
      !governed_by_results(face, mode))
    put_feature_faces_first(*winner, ref);
}

bool takes_features(const FACE_W& face, int32_t mode) {
  if (face.is_side_of_cv0() || face.is_side_of_cv1() || !FaceAcceptsFeature(&face, mode)) return false;
  return (mode != kScanFansFirst && mode != kScanFansSecond) || face.is_fluid_to_solid();
}

}  // namespace

namespace {

// The sorted model faces of the features the project names as parting two
// fluid regions; false when it names none.
bool fluid_fluid_model_faces(IQVProject* project, IGeometryDB* db, std::vector<int32_t>* faces) {
  faces->clear();
  qv::Variant ids;
  if (project == nullptr || FAILED(project->GetFluidFluidFeatureIds(ids.get()))) return false;
  const std::vector<int32_t> features = variant_ints(ids.get());
  if (features.empty()) return false;
  for (int32_t id : features) {
    qv::Variant list;
    int16_t found = 0;
    if (FAILED(db->GetFeatureFaces(id, list.get(), &found)) || found == 0) continue;
    const std::vector<int32_t> own = variant_ints(list.get());
    faces->insert(faces->end(), own.begin(), own.end());
  }
  std::sort(faces->begin(), faces->end());
  faces->erase(std::unique(faces->begin(), faces->end()), faces->end());
  return true;
}

// Puts the entries on `faces` first, keeping the order within both parts,
// and those alone in force.
void put_in_force_first(RefFaceData* ref, const std::vector<int32_t>& faces) {
  std::vector<std::pair<int32_t, double>> entries;
  for (int32_t k = 0; k < ref->n; ++k) entries.emplace_back(ref->ind[k], ref->ds[k]);
  const auto rest = std::stable_partition(entries.begin(), entries.end(), [&](const std::pair<int32_t, double>& e) {
    return std::binary_search(faces.begin(), faces.end(), e.first);
  });
  for (int32_t k = 0; k < ref->n; ++k) {
    ref->ind[k] = entries[static_cast<size_t>(k)].first;
    ref->ds[k] = entries[static_cast<size_t>(k)].second;
  }
  ref->set_in_force(static_cast<int32_t>(rest - entries.begin()));
}

}  // namespace

int CollectFluidFluidFaces(IQVProject* project, IGeometryDB* db) {
  bool any = false;
  for (int32_t f = 0; f < nFw_total && !any; ++f) any = Fw_total[f].is_ff();
  if (!any) return 1;
  slv_printf("Collect Fluid//Fluid faces...");
  std::vector<int32_t> faces;
  if (db == nullptr || !fluid_fluid_model_faces(project, db, &faces)) {
    slv_printf("Error %s(%d): the project names no surface between the fluid regions\n", kModule, __LINE__);
    return 0;
  }
  for (int32_t f = 0; f < nFw_total; ++f) {
    if (!Fw_total[f].is_ff()) continue;
    RefFaceData* ref = RefFacesData.items != nullptr && Fw_total[f].fid >= 0 && Fw_total[f].fid < RefFacesData.count
                           ? &RefFacesData.items[Fw_total[f].fid]
                           : nullptr;
    if (ref != nullptr) put_in_force_first(ref, faces);
  }
  slv_printf("OK\n");
  return 1;
}

bool AttachedFeatureModelFaces(IGeometryDB* db, const CFeatureParams* record, int32_t position,
                               std::vector<int32_t>* faces) {
  faces->clear();
  if (db == nullptr || g_pProjectData == nullptr || record == nullptr) return false;
  // A fan's record stands in both fan lists: its faces are both sides'.
  bool found = false;
  for (int32_t mode = kScanBodyConditions; mode <= kScanZoomConditions; ++mode) {
    const RecordArray<SPrjItem>& items = *items_of(mode);
    if (position < 0 || position >= items.count || record_of(mode, items[position].identifier) != record) continue;
    std::vector<int32_t> own;
    if (!feature_model_faces(db, items[position], &own)) continue;
    faces->insert(faces->end(), own.begin(), own.end());
    found = true;
  }
  std::sort(faces->begin(), faces->end());
  faces->erase(std::unique(faces->begin(), faces->end()), faces->end());
  return found;
}

int ScanFaceFeatures(IGeometryDB* db, int32_t mode) {
  if (db == nullptr || g_pProjectData == nullptr) return 0;
  RecordArray<SPrjItem>& items = *items_of(mode);
  std::vector<SScanFeature> features;
  for (int32_t k = 0; k < items.count; ++k) {
    SScanFeature feature;
    if (read_feature(db, mode, k, &feature)) features.push_back(std::move(feature));
  }
  if (features.empty()) return 1;
  gather_wall_faces(&features);
  for (SScanFeature& feature : features)
    if (!feature.wallFaces.empty()) read_face_data(items[feature.position], &feature);
  FaceVolumeMap volumeOf;
  const bool partial = std::any_of(features.begin(), features.end(),
                                   [](const SScanFeature& feature) { return covers_part(feature.record); });
  if (partial) {
    volumeOf = FaceVolumes(db, RefFacesData);
    for (SScanFeature& feature : features)
      if (covers_part(feature.record)) read_feature_volumes(volumeOf, &feature);
  }
  const CModelFaceNormals normals(db, partial ? cut_model_faces(features) : std::vector<int32_t>());
  for (int32_t f = 0; f < nFw_total; ++f) {
    FACE_W& face = Fw_total[f];
    if (!takes_features(face, mode)) continue;
    if (applies_by_face_list(mode)) assign_winner(face, mode, features, volumeOf, normals);
    else assign_all_matching(face, mode, features, volumeOf, normals);
  }
  return 1;
}

namespace {

bool is_flow_subtype(int32_t kind) {
  return kind == 1 || kind == 2 || kind == 3 || kind == 101 || kind == 102 || kind == 103;
}

bool keeps_stored_state(int32_t kind) { return kind == 1 || kind == 2 || kind == 101 || kind == 102; }

const SUBDOMAIN* second_subdomain(const FACE_W* face) {
  return cv_valid(face->r_cv) ? face->r_cv->subdomain : nullptr;
}

bool has_extra_value(const FACE_W* face) {
  const SUBDOMAIN* sd = second_subdomain(face);
  return sd != nullptr && sd->slot_extra >= 0;
}

int32_t cell_subdom_type(const CV* cv) { return cv_valid(cv) ? cv->get_subdom_type() : -1; }

bool types_differ_with(const FACE_W* face, int32_t type) {
  const int32_t a = cell_subdom_type(face->l_cv), b = cell_subdom_type(face->r_cv);
  return a != b && (a == type || b == type);
}

bool accepts(const FACE_W* face, const CFeatureParams* record) {
  switch (record->kind) {
    case RK_BOUNDARY_CONDITION: {
      const int32_t subtype = static_cast<const CBoundaryCondition*>(record)->bcKind;
      if (subtype != 302) return face->is_type_a();
      return face->is_type_b() && types_differ_with(face, 2);
    }
    case RK_FAN: return face->is_type_a();
    case RK_ZOOM:
      return face->is_type_a() || face->is_side_of_cv0() ||
             (CHTRun != 0 && (face->is_subdom_interface() || face->is_side_of_cv1()));
    case RK_RADIATION: return (face->is_type_a() || face->is_type_b()) && types_differ_with(face, 1);
    default: return true;
  }
}

int16_t value_count(const FACE_W* face, const CFeatureParams* record) {
  switch (record->kind) {
    case RK_BOUNDARY_CONDITION: {
      const int32_t subtype = static_cast<const CBoundaryCondition*>(record)->bcKind;
      // The records carry no profile option: a real wall keeps no values
      // but, when it exchanges heat with the outside, the area it covers.
      if (subtype == 301) return covers_part(record) ? 1 : 0;
      return is_flow_subtype(subtype) && has_extra_value(face) ? 4 : 3;
    }
    case RK_FAN: return 4;
    case RK_ZOOM: {
      const SUBDOMAIN* sd = second_subdomain(face);
      const bool full = face->is_type_a() || face->is_side_of_cv0();
      return static_cast<int16_t>(full && sd != nullptr ? sd->state_size + 9 : 1);
    }
    case RK_SOURCE:
    case RK_THERMAL_RESISTANCE: return 1;
    case RK_RADIATION: return 0;
    default: return 3;
  }
}

bool list_has_source(const FACE_W* face, const CFeatureParams* record) {
  const SFaceConditionList* list = g_pProjectData->faceConditions.Find(face->fid);
  if (list == nullptr) return false;
  for (int32_t k = 0; k < list->count; ++k)
    if (list->entries[k].feature == record) return true;
  return false;
}

// A flow condition's direction and its projected area on the face.
void store_direction(const FACE_W* face, bool useFaceNormal, const double data[6], double* values, double* total) {
  const double* d = useFaceNormal ? face->normal : data + 3;
  std::copy_n(d, 3, values);
  *total += face->area * dot3(values, face->normal);
}

}  // namespace

int AssignFaceCondition(const FACE_W* face, int32_t mode, int32_t featureIndex, bool useFaceNormal,
                        const double faceData[6], CFeatureParams* record, double share) {
  if (face == nullptr || record == nullptr || !accepts(face, record)) return 0;
  if (record->kind == RK_SOURCE && list_has_source(face, record)) return 0;
  double* values = nullptr;
  const int16_t count = value_count(face, record);
  if (!g_pProjectData->faceConditions.Append(face->fid, record, static_cast<int16_t>(featureIndex), count, &values)) {
    slv_printf("Error %s(%d): face %ld takes no further condition\n", kModule, __LINE__, static_cast<long>(face->fid));
    return 0;
  }
  if (values == nullptr) return 1;
  if (record->kind == RK_BOUNDARY_CONDITION) {
    auto* bc = static_cast<CBoundaryCondition*>(record);
    if (bc->bcKind == 301) values[0] = face->area * share;
    if (count >= 3) store_direction(face, useFaceNormal, faceData, values, &bc->scanValues[0]);
    // The developed profile's axis: the faces' area-weighted centroid and
    // mean normal; a face on more model faces than one (the opening's rim
    // and the wall beside it) keeps its cell's bounds.
    if (bc->developedProfile != 0) {
      double cell[6];
      const RefFaceData* ref = ref_faces_of(*face);
      const BRICK* brick = ref != nullptr && ref->in_force() >= 2 ? face->get_brick() : nullptr;
      if (brick != nullptr) brick->get_bounds(cell);
      bc->AddProfileFace(face->crd, face->normal, face->area,
                         count >= 3 ? face->area * dot3(values, face->normal) : face->area, face->fid,
                         brick != nullptr ? cell : nullptr);
    }
    // A continued run hands the condition the state its face kept.
    if (count >= 4 && keeps_stored_state(bc->bcKind)) take_face_condition_state(face->fid, &values[3]);
  } else if (record->kind == RK_FAN) {
    store_direction(face, useFaceNormal, faceData, values, &static_cast<CFan*>(record)->faceArea);
    values[3] = mode == kScanFansSecond ? 2.0 : 1.0;
  } else if (record->kind == RK_SOURCE) {
    values[0] = face->area * share;
    static_cast<CSource*>(record)->volume += values[0];
  } else if (record->kind == RK_THERMAL_RESISTANCE) {
    // The area of the resistance's own faces that the face stands for.
    values[0] = face->area * share;
  }
  return 1;
}
