// A box of cells between two solid plates for the radiation tests: the
// bottom and top z layers are solid cells of an opaque body (their slot-0
// temperature given per plate), the layers between are fluid. Axis
// w-faces join each plate cell to the fluid cell beside it (the solid cell
// as cv0, the normal into the fluid); fluid cells are joined by a-faces.
// The project holds one radiative surface, the default of every wall, of
// constant emissivity.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/box_layout.h"
#include "solver/core/models/radiation/v_radiation_data.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"

namespace coretest {

// symmetrySides value that keeps the sides the run configuration set.
inline constexpr int32_t kSymmetryFromRun = -1;

struct SRadPlatesSetup {
  int32_t n[3] = {1, 1, 4};          // cells per axis, both plates included
  double size[3] = {1.0, 1.0, 1.0};  // cell size per axis
  int32_t periodic[3] = {0, 0, 0};
  int32_t symmetrySides = 0x0F;      // the x and y sides mirror rays
  double T[2] = {400.0, 300.0};      // bottom and top plate
  double emissivity = 1.0;
  bool topPlate = true;              // without it the top layer is fluid too
};

class RadPlates {
 public:
  explicit RadPlates(const SRadPlatesSetup& setup) : setup_(setup) { Build(); }
  ~RadPlates() {
    RadSolver.Free();
    RadSymmetrySides = 0;
    I_arr[93] = 0;
    nCV_fluid = nCV_solid = 0;
    delete g_pProjectData;
    g_pProjectData = nullptr;
    testsupport::free_box_mesh();
  }
  RadPlates(const RadPlates&) = delete;
  RadPlates& operator=(const RadPlates&) = delete;

  CV* cell(int32_t i, int32_t j, int32_t k) { return &base_brick(i, j, k)->cv[0]; }
  // The face between plate cell (i, j) and the fluid: bottom or top plate.
  FACE_W* plate_face(int32_t i, int32_t j, bool top) { return faces_[(top ? 1 : 0) * per_plate() + j * setup_.n[0] + i]; }
  // Gives every plate face the faces beside it in its plate as neighbours
  // (x neighbours first, then y).
  void link_plate_neighbours() {
    const int32_t plates = setup_.topPlate ? 2 : 1;
    for (int32_t p = 0; p < plates; ++p)
      for (int32_t j = 0; j < setup_.n[1]; ++j)
        for (int32_t i = 0; i < setup_.n[0]; ++i) {
          std::vector<FACE_W*> nb;
          for (const auto& [di, dj] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
            const int32_t x = i + di, y = j + dj;
            if (x >= 0 && x < setup_.n[0] && y >= 0 && y < setup_.n[1]) nb.push_back(plate_face(x, y, p == 1));
          }
          FACE_W* face = plate_face(i, j, p == 1);
          face->n_nb = static_cast<int8_t>(nb.size());
          face->nb_fw = static_cast<FACE_W**>(
              m_calloc(static_cast<uint32_t>(nb.size()), sizeof(FACE_W*), mem__3d_brick__FACE_W_cv_fw));
          std::copy(nb.begin(), nb.end(), face->nb_fw);
        }
  }
  // The radiation data up to the scopes, with the default parameters; the
  // first scope.
  CRadScope& Scoped() {
    EXPECT_EQ(RadData.InitFaces(), 1);
    RadSolver.Rad_a = rad_param_defaults();
    RadSolver.Face_S.clear();
    for (int32_t f = 0; f < RadData.nFace_rad; ++f) RadSolver.Face_S.push_back(RadData.Face_rad[f]->area);
    EXPECT_GE(RadSolver.BuildScopes(), 1);
    return *RadSolver.scopes[0];
  }
  double plate_area() const { return setup_.n[0] * setup_.size[0] * setup_.n[1] * setup_.size[1]; }

 private:
  int32_t per_plate() const { return setup_.n[0] * setup_.n[1]; }
  bool solid_layer(int32_t k) const { return k == 0 || (setup_.topPlate && k == setup_.n[2] - 1); }

  void Build() {
    ASSERT_TRUE(build_box_domain(setup_.n, setup_.size, setup_.periodic, 2));
    Geometries.pGeom[0].type = 0;
    Geometries.pGeom[1].type = 1;
    I_arr[93] = 0;
    if (setup_.symmetrySides != kSymmetryFromRun) RadSymmetrySides = setup_.symmetrySides;
    MakeCells();
    MakeAFaces();
    MakeWFaces();
    MakeProject();
  }

