#include "solver/core/flow/c_im_rhs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "solver/core/flow/c_cut_face_diffusion.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/flow/c_dt.h"
#include "solver/core/flow/c_dvgr.h"
#include "solver/core/flow/c_face_limiter.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_face_stencil.h"
#include "solver/core/flow/c_face_window.h"
#include "solver/core/flow/c_flowu.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_neumann.h"
#include "solver/core/flow/c_init_cond.h"
#include "solver/core/flow/c_matrix.h"
#include "solver/core/loop/c_rotation.h"
#include "solver/core/flow/c_step_scratch.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_subdom_build.h"
#include "solver/core/flow/c_threads.h"
#include "solver/core/multigrid/ff_coupled_mg_momentum.h"
#include "solver/core/models/v_cell_sources.h"
#include "solver/dll/s_util.h"

CPagedArray face_rows[3] = {};
CPagedArray D_MatAC[3] = {};
CPagedArray OD_MatAC[3] = {};
CPagedArray Cr_dV[3] = {};
uint8_t* no_LU = nullptr;
int64_t face_rows_count = 0;

namespace {

constexpr const char* kSource = "source/SOLVER/solver/c_im_rhs";
constexpr int kOpeningErrorLine = 398;

// One face row being assembled: its cells and, per cell, the coefficients
// of the three components (kept together, so that the row's first n
// entries are zeroed in one fill).
struct SFaceRow {
  int32_t cells[ME_ROW_MAX];
  int n = 0;
  double a[ME_ROW_MAX][3];
};

int32_t opening_of(const FACE_W* w) { return Face_fo.fid_map != nullptr ? Face_fo.fid_map[w->fid] : -1; }

// Calls visit(cell, face, axis) for every a-face of the order's cells
// once, in the order the face rows are stored, and after(cell) when a
// cell's faces are done.
template <class Visit, class After>
void for_each_row_face(const int32_t* order, uint8_t* visited, Visit visit, After after) {
  for (int32_t p = 0; p < nFCV; ++p) {
    const CV* P = pFCV[order[p]];
    for (int side = 0; side < 6; ++side)
      for (int k = P->side_start[side]; k < P->side_start[side + 1]; ++k) {
        const FACE_A* f = P->fa[k];
        const int32_t index = fluid_fa_index(f);
        if (visited[index] != 0) continue;
        visited[index] = 1;
        visit(P, f, side / 2);
      }
    after(P);
  }
}

// The outflow openings' terms on the cell's diagonals; the count of its
// w-faces of a kind the diagonals do not know, which the caller reports.
int add_opening_diagonals(const CV* cell, CPagedArray* d) {
  int unknown = 0;
  for (int k = 0; k < cell->n_fw; ++k) {
    const FACE_W* w = cell->fw[k];
    const int8_t b = fw_WType[w->fid];
    if (b <= 0 || b == 5) continue;
    if (b == 3 || b == 4) {
      const int32_t o = opening_of(w);
      if (o < 0 || InletBC[o] != 0) continue;
      const double q = Uwn_fo[o] / cell->U[4] * w->area;
      for (int c = 0; c < 3; ++c) d[c][static_cast<uint32_t>(cell->id)] -= q;
      continue;
    }
    ++unknown;
  }
  return unknown;
}

void report_unknown_opening() { slv_printf("ERROR:%s(%d): get_MatAC_diag_at_opening()\n", kSource, kOpeningErrorLine); }

void release_step_arrays() {
  for (int c = 0; c < 3; ++c) free_array2d(&face_rows[c]), free_array2d(&D_MatAC[c]), free_array2d(&OD_MatAC[c]);
  m_free(&no_LU);
}

// The face rows lie end to end over [0, count), and each face's row is
// stored whole before anything reads it (a face whose stencil does not fit
// releases them all): they are taken unzeroed. The diagonals are summed
// into.
bool alloc_step_arrays(int64_t count) {
  if (count > UINT32_MAX) return false;
  for (int c = 0; c < 3; ++c)
    if (face_rows[c].AllocUnzeroed(static_cast<uint32_t>(count), mem__c_im_rhs__face_rows) == 0 ||
        D_MatAC[c].Alloc(static_cast<uint32_t>(nFCV), mem__c_im_rhs__D_MatAC) == 0 ||
        OD_MatAC[c].Alloc(static_cast<uint32_t>(nFCV), mem__c_im_rhs__OD_MatAC) == 0)
      return false;
  no_LU = static_cast<uint8_t*>(m_calloc(static_cast<uint32_t>(nFCV) + 1, 1, mem__c_im_rhs__no_LU));
  return no_LU != nullptr;
}

// The face's stencil placed on the cells of its row. False when the
// stencil names a cell the row does not list.
bool assemble_convection(const FACE_A* f, int axis, double area, SFaceRow* row) {
  const int32_t index = fluid_fa_index(f);
  get_neighbour_cells(f->cv0, f->cv1, 2 * axis, nCase[index], row->cells, &row->n);
  int n = 0;
  double blocks[3 * FACE_STENCIL_MAX];
  int32_t cells[FACE_STENCIL_MAX];
  // The component rows weigh a mixed face's sides by the mass flux and do
  // not read the face's upwind weight t: its search among the spreading
  // faces is not made.
  constexpr double kUnreadWeight = 0.0;
  get_face_stencil_comp(f->cv0, f->cv1, Mf[index], area, nCase[index], kUnreadWeight, MonotonicV, axis,
                        face_ns[index] != 255 && face_ns[index] > 0 ? 1 : 0, &n, blocks, cells);
  std::memset(row->a, 0, sizeof row->a[0] * static_cast<size_t>(row->n));
  for (int j = 0; j < n; ++j) {
    int slot = j < 2 ? j : -1;
    for (int g = 2; slot < 0 && g < row->n; ++g)
      if (row->cells[g] == cells[j]) slot = g;
    if (slot < 0) return false;
    for (int c = 0; c < 3; ++c) row->a[slot][c] += blocks[c * FACE_STENCIL_MAX + j];
  }
  return true;
}

// What a face adds to the diagonals of its two cells, per component: the
// convection coefficients of the cells, the row's magnitude sum and the
// diffusion terms, kept apart so that the sums are made in face order.
struct SFaceDiagonals {
  double a0[3], a1[3], s[3];
  double Q0, Q1;
};

// The face's diffusion goes into the first two coefficients of its row;
// `viscous` is where the velocity's coefficients are read in most cells.
void face_diagonals(const FACE_A* f, double area, const SDiffusionChoice& viscous, SFaceRow* row,
                    SFaceDiagonals* out) {
  double d[2] = {0.0, 0.0}, d2[2];
  int32_t cells[2];
  diff_row(f, 1, 0, d, d2, cells, viscous);
  out->Q0 = area * d[0], out->Q1 = area * d[1];
  // The three components' magnitude sums in one pass over the row, each
  // summed in entry order.
  double s[3] = {0.0, 0.0, 0.0};
  for (int j = 0; j < row->n; ++j)
    for (int c = 0; c < 3; ++c) s[c] += std::fabs(row->a[j][c]);
  for (int c = 0; c < 3; ++c) {
    out->a0[c] = row->a[0][c], out->a1[c] = row->a[1][c], out->s[c] = s[c];
    row->a[0][c] += out->Q0;
    row->a[1][c] += out->Q1;
  }
}

// The n entries of `a` from `o` on as one run of memory, or null where
// they cross from one page to another.
double* entry_run(const CPagedArray& a, int64_t o, int n) {
  double* first = a.At(static_cast<uint32_t>(o));
  return a.flat != nullptr || a.At(static_cast<uint32_t>(o + n - 1)) == first + (n - 1) ? first : nullptr;
}

// The row's coefficients into the face rows from entry o on.
void store_face_row(const SFaceRow& row, int64_t o) {
  for (int c = 0; c < 3; ++c) {
    double* run = entry_run(face_rows[c], o, row.n);
    if (run != nullptr) {
      for (int j = 0; j < row.n; ++j) run[j] = row.a[j][c];
    } else {
      for (int j = 0; j < row.n; ++j) face_rows[c][static_cast<uint32_t>(o + j)] = row.a[j][c];
    }
  }
}

// A per-cell array held in one block, indexed without the paged arrays'
// layout test.
struct SDiagonalBlock {
  double* values;
  double& operator[](uint32_t i) const { return values[i]; }
};

// Each entry's place is found once per component; the terms go in one by
// one through it, in the same order.
// D and OD: the components' diagonals and magnitude sums, CPagedArray or
// SDiagonalBlock.
template <class Array>
void add_face_to_diagonals(const FACE_A* f, const SFaceDiagonals& t, const Array* D, const Array* OD) {
  const uint32_t i0 = static_cast<uint32_t>(f->cv0->id), i1 = static_cast<uint32_t>(f->cv1->id);
  for (int c = 0; c < 3; ++c) {
    double& d0 = D[c][i0];
    double& d1 = D[c][i1];
    double& od0 = OD[c][i0];
    double& od1 = OD[c][i1];
    d0 += t.a0[c];
    d1 -= t.a1[c];
    od0 += t.s[c] - std::fabs(t.a0[c]);
    od1 += t.s[c] - std::fabs(t.a1[c]);
    d0 += t.Q0, od1 += std::fabs(t.Q0);
    d1 -= t.Q1, od0 += std::fabs(t.Q1);
  }
}

// The a-faces in the order their rows are stored: face k's row starts at
// offset[k], the faces of the order's p-th cell are start[p] .. start[p + 1] - 1.
// The lists come from the step's scratch store, sized by the fluid a-faces.
// The offsets are 32-bit, as the face rows' arrays are: they are read only
// once those are made for `entries`, which then fits (alloc_step_arrays).
struct SRowFaces {
  CScratchArray<const FACE_A*> face{mem__c_im_rhs__visited};
  CScratchArray<int8_t> axis{mem__c_im_rhs__visited};
  CScratchArray<uint32_t> offset{mem__c_im_rhs__visited};
  CScratchArray<int32_t> start{mem__c_im_rhs__visited};
  int32_t count = 0;
  int64_t entries = 0;
};

// How many cells face k's row holds.
int64_t row_length(const SRowFaces& r, uint64_t k) {
  const FACE_A* f = r.face[k];
  return neighbour_cell_count(f->cv0, f->cv1, 2 * r.axis[k], nCase[fluid_fa_index(f)]);
}

// Lists the faces of the order's cells as the rows are stored, each with
// its row's offset when kWithOffsets.
template <bool kWithOffsets>
bool list_row_faces(const int32_t* order, SRowFaces* r) {
  // Face indices run up to the count: the visit marks and lists hold one more.
  const auto faces = static_cast<uint64_t>(std::max(Fa_fluid.count, 0)) + 1;
  CScratchArray<uint8_t> visited(mem__c_im_rhs__visited);
  r->count = 0, r->entries = 0;
  // The lists are written up to the faces' count before they are read.
  if (!visited.Take(faces) || !r->face.TakeUnzeroed(faces) || !r->axis.TakeUnzeroed(faces) ||
      !r->offset.TakeUnzeroed(faces) || !r->start.TakeUnzeroed(static_cast<uint64_t>(std::max(nFCV, 0)) + 1))
    return false;
  r->start[0] = 0;
  int32_t p = 0;
  for_each_row_face(
      order, visited.data(),
      [&](const CV*, const FACE_A* f, int axis) {
        const auto k = static_cast<uint64_t>(r->count++);
        r->face[k] = f;
        r->axis[k] = static_cast<int8_t>(axis);
        if constexpr (kWithOffsets) {
          r->offset[k] = static_cast<uint32_t>(r->entries);
          r->entries += neighbour_cell_count(f->cv0, f->cv1, 2 * axis, nCase[fluid_fa_index(f)]);
        }
      },
      [&](const CV*) { r->start[static_cast<uint64_t>(++p)] = r->count; });
  return true;
}

// The rows' offsets of listed faces: their lengths found on the solver's
// threads, summed in face order.
void count_row_entries(SRowFaces* r) {
  parallel_items(r->count, [r](int64_t k) {
    r->offset[static_cast<uint64_t>(k)] = static_cast<uint32_t>(row_length(*r, static_cast<uint64_t>(k)));
  });
  r->entries = 0;
  for (uint64_t k = 0; k < static_cast<uint64_t>(r->count); ++k) {
    const int64_t length = r->offset[k];
    r->offset[k] = static_cast<uint32_t>(r->entries);
    r->entries += length;
  }
}

// The face lists follow from the mesh and the order alone (the rows'
// lengths do not: they follow the faces' directions). While the mesh's
// structures are kept (MeshStructuresKept) one set stays from step to
// step, listed for the order `order` holds on the mesh `epoch` names (0:
// not listed).
struct SKeptRowFaces {
  SRowFaces faces;
  CScratchArray<int32_t> order{mem__c_im_rhs__visited};
  uint64_t epoch = 0;
};
SKeptRowFaces* kept_row_faces = nullptr;

bool lists_order(const SKeptRowFaces& k, const int32_t* order) {
  return k.epoch == MeshEpoch && k.order.size() == static_cast<uint64_t>(nFCV) &&
         std::equal(order, order + nFCV, k.order.data());
}

// The threads' face lists with their offsets: the kept ones, listed again
// when they are of another mesh or order, or `own`; null when they cannot
// be made.
SRowFaces* threaded_row_faces(const int32_t* order, SRowFaces* own) {
  if (MeshStructuresKept && kept_row_faces == nullptr) kept_row_faces = new (std::nothrow) SKeptRowFaces;
  SKeptRowFaces* kept = MeshStructuresKept ? kept_row_faces : nullptr;
  SRowFaces* r = kept != nullptr ? &kept->faces : own;
  if (kept == nullptr || !lists_order(*kept, order)) {
    if (kept != nullptr) kept->epoch = 0;
    if (!list_row_faces<false>(order, r)) return nullptr;
    if (kept != nullptr && kept->order.TakeUnzeroed(static_cast<uint64_t>(nFCV))) {
      std::copy(order, order + nFCV, kept->order.data());
      kept->epoch = MeshEpoch;
    }
  }
  count_row_entries(r);
  return r;
}

void add_opening_flows(const CV* P) {
  for (int k = 0; k < P->n_fw; ++k)
    if (fw_WType[P->fw[k]->fid] > 0) OpeningFlowTotal += calc_FlowU_at_opening(P->fw[k]);
}

// The opening of a w-face whose flow the threads find (a flux, pressure or
// fan opening with its boundary state), else -1: the others' reports stay
// on the calling thread.
int32_t opening_found_on_threads(const FACE_W* w) {
  const int8_t code = fw_WType[w->fid];
  if (code != 3 && code != 4 && code != 5) return -1;
  return fw_U != nullptr ? opening_of(w) : -1;
}

// The flows of the cell's openings into their slots of `flows`.
void find_opening_flows(const CV* P, double* flows) {
  for (int k = 0; k < P->n_fw; ++k) {
    const int32_t o = opening_found_on_threads(P->fw[k]);
    if (o >= 0) flows[o] = calc_FlowU_at_opening(P->fw[k]);
  }
}

// add_opening_flows with the flows the threads found.
void add_found_opening_flows(const CV* P, const double* flows) {
  for (int k = 0; k < P->n_fw; ++k) {
    const FACE_W* w = P->fw[k];
    if (fw_WType[w->fid] <= 0) continue;
    const int32_t o = opening_found_on_threads(w);
    OpeningFlowTotal += o >= 0 ? flows[o] : calc_FlowU_at_opening(w);
  }
}

// What one face's row gives the diagonals, made on the threads; fits is
// false when the face's stencil names a cell its row does not list.
struct SFaceTerms {
  bool fits;
  SFaceDiagonals d;
};

// What every face row of one build reads besides its face: the listed
// faces, the rows' entry count and where the velocity's diffusion
// coefficients are read in most cells (found once for the build).
struct SFaceRowsBuild {
  const SRowFaces& faces;
  int64_t count;
  SDiffusionChoice viscous;
};

SFaceRowsBuild face_rows_build(const SRowFaces& faces, int64_t count) {
  return {faces, count, nFCV > 0 ? diffusion_choice(pFCV[0], 1) : SDiffusionChoice{}};
}

// Face row k's terms made, and its coefficients stored: the same on any
// thread, as the rows of the faces do not overlap.
void make_face_terms(const SFaceRowsBuild& b, int64_t k, SFaceTerms* out) {
  const auto u = static_cast<size_t>(k);
  const FACE_A* f = b.faces.face[u];
  const int64_t o = b.faces.offset[u];
  const double area = kept_fa_area(f);
  SFaceRow row;
  out->fits = assemble_convection(f, b.faces.axis[u], area, &row) && o + row.n <= b.count;
  if (!out->fits) return;
  face_diagonals(f, area, b.viscous, &row, &out->d);
  store_face_row(row, o);
}

// One cell's diagonals and magnitude sums, per component, summed apart
// from the arrays while the cell's faces are added.
struct SCellDiagonals {
  double d[3], od[3];
};

// Face f's terms on the diagonals of cell `cell` alone, in the order
// add_face_to_diagonals gives them to the face's two cells.
void add_face_to_diagonal(const FACE_A* f, const SFaceDiagonals& t, int32_t cell, SCellDiagonals* s) {
  const bool low = f->cv0->id == cell, high = f->cv1->id == cell;
  for (int c = 0; c < 3; ++c) {
    double& d = s->d[c];
    double& od = s->od[c];
    if (low) d += t.a0[c];
    if (high) d -= t.a1[c];
    if (low) od += t.s[c] - std::fabs(t.a0[c]);
    if (high) od += t.s[c] - std::fabs(t.a1[c]);
    if (low) d += t.Q0;
    if (high) od += std::fabs(t.Q0);
    if (high) d -= t.Q1;
    if (low) od += std::fabs(t.Q1);
  }
}

// The most a-faces of a cell whose diagonals are summed on the threads.
constexpr int kCellFacesMax = 96;

// The face rows of cell P in stored order into `rows` (a face met on two
// of its sides is one row); their count.
int cell_face_rows(const CV* P, const CScratchArray<int32_t>& row_of, int32_t* rows) {
  int n = 0;
  for (int k = 0; k < P->side_start[6]; ++k) {
    const int32_t r = row_of[static_cast<uint64_t>(fluid_fa_index(P->fa[k]))];
    int at = n++;
    for (; at > 0 && rows[at - 1] > r; --at) rows[at] = rows[at - 1];
    rows[at] = r;
  }
  return static_cast<int>(std::unique(rows, rows + n) - rows);
}

// Per cell of the threaded sums, the count of its unknown openings' reports
// (at most kUnknownMax) and whether it has openings whose flows add up.
constexpr int kUnknownMax = 255;
constexpr uint16_t kHasOpenings = 256;

bool has_openings(const CV* P) {
  for (int k = 0; k < P->n_fw; ++k)
    if (fw_WType[P->fw[k]->fid] > 0) return true;
  return false;
}

// Whether every fluid cell is where its number says and has at most
// kCellFacesMax a-faces: a property of the mesh, so while the mesh's
// structures are kept (MeshStructuresKept) the answer is kept with it.
CMeshKeptAnswer cells_fit_answer;

bool cells_fit_threaded_sums() {
  bool fit = true;
  if (cells_fit_answer.Find(&fit)) return fit;
  for (int32_t i = 0; i < nFCV && fit; ++i) fit = pFCV[i]->id == i && pFCV[i]->side_start[6] <= kCellFacesMax;
  return cells_fit_answer.Keep(fit);
}

// The face rows cell `cell` reads: [lo, hi) over the places that
// cell_face_rows gives it (lo >= hi: none).
void rows_of_cell(const CScratchArray<int32_t>& row_of, int32_t cell, int64_t* lo, int64_t* hi) {
  const CV* P = pFCV[cell];
  *lo = 0, *hi = 0;
  for (int k = 0; k < P->side_start[6]; ++k) {
    const int64_t r = row_of[static_cast<uint64_t>(fluid_fa_index(P->fa[k]))];
    *lo = k == 0 ? r : std::min(*lo, r);
    *hi = k == 0 ? r + 1 : std::max(*hi, r + 1);
  }
}

// What the threaded sums read besides the faces' terms: each listed face's
// row number by face index, each cell's visit position, and per cell its
// unknown openings' reports and each opening's flow, written by the cells.
struct SThreadedSums {
  CScratchArray<int32_t> row_of{mem__c_im_rhs__visited}, visit{mem__c_im_rhs__visited};
  CScratchArray<uint16_t> unknown{mem__c_im_rhs__visited};
  CScratchArray<double> flows{mem__c_im_rhs__visited};

