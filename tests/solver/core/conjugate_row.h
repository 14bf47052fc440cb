// A row of cubic cells along x: `fluid` fluid cells (one fluid subdomain)
// followed by `solid` solid cells of one material (one solid subdomain).
// The fluid's x- side is a real wall of kind -1, the fluid meets the solid
// at fluid-solid faces of kind -2 (the solid on side 0, normals into the
// fluid) and the solid's x+ side is a wall of kind -1. The y and z axes are
// periodic with one cell, so no faces lie across them. Fluid cells are pFCV
// and solid cells pSCV, both in x order; the real-wall lists are built.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/box_layout.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_tsolid.h"
#include "support/box_mesh.h"
#include "support/solid_materials.h"

namespace coretest {

struct SConjugateRowSetup {
  int32_t fluid = 10;
  int32_t solid = 10;
  double size = 0.001;  // cell edge, m
  double lambda_solid = 237.0, rho_solid = 2700.0, c_solid = 900.0;
  double T_fluid_wall = 300.0, T_solid_wall = 310.0;
};

class ConjugateRow {
 public:
  explicit ConjugateRow(const SConjugateRowSetup& s) : setup_(s) { Build(); }
  ~ConjugateRow() {
    free_face_lists();
    pFCV = pSCV = nullptr;
    nFCV = nSCV = 0;
    nCV_fluid = nCV_solid = 0;
    Subdom = nullptr;
    nSubdom = 0;
    SSubst = nullptr;
    nSSubst = 0;
    testsupport::free_box_mesh();
  }
  ConjugateRow(const ConjugateRow&) = delete;
  ConjugateRow& operator=(const ConjugateRow&) = delete;

  CV* cell(int32_t i) { return &base_brick(i, 0, 0)->cv[0]; }
  FACE_W* fluid_wall() { return &Fw_total[1]; }
  FACE_W* interface_face() { return &Fw_total[0]; }
  FACE_W* solid_wall() { return &Fw_total[2]; }

 private:
  int32_t total() const { return setup_.fluid + setup_.solid; }

  void Build() {
    const int32_t n[3] = {total(), 1, 1};
    const double size[3] = {setup_.size, setup_.size, setup_.size};
    const int32_t periodic[3] = {0, 1, 1};
    ASSERT_TRUE(build_box_domain(n, size, periodic, 1));
    testsupport::give_geometries_materials();  // geometry 0: the solid's material
    I_arr[93] = 0;
    MakeCells();
    MakeAFaces();
    MakeWFaces();
    make_Face_fs_fw();
    make_Face_sw_ss();
    make_Face_fo_frw();
  }

  void MakeCells() {
    fluid_record_.index = 0;
    solid_record_.index = 0;
    solid_record_.medium_kind = 1;
    substance_.ltf0 = setup_.lambda_solid;
    substance_.rho = setup_.rho_solid;
    substance_.c0 = setup_.c_solid;
    SSubst = &substance_;
    nSSubst = 1;
    CV_geom = static_cast<int32_t*>(m_calloc(static_cast<uint32_t>(total()), sizeof(int32_t), mem__3d_brick__brick_cv));
    nCV_fluid = setup_.fluid;
    nCV_solid = setup_.solid;
    for (int32_t i = 0; i < total(); ++i) {
      BRICK* b = base_brick(i, 0, 0);
      const bool solid = i >= setup_.fluid;
      b->state = solid ? BRICK_SOLID : BRICK_FLUID;
      b->cv = static_cast<CV*>(m_calloc(1, sizeof(CV), mem__3d_brick__brick_cv));
      b->n_cv = 1;
      b->n_fluid = solid ? 0 : 1;
      CV& cv = b->cv[0];
      cv.number = i;
      cv.id = solid ? i - setup_.fluid : i;
      cv.partial = -1;
      cv.flags = solid ? CV_SOLID : 0;
      cv.brick = b;
      cv.subdomain = solid ? &solid_record_ : &fluid_record_;
      cv.U = static_cast<double*>(m_calloc(8, sizeof(double), mem__3d_brick__brick_cv));
      cv.Us = static_cast<double*>(m_calloc(8, sizeof(double), mem__3d_brick__brick_cv));
      CV_geom[i] = testsupport::geometry_of_material(solid ? 0 : -1);
      if (solid) cv.U[SOLID_TEMPERATURE_SLOT] = cv.Us[SOLID_TEMPERATURE_SLOT] = setup_.T_fluid_wall;
      all_.push_back(&cv);
      (solid ? solids_ : fluids_).push_back(&cv);
    }
    pFCV = fluids_.data();
    nFCV = setup_.fluid;
    pSCV = solids_.data();
    nSCV = setup_.solid;
    Subdom = &fluid_record_;
    nSubdom = 1;
  }

