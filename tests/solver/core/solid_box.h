// A box mesh of solid cells, one per base brick, numbered into pSCV in
// x-fastest order: a-faces between neighbours, w-faces on the domain sides
// (the solid cell on their low side, normals pointing out of the solid)
// with a boundary kind per side, and optionally a plane of contact faces
// (solid-solid w-faces of kind -10) in place of the a-faces between two x
// layers. Materials are given per x layer; the conductivity is constant.
// Inner walls (w-faces of one solid cell without a cell beyond, kind 0)
// may be placed inside cells, for example a pair facing away from each
// other that makes the cell one crossed by a thin wall.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/box_layout.h"
#include "support/box_mesh.h"
#include "support/solid_materials.h"

namespace coretest {

struct SSolidMaterial {
  double lambda;  // W/(m K)
  double rho;     // kg/m^3
  double c;       // J/(kg K)
};

struct SSolidInnerWall {
  int32_t cell;   // cell number (x-fastest)
  int axis;       // the wall's normal axis
  double offset;  // its plane from the cell centre along the axis, m
  double sign;    // normal direction, away from the cell
};

struct SSolidBoxSetup {
  int32_t n[3] = {1, 1, 1};
  double size[3] = {1.0, 1.0, 1.0};  // cell size per axis
  int8_t side_kind[6] = {0, 0, 0, 0, 0, 0};  // boundary kind of the faces on each domain side
  std::vector<SSolidMaterial> materials = {{237.0, 2700.0, 900.0}};
  std::vector<int32_t> material_of_x;  // material per x layer; empty: material 0
  int32_t contact_plane = -1;          // x layer whose low faces become contact faces
  bool regions = false;                // the layers from the contact plane on form a second solid region
  std::vector<SSolidInnerWall> inner;
  int values = 8;
};

class SolidBox {
 public:
  explicit SolidBox(const SSolidBoxSetup& setup) : setup_(setup) { Build(); }
  ~SolidBox() {
    pSCV = nullptr;
    nSCV = 0;
    SSubst = nullptr;
    nSSubst = 0;
    testsupport::free_box_mesh();
  }
  SolidBox(const SolidBox&) = delete;
  SolidBox& operator=(const SolidBox&) = delete;

  CV* cell(int32_t i, int32_t j, int32_t k) { return &base_brick(i, j, k)->cv[0]; }
  SUBDOMAIN& record() { return record_; }
  // The w-face of `cell` on domain side `side` (0..5), or null.
  FACE_W* side_face(const CV* cv, int side) {
    for (int i = 0; i < cv->n_fw; ++i)
      if (cv->fw[i]->type == FW_SE + side) return cv->fw[i];
    return nullptr;
  }
  // The contact face on the high x side of `cv`, or null.
  FACE_W* contact_face(const CV* cv) {
    for (int i = 0; i < cv->n_fw; ++i)
      if (cv->fw[i]->type == FW_BB_SS && cv->fw[i]->l_cv == cv) return cv->fw[i];
    return nullptr;
  }

 private:
  template <class Fn>
  void for_each_brick(Fn fn) {
    for (int32_t k = 0; k < nBase[2]; ++k)
      for (int32_t j = 0; j < nBase[1]; ++j)
        for (int32_t i = 0; i < nBase[0]; ++i) fn(i, j, k, base_brick(i, j, k));
  }

  void Build() {
    const int32_t periodic[3] = {0, 0, 0};
    // Geometry slot m holds material m (one slot at least).
    const auto slots = std::max<int32_t>(1, static_cast<int32_t>(setup_.materials.size()));
    ASSERT_TRUE(build_box_domain(setup_.n, setup_.size, periodic, slots));
    testsupport::give_geometries_materials();
    MakeMaterials();
    MakeCells();
    MakeAFaces();
    MakeWFaces();
  }

  void MakeMaterials() {
    substances_.assign(setup_.materials.size(), SOLID_SUBST{});
    for (size_t m = 0; m < setup_.materials.size(); ++m) {
      substances_[m].ltf0 = setup_.materials[m].lambda;
      substances_[m].rho = setup_.materials[m].rho;
      substances_[m].c0 = setup_.materials[m].c;
    }
    SSubst = substances_.data();
    nSSubst = static_cast<int32_t>(substances_.size());
  }

