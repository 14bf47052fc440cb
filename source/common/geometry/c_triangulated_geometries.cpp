// Host bodies as closed triangle surfaces; see c_triangulated_geometries.h.
#include "common/geometry/c_triangulated_geometries.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/w_sec6.h"
#include "common/properties/v_solid_materials.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/host_thread.h"
#include "hostapi/IGeometryService.h"

namespace {

// The container whose ConstructBodies is running; the host's thread reads
// it while the worker waits in the state method.
std::atomic<CTriangulatedGeometries*> CurrentGeometries{nullptr};

}  // namespace

// The file is opened in append mode and closed again on each call, so a line is on disk before the
// next step runs. An empty path switches logging off, and a file that can't be opened is skipped
// silently.
void append_body_log(const std::string& path, const char* format, ...) {
  if (path.empty()) return;
  FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fclose(file);
}

// ------------------------------------------------------ CTriangulatedBody

body_project_fn BodyTriangleProject = nullptr;

// Geometries.count serves as the "no subdomain" answer: with 4 geometries the valid results are 0
// to 3, and 4 covers a null control volume, a number outside the mesh or an unassigned entry.
// Callers must not index Geometries with the result unchecked.
int32_t cv_subdomain_index(const CV* cv) {
  if (cv == nullptr || CV_geom == nullptr || cv->number < 0 || cv->number >= nCV_fluid + nCV_solid)
    return Geometries.count;
  const int32_t g = CV_geom[cv->number];
  return g >= 0 && g < Geometries.count ? g : Geometries.count;
}

CTriangulatedBody::CTriangulatedBody(IUnknown* body, const std::string& path) : logPath(path), hostBody(body) {}

// m_materialKey is read either as a subdomain index or as a solid material, depending on
// keyBySubdomain. The material branch dereferences cv, so cv must not be null there.
bool CTriangulatedBody::Selects(const CV* cv) const {
  return keyBySubdomain ? cv_subdomain_index(cv) == m_materialKey : cv->get_solid_material() == m_materialKey;
}

CTriangulatedBody::~CTriangulatedBody() { FreeVolumeNormals(); }

// The array holds pointers to separately allocated 3-vectors, so each vector has to go before the
// array that lists them. Entries no part ever reached are null.
void CTriangulatedBody::FreeVolumeNormals() {
  for (int32_t v = 0; v < m_volumes_normals.count; ++v) m_free(&m_volumes_normals.data[v]);
  m_volumes_normals.Release();
}

// On a worker thread the work is handed to the host's thread, where construct_body finds this body
// through CurrentGeometries and calls LoadTriangles again; that second call passes the thread test
// and does the loading. Data already present ends the call at once, so Construct can repeat it.
bool CTriangulatedBody::LoadTriangles() {
  if (m_triangles.data != nullptr) return true;
  if (BodyTriangleProject != nullptr) return LoadFrom(BodyTriangleProject());
  if (!on_host_thread()) return send_host_job(QV_JOB_CONSTRUCT_BODY);
  return LoadOnHostThread();
}

bool CTriangulatedBody::LoadOnHostThread() {
  Terminal.RemarshalMonitor();
  return LoadFrom(Terminal.GetProject());
}

// Reads the body's tessellation: 9 floats per triangle, widened in order.
bool CTriangulatedBody::LoadFrom(IQVProject* project) {
  qv::ComPtr<IGeometryService> service;
  if (project == nullptr || FAILED(project->GetGeometryService(service.out())) || !service) return false;
  qv::ComPtr<IHostTessellation> tessellation;
  const std::vector<IUnknown*> objects{hostBody};
  if (FAILED(service->Tessellate(objects, 1, tessellation.out())) || !tessellation) return false;
  int32_t n = 0;
  // Options are set before the count is asked for, and the count then sizes everything below.
  if (FAILED(tessellation->SetOptions(0, 1)) || FAILED(tessellation->GetTriangleCount(&n)) || n < 0) return false;
  // A body without triangles is a success, and m_triangles stays unallocated.
  if (n == 0) return true;
  std::vector<float> vertices, normals;
  // The vertex array is checked against the count before m_triangles is allocated, so a failure up
  // to here leaves the record empty and a later LoadTriangles tries again.
  if (FAILED(tessellation->GetTriangles(&vertices, &normals)) || vertices.size() < size_t(n) * 9) return false;
  if (!m_triangles.Alloc(n * 9, mem__c_triangulated_geometries__m_triangles)) return false;
  for (int32_t i = 0; i < n * 9; ++i) m_triangles.data[i] = vertices[size_t(i)];
  slv_printf("Body has %ld triangles\n", static_cast<long>(n));
  return true;
}

