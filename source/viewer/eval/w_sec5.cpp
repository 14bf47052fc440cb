#include "viewer/eval/w_sec5.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/w_sec6.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "viewer/eval/c_sld_color.h"
#include "viewer/eval/cell_clipping.h"
#include "viewer/eval/point_locate.h"
#include "viewer/eval/w_sec_lst.h"
#include "viewer/eval/probe_settings.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/c_bl_data.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/visualizationparameters.h"

CSectionBuilder SectionBuilder;

namespace {

constexpr const char* kModule = "viewer/eval/w_sec5.cpp";
constexpr double kAngleEps = 0.0011920928955078125;
constexpr int32_t kTemperatureId = 3, kFluidTemperatureId = 74, kSolidTemperatureId = 75;
// Reservations of the portion records: pieces per band, floats per isoline.
constexpr int32_t kBandPieces = 100, kIsoPoints = 600, kIsoNormals = 300;

struct F3 {
  float v[3];
};
struct F9 {
  float v[9];
};
struct F12 {
  float v[12];
};

[[noreturn]] void throw_memory(int line) { throw CPlotMemoryException{kModule, line}; }

}  // namespace

// ---------------------------------------------------------------- block lists

template <class T>
T* block_list_at(const block_list& list, int32_t i) {
  if (i < 0 || i >= list.count || list.last_block < 0) return nullptr;
  int32_t lo = 0, hi = list.last_block;
  while (lo < hi) {  // the first block whose end is beyond i
    const int32_t mid = (lo + hi) / 2;
    if (list.block_ends[mid] > i)
      hi = mid;
    else
      lo = mid + 1;
  }
  const int32_t start = lo == 0 ? 0 : list.block_ends[lo - 1];
  return &static_cast<T*>(list.blocks[lo])[i - start];
}