  void MakeAFaces() {
    SCellPairs fluid_pairs[3], solid_pairs[3];
    for (int32_t i = 0; i + 1 < total(); ++i) {
      if (i + 1 < setup_.fluid) fluid_pairs[0].push_back({all_[i], all_[i + 1]});
      if (i >= setup_.fluid) solid_pairs[0].push_back({all_[i], all_[i + 1]});
    }
    make_aface_set(&Fa_fluid, fluid_pairs, fluids_);
    make_aface_set(&Fa_solid, solid_pairs, solids_);
  }

  // Fid 0: the fluid-solid face; 1: the fluid's x- wall; 2: the solid's x+ wall.
  void MakeWFaces() {
    nFw_total = 3;
    Fw_total = static_cast<FACE_W*>(m_calloc(4, sizeof(FACE_W), mem__3d_brick__FACE_W_Fw_total));
    fw_WType = static_cast<int8_t*>(m_calloc(4, 1, mem__3d_brick__FACE_W_Fw_total));
    for (int32_t& v : Fw_table) v = 0;
    Fw_table[5 + FW_KIND_FS] = 1;
    Fw_table[FW_KIND_FF] = Fw_table[FW_KIND_SS] = Fw_table[FW_KIND_FE] = 1;
    Fw_table[5 + FW_KIND_FE] = 1;
    Fw_table[FW_KIND_SE] = 2;
    Fw_table[5 + FW_KIND_SE] = 1;
    const double area = setup_.size * setup_.size, L = setup_.size * total(), xf = setup_.size * setup_.fluid;
    Place(0, all_[setup_.fluid], all_[setup_.fluid - 1], FW_BB_FS, TS_FLUID_SOLID, -1.0, xf, area);
    Place(1, nullptr, all_[0], FW_FE, TS_WALL_TEMPERATURE, 1.0, 0.0, area);
    Place(2, all_[total() - 1], nullptr, FW_SE + 1, TS_WALL_TEMPERATURE, 1.0, L, area);
    std::vector<std::vector<FACE_W*>> of_cell(all_.size());
    for (int32_t f = 0; f < nFw_total; ++f) {
      FACE_W& w = Fw_total[f];
      if (w.l_cv != nullptr) of_cell[w.l_cv->number].push_back(&w);
      if (w.r_cv != nullptr) of_cell[w.r_cv->number].push_back(&w);
    }
    attach_wface_lists(all_, of_cell);
  }

  void Place(int32_t fid, CV* l, CV* r, int type, int8_t kind, double nx, double x, double area) {
    FACE_W& w = Fw_total[fid];
    w.fid = fid;
    w.l_cv = l;
    w.r_cv = r;
    w.area = area;
    w.type = static_cast<int8_t>(type);
    w.normal[0] = nx;
    w.crd[0] = x;
    w.crd[1] = w.crd[2] = setup_.size / 2.0;
    fw_WType[fid] = kind;
  }

  SConjugateRowSetup setup_;
  SUBDOMAIN fluid_record_{};
  SUBDOMAIN solid_record_{};
  SOLID_SUBST substance_{};
  std::vector<CV*> all_, fluids_, solids_;
};

}  // namespace coretest