// ------------------------------------------------ CTriangulatedGeometries

void CTriangulatedGeometries::Clear() {
  for (CTriangulatedBody* body : bodies) delete body;
  bodies.clear();
}

// Bodies are appended to those already held. A body that throws is logged and left out, and the
// rest are still loaded, but the result is then false.
bool CTriangulatedGeometries::SetBodies(IUnknown* const* hostBodies, int32_t count) {
  bool ok = true;
  for (int32_t i = 0; i < count; ++i) {
    try {
      bodies.push_back(new CTriangulatedBody(hostBodies[i], logPath));
    } catch (...) {
      append_body_log(logPath, "Exception occures while setting bodies %s(%d)\n", __FILE__, __LINE__);
      ok = false;
    }
  }
  // ConstructBodies stands first so that it runs even when ok is already false.
  return ConstructBodies() && ok;
}

// Publishes this container and the index of the body in work, which is how construct_body on the
// host's thread knows what to load. Both must be set before LoadTriangles and are reset
// afterwards, so a job arriving outside this loop finds nothing to do.
bool CTriangulatedGeometries::ConstructBodies() {
  bool ok = true;
  CurrentGeometries.store(this);
  for (size_t i = 0; i < bodies.size(); ++i) {
    current = static_cast<int32_t>(i);
    try {
      // The load is the left operand, so an earlier failure doesn't stop later bodies from
      // loading.
      ok = bodies[i]->LoadTriangles() && ok;
    } catch (...) {
      append_body_log(logPath, "Exception occures while constructing bodies %s(%d)\n", __FILE__, __LINE__);
      ok = false;
    }
  }
  current = -1;
  CurrentGeometries.store(nullptr);
  return ok;
}

// Host-thread end of the job sent by LoadTriangles. It returns 0 when no ConstructBodies is
// running or the index is out of range, otherwise 1 or 0 for the load itself.
int32_t construct_body() {
  CTriangulatedGeometries* geometries = CurrentGeometries.load();
  if (geometries == nullptr) return 0;
  const int32_t i = geometries->current;
  if (i < 0 || i >= static_cast<int32_t>(geometries->bodies.size())) return 0;
  return geometries->bodies[size_t(i)]->LoadTriangles() ? 1 : 0;
}

// ---------------------------------------------------- body volume fractions

namespace {

// Machine epsilon of a double, passed as the tolerance to the vertex sort and to the w-face side
// test.
constexpr double kEpsilon = 2.220446049250313e-16;
// The barycentric window of a ray hit: a hit on a triangle's edge counts.
constexpr double kBaryLow = -1.1920929e-7;
// Because the window is slightly wider than 0 to 1, a line through a shared edge can hit both
// triangles at the same place. AxisVotesInside copes, since both hits normally carry the same
// sign.
constexpr double kBaryHigh = 1.0000001;
// The fraction formula's third, as the system writes it.
constexpr double kThird = 0.33333333333333;

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out must not overlap a or b, because its components are written while the inputs are still being
// read.
void cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Area times the distance term (first vertex - c) . normal of each polygon.
double divergence_sum(const SFaceRecord* list, const double c[3], bool highFacesOnly) {
  double s = 0.0;
  for (const SFaceRecord* r = list; r != nullptr; r = r->next) {
    // Box faces whose normal points to a low side lie in a plane through c when c is the box's low
    // corner. Their distance term is zero, so they are left out.
    if (highFacesOnly && (r->normal[0] < 0.0 || r->normal[1] < 0.0 || r->normal[2] < 0.0)) continue;
    const double d[3] = {r->points[0] - c[0], r->points[1] - c[1], r->points[2] - c[2]};
    s += PolygonArea(r->count, r->points, r->normal) * dot(d, r->normal);
  }
  return s;
}

// Moves the brick-face list behind the inner one: every piece the body
// left in a cell is a piece of its surface.
SFaceRecord* all_pieces(SBrickFaceLists* lists) {
  // Walking the address of each link lets an empty inner list be handled like any other.
  SFaceRecord** tail = &lists->inner;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = lists->brickFaces;
  // Both heads are cleared because the caller now owns the records; ReleaseWorkingArrays would
  // otherwise free them a second time.
  lists->brickFaces = nullptr;
  SFaceRecord* all = lists->inner;
  lists->inner = nullptr;
  return all;
}

}  // namespace