namespace {

// A new last element, or null when an allocation failed: the list keeps
// what it held and only the new element is lost.
template <class T>
T* block_list_append(block_list& list) {
  const int32_t c = list.count + 1;
  if (list.last_block < 0) {
    auto* ends = static_cast<int32_t*>(m_malloc(1000 * sizeof(int32_t), mem__c_arrays__indexes));
    auto* blocks = static_cast<void**>(m_malloc(1000 * sizeof(void*), mem__c_arrays__arr));
    T* block = (ends != nullptr && blocks != nullptr) ? new (std::nothrow) T[1000] : nullptr;
    if (block == nullptr) {
      m_free(&ends);
      m_free(&blocks);
      return nullptr;
    }
    ends[0] = 1000;
    blocks[0] = block;
    list.block_ends = ends;
    list.blocks = blocks;
    list.last_block = 0;
    list.count = 1;
    return block;
  }
  const int32_t last = list.last_block;
  if (c <= list.block_ends[last]) {
    const int32_t start = last == 0 ? 0 : list.block_ends[last - 1];
    list.count = c;
    return &static_cast<T*>(list.blocks[last])[c - start - 1];
  }
  const int32_t k = last + 1;
  if (k % 1000 == 0) {
    const uint32_t room = uint32_t(k / 1000 + 1) * 1000u;
    auto* ends = static_cast<int32_t*>(m_realloc(list.block_ends, room * sizeof(int32_t), mem__c_arrays__indexes));
    if (ends == nullptr) return nullptr;
    list.block_ends = ends;
    auto* blocks = static_cast<void**>(m_realloc(list.blocks, room * sizeof(void*), mem__c_arrays__arr));
    if (blocks == nullptr) return nullptr;
    list.blocks = blocks;
  }
  const int32_t size = (c & ~63) <= 64000 ? 1000 : c / 64;
  T* block = new (std::nothrow) T[size_t(size)];
  if (block == nullptr) return nullptr;
  list.blocks[k] = block;
  list.block_ends[k] = list.block_ends[last] + size;
  list.last_block = k;
  list.count = c;
  return block;
}

template <class T>
void block_list_release(block_list& list) {
  for (int32_t k = 0; k <= list.last_block; ++k) delete[] static_cast<T*>(list.blocks[k]);
  m_free(&list.block_ends);
  m_free(&list.blocks);
  list.last_block = -1;
  list.count = 0;
}

void release_polygons(block_list& list) {
  for (int32_t i = 0; i < list.count; ++i) m_free(&block_list_at<WHOLE_POLYGON>(list, i)->poly);
  block_list_release<WHOLE_POLYGON>(list);
}

// Drops the last element of a list; a block that empties is freed.
template <class T>
void block_list_drop_last(block_list& list) {
  if (list.count <= 0) return;
  if constexpr (std::is_same_v<T, SECTION_TRIANGLE>) block_list_at<T>(list, list.count - 1)->Reset();
  --list.count;
  if (list.count == 0) {
    block_list_release<T>(list);
    return;
  }
  if (list.last_block > 0 && list.count <= list.block_ends[list.last_block - 1]) {
    delete[] static_cast<T*>(list.blocks[list.last_block]);
    --list.last_block;
  }
}

void empty_list(block_list& list) { list = block_list{0, nullptr, nullptr, -1, 0, 0}; }

void portion_init(SECTION_PORTION& r) {
  std::memset(&r, 0, sizeof r);
  empty_list(r.whole_triangles);
  empty_list(r.whole_triangle_normals);
  empty_list(r.whole_quads);
  empty_list(r.whole_quad_normals);
  empty_list(r.whole_polygons);
  empty_list(r.whole_polygon_normals);
}

void array_free(c_array& a) {
  m_free(&a.items);
  a.count = 0;
  a.allocated = 0;
}

void portion_clear(SECTION_PORTION& r) {
  array_free(r.quad_normals);
  array_free(r.quads);
  array_free(r.triangle_normals);
  array_free(r.triangles);
  block_list_release<F9>(r.whole_triangles);
  block_list_release<F3>(r.whole_triangle_normals);
  block_list_release<F12>(r.whole_quads);
  block_list_release<F3>(r.whole_quad_normals);
  release_polygons(r.whole_polygons);
  block_list_release<F3>(r.whole_polygon_normals);
}

void isoline_clear(ISOLINE_PORTION& r) {
  array_free(r.segment_normals);
  array_free(r.points);
  array_free(r.label_positions);
  array_free(r.label_segments);
}

// Room for n elements of `width` bytes: 1, or 0 with the array emptied and
// its buffer freed.
int32_t array_reserve(c_array& a, int32_t n, uint32_t width) {
  if (n <= a.allocated) return 1;
  void* grown = m_realloc(a.items, uint32_t(n) * width, mem__c_arrays__arr);
  if (grown == nullptr) {
    array_free(a);
    return 0;
  }
  a.items = grown;
  a.allocated = n;
  return 1;
}

SECTION_PORTION* new_band_records(int32_t n) {
  auto* records = new (std::nothrow) SECTION_PORTION[size_t(n)];
  if (records == nullptr) return nullptr;
  for (int32_t i = 0; i < n; ++i) portion_init(records[i]);
  return records;
}

void delete_band_records(SECTION_PORTION*& records, int32_t n) {
  if (records == nullptr) return;
  for (int32_t i = 0; i < n; ++i) portion_clear(records[i]);
  delete[] records;
  records = nullptr;
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The angular order of a polygon about its centroid in the plane normal to
// `axis`; coincident angles collapse; the centroid goes to [n] for n > 3.
void order_polygon(double* p, int32_t* count, int32_t axis) {
  const int32_t n = *count;
  if (n < 3) return;
  double c[3] = {0, 0, 0};
  for (int32_t i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) c[a] += p[3 * i + a] / n;
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  double angle[kSectionPolygonMax];
  for (int32_t i = 0; i < n; ++i) angle[i] = std::atan2(p[3 * i + v] - c[v], p[3 * i + u] - c[u]);
  for (int32_t i = 0; i < n; ++i) {
    int32_t s = i;
    for (int32_t j = i + 1; j < n; ++j)
      if (angle[j] < angle[s]) s = j;
    if (s == i) continue;
    std::swap(angle[i], angle[s]);
    for (int a = 0; a < 3; ++a) std::swap(p[3 * i + a], p[3 * s + a]);
  }
  int32_t m = n;
  if (angle[0] + 2 * M_PI - angle[m - 1] < kAngleEps) --m;
  int32_t kept = 1;
  for (int32_t i = 1; i < m; ++i) {
    if (!(angle[i] - angle[kept - 1] > kAngleEps)) continue;
    angle[kept] = angle[i];
    std::memmove(p + 3 * kept, p + 3 * i, 3 * sizeof(double));
    ++kept;
  }
  *count = kept;
  if (kept > 3) {
    double d[3] = {0, 0, 0};
    for (int32_t i = 0; i < kept; ++i)
      for (int a = 0; a < 3; ++a) d[a] += p[3 * i + a] / kept;
    std::memcpy(p + 3 * kept, d, sizeof d);
  }
}

void to_floats(const double* d, float* f, int32_t n) {
  for (int32_t i = 0; i < n; ++i) f[i] = float(d[i]);
}

double param_cell_value(const CVisualizationParameter* p, const CV* c) {
  const bool solid = c->is_solid();
  const int32_t i = solid ? c->number - nCV_fluid : c->number;
  if (p->m_vector) {
    double s = 0;
    for (int k = 0; k < 3; ++k) {
      if (p->m_values[k] == nullptr || i < 0 || i >= p->m_counts[k]) return std::nan("");
      s += p->m_values[k][i] * p->m_values[k][i];
    }
    return std::sqrt(s);
  }
  const int slot = p->m_location == 3 ? 0 : (solid ? 1 : 0);
  const int32_t j = p->m_location == 3 ? c->brick->cell : i;
  if (p->m_values[slot] == nullptr || j < 0 || j >= p->m_counts[slot]) return std::nan("");
  return p->m_values[slot][j];
}

// Class 1 when the parameter has a value for the cell, else 0.
int32_t cell_class(const CVisualizationParameter* p, const CV* c) {
  if (p == nullptr || c == nullptr) return 0;
  switch (p->m_location) {
    case 1: return c->is_solid() ? 0 : 1;
    case 2: return c->is_solid() ? 1 : 0;
    case 3: return 1;
    default: return 0;
  }
}

void domain_box(double d[6]) {
  for (int a = 0; a < 3; ++a) {
    d[2 * a] = BasePlanes[a] != nullptr ? BasePlanes[a][0] : 0.0;
    d[2 * a + 1] = BasePlanes[a] != nullptr ? BasePlanes[a][nBase[a]] : 0.0;
  }
}

bool degenerate_range(double lo, double hi) {
  const double q = (hi - lo) / 256.0 / std::max(std::fabs(lo), std::fabs(hi));
  return !(q >= 2.220446049250313e-15);
}

}  // namespace

void SECTION_TRIANGLE::Reset() {
  m_free(&near_wall);
  flags = 0;
  source_triangle = -1;
}

// ---------------------------------------------------------------- the state

CSectionBuilder::CSectionBuilder() {
  req.body_filter = -1;
  req.keep_normals = 1;
  req.profile_scale = 0.1;
  req.clip_to_box = 1;
}

CSectionBuilder::~CSectionBuilder() {
  Free();
  array_free(scratch_points);
  array_free(scratch_values);
}

void CSectionBuilder::ReleasePortions() {
  if (portion_bands != nullptr) {
    delete_band_records(portion_bands, req.fill_levels + 1);
  }
  if (portion_isolines != nullptr) {
    for (int32_t i = 0; i < req.iso_levels; ++i) isoline_clear(portion_isolines[i]);
    delete[] portion_isolines;
    portion_isolines = nullptr;
  }
  portion_full = 0;
  portions_done = 0;
  portion_total = 0;
}

void CSectionBuilder::ReleaseWork(bool all) {
  if (cell_lists != nullptr) {
    for (int32_t i = 0; i < cell_count; ++i) array_free(cell_lists[i]);
    delete[] cell_lists;
    cell_lists = nullptr;
  }
  cell_table = nullptr;
  cell_count = 0;
  delete fill_cache;
  fill_cache = nullptr;
  delete iso_cache;
  iso_cache = nullptr;
  if (!all) return;
  block_list_release<SECTION_TRIANGLE>(work_stack);
  for (auto** p : {&fill_parameter, &iso_parameter}) {
    if (*p != nullptr) (*p)->Release();
    *p = nullptr;
  }
}

void CSectionBuilder::ReleaseBandRecords() {
  const int32_t n = req.fill_levels + 1;
  delete_band_records(req.band_records, n);
  for (auto** list : {&req.mesh_line_list, &req.line_scratch_list}) {
    if (*list == nullptr) continue;
    mesh_line_clear(*list);
    delete *list;
    *list = nullptr;
  }
}

void CSectionBuilder::Free() {
  ReleaseWork(true);
  m_free(&labels);
  label_count = 0;
  label_capacity = 0;
  array_free(scratch_points);
  array_free(scratch_values);
  ReleasePortions();
  ReleaseBandRecords();
  caller_ = nullptr;
}

int32_t CSectionBuilder::ResolveParameter(const char16_t* text, CVisualizationParameter** out) {
  if (*out != nullptr) (*out)->Release();
  *out = nullptr;
  if (text == nullptr || VisParams == nullptr) return 0;
  std::wstring id;
  for (const char16_t* t = text; *t != 0; ++t) id.push_back(wchar_t(*t));
  CVisualizationParameter* p = VisParams->Lookup(id, false);
  if (p != nullptr && p->m_id == kTemperatureId)
    p = VisParams->FindByID(req.cell_domain == 1 ? kSolidTemperatureId : kFluidTemperatureId, false);
  if (p == nullptr) return 0;
  p->AddRef();
  *out = p;
  request_parameter_values(p);
  return 1;
}

void CSectionBuilder::TakeFill(double v) {
  if (!std::isfinite(v)) return;
  if (fill_first) {
    req.fill_found_min = req.fill_found_max = v;
    fill_first = 0;
  } else {
    req.fill_found_min = std::min(req.fill_found_min, v);
    req.fill_found_max = std::max(req.fill_found_max, v);
  }
}

// The band of a fill value; a value that is not finite goes to record N.
int32_t CSectionBuilder::Band(double v) const {
  const int32_t n = req.fill_levels;
  if (!std::isfinite(v)) return n;
  if (v <= req.fill_min) return 0;
  if (v >= req.fill_max) return n - 1;
  const double b = std::trunc((v - req.fill_min) * req.fill_density);
  if (!(b >= 0)) return 0;
  return b >= n - 1 ? n - 1 : int32_t(b);
}

int32_t CSectionBuilder::FillBandOfCell(const CV* cell) {
  if (cell == nullptr || fill_parameter == nullptr) return req.fill_levels;
  const double v = param_cell_value(fill_parameter, cell);
  if (!std::isfinite(v)) return req.fill_levels;
  TakeFill(v);
  return Band(v);
}

int32_t CSectionBuilder::StoreWholePolygon(SECTION_PORTION* r, const double* p, int32_t n, const double normal[3]) {
  if (n < 3) return 1;
  block_list* normals = nullptr;
  if (n == 3) {
    F9* e = block_list_append<F9>(r->whole_triangles);
    if (e == nullptr) return 0;
    to_floats(p, e->v, 9);
    normals = &r->whole_triangle_normals;
  } else if (n == 4) {
    F12* e = block_list_append<F12>(r->whole_quads);
    if (e == nullptr) return 0;
    to_floats(p, e->v, 12);
    normals = &r->whole_quad_normals;
  } else {
    auto* poly = static_cast<float*>(m_malloc(uint32_t(3 * n) * sizeof(float), mem__w_sec5__polygon_poly));
    if (poly == nullptr) return 0;
    WHOLE_POLYGON* e = block_list_append<WHOLE_POLYGON>(r->whole_polygons);
    if (e == nullptr) {
      m_free(&poly);
      return 0;
    }
    to_floats(p, poly, 3 * n);
    e->poly = poly;
    e->vertex_count = n;
    normals = &r->whole_polygon_normals;
  }
  if (!req.keep_normals) return 1;
  F3* m = block_list_append<F3>(*normals);
  if (m == nullptr) {  // withdraw the polygon so that the two lists stay parallel
    if (n == 3) block_list_drop_last<F9>(r->whole_triangles);
    else if (n == 4) block_list_drop_last<F12>(r->whole_quads);
    else {
      m_free(&block_list_at<WHOLE_POLYGON>(r->whole_polygons, r->whole_polygons.count - 1)->poly);
      block_list_drop_last<WHOLE_POLYGON>(r->whole_polygons);
    }
    return 0;
  }
  to_floats(normal, m->v, 3);
  return 1;
}

// Sutherland-Hodgman against the six sides: for a convex polygon this is
// the set of its inside points, its crossings with the box sides and the
// box edges that pierce it, in order.
int32_t CSectionBuilder::ClipPolygonToBox(double* p, int32_t n, int32_t axis) {
  if (!req.clip_to_box) return n;
  if (n < 3) return 0;
  const double* b = req.box;
  bool inside = true;
  for (int32_t i = 0; i < n && inside; ++i)
    for (int a = 0; a < 3; ++a)
      if (p[3 * i + a] < b[2 * a] || p[3 * i + a] > b[2 * a + 1]) inside = false;
  if (inside) return n;
  double buf[2][3 * kSectionPolygonMax];
  std::memcpy(buf[0], p, sizeof(double) * 3 * size_t(n));
  int32_t m = n, cur = 0;
  for (int side = 0; side < 6 && m > 0; ++side) {
    const int a = side / 2;
    const double bound = b[side];
    const double sgn = side % 2 == 0 ? 1.0 : -1.0;  // inside: sgn * (x - bound) >= 0
    const double* in = buf[cur];
    double* out = buf[1 - cur];
    int32_t k = 0;
    for (int32_t i = 0; i < m; ++i) {
      const double* s = in + 3 * i;
      const double* e = in + 3 * ((i + 1) % m);
      const double ds = sgn * (s[a] - bound), de = sgn * (e[a] - bound);
      if (ds >= 0 && k < kSectionPolygonMax - 1) {
        std::memcpy(out + 3 * k, s, 3 * sizeof(double));
        ++k;
      }
      if ((ds >= 0) != (de >= 0) && k < kSectionPolygonMax - 1) {
        const double t = ds / (ds - de);
        for (int c = 0; c < 3; ++c) out[3 * k + c] = s[c] + t * (e[c] - s[c]);
        out[3 * k + a] = bound;
        ++k;
      }
    }
    m = k;
    cur = 1 - cur;
  }
  if (m < 3) return 0;
  std::memcpy(p, buf[cur], sizeof(double) * 3 * size_t(m));
  order_polygon(p, &m, axis);
  return m < 3 ? 0 : m;
}

void CSectionBuilder::AddMeshLine(const double p[3], const double q[3]) {
  double d[6];
  domain_box(d);
  if (req.section_kind == 0 || !req.clip_to_box) {
    mesh_line_add(req.line_scratch_list, p, q, -1, d);
    return;
  }
  const double* b = req.box;
  auto inside = [&](const double* x) {
    for (int a = 0; a < 3; ++a)
      if (!(x[a] >= b[2 * a] && x[a] <= b[2 * a + 1])) return false;
    return true;
  };
  double pts[2][3];
  int n = 0;
  if (inside(p)) std::memcpy(pts[n++], p, sizeof pts[0]);
  if (inside(q)) std::memcpy(pts[n++], q, sizeof pts[0]);
  for (int side = 0; side < 6 && n < 2; ++side) {
    const int a = side / 2;
    if (q[a] == p[a]) continue;
    const double t = (b[side] - p[a]) / (q[a] - p[a]);
    if (!(t >= 0 && t <= 1)) continue;
    double x[3];
    for (int c = 0; c < 3; ++c) x[c] = p[c] + t * (q[c] - p[c]);
    x[a] = b[side];
    if (inside(x)) std::memcpy(pts[n++], x, sizeof x);
  }
  if (n == 2) mesh_line_add(req.line_scratch_list, pts[0], pts[1], -1, d);
}

void CSectionBuilder::AddCellMeshLines(const double* P, int32_t n, const double bounds[6], const BRICK* B,
                                       const CV* c) {
  if (n < 2 || B == nullptr || req.line_scratch_list == nullptr) return;
  bool marked[6] = {};
  const bool lines = req.mesh_lines && !req.profile_mode;
  if (lines) {
    bool shaped = false;  // a u-shaped wall face of the cell
    for (int k = 0; c != nullptr && c->fw != nullptr && k < c->n_fw; ++k)
      if (c->fw[k] != nullptr && c->fw[k]->type >= 4 && c->fw[k]->type <= 7) shaped = true;
    for (int side = 0; side < 6; ++side) {
      const BRICK* N = B->get_neighbour(side);
      if (N == nullptr || !N->is_leaf() || shaped)
        marked[side] = true;
      else
        marked[side] = side % 2 == 0 && !(N->level < B->level);
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    const double* e = P + 3 * j;
    const double* f = P + 3 * ((j + 1) % n);
    int on_marked = 0, on_any = 0;
    for (int side = 0; side < 6; ++side) {
      if (!marked[side] && !req.cut_outlines) continue;
      const int a = side / 2;
      if (e[a] != bounds[side] || f[a] != bounds[side]) continue;
      ++on_any;
      if (marked[side]) ++on_marked;
    }
    if ((lines && on_marked == 1) || (req.cut_outlines && on_any == 0 && !OnRequestEdge(e, f))) AddMeshLine(e, f);
  }
}

// An edge along a side of the current request triangle: where two request
// triangles of a plane meet, which is no outline of the section.
bool CSectionBuilder::OnRequestEdge(const double* e, const double* f) const {
  if (req.section_kind != 1 || current_triangle < 0 || current_triangle >= req.triangle_count) return false;
  const float* c = req.plot_triangles[current_triangle].corners;
  for (int k = 0; k < 3; ++k) {
    const float* a = c + 3 * k;
    const float* b = c + 3 * ((k + 1) % 3);
    const double d[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double len2 = dot3(d, d);
    if (!(len2 > 0)) continue;
    bool on = true;
    for (const double* p : {e, f}) {
      const double v[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
      const double t = dot3(v, d) / len2;
      double off = 0;
      for (int i = 0; i < 3; ++i) off += (v[i] - t * d[i]) * (v[i] - t * d[i]);
      if (off > 1e-12 * len2) on = false;
    }
    if (on) return true;
  }
  return false;
}

void CSectionBuilder::PushTriangle(const double* corners, const CV* cell, uint8_t flags) {
  SECTION_TRIANGLE* t = block_list_append<SECTION_TRIANGLE>(work_stack);
  if (t == nullptr) throw_memory(__LINE__);
  ++pushed;
  t->Reset();
  to_floats(corners, t->vertices, 9);
  t->source_triangle = current_triangle;
  const bool fill_cells = req.fill_on && fill_parameter != nullptr;
  const bool iso_cells = req.iso_on && iso_parameter != nullptr;
  if ((flags & 12) != 0 && (((flags & 4) && fill_cells) || ((flags & 8) && iso_cells))) {
    if (cell == nullptr || cell->id < 0 || cell_lists == nullptr) {
      flags = uint8_t(flags & ~8);
      if (flags & 4) flags = uint8_t((flags & ~4) | 1);
    } else {
      const int32_t i = cell->is_solid() ? cell->number - nCV_fluid : cell->number;
      if (i >= 0 && i < cell_count) {
        c_array& list = cell_lists[i];
        for (uint8_t k = 0; k < 3; ++k) {
          if (list.count >= list.allocated) {
            const int32_t grow = (list.count & ~63) <= 1024 ? list.count + 16 : list.count + list.count / 64;
            if (!array_reserve(list, grow, sizeof(SCornerEntry))) break;
          }
          static_cast<SCornerEntry*>(list.items)[list.count++] = SCornerEntry{t, k};
        }
      }
    }
  }
  t->flags = flags;
}

void CSectionBuilder::ProcessCell(const void* itemPtr, const CV* c, int32_t axis, const double normal[3]) {
  const auto& item = *static_cast<const CTriangleBrickScanner::Item*>(itemPtr);
  double poly[3 * kSectionPolygonMax];
  int32_t n = std::min<int32_t>(item.n_points, 24);
  std::memcpy(poly, item.points, sizeof(double) * 3 * size_t(n));
  if (c != nullptr && c->partial >= 0) {
    // The section of a partial cell: the brick's section cut by the plane
    // of each of the cell's wall faces, on the cell's side.
    order_polygon(poly, &n, axis);
    for (int k = 0; c->fw != nullptr && k < c->n_fw && n >= 3; ++k) {
      const FACE_W* f = c->fw[k];
      if (f == nullptr || f->type < FW_FS || f->type > FW_D) continue;
      const double sign = f->r_cv == c ? 1.0 : (f->l_cv == c ? -1.0 : 0.0);
      if (sign == 0) continue;
      double out[3 * kSectionPolygonMax];
      int32_t m = 0;
      for (int32_t i = 0; i < n; ++i) {
        const double* a = poly + 3 * i;
        const double* b = poly + 3 * ((i + 1) % n);
        const double da = sign * ((a[0] - f->crd[0]) * f->normal[0] + (a[1] - f->crd[1]) * f->normal[1] +
                                  (a[2] - f->crd[2]) * f->normal[2]);
        const double db = sign * ((b[0] - f->crd[0]) * f->normal[0] + (b[1] - f->crd[1]) * f->normal[1] +
                                  (b[2] - f->crd[2]) * f->normal[2]);
        if (da >= 0 && m < kSectionPolygonMax - 1) std::memcpy(out + 3 * m++, a, 3 * sizeof(double));
        if ((da >= 0) != (db >= 0) && m < kSectionPolygonMax - 1) {
          const double t = da / (da - db);
          for (int q = 0; q < 3; ++q) out[3 * m + q] = a[q] + t * (b[q] - a[q]);
          ++m;
        }
      }
      n = m;
      std::memcpy(poly, out, sizeof(double) * 3 * size_t(n));
    }
  }
  if (n < 3) return;
  order_polygon(poly, &n, axis);
  if (n < 3) return;
  n = ClipPolygonToBox(poly, n, axis);
  if (n < 3) return;
  const int32_t N = req.fill_levels;
  if (req.mesh_lines || req.cut_outlines) {
    AddCellMeshLines(poly, n, item.bounds, item.brick, c);
    if (!req.fill_on && !req.iso_on && !req.geometry_only) return;
  }
  if (req.geometry_only) {
    StoreWholePolygon(&req.band_records[N], poly, n, normal);
    return;
  }
  const int32_t fillClass = req.fill_on ? cell_class(fill_parameter, c) : 0;
  const int32_t isoClass = req.iso_on ? cell_class(iso_parameter, c) : 0;
  uint8_t flags = 0;
  if (req.iso_on) {
    if (isoClass == 0) {
      if (!req.fill_on) return;
    } else if (iso_cache != nullptr && iso_cache->ClassifyCell(c) != -1 && !req.fill_on) {
      return;
    } else {
      flags = 8;
    }
  }
  if (req.fill_on) {
    int32_t b = -1;
    if (fillClass == 0) {
      b = N;
    } else if (!req.interpolate) {
      b = FillBandOfCell(c);
    } else if (fill_cache == nullptr) {
      flags |= 4;
    } else {
      b = fill_cache->ClassifyCell(c);
      if (b < 0) {
        flags |= 4;
      } else {
        double lo = 0, hi = 0;
        if (fill_parameter->GetCVRange(c, &lo, &hi)) {
          TakeFill(lo);
          TakeFill(hi);
        } else {
          TakeFill(0.0);
        }
      }
    }
    if (b >= 0) {
      StoreWholePolygon(&req.band_records[b], poly, n, normal);
      if (!req.iso_on) return;
    }
  }
  if ((flags & 13) == 0 || c == nullptr) return;
  if (n == 3) {
    PushTriangle(poly, c, flags);
    return;
  }
  const double* centre = poly + 3 * n;
  for (int32_t i = 0; i < n; ++i) {
    double t[9];
    std::memcpy(t, centre, 3 * sizeof(double));
    std::memcpy(t + 3, poly + 3 * i, 3 * sizeof(double));
    std::memcpy(t + 6, poly + 3 * ((i + 1) % n), 3 * sizeof(double));
    PushTriangle(t, c, flags);
  }
}

int32_t CSectionBuilder::EvaluateCell(int32_t index) {
  const c_array& list = cell_lists[index];
  const int32_t n = list.count;
  const auto* entries = static_cast<const SCornerEntry*>(list.items);
  CV* cell = cell_table[index];
  if (!array_reserve(scratch_points, 3 * n, sizeof(double)) || !array_reserve(scratch_values, 3 * n, sizeof(double))) {
    // The cell cannot be evaluated: its triangles are drawn uniform and
    // leave the isolines.
    for (int32_t k = 0; k < n; ++k) {
      SECTION_TRIANGLE* t = entries[k].triangle;
      if (t->flags & 4) t->flags = uint8_t((t->flags & ~4) | 1);
      t->flags = uint8_t(t->flags & ~8);
    }
    return 0;
  }
  auto* pts = static_cast<double*>(scratch_points.items);
  auto* vals = static_cast<double*>(scratch_values.items);
  for (int32_t k = 0; k < n; ++k)
    for (int a = 0; a < 3; ++a) pts[3 * k + a] = entries[k].triangle->vertices[3 * (entries[k].corner & 3) + a];
  for (int pass = 0; pass < 2; ++pass) {
    CVisualizationParameter* p = pass == 0 ? fill_parameter : iso_parameter;
    const bool on = pass == 0 ? req.fill_on != 0 : req.iso_on != 0;
    if (!on || p == nullptr || cell_class(p, cell) == 0) continue;
    SPointParameter sp;
    sp.object = p;
    sp.vector = p->m_vector;
    sp.location = p->m_location;
    const int ok = evaluate_points(cell->brick, cell, nullptr, pts, n, vals, 1, &sp, 4);
    for (int32_t k = 0; k < n; ++k) {
      SECTION_TRIANGLE* t = entries[k].triangle;
      const int corner = entries[k].corner & 3;
      double v = std::nan("");
      if (ok) {
        v = p->m_vector ? std::sqrt(vals[3 * k] * vals[3 * k] + vals[3 * k + 1] * vals[3 * k + 1] +
                                    vals[3 * k + 2] * vals[3 * k + 2])
                        : vals[k];
      }
      if (pass == 0) {
        t->fill_values[corner] = v;
        if (!std::isfinite(v) && (t->flags & 4)) t->flags |= 1;
      } else {
        t->iso_values[corner] = v;
        if (!std::isfinite(v)) t->flags = uint8_t(t->flags & ~8);
      }
    }
    if (!ok && pass == 0) {
      for (int32_t k = 0; k < n; ++k)
        if (entries[k].triangle->flags & 4) entries[k].triangle->flags |= 1;
    }
  }
  return 1;
}

int32_t CSectionBuilder::EvaluateVertices() {
  if (cell_count == 0) return 0;
  FieldProgress.Push(0.3, 0, cell_count);
  for (int32_t i = 0; i < cell_count; ++i) {
    if (FieldProgress.Step(i) != 0) {
      FieldProgress.Pop();
      return 0;
    }
    if (cell_lists[i].count > 0) EvaluateCell(i);
  }
  FieldProgress.Pop();
  return 1;
}

void CSectionBuilder::FinishRanges() {
  for (int32_t i = 0; i < work_stack.count; ++i) {
    SECTION_TRIANGLE* t = block_list_at<SECTION_TRIANGLE>(work_stack, i);
    if ((t->flags & 4) && !(t->flags & 1))
      for (double v : t->fill_values) TakeFill(v);
    if (t->flags & 8)
      for (double v : t->iso_values) {
        if (!std::isfinite(v)) continue;
        if (iso_first) {
          req.iso_found_min = req.iso_found_max = v;
          iso_first = 0;
        } else {
          req.iso_found_min = std::min(req.iso_found_min, v);
          req.iso_found_max = std::max(req.iso_found_max, v);
        }
      }
  }
  if (caller_ != nullptr) {
    caller_->fill_found_min = req.fill_found_min;
    caller_->fill_found_max = req.fill_found_max;
    caller_->iso_found_min = req.iso_found_min;
    caller_->iso_found_max = req.iso_found_max;
  }
  const double fr = req.fill_max - req.fill_min;
  req.fill_density = req.fill_on && fr != 0 && std::isfinite(fr) ? req.fill_levels / fr : 0.0;
  const double ir = req.iso_max - req.iso_min;
  req.iso_density = req.iso_on && ir != 0 && std::isfinite(ir) ? req.iso_levels / ir : 0.0;
  if (req.iso_on) {
    const double step = ir / req.iso_levels;
    req.iso_min -= step;
    req.iso_max += step;
    req.iso_levels += 2;
    req.iso_density = req.iso_levels / (req.iso_max - req.iso_min);
  }
}

int32_t CSectionBuilder::BuildCut() {
  FieldProgress.Reset();
  if (fill_parameter != nullptr && fill_parameter->m_flags[3]) req.fill_on = 0;
  if (iso_parameter != nullptr && iso_parameter->m_flags[3]) req.iso_on = 0;
  if (!req.interpolate) req.iso_on = 0;
  if (!req.fill_on && !req.iso_on && !req.geometry_only && !(req.mesh_lines && !req.profile_mode) &&
      !req.cut_outlines) {
    ReleaseWork(true);
    return 0;
  }
  req.near_wall_profile = 0;
  if (req.fill_on || req.iso_on) {
    const bool solid = req.cell_domain == 1;
    cell_table = solid ? CV_arr + nCV_fluid : CV_arr;
    cell_count = solid ? nCV_solid : nCV_fluid;
    if (cell_count > 0) {
      cell_lists = new (std::nothrow) c_array[size_t(cell_count)]();
      if (cell_lists == nullptr) {
        ReleaseWork(true);
        return 0;
      }
    }
  }
  if (req.iso_on && iso_parameter != nullptr) {
    const double r = req.iso_max - req.iso_min;
    req.iso_density = r != 0 && std::isfinite(r) ? req.iso_levels / r : 0.0;
    iso_cache = new CSolidColor(iso_parameter, req.iso_min, req.iso_max, req.iso_density, req.iso_levels, 0);
  }
  if (req.fill_on && fill_parameter != nullptr && !req.profile_mode) {
    const double r = req.fill_max - req.fill_min;
    req.fill_density = r != 0 && std::isfinite(r) ? req.fill_levels / r : 0.0;
    fill_cache = new CSolidColor(fill_parameter, req.fill_min, req.fill_max, req.fill_density, req.fill_levels,
                                 req.fill_degenerate);
  }
  FieldProgress.Push(req.interpolate ? 0.7 : 1.0, 0, req.triangle_count);
  CTriangleBrickScanner scanner;
  double last_normal[3] = {0, 0, 0};
  for (int32_t i = 0; i < req.triangle_count; ++i) {
    if (FieldProgress.Step(i) != 0) {
      FieldProgress.Pop();
      Free();
      return 0;
    }
    current_triangle = i;
    if (!scanner.StartFloat(req.plot_triangles[i].corners)) continue;
    const int32_t axis = scanner.Axis();
    double normal[3];
    std::memcpy(normal, scanner.Normal(), sizeof normal);
    std::memcpy(last_normal, normal, sizeof normal);
    while (scanner.Next()) {
      const auto* item = scanner.current;
      BRICK* b = item->brick;
      if (b == nullptr || b->cv == nullptr) continue;
      const bool solid = req.cell_domain == 1;
      if (req.cell_domain < 0 || req.cell_domain > 2) continue;
      const int from = solid ? b->n_fluid : 0, to = solid ? b->n_cv : b->n_fluid;
      for (int k = from; k < to; ++k) {
        const CV* c = &b->cv[k];
        if (solid && c->id < 0) continue;
        ProcessCell(item, c, axis, normal);
      }
    }
  }
  current_triangle = -1;
  if (((req.mesh_lines && !req.profile_mode) || req.cut_outlines) && req.line_scratch_list != nullptr) {
    for (int32_t k = 0; k < 98; ++k) mesh_line_merge_bucket(req.line_scratch_list, k);
    float offset[3];
    for (int a = 0; a < 3; ++a) offset[a] = float(req.line_offset * last_normal[a]);
    mesh_line_move_from(req.mesh_line_list, req.line_scratch_list,
                        req.offset_lines && !req.profile_mode ? offset : nullptr);
  }
  scanner.Clear();
  FieldProgress.Pop();
  if (!req.fill_on && !req.iso_on) {
    ReleaseWork(false);
    return 1;
  }
  if (req.interpolate && EvaluateVertices() == 0) {
    Free();
    return 0;
  }
  FinishRanges();
  ReleaseWork(false);
  FieldProgress.Report(1.0);
  return 1;
}

int32_t CSectionBuilder::Build(SECTION_COORDINATES* r) {
  // Requests the cutter cannot hold, or whose arrays disagree with their counts.
  if (r->triangle_count < 0 || (r->triangle_count > 0 && r->plot_triangles == nullptr) || r->face_ids.count < 0 ||
      (r->face_ids.count > 0 && (r->face_ids.items == nullptr || r->face_ids.count > r->face_ids.allocated))) {
    slv_printf("SetCoordinates: the request's arrays disagree with their counts\n");
    return 0;
  }
  const bool fill = r->fill_on && !r->geometry_only;
  if (fill && (r->fill_levels < 1 || r->fill_levels > kMaxFillLevels)) {
    slv_printf("SetCoordinates: %d colour bands cannot be drawn\n", r->fill_levels);
    return 0;
  }
  if (r->iso_on && r->iso_levels > kMaxIsoLevels) {
    slv_printf("SetCoordinates: %d isoline intervals cannot be drawn\n", r->iso_levels);
    return 0;
  }
  Free();  // an earlier build that was not released
  caller_ = r;
  req = *r;
  fill_text = r->fill_param != nullptr ? std::u16string(r->fill_param) : std::u16string();
  iso_text = r->iso_param != nullptr ? std::u16string(r->iso_param) : std::u16string();
  req.fill_param = fill_text.c_str();
  req.iso_param = iso_text.c_str();
  req.face_ids = c_array{0, nullptr, 0};  // the ids are read from the caller's record
  req.mesh_line_list = req.line_scratch_list = nullptr;
  req.band_records = nullptr;
  iso_first = fill_first = 1;
  label_count = 0;
  pushed = 0;
  if (req.geometry_only) req.fill_on = 0;
  if (req.fill_on) {
    req.fill_degenerate = degenerate_range(req.fill_min, req.fill_max) ? 1 : 0;
    if (!ResolveParameter(r->fill_param, &fill_parameter)) req.fill_on = 0;
  }
  if (req.iso_on && (req.iso_levels <= 0 || degenerate_range(req.iso_min, req.iso_max))) req.iso_on = 0;
  if (req.iso_on && !ResolveParameter(r->iso_param, &iso_parameter)) req.iso_on = 0;
  if (!req.fill_on && fill_parameter != nullptr) {
    fill_parameter->Release();
    fill_parameter = nullptr;
  }
  if (!req.iso_on && iso_parameter != nullptr) {
    iso_parameter->Release();
    iso_parameter = nullptr;
  }
  if (req.section_kind != 1) req.cut_outlines = 0;
  if (!req.fill_on && !req.iso_on) {
    req.interpolate = 0;
    req.near_wall_profile = 0;
  }
  r->band_records = nullptr;
  r->mesh_line_list = r->line_scratch_list = nullptr;
  if (req.mesh_lines || req.cut_outlines) {
    req.mesh_line_list = new (std::nothrow) MESH_LINE_LIST{};
    req.line_scratch_list = new (std::nothrow) MESH_LINE_LIST{};
    if (req.mesh_line_list == nullptr || req.line_scratch_list == nullptr) {
      ReleaseBandRecords();
      return 0;
    }
    r->mesh_line_list = req.mesh_line_list;
    r->line_scratch_list = req.line_scratch_list;
  }
  if (req.fill_on || req.geometry_only) {
    if (req.geometry_only) req.fill_levels = 0;
    req.band_records = new_band_records(req.fill_levels + 1);
    if (req.band_records == nullptr) return 0;
    for (int32_t i = 0; i <= req.fill_levels; ++i)
      req.band_records[i].level = req.fill_levels > 0 ? double(i) / req.fill_levels : 0.0;
    r->band_records = req.band_records;
  }
  if (req.section_kind == 1) return BuildCut();
  // Kinds 0, 2 and 3 are not built by this library: no geometry.
  slv_printf("SetCoordinates: section kind %d is not available in this build\n", req.section_kind);
  ReleaseWork(false);
  return 1;
}

// ---------------------------------------------------------------- portions

int32_t CSectionBuilder::AppendPiece(SECTION_PORTION* r, const float* pts, int32_t count, const double n[3],
                                     bool keep_order) {
  c_array& a = count == 3 ? r->triangles : r->quads;
  c_array& an = count == 3 ? r->triangle_normals : r->quad_normals;
  if (a.allocated <= a.count + 2) portion_full = 1;
  if (a.count >= a.allocated) {
    broken_ = true;
    return 0;
  }
  if (an.allocated > a.count) {
    float* dst = static_cast<float*>(an.items) + 3 * a.count;
    to_floats(n, dst, 3);
  }
  float* dst = static_cast<float*>(a.items) + size_t(3 * count) * size_t(a.count);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t s = keep_order ? k : count - 1 - k;
    std::memcpy(dst + 3 * k, pts + 3 * s, 3 * sizeof(float));
  }
  ++a.count;
  return 1;
}

bool CSectionBuilder::LabelPlaceFree(const float p[3], int32_t isoline) const {
  const double d = 0.05 * MeshMeasures.domain_diagonal;
  int same = 0;
  for (int32_t k = 0; k < label_count; ++k) {
    const float* e = labels + 4 * k;
    int32_t idx;
    std::memcpy(&idx, e + 3, sizeof idx);
    const double D2 = (double(e[0]) - p[0]) * (double(e[0]) - p[0]) + (double(e[1]) - p[1]) * (double(e[1]) - p[1]) +
                      (double(e[2]) - p[2]) * (double(e[2]) - p[2]);
    if (idx == isoline) {
      if (++same >= 2) return false;
      if (D2 < 25 * d * d) return false;
    }
    if (D2 < d * d) return false;
  }
  return true;
}

void CSectionBuilder::AppendSegment(int32_t i, const double a[3], const double b[3], const double n[3]) {
  ISOLINE_PORTION& r = portion_isolines[i];
  if (r.points.allocated <= 3 * r.point_count + 12) portion_full = 1;
  if (r.points.allocated < 3 * r.point_count + 6 || r.segment_normals.allocated < 3 * (r.point_count / 2) + 3) {
    broken_ = true;
    return;
  }
  const int32_t s = r.point_count / 2;
  to_floats(n, static_cast<float*>(r.segment_normals.items) + 3 * s, 3);
  float* pts = static_cast<float*>(r.points.items) + 3 * r.point_count;
  to_floats(a, pts, 3);
  to_floats(b, pts + 3, 3);
  if (req.iso_labels) {
    double lmin = 1e300;
    for (int ax = 0; ax < 3; ++ax) lmin = std::min(lmin, BasePlanes[ax][nBase[ax]] - BasePlanes[ax][0]);
    const double len = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    const float mid[3] = {float((a[0] + b[0]) / 2), float((a[1] + b[1]) / 2), float((a[2] + b[2]) / 2)};
    if (len > 0.1 * lmin && LabelPlaceFree(mid, i)) {
      const int32_t lc = r.label_count;
      // A label that cannot be stored is not counted.
      if (array_reserve(r.label_positions, 3 * (lc + 1), sizeof(float)) &&
          array_reserve(r.label_segments, lc + 1, sizeof(int32_t))) {
        std::memcpy(static_cast<float*>(r.label_positions.items) + 3 * lc, mid, sizeof mid);
        static_cast<int32_t*>(r.label_segments.items)[lc] = s;
        r.label_positions.count = r.label_segments.count = lc + 1;
        if (label_count >= label_capacity) {
          const int32_t cap = label_capacity + 64;
          auto* grown = static_cast<float*>(m_realloc(labels, uint32_t(4 * cap) * sizeof(float), mem__w_sec5__iso_figures));
          if (grown != nullptr) {
            labels = grown;
            label_capacity = cap;
          }
        }
        if (label_count < label_capacity) {
          float* e = labels + 4 * label_count;
          std::memcpy(e, mid, sizeof mid);
          std::memcpy(e + 3, &i, sizeof i);
          ++label_count;
        }
        r.label_count = lc + 1;
      }
    }
  }
  r.point_count += 2;
}

namespace {

// The crossings of one edge from its upper end U to its lower end L with
// the levels k, kL < k <= kU: the fraction from U toward L.
void edge_crossings(double* t, int32_t levels, double vU, double vL, int32_t kU, int32_t kL, double lo,
                    double density) {
  for (int32_t k = 0; k < levels; ++k) t[k] = -1;
  if (kU <= kL) return;
  const double r = (vU - lo) / (vU - vL), q = (1.0 / density) / (vU - vL);
  for (int32_t k = kL + 1; k <= kU; ++k) t[k] = r - k * q;
  if (r > 1e10 && kU - kL == 1) t[kU] = 0.5;
}

void lerp(const double* a, const double* b, double t, double* out) {
  for (int c = 0; c < 3; ++c) out[c] = a[c] + (b[c] - a[c]) * t;
}

}  // namespace

void CSectionBuilder::CutIsolines(SECTION_TRIANGLE* T, const double n[3]) {
  const int32_t M = req.iso_levels;
  const double lo = req.iso_min, hi = req.iso_max;
  const double* v = T->iso_values;
  if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return;
  if ((v[0] > hi && v[1] > hi && v[2] > hi) || (v[0] < lo && v[1] < lo && v[2] < lo)) return;
  auto band = [&](double x) {
    if (x <= lo) return 0;
    if (x >= hi) return M - 1;
    const double b = std::trunc((x - lo) * req.iso_density);
    return b >= M - 1 ? M - 1 : int32_t(b);
  };
  // a: the last vertex not below both others; c: the last other vertex not
  // above both others; b the remaining one.
  int32_t a = 0;
  for (int32_t k = 0; k < 3; ++k)
    if (v[k] >= v[(k + 1) % 3] && v[k] >= v[(k + 2) % 3]) a = k;
  int32_t c = -1;
  for (int32_t k = 0; k < 3; ++k)
    if (k != a && v[k] <= v[(k + 1) % 3] && v[k] <= v[(k + 2) % 3]) c = k;
  if (c < 0) c = (a + 1) % 3;
  const int32_t b = 3 - a - c;
  const int32_t ka = band(v[a]), kb = band(v[b]), kc = band(v[c]);
  double tab[kMaxFillLevels + 2], tac[kMaxFillLevels + 2], tbc[kMaxFillLevels + 2];
  edge_crossings(tab, M, v[a], v[b], ka, kb, lo, req.iso_density);
  edge_crossings(tac, M, v[a], v[c], ka, kc, lo, req.iso_density);
  edge_crossings(tbc, M, v[b], v[c], kb, kc, lo, req.iso_density);
  const int32_t crossings = (ka - kb) + (ka - kc) + (kb - kc);
  if (crossings == 0 || crossings % 2 != 0) return;
  double P[3][3];
  for (int k = 0; k < 3; ++k)
    for (int d = 0; d < 3; ++d) P[k][d] = T->vertices[3 * k + d];
  for (int32_t i = ka; i >= 0 && tac[i] >= 0; --i) {
    double x[3], y[3];
    lerp(P[a], P[c], tac[i], x);
    if (tab[i] >= 0)
      lerp(P[a], P[b], tab[i], y);
    else if (tbc[i] >= 0)
      lerp(P[b], P[c], tbc[i], y);
    else
      break;
    AppendSegment(i, x, y, n);
  }
}

void CSectionBuilder::CutTriangle(SECTION_TRIANGLE* T) {
  const int32_t N = req.fill_levels;
  const bool fill = req.fill_on && (T->flags & 4);
  const bool iso = req.iso_on && (T->flags & 8);
  double P[3][3];
  for (int k = 0; k < 3; ++k)
    for (int d = 0; d < 3; ++d) P[k][d] = T->vertices[3 * k + d];
  double e1[3], e2[3], n[3];
  for (int d = 0; d < 3; ++d) {
    e1[d] = P[1][d] - P[0][d];
    e2[d] = P[2][d] - P[1][d];
  }
  n[0] = e1[1] * e2[2] - e1[2] * e2[1];
  n[1] = e1[2] * e2[0] - e1[0] * e2[2];
  n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  const double len = std::sqrt(dot3(n, n));
  bool keep = true;
  if (T->source_triangle >= 0 && T->source_triangle < req.triangle_count) {
    const float* vn = req.plot_triangles[T->source_triangle].vertex_normals;
    const double fn[3] = {vn[0], vn[1], vn[2]};
    keep = dot3(n, fn) > 0;
  }
  if (len > 0) {
    for (double& x : n) x /= len;
  } else {
    n[0] = 1;
    n[1] = n[2] = 0;
  }
  const float* V = T->vertices;
  auto whole = [&](int32_t record) { AppendPiece(&portion_bands[record], V, 3, n, keep); };
  if (req.fill_on && (T->flags & 1)) {
    if (!req.profile_mode) whole(N);
  } else if (fill) {
    const double* v = T->fill_values;
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
      if (!req.profile_mode) whole(N);
    } else if (req.fill_degenerate) {
      whole(0);
    } else if (v[0] > req.fill_max && v[1] > req.fill_max && v[2] > req.fill_max) {
      whole(N - 1);
    } else if (v[0] < req.fill_min && v[1] < req.fill_min && v[2] < req.fill_min) {
      whole(0);
    } else {
      int32_t a = v[0] >= v[1] && v[0] >= v[2] ? 0 : (v[1] >= v[2] ? 1 : 2);
      const int32_t o1 = (a + 1) % 3, o2 = (a + 2) % 3;
      int32_t b, c;
      if (v[o1] > v[o2] || (v[o1] == v[o2] && o1 < o2)) {
        b = o1;
        c = o2;
      } else {
        b = o2;
        c = o1;
      }
      const int32_t ka = Band(v[a]), kb = Band(v[b]), kc = Band(v[c]);
      double tab[kMaxFillLevels], tac[kMaxFillLevels], tbc[kMaxFillLevels];
      edge_crossings(tab, N, v[a], v[b], ka, kb, req.fill_min, req.fill_density);
      edge_crossings(tac, N, v[a], v[c], ka, kc, req.fill_min, req.fill_density);
      edge_crossings(tbc, N, v[b], v[c], kb, kc, req.fill_min, req.fill_density);
      const int32_t crossings = (ka - kb) + (ka - kc) + (kb - kc);
      if (crossings == 0) {
        whole(Band(v[0]));
      } else if (crossings % 2 != 0) {
        if (!req.profile_mode) whole(N);
      } else {
        const bool ko = b == (a + 1) % 3 ? keep : !keep;
        auto X = [&](int32_t from, int32_t to, const double* t, int32_t k, float* out) {
          double x[3];
          lerp(P[from], P[to], t[k], x);
          to_floats(x, out, 3);
        };
        auto Pf = [&](int32_t k, float* out) { to_floats(P[k], out, 3); };
        float q[12];
        bool leftAB = true;
        // Band ka.
        if (tab[ka] >= 0) {
          Pf(a, q);
          X(a, b, tab, ka, q + 3);
          X(a, c, tac, ka, q + 6);
          AppendPiece(&portion_bands[ka], q, 3, n, ko);
        } else {
          Pf(a, q);
          Pf(b, q + 3);
          X(b, c, tbc, ka, q + 6);
          X(a, c, tac, ka, q + 9);
          AppendPiece(&portion_bands[ka], q, 4, n, ko);
          leftAB = false;
        }
        for (int32_t k = ka - 1; k > kc; --k) {
          const int32_t j = k + 1;
          if (leftAB && tab[k] >= 0) {
            X(a, c, tac, j, q);
            X(a, b, tab, j, q + 3);
            X(a, b, tab, k, q + 6);
            X(a, c, tac, k, q + 9);
            AppendPiece(&portion_bands[k], q, 4, n, ko);
          } else if (leftAB) {
            X(a, c, tac, j, q);
            X(a, b, tab, j, q + 3);
            Pf(b, q + 6);
            AppendPiece(&portion_bands[k], q, 3, n, ko);
            X(a, c, tac, j, q);
            Pf(b, q + 3);
            X(b, c, tbc, k, q + 6);
            X(a, c, tac, k, q + 9);
            AppendPiece(&portion_bands[k], q, 4, n, ko);
            leftAB = false;
          } else {
            X(a, c, tac, j, q);
            X(b, c, tbc, j, q + 3);
            X(b, c, tbc, k, q + 6);
            X(a, c, tac, k, q + 9);
            AppendPiece(&portion_bands[k], q, 4, n, ko);
          }
        }
        if (ka > kc) {
          const int32_t j = kc + 1;
          if (leftAB) {
            Pf(b, q);
            Pf(c, q + 3);
            X(a, c, tac, j, q + 6);
            X(a, b, tab, j, q + 9);
            AppendPiece(&portion_bands[kc], q, 4, n, ko);
          } else {
            Pf(c, q);
            X(a, c, tac, j, q + 3);
            X(b, c, tbc, j, q + 6);
            AppendPiece(&portion_bands[kc], q, 3, n, ko);
          }
        }
      }
    }
  }
  if (iso) CutIsolines(T, n);
}

int32_t CSectionBuilder::Portion(double* progress, SECTION_PORTION** bands, ISOLINE_PORTION** isolines,
                                 int32_t* finished) {
  if (!req.fill_on && !req.iso_on) {
    *finished = 1;
    return 1;
  }
  if (portion_bands == nullptr && portion_isolines == nullptr) {
    if (req.fill_on) {
      portion_bands = new_band_records(req.fill_levels + 1);
      if (portion_bands == nullptr) return 0;
      for (int32_t i = 0; i <= req.fill_levels; ++i) {
        SECTION_PORTION& r = portion_bands[i];
        r.level = double(i) / req.fill_levels;
        if (req.keep_normals && (!array_reserve(r.quad_normals, kBandPieces, 12) ||
                                 !array_reserve(r.triangle_normals, kBandPieces, 12)))
          continue;
        if (array_reserve(r.quads, kBandPieces, 48)) array_reserve(r.triangles, kBandPieces, 36);
      }
    }
    if (req.iso_on) {
      portion_isolines = new (std::nothrow) ISOLINE_PORTION[size_t(req.iso_levels)]();
      if (portion_isolines == nullptr) return 0;
      const int32_t M = req.iso_levels - 2;
      for (int32_t i = 0; i < req.iso_levels; ++i) {
        ISOLINE_PORTION& r = portion_isolines[i];
        r.level = M > 0 ? double(i - 1) / M : 0.0;
        array_reserve(r.segment_normals, kIsoNormals, sizeof(float));
        array_reserve(r.points, kIsoPoints, sizeof(float));
      }
    }
    portion_total = work_stack.count;
  } else {
    if (portion_bands != nullptr)
      for (int32_t i = 0; i <= req.fill_levels; ++i) portion_bands[i].triangles.count = portion_bands[i].quads.count = 0;
    if (portion_isolines != nullptr)
      for (int32_t i = 0; i < req.iso_levels; ++i) portion_isolines[i].point_count = portion_isolines[i].label_count = 0;
  }
  portion_full = 0;
  broken_ = false;
  while (true) {
    if (work_stack.count == 0) {
      *finished = 1;
      break;
    }
    SECTION_TRIANGLE* t = block_list_at<SECTION_TRIANGLE>(work_stack, work_stack.count - 1);
    CutTriangle(t);
    if (broken_) return 0;  // an output array without room
    ++portions_done;
    block_list_drop_last<SECTION_TRIANGLE>(work_stack);
    if (portion_full) break;
  }
  *progress = portion_total > 0 ? double(portions_done) / portion_total : 1.0;
  *bands = portion_bands;
  *isolines = portion_isolines != nullptr ? portion_isolines + 1 : nullptr;
  return 1;
}

// ---------------------------------------------------------------- exports

int32_t SetCoordinates(SECTION_COORDINATES* request) {
  try {
    if (request == nullptr) return 0;
    return SectionBuilder.Build(request);
  } catch (const CPlotMemoryException& e) {
    slv_printf("CPlotMemoryException: allocation ERROR %s(%d)\n", e.file, e.line);
    return 0;
  } catch (...) {
    slv_printf("Error in SetCoordinates() %s(%d)\n", kModule, __LINE__);
    return 0;
  }
}

int32_t GetPortion(double* progress, SECTION_PORTION** bands, ISOLINE_PORTION** isolines, int32_t* finished) {
  try {
    if (progress == nullptr || bands == nullptr || isolines == nullptr || finished == nullptr) return 0;
    return SectionBuilder.Portion(progress, bands, isolines, finished);
  } catch (const CPlotMemoryException& e) {
    slv_printf("CPlotMemoryException: allocation ERROR %s(%d)\n", e.file, e.line);
    return 0;
  } catch (...) {
    slv_printf("Error in GetPortion() %s(%d)\n", kModule, __LINE__);
    return 0;
  }
}

void FreeCoordinates() { SectionBuilder.Free(); }

template SECTION_TRIANGLE* block_list_at<SECTION_TRIANGLE>(const block_list&, int32_t);
template WHOLE_POLYGON* block_list_at<WHOLE_POLYGON>(const block_list&, int32_t);

const float* block_list_floats(const block_list& list, int32_t i, int32_t width) {
  if (i < 0 || i >= list.count || list.last_block < 0) return nullptr;
  int32_t k = 0;
  while (list.block_ends[k] <= i) ++k;
  const int32_t start = k == 0 ? 0 : list.block_ends[k - 1];
  return static_cast<const float*>(list.blocks[k]) + size_t(width) * size_t(i - start);
}

/* ======================= the cell of a section piece ======================= */

namespace {

// A cv of the domain: solid cvs with a non-negative id for domain 1, fluid
// cvs for 0 and 2.
bool cv_in_domain(const CV* c, int32_t cell_domain) {
  if (c == nullptr) return false;
  return cell_domain == 1 ? c->is_solid() && c->id >= 0 : !c->is_solid();
}

// Wall faces that do not bound a cv against the body: u-shaped, brick-side
// and domain-side faces.
bool scored_face(const FACE_W* f) {
  const int t = f->type;
  if ((t >= 4 && t <= 7) || (t >= 30 && t <= 32) || (t >= 40 && t <= 42) || (t >= 50 && t <= 52) ||
      (t >= 60 && t <= 62))
    return false;
  return !f->is_fluid_boundary_side() && !f->is_solid_boundary_side();
}

}  // namespace

CV* best_cell_for_point(const double P[3], BRICK* brick, int32_t cell_domain) {
  if (brick == nullptr || brick->cv == nullptr) return nullptr;
  const bool solid = cell_domain == 1;
  const int from = solid ? brick->n_fluid : 0, to = solid ? brick->n_cv : brick->n_fluid;
  CV* only = nullptr;
  int candidates = 0;
  for (int k = from; k < to; ++k)
    if (cv_in_domain(&brick->cv[k], cell_domain)) {
      only = &brick->cv[k];
      ++candidates;
    }
  if (candidates <= 1) return only;
  CV* best = nullptr;
  double best_score = 0.0;
  for (int k = from; k < to; ++k) {
    CV* c = &brick->cv[k];
    if (!cv_in_domain(c, cell_domain)) continue;
    bool any = false, positive = false;
    double smallest_positive = 0.0, largest = 0.0;
    for (int f = 0; c->fw != nullptr && f < c->n_fw; ++f) {
      const FACE_W* w = c->fw[f];
      if (w == nullptr || !scored_face(w)) continue;
      const double s = w->l_cv == c ? 1.0 : -1.0;
      const double d = s * ((P[0] - w->crd[0]) * w->normal[0] + (P[1] - w->crd[1]) * w->normal[1] +
                            (P[2] - w->crd[2]) * w->normal[2]);
      if (d > 0.0 && (!positive || d < smallest_positive)) smallest_positive = d, positive = true;
      if (!any || d > largest) largest = d;
      any = true;
    }
    if (!any) continue;
    const double score = positive ? smallest_positive : largest;
    if (best == nullptr || score < best_score) best = c, best_score = score;
  }
  return best;
}

CV* find_cell_of_polygon(BRICK* brick, CV* hint, FACE_W** face, const double* points, int32_t n,
                         int32_t cell_domain) {
  if (face != nullptr) *face = nullptr;
  if (cv_in_domain(hint, cell_domain)) return hint;
  if (brick == nullptr || brick->cv == nullptr || points == nullptr || n < 1) return nullptr;
  double centroid[3] = {0, 0, 0};
  for (int32_t i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) centroid[a] += points[3 * i + a] / n;
  const bool solid = cell_domain == 1;
  const int from = solid ? brick->n_fluid : 0, to = solid ? brick->n_cv : brick->n_fluid;
  if (to - from > 1 && n > 2)
    if (CV* c = best_cell_for_point(centroid, brick, cell_domain)) return c;
  for (int k = from; k < to; ++k)
    if (cv_in_domain(&brick->cv[k], cell_domain)) return &brick->cv[k];
  if (FACE_W* w = locate_point_from_cell(brick, nullptr, centroid)) {
    CV* c = solid ? (w->l_cv != nullptr && w->l_cv->is_solid() ? w->l_cv : w->r_cv)
                  : (w->r_cv != nullptr && !w->r_cv->is_solid() ? w->r_cv : w->l_cv);
    if (cv_in_domain(c, cell_domain)) {
      if (face != nullptr) *face = w;
      return c;
    }
  }
  return nullptr;
}
