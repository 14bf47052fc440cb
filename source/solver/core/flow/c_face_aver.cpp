// Face-averaged momentum; see c_face_aver.h.
#include "solver/core/flow/c_face_aver.h"

#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/c_face_aver.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/flow/c_subdom.h"

// Both pointers stay null until bind_face_averaging runs. Without the stencil calc_U_face_aver can
// only copy the cells' own momentum; without the wall record finish_cell treats every cell as
// having no wall.
face_stencil_fn FaceMomentumStencil = nullptr;
cell_wall_record_fn CellWallRecord = nullptr;

namespace {

// Component a sits at U[1 + a]. A missing cell or one without U counts as zero momentum, so the
// callers need no null test.
double momentum(int32_t cell, int a) {
  const CV* cv = CellTable[cell];
  return cv != nullptr && cv->U != nullptr ? cv->U[1 + a] : 0.0;
}

// The id is believed only when its table slot points back at the same cell; a null cell or a stale
// id gives -1.
int32_t position_of(const CV* cv) {
  return cv != nullptr && cv->id >= 0 && cv->id < nCellTable && CellTable[cv->id] == cv ? cv->id : -1;
}

// Adds face f's interpolated momentum to both of its cells and its area to
// their weights.
void add_face(const FACE_A* f, int a, int32_t i, int32_t j, CPagedArray* weights, double* out[3]) {
  const double area = kept_fa_area(f);
  *weights[a].At(uint32_t(i)) += area;
  *weights[a].At(uint32_t(j)) += area;
  SFaceStencil stencil{0, nullptr, nullptr, 0.0, 0.0};
  // The stencil receives the area and finish_cell divides by the summed areas, so its coefficients
  // must already carry the area. A face without a stencil leaves its area in both weights and adds
  // nothing to the sums.
  if (!FaceMomentumStencil(f, a, CellTable[i], CellTable[j], area, &stencil)) return;
  double s = 0.0;
  for (int32_t k = 0; k < stencil.count; ++k) {
    const int32_t cell = stencil.cells[k];
    if (cell >= 0 && cell < nCellTable) s += stencil.coefs[k] * momentum(cell, a);
  }
  if (stencil.w_i > 0.0) s += stencil.w_i * momentum(i, a);
  if (stencil.w_j > 0.0) s += stencil.w_j * momentum(j, a);
  out[a][i] += s;
  out[a][j] += s;
}

// The a-faces of every cell along each axis, each from its first cell.
void gather_faces(CPagedArray* weights, double* out[3]) {
  for (int32_t i = 0; i < nCellTable; ++i) {
    const CV* cv = CellTable[i];
    if (cv == nullptr || cv->fa == nullptr) continue;
    for (int side = 0; side < 6; ++side) {
      for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
        const FACE_A* f = cv->fa[k];
        // A face is taken from its cv0 only, since add_face already serves both cells and a second
        // visit would count it twice.
        if (f == nullptr || f->cv0 != cv) continue;
        const int32_t j = position_of(f->cv1);
        if (j >= 0) add_face(f, side / 2, i, j, weights, out);
      }
    }
  }
}

// The mean of cell i, with a wall's tangential share when it has a wall.
void finish_cell(int32_t i, CPagedArray* weights, double* out[3]) {
  // All three means are needed before any output is overwritten, because the normal component bn
  // mixes the axes.
  double b[3];
  for (int a = 0; a < 3; ++a) {
    const double w = *weights[a].At(uint32_t(i));
    b[a] = w != 0.0 ? out[a][i] / w : momentum(i, a);
  }
  double area = 0.0, n[3] = {0.0, 0.0, 0.0};
  if (CellWallRecord == nullptr || !CellWallRecord(CellTable[i], &area, n)) {
    for (int a = 0; a < 3; ++a) out[a][i] = b[a];
    return;
  }
  const double bn = b[0] * n[0] + b[1] * n[1] + b[2] * n[2];
  for (int a = 0; a < 3; ++a) {
    double& w = *weights[a].At(uint32_t(i));
    // With face weight 4 and sum 12 on axis 0, means (3, 4, 0) and a wall of area 2 with unit
    // normal (1, 0, 0), axis 0 gains a share of 2 and a tangential part of 0, giving 12 / 6 = 2;
    // axis 1 has share 0 and keeps 4.
    const double share = std::fabs(area * n[a]);
    w += share;
    out[a][i] += share * (b[a] - bn * n[a]);
    out[a][i] = w != 0.0 ? out[a][i] / w : momentum(i, a);
  }
}

}  // namespace

int calc_U_face_aver(int regionTest, double* out[3]) {
  if (CurrentIteration == 0 || Flag_ReMeshering == 1) {
    for (int a = 0; a < 3; ++a)
      for (int32_t i = 0; i < nCellTable; ++i) out[a][i] = momentum(i, a);
    return 1;
  }
  if (FaceMomentumStencil == nullptr) {
    slv_printf("ERROR! Face-averaged momentum needs the flux assembly's stencils, "
               "which this program does not contain.\n");
    return 0;
  }
  CPagedArray weights[3] = {};
  for (auto& w : weights) {
    if (w.Alloc(uint32_t(nCellTable), mem__c_face_aver__Sface_aver) == 1) continue;
    for (auto& f : weights) free_array2d(&f);
    return 0;
  }
  for (int a = 0; a < 3; ++a)
    for (int32_t i = 0; i < nCellTable; ++i) out[a][i] = 0.0;
  gather_faces(weights, out);
  for (int32_t i = 0; i < nCellTable; ++i) {
    finish_cell(i, weights, out);
    const CV* cv = CellTable[i];
    if (regionTest != 0 && (cv == nullptr || cv->subdomain == nullptr || cv->subdomain->face_averaging == 1))
      for (int a = 0; a < 3; ++a) out[a][i] = momentum(i, a);
  }
  for (auto& w : weights) free_array2d(&w);
  return 1;
}

void bind_face_averaging(face_stencil_fn stencil, cell_wall_record_fn wall_record) {
  FaceMomentumStencil = stencil;
  CellWallRecord = wall_record;
  face_aver_bind_routine(face_average_cells);
}

void face_average_cells(int32_t mode, double* arrays[3]) {
  if (mode != 0) return;
  // calc_U_face_aver writes nCellTable values per axis, so the table must not be longer than the
  // nCV entries of the arrays.
  if (CellTable != nullptr && nCellTable <= nCV && calc_U_face_aver(0, arrays) == 1) return;
  slv_printf("WARNING: the face-averaged velocities are the cells' own\n");
  for (int a = 0; a < 3; ++a)
    for (int32_t i = 0; i < nCV && i < nFCV; ++i) arrays[a][i] = pFCV[i] != nullptr ? pFCV[i]->U[1 + a] : 0.0;
}