// Sums, for each edge not touching the first vertex, its length times its signed height from that
// vertex, which is twice a triangle's area. For a unit square the two edges give -1 and -1, so the
// area is 0.5 * 2 = 1. The signs let concave outlines cancel correctly, and the normal need not
// have unit length.
double PolygonArea(int32_t count, const double* p, const double normal[3]) {
  if (count < 3) return 0.0;
  double sum = 0.0;
  for (int32_t k = 1; k + 1 < count; ++k) {
    const double e[3] = {p[3 * k + 3] - p[3 * k], p[3 * k + 4] - p[3 * k + 1], p[3 * k + 5] - p[3 * k + 2]};
    double w[3];
    cross(normal, e, w);
    const double lw = std::sqrt(dot(w, w));
    // A zero-length edge, or one parallel to the normal, has no in-plane perpendicular and would
    // divide by zero.
    if (lw == 0.0) continue;
    const double r[3] = {p[3 * k + 3] - p[0], p[3 * k + 4] - p[1], p[3 * k + 5] - p[2]};
    sum += std::sqrt(dot(e, e)) * dot(r, w) / lw;
  }
  return 0.5 * std::fabs(sum);
}

// Returns a unit vector weighted by area, which the caller must release with m_free, or null
// without pieces or memory. Areas 3 along x and 1 along y give (0.75, 0.25, 0), then about (0.949,
// 0.316, 0). Pieces that cancel out leave a zero vector.
double* MeanNormal(const SFaceRecord* pieces) {
  if (pieces == nullptr) return nullptr;
  auto* d = static_cast<double*>(m_calloc(3, sizeof(double), mem__c_triangulated_geometries__norm));
  if (d == nullptr) return nullptr;
  double total = 0.0;
  for (const SFaceRecord* r = pieces; r != nullptr; r = r->next) {
    const double a = PolygonArea(r->count, r->points, r->normal);
    for (int k = 0; k < 3; ++k) d[k] += a * r->normal[k];
    total += a;
  }
  if (total > 0.0)
    for (int k = 0; k < 3; ++k) d[k] /= total;
  const double length = std::sqrt(dot(d, d));
  if (length != 0.0)
    for (int k = 0; k < 3; ++k) d[k] /= length;
  return d;
}

// A w-face in a side plane of the brick: the pieces lie in the brick's
// closed box, so such a face never puts a piece's vertex on its far side.
bool on_brick_side(const FACE_W* fw) {
  return fw->is_fluid_boundary_side() || fw->is_solid_boundary_side() || fw->is_bb();
}

// One vertex inside the control volume is enough. Only vertices are tested, and a vertex lying on
// a w-face counts for the volumes on both sides of it.
bool PolygonTouchesCV(const CV* cv, const SFaceRecord* pieces) {
  for (const SFaceRecord* r = pieces; r != nullptr; r = r->next) {
    for (int32_t i = 0; i < r->count; ++i) {
      bool inside = true;
      for (int f = 0; f < cv->n_fw && inside; ++f) {
        const FACE_W* fw = cv->fw[f];
        if (on_brick_side(fw)) continue;
        const int side = get_point_side_of_fw(fw, &r->points[3 * i], kEpsilon);
        // The control volume named by l_cv lies on side -1 of the w-face, and the other one on
        // side 1.
        inside = side == 0 || side == (fw->l_cv == cv ? -1 : 1);
      }
      if (inside) return true;
    }
  }
  return false;
}

