// Surface sources on faces the faces database does not list by id: the
// faces of each geometry are triangulated and walked through the mesh, and
// every control volume of that geometry in a crossed brick takes the area of
// the source's piece in the brick (see sw_goalscan.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/geometry/c_triangulated_geometries.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/w_sec6.h"
#include "common/properties/v_solid_materials.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "hostapi/IGeometryDB.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVFeatureObject.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_global.h"
#include "solver/dll/sw_goalscan.h"

namespace {

const char kModule[] = "source/SOLVER/solver/sw_goalscan";
// Pieces below 2^-52 in area carry no heat worth an entry.
constexpr double kTinyArea = 2.220446049250313e-16;
constexpr int32_t kVoidGeometry = 2;

// One list per control volume, made on first use.
class CCellSourceLists {
 public:
  explicit CCellSourceLists(int32_t cells) : m_count(cells) {}
  CCellSourceLists(const CCellSourceLists&) = delete;
  CCellSourceLists& operator=(const CCellSourceLists&) = delete;
  ~CCellSourceLists() {
    if (m_lists != nullptr) free_VOLUME_ID_array(m_lists, m_count);
  }

  // Adds `area` to the cell's entry for `source`; false when memory runs out.
  bool Add(int32_t cell, int32_t source, double area) {
    if (cell < 0 || cell >= m_count) return true;
    if (m_lists == nullptr) {
      m_lists = static_cast<VOLUME_ID**>(
          m_calloc(static_cast<uint32_t>(m_count), sizeof(VOLUME_ID*), mem__sw_goalscan__vid));
      if (m_lists == nullptr) return false;
    }
    VOLUME_ID*& r = m_lists[cell];
    if (r == nullptr) r = static_cast<VOLUME_ID*>(m_calloc(1, sizeof(VOLUME_ID), mem__sw_goalscan__vid_brick_cv_cvid));
    if (r == nullptr) return false;
    for (int32_t e = 0; e < r->count; ++e)
      if (r->body_id[e] == source) return r->v[e] += area, true;
    const uint32_t room = static_cast<uint32_t>(r->count) + 1;
    void* ids = m_realloc(r->body_id, room * sizeof(int32_t), mem__sw_goalscan__vid_brick_cv_cvid_body_id);
    if (ids == nullptr) return false;
    r->body_id = static_cast<int32_t*>(ids);
    void* values = m_realloc(r->v, room * sizeof(double), mem__sw_goalscan__vid_brick_cv_cvid_v);
    if (values == nullptr) return false;
    r->v = static_cast<double*>(values);
    r->body_id[r->count] = source;
    r->v[r->count] = area;
    ++r->count;
    return true;
  }

  // Rebuilds `map` from the lists (empty when there are none).
  void BuildInto(CVolumeIdMap* map) const {
    map->Clear();
    if (m_lists != nullptr) map->Build(m_lists, m_count, false);
  }

 private:
  VOLUME_ID** m_lists = nullptr;
  int32_t m_count;
};

// The area of the scanner's current piece, its points ordered first.
double piece_area(const CTriangleBrickScanner& scanner) {
  const CTriangleBrickScanner::Item& item = *scanner.current;
  double points[3 * 25];
  int n = item.n_points;
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) points[3 * i + a] = item.points[i][a];
  sort_polygon_by_angle(points, &n, scanner.Axis());
  double centre[3];
  return n >= 3 ? calc_polygon_area_center(points, n, centre) : 0.0;
}

// The piece's area goes to the brick's control volumes of geometry g, split
// by their volumes should the brick hold several; the source's count and
// area total grow when any takes it. False when memory runs out.
bool take_piece(const BRICK* brick, int32_t g, double area, int32_t source, CSource* record,
                CCellSourceLists* lists) {
  double total = 0.0;
  for (int32_t c = 0; c < brick->n_cv; ++c)
    if (cv_subdomain_index(&brick->cv[c]) == g) total += brick->cv[c].get_volume();
  if (!(total > 0.0)) return true;
  for (int32_t c = 0; c < brick->n_cv; ++c) {
    const CV& cv = brick->cv[c];
    if (cv_subdomain_index(&cv) == g && !lists->Add(cv.number, source, area * cv.get_volume() / total)) return false;
  }
  ++record->count;
  record->volume += area;
  return true;
}

// Every triangle of the source's faces in geometry g, last first.
bool scan_geometry(IGeometryDB* db, const SPrjItem& item, int32_t g, CTriangleBrickScanner* scanner,
                   CCellSourceLists* lists) {
  CSource* record = &g_pProjectData->surfaceSources[item.identifier];
  bool ok = true;
  const FaceObjectLists faces = FeatureGeometryFaces(db, item.subInterface, g);
  for (IModelFace* face : faces[1]) face->Release();
  for (IModelFace* face : faces[0]) {
    const std::vector<double> triangles = ModelFaceTriangles(db, face);
    face->Release();
    for (size_t t = triangles.size() / 9; ok && t-- > 0;) {
      if (!scanner->Start(&triangles[9 * t])) continue;
      while (ok && scanner->Next()) {
        const double area = piece_area(*scanner);
        if (area >= kTinyArea) ok = take_piece(scanner->current->brick, g, area, item.identifier, record, lists);
      }
    }
  }
  return ok;
}

// -1 when the item's feature gives no id, 1 when the faces database lists
// model faces of it or the item has no feature object (nothing to walk),
// else 0.
int listed_by_database(IGeometryDB* db, const SPrjItem& item) {
  IQVFeatureObject* object = nullptr;
  if (item.subInterface == nullptr ||
      FAILED(item.subInterface->QueryInterface(IID_IQVFeatureObject, reinterpret_cast<void**>(&object))) ||
      object == nullptr)
    return 1;
  int32_t id = 0;
  const HRESULT named = object->GetFeatureId(&id);
  object->Release();
  if (FAILED(named)) return -1;
  qv::Variant faces;
  int16_t found = 0;
  if (FAILED(db->GetFeatureFaces(id, faces.get(), &found)) || found == 0) return 0;
  return variant_ints(faces.get()).empty() ? 0 : 1;
}

}  // namespace

int CollectUnlistedSurfaceSources(IGeometryDB* db) {
  ProjectData& data = *g_pProjectData;
  data.surfaceSourceMap.Clear();
  int32_t geometries = 0;
  if (FAILED(db->GetGeometryCount(&geometries))) geometries = 0;
  CCellSourceLists lists(nCV_fluid + nCV_solid);
  CTriangleBrickScanner scanner;
  for (int32_t k = 0; k < SurfaceSourceSurfaces.count; ++k) {
    const SPrjItem& item = SurfaceSourceSurfaces[k];
    const int listed = listed_by_database(db, item);
    if (listed < 0) return 0;
    if (listed > 0 || item.identifier < 0 || item.identifier >= data.surfaceSources.count) continue;
    for (int32_t g = 0; g < geometries; ++g) {
      int32_t status = 0;
      if (SUCCEEDED(db->GetGeometryStatus(g, &status)) && status == kVoidGeometry) continue;
      if (!scan_geometry(db, item, g, &scanner, &lists)) {
        slv_printf("Error: can not allocate memory %s (%d)\n", kModule, __LINE__);
        return 0;
      }
    }
  }
  lists.BuildInto(&data.surfaceSourceMap);
  return 1;
}
