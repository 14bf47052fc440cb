// Reference faces from the host triangulation. See 3d_ref_faces.h.
//
// The faces of one geometry and their triangulations are held for that
// geometry only; a face's triangles are fetched once and kept for the hole
// filling, which asks for the distance to many faces.
#include "common/mesh/3d_ref_faces.h"

#include <cmath>
#include <vector>

#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/geom_kernels.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/3d_stored_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/w_sec6.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_terminal.h"
#include "hostapi/IGeometryDB.h"
#include "platform/win/clock.h"

// Shares out the cut area of each brick among the host's reference faces. For one geometry at a
// time, the records are classified, the triangle pieces inside each brick are summed per face,
// records left without area are given to the nearest face, and the sums are normalized. The steps
// share the static Current, which holds the faces, their ids and their cached triangles until the
// geometry is released. A nonzero value here switches the hole filling to the capture's rules,
// which differ in the cut point, the distance limit and the handling of records without a match.
int32_t ref_faces_capture_rules = 0;

namespace {

const char kModule[] = "3d_ref_faces";
const char kRule[] = "/-----------------------------------------------------------/\n";
// Serves both as the distance reported for a face without usable triangles and as the upper limit
// of every measured distance.
constexpr double kFar = 1e6;

// The faces of the current geometry.
struct SGeometryFaces {
  std::vector<IModelFace*> faces;
  // Parallel to faces; an entry is -1 until collect_areas has read the id from the host.
  std::vector<int32_t> pRefFaceInds;
  std::vector<std::vector<float>> triangles;  // per face, 9 floats per triangle
  std::vector<bool> fetched;
};
SGeometryFaces Current;

void warn(const char* text, int line) {
  mesh_printf("\nTest_Name: WARNING: reference_faces_test. %s, %s(%d)\n", text, kModule, line);
}

void activate_geometry(int32_t g) { switch_mesh_geometry(g); }

// Only the first item of a brick's list takes part in this pass. The pointer leads into that list,
// so it holds only as long as the list is not changed.
RefFaceData* first_record(BRICK* brick) {
  if (brick->md == nullptr || brick->md->mr == nullptr || brick->md->mr->count <= 0) return nullptr;
  return &brick->md->mr->items[0].rf;
}

// Calls `visit` for every leaf brick with a cut list (a run on an older
// file's mesh leaves the cells its record marks alone).
template <class F>
void for_cut_bricks(F visit) {
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    if (stored_mesh_skips(b)) continue;
    if (RefFaceData* rf = first_record(b)) visit(b, rf);
  }
}

// The older file's record holds no candidates of its own for a release
// before 2004 or for another geometry than the first: such a cut starts as
// a defect and takes the faces the triangles bring.
bool stored_mesh_defect() {
  return stored_mesh_run() && (StoredMesh.release < 2004 || Geometries.current != 0);
}

// The triangles of face j, fetched on first use; at most the floats handed over.
const std::vector<float>* face_triangles(size_t j, int line) {
  // An empty triangle list is cached too, but a failed fetch is not, so the next request asks the
  // host and warns again.
  if (Current.fetched[j]) return &Current.triangles[j];
  SFaceTriangles t;
  IGeometryDB* db = rfd_geometry_db();
  if (db == nullptr || db->GetFaceTriangles(Current.faces[j], &t) != S_OK) {
    warn("/Face triangulation failed/", line);
    return nullptr;
  }
  // Limits the count to whole triangles present: a count of 5 with 40 floats leaves 4 triangles,
  // and a negative count leaves none.
  const size_t count = std::min(static_cast<size_t>(t.count < 0 ? 0 : t.count), t.triangles.size() / 9);
  t.triangles.resize(9 * count);
  Current.triangles[j] = std::move(t.triangles);
  Current.fetched[j] = true;
  return &Current.triangles[j];
}