void CTriangulatedBody::ReleaseCollected() {
  m_triangles.Release();
  m_volumes.Release();
  FreeVolumeNormals();
}

// On failure some arrays may already be held, so the caller must release them all, as Construct
// does.
bool CTriangulatedBody::AllocWorkingArrays(int32_t nCV, int32_t nCells, bool withNormals) {
  const int32_t n = TriangleCount();
  bool ok = m_volumes.Alloc(nCV, mem__c_triangulated_geometries__m_volumes) &&
            m_tr_matrixes.Alloc(9 * n, mem__c_triangulated_geometries__m_tr_matrixes) &&
            m_taxes.Alloc(n, mem__c_triangulated_geometries__m_taxes) &&
            m_normals.Alloc(3 * n, mem__c_triangulated_geometries__m_normals);
  m_volumes.Zero();
  if (ok && withNormals) {
    ok = m_volumes_normals.Alloc(nCV, mem__c_triangulated_geometries__m_volumes_normals);
    // The entries must start as null: AddPartToCvs allocates a vector where it finds null, and
    // FreeVolumeNormals frees each entry.
    m_volumes_normals.Zero();
  }
  if (ok) {
    // The extra element keeps the request above zero bytes when there are no cells. m_nCells is
    // set only with a valid m_pgmtr, because later loops and index checks rely on it.
    m_pgmtr = static_cast<SBrickFaceLists*>(
        m_calloc(uint32_t(nCells) + 1, sizeof(SBrickFaceLists), mem__c_triangulated_geometries__pgmtr));
    m_nCells = m_pgmtr != nullptr ? nCells : 0;
    ok = m_pgmtr != nullptr;
  }
  return ok;
}

// Also serves after a partial AllocWorkingArrays. The per-cell lists are freed first, since cells
// that ConstructCell never emptied still own their records. m_volumes and the normals stay for
// CollectVolumes to read.
void CTriangulatedBody::ReleaseWorkingArrays() {
  for (int32_t c = 0; m_pgmtr != nullptr && c < m_nCells; ++c) {
    free_face_list(&m_pgmtr[c].brickFaces);
    free_face_list(&m_pgmtr[c].inner);
  }
  m_free(&m_pgmtr);
  m_nCells = 0;
  m_tr_matrixes.Release();
  m_taxes.Release();
  m_normals.Release();
  m_free(&m_hits);
  m_hitCapacity = 0;
  hash.Free();
}

// Files the pieces of triangle t in the cells it crosses and keeps its
// barycentric rows, normal and dominant axis.
void CTriangulatedBody::FilePieces(int32_t t, void* scannerSlot) {
  auto& scanner = *static_cast<CTriangleBrickScanner*>(scannerSlot);
  const double* tri = &m_triangles.data[9 * t];
  double* rows = &m_tr_matrixes.data[9 * t];
  double* normal = &m_normals.data[3 * t];
  if (!scanner.Start(tri)) {
    // Degenerate or outside the mesh: kept for the inside test only.
    std::memset(rows, 0, 9 * sizeof(double));
    // The zero normal is what keeps such a triangle out of the ray test, which skips n[i] == 0.
    // Zero rows alone would yield b = 0, and that lies within the barycentric window.
    std::memset(normal, 0, 3 * sizeof(double));
    m_taxes.data[t] = 0;
    if (calc_triangle_normal(tri, normal) == nullptr) return;
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (std::fabs(normal[a]) > std::fabs(normal[axis])) axis = a;
    // The dominant axis is the projection that shrinks the triangle least, which keeps the
    // barycentric rows well conditioned.
    m_taxes.data[t] = int8_t(axis);
    calc_triangle_bary_coefs(tri, axis, rows);
    return;
  }
  // Room for 25 vertices, so n_points of an item must not exceed 25.
  double points[25 * 3];
  while (scanner.Next()) {
    const CTriangleBrickScanner::Item& item = *scanner.current;
    int count = item.n_points;
    std::memcpy(points, item.points, size_t(count) * 3 * sizeof(double));
    // The count is passed by address and may change, which is why it is tested only after the
    // sort.
    sort_polygon_by_angle_tol(points, &count, scanner.Axis(), kEpsilon);
    const int32_t cell = item.brick->cell;
    if (count < 3 || cell < 0 || cell >= m_nCells) continue;  // no area, or no cell
    new_face_record(item.bounds, count, points, scanner.Normal(), &m_pgmtr[cell]);
  }
  std::memcpy(rows, scanner.Matrix(), 9 * sizeof(double));
  std::memcpy(normal, scanner.Normal(), 3 * sizeof(double));
  m_taxes.data[t] = int8_t(scanner.Axis());
}