  // Each opening's flow is read only where a thread wrote it; each face's
  // row number is written for every listed face below, and the rows of
  // every cell's faces are read only once the order is found to list every
  // cell. False when memory runs short or the order does not list every
  // fluid cell once.
  bool Take(const int32_t* order, const SRowFaces& faces) {
    const auto cells = static_cast<uint64_t>(nFCV);
    // Face indices run up to the count: the face map holds one more.
    const auto face_ids = static_cast<uint64_t>(std::max(Fa_fluid.count, 0)) + 1;
    if (!row_of.TakeUnzeroed(face_ids) || !visit.TakeUnzeroed(cells) || !unknown.TakeUnzeroed(cells) ||
        !flows.TakeUnzeroed(static_cast<uint64_t>(std::max(Face_fo.count, 0))))
      return false;
    for (uint64_t i = 0; i < cells; ++i) visit[i] = -1;
    for (int32_t p = 0; p < nFCV; ++p) {
      const int32_t cell = order[p];
      if (cell < 0 || cell >= nFCV || visit[static_cast<uint64_t>(cell)] >= 0) return false;
      visit[static_cast<uint64_t>(cell)] = p;
    }
    parallel_items(faces.count, [this, &faces](int64_t k) {
      row_of[static_cast<uint64_t>(fluid_fa_index(faces.face[static_cast<uint64_t>(k)]))] = static_cast<int32_t>(k);
    });
    return true;
  }
};

// Cell `r`'s diagonals and magnitude sums from its face rows' terms (in
// the window's slots), its openings after the rows stored up to the end of
// its own visit, as the cell-by-cell loop adds them; with `fits` false,
// its openings alone.
void sum_cell_diagonals(int64_t r, const SRowFaces& faces, const CScratchArray<SFaceTerms>& terms,
                        const SFaceWindow& window, bool fits, SThreadedSums* sums_of) {
  const CV* P = pFCV[r];
  const auto cell = static_cast<int32_t>(r);
  int32_t rows[kCellFacesMax];
  const int n = fits ? cell_face_rows(P, sums_of->row_of, rows) : 0;
  const auto i = static_cast<uint32_t>(r);
  SCellDiagonals sums;
  for (int c = 0; c < 3; ++c) sums.d[c] = D_MatAC[c][i], sums.od[c] = OD_MatAC[c][i];
  const auto add = [&](int32_t k) {
    add_face_to_diagonal(faces.face[static_cast<uint64_t>(k)], terms[static_cast<uint64_t>(window.Slot(k))].d, cell,
                         &sums);
  };
  const int32_t own_end = faces.start[static_cast<uint64_t>(sums_of->visit[static_cast<uint64_t>(r)]) + 1];
  int j = 0;
  for (; j < n && rows[j] < own_end; ++j) add(rows[j]);
  for (int c = 0; c < 3; ++c) D_MatAC[c][i] = sums.d[c];
  const int unknown_openings = std::min(add_opening_diagonals(P, D_MatAC), kUnknownMax);
  sums_of->unknown[static_cast<uint64_t>(r)] = static_cast<uint16_t>(unknown_openings);
  for (int c = 0; c < 3; ++c) sums.d[c] = D_MatAC[c][i];
  for (; j < n; ++j) add(rows[j]);
  for (int c = 0; c < 3; ++c) D_MatAC[c][i] = sums.d[c], OD_MatAC[c][i] = sums.od[c];
  find_opening_flows(P, sums_of->flows.data());
  if (has_openings(P)) sums_of->unknown[static_cast<uint64_t>(r)] |= kHasOpenings;
}

// The reports and the sum of the openings' flows, in visit order: only the
// cells with openings are visited again.
void add_openings_in_visit_order(const int32_t* order, const SThreadedSums& sums) {
  OpeningFlowTotal = 0.0;
  for (int32_t p = 0; p < nFCV; ++p) {
    const uint16_t mark = sums.unknown[static_cast<uint64_t>(order[p])];
    if (mark == 0) continue;
    for (int e = mark & kUnknownMax; e > 0; --e) report_unknown_opening();
    if ((mark & kHasOpenings) != 0) add_found_opening_flows(pFCV[order[p]], sums.flows.data());
  }
}

// The diagonals on several threads: the cells go in chunks of consecutive
// visits, and before a chunk's cells are summed the face rows they are the
// first to read are made on the threads (each face's row stored, its terms
// kept in its slot of a window: SFaceWindow, the faces later chunks still
// read); then every cell of the chunk sums its diagonals on its own from
// its faces in the order the rows are stored, with its openings after the
// faces of the cells visited up to it, as the cell-by-cell loop does. Each
// diagonal thus gets the one-thread loop's sums, bit for bit; the reports
// and the sum of the openings' flows (each found on the threads) follow on
// the calling thread in visit order. 1 done, 0 when a face's stencil does
// not fit its row, -1 with nothing changed when memory for it runs short,
// the order does not list every fluid cell once or a cell has more than
// kCellFacesMax a-faces.
int sum_diagonals_on_threads(const int32_t* order, const SRowFaces& faces, int64_t count) {
  const SFaceRowsBuild build = face_rows_build(faces, count);
  if (!cells_fit_threaded_sums()) return -1;
  SThreadedSums sums;
  if (!sums.Take(order, faces)) return -1;
  const SFaceWindow window = plan_face_window(faces.count, nFCV, [&sums, order](int32_t p, int64_t* lo, int64_t* hi) {
    rows_of_cell(sums.row_of, order[p], lo, hi);
  });
  CScratchArray<SFaceTerms> terms(mem__c_im_rhs__visited);
  if (!terms.TakeUnzeroed(static_cast<uint64_t>(window.capacity))) return -1;
  // A face whose stencil does not fit its row clears the flag: which face
  // it was does not matter, so no item order is needed for it, and the
  // diagonals are released then.
  std::atomic<bool> all_fit{true};
  for_each_window_chunk(window, [&](int64_t first, int64_t last, int32_t begin, int32_t end) {
    parallel_items(last - first, [&](int64_t j) {
      SFaceTerms& t = terms[static_cast<uint64_t>(window.Slot(first + j))];
      make_face_terms(build, first + j, &t);
      if (!t.fits) all_fit.store(false, std::memory_order_relaxed);
    });
    const bool fits = all_fit.load(std::memory_order_relaxed);
    parallel_items(end - begin, [&](int64_t j) {
      sum_cell_diagonals(order[begin + j], faces, terms, window, fits, &sums);
    });
  });
  add_openings_in_visit_order(order, sums);
  return all_fit.load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

int get_side_neighbours(const CV* cell, int axis, bool high, int32_t* cells, int capacity) {
  const int side = 2 * axis + (high ? 1 : 0);
  int m = 0;
  for (int k = cell->side_start[side]; k < cell->side_start[side + 1] && m < capacity; ++k) {
    const FACE_A* f = cell->fa[k];
    cells[m++] = (high ? f->cv1 : f->cv0)->id;
  }
  return m;
}

int get_neighbour_cells(const CV* cv0, const CV* cv1, int axis2, int8_t direction, int32_t* cells, int* n) {
  const int axis = axis2 / 2;
  cells[0] = cv0->id;
  cells[1] = cv1->id;
  int k = 2;
  if (direction > 0 || direction == -FACE_MIXED) k += get_side_neighbours(cv0, axis, false, cells + k, ME_SIDE_CELLS);
  if (direction < 0 || direction == FACE_MIXED) k += get_side_neighbours(cv1, axis, true, cells + k, ME_SIDE_CELLS);
  *n = k;
  return k;
}

namespace {

// How many cells the cell lists across the side (at most `capacity`).
int side_neighbour_count(const CV* cell, int axis, bool high, int capacity) {
  const int side = 2 * axis + (high ? 1 : 0);
  return std::clamp(cell->side_start[side + 1] - cell->side_start[side], 0, capacity);
}

}  // namespace

int neighbour_cell_count(const CV* cv0, const CV* cv1, int axis2, int8_t direction) {
  const int axis = axis2 / 2;
  int k = 2;
  if (direction > 0 || direction == -FACE_MIXED) k += side_neighbour_count(cv0, axis, false, ME_SIDE_CELLS);
  if (direction < 0 || direction == FACE_MIXED) k += side_neighbour_count(cv1, axis, true, ME_SIDE_CELLS);
  return k;
}

int64_t count_face_row_entries(const int32_t* order) {
  const int32_t faces = Fa_fluid.count;
  auto* visited = static_cast<uint8_t*>(m_calloc(static_cast<uint32_t>(faces) + 1, 1, mem__c_im_rhs__visited));
  if (visited == nullptr) return -1;
  int64_t count = 0;
  for_each_row_face(
      order, visited,
      [&](const CV*, const FACE_A* f, int axis) {
        count += neighbour_cell_count(f->cv0, f->cv1, 2 * axis, nCase[fluid_fa_index(f)]);
      },
      [](const CV*) {});
  m_free(&visited);
  return count;
}

namespace {

// The face rows' count, or 0 with the step's arrays released when a face's
// stencil did not fit its row.
int64_t finish_MatAC(bool fits, int64_t count) {
  if (!fits) {
    slv_printf("!!! L_face_rows<=shift_fr+p !!! \n");
    release_step_arrays();
    return 0;
  }
  face_rows_count = count;
  return count;
}

}  // namespace

int64_t def_MatAC(const int32_t* order) {
  release_step_arrays();
  face_rows_count = 0;
  SRowFaces own;
  const bool threaded = nFCV >= kThreadedItemsMin && solver_threads() > 1;
  SRowFaces* listed = threaded ? threaded_row_faces(order, &own) : (list_row_faces<true>(order, &own) ? &own : nullptr);
  if (listed == nullptr || !alloc_step_arrays(listed->entries)) {
    release_step_arrays();
    return 0;
  }
  const SRowFaces& faces = *listed;
  const int64_t count = faces.entries;
  const int summed = threaded ? sum_diagonals_on_threads(order, faces, count) : -1;
  if (summed >= 0) return finish_MatAC(summed == 1, count);
  // Each face's row is made and stored on the solver's threads (the rows
  // of the faces do not overlap); the diagonals take the faces' terms in
  // face order.
  const SFaceRowsBuild build = face_rows_build(faces, count);
  auto terms = ordered_items<SFaceTerms>(faces.count,
                                         [&build](int64_t k, SFaceTerms* out) { make_face_terms(build, k, out); });
  // In flat storage the diagonals are summed through their blocks.
  SDiagonalBlock D[3], OD[3];
  bool blocks = true;
  for (int c = 0; c < 3; ++c) {
    D[c].values = D_MatAC[c].flat, OD[c].values = OD_MatAC[c].flat;
    blocks = blocks && D[c].values != nullptr && OD[c].values != nullptr;
  }
  bool fits = true;
  OpeningFlowTotal = 0.0;
  for (int32_t p = 0; p < nFCV; ++p) {
    for (int32_t k = faces.start[static_cast<size_t>(p)]; k < faces.start[static_cast<size_t>(p) + 1]; ++k) {
      if (!fits) break;
      const SFaceTerms& t = terms[k];
      if (!t.fits) {
        fits = false;
        break;
      }
      if (blocks)
        add_face_to_diagonals(faces.face[static_cast<size_t>(k)], t.d, D, OD);
      else
        add_face_to_diagonals(faces.face[static_cast<size_t>(k)], t.d, D_MatAC, OD_MatAC);
    }
    const CV* P = pFCV[order[p]];
    get_MatAC_diag_at_opening(0, P, D_MatAC);
    add_opening_flows(P);
  }
  return finish_MatAC(fits, count);
}

void drop_kept_momentum_row_faces() {
  delete kept_row_faces;
  kept_row_faces = nullptr;
}

void get_MatAC_diag_at_opening(int flag, const CV* cell, CPagedArray* d) {
  if (flag != 0) return;
  for (int e = add_opening_diagonals(cell, d); e > 0; --e) report_unknown_opening();
}

namespace {

// The implicit Coriolis coupling of a rotating cell, times its volume, in
// the off-diagonal entries of its block.
void add_coriolis_block(const CV* cv, double*** blocks) {
  double* const coupling[6] = {blocks[0][1], blocks[0][2], blocks[1][0], blocks[1][2], blocks[2][0], blocks[2][1]};
  add_coriolis_to_matrix(cv, coupling);
}

void free_Cr_dV() {
  for (CPagedArray& c : Cr_dV) free_array2d(&c);
}

// Cr_dV for the cells of rotating subdomains; 0 when it cannot be had.
int prepare_Cr_dV() {
  free_Cr_dV();
  for (CPagedArray& c : Cr_dV)
    if (c.Alloc(static_cast<uint32_t>(nFCV), mem__c_im_rhs__Cr_dV) == 0) return free_Cr_dV(), 0;
  if (calc_Cr_dV() == 0) return free_Cr_dV(), 0;
  return 1;
}

// The volume sources of fluid cell i's momentum (its sources' slots 1..3).
void momentum_volume_sources(int32_t i, double out[3]) {
  const CV* cv = pFCV[i];
  double centre[3], S[FLOWPAR_MAX] = {};
  cv->get_center(centre);
  volume_source_terms(cv, centre, tau[i], S);
  for (int k = 0; k < 3; ++k) out[k] = S[k + 1];
}

// The density slope of a cell along the unit vector e: per axis the
// least-squares slope of the densities of the cells across its a-faces of
// that axis (area-weighted), one-sided beside walls.
double density_slope_along(const CV* cv, const double e[3]) {
  double c[3], slope = 0.0;
  cv->get_center(c);
  for (int a = 0; a < 3; ++a) {
    if (e[a] == 0.0) continue;
    double num = 0.0, den = 0.0;
    for (int k = cv->side_start[2 * a]; k < cv->side_start[2 * a + 2]; ++k) {
      const FACE_A* fa = cv->fa[k];
      const CV* far = fa->cv0 == cv ? fa->cv1 : fa->cv0;
      double f[3];
      far->get_center(f);
      const double d = f[a] - c[a], A = fa->get_area();
      num += A * d * (far->U[4] - cv->U[4]);
      den += A * d * d;
    }
    if (den > 0.0) slope += e[a] * num / den;
  }
  return slope;
}

// Steady runs under gravity: a cell's buoyancy acts on its momentum at the
// density of the step's start, and the heat its new momentum carries moves
// that density only in the heat stage after the momentum solve. Where the
// fluid is stably stratified (buoyancy frequency N, N^2 = |g| de rho / rho
// with de rho the density slope along gravity), that lag makes the
// internal waves grow once the pseudo-time step passes about 1/N, and a
// steady run swings for ever. The block gets V tau N^2 e e^T (e the unit
// vector of gravity) and the right-hand side the same times the momentum
// at the step's start: the momentum along gravity relaxes as with the step
// tau / (1 + (N tau)^2), and a converged state is the one without it.
void add_stratification_damping(int32_t i, double r[3]) {
  if (TransientRun != 0 || GravityMode <= 0) return;
  double g[3];
  get_gravity_vector(g);
  const double size = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  if (!(size > 0.0)) return;
  const double e[3] = {g[0] / size, g[1] / size, g[2] / size};
  const CV* cv = pFCV[i];
  const double N2 = size * density_slope_along(cv, e) / cv->U[4];
  if (!(N2 > 0.0)) return;
  const auto u = static_cast<uint32_t>(i);
  const double along = e[0] * cv->U[1] + e[1] * cv->U[2] + e[2] * cv->U[3];
  // The blocks keep their lower triangle (the upper one is the same array
  // or is copied from it).
  for (int a = 0; a < 3; ++a) {
    const double k = dV_Gr[a][u] * tau[i] * N2 * e[a];
    r[a] += k * along;
    for (int b = 0; b <= a; ++b) add_3[a][b][i] += k * e[b];
  }
}

// The right-hand side and block terms of fluid cell i, whose momentum
// volume sources are `sources`.
void cell_momentum_rhs(int32_t i, const double sources[3]) {
  CV* cv = pFCV[i];
  double r[3] = {cv->Us[1], cv->Us[2], cv->Us[3]};
  double w[3], W[9];
  uint8_t fixed = 0;
  wall_block_terms(cv, w, W, &fixed);
  for (int k = 0; k < 3; ++k) r[k] += w[k];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) add_3[a][b][i] += W[3 * a + b];
  const auto u = static_cast<uint32_t>(i);
  const bool rotating = cv->subdomain->rotating != 0;
  for (int k = 0; k < 3; ++k) r[k] += sources[k] * dV_Gr[k][u];
  for (int k = 0; rotating && k < 3; ++k) r[k] += Cr_dV[k][u] + W2r_dV[k][u];
  add_stratification_damping(i, r);
  if (PorousRun != 0) add_porous_resistance(cv, i, add_3);
  if (ME_block_mode == ME_BLOCKS_FULL)
    add_3[0][1][i] = add_3[1][0][i], add_3[0][2][i] = add_3[2][0][i], add_3[1][2][i] = add_3[2][1][i];
  if (rotating) add_coriolis_block(cv, add_3);
  const double unsteady = cv->brick->get_volume() / tau[i];
  for (int k = 0; k < 3; ++k) cv->Us[1 + k] = unsteady * cv->U[1 + k] + r[k];
}

// Fluid cell i's volume sources and terms.
void cell_momentum_terms(int32_t i) {
  double sources[3];
  momentum_volume_sources(i, sources);
  cell_momentum_rhs(i, sources);
}

}  // namespace

int im_rhs_ME() {
  const bool rotating = count_rotating_subdomains() != 0;
  if (rotating && prepare_Cr_dV() == 0) return 0;
  // A cell's terms read the cell, its w-faces and the run's sources and
  // write only the cell's own entries (a formula evaluates under its own
  // lock), so the cells go to the solver's threads; a run without the
  // volume-source service reports its absence from the calling thread.
  if (FlowServices.volume_sources != nullptr) {
    parallel_items(nFCV, [](int64_t i) { cell_momentum_terms(static_cast<int32_t>(i)); });
  } else {
    for (int32_t i = 0; i < nFCV; ++i) cell_momentum_terms(i);
  }
  add_cut_face_viscous_corrections();
  if (rotating) free_Cr_dV();
  return 1;
}