// ---- classification ----
// The reference faces of the geometry faces whose triangles cross the
// brick's edges become the record's candidates: their number, or -1 when
// the brick has no such face.
int32_t candidate_faces(const BRICK* b, RefFaceData* rf) {
  int32_t faces[200];
  int32_t count = 0;
  get_brick_triangles(b, faces, &count);
  const CGeometryTriangles* item = GeometrySet.CurrentItem();
  if (count == 0 || item == nullptr) return -1;
  int32_t total = 0;
  // A first round adds up the room needed, because the record is sized once before the ids are
  // written into it.
  for (int32_t i = 0; i < count; ++i) total += item->m_FaceInfo[faces[i]].refFaceCount;
  if (total <= 0) return 0;
  mr_item_init(rf, total);
  // The record's own count tells whether it got the room; if not, the brick is handled as a
  // defect.
  if (rf->n != total) return -1;
  int32_t k = 0;
  for (int32_t i = 0; i < count; ++i) {
    const SFaceInfo& info = item->m_FaceInfo[faces[i]];
    for (int32_t r = 0; r < info.refFaceCount; ++r) rf->ind[k++] = item->m_RefFaceIds[info.RefFaceIndex[r]];
  }
  return total;
}


void classify() {
  mesh_printf("\tAllocating memory...");
  int32_t all = 0, good = 0, defect = 0, bad = 0, filled = 0;
  for_cut_bricks([&](BRICK* b, RefFaceData* rf) {
    ++all;
    // A record that already has entries keeps them: the area and normalizing steps pass it by.
    if (rf->n != 0) {
      rf->status = RFD_FILLED;
      ++filled;
      return;
    }
    const int32_t n = stored_mesh_defect() ? -1 : candidate_faces(b, rf);
    if (n < 0) {
      rf->status = RFD_DEFECT;
      ++defect;
    } else if (n > 0) {
      rf->status = RFD_COMPUTED;
      ++good;
    } else {
      rf->status = RFD_ABSENT;
      ++bad;
    }
  });
  mesh_printf("OK.\n");
  mesh_printf("\tFaces: All=%d, Good=%d, Defect=%d, Bad=%d, Filled=%d.\n", all, good, defect, bad, filled);
}

// ---- areas ----
void add_piece(const CTriangleBrickScanner::Item& item, int32_t face, int axis) {
  // A computed record takes area only for its candidates, and a piece of any other face is
  // dropped. Other records gain an entry for each new face they meet.
  RefFaceData* rf = stored_mesh_skips(item.brick) ? nullptr : first_record(item.brick);
  if (rf == nullptr || rf->status == RFD_FILLED) return;
  int32_t h = 0, last = -1;
  for (int32_t i = 0; i < rf->n; ++i) {
    // If a face is listed twice, the last entry receives the area.
    if (rf->ind[i] == face) {
      ++h;
      last = i;
    }
  }
  if (rf->status == RFD_COMPUTED) {
    report_assertion(h <= 1, kModule, 614, nullptr);
  } else if (h == 0 && rf->AppendEmpty()) {
    rf->ind[rf->n - 1] = face;
    last = rf->n - 1;
    h = 1;
  }
  if (last < 0) return;
  double pts[25 * 3];
  for (int p = 0; p < item.n_points; ++p)
    for (int a = 0; a < 3; ++a) pts[3 * p + a] = item.points[p][a];
  int count = item.n_points;
  // The area formula needs the points in order around the polygon, so they are sorted in the
  // projection along the given axis.
  sort_polygon_by_angle(pts, &count, axis);
  double centre[3];
  rf->ds[last] += calc_polygon_area_center(pts, count, centre);
}