bool CTriangulatedBody::Construct(int32_t materialKey, bool withNormals) {
  LoadTriangles();
  append_body_log(logPath, "Body construction begin-------------------------\n\n");
  const int32_t nCV = nCV_fluid + nCV_solid;
  // The cell count from renumber_bricks sizes m_pgmtr, and brick->cell indexes it in both
  // FilePieces and ConstructCell, so the numbering must hold until the scan has finished.
  if (!AllocWorkingArrays(nCV, renumber_bricks(), withNormals)) {
    ReleaseWorkingArrays();
    m_volumes.Release();
    FreeVolumeNormals();
    return false;
  }
  m_materialKey = materialKey;
  {
    CTriangleBrickScanner scanner;
    for (int32_t t = 0; t < TriangleCount(); ++t) FilePieces(t, &scanner);
  }
  for (int a = 0; a < 3; ++a) hash.cellCount[a] = nBase[a];
  // The hash needs the rows and axes that FilePieces wrote for every triangle, and the scan below
  // needs the finished hash for its inside tests.
  if (TriangleCount() > 0) hash.Build(m_triangles, m_tr_matrixes.data, m_taxes.data);
  scan_mesh(&CTriangulatedBody::ConstructCell, this, SCAN_LEAVES);
  ReleaseWorkingArrays();
  append_body_log(logPath, "Body construction end-------------------------\n\n");
  return true;
}

// Turns the pieces filed in one cell into volume fractions. The pieces are chained into separate
// parts, each closed against the cell's box and measured by itself, so two bodies of surface
// crossing one cell add up.
int CTriangulatedBody::ConstructCell(BRICK* brick, void* context) {
  auto* body = static_cast<CTriangulatedBody*>(context);
  if (brick->cell < 0 || brick->cell >= body->m_nCells || brick->cv == nullptr) return 1;
  SFaceRecord* pieces = all_pieces(&body->m_pgmtr[brick->cell]);
  SFaceChains parts{nullptr, 0, 0};
  const bool chained = clist_to_array(&pieces, &parts);
  free_face_list(&pieces);  // whatever could not be chained
  double box[6];
  brick->get_bounds(box);
  // No surface in the cell means it is wholly in or wholly out, so its centre decides for all its
  // control volumes. A failed chaining also leaves no parts and must not be mistaken for this
  // case.
  if (parts.count == 0 && chained) {
    double centre[3];
    brick->get_center(centre);
    if (body->IsInside(centre)) {
      for (int16_t v = 0; v < brick->n_cv; ++v) {
        const int32_t number = brick->cv[v].number;
        // Written without asking for the material; CollectVolumes drops the volumes of other
        // materials.
        if (number >= 0 && number < body->m_volumes.count) body->m_volumes.data[number] = 1.0;
      }
    }
  }
  for (int32_t p = 0; p < parts.count; ++p) {
    SBrickFaceLists part{nullptr, parts.data[p].first};
    triangulate_face_contours(box, &part);
    const double f = body->PartVolumeFraction(box, part);
      // A null d, because normals aren't wanted or memory ran out, still lets the volume be added.
      double* d = body->m_volumes_normals.data != nullptr ? MeanNormal(part.inner) : nullptr;
    if (f > 0.0) body->AddPartToCvs(brick, part, f, d);
    m_free(&d);
    free_face_list(&part.brickFaces);
    free_face_list(&part.inner);
  }
  m_free(&parts.data);
  return 1;
}