  void MakeCells() {
    record_.index = 0;
    second_.index = 1;
    const uint32_t count = static_cast<uint32_t>(setup_.n[0] * setup_.n[1] * setup_.n[2]);
    CV_geom = static_cast<int32_t*>(m_calloc(count, sizeof(int32_t), mem__3d_brick__brick_cv));
    nCV_solid = static_cast<int32_t>(count);
    pointers_.clear();
    for_each_brick([&](int32_t i, int32_t, int32_t, BRICK* b) {
      b->state = BRICK_SOLID;
      b->cv = static_cast<CV*>(m_calloc(1, sizeof(CV), mem__3d_brick__brick_cv));
      b->n_cv = 1;
      b->n_fluid = 0;
      CV& cv = b->cv[0];
      cv.number = cv.id = static_cast<int32_t>(pointers_.size());
      cv.partial = -1;
      cv.flags = CV_SOLID;
      cv.brick = b;
      cv.subdomain = setup_.regions && i >= setup_.contact_plane ? &second_ : &record_;
      cv.U = static_cast<double*>(m_calloc(setup_.values, sizeof(double), mem__3d_brick__brick_cv));
      cv.Us = static_cast<double*>(m_calloc(setup_.values, sizeof(double), mem__3d_brick__brick_cv));
      CV_geom[cv.number] = setup_.material_of_x.empty() ? 0 : setup_.material_of_x[i];
      pointers_.push_back(&cv);
    });
    pSCV = pointers_.data();
    nSCV = static_cast<int32_t>(pointers_.size());
  }

  bool is_contact(int a, int32_t high_i) const { return a == 0 && high_i == setup_.contact_plane; }

  void MakeAFaces() {
    std::vector<std::pair<CV*, CV*>> pairs[3];
    for (int a = 0; a < 3; ++a)
      for_each_brick([&](int32_t i, int32_t j, int32_t k, BRICK* b) {
        int32_t p[3] = {i, j, k};
        if (++p[a] == nBase[a] || is_contact(a, p[0])) return;
        pairs[a].push_back({&b->cv[0], &base_brick(p[0], p[1], p[2])->cv[0]});
      });
    make_aface_set(&Fa_solid, pairs, pointers_);
  }

  struct SDraft {
    CV* low;
    CV* high;
    int8_t type, kind;
    int axis;
    double sign;
    double crd[3];
    double area;
  };

  void MakeWFaces() {
    std::vector<SDraft> drafts;
    for (const SSolidInnerWall& w : setup_.inner) {
      CV* cv = pointers_[w.cell];
      SDraft d{cv, nullptr, FW_FS, 0, w.axis, w.sign, {0, 0, 0}, cv->brick->get_side_area(w.axis)};
      cv->get_center(d.crd);
      d.crd[w.axis] += w.offset;
      drafts.push_back(d);
    }
    for_each_brick([&](int32_t i, int32_t j, int32_t k, BRICK* b) {
      const int32_t p[3] = {i, j, k};
      for (int side = 0; side < 6; ++side) {
        const int a = side / 2;
        const bool low_side = side % 2 == 0;
        SDraft d{&b->cv[0], nullptr, 0, 0, a, low_side ? -1.0 : 1.0, {0, 0, 0}, b->get_side_area(a)};
        b->get_side_center(side, d.crd);
        if (low_side ? p[a] == 0 : p[a] == nBase[a] - 1) {
          d.type = static_cast<int8_t>(FW_SE + side);
          d.kind = setup_.side_kind[side];
          drafts.push_back(d);
        } else if (!low_side && is_contact(a, i + 1)) {
          d.high = &base_brick(i + 1, j, k)->cv[0];
          d.type = FW_BB_SS;
          d.kind = -10;
          drafts.push_back(d);
        }
      }
    });
    nFw_total = static_cast<int32_t>(drafts.size());
    Fw_total = static_cast<FACE_W*>(m_calloc(static_cast<uint32_t>(nFw_total) + 1, sizeof(FACE_W), mem__3d_brick__FACE_W_Fw_total));
    fw_WType = static_cast<int8_t*>(m_calloc(static_cast<uint32_t>(nFw_total) + 1, 1, mem__3d_brick__FACE_W_Fw_total));
    std::vector<std::vector<FACE_W*>> of_cell(pointers_.size());
    for (int32_t fid = 0; fid < nFw_total; ++fid) {
      const SDraft& d = drafts[fid];
      FACE_W& w = Fw_total[fid];
      w.fid = fid;
      w.l_cv = d.low;
      w.r_cv = d.high;
      w.area = d.area;
      w.type = d.type;
      w.normal[d.axis] = d.sign;  // out of the low cell
      std::copy(d.crd, d.crd + 3, w.crd);
      fw_WType[fid] = d.kind;
      of_cell[d.low->number].push_back(&w);
      if (d.high != nullptr) of_cell[d.high->number].push_back(&w);
    }
    attach_wface_lists(pointers_, of_cell);
  }

  SSolidBoxSetup setup_;
  SUBDOMAIN record_{};
  SUBDOMAIN second_{};
  std::vector<SOLID_SUBST> substances_;
  std::vector<CV*> pointers_;
};

}  // namespace coretest
