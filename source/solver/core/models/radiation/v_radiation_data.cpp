/*
 * Divides the leaf cells of the mesh into scopes and tells which faces radiate and into which
 * cell. BuildScopes marks opaque cells, starts a CScopeFill from each cell still unmarked, and
 * then gives every radiating face the scope of its open cell. It works on the face list in
 * RadData, which must be filled first. The results live in the single RadSolver, and the face
 * helpers at namespace level decide opacity and orientation for the fill and for the clustering
 * alike.
 */
#include "solver/core/models/radiation/v_radiation_data.h"

#include <deque>
#include <unordered_map>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/services/c_solver_log.h"

CRadSolverData RadSolver;
int32_t RadSymmetrySides = 0;

namespace {

constexpr int32_t kOpaqueSubdomain = 1;

bool domain_side_face(const FACE_W* f) { return f->is_fluid_boundary_side() || f->is_solid_boundary_side(); }

int collect_leaf_cells(BRICK* brick, void* user) {
  auto* cells = static_cast<std::vector<CV*>*>(user);
  for (int i = 0; i < brick->n_cv && brick->cv != nullptr; ++i) cells->push_back(&brick->cv[i]);
  return 1;
}

// A domain side that lets radiation out of the scope.
bool open_domain_side(int side) {
  // A negative side is no brick side and cannot be shifted by. Otherwise side 5 tests bit 5 of the
  // symmetry mask and Periodic[2], its axis.
  if (side < 0) return false;
  return ((RadSymmetrySides >> side) & 1) == 0 && Periodic[side / 2] == 0;
}

// The flood fill of one scope from cell `seed` over a-faces and w-faces.
class CScopeFill {
 public:
  CScopeFill(const std::vector<CV*>& cells, std::vector<int32_t>& mark) : m_cells(cells), m_mark(mark) {
    // Maps a cell's address to its place in the list, since faces refer to their cells by pointer.
    // Both vectors are held by reference and must outlive the fill.
    for (size_t i = 0; i < cells.size(); ++i) m_index[cells[i]] = static_cast<int32_t>(i);
  }
  // Fills from `seed` with `scope`; returns the cell count and sets outer.
  int32_t Fill(int32_t seed, int32_t scope, bool& outer) {
    std::deque<int32_t> frontier{seed};
    // Cells are marked when queued, not when taken out, so each enters the frontier once and count
    // is exact.
    m_mark[seed] = scope;
    int32_t count = 0;
    while (!frontier.empty()) {
      const CV* cv = m_cells[frontier.front()];
      frontier.pop_front();
      ++count;
      for (int f = 0; f < cv->n_fa(); ++f) {
        const FACE_A* a = cv->fa[f];
        Reach(a->cv0 == cv ? a->cv1 : a->cv0, scope, frontier);
      }
      for (int f = 0; f < cv->n_fw; ++f) {
        const FACE_W* w = cv->fw[f];
        if (w == nullptr) continue;
        // The flag is only ever raised here; the caller passes it in as false.
        if (domain_side_face(w) && open_domain_side(w->get_brick_side())) outer = true;
        Reach(w->l_cv == cv ? w->r_cv : w->l_cv, scope, frontier);
      }
    }
    return count;
  }

 private:
  void Reach(const CV* cv, int32_t scope, std::deque<int32_t>& frontier) {
    if (cv == nullptr) return;
    const auto it = m_index.find(cv);
    // Stops at cells outside the leaf list, at opaque cells (-2) and at cells that already have a
    // scope.
    if (it == m_index.end() || m_mark[it->second] != -1) return;
    m_mark[it->second] = scope;
    frontier.push_back(it->second);
  }

  const std::vector<CV*>& m_cells;
  std::vector<int32_t>& m_mark;
  std::unordered_map<const CV*, int32_t> m_index;
};

}  // namespace

bool rad_cell_opaque(const CV* cv) { return cv != nullptr && cv->get_subdom_type() == kOpaqueSubdomain; }

bool rad_face_radiates(const FACE_W* face) {
  if (face == nullptr || domain_side_face(face)) return false;
  return rad_cell_opaque(face->l_cv) != rad_cell_opaque(face->r_cv);
}

CV* rad_face_open_cell(const FACE_W* face) {
  if (face->r_cv == nullptr || rad_cell_opaque(face->r_cv)) return face->l_cv;
  return face->r_cv;
}

void rad_face_open_normal(const FACE_W* face, double n[3]) {
  // The stored normal points from l_cv to r_cv, so it is kept when r_cv is the open cell and
  // reversed otherwise.
  const double sign = rad_face_open_cell(face) == face->r_cv ? 1.0 : -1.0;
  for (int a = 0; a < 3; ++a) n[a] = sign * face->normal[a];
}

std::vector<RadClusterValues> CRadScope::values() const {
  std::vector<RadClusterValues> v(clusters.size());
  for (size_t i = 0; i < clusters.size(); ++i) {
    v[i].kind = clusters[i].kind;
    // The emissions may not be sized yet when this is called; such clusters report 0.
    v[i].E = i < right.size() ? right[i] : 0.0;
    v[i].reflectivity = clusters[i].reflectivity;
    v[i].area = clusters[i].area;
  }
  return v;
}

void CRadScope::ClearRows() {
  rows.assign(clusters.size(), SRadRow{});
  // Solar rows are kept when the cluster count is unchanged, so clearing between iterations does
  // not lose them.
  if (solarRows.size() != clusters.size()) solarRows.resize(clusters.size());
}

void CRadSolverData::Free() {
  scopes.clear();
  volumes.Release();
  // This pointer shares RadData's table, so it is cleared before RadData.Free releases that table.
  rad_face_list = nullptr;
  face2scope.clear();
  Face_S.clear();
  netPower = absPower = 0.0;
  firstStepPending = false;
  RadData.Free();
}

int CRadSolverData::BuildScopes() {
  scopes.clear();
  std::vector<CV*> cells;
  scan_mesh(collect_leaf_cells, &cells, SCAN_LEAVES);
  std::vector<int32_t> mark(cells.size(), -1);
  for (size_t i = 0; i < cells.size(); ++i) {
    // The value -2 keeps opaque cells from seeding a scope and from being entered by the fill.
    if (rad_cell_opaque(cells[i])) mark[i] = -2;
  }
  CScopeFill fill(cells, mark);
  for (size_t seed = 0; seed < cells.size(); ++seed) {
    if (mark[seed] != -1) continue;
    auto scope = std::make_unique<CRadScope>();
    scope->index = static_cast<int32_t>(scopes.size());
    const int32_t count = fill.Fill(static_cast<int32_t>(seed), scope->index, scope->outer);
    slv_printf("Number of CVs in scope(%d) = %d\n", scope->index, count);
    scopes.push_back(std::move(scope));
  }
  std::unordered_map<const CV*, int32_t> scopeOf;
  for (size_t i = 0; i < cells.size(); ++i) scopeOf[cells[i]] = mark[i];
  face2scope.assign(static_cast<size_t>(faces()), -1);
  for (int32_t f = 0; f < faces(); ++f) {
    const auto it = scopeOf.find(rad_face_open_cell(face(f)));
    // Faces whose open cell is unknown or opaque keep scope -1, and the clustering passes over
    // them.
    if (it != scopeOf.end() && it->second >= 0) face2scope[f] = it->second;
  }
  return static_cast<int>(scopes.size());
}

int32_t CRadSolverData::radiating(const FACE_W* face) const {
  if (face == nullptr || RadData.fid_rad == nullptr || face->fid < 0 || face->fid >= RadData.n_fid) return -1;
  return RadData.fid_rad[face->fid];
}