// Adds the part's share to every control volume of the body's material
// that the part touches; a control volume never gets more than all of it.
void CTriangulatedBody::AddPartToCvs(const BRICK* brick, const SBrickFaceLists& part, double f, const double* d) {
  // f is a share of the cell and has to be rescaled to the control volume. With a cell of 8, a
  // control volume of 2 and f = 0.1 the share is 0.4; a second part with f = 0.2 adds 0.8, and the
  // sum is held at 1.
  const double cellVolume = brick->get_volume();
  for (int16_t i = 0; i < brick->n_cv; ++i) {
    const CV* cv = &brick->cv[i];
    const int32_t v = cv->number;
    if (v < 0 || v >= m_volumes.count || !Selects(cv)) continue;
    if (!PolygonTouchesCV(cv, part.inner)) continue;
    const double cvVolume = cv->get_volume();
    // Written as a negation so that NaN is turned away along with zero and negative volumes.
    if (!(cvVolume > 0.0)) continue;
    const double old = m_volumes.data[v];
    m_volumes.data[v] = std::fmin(1.0, old + std::fmin(1.0, f * cellVolume / cvVolume));
    if (d == nullptr || m_volumes_normals.data == nullptr) continue;
    double*& mean = m_volumes_normals.data[v];
    if (mean == nullptr)
      mean = static_cast<double*>(m_calloc(3, sizeof(double), mem__c_triangulated_geometries__m_volumes_normals));
    if (mean == nullptr) continue;
    // Running mean weighted by f and by the fraction held before this part, hence the copy in old.
    // For the first part old is 0 and the mean is simply d. ConstructCell passes only f > 0, so
    // the divisor can't be zero.
    for (int k = 0; k < 3; ++k) mean[k] = (f * d[k] + old * mean[k]) / (old + f);
  }
}

// By the divergence theorem the sum over a closed surface is three times the volume. For a unit
// cell filled up to x = 0.5, the cut gives 0.5 and the high y and z faces 0.5 each; 1.5 / 3 = 0.5.
// Without pieces the centre test gives 0 or 1.
double CTriangulatedBody::PartVolumeFraction(const double box[6], const SBrickFaceLists& part) const {
  const double c[3] = {box[0], box[2], box[4]};
  const double volume = (box[1] - box[0]) * (box[3] - box[2]) * (box[5] - box[4]);
  double fraction = 0.0;
  if (part.inner != nullptr) {
    const double s = divergence_sum(part.inner, c, false) + divergence_sum(part.brickFaces, c, true);
    fraction = std::fabs(s) * kThird / volume;
    if (fraction > 1.0) fraction = 1.0;
    // Zero and NaN leave here, before the log line, and the caller's f > 0 test then ignores the
    // part.
    if (!(fraction > 0.0)) return fraction;
  } else {
    const double centre[3] = {0.5 * (box[0] + box[1]), 0.5 * (box[2] + box[3]), 0.5 * (box[4] + box[5])};
    return IsInside(centre) ? 1.0 : 0.0;
  }
  append_body_log(logPath, "body=0, vol=% e\n", fraction);
  return fraction;
}