int collect_areas() {
  mesh_printf("\tCollecting  areas...");
  IGeometryDB* db = rfd_geometry_db();
  CTriangleBrickScanner scanner;
  for (size_t j = 0; j < Current.faces.size(); ++j) {
    int32_t id = 0;
    int16_t valid = 0;
    // The id is stored before the face's triangles are used, since add_piece matches the record
    // entries by id and face_distance later looks faces up by it.
    if (db->GetReferenceFaceId(Current.faces[j], &id, &valid) != S_OK || valid == 0) {
      warn("/Face index failed/", 730);
      return 0;
    }
    Current.pRefFaceInds[j] = id;
    const std::vector<float>* tri = face_triangles(j, 746);
    if (tri == nullptr) return 0;
    if (tri->empty()) {
      warn("/0 triangles for face/", 766);
      // A face without triangles is only warned about, whereas a failed id or triangulation ends
      // the geometry.
      continue;
    }
    for (size_t t = 0; t + 9 <= tri->size(); t += 9) {
      if (!scanner.StartFloat(&(*tri)[t])) continue;
      double d[9], n[3];
      for (int k = 0; k < 9; ++k) d[k] = (*tri)[t + k];
      if (calc_triangle_normal(d, n) == nullptr) continue;
      int axis = 0;
      for (int a = 1; a < 3; ++a) {
        // Projecting along the largest normal component keeps the polygon from collapsing to a
        // line: a normal of (0.2, -0.9, 0.3) selects axis 1.
        if (std::fabs(n[a]) > std::fabs(n[axis])) axis = a;
      }
      while (scanner.Next()) add_piece(*scanner.current, id, axis);
    }
  }
  mesh_printf("OK.\n");
  return 1;
}