  void MakeCells() {
    const uint32_t count = static_cast<uint32_t>(setup_.n[0] * setup_.n[1] * setup_.n[2]);
    CV_geom = static_cast<int32_t*>(m_calloc(count, sizeof(int32_t), mem__3d_brick__brick_cv));
    nCV_fluid = nCV_solid = 0;
    for_each_base_brick([&](int32_t, int32_t, int32_t k, BRICK* b) {
      const bool solid = solid_layer(k);
      b->state = solid ? BRICK_SOLID : BRICK_FLUID;
      b->cv = static_cast<CV*>(m_calloc(1, sizeof(CV), mem__3d_brick__brick_cv));
      b->n_cv = 1;
      b->n_fluid = solid ? 0 : 1;
      CV& cv = b->cv[0];
      cv.number = cv.id = static_cast<int32_t>(cells_.size());
      cv.partial = -1;
      cv.flags = solid ? CV_SOLID : 0;
      cv.brick = b;
      cv.U = static_cast<double*>(m_calloc(8, sizeof(double), mem__3d_brick__brick_cv));
      if (solid) cv.U[0] = k == 0 ? setup_.T[0] : setup_.T[1];
      CV_geom[cv.number] = solid ? 1 : 0;
      cells_.push_back(&cv);
      (solid ? nCV_solid : nCV_fluid)++;
    });
  }

  void MakeAFaces() {
    SCellPairs pairs[3];
    for (int a = 0; a < 3; ++a)
      for_each_base_brick([&](int32_t i, int32_t j, int32_t k, BRICK* b) {
        int32_t p[3] = {i, j, k};
        if (++p[a] == nBase[a]) {
          if (!Periodic[a]) return;
          p[a] = 0;
        }
        BRICK* up = base_brick(p[0], p[1], p[2]);
        if (b->state == BRICK_FLUID && up->state == BRICK_FLUID) pairs[a].push_back({&b->cv[0], &up->cv[0]});
      });
    make_aface_set(&Fa_fluid, pairs, cells_);
  }

  void MakeWFaces() {
    const int32_t plates = setup_.topPlate ? 2 : 1;
    nFw_total = plates * per_plate();
    Fw_total = static_cast<FACE_W*>(
        m_calloc(static_cast<uint32_t>(nFw_total), sizeof(FACE_W), mem__3d_brick__FACE_W_Fw_total));
    std::vector<std::vector<FACE_W*>> of_cell(cells_.size());
    int32_t fid = 0;
    for (int32_t plate = 0; plate < plates; ++plate)
      for (int32_t j = 0; j < setup_.n[1]; ++j)
        for (int32_t i = 0; i < setup_.n[0]; ++i) {
          const int32_t k = plate == 0 ? 0 : setup_.n[2] - 1;
          BRICK* solid = base_brick(i, j, k);
          BRICK* fluid = base_brick(i, j, plate == 0 ? 1 : k - 1);
          FACE_W& w = Fw_total[fid];
          w.fid = fid++;
          w.l_cv = &solid->cv[0];
          w.r_cv = &fluid->cv[0];
          w.type = FW_BB_FS + 2;
          w.area = solid->get_side_area(2);
          w.normal[2] = plate == 0 ? 1.0 : -1.0;
          solid->get_side_center(plate == 0 ? 5 : 4, w.crd);
          of_cell[w.l_cv->number].push_back(&w);
          of_cell[w.r_cv->number].push_back(&w);
          faces_.push_back(&w);
        }
    attach_wface_lists(cells_, of_cell);
  }

  void MakeProject() {
    g_pProjectData = new ProjectData();
    g_pProjectData->initialData = std::make_unique<CInitialData>();
    g_pProjectData->initialData->defaultRadiativeSurface = 0;
    g_pProjectData->radiativeSurfaceTypes.Create(1);
    g_pProjectData->radiativeSurfaceTypes[0].kind = 0;
    g_pProjectData->radiativeSurfaceTypes[0].constant = setup_.emissivity;
  }

  SRadPlatesSetup setup_;
  std::vector<CV*> cells_;
  std::vector<FACE_W*> faces_;
};

}  // namespace coretest