// Axis i's vote: the crossings of the line through the point along i with
// the candidate triangles, each with the side its normal faces.
bool CTriangulatedBody::AxisVotesInside(const double point[3], int i) const {
  const int32_t* first = nullptr;
  const int32_t candidates = hash.FindCell(point, i, &first);
  if (candidates <= 0 || first == nullptr) return false;
  // m_hits is scratch space that only grows, and is shared by the calls until
  // ReleaseWorkingArrays. Two doubles per candidate suffice, as a candidate gives at most one hit.
  if (candidates > m_hitCapacity) {
    void* grown = m_realloc(m_hits, uint32_t(candidates) * 2 * sizeof(double), mem__c_triangulated_geometries__buf);
    if (grown == nullptr) return false;
    m_hits = static_cast<double*>(grown);
    m_hitCapacity = candidates;
  }
  const double lo = hash.box[i][0], hi = hash.box[i][1];
  int32_t hits = 0;
  for (int32_t c = 0; c < candidates; ++c) {
    const int32_t t = first[c];
    if (t < 0 || t >= TriangleCount()) continue;
    const double* v0 = &m_triangles.data[9 * t];
    const double* n = &m_normals.data[3 * t];
    if (n[i] == 0.0) continue;  // parallel to the line
    double off = 0.0;
    for (int k = 0; k < 3; ++k)
      if (k != i) off += n[k] * (point[k] - v0[k]);
    // Solves the plane equation for coordinate i. With n = (0.6, 0.8, 0), v0 at (1, 0, 0), i = 0
    // and the point at y = 0.3, off is 0.24 and x = 1 - 0.24 / 0.6 = 0.6.
    const double x = v0[i] - off / n[i];
    // Testing hi <= lo first avoids a division by zero for a flat box; crossings beyond the hash
    // box are dropped.
    if (hi <= lo || (x - lo) / (hi - lo) < 0.0 || (x - lo) / (hi - lo) > 1.0) continue;
    double hit[3] = {point[0], point[1], point[2]};
    hit[i] = x;
    const int ax = m_taxes.data[t];
    // The two coordinates left after projecting along ax, in cyclic order: x, y for ax = 2 but z,
    // x for ax = 1. The stored rows must follow the same order.
    const double u = hit[(ax + 1) % 3], w = hit[(ax + 2) % 3];
    const double* rows = &m_tr_matrixes.data[9 * t];
    bool inside = true;
    for (int r = 0; r < 3 && inside; ++r) {
      const double b = rows[3 * r] * u + rows[3 * r + 1] * w + rows[3 * r + 2];
      inside = b > kBaryLow && b < kBaryHigh;
    }
    if (!inside) continue;
    m_hits[2 * hits] = x;
    // With outward normals, -1 marks where the line enters the body going up the axis, and 1 where
    // it leaves.
    m_hits[2 * hits + 1] = n[i] > 0.0 ? 1.0 : -1.0;
    ++hits;
  }
  if (hits == 0) return false;
  // The flat buffer is sorted as (position, sign) pairs, so a sign travels with its position; the
  // assertion guards that layout.
  auto* pairs = reinterpret_cast<std::pair<double, double>*>(m_hits);
  static_assert(sizeof(std::pair<double, double>) == 2 * sizeof(double));
  std::sort(pairs, pairs + hits, [](const auto& a, const auto& b) { return a.first < b.first; });
  const double p = point[i];
  // Below the first crossing the point is outside if that crossing is an entry, and at or above
  // the last one if that is an exit. Hits at 0 (-1) and 1 (+1) put -0.2 and 1.0 outside.
  if (p < pairs[0].first) return pairs[0].second != -1.0;
  if (p >= pairs[hits - 1].first) return pairs[hits - 1].second != 1.0;
  const auto* k = std::upper_bound(pairs, pairs + hits, p, [](double x, const auto& h) { return x < h.first; }) - 1;
  // Between two crossings only the gap from an exit to the next entry is outside. The two tests
  // above guarantee that both k and k + 1 exist.
  return !(k->second == 1.0 && (k + 1)->second == -1.0);
}

// A majority of the three axes decides, so one line that runs along an edge or finds no candidates
// can't settle the answer alone. A failed axis counts as a vote for outside.
bool CTriangulatedBody::IsInside(const double point[3]) const {
  int votes = 0;
  for (int i = 0; i < 3; ++i) votes += AxisVotesInside(point, i) ? 1 : 0;
  return votes >= 2;
}