// ---- holes ----
double cut_area(const BRICK* b, const MFW& m) {
  double d[3];
  b->get_sizes(d);
  // The open areas of two opposite sides differ by the cut's projection along that axis. In a cube
  // of size 2 with side 0 at 0, side 1 at 1 and the other pairs equal, this is (4, 0, 0) and the
  // area is 4.
  const double v[3] = {(m.side[1] - m.side[0]) * d[1] * d[2], (m.side[3] - m.side[2]) * d[2] * d[0],
                       (m.side[5] - m.side[4]) * d[0] * d[1]};
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Candidates alone are not enough: a record whose areas are all zero is a hole as well.
bool is_hole(const RefFaceData& rf) {
  double sum = 0.0;
  for (int32_t i = 0; i < rf.n; ++i) sum += rf.ds[i];
  return rf.n == 0 || sum == 0.0;
}

// The nearest of the candidate faces to P; -1 when there is none (under
// the capture's rules also when none is nearer than 1e6).
int32_t nearest_face(const std::vector<int32_t>& candidates, const double p[3]) {
  int32_t best = -1;
  double best_d = kFar;
  for (int32_t f : candidates) {
    const double d = face_distance(f, p);
    // Without the capture's rules the first candidate is taken at any distance, so a list that is
    // not empty always yields an entry. Ties keep the earlier one.
    if ((best < 0 && ref_faces_capture_rules == 0) || d < best_d) {
      best = f;
      best_d = d;
    }
  }
  return best;
}

// A split neighbour contributes all eight children, not just those at the shared side, and
// children that are split again are passed over. Repeated ids stay in the list and cannot change
// which face is nearest.
std::vector<int32_t> neighbour_candidates(BRICK* brick) {
  std::vector<int32_t> out;
  for (int s = 0; s < 6; ++s) {
    BRICK* n = brick->get_neighbour(s);
    if (n == nullptr) continue;
    std::vector<BRICK*> across;
    if (n->is_leaf()) {
      across.push_back(n);
    } else {
      for (int c = 0; c < 8; ++c) across.push_back(&n->next[c]);
    }
    for (BRICK* b : across) {
      if (const RefFaceData* rf = b->is_leaf() ? first_record(b) : nullptr) {
        out.insert(out.end(), rf->ind, rf->ind + rf->n);
      }
    }
  }
  return out;
}

void fill_holes() {
  mesh_printf("\tDetecting holes...");
  int32_t holes = 0, rf_holes = 0;
  // The holes are counted before anything is changed, so the second scan is skipped when there are
  // none.
  for_cut_bricks([&](BRICK*, RefFaceData* rf) {
    if (rf->status == RFD_FILLED) return;
    holes += is_hole(*rf) ? 1 : 0;
    rf_holes += rf->n == 0 ? 1 : 0;
  });
  if (holes == 0) {
    mesh_printf("No holes. OK.\n");
    return;
  }
  mesh_printf("OK.\n\t\t%d holes.\n\t\t%d ref-faces holes.\n", holes, rf_holes);
  mesh_printf("\tConservating holes...");
  int32_t neighbour_scans = 0, full_scans = 0;
  const bool capture = ref_faces_capture_rules != 0;
  for_cut_bricks([&](BRICK* b, RefFaceData* rf) {
    if ((rf->status == RFD_FILLED && !capture) || !is_hole(*rf)) return;
    const MFW& item = b->md->mr->items[0];
    const double area = cut_area(b, item);
    double bounds[6], p[3];
    b->get_bounds(bounds);
    if (capture) {
      double centre[3];
      get_brick_center_vec(b, centre);
      plane_point_in_box(centre, item.dist, item.normal, bounds, p);
    } else {
      calc_cut_center(bounds, item.normal, item.dist, p);
    }
    // A hole with candidates stays within its own list: the nearest one gets the whole cut area
    // and the others keep zero.
    if (rf->n > 0) {
      std::vector<int32_t> own(rf->ind, rf->ind + rf->n);
      const int32_t f = nearest_face(own, p);
      for (int32_t i = 0; i < rf->n; ++i) {
        if (rf->ind[i] == f) {
          rf->ds[i] = area;
          return;
        }
      }
      if (capture) {
        report_assertion(0, kModule, 524, nullptr);
        rf->Add(-1, area);
      }
      return;
    }
    // Neighbours are tried first because a full scan measures every face of the geometry. Records
    // filled earlier in this scan already count as neighbours, so the result depends on the order
    // in which bricks are visited.
    int32_t f = nearest_face(neighbour_candidates(b), p);
    if (f >= 0) {
      ++neighbour_scans;
    } else {
      f = nearest_face(Current.pRefFaceInds, p);
      ++full_scans;
    }
    if (capture) {
      rf->Add(f, area);
      return;
    }
    // Without any face the record stays empty.
    if (!report_assertion(f >= 0, kModule, 524, nullptr) || f < 0) return;
    rf->Add(f, area);
  });
  mesh_printf("OK.\n\t\t%d neighbours scan.\n\t\t%d full scan.\n", neighbour_scans, full_scans);
}

// Each host face held in Current is released once. Afterwards Current is empty, so face_distance
// answers 1e6 until the next geometry is loaded.
void release_faces() {
  for (IModelFace* f : Current.faces) {
    if (f != nullptr) f->Release();
  }
  Current = SGeometryFaces{};
}

// Steps 2 to 7 for the active geometry; 0 on a host failure.
int collect_geometry(int32_t g) {
  IGeometryDB* db = rfd_geometry_db();
  mesh_printf("Geometry (%d):\n", g);
  SGeometryRecord record;
  if (db->GetNextGeometry(&record) != S_OK) {
    warn("/Reference faces failed/", 689);
    return 0;
  }
  Current.faces = record.referenceFaces;
  // Current has taken over the face pointers. Clearing the list first keeps them out of the
  // record's release, as they are needed until release_faces.
  record.referenceFaces.clear();
  ReleaseGeometryRecord(record);
  const size_t c = Current.faces.size();
  if (c == 0) {
    mesh_printf("\tWARNING! 0 Reference faces.\n");
    // No faces is not a failure: the records stay as they were and the run goes on.
    return 1;
  }
  if (c == 1) mesh_printf("\t1 Reference face.\n");
  else mesh_printf("\t%d Reference faces.\n", static_cast<int>(c));
  Current.pRefFaceInds.assign(c, -1);
  Current.triangles.assign(c, {});
  Current.fetched.assign(c, false);
  // The order is fixed: add_piece reads the status set here, holes show only once all areas are
  // summed, and normalizing has to include the filled holes.
  classify();
  if (!collect_areas()) return 0;
  fill_holes();
  normalize_reference_areas();
  return 1;
}

}  // namespace

