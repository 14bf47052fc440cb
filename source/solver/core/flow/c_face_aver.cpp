// Face-averaged momentum; see c_face_aver.h.
#include "solver/core/flow/c_face_aver.h"

#include <cmath>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/results/c_face_aver.h"
#include "common/runtime/c_threads.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_paged_array.h"
#include "solver/core/flow/c_subdom.h"

face_stencil_fn FaceMomentumStencil = nullptr;
cell_wall_record_fn CellWallRecord = nullptr;

namespace {

double momentum(int32_t cell, int a) {
  const CV* cv = CellTable[cell];
  return cv != nullptr && cv->U != nullptr ? cv->U[1 + a] : 0.0;
}

int32_t position_of(const CV* cv) {
  return cv != nullptr && cv->id >= 0 && cv->id < nCellTable && CellTable[cv->id] == cv ? cv->id : -1;
}

// The interpolated momentum of face f between cells i and j along axis a;
// false when the face has no stencil.
bool face_momentum(const FACE_A* f, int a, int32_t i, int32_t j, double area, double* s) {
  SFaceStencil stencil{0, nullptr, nullptr, 0.0, 0.0};
  if (!FaceMomentumStencil(f, a, CellTable[i], CellTable[j], area, &stencil)) return false;
  double sum = 0.0;
  for (int32_t k = 0; k < stencil.count; ++k) {
    const int32_t cell = stencil.cells[k];
    if (cell >= 0 && cell < nCellTable) sum += stencil.coefs[k] * momentum(cell, a);
  }
  if (stencil.w_i > 0.0) sum += stencil.w_i * momentum(i, a);
  if (stencil.w_j > 0.0) sum += stencil.w_j * momentum(j, a);
  *s = sum;
  return true;
}

// Adds a face's area to the weights of both of its cells and, when it has
// a stencil, its momentum `s` to their sums.
void add_face_terms(int a, int32_t i, int32_t j, double area, bool made, double s, CPagedArray* weights,
                    double* out[3]) {
  *weights[a].At(uint32_t(i)) += area;
  *weights[a].At(uint32_t(j)) += area;
  if (!made) return;
  out[a][i] += s;
  out[a][j] += s;
}

// visit(f, a, i, j) for the a-faces of every cell along each axis, each
// from its first cell, in the order of the cells and their sides.
template <class Visit>
void for_each_face(Visit visit) {
  for (int32_t i = 0; i < nCellTable; ++i) {
    const CV* cv = CellTable[i];
    if (cv == nullptr || cv->fa == nullptr) continue;
    for (int side = 0; side < 6; ++side) {
      for (int k = cv->side_start[side]; k < cv->side_start[side + 1]; ++k) {
        const FACE_A* f = cv->fa[k];
        if (f == nullptr || f->cv0 != cv) continue;
        const int32_t j = position_of(f->cv1);
        if (j >= 0) visit(f, side / 2, i, j);
      }
    }
  }
}

// A face of the averaging with its area and momentum, made on any thread.
struct SAveragedFace {
  const FACE_A* face;
  int32_t i, j;
  int a;
  bool made = false;
  double area = 0.0, s = 0.0;
};

void gather_faces(CPagedArray* weights, double* out[3]) {
  if (solver_threads() <= 1) {
    for_each_face([&](const FACE_A* f, int a, int32_t i, int32_t j) {
      const double area = kept_fa_area(f);
      double s = 0.0;
      const bool made = face_momentum(f, a, i, j, area, &s);
      add_face_terms(a, i, j, area, made, s, weights, out);
    });
    return;
  }
  // The faces' stencils on the threads, each face's on its own; their
  // terms are added to the cells afterwards in the order of the faces.
  std::vector<SAveragedFace> faces;
  for_each_face([&faces](const FACE_A* f, int a, int32_t i, int32_t j) { faces.push_back({f, i, j, a}); });
  parallel_items(static_cast<int64_t>(faces.size()), [&faces](int64_t k) {
    SAveragedFace& face = faces[size_t(k)];
    face.area = kept_fa_area(face.face);
    face.made = face_momentum(face.face, face.a, face.i, face.j, face.area, &face.s);
  });
  for (const SAveragedFace& face : faces)
    add_face_terms(face.a, face.i, face.j, face.area, face.made, face.s, weights, out);
}

// The mean of cell i, with a wall's tangential share when it has a wall.
void finish_cell(int32_t i, CPagedArray* weights, double* out[3]) {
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
  if (CellTable != nullptr && nCellTable <= nCV && calc_U_face_aver(0, arrays) == 1) return;
  slv_printf("WARNING: the face-averaged velocities are the cells' own\n");
  for (int a = 0; a < 3; ++a)
    for (int32_t i = 0; i < nCV && i < nFCV; ++i) arrays[a][i] = pFCV[i] != nullptr ? pFCV[i]->U[1 + a] : 0.0;
}