// ------------------------------------------------- collection of volumes

namespace {

// Appends (body, volume) to a control volume's record, made on first use;
// the arrays grow by 5 entries.
}  // namespace

bool append_volume_entry(VOLUME_ID** slot, int32_t body, double volume) {
  VOLUME_ID* r = *slot;
  if (r == nullptr) {
    r = static_cast<VOLUME_ID*>(m_calloc(1, sizeof(VOLUME_ID), mem__c_triangulated_geometries__vd_vid));
    if (r == nullptr) return false;
    *slot = r;
  }
  // Room is made at counts 0, 5, 10 and so on. Each new pointer is stored at once because the old
  // block is gone after a successful realloc. The count rises only after both arrays have room, so
  // a failure leaves the earlier entries valid.
  if (r->count % 5 == 0) {
    const uint32_t room = uint32_t(r->count) + 5;
    void* ids = m_realloc(r->body_id, room * sizeof(int32_t), mem__c_triangulated_geometries__vd_body_id);
    if (ids == nullptr) return false;
    r->body_id = static_cast<int32_t*>(ids);
    void* values = m_realloc(r->v, room * sizeof(double), mem__c_triangulated_geometries__vd_v);
    if (values == nullptr) return false;
    r->v = static_cast<double*>(values);
  }
  r->body_id[r->count] = body;
  r->v[r->count] = volume;
  ++r->count;
  return true;
}

namespace {

// params arrives as the sum of direction times volume over the bodies. It leaves as a unit vector,
// or as zeros when the directions cancel.
void normalise_direction(VOLUME_ID* r) {
  double total = 0.0;
  for (int32_t e = 0; e < r->count; ++e) total += r->v[e];
  if (total > 0.0)
    for (double& p : r->params) p /= total;
  const double length = std::sqrt(dot(r->params, r->params));
  if (length != 0.0)
    for (double& p : r->params) p /= length;
}

}  // namespace

// Bodies are built, read and released one after another, so only one body's fractions are held at
// a time. A failure makes the result false, but the map is still built from what was collected.
bool CTriangulatedGeometries::CollectVolumes(CVolumeIdMap* map, int32_t materialKey, bool withNormals) {
  const int32_t nCV = nCV_fluid + nCV_solid;
  auto** records =
      static_cast<VOLUME_ID**>(m_calloc(uint32_t(nCV) + 1, sizeof(VOLUME_ID*), mem__c_triangulated_geometries__vid));
  if (records == nullptr) return false;
  bool ok = true;
  for (size_t b = 0; b < bodies.size(); ++b) {
    CTriangulatedBody& body = *bodies[b];
    ok = body.Construct(materialKey, withNormals) && ok;
    for (int32_t v = 0; v < nCV && v < body.m_volumes.count; ++v) {
      const CV* cv = CV_arr != nullptr ? CV_arr[v] : nullptr;
      const double fraction = body.m_volumes.data[v];
      if (cv == nullptr || cv->get_solid_material() != materialKey || !(fraction > 0.0)) continue;
      const double volume = fraction * cv->get_volume();
      if (!append_volume_entry(&records[v], int32_t(b), volume)) {
        ok = false;
        // Skips the direction too, since the record may not exist after a failed append.
        continue;
      }
      const double* d = body.m_volumes_normals.data != nullptr ? body.m_volumes_normals.data[v] : nullptr;
      if (withNormals && d != nullptr)
        for (int k = 0; k < 3; ++k) records[v]->params[k] += d[k] * volume;
    }
    // Must follow the reading loop, as it frees the fractions and normals along with the
    // triangles.
    body.ReleaseCollected();
  }
  for (int32_t v = 0; v < nCV && withNormals; ++v)
    if (records[v] != nullptr) normalise_direction(records[v]);
  // Build reads the records, so it comes after the directions are normalised and before the
  // records are freed.
  map->Build(records, nCV, withNormals);
  free_VOLUME_ID_array(records, nCV);
  return ok;
}