// Finds the face by its id, so it needs the ids that collect_areas stores. An unknown id gives
// 1e6, and if several faces share an id only the first is measured.
double face_distance(int32_t reference_face, const double point[3]) {
  for (size_t j = 0; j < Current.faces.size(); ++j) {
    if (Current.pRefFaceInds[j] != reference_face) continue;
    const std::vector<float>* tri = face_triangles(j, 314);
    if (tri == nullptr || tri->empty()) {
      if (tri != nullptr) warn("/0 triangles for face/", 340);
      return kFar;
    }
    double best = kFar;
    for (size_t t = 0; t + 9 <= tri->size(); t += 9) {
      double d[9];
      for (int k = 0; k < 9; ++k) d[k] = (*tri)[t + k];
      best = std::fmin(best, get_point_triangle_distance(d, point));
    }
    return best;
  }
  return kFar;
}

// Works on the bricks of the active geometry and uses the cut area of the same item that holds the
// record.
void normalize_reference_areas() {
  mesh_printf("\tNormalizing areas...");
  for_cut_bricks([](BRICK* b, RefFaceData* rf) {
    if (rf->status != RFD_FILLED) rf->Normalize(cut_area(b, b->md->mr->items[0]));
  });
  mesh_printf("OK.\n");
}

int collect_reference_faces() {
  mesh_printf("\n%s", kRule);
  mesh_printf("Collecting reference faces areas...\n");
  const int64_t start = qv::clock_ms();
  IGeometryDB* db = rfd_geometry_db();
  if (db == nullptr || db->Initialize(Terminal.GetMonitor(), static_cast<int16_t>(run_mode_flag != 0)) != S_OK) {
    warn("/Reference faces failed/", 657);
    return 0;
  }
  int32_t g = 0;
  if (db->GetGeometryCount(&g) != S_OK || g <= 0) return 0;
  mesh_printf("Number of geometries: %d\n", g);
  // From two geometries on, the last one is left out: 4 gives indices 0 to 2, while 1 and 2 both
  // give index 0 alone.
  const int32_t last = g >= 2 ? g - 2 : 0;
  for (int32_t i = 0; i <= last; ++i) {
    // A run on an older file's mesh takes geometry 0 and, when the record
    // names a second geometry, the last one of the range.
    if (stored_mesh_run() && i > 0) {
      // With 5 geometries and a second one named, only indices 0 and 3 are processed.
      if (StoredMesh.geometry[1] == -1 || i < last) continue;
    }
    activate_geometry(i);
    const int ok = collect_geometry(i);
    // Released before the result is tested, so a failed geometry does not keep its host faces.
    release_faces();
    if (!ok) return 0;
  }
  const double seconds = static_cast<double>(qv::clock_ms() - start) * 0.001;
  mesh_printf("Collecting reference faces areas takes %.3f s.\n", seconds);
  mesh_printf("%s\n", kRule);
  // Geometry 0 is made active again for the code that follows.
  activate_geometry(0);
  return 1;
}

// The records' own storage goes before the array that holds them. With the count at zero, a later
// call has no records left to free.
void free_ref_faces_set(SRefFacesSet* set) {
  for (int32_t i = 0; i < set->count && set->items != nullptr; ++i) mr_item_free(&set->items[i]);
  m_free(&set->items);
  set->count = 0;
}

// The old set is freed first, so repeated calls do not pile up memory. Record i of the new set
// corresponds to record i of RefFacesData.
void make_RefFacesData_Rad() {
  free_ref_faces_set(&RefFacesData_Rad);
  const int32_t n = RefFacesData.count;
  if (n <= 0 || RefFacesData.items == nullptr) return;
  RefFacesData_Rad.items = static_cast<RefFaceData*>(
      m_calloc(static_cast<uint32_t>(n), sizeof(RefFaceData), mem__3d_ref_faces__RefFacesData_Rad));
  if (RefFacesData_Rad.items == nullptr) return;
  // Set only after the allocation has succeeded, so the count never promises records that do not
  // exist.
  RefFacesData_Rad.count = n;
  for (int32_t i = 0; i < n; ++i) RefFacesData_Rad.items[i].CopyNonzero(RefFacesData.items[i]);
}

void free_RefFacesData() {
  free_ref_faces_set(&RefFacesData);
  free_ref_faces_set(&RefFacesData_Rad);
}
